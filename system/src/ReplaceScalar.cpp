// The plain build of the Replace engine, which every processor runs. On x86-64 the search of
// blocks of candidates uses SSE2, which every x86-64 processor has.
#include "ReplaceEngine.h"
#include "TextKernels.h"

namespace qov::text
{
namespace
{

#if defined(QOV_X86_KERNELS)
// As the AVX2 build's FindBlocksWide, eight places at a time with the instructions every
// x86-64 has.
template <typename TPlace>
size_t FindBlocksNarrow(SSearch& sOut, size_t nLast, TPlace* pPlaces, size_t nRoom)
{
    const SSearch s = sOut;
    const SPatternHead head(s);
    const __m128i* pHead = reinterpret_cast<const __m128i*>(head.aChars.data());
    const __m128i vHead0 = _mm_loadu_si128(pHead);
    const __m128i vHead1 = _mm_loadu_si128(pHead + 1);
    // Compares the eight characters at p with the head: bit k is set where p[k] equals the head's
    // character k, bits 0 to 3 from the first load and 4 to 7 from the second, so 0xFF means that
    // all eight agree.
    auto fnHead = [vHead0, vHead1](const wchar_t* p)
    {
        const __m128i* pv = reinterpret_cast<const __m128i*>(p);
        return static_cast<unsigned>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(pv), vHead0))) |
            (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(pv + 1), vHead1)))
             << 4));
    };
    const __m128i vFirst = _mm_set1_epi32(s.pPattern[0]);
    const __m128i vFinal = _mm_set1_epi32(s.pPattern[s.nPattern - 1]);
    size_t nFrom = s.nFrom;
    size_t nPlaces = 0;
    size_t i = s.nNext;
    // Going on needs a whole block of places up to nLast inclusive and room for QOV_SCAN_BLOCK
    // more entries in pPlaces. The step has to match the eight places that v0 and v1 cover, or
    // places would be skipped or tested twice.
    for (; i + QOV_SCAN_BLOCK <= nLast + 1 && nPlaces + QOV_SCAN_BLOCK <= nRoom;
         i += QOV_SCAN_BLOCK / 2)
    {
        const __m128i* p = reinterpret_cast<const __m128i*>(s.pText + i);
        const __m128i* q = reinterpret_cast<const __m128i*>(s.pText + i + s.nPattern - 1);
        const __m128i v0 = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(p), vFirst),
                                         _mm_cmpeq_epi32(_mm_loadu_si128(q), vFinal));
        const __m128i v1 = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(p + 1), vFirst),
                                         _mm_cmpeq_epi32(_mm_loadu_si128(q + 1), vFinal));
        // Bit k stands for place i + k and is set only if the pattern's first and last characters
        // both fit there. With a pattern of 3, bit 5 needs s.pText[i + 5] and s.pText[i + 7] to
        // match.
        const unsigned nMask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(v0)) |
                                                     (_mm_movemask_ps(_mm_castsi128_ps(v1)) << 4));
        TakeCandidates(nMask, i, s, head, fnHead, nFrom, pPlaces, nPlaces);
    }
    sOut.nNext = i;
    sOut.nFrom = nFrom;
    return nPlaces;
}

#endif // QOV_X86_KERNELS

struct SPlainKernels
{
#if defined(QOV_X86_KERNELS)
    static constexpr bool bBlocks = true;
    template <typename TPlace>
    static size_t FindBlocks(SSearch& s, size_t nLast, TPlace* pPlaces, size_t nRoom)
    {
        return FindBlocksNarrow(s, nLast, pPlaces, nRoom);
    }
#else
    // Without block kernels FindBlocks finds nothing and leaves the search state alone.
    static constexpr bool bBlocks = false;
    template <typename TPlace>
    static size_t FindBlocks(SSearch&, size_t, TPlace*, size_t)
    {
        return 0;
    }
#endif

    // The size is fixed, so both sides need QOV_LOOSE_BLOCK characters of room and, with memcpy,
    // must not overlap.
    static void MoveBlock(wchar_t* pTarget, const wchar_t* pSource)
    {
        std::memcpy(pTarget, pSource, QOV_LOOSE_BLOCK * sizeof(wchar_t));
    }

    static void ReplaceExact(std::wstring& strText, const SReplacement& r, const wchar_t* pPattern)
    {
        const SExactPlain exact{pPattern, r.nPattern};
        // Only a longer replacement makes the text grow: 3 characters to 5 adds 2 per match, while
        // 3 to 3 or 3 to 1 never needs more room.
        if (r.nReplacement > r.nPattern)
        {
            ReplaceExactGrowing<SPlainKernels>(strText, r, exact);
        }
        else
        {
            ReplaceExactInPlace<SPlainKernels>(strText, r, exact);
        }
    }
};

} // namespace

void ReplacePortable(std::wstring& strText, const std::wstring& strPattern,
                     const std::wstring& strReplacement)
{
    ReplaceWith<SPlainKernels>(strText, strPattern, strReplacement);
}

} // namespace qov::text
