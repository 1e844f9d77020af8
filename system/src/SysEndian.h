#pragma once

// Conversion between the little-endian order of files and the machine's own order.

#include "qov/SysExport.h"

class QOV_EXPORT CSysEndian
{
public:
    static CSysEndian* GetSingleton();

    short LittleShortToNative(short nValue) const;
    short NativeShortToLittle(short nValue) const;
    int LittleIntToNative(int nValue) const;
    int NativeIntToLittle(int nValue) const;
    unsigned int LittleUIntToNative(unsigned int nValue) const;
    unsigned int NativeUIntToLittle(unsigned int nValue) const;

    CSysEndian(const CSysEndian&) = delete;
    CSysEndian& operator=(const CSysEndian&) = delete;

private:
    CSysEndian() = default;
};
