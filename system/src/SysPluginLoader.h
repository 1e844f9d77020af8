#pragma once

// Opens a bundle folder and looks up its exported functions by name. A bundle, once opened,
// stays loaded until the process exits: Close and the destructor release nothing, because
// objects made by the bundle's code may still be in use anywhere in the host.

#include "qov/SysExport.h"

#include <string>

class QOV_EXPORT CSysPluginLoader
{
public:
    CSysPluginLoader();
    virtual ~CSysPluginLoader();

    // FreeOSX, then LoadOSX; true when a bundle is open.
    bool Open(const std::wstring& strPath);
    // Opens Name.bundle/Contents/Linux/Name.so below the folder path Name.bundle. Fails, with
    // the reason in m_strError, when that cannot be opened or the path holds U+0000 or a
    // character UTF-8 cannot carry (it would name another folder).
    bool LoadOSX(const std::wstring& strPath);
    // Return true and leave the bundle loaded.
    bool Close();
    bool FreeOSX();
    // The exported function, or null with the reason in m_strError. The bundle must be open
    // (an assertion otherwise).
    void* GetFunction(const char* pszName);
    void* GetFunctionOSX(const char* pszName);
    // The bundle handle; null when nothing is open.
    void* IsLoaded() const;

    CSysPluginLoader(const CSysPluginLoader&) = delete;
    CSysPluginLoader& operator=(const CSysPluginLoader&) = delete;

    // The bundle's folder path (UTF-8).
    std::string m_URL;
    void* m_Handle;
    // Why the last LoadOSX or GetFunctionOSX failed (the loader's own text), or empty.
    std::string m_strError;
};
