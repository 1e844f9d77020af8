#include "DirEnumerator.h"

#include "CocoaHelper.h"
#include "SysPath.h"
#include "qov/SysStringHelper.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

// The text after the last dot of the name; empty when it has none.
std::string ExtensionOf(const std::string& strName)
{
    const size_t nDot = strName.rfind('.');
    return nDot == std::string::npos ? "" : strName.substr(nDot + 1);
}

// Pre-order, every folder's entries in byte order of their names, without following links.
// Names that are not UTF-8 are passed over (their path could not be told in wide text), and
// so is the content of a folder that cannot be read.
void Walk(const fs::path& folder, const std::string& strRelative, const std::string& strExtension,
          std::vector<std::wstring>& vList)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    std::vector<std::string> vNames;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
    {
        vNames.push_back(it->path().filename().string());
    }
    std::sort(vNames.begin(), vNames.end());
    for (const std::string& strName : vNames)
    {
        std::wstring strWide;
        if (!pHelper->FromExactUTF8(strName, strWide))
        {
            continue;
        }
        const std::string strPath = strRelative.empty() ? strName : strRelative + "/" + strName;
        if (ExtensionOf(strName) == strExtension)
        {
            vList.push_back(pHelper->FromUTF8(strPath));
        }
        std::error_code statusError;
        if (fs::is_directory(fs::symlink_status(folder / strName, statusError)))
        {
            Walk(folder / strName, strPath, strExtension, vList);
        }
    }
}

} // namespace

CDirEnumerator* CDirEnumerator::GetSingleton()
{
    static CDirEnumerator s_enumerator;
    return &s_enumerator;
}

std::wstring CDirEnumerator::GetResourcePath()
{
    return CCocoaHelper::GetSingleton()->GetResourcePath();
}

bool CDirEnumerator::FindFiles(const std::wstring& strFolder, const std::wstring& strExtension,
                               std::vector<std::wstring>& vList)
{
    // A folder or extension that cannot be told exactly lists nothing: cut short, either
    // would find other entries.
    std::string strFolderBytes;
    std::string strExtensionBytes;
    if (SysPathToNative(strFolder, strFolderBytes) &&
        SysPathToNative(strExtension, strExtensionBytes) && !strFolderBytes.empty())
    {
        Walk(fs::path(strFolderBytes), "", strExtensionBytes, vList);
    }
    return !vList.empty();
}
