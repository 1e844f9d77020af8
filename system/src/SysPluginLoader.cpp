#include "SysPluginLoader.h"

#include "PlatformBundle.h"
#include "SysAssert.h"
#include "SysPath.h"
#include "qov/SysStringHelper.h"

#include <cstddef>

CSysPluginLoader::CSysPluginLoader() : m_Handle(NULL) {}

// Releases nothing: the bundle stays loaded (see the class comment).
CSysPluginLoader::~CSysPluginLoader() {}

bool CSysPluginLoader::Open(const std::wstring& strPath)
{
    FreeOSX();
    return LoadOSX(strPath);
}

bool CSysPluginLoader::LoadOSX(const std::wstring& strPath)
{
    m_URL.clear();
    m_strError.clear();
    m_Handle = NULL;
    // A path cut short, or joined across a dropped U+0000, would name another folder.
    if (!SysPathToNative(strPath, m_URL))
    {
        m_strError = "the path holds a character that UTF-8 cannot carry";
        return false;
    }
    m_Handle = CPlatformBundle::Open(m_URL, m_strError);
    return m_Handle != NULL;
}

bool CSysPluginLoader::Close()
{
    return FreeOSX();
}

bool CSysPluginLoader::FreeOSX()
{
    return true;
}

void* CSysPluginLoader::GetFunction(const char* pszName)
{
    return GetFunctionOSX(pszName);
}

void* CSysPluginLoader::GetFunctionOSX(const char* pszName)
{
    QOV_ASSERT(m_Handle != NULL);
    return CPlatformBundle::GetFunction(m_Handle, pszName, m_strError);
}

void* CSysPluginLoader::IsLoaded() const
{
    return m_Handle;
}
