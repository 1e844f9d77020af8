/*
 * Converts 16-bit and 32-bit numbers between little-endian and the machine's order. Reversing
 * bytes is its own inverse, so both directions of each pair call the same Swap helper.
 */
#include "SysEndian.h"

#include <bit>
#include <cstdint>

namespace
{

constexpr bool QOV_LITTLE_ENDIAN = std::endian::native == std::endian::little;

// Returns n as it is on a little-endian machine; on a big-endian one 0x1234 becomes 0x3412. Signed
// callers cast to unsigned and back, so the bits of negative values survive.
uint16_t Swap16(uint16_t n)
{
    return QOV_LITTLE_ENDIAN ? n : __builtin_bswap16(n);
}
uint32_t Swap32(uint32_t n)
{
    return QOV_LITTLE_ENDIAN ? n : __builtin_bswap32(n);
}

} // namespace

CSysEndian* CSysEndian::GetSingleton()
{
    static CSysEndian s_endian;
    return &s_endian;
}

short CSysEndian::LittleShortToNative(short nValue) const
{
    return static_cast<short>(Swap16(static_cast<uint16_t>(nValue)));
}

short CSysEndian::NativeShortToLittle(short nValue) const
{
    return static_cast<short>(Swap16(static_cast<uint16_t>(nValue)));
}

int CSysEndian::LittleIntToNative(int nValue) const
{
    return static_cast<int>(Swap32(static_cast<uint32_t>(nValue)));
}

int CSysEndian::NativeIntToLittle(int nValue) const
{
    return static_cast<int>(Swap32(static_cast<uint32_t>(nValue)));
}

unsigned int CSysEndian::LittleUIntToNative(unsigned int nValue) const
{
    return Swap32(nValue);
}

unsigned int CSysEndian::NativeUIntToLittle(unsigned int nValue) const
{
    return Swap32(nValue);
}
