#pragma once

// Where things are: the running executable, the user's standard folders, the system's
// release file. Paths are UTF-8, absolute, without a trailing "/". Any thread.

#include "PlatformExport.h"

#include <string>
#include <vector>

enum CPlatformFolder
{
    QOV_PLATFORM_FOLDER_FONTS,   // the user's fonts
    QOV_PLATFORM_FOLDER_DESKTOP, // the user's desktop
    QOV_PLATFORM_FOLDER_TEMP,    // temporary files
    QOV_PLATFORM_FOLDER_PREFS    // the user's configuration
};

class QOV_PLATFORM_EXPORT CPlatformLocations
{
public:
    // The real path of the running executable; empty when the system does not tell.
    static std::string GetExecutablePath();
    // The folder, created (with its missing parents, mode 0700) when bCreate is set and it is
    // missing. Empty when it cannot be found, or is missing and cannot be created.
    static std::string FindFolder(CPlatformFolder nFolder, bool bCreate);
    // The files that describe the installed system, in the order to try them: the first one
    // that can be opened is the one to read.
    static std::vector<std::string> GetReleaseFiles();
};
