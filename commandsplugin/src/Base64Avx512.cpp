// The AVX-512 encoder of the base64 codec (byte permutes and the multishift of Muła and Lemire),
// for wide text. This file is built with -mavx512f -mavx512bw -mavx512vbmi and runs only where
// WideKernels() gives AVX-512; all but its entry point has internal linkage.
#include "Base64Kernels.h"

#include <immintrin.h>

namespace qov::base64
{

std::size_t EncodeRunAvx512(const unsigned char* pIn, std::size_t nBytes, wchar_t* pOut)
{
    // Each 64-bit lane takes two groups of three bytes, each group's bytes as 1, 0, 2, 1 so
    // that its four 6-bit fields lie at bits 10, 4, 22 and 16 (42, 36, 54, 48 for the second).
    const __m512i vGroups =
        _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                          0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                          0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
    const __m512i vFields = _mm512_set1_epi64(0x3036242a1016040a);
    // The byte permute looks up by the low six bits alone.
    static constexpr char s_szAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const __m512i vAlphabet = _mm512_loadu_si512(s_szAlphabet);
    // Widening: code 16 * n + i into the low byte of 32-bit lane i, the other bytes zero.
    const __mmask64 nLowBytes = 0x1111111111111111ULL;
    const __m512i vSpread0 =
        _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i vSpread1 = _mm512_add_epi32(vSpread0, _mm512_set1_epi32(16));
    const __m512i vSpread2 = _mm512_add_epi32(vSpread0, _mm512_set1_epi32(32));
    const __m512i vSpread3 = _mm512_add_epi32(vSpread0, _mm512_set1_epi32(48));
    // The unmasked forms of the permutes start from an undefined register, which GCC 12 warns
    // of as uninitialised; all-ones masks give the same.
    const __mmask64 nAll = ~0ULL;
    // The load is masked to the block's 48 bytes: nothing past them is read.
    const __mmask64 nBlock = 0x0000FFFFFFFFFFFFULL;
    std::size_t nIndex = 0;
    for (; nIndex + 48 <= nBytes; nIndex += 48, pOut += 64)
    {
        const __m512i vIn = _mm512_maskz_permutexvar_epi8(
            nAll, vGroups, _mm512_maskz_loadu_epi8(nBlock, pIn + nIndex));
        const __m512i vCodes = _mm512_maskz_permutexvar_epi8(
            nAll, _mm512_maskz_multishift_epi64_epi8(nAll, vFields, vIn), vAlphabet);
        _mm512_storeu_si512(pOut, _mm512_maskz_permutexvar_epi8(nLowBytes, vSpread0, vCodes));
        _mm512_storeu_si512(pOut + 16, _mm512_maskz_permutexvar_epi8(nLowBytes, vSpread1, vCodes));
        _mm512_storeu_si512(pOut + 32, _mm512_maskz_permutexvar_epi8(nLowBytes, vSpread2, vCodes));
        _mm512_storeu_si512(pOut + 48, _mm512_maskz_permutexvar_epi8(nLowBytes, vSpread3, vCodes));
    }
    return nIndex;
}

} // namespace qov::base64
