#pragma once

// Facts about the machine and the running application for the runtime description: screen
// size, the application's bundle name and resource folder, the standard folders and the
// system version. Paths are absolute, without a trailing "/". Any thread.

#include "qov/SysExport.h"

#include <string>

class QOV_EXPORT CCocoaHelper
{
public:
    static CCocoaHelper* GetSingleton();

    // Size of the primary output, read from the X server; "0" without a display.
    std::wstring GetScreenWidth();
    std::wstring GetScreenHeight();
    // The folder "resources" beside the running executable.
    std::wstring GetResourcePath();
    // The running executable's file name.
    std::wstring GetAppBundle();
    // XDG folders, created when missing; empty when they can neither be found nor created.
    std::wstring GetDirFonts();
    std::wstring GetDirDesktop();
    std::wstring GetDirTemp();
    std::wstring GetDirPrefs();
    // VERSION_ID of os-release; empty when it cannot be read.
    std::wstring GetOSVersion();
    // VERSION_ID of the os-release file at that path.
    std::wstring GetOSVersionFrom(const std::wstring& strPath);
    // No work on this platform.
    void AddLineToLog(const std::wstring& strLine);

    CCocoaHelper(const CCocoaHelper&) = delete;
    CCocoaHelper& operator=(const CCocoaHelper&) = delete;

private:
    CCocoaHelper() = default;
};
