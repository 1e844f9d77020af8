// The AVX-512 conversion of short texts to UTF-8. This file is built with -mavx512f -mavx512bw
// -mavx512cd -mavx512vbmi -mavx512vbmi2 and runs only where TextKernels() gives QOV_TEXT_AVX512;
// everything in it but its entry point has internal linkage, so that no code built for AVX-512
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

// Encodes up to sixteen characters at p (those of nTake, the lanes past them read as U+0000,
// which gives no byte), with no branch on what they are: every lane holds its six-bit groups
// from its last byte back (an ASCII lane its character in the last byte), a longer form gets
// its continuation bits and lead marker, and one compress keeps the bytes each lane needs.
// Stores 64 bytes at pBlock + nBlock. False at a refused character (a surrogate or above
// U+10FFFF), with the bytes of the characters before it added.
inline bool EncodeGroup(const SGroupConstants* k, const wchar_t* p, __mmask16 nTake,
                        unsigned char* pBlock, size_t& nBlock)
{
    const __m512i vChars = _mm512_maskz_loadu_epi32(nTake, p);
    const __m512i vZeros = _mm512_lzcnt_epi32(vChars);
    __m512i vForm = _mm512_permutex2var_epi32(_mm512_load_si512(k->aForm), vZeros,
                                              _mm512_load_si512(k->aForm + 16));
    // GCC 12's unmasked form starts from an undefined register and warns at -O3.
    const __m512i vGroups = _mm512_maskz_multishift_epi64_epi8(
        ~__mmask64(0), _mm512_set1_epi64(static_cast<long long>(k->nGroupShifts)), vChars);
    // (groups & six bits) | form bits, in the lanes of longer forms.
    const __m512i vBytes = _mm512_mask_ternarylogic_epi32(
        vGroups,
        _mm512_cmpge_epu32_mask(vChars, _mm512_set1_epi32(static_cast<int>(k->nFirstLonger))),
        _mm512_set1_epi32(static_cast<int>(k->nSixBits)), vForm, 0xEA);
    const __mmask16 nRefused =
        _mm512_cmplt_epu32_mask(
            _mm512_sub_epi32(vChars, _mm512_set1_epi32(static_cast<int>(k->nSurrogates))),
            _mm512_set1_epi32(static_cast<int>(k->nSurrogateCount))) |
        _mm512_cmpgt_epu32_mask(vChars, _mm512_set1_epi32(static_cast<int>(k->nLast)));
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
    return nRefused == 0;
}

} // namespace

// A short text whole, sixteen characters at a time, the last group cut by a load mask.
EShortResult EncodeShortAvx512(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                               size_t& nBlockOut, bool bAsciiAside)
{
    if (bAsciiAside)
    {
        // Any character outside U+0001..U+007F, in groups as below.
        __mmask16 nOther = 0;
        const wchar_t* q = p;
        for (; pEnd - q > 16; q += 16)
        {
            nOther |= _mm512_cmpge_epu32_mask(
                _mm512_sub_epi32(_mm512_loadu_si512(q), _mm512_set1_epi32(1)),
                _mm512_set1_epi32(0x7F));
        }
        const auto nLast = static_cast<__mmask16>(0xFFFFu >> (16 - (pEnd - q)));
        nOther |= _mm512_mask_cmpge_epu32_mask(
            nLast, _mm512_sub_epi32(_mm512_maskz_loadu_epi32(nLast, q), _mm512_set1_epi32(1)),
            _mm512_set1_epi32(0x7F));
        if (nOther == 0)
        {
            return QOV_SHORT_ASCII;
        }
    }
    // Read from memory where they are used (as broadcasts into the instructions that take
    // them), not built from immediates on every call. The empty asm hides what the pointer
    // points to, so that the compiler keeps the loads.
    const SGroupConstants* k = &QOV_GROUP_CONSTANTS;
    __asm__("" : "+r"(k));
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    for (; pEnd - p > 16; p += 16)
    {
        if (!EncodeGroup(k, p, 0xFFFF, pBlock, nBlock))
        {
            nBlockOut = nBlock;
            return QOV_SHORT_STOPPED;
        }
    }
    const auto nTake = static_cast<__mmask16>(0xFFFFu >> (16 - (pEnd - p)));
    const bool bComplete = EncodeGroup(k, p, nTake, pBlock, nBlock);
    nBlockOut = nBlock;
    return bComplete ? QOV_SHORT_COMPLETE : QOV_SHORT_STOPPED;
}

} // namespace qov::text
