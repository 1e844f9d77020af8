// The Replace engine, shared by its plain build (ReplaceScalar.cpp) and its AVX2 build
// (ReplaceAvx2.cpp). Each build gives a kernel type with:
//   MoveBlock(pTarget, pSource)            one block of QOV_LOOSE_BLOCK characters;
//   bBlocks, FindBlocks(s, nLast, p, n)     the search of blocks of candidates, if it has one;
//   ReplaceExact(strText, r, pPattern)      the exact search of patterns that cannot overlap.
// Everything here has internal linkage: each build gets its own copy, compiled with its flags.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(QOV_X86_KERNELS)
#include <immintrin.h>
#endif

namespace qov::text
{
namespace
{

// Copies n characters, n at most 16, exactly: all are read before any is written, so the
// target may overlap the source. Two overlapping spans cover every length without a loop.
inline void CopyShort(wchar_t* pTarget, const wchar_t* pSource, size_t n)
{
#if defined(QOV_X86_KERNELS)
    if (n >= 8)
    {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + 4));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + n - 8));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + n - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget), a0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget + 4), a1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget + n - 8), b0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget + n - 4), b1);
        return;
    }
    if (n >= 4)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + n - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget + n - 4), b);
        return;
    }
#else
    if (n >= 4)
    {
        std::wmemmove(pTarget, pSource, n);
        return;
    }
#endif
    if (n > 0)
    {
        const wchar_t a = pSource[0];
        const wchar_t b = pSource[n >> 1];
        const wchar_t c = pSource[n - 1];
        pTarget[0] = a;
        pTarget[n >> 1] = b;
        pTarget[n - 1] = c;
    }
}

// Copies n characters, the target before the source or apart from it.
inline void CopyForward(wchar_t* pTarget, const wchar_t* pSource, size_t n)
{
    if (n <= 16)
    {
        CopyShort(pTarget, pSource, n);
        return;
    }
    std::wmemmove(pTarget, pSource, n);
}

// True when the characters between the first and the last of the pattern match; patterns are
// mostly short escape tokens, so a plain loop beats a library call.
inline bool SameMiddle(const wchar_t* pAt, const wchar_t* pPattern, size_t nPattern)
{
    for (size_t k = 1; k + 1 < nPattern; ++k)
    {
        if (pAt[k] != pPattern[k])
        {
            return false;
        }
    }
    return true;
}

// Places a block of the search examines at once, and the most matches it hands out at a time.
constexpr size_t QOV_SCAN_BLOCK = 16;
constexpr size_t QOV_REPLACE_WINDOW = 1024;

// A left-to-right search for a pattern of nPattern > 0 characters, each search resuming after
// the previous match. Candidates are the places that start with the pattern's first character
// and end with its last.
struct SSearch
{
    const wchar_t* pText;
    size_t nText;
    const wchar_t* pPattern;
    size_t nPattern;
    size_t nNext; // first place not examined
    size_t nFrom; // first place where the next match may start
    bool bDone;
};

// Up to QOV_SCAN_HEAD characters of a candidate are checked in one vector compare.
constexpr size_t QOV_SCAN_HEAD = 8;

// The first QOV_SCAN_HEAD characters of the pattern, padded with zeros, and the lanes that hold
// them.
struct SPatternHead
{
    std::array<wchar_t, QOV_SCAN_HEAD> aChars;
    unsigned nLanes;

    explicit SPatternHead(const SSearch& s) : aChars{}
    {
        const size_t nHead = std::min(s.nPattern, QOV_SCAN_HEAD);
        std::copy_n(s.pPattern, nHead, aChars.begin());
        nLanes = (1u << nHead) - 1;
    }
};

// Appends the place of the candidate at nAt to pPlaces when it starts at or after nFrom and
// matches whole. fnHead compares the QOV_SCAN_HEAD characters at a place with the pattern's
// head and gives the mask of the lanes that are equal.
template <typename TPlace, typename FnHead>
inline void TakeCandidate(size_t nAt, const SSearch& s, const SPatternHead& head,
                          const FnHead& fnHead, size_t& nFrom, TPlace* pPlaces, size_t& nPlaces)
{
    if (nAt < nFrom)
    {
        return; // inside the previous match
    }
    if (s.nPattern > 2)
    {
        const bool bWhole = nAt + QOV_SCAN_HEAD <= s.nText
                                ? (fnHead(s.pText + nAt) & head.nLanes) == head.nLanes &&
                                      (s.nPattern <= QOV_SCAN_HEAD ||
                                       SameMiddle(s.pText + nAt, s.pPattern, s.nPattern))
                                : SameMiddle(s.pText + nAt, s.pPattern, s.nPattern);
        if (!bWhole)
        {
            return;
        }
    }
    pPlaces[nPlaces++] = static_cast<TPlace>(nAt);
    nFrom = nAt + s.nPattern;
}

// TakeCandidate for each candidate of a block at nBlock (bit k: place nBlock + k).
template <typename TPlace, typename FnHead>
inline void TakeCandidates(unsigned nMask, size_t nBlock, const SSearch& s,
                           const SPatternHead& head, const FnHead& fnHead, size_t& nFrom,
                           TPlace* pPlaces, size_t& nPlaces)
{
    while (nMask != 0)
    {
        TakeCandidate(nBlock + static_cast<size_t>(__builtin_ctz(nMask)), s, head, fnHead, nFrom,
                      pPlaces, nPlaces);
        nMask &= nMask - 1;
    }
}

// Writes the places of the next matches to pPlaces, which has room for nRoom of them (at least
// a block), and returns how many it found; sets bDone once the text is searched to its end.
// Until then each call finds at least one match.
template <typename TKernels, typename TPlace>
size_t FindMatches(SSearch& s, TPlace* pPlaces, size_t nRoom)
{
    if (s.nPattern > s.nText)
    {
        s.bDone = true;
        return 0;
    }
    const size_t nLast = s.nText - s.nPattern; // last place a match can start
    size_t nPlaces = 0;
    if constexpr (TKernels::bBlocks)
    {
        nPlaces = TKernels::FindBlocks(s, nLast, pPlaces, nRoom);
        if (s.nNext + QOV_SCAN_BLOCK <= nLast + 1)
        {
            return nPlaces; // out of room before the last block
        }
    }
    // The places left after the blocks (all of them without block kernels), one at a time.
    const wchar_t cFirst = s.pPattern[0];
    const wchar_t cFinal = s.pPattern[s.nPattern - 1];
    for (size_t i = std::max(s.nNext, s.nFrom); i <= nLast;)
    {
        if (nPlaces == nRoom)
        {
            s.nNext = i;
            s.nFrom = i;
            return nPlaces;
        }
        if (s.pText[i] == cFirst && s.pText[i + s.nPattern - 1] == cFinal &&
            SameMiddle(s.pText + i, s.pPattern, s.nPattern))
        {
            pPlaces[nPlaces++] = static_cast<TPlace>(i);
            i += s.nPattern;
        }
        else
        {
            ++i;
        }
    }
    s.bDone = true;
    return nPlaces;
}

// Loose copies move whole blocks of QOV_LOOSE_BLOCK characters, at least one: they may read and
// write up to a block less one past the span, which spares them most branches on the length.
constexpr size_t QOV_LOOSE_BLOCK = 8;

// Copies n characters block by block, at least one block; the target lies a block or more
// before the source, or apart from it.
template <typename TKernels>
inline void CopyLoose(wchar_t* pTarget, const wchar_t* pSource, size_t n)
{
    size_t k = 0;
    do
    {
        TKernels::MoveBlock(pTarget + k, pSource + k);
        k += QOV_LOOSE_BLOCK;
    } while (k < n);
}

// What Replace needs to know of its pattern and replacement. A replacement of at most a block
// is also held padded to a whole block, for loose copies.
struct SReplacement
{
    size_t nPattern;
    const wchar_t* pReplacement;
    size_t nReplacement;
    std::array<wchar_t, QOV_LOOSE_BLOCK> aPadded;

    SReplacement(size_t nPatternIn, const std::wstring& strReplacement)
        : nPattern(nPatternIn), pReplacement(strReplacement.data()),
          nReplacement(strReplacement.size()), aPadded{}
    {
        std::copy_n(pReplacement, std::min(nReplacement, QOV_LOOSE_BLOCK), aPadded.begin());
    }
};

// Replaces the matches at the places in place, for a replacement no longer than the pattern:
// the write position never passes the read position. Once the text has shrunk by a block,
// copies are loose: what they write past a span lies before the match, and so before any
// character still to be read. Nothing is written at or past the read position.
template <typename TKernels>
struct SCompactInPlace
{
    wchar_t* pText;
    size_t nText;
    // A copy, which the stores into the text cannot alias (as they could the caller's).
    const SReplacement r;
    size_t nRead;  // first character not yet kept or replaced
    size_t nWrite; // where the next kept character goes

    // Keeps the characters up to the match at nAt and replaces the match.
    void Take(size_t nAt)
    {
        const size_t nKeep = nAt - nRead;
        const bool bLoose = nRead - nWrite >= QOV_LOOSE_BLOCK && nAt + QOV_LOOSE_BLOCK <= nText;
        if (bLoose)
        {
            CopyLoose<TKernels>(pText + nWrite, pText + nRead, nKeep);
        }
        else if (nWrite != nRead)
        {
            CopyForward(pText + nWrite, pText + nRead, nKeep);
        }
        nWrite += nKeep;
        if (bLoose && r.nReplacement <= QOV_LOOSE_BLOCK)
        {
            TKernels::MoveBlock(pText + nWrite, r.aPadded.data());
        }
        else
        {
            CopyForward(pText + nWrite, r.pReplacement, r.nReplacement);
        }
        nWrite += r.nReplacement;
        nRead = nAt + r.nPattern;
    }

    template <typename TPlace>
    void Apply(const TPlace* pPlaces, size_t nPlaces)
    {
        for (size_t k = 0; k < nPlaces; ++k)
        {
            Take(pPlaces[k]);
        }
    }

    // Moves the characters after the last match into place and gives the text its length.
    void Finish(std::wstring& strText)
    {
        if (nWrite != nRead)
        {
            std::wmemmove(pText + nWrite, pText + nRead, nText - nRead);
            strText.resize(nWrite + nText - nRead);
        }
    }
};

// Builds the result of a growing replacement, match by match, into pOut; each match may write
// up to a block past the end of its replacement.
template <typename TKernels>
struct SBuildResult
{
    const wchar_t* pText;
    size_t nText;
    // A copy, which the stores into the result cannot alias (as they could the caller's).
    const SReplacement r;
    size_t nRead;  // first character not yet kept or replaced
    wchar_t* pOut; // where the next character of the result goes

    // Keeps the characters up to the match at nAt and writes the replacement.
    void Take(size_t nAt)
    {
        const size_t nKeep = nAt - nRead;
        if (nAt + QOV_LOOSE_BLOCK <= nText)
        {
            CopyLoose<TKernels>(pOut, pText + nRead, nKeep);
        }
        else
        {
            CopyForward(pOut, pText + nRead, nKeep);
        }
        pOut += nKeep;
        if (r.nReplacement <= QOV_LOOSE_BLOCK)
        {
            TKernels::MoveBlock(pOut, r.aPadded.data());
        }
        else
        {
            CopyForward(pOut, r.pReplacement, r.nReplacement);
        }
        pOut += r.nReplacement;
        nRead = nAt + r.nPattern;
    }

    template <typename TPlace>
    void Apply(const TPlace* pPlaces, size_t nPlaces)
    {
        for (size_t k = 0; k < nPlaces; ++k)
        {
            Take(pPlaces[k]);
        }
    }

    // Copies the characters after the last match, exactly.
    void Finish() { CopyForward(pOut, pText + nRead, nText - nRead); }
};

// The length of a text of nText characters grown by nGrowth at each of nMatches matches, plus
// nSlack; a size that no string can hold throws, as the string itself would.
size_t GrownSize(size_t nText, size_t nMatches, size_t nGrowth, size_t nSlack)
{
    size_t nSize = 0;
    if (__builtin_mul_overflow(nMatches, nGrowth, &nSize) ||
        __builtin_add_overflow(nSize, nText, &nSize) ||
        __builtin_add_overflow(nSize, nSlack, &nSize))
    {
        throw std::length_error("CSysStringHelper::Replace");
    }
    return nSize;
}

// Replaces every match of a replacement no longer than the pattern in place, a window of
// matches at a time: the search reads only past what the copies have rewritten.
template <typename TKernels, typename TPlace>
void ReplaceInPlace(std::wstring& strText, SSearch& search, const SReplacement& r)
{
    TPlace aPlaces[QOV_REPLACE_WINDOW];
    SCompactInPlace<TKernels> compact{strText.data(), strText.size(), r, 0, 0};
    while (!search.bDone)
    {
        compact.Apply(aPlaces, FindMatches<TKernels>(search, aPlaces, QOV_REPLACE_WINDOW));
    }
    compact.Finish(strText);
}

// Replaces every match of a growing replacement: finds them all, then builds the result of
// the exact size in one pass. The first window of places is on the stack; texts with more
// matches gather them in a vector (which, for texts below 4 Gi characters, takes no more room
// than the result grows by).
template <typename TKernels, typename TPlace>
void ReplaceGrowing(std::wstring& strText, SSearch& search, const SReplacement& r)
{
    TPlace aFirst[QOV_REPLACE_WINDOW];
    const size_t nFirst = FindMatches<TKernels>(search, aFirst, QOV_REPLACE_WINDOW);
    std::vector<TPlace> vPlaces;
    const bool bMore = !search.bDone;
    if (bMore)
    {
        vPlaces.assign(aFirst, aFirst + nFirst);
        while (!search.bDone)
        {
            const size_t nHave = vPlaces.size();
            vPlaces.resize(nHave + QOV_REPLACE_WINDOW);
            vPlaces.resize(
                nHave + FindMatches<TKernels>(search, vPlaces.data() + nHave, QOV_REPLACE_WINDOW));
        }
    }
    const TPlace* const pPlaces = bMore ? vPlaces.data() : aFirst;
    const size_t nPlaces = bMore ? vPlaces.size() : nFirst;
    if (nPlaces == 0)
    {
        return;
    }
    const size_t nText = strText.size();
    // A block of slack past the end, for the loose copies.
    const size_t nRoom = GrownSize(nText, nPlaces, r.nReplacement - r.nPattern, QOV_LOOSE_BLOCK);
    std::wstring strResult(nRoom, L'\0');
    SBuildResult<TKernels> build{strText.data(), nText, r, 0, strResult.data()};
    build.Apply(pPlaces, nPlaces);
    build.Finish();
    strResult.resize(nRoom - QOV_LOOSE_BLOCK);
    strText.swap(strResult);
}

// Patterns of at most QOV_EXACT_PATTERN characters that cannot overlap themselves (no proper
// head of the pattern is also its tail) are searched exactly: every place where such a pattern
// stands is a match, so the matches of a span of places are found at once, as bit masks, with
// no search to follow from match to match. The masks take 64 places each, four to a span.
constexpr size_t QOV_EXACT_PATTERN = 8;
constexpr size_t QOV_EXACT_MASK = 64;
constexpr size_t QOV_EXACT_SPAN = 4 * QOV_EXACT_MASK;
using TSpanMasks = std::array<uint64_t, 4>;

bool IsExactPattern(const std::wstring& strPattern)
{
    const size_t nPattern = strPattern.size();
    if (nPattern > QOV_EXACT_PATTERN)
    {
        return false;
    }
    for (size_t k = 1; k < nPattern; ++k)
    {
        if (std::wmemcmp(strPattern.data(), strPattern.data() + k, nPattern - k) == 0)
        {
            return false;
        }
    }
    return true;
}

// The mask of the places p[0] .. p[nPlaces - 1] (at most 64) where the pattern stands, one at a
// time; the pattern's characters after each place are in the text.
inline uint64_t ExactMaskPlain(const wchar_t* p, size_t nPlaces, const wchar_t* pPattern,
                               size_t nPattern)
{
    uint64_t nMask = 0;
    for (size_t k = 0; k < nPlaces; ++k)
    {
        if (p[k] == pPattern[0] && std::wmemcmp(p + k + 1, pPattern + 1, nPattern - 1) == 0)
        {
            nMask |= uint64_t(1) << k;
        }
    }
    return nMask;
}

// The places of an exact pattern with the plain instructions: Mask for a full mask of
// QOV_EXACT_MASK places, Tail for the fewer that the last span may have.
struct SExactPlain
{
    const wchar_t* pPattern;
    size_t nPattern;

    uint64_t Mask(const wchar_t* p) const
    {
        return ExactMaskPlain(p, QOV_EXACT_MASK, pPattern, nPattern);
    }
    uint64_t Tail(const wchar_t* p, size_t nPlaces) const
    {
        return ExactMaskPlain(p, nPlaces, pPattern, nPattern);
    }
};

// The masks of the span of places at nSpan, and how many matches they hold; places past the
// last (nPlaces in all) are left out.
template <typename TExact>
inline size_t SpanMasks(const TExact& exact, const wchar_t* pText, size_t nPlaces, size_t nSpan,
                        TSpanMasks& aMasks)
{
    size_t nCount = 0;
    for (size_t g = 0; g < 4; ++g)
    {
        const size_t nAt = nSpan + g * QOV_EXACT_MASK;
        aMasks[g] = nAt + QOV_EXACT_MASK <= nPlaces ? exact.Mask(pText + nAt)
                    : nAt < nPlaces                 ? exact.Tail(pText + nAt, nPlaces - nAt)
                                                    : 0;
        nCount += static_cast<size_t>(std::popcount(aMasks[g]));
    }
    return nCount;
}

// Hands the place of every match in the masks of the span at nSpan to fnTake, in order.
template <typename FnTake>
inline void TakeSpan(const TSpanMasks& aMasks, size_t nSpan, FnTake&& fnTake)
{
    for (size_t g = 0; g < 4; ++g)
    {
        for (uint64_t nMask = aMasks[g]; nMask != 0; nMask &= nMask - 1)
        {
            fnTake(nSpan + g * QOV_EXACT_MASK + static_cast<size_t>(std::countr_zero(nMask)));
        }
    }
}

// Takes every match of a span where all copies may be loose: the characters before each match
// go to pWrite block by block, and the replacement, padded to a block, as one block.
template <typename TKernels>
inline void TakeLooseSpan(const TSpanMasks& aMasks, size_t nSpan, const wchar_t* pText,
                          size_t nPattern, const std::array<wchar_t, QOV_LOOSE_BLOCK>& aPadded,
                          size_t nReplacement, size_t& nReadOut, wchar_t*& pWriteOut)
{
    // Locals, which the stores cannot alias.
    size_t nRead = nReadOut;
    wchar_t* pWrite = pWriteOut;
    TakeSpan(aMasks, nSpan,
             [&](size_t nAt)
             {
                 CopyLoose<TKernels>(pWrite, pText + nRead, nAt - nRead);
                 pWrite += nAt - nRead;
                 TKernels::MoveBlock(pWrite, aPadded.data());
                 pWrite += nReplacement;
                 nRead = nAt + nPattern;
             });
    nReadOut = nRead;
    pWriteOut = pWrite;
}

// Replaces every match of an exact pattern in place, for a replacement no longer than the
// pattern, in one pass. A span's masks are taken before its matches are replaced: the text from
// the read position on is still as it was, and places before it lie inside the last match.
template <typename TKernels, typename TExact>
void ReplaceExactInPlace(std::wstring& strText, const SReplacement& r, const TExact& exact)
{
    wchar_t* const pText = strText.data();
    SCompactInPlace<TKernels> compact{pText, strText.size(), r, 0, 0};
    const size_t nPlaces = strText.size() - r.nPattern + 1;
    const size_t nPattern = r.nPattern;
    const size_t nReplacement = r.nReplacement;
    const bool bPadded = nReplacement <= QOV_LOOSE_BLOCK;
    const std::array<wchar_t, QOV_LOOSE_BLOCK> aPadded = r.aPadded;
    for (size_t nSpan = 0; nSpan < nPlaces; nSpan += QOV_EXACT_SPAN)
    {
        TSpanMasks aMasks;
        if (SpanMasks(exact, pText, nPlaces, nSpan, aMasks) == 0)
        {
            continue;
        }
        if (compact.nRead > nSpan)
        {
            aMasks[0] &= ~uint64_t(0) << (compact.nRead - nSpan);
        }
        if (bPadded && compact.nRead - compact.nWrite >= QOV_LOOSE_BLOCK &&
            nSpan + QOV_EXACT_SPAN + QOV_LOOSE_BLOCK <= compact.nText)
        {
            wchar_t* pWrite = pText + compact.nWrite;
            TakeLooseSpan<TKernels>(aMasks, nSpan, pText, nPattern, aPadded, nReplacement,
                                    compact.nRead, pWrite);
            compact.nWrite = static_cast<size_t>(pWrite - pText);
            continue;
        }
        TakeSpan(aMasks, nSpan, [&compact](size_t nAt) { compact.Take(nAt); });
    }
    compact.Finish(strText);
}

// Replaces every match of an exact pattern with a longer replacement: takes the masks of all
// spans (a bit a place, a thirty-second of the text's size) and counts the matches, then builds
// the result of the exact size from the masks. The result is given its length span by span,
// just before the span is built, so that filling it and building it meet the same cache lines.
template <typename TKernels, typename TExact>
void ReplaceExactGrowing(std::wstring& strText, const SReplacement& r, const TExact& exact)
{
    const wchar_t* const pText = strText.data();
    const size_t nText = strText.size();
    const size_t nPlaces = nText - r.nPattern + 1;
    std::vector<TSpanMasks> vMasks((nPlaces + QOV_EXACT_SPAN - 1) / QOV_EXACT_SPAN);
    size_t nCount = 0;
    for (size_t nSpan = 0; nSpan < nPlaces; nSpan += QOV_EXACT_SPAN)
    {
        nCount += SpanMasks(exact, pText, nPlaces, nSpan, vMasks[nSpan / QOV_EXACT_SPAN]);
    }
    if (nCount == 0)
    {
        return;
    }
    const size_t nGrowth = r.nReplacement - r.nPattern;
    // A block of slack past the end, for the loose copies.
    const size_t nRoom = GrownSize(nText, nCount, nGrowth, QOV_LOOSE_BLOCK);
    std::wstring strResult;
    strResult.reserve(nRoom);
    SBuildResult<TKernels> build{pText, nText, r, 0, strResult.data()};
    const size_t nPattern = r.nPattern;
    const size_t nReplacement = r.nReplacement;
    const bool bPadded = nReplacement <= QOV_LOOSE_BLOCK;
    const std::array<wchar_t, QOV_LOOSE_BLOCK> aPadded = r.aPadded;
    for (size_t nSpan = 0; nSpan < nPlaces; nSpan += QOV_EXACT_SPAN)
    {
        const TSpanMasks& aMasks = vMasks[nSpan / QOV_EXACT_SPAN];
        size_t nMatches = 0;
        for (const uint64_t nMask : aMasks)
        {
            nMatches += static_cast<size_t>(std::popcount(nMask));
        }
        if (nMatches == 0)
        {
            continue;
        }
        // What the span's matches write: the characters kept before them, which end before the
        // span does, their replacements and a block.
        const size_t nDone = static_cast<size_t>(build.pOut - strResult.data());
        const size_t nWrites =
            nSpan + QOV_EXACT_SPAN - build.nRead + nMatches * r.nReplacement + QOV_LOOSE_BLOCK;
        strResult.resize(std::max(strResult.size(), std::min(nDone + nWrites, nRoom)));
        build.pOut = strResult.data() + nDone;
        if (bPadded && nSpan + QOV_EXACT_SPAN + QOV_LOOSE_BLOCK <= nText)
        {
            TakeLooseSpan<TKernels>(aMasks, nSpan, pText, nPattern, aPadded, nReplacement,
                                    build.nRead, build.pOut);
            continue;
        }
        TakeSpan(aMasks, nSpan, [&build](size_t nAt) { build.Take(nAt); });
    }
    strResult.resize(nRoom);
    build.Finish();
    strResult.resize(nRoom - QOV_LOOSE_BLOCK);
    strText.swap(strResult);
}

// Replaces every match of the pattern (at least one character; neither argument is the text).
// TKernels gives the block moves, the search of blocks of candidates and the exact search.
template <typename TKernels>
void ReplaceWith(std::wstring& strText, const std::wstring& strPattern,
                 const std::wstring& strReplacement)
{
    const size_t nPattern = strPattern.size();
    const size_t nText = strText.size();
    const SReplacement r(nPattern, strReplacement);
    if (nPattern > nText)
    {
        return;
    }
    if (IsExactPattern(strPattern))
    {
        TKernels::ReplaceExact(strText, r, strPattern.data());
        return;
    }
    SSearch search{strText.data(), nText, strPattern.data(), nPattern, 0, 0, false};
    // Places take four bytes each for any text below 4 Gi characters.
    const bool bNarrowPlaces = nText <= std::numeric_limits<uint32_t>::max();
    if (r.nReplacement > nPattern)
    {
        if (bNarrowPlaces)
        {
            ReplaceGrowing<TKernels, uint32_t>(strText, search, r);
        }
        else
        {
            ReplaceGrowing<TKernels, size_t>(strText, search, r);
        }
    }
    else if (bNarrowPlaces)
    {
        ReplaceInPlace<TKernels, uint32_t>(strText, search, r);
    }
    else
    {
        ReplaceInPlace<TKernels, size_t>(strText, search, r);
    }
}

} // namespace
} // namespace qov::text
