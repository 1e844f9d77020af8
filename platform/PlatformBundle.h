#pragma once

// Loadable bundles: a folder Name.bundle whose code is Name.bundle/Contents/Linux/Name.so.

#include "PlatformExport.h"

#include <string>
#include <vector>

class QOV_PLATFORM_EXPORT CPlatformBundle
{
public:
    // Opens the shared object of the bundle folder strFolder (UTF-8; a trailing "/" is
    // allowed; Name is the folder's last component without ".bundle"). Returns the handle, or
    // null with the loader's reason in strError. The handle stays valid until the process
    // exits: nothing is ever unloaded. Any thread.
    static void* Open(const std::string& strFolder, std::string& strError);
    // The exported function of that name, or null with the reason in strError. pHandle comes
    // from Open.
    static void* GetFunction(void* pHandle, const char* pszName, std::string& strError);
    // The ABI version recorded in the shared object's file (an ELF note of owner "qov", type
    // 1, one 32-bit word), read without loading or running any of it. -1 when the file has
    // no such record, is not a regular file, or is not a readable ELF file of this machine.
    static long AbiRecord(const std::string& strSharedObject);
    // The names the shared object's file exports (defined symbols of its dynamic symbol table
    // with default visibility), read without loading it. False when the file is not a
    // readable ELF file of this machine.
    static bool ExportedNames(const std::string& strSharedObject, std::vector<std::string>& vNames);
    // The path Open tries for the folder; empty when the folder has no name.
    static std::string SharedObjectPath(const std::string& strFolder);
};
