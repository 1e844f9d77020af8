#pragma once

// Finds the entries below a folder that carry an extension.

#include "qov/SysExport.h"

#include <string>
#include <vector>

class QOV_EXPORT CDirEnumerator
{
public:
    static CDirEnumerator* GetSingleton();

    // The same folder as CCocoaHelper::GetResourcePath.
    std::wstring GetResourcePath();
    // Appends the path, relative to the folder, of every entry at any depth (files and
    // folders, inside bundles too) whose extension equals strExtension exactly (an empty
    // one: entries without an extension). The entries of each folder are visited in byte
    // order of their names; links to folders are not followed. True when the list is
    // non-empty afterwards.
    bool FindFiles(const std::wstring& strFolder, const std::wstring& strExtension,
                   std::vector<std::wstring>& vList);

    CDirEnumerator(const CDirEnumerator&) = delete;
    CDirEnumerator& operator=(const CDirEnumerator&) = delete;

private:
    CDirEnumerator() = default;
};
