#include "PlatformBundle.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace
{

const std::string g_strSuffix = ".bundle";

std::string LastError(const std::string& strFallback)
{
    const char* pszError = dlerror();
    return pszError ? std::string(pszError) : strFallback;
}

} // namespace

std::string CPlatformBundle::SharedObjectPath(const std::string& strFolder)
{
    std::string strPath = strFolder;
    while (strPath.size() > 1 && strPath.back() == '/')
    {
        strPath.pop_back();
    }
    const std::size_t nSlash = strPath.rfind('/');
    std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    if (strName.size() > g_strSuffix.size() &&
        strName.compare(strName.size() - g_strSuffix.size(), g_strSuffix.size(), g_strSuffix) == 0)
    {
        strName.resize(strName.size() - g_strSuffix.size());
    }
    if (strName.empty())
    {
        return std::string();
    }
    return strPath + "/Contents/Linux/" + strName + ".so";
}

void* CPlatformBundle::Open(const std::string& strFolder, std::string& strError)
{
    if (strFolder.find('\0') != std::string::npos)
    {
        strError = "bundle path holds a NUL character";
        return nullptr;
    }
    const std::string strPath = SharedObjectPath(strFolder);
    if (strPath.empty())
    {
        strError = "no bundle folder named";
        return nullptr;
    }
    // dlopen of a FIFO (or a device) blocks or reads forever: only a regular file is code. A
    // file swapped in between the check and the open is beyond this check, as it is beyond
    // any loader that opens by name.
    struct stat info
    {
    };
    if (stat(strPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    {
        strError = strPath + ": not a regular file";
        return nullptr;
    }
    dlerror();
    // The handle is never passed to dlclose: module objects, their vtables and their strings
    // live in the bundle's code and data, and the host may hold them until it exits.
    void* pHandle = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pHandle)
    {
        strError = LastError("cannot open the bundle's shared object");
    }
    return pHandle;
}

void* CPlatformBundle::GetFunction(void* pHandle, const char* pszName, std::string& strError)
{
    if (!pHandle || !pszName)
    {
        strError = "no bundle or no function name";
        return nullptr;
    }
    dlerror();
    void* pFunction = dlsym(pHandle, pszName);
    if (!pFunction)
    {
        // No error text with a null result: the symbol exists and its value is null.
        strError = LastError(std::string(pszName) + " is exported with a null address");
        return nullptr;
    }
    // dlsym also searches the libraries the bundle links; only the bundle's own exports count.
    link_map* pBundle = nullptr;
    link_map* pOwner = nullptr;
    Dl_info info{};
    if (dlinfo(pHandle, RTLD_DI_LINKMAP, &pBundle) != 0 ||
        dladdr1(pFunction, &info, reinterpret_cast<void**>(&pOwner), RTLD_DL_LINKMAP) == 0 ||
        pOwner != pBundle)
    {
        strError = std::string(pszName) + " is not exported by the bundle itself";
        return nullptr;
    }
    return pFunction;
}
