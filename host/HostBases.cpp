/*
 * Works out which folders a host registers, from its own location and two environment variables.
 * Default gathers these facts and passes them to Choose, which reads no environment itself and
 * looks at the disk only to test for extensions folders. The user's folder is computed as text
 * first and tested afterwards.
 */
#include "HostBases.h"

#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <cstdlib>
#include <filesystem>

#ifndef QOV_INSTALLED_BASE
#error "QOV_INSTALLED_BASE must name the installed base folder relative to the executable's"
#endif

namespace
{

bool HasExtensions(const std::filesystem::path& base)
{
    // With an error code, a missing or unreadable folder counts as false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(base / "extensions", ec);
}

} // namespace

std::vector<std::string> CHostBases::Default()
{
    const std::string strExeFolder =
        CSysStringHelper::GetSingleton()->ToUTF8(CSystem::GetSingleton()->GetCWD());
    return Choose(strExeFolder, QOV_INSTALLED_BASE, std::getenv("XDG_DATA_HOME"),
                  std::getenv("HOME"));
}

std::vector<std::string> CHostBases::Choose(const std::string& strExeFolder,
                                            const std::string& strInstalledBase,
                                            const char* pszDataHome, const char* pszHome)
{
    const std::filesystem::path exeFolder(strExeFolder);
    if (HasExtensions(exeFolder))
    {
        return {strExeFolder};
    }
    std::string strInstalled = (exeFolder / strInstalledBase).lexically_normal().string();
    // Normalising can leave a trailing slash: "/p/bin" with "../" gives "/p/". It is dropped so
    // that the comparison with the user's base below matches; a lone "/" stays.
    if (strInstalled.size() > 1 && strInstalled.back() == '/')
    {
        strInstalled.pop_back();
    }
    std::vector<std::string> vBases{strInstalled};
    const std::string strUser = UserBase(pszDataHome, pszHome);
    if (!strUser.empty() && strUser != strInstalled && HasExtensions(strUser))
    {
        vBases.push_back(strUser);
    }
    return vBases;
}

std::string CHostBases::UserBase(const char* pszDataHome, const char* pszHome)
{
    std::filesystem::path dataHome;
    if (pszDataHome != nullptr && pszDataHome[0] == '/')
    {
        dataHome = pszDataHome;
    }
    else if (pszHome != nullptr && pszHome[0] == '/')
    {
        dataHome = std::filesystem::path(pszHome) / ".local/share";
    }
    else
    {
        return std::string();
    }
    return (dataHome / "qov").lexically_normal().string();
}
