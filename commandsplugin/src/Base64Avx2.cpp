// The AVX2 runs of the base64 codec (the 6-bit splitting and the lookups by nibble of Muła and
// Lemire), for wide text. This file is built with -mavx2 and runs only where WideKernels() gives
// AVX2 or more; all but its entry points has internal linkage.
#include "Base64Kernels.h"

#include <immintrin.h>

#include <cstdint>

namespace qov::base64
{
namespace
{

// The 6-bit values of the groups of three bytes that vGroups holds, each group's bytes as
// 1, 0, 2, 1 in a 32-bit slot, as alphabet codes: one byte a value, in order.
inline __m256i CodesOf(__m256i vGroups)
{
    const __m256i vHigh = _mm256_mulhi_epu16(
        _mm256_and_si256(vGroups, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i vLow = _mm256_mullo_epi16(
        _mm256_and_si256(vGroups, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    const __m256i vValues = _mm256_or_si256(vHigh, vLow);
    // Value to code: a class per range (0..25, 26..51, 52..61, 62, 63) and the offset of each.
    const __m256i vClass =
        _mm256_blendv_epi8(_mm256_subs_epu8(vValues, _mm256_set1_epi8(51)), _mm256_set1_epi8(13),
                           _mm256_cmpgt_epi8(_mm256_set1_epi8(26), vValues));
    const __m256i vOffsets =
        _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                         'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(vOffsets, vClass), vValues);
}

// The alphabet codes of the eight groups of 24 bytes (28 are read), as characters: lane 0
// takes groups 0, 2, 4 and 6, lane 1 groups 1, 3, 5 and 7, each in a 32-bit slot, so that the
// widening to wide characters stays within the lanes (a byte shuffle per 32-byte store).
inline __m256i EncodeEightGroups(const unsigned char* p)
{
    // Lane 0 holds bytes 0..11, lane 1 bytes 12..23, each from the start of its 16-byte load.
    const __m256i vIn = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i vGroups = _mm256_shuffle_epi8(
        vIn, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3,
                              5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // Groups 0..3 are in lane 0 and 4..7 in lane 1: the even ones to lane 0, the odd to lane 1.
    return _mm256_permutevar8x32_epi32(CodesOf(vGroups), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

// The alphabet codes of the six groups of 18 bytes, as characters: lane 0 takes groups 0, 2 and
// 4, lane 1 groups 1, 3 and 5, each in a 32-bit slot (the fourth is unused).
inline __m256i EncodeGroups(const unsigned char* p)
{
    // Lane 1 is loaded from byte 2 on, so that the 16-byte loads end with the 18 bytes.
    const __m256i vIn = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), 1);
    // The three bytes of a group in the order that the 6-bit fields are taken out by the
    // multiplications of CodesOf.
    return CodesOf(_mm256_shuffle_epi8(vIn, _mm256_setr_epi8(1, 0, 2, 1, 7, 6, 8, 7, 13, 12, 14, 13,
                                                             -1, -1, -1, -1, 2, 1, 3, 2, 8, 7, 9, 8,
                                                             14, 13, 15, 14, -1, -1, -1, -1)));
}

// The four codes of slot nSlot of each lane as eight wide characters: two groups in order.
template <int nSlot>
inline __m256i WidenSlot(__m256i vCodes)
{
    constexpr char c = static_cast<char>(4 * nSlot);
    return _mm256_shuffle_epi8(vCodes,
                               _mm256_setr_epi8(c, -1, -1, -1, c + 1, -1, -1, -1, c + 2, -1, -1, -1,
                                                c + 3, -1, -1, -1, c, -1, -1, -1, c + 1, -1, -1, -1,
                                                c + 2, -1, -1, -1, c + 3, -1, -1, -1));
}

// The codes of the first nSlots slots of each lane as 8 * nSlots wide characters at pOut.
template <int nSlots>
inline void StoreWidened(__m256i vCodes, wchar_t* pOut)
{
    __m256i* pv = reinterpret_cast<__m256i*>(pOut);
    _mm256_storeu_si256(pv, WidenSlot<0>(vCodes));
    _mm256_storeu_si256(pv + 1, WidenSlot<1>(vCodes));
    _mm256_storeu_si256(pv + 2, WidenSlot<2>(vCodes));
    if constexpr (nSlots == 4)
    {
        _mm256_storeu_si256(pv + 3, WidenSlot<3>(vCodes));
    }
}

// 32 characters as 32 bytes in order; a code above 127 becomes 0 or a byte above 127 (the packs
// saturate), so it never passes for a digit.
inline __m256i NarrowBlock(const wchar_t* p)
{
    const __m256i* pv = reinterpret_cast<const __m256i*>(p);
    const __m256i vWords = _mm256_packus_epi32(_mm256_loadu_si256(pv), _mm256_loadu_si256(pv + 1));
    const __m256i vWords2 =
        _mm256_packus_epi32(_mm256_loadu_si256(pv + 2), _mm256_loadu_si256(pv + 3));
    // The packs work in 128-bit lanes: put each group of four characters back in its place.
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(vWords, vWords2),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The 24 bytes of 32 characters that are all digits (no pad, nothing to skip), in the low 24
// bytes; false, with nothing decoded, if they are not.
inline bool DecodeBlock(const wchar_t* p, __m256i& vOut)
{
    // Bit sets by low and high nibble: a byte is a digit when its two sets share no bit.
    const __m256i vByLow =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i vByHigh =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // Code to value: an offset by high nibble, "/" apart from "+".
    const __m256i vRoll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i vNibble = _mm256_set1_epi8(0x0F);
    const __m256i vCodes = NarrowBlock(p);
    const __m256i vHighNibbles = _mm256_and_si256(_mm256_srli_epi32(vCodes, 4), vNibble);
    const __m256i vLow = _mm256_shuffle_epi8(vByLow, _mm256_and_si256(vCodes, vNibble));
    const __m256i vHigh = _mm256_shuffle_epi8(vByHigh, vHighNibbles);
    if (!_mm256_testz_si256(vLow, vHigh))
    {
        return false;
    }
    const __m256i vSlash = _mm256_cmpeq_epi8(vCodes, _mm256_set1_epi8('/'));
    const __m256i vValues =
        _mm256_add_epi8(vCodes, _mm256_shuffle_epi8(vRoll, _mm256_add_epi8(vSlash, vHighNibbles)));
    // Four 6-bit values into 24 bits of each lane, then the three bytes of each in order.
    const __m256i vPairs = _mm256_maddubs_epi16(vValues, _mm256_set1_epi32(0x01400140));
    const __m256i vGroups = _mm256_madd_epi16(vPairs, _mm256_set1_epi32(0x00011000));
    const __m256i vBytes = _mm256_shuffle_epi8(
        vGroups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0,
                                  6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    vOut = _mm256_permutevar8x32_epi32(vBytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    return true;
}

} // namespace

std::size_t EncodeRunAvx2(const unsigned char* pIn, std::size_t nBytes, wchar_t* pOut)
{
    std::size_t nIndex = 0;
    for (; nIndex + 28 <= nBytes; nIndex += 24, pOut += 32)
    {
        StoreWidened<4>(EncodeEightGroups(pIn + nIndex), pOut);
    }
    for (; nIndex + 18 <= nBytes; nIndex += 18, pOut += 24)
    {
        StoreWidened<3>(EncodeGroups(pIn + nIndex), pOut);
    }
    return nIndex;
}

void DecodeRunAvx2(const wchar_t*& pInOut, const wchar_t* pEnd, unsigned char*& pOutOut)
{
    const wchar_t* pIn = pInOut;
    unsigned char* pOut = pOutOut;
    __m256i vBytes = _mm256_setzero_si256();
    // 32-byte stores while the output has room for them ...
    while (pEnd - pIn >= 48 && DecodeBlock(pIn, vBytes))
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), vBytes);
        pIn += 32;
        pOut += 24;
    }
    // ... and the last block with 24 bytes exactly.
    if (pEnd - pIn >= 32 && pEnd - pIn < 48 && DecodeBlock(pIn, vBytes))
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), _mm256_castsi256_si128(vBytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut + 16),
                         _mm256_extracti128_si256(vBytes, 1));
        pIn += 32;
        pOut += 24;
    }
    pInOut = pIn;
    pOutOut = pOut;
}

} // namespace qov::base64
