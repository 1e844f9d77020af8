// What the AVX2 UTF-8 encoder and decoder share: packing the 32-bit lanes that a mask names.
// Included only by the files built with -mavx2, with internal linkage as everything there.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace qov::text
{

namespace
{

// Lane permutations that move the lanes named by the set bits of an 8-bit mask to the front.
struct SCompressions
{
    alignas(32) int32_t aLanes[256][8];
};
constexpr SCompressions QOV_COMPRESSIONS = []
{
    SCompressions s{};
    for (int m = 0; m < 256; ++m)
    {
        int nOut = 0;
        for (int b = 0; b < 8; ++b)
        {
            if (m & (1 << b))
            {
                s.aLanes[m][nOut++] = b;
            }
        }
        for (; nOut < 8; ++nOut)
        {
            s.aLanes[m][nOut] = 0;
        }
    }
    return s;
}();

// A 32-byte table row, aligned, as a register.
template <typename T, size_t N>
inline __m256i LoadConstant(const T (&aRow)[N])
{
    static_assert(sizeof(T) * N == 32);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(aRow));
}

// The lane permutation that packs the lanes of an 8-bit mask to the front.
inline __m256i LoadCompression(unsigned nMask)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(QOV_COMPRESSIONS.aLanes[nMask]));
}

} // namespace

} // namespace qov::text
