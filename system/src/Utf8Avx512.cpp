// The AVX-512 conversion to UTF-8. This file is built with -mavx512f -mavx512bw
// -mavx512cd -mavx512vbmi -mavx512vbmi2 and runs only where TextKernels() gives QOV_TEXT_AVX512;
// everything in it but its entry points has internal linkage, so that no code built for AVX-512
// stands in for the plain paths' code.
#include "TextKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace qov::text
{

namespace
{

// What EncodeGroup works with. Indexed by the leading zero bits of a character (32 for U+0000,
// read as 0 by the 5-bit lookups, as are characters from 2^31, which are refused anyway): the
// bits set in the bytes of its lane, its UTF-8 bytes being the last ones of the lane in order:
// the lead byte's marker (0xC0, 0xE0 or 0xF0) and the continuation bits for a longer form, the
// top bit of the last byte for one byte (which only marks it kept: an ASCII lane's byte is its
// character), none in the bytes it does not keep (none at all for U+0000).
struct SGroupConstants
{
    alignas(64) uint32_t aForm[32];
    // Per character (two to a quadword), its bits from 18, 12, 6 and 0 in bytes 0..3.
    uint64_t nGroupShifts;
    uint32_t nSixBits;
    uint32_t nFirstLonger;
    uint32_t nSurrogates;
    uint32_t nSurrogateCount;
    uint32_t nLast;
};
alignas(64) constexpr SGroupConstants QOV_GROUP_CONSTANTS = {
    {0,          0,          0,          0,          0,          0,          0,
     0,          0,          0,          0,          0x808080F0, 0x808080F0, 0x808080F0,
     0x808080F0, 0x808080F0, 0x8080E000, 0x8080E000, 0x8080E000, 0x8080E000, 0x8080E000,
     0x80C00000, 0x80C00000, 0x80C00000, 0x80C00000, 0x80000000, 0x80000000, 0x80000000,
     0x80000000, 0x80000000, 0x80000000, 0x80000000},
    0x20262C3200060C12,
    0x3F3F3F3F,
    0x80,
    0xD800,
    0x800,
    0x10FFFF};

// The constants of EncodeGroup in registers, loaded once for all the groups of a text.
struct SGroupVectors
{
    __m512i vFormLow;
    __m512i vFormHigh;
    __m512i vShifts;
    __m512i vSixBits;
    __m512i vFirstLonger;
    __m512i vSurrogates;
    __m512i vSurrogateCount;
    __m512i vLast;
};

inline SGroupVectors LoadGroupVectors()
{
    // From memory (see Opaque), instead of built from immediates.
    const SGroupConstants* const k = Opaque(&QOV_GROUP_CONSTANTS);
    return {_mm512_load_si512(k->aForm),
            _mm512_load_si512(k->aForm + 16),
            _mm512_set1_epi64(static_cast<long long>(k->nGroupShifts)),
            _mm512_set1_epi32(static_cast<int>(k->nSixBits)),
            _mm512_set1_epi32(static_cast<int>(k->nFirstLonger)),
            _mm512_set1_epi32(static_cast<int>(k->nSurrogates)),
            _mm512_set1_epi32(static_cast<int>(k->nSurrogateCount)),
            _mm512_set1_epi32(static_cast<int>(k->nLast))};
}

// Encodes sixteen characters (U+0000 gives no byte), with no branch on what they are: every lane
// holds its six-bit groups from its last byte back (an ASCII lane its character in the last byte),
// a longer form gets its continuation bits and lead marker, and one compress keeps the bytes each
// lane needs. Stores 64 bytes at pBlock + nBlock. Gives the lanes of refused characters (surrogates
// and values above U+10FFFF), the bytes of the characters before the first of them added.
inline __mmask16 EncodeGroup(const SGroupVectors& g, __m512i vChars, unsigned char* pBlock,
                             size_t& nBlock)
{
    const __m512i vZeros = _mm512_lzcnt_epi32(vChars);
    __m512i vForm = _mm512_permutex2var_epi32(g.vFormLow, vZeros, g.vFormHigh);
    // GCC 12's unmasked form starts from an undefined register and warns at -O3.
    const __m512i vGroups = _mm512_maskz_multishift_epi64_epi8(~__mmask64(0), g.vShifts, vChars);
    // (groups & six bits) | form bits, in the lanes of longer forms.
    const __m512i vBytes = _mm512_mask_ternarylogic_epi32(
        vGroups, _mm512_cmpge_epu32_mask(vChars, g.vFirstLonger), g.vSixBits, vForm, 0xEA);
    const __mmask16 nRefused =
        _mm512_cmplt_epu32_mask(_mm512_sub_epi32(vChars, g.vSurrogates), g.vSurrogateCount) |
        _mm512_cmpgt_epu32_mask(vChars, g.vLast);
    if (nRefused != 0) [[unlikely]]
    {
        // Only the lanes before the first refused character.
        const auto nBefore = static_cast<__mmask16>((nRefused & -nRefused) - 1);
        vForm = _mm512_maskz_mov_epi32(nBefore, vForm);
    }
    // The bytes kept: those with their top bit set in the form.
    const __mmask64 nKept = _mm512_movepi8_mask(vForm);
    _mm512_storeu_si512(pBlock + nBlock, _mm512_maskz_compress_epi8(nKept, vBytes));
    nBlock += static_cast<size_t>(_mm_popcnt_u64(nKept));
    return nRefused;
}

// The characters of nTake at p, the other lanes U+0000.
inline __m512i LoadGroup(const wchar_t* p, __mmask16 nTake)
{
    return _mm512_maskz_loadu_epi32(nTake, p);
}

// Sixteen characters below 256 as their low bytes, at pOut.
inline void Narrow(__m512i vChars, unsigned char* pOut)
{
    // GCC 12's unmasked form starts from an undefined register and warns at -O3.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), _mm512_maskz_cvtepi32_epi8(0xFFFF, vChars));
}

// The lanes of characters outside U+0001..U+007F.
inline __mmask16 NonAscii(__m512i vChars)
{
    return _mm512_cmpge_epu32_mask(_mm512_sub_epi32(vChars, _mm512_set1_epi32(1)),
                                   _mm512_set1_epi32(0x7F));
}

// The lanes of characters from U+0800 (three bytes and more).
inline __mmask16 Longer(__m512i vChars)
{
    return _mm512_cmpge_epu32_mask(vChars, _mm512_set1_epi32(0x800));
}

// ASCII: sixty-four characters at a time, narrowed, while every one is U+0001..U+007F.
inline const wchar_t* EncodeAsciiRun(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                                     size_t& nBlock)
{
    for (; pEnd - p >= 64 && nBlock <= QOV_UTF_BLOCK_FILL; p += 64)
    {
        const __m512i v0 = _mm512_loadu_si512(p);
        const __m512i v1 = _mm512_loadu_si512(p + 16);
        const __m512i v2 = _mm512_loadu_si512(p + 32);
        const __m512i v3 = _mm512_loadu_si512(p + 48);
        if ((NonAscii(v0) | NonAscii(v1) | NonAscii(v2) | NonAscii(v3)) != 0)
        {
            break;
        }
        unsigned char* const pOut = pBlock + nBlock;
        Narrow(v0, pOut);
        Narrow(v1, pOut + 16);
        Narrow(v2, pOut + 32);
        Narrow(v3, pOut + 48);
        nBlock += 64;
    }
    return p;
}

// Encodes thirty-two characters below U+0800, v0's then v1's (U+0000 gives no byte): each
// one's two bytes in a 16-bit lane (an ASCII character alone in the low byte), the zero bytes
// dropped. Stores 64 bytes at pBlock + nBlock; gives the lanes of ASCII characters (and of
// U+0000).
inline __mmask32 EncodeTwoByteGroup(__m512i v0, __m512i v1, unsigned char* pBlock, size_t& nBlock)
{
    // The low halves of the 32 lanes of the two vectors, in order.
    const __m512i vHalves =
        _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26,
                         24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i vChars = _mm512_permutex2var_epi16(v0, vHalves, v1);
    // Lead 0xC0 | bits 6..10, then 0x80 | bits 0..5.
    const __m512i vLead = _mm512_or_si512(_mm512_srli_epi16(vChars, 6), _mm512_set1_epi16(0xC0));
    const __m512i vNext =
        _mm512_or_si512(_mm512_and_si512(vChars, _mm512_set1_epi16(0x3F)), _mm512_set1_epi16(0x80));
    const __mmask32 nSingle = _mm512_cmplt_epu16_mask(vChars, _mm512_set1_epi16(0x80));
    const __m512i vPairs = _mm512_mask_blend_epi16(
        nSingle, _mm512_or_si512(vLead, _mm512_slli_epi16(vNext, 8)), vChars);
    // Every byte of a pair is set; an ASCII lane's high byte, and U+0000, are not.
    const __mmask64 nKept = _mm512_test_epi8_mask(vPairs, vPairs);
    _mm512_storeu_si512(pBlock + nBlock, _mm512_maskz_compress_epi8(nKept, vPairs));
    nBlock += static_cast<size_t>(_mm_popcnt_u64(nKept));
    return nSingle;
}

// Characters below U+0800 (French and other Latin text), thirty-two at a time. Leaves at a
// character from U+0800, or after sixty-four ASCII characters.
inline const wchar_t* EncodeTwoByteRun(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                                       size_t& nBlock)
{
    unsigned nAscii = 0;
    for (; pEnd - p >= 32 && nBlock <= QOV_UTF_BLOCK_FILL; p += 32)
    {
        const __m512i v0 = _mm512_loadu_si512(p);
        const __m512i v1 = _mm512_loadu_si512(p + 16);
        if ((Longer(v0) | Longer(v1)) != 0)
        {
            break;
        }
        nAscii = ~EncodeTwoByteGroup(v0, v1, pBlock, nBlock) == 0 ? nAscii + 1 : 0;
        if (nAscii == 2)
        {
            return p + 32;
        }
    }
    return p;
}

// Groups of sixteen characters of any kind. Leaves after sixty-four ASCII characters in a row
// (mixed text changes kind too often to leave at a stretch of Latin). At a refused character,
// sets bRefused and gives its place.
inline const wchar_t* EncodeAnyRun(const SGroupVectors& g, const wchar_t* p, const wchar_t* pEnd,
                                   unsigned char* pBlock, size_t& nBlock, bool& bRefused)
{
    unsigned nAscii = 0;
    for (; pEnd - p >= 16 && nBlock <= QOV_UTF_BLOCK_FILL; p += 16)
    {
        const __m512i vChars = _mm512_loadu_si512(p);
        const __mmask16 nRefused = EncodeGroup(g, vChars, pBlock, nBlock);
        if (nRefused != 0) [[unlikely]]
        {
            bRefused = true;
            return p + __builtin_ctz(nRefused);
        }
        // Counted without a branch on the group's kind, which changes from group to group in
        // mixed text.
        nAscii = NonAscii(vChars) == 0 ? nAscii + 1 : 0;
        if (nAscii == 4)
        {
            return p + 16;
        }
    }
    return p;
}

// A short text of at least one character, all below U+0800, thirty-two characters at a time
// (the lanes past the end read as U+0000); false, with nothing written, for any other text.
// Where it takes over, it halves the steps of the groups of sixteen.
inline bool EncodeShortTwoByte(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                               size_t& nBlock)
{
    const auto nLength = static_cast<unsigned>(pEnd - p);
    // The lanes of the last one to thirty-two characters in each half.
    const unsigned nLeft = nLength - (nLength - 1) / 32 * 32;
    const auto nTake0 = static_cast<__mmask16>(nLeft >= 16 ? 0xFFFFu : 0xFFFFu >> (16 - nLeft));
    const auto nTake1 = static_cast<__mmask16>(nLeft > 16 ? 0xFFFFu >> (32 - nLeft) : 0);
    const wchar_t* const pLast = pEnd - nLeft;
    const __m512i vLast0 = LoadGroup(pLast, nTake0);
    const __m512i vLast1 = LoadGroup(pLast + 16, nTake1);
    __mmask16 nLonger = Longer(vLast0) | Longer(vLast1);
    for (const wchar_t* q = p; q < pLast; q += 16)
    {
        nLonger |= Longer(_mm512_loadu_si512(q));
    }
    if (nLonger != 0)
    {
        return false;
    }
    for (; p < pLast; p += 32)
    {
        EncodeTwoByteGroup(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 16), pBlock, nBlock);
    }
    EncodeTwoByteGroup(vLast0, vLast1, pBlock, nBlock);
    return true;
}

} // namespace

// Wide run: ASCII sixty-four characters at a time, text below U+0800 thirty-two at a time,
// other text sixteen at a time, each kind in a run of its own, and the last one to fifteen
// characters as a group cut by a load mask. Stops before a refused character, or when the
// block is full.
const wchar_t* EncodeRunAvx512(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                               size_t& nBlockOut)
{
    const SGroupVectors g = LoadGroupVectors();
    size_t nBlock = nBlockOut;
    while (pEnd - p >= 16 && nBlock <= QOV_UTF_BLOCK_FILL)
    {
        p = EncodeAsciiRun(p, pEnd, pBlock, nBlock);
        const wchar_t* const pTwoByte = p;
        p = EncodeTwoByteRun(p, pEnd, pBlock, nBlock);
        if (p != pTwoByte)
        {
            continue;
        }
        bool bRefused = false;
        p = EncodeAnyRun(g, p, pEnd, pBlock, nBlock, bRefused);
        if (bRefused)
        {
            nBlockOut = nBlock;
            return p;
        }
    }
    // Fewer than sixteen left, unless the block is full.
    if (p < pEnd && nBlock <= QOV_UTF_BLOCK_FILL)
    {
        const auto nTake = static_cast<__mmask16>(0xFFFFu >> (16 - (pEnd - p)));
        const __mmask16 nRefused = EncodeGroup(g, LoadGroup(p, nTake), pBlock, nBlock);
        p = nRefused == 0 ? pEnd : p + __builtin_ctz(nRefused);
    }
    nBlockOut = nBlock;
    return p;
}

// A short text whole, sixteen characters at a time, the last group cut by a load mask.
EShortResult EncodeShortAvx512(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                               size_t& nBlockOut, bool bAsciiAside)
{
    // A text of up to sixteen characters is one group whatever it holds: telling ASCII apart
    // would cost a branch that text of every kind mispredicts, for less than it saves.
    if (bAsciiAside && pEnd - p > 16)
    {
        // Any character outside U+0001..U+007F, in groups as below.
        __mmask16 nOther = 0;
        const wchar_t* q = p;
        for (; pEnd - q > 16; q += 16)
        {
            nOther |= NonAscii(_mm512_loadu_si512(q));
        }
        const auto nLast = static_cast<__mmask16>(0xFFFFu >> (16 - (pEnd - q)));
        nOther |= nLast & NonAscii(LoadGroup(q, nLast));
        if (nOther == 0)
        {
            return QOV_SHORT_ASCII;
        }
    }
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    if (pEnd - p > 48 && EncodeShortTwoByte(p, pEnd, pBlock, nBlock))
    {
        nBlockOut = nBlock;
        return QOV_SHORT_COMPLETE;
    }
    const SGroupVectors g = LoadGroupVectors();
    for (; pEnd - p > 16; p += 16)
    {
        if (EncodeGroup(g, _mm512_loadu_si512(p), pBlock, nBlock) != 0)
        {
            nBlockOut = nBlock;
            return QOV_SHORT_STOPPED;
        }
    }
    const auto nTake = static_cast<__mmask16>(0xFFFFu >> (16 - (pEnd - p)));
    const bool bComplete = EncodeGroup(g, LoadGroup(p, nTake), pBlock, nBlock) == 0;
    nBlockOut = nBlock;
    return bComplete ? QOV_SHORT_COMPLETE : QOV_SHORT_STOPPED;
}

} // namespace qov::text
