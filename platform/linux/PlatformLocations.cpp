/*
 * Finds the user's fonts, desktop, temporary and preferences folders, the path of the running
 * program and the places of the system's release files. FindFolder builds a path from environment
 * variables, falling back on the home folder or a fixed default, and hands it out only if a folder
 * is there or could be made. A path that cannot be found comes back as an empty string. No state
 * is kept, so each call reads the environment anew.
 */
#include "PlatformLocations.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace
{

std::string Env(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz ? psz : "";
}

// Drops trailing "/", keeping the root itself.
std::string WithoutTrailingSlash(std::string strPath)
{
    while (strPath.size() > 1 && strPath.back() == '/')
    {
        strPath.pop_back();
    }
    return strPath;
}

// HOME wins over the password database, which is asked only when the variable is unset or empty.
std::string HomeFolder()
{
    std::string strHome = Env("HOME");
    if (!strHome.empty())
    {
        return WithoutTrailingSlash(strHome);
    }
    long nSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit.
    if (nSize <= 0)
    {
        nSize = 16384;
    }
    std::unique_ptr<char[]> pBuffer(new char[static_cast<size_t>(nSize)]);
    passwd entry{};
    passwd* pEntry = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves pEntry null.
    if (getpwuid_r(getuid(), &entry, pBuffer.get(), static_cast<size_t>(nSize), &pEntry) != 0 ||
        !pEntry || !pEntry->pw_dir || pEntry->pw_dir[0] != '/')
    {
        return "";
    }
    return WithoutTrailingSlash(pEntry->pw_dir);
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are invalid
// and ignored), else the default below home.
std::string BaseFolder(const char* pszVariable, const char* pszBelowHome)
{
    const std::string strValue = Env(pszVariable);
    if (!strValue.empty() && strValue[0] == '/')
    {
        return WithoutTrailingSlash(strValue);
    }
    const std::string strHome = HomeFolder();
    return strHome.empty() ? "" : strHome + "/" + pszBelowHome;
}

// XDG_DESKTOP_DIR of user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/sub" or ="/abs", inside
// the quotes a backslash escapes the next character. Empty when the file does not say.
std::string UserDirsDesktop(const std::string& strConfig, const std::string& strHome)
{
    std::ifstream file(strConfig + "/user-dirs.dirs");
    std::string strLine;
    std::string strResult;
    const std::string strKey = "XDG_DESKTOP_DIR=\"";
    while (std::getline(file, strLine))
    {
        size_t nStart = strLine.find_first_not_of(" \t");
        if (nStart == std::string::npos || strLine.compare(nStart, strKey.size(), strKey) != 0)
        {
            continue;
        }
        std::string strValue;
        bool bClosed = false;
        for (size_t i = nStart + strKey.size(); i < strLine.size(); ++i)
        {
            if (strLine[i] == '\\' && i + 1 < strLine.size())
            {
                strValue += strLine[++i];
            }
            else if (strLine[i] == '"')
            {
                bClosed = true;
                break;
            }
            else
            {
                strValue += strLine[i];
            }
        }
        // A value without its closing quote is ignored, and an earlier valid line stays in force.
        if (!bClosed)
        {
            continue;
        }
        if (strValue == "$HOME" || strValue.rfind("$HOME/", 0) == 0)
        {
            if (strHome.empty())
            {
                continue;
            }
            // Cuts the five characters of $HOME: with /home/u as home, $HOME/Desk becomes
            // /home/u/Desk.
            strValue = strHome + strValue.substr(5);
        }
        else if (strValue.empty() || strValue[0] != '/')
        {
            continue;
        }
        // As in the shell, a later line overrides an earlier one.
        strResult = WithoutTrailingSlash(strValue);
    }
    return strResult;
}

bool IsFolder(const std::string& strPath)
{
    struct stat info
    {
    };
    return stat(strPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p with mode 0700 for each folder it makes.
bool MakeFolders(const std::string& strPath)
{
    // Walks the prefixes from the top: /a/b makes /a, then /a/b. The search starts at 1 to step
    // over the leading slash. At the last prefix nSlash is npos, which makes substr take the whole
    // path and then ends the loop.
    for (size_t nSlash = strPath.find('/', 1);; nSlash = strPath.find('/', nSlash + 1))
    {
        const std::string strPrefix = strPath.substr(0, nSlash);
        if (!strPrefix.empty() && mkdir(strPrefix.c_str(), 0700) != 0 && errno != EEXIST)
        {
            return false;
        }
        if (nSlash == std::string::npos)
        {
            break;
        }
    }
    // mkdir also answers EEXIST for a plain file of that name, so only this check settles that a
    // folder is there.
    return IsFolder(strPath);
}

} // namespace

// Resolves the kernel's link to the running program, so neither argv nor the working folder
// matters. The error code keeps canonical from throwing when the link cannot be resolved.
std::string CPlatformLocations::GetExecutablePath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", error);
    return error ? "" : path.string();
}

std::string CPlatformLocations::FindFolder(CPlatformFolder nFolder, bool bCreate)
{
    std::string strPath;
    switch (nFolder)
    {
    case QOV_PLATFORM_FOLDER_FONTS:
    {
        const std::string strData = BaseFolder("XDG_DATA_HOME", ".local/share");
        strPath = strData.empty() ? "" : strData + "/fonts";
        break;
    }
    case QOV_PLATFORM_FOLDER_DESKTOP:
    {
        const std::string strHome = HomeFolder();
        strPath = UserDirsDesktop(BaseFolder("XDG_CONFIG_HOME", ".config"), strHome);
        // Reached when user-dirs.dirs is absent or has no usable desktop line.
        if (strPath.empty() && !strHome.empty())
        {
            strPath = strHome + "/Desktop";
        }
        break;
    }
    case QOV_PLATFORM_FOLDER_TEMP:
    {
        const std::string strTemp = Env("TMPDIR");
        // A relative TMPDIR is ignored, since its meaning would change with the working folder.
        strPath = !strTemp.empty() && strTemp[0] == '/' ? WithoutTrailingSlash(strTemp) : "/tmp";
        break;
    }
    case QOV_PLATFORM_FOLDER_PREFS:
        strPath = BaseFolder("XDG_CONFIG_HOME", ".config");
        break;
    }
    if (strPath.empty())
    {
        return "";
    }
    if (IsFolder(strPath) || (bCreate && MakeFolders(strPath)))
    {
        return strPath;
    }
    return "";
}

// The copy in /etc comes first because it takes precedence over the one in /usr/lib. Neither is
// checked for existence here.
std::vector<std::string> CPlatformLocations::GetReleaseFiles()
{
    return {"/etc/os-release", "/usr/lib/os-release"};
}
