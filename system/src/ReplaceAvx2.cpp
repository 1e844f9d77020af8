// The AVX2 build of the Replace engine. This file is built with -mavx2 and runs only where
// HasWideKernels() holds; all but its entry point has internal linkage, so that no code built
// for AVX2 stands in for the plain build's code.
#include "ReplaceEngine.h"
#include "TextKernels.h"

#include <immintrin.h>

namespace qov::text
{
namespace
{

// The mask of the lanes where the QOV_SCAN_HEAD characters at a place equal the pattern's head.
struct SHeadWide
{
    const wchar_t* pHead;

    unsigned operator()(const wchar_t* p) const
    {
        const __m256i vHead = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pHead));
        const __m256i vAt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(vAt, vHead))));
    }
};

// Candidates sixteen places at a time, while a block's candidates fit in the room. The blocks
// keep their alignment also when a match reaches past a block, which keeps the branches
// predictable.
template <typename TPlace>
__attribute__((flatten)) size_t FindBlocksWide(SSearch& sOut, size_t nLast, TPlace* pPlaces,
                                               size_t nRoom)
{
    const SSearch s = sOut;
    const SPatternHead head(s);
    const SHeadWide fnHead{head.aChars.data()};
    const __m256i vFirst = _mm256_set1_epi32(s.pPattern[0]);
    const __m256i vFinal = _mm256_set1_epi32(s.pPattern[s.nPattern - 1]);
    size_t nFrom = s.nFrom;
    size_t nPlaces = 0;
    size_t i = s.nNext;
    for (; i + QOV_SCAN_BLOCK <= nLast + 1 && nPlaces + QOV_SCAN_BLOCK <= nRoom;
         i += QOV_SCAN_BLOCK)
    {
        const __m256i* p = reinterpret_cast<const __m256i*>(s.pText + i);
        __m256i v0 = _mm256_cmpeq_epi32(_mm256_loadu_si256(p), vFirst);
        __m256i v1 = _mm256_cmpeq_epi32(_mm256_loadu_si256(p + 1), vFirst);
        if (s.nPattern > 1)
        {
            const __m256i* q = reinterpret_cast<const __m256i*>(s.pText + i + s.nPattern - 1);
            v0 = _mm256_and_si256(v0, _mm256_cmpeq_epi32(_mm256_loadu_si256(q), vFinal));
            v1 = _mm256_and_si256(v1, _mm256_cmpeq_epi32(_mm256_loadu_si256(q + 1), vFinal));
        }
        const unsigned nMask0 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v0)));
        const unsigned nMask1 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v1)));
        if ((nMask0 | nMask1) == 0)
        {
            continue;
        }
        TakeCandidates(nMask0 | (nMask1 << 8), i, s, head, fnHead, nFrom, pPlaces, nPlaces);
    }
    sOut.nNext = i;
    sOut.nFrom = nFrom;
    return nPlaces;
}

// The places of an exact pattern of L characters, eight at a time in each of L compares.
template <size_t L>
struct SExactWide
{
    const wchar_t* pPattern;

    // All lanes set where the pattern stands at p[0] .. p[7].
    __m256i Eight(const wchar_t* p) const
    {
        __m256i v = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                       _mm256_set1_epi32(pPattern[0]));
#pragma GCC unroll 8
        for (size_t j = 1; j < L; ++j)
        {
            v = _mm256_and_si256(
                v, _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j)),
                                      _mm256_set1_epi32(pPattern[j])));
        }
        return v;
    }
    uint64_t Mask(const wchar_t* p) const
    {
        uint64_t nMask = 0;
#pragma GCC unroll 8
        for (size_t g = 0; g < QOV_EXACT_MASK / 8; ++g)
        {
            nMask |= static_cast<uint64_t>(static_cast<unsigned>(
                         _mm256_movemask_ps(_mm256_castsi256_ps(Eight(p + 8 * g)))))
                     << (8 * g);
        }
        return nMask;
    }
    uint64_t Tail(const wchar_t* p, size_t nPlaces) const
    {
        return ExactMaskPlain(p, nPlaces, pPattern, L);
    }
};

struct SWideKernels
{
    static constexpr bool bBlocks = true;
    template <typename TPlace>
    static size_t FindBlocks(SSearch& s, size_t nLast, TPlace* pPlaces, size_t nRoom)
    {
        return FindBlocksWide(s, nLast, pPlaces, nRoom);
    }

    static void MoveBlock(wchar_t* pTarget, const wchar_t* pSource)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTarget),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSource)));
    }

    static void ReplaceExact(std::wstring& strText, const SReplacement& r, const wchar_t* pPattern);
};

// The exact replacements for patterns of L characters.
template <size_t L>
__attribute__((flatten)) void ReplaceExactWide(std::wstring& strText, const SReplacement& r,
                                               const wchar_t* pPattern)
{
    const SExactWide<L> exact{pPattern};
    if (r.nReplacement > L)
    {
        ReplaceExactGrowing<SWideKernels>(strText, r, exact);
    }
    else
    {
        ReplaceExactInPlace<SWideKernels>(strText, r, exact);
    }
}

void SWideKernels::ReplaceExact(std::wstring& strText, const SReplacement& r,
                                const wchar_t* pPattern)
{
    using FnWide = void (*)(std::wstring&, const SReplacement&, const wchar_t*);
    static constexpr FnWide s_aWide[QOV_EXACT_PATTERN] = {
        ReplaceExactWide<1>, ReplaceExactWide<2>, ReplaceExactWide<3>, ReplaceExactWide<4>,
        ReplaceExactWide<5>, ReplaceExactWide<6>, ReplaceExactWide<7>, ReplaceExactWide<8>};
    s_aWide[r.nPattern - 1](strText, r, pPattern);
}

} // namespace

__attribute__((flatten)) void ReplaceAvx2(std::wstring& strText, const std::wstring& strPattern,
                                          const std::wstring& strReplacement)
{
    ReplaceWith<SWideKernels>(strText, strPattern, strReplacement);
}

} // namespace qov::text
