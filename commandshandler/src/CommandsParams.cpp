#include "qov/CommandsHandler.h"

#include "CommandsParams.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// The start markers, in the order they are looked for: the first one found wins wherever the
// other one stands.
constexpr std::wstring_view kMarkerEntity = L"&lt;{vard}&gt;";
constexpr std::wstring_view kMarkerPlain = L"<{vard}>";

// The escapes of an argument are "&apos;", undone first, and the "@" escapes: "@" and a word,
// or three words, between "@" marks. Those are undone one after the other, each over the whole
// argument, in this order: the three-word sequences overlap the one-word tokens ("@q@c@q@"
// holds "@c@", "@c@q@c@" holds "@q@"), so they go before them.
//
// No value holds an "@", so what one step writes is never part of a later match, and a match
// of a later step is a run of words of the original argument whose "@" marks no earlier match
// took. A match covers escape words only (co, dq, q, c), so each maximal run of escape words
// between other words can be settled on its own, step after step; a run of one word is just
// its token. "&apos;" holds no "@" and no escape word, cannot overlap an "@" escape, and
// neither it nor the apostrophe it leaves can be part of an escape word, so it is undone in
// the same pass. One scan of the characters thus gives exactly what one left-to-right pass per
// step gives.
enum EWord : unsigned char
{
    kOther,
    kCo,
    kDq,
    kQ,
    kC
};

struct CAtEscape
{
    EWord aWords[3];
    size_t nWords;
    std::wstring_view strValue;
};

constexpr CAtEscape kAtEscapes[] = {
    {{kCo}, 1, L","}, {{kDq}, 1, L"\""}, {{kQ, kC, kQ}, 3, L"\"c\""}, {{kC, kQ, kC}, 3, L"\",\""},
    {{kC}, 1, L","},  {{kQ}, 1, L"\""},
};

// The value of each one-word escape, by word.
constexpr wchar_t kSingleValue[] = {0, L',', L'"', L'"', L','}; // other, co, dq, q, c

// The word between the "@" at p[i] and the next "@", when it is an escape word; its length
// is then nLength.
EWord WordAt(const wchar_t* p, size_t i, size_t n, size_t& nLength)
{
    if (i + 2 < n && p[i + 2] == L'@')
    {
        nLength = 1;
        return p[i + 1] == L'q' ? kQ : p[i + 1] == L'c' ? kC : kOther;
    }
    if (i + 3 < n && p[i + 3] == L'@')
    {
        nLength = 2;
        if (p[i + 1] == L'c' && p[i + 2] == L'o')
        {
            return kCo;
        }
        if (p[i + 1] == L'd' && p[i + 2] == L'q')
        {
            return kDq;
        }
    }
    return kOther;
}

// Buffers for runs of more than one escape word, reused from one run to the next.
struct CRunScratch
{
    std::vector<size_t> vMarks;        // positions of the run's "@" marks
    std::vector<EWord> vWords;         // the word between mark i and mark i + 1
    std::vector<unsigned char> vTaken; // mark i belongs to a match
    std::vector<unsigned char> vMatch; // 1 + index of the escape whose match starts at mark i
};

// Settles the run of escape words in scratch (its marks and words), step after step.
void MatchRun(CRunScratch& run)
{
    const size_t nMarks = run.vMarks.size();
    run.vTaken.assign(nMarks, 0);
    run.vMatch.assign(nMarks, 0);
    for (size_t nEscape = 0; nEscape < std::size(kAtEscapes); ++nEscape)
    {
        const CAtEscape& escape = kAtEscapes[nEscape];
        for (size_t i = 0; i + escape.nWords < nMarks; ++i)
        {
            bool bMatch = !run.vTaken[i];
            for (size_t k = 0; bMatch && k < escape.nWords; ++k)
            {
                bMatch = run.vWords[i + k] == escape.aWords[k] && !run.vTaken[i + k + 1];
            }
            if (!bMatch)
            {
                continue;
            }
            for (size_t k = 0; k <= escape.nWords; ++k)
            {
                run.vTaken[i + k] = 1;
            }
            run.vMatch[i] = static_cast<unsigned char>(nEscape + 1);
            i += escape.nWords - 1;
        }
    }
}

struct CRunEnd
{
    size_t nNext;  // the position after the run's last "@"
    wchar_t* pOut; // the end of what was written
};

// Decodes the run of two or more escape words whose first "@" is p[i] into pOut, step after
// step. Kept out of line so that the loop over plain characters stays small.
[[gnu::noinline]] CRunEnd DecodeRun(const wchar_t* p, size_t n, size_t i, wchar_t* pOut,
                                    CRunScratch& run)
{
    size_t nLength = 0;
    EWord next = WordAt(p, i, n, nLength);
    run.vMarks.assign(1, i);
    run.vWords.clear();
    size_t nMark = i;
    while (next != kOther)
    {
        run.vWords.push_back(next);
        nMark += nLength + 1;
        run.vMarks.push_back(nMark);
        next = WordAt(p, nMark, n, nLength);
    }
    MatchRun(run);

    size_t nRead = i;
    for (size_t m = 0; m < run.vMarks.size(); ++m)
    {
        if (!run.vMatch[m])
        {
            continue;
        }
        const CAtEscape& escape = kAtEscapes[run.vMatch[m] - 1];
        for (; nRead < run.vMarks[m]; ++nRead)
        {
            *pOut++ = p[nRead];
        }
        for (const wchar_t v : escape.strValue)
        {
            *pOut++ = v;
        }
        nRead = run.vMarks[m + escape.nWords] + 1;
        m += escape.nWords - 1;
    }
    // Through the last mark, which no match may have taken.
    for (; nRead <= nMark; ++nRead)
    {
        *pOut++ = p[nRead];
    }
    return {nMark + 1, pOut};
}

// Decodes p[0, n), one argument, into pOut (room for n characters: decoding never
// lengthens); returns the end of what was written.
wchar_t* UndoEscapes(const wchar_t* p, size_t n, wchar_t* pOut, CRunScratch& run)
{
    size_t i = 0;
    while (i < n)
    {
        const wchar_t c = p[i];
        if (c == L'&')
        {
            if (n - i >= 6 && p[i + 1] == L'a' && p[i + 2] == L'p' && p[i + 3] == L'o' &&
                p[i + 4] == L's' && p[i + 5] == L';')
            {
                *pOut++ = L'\'';
                i += 6;
                continue;
            }
        }
        else if (c == L'@')
        {
            size_t nLength = 0;
            const EWord word = WordAt(p, i, n, nLength);
            if (word != kOther)
            {
                const size_t nNext = i + nLength + 1;
                size_t nNextLength = 0;
                if (WordAt(p, nNext, n, nNextLength) == kOther)
                {
                    // A run of one word: its own token.
                    *pOut++ = kSingleValue[word];
                    i = nNext + 1;
                    continue;
                }

                const CRunEnd end = DecodeRun(p, n, i, pOut, run);
                i = end.nNext;
                pOut = end.pOut;
                continue;
            }
        }
        *pOut++ = c;
        ++i;
    }
    return pOut;
}

} // namespace

void CCommandsHandler::CollectParams(const std::wstring& strArgs,
                                     std::vector<std::wstring>& vParams) const
{
    CollectParamsOf(strArgs, vParams);
}

void CollectParamsOf(std::wstring_view strArgs, std::vector<std::wstring>& vParams)
{
    // Shorter than either marker (a call without arguments is empty).
    if (strArgs.size() < kMarkerPlain.size())
    {
        return;
    }
    size_t nStart = strArgs.find(kMarkerEntity);
    if (nStart != std::wstring_view::npos)
    {
        nStart += kMarkerEntity.size();
    }
    else
    {
        nStart = strArgs.find(kMarkerPlain);
        if (nStart == std::wstring_view::npos)
        {
            return;
        }
        nStart += kMarkerPlain.size();
    }

    // The rest after the marker with every "&quot;" dropped, in one left-to-right pass: what
    // the dropping joins is not searched again.
    constexpr std::wstring_view kQuot = L"&quot;";
    const std::wstring_view strText = strArgs;
    // Kept per thread, so that a short argument text allocates only its arguments; nothing
    // here calls out, so no other use of it can be under way. A large text's room is let go.
    thread_local std::wstring t_strRest;
    std::wstring& strRest = t_strRest;
    strRest.clear();
    strRest.reserve(strText.size() - nStart);
    struct SRelease
    {
        std::wstring& strText;
        ~SRelease()
        {
            if (strText.capacity() > (size_t(1) << 14))
            {
                std::wstring().swap(strText);
            }
        }
    } release{strRest};
    size_t nRead = nStart;
    for (size_t nAt = strText.find(kQuot, nRead); nAt != std::wstring_view::npos;
         nAt = strText.find(kQuot, nRead))
    {
        strRest.append(strText.substr(nRead, nAt - nRead));
        nRead = nAt + kQuot.size();
    }
    strRest.append(strText.substr(nRead));

    // Every comma splits ("&apos;" and the "@" escapes hold none); each piece is decoded
    // straight into its list entry.
    const std::wstring_view strList(strRest);
    CRunScratch run;
    size_t nPiece = 0;
    while (true)
    {
        const size_t nComma = strList.find(L',', nPiece);
        const size_t nEnd = nComma == std::wstring_view::npos ? strList.size() : nComma;
        std::wstring& strArg = vParams.emplace_back(nEnd - nPiece, L'\0');
        wchar_t* const pBegin = strArg.data();
        const wchar_t* const pEnd =
            UndoEscapes(strList.data() + nPiece, nEnd - nPiece, pBegin, run);
        strArg.resize(static_cast<size_t>(pEnd - pBegin));
        if (nComma == std::wstring_view::npos)
        {
            break;
        }
        nPiece = nComma + 1;
    }
}
