#include "CommandsHandler.h"

#include "SysStringHelper.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// The start markers, in the order they are looked for: the first one found wins wherever the
// other one stands.
constexpr std::wstring_view kMarkerEntity = L"&lt;{vard}&gt;";
constexpr std::wstring_view kMarkerPlain = L"<{vard}>";

// The "@" escapes are "@" and a word, or three words, between "@" marks. They are undone one
// after the other, each over the whole argument, in this order: the three-word sequences
// overlap the one-word tokens ("@q@c@q@" holds "@c@", "@c@q@c@" holds "@q@"), so they go
// before them.
//
// No value holds an "@", so what one step writes is never part of a later match, and a match
// of a later step is a run of words of the original argument whose "@" marks no earlier match
// took. The steps therefore run over the list of words between consecutive "@" marks rather
// than over the characters, and the text is rewritten once at the end. That gives exactly
// what one left-to-right pass per step gives, at the cost of one scan of the characters.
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

EWord Classify(std::wstring_view strWord)
{
    if (strWord.size() == 1)
    {
        return strWord[0] == L'q' ? kQ : strWord[0] == L'c' ? kC : kOther;
    }
    if (strWord.size() == 2)
    {
        if (strWord[0] == L'c' && strWord[1] == L'o')
        {
            return kCo;
        }
        if (strWord[0] == L'd' && strWord[1] == L'q')
        {
            return kDq;
        }
    }
    return kOther;
}

// Buffers reused from one argument to the next, so that decoding allocates per call, not per
// argument or character.
struct CAtScratch
{
    std::vector<size_t> vMarks;        // positions of the "@" marks
    std::vector<EWord> vWords;         // the word between mark i and mark i + 1
    std::vector<unsigned char> vTaken; // mark i belongs to a match
    std::vector<unsigned char> vMatch; // 1 + index of the escape whose match starts at mark i
    std::wstring strOut;
};

void UndoAtEscapes(std::wstring& strArg, CAtScratch& scratch)
{
    std::vector<size_t>& vMarks = scratch.vMarks;
    vMarks.clear();
    for (size_t i = 0; i < strArg.size(); ++i)
    {
        if (strArg[i] == L'@')
        {
            vMarks.push_back(i);
        }
    }
    if (vMarks.size() < 2)
    {
        return;
    }

    const std::wstring_view strText(strArg);
    const size_t nMarks = vMarks.size();
    scratch.vWords.resize(nMarks - 1);
    for (size_t i = 0; i + 1 < nMarks; ++i)
    {
        scratch.vWords[i] = Classify(strText.substr(vMarks[i] + 1, vMarks[i + 1] - vMarks[i] - 1));
    }
    scratch.vTaken.assign(nMarks, 0);
    scratch.vMatch.assign(nMarks, 0);

    bool bAnyMatch = false;
    for (size_t nEscape = 0; nEscape < std::size(kAtEscapes); ++nEscape)
    {
        const CAtEscape& escape = kAtEscapes[nEscape];
        for (size_t i = 0; i + escape.nWords < nMarks; ++i)
        {
            bool bMatch = !scratch.vTaken[i];
            for (size_t k = 0; bMatch && k < escape.nWords; ++k)
            {
                bMatch = scratch.vWords[i + k] == escape.aWords[k] && !scratch.vTaken[i + k + 1];
            }
            if (!bMatch)
            {
                continue;
            }
            for (size_t k = 0; k <= escape.nWords; ++k)
            {
                scratch.vTaken[i + k] = 1;
            }
            scratch.vMatch[i] = static_cast<unsigned char>(nEscape + 1);
            bAnyMatch = true;
            i += escape.nWords - 1;
        }
    }
    if (!bAnyMatch)
    {
        return;
    }

    std::wstring& strOut = scratch.strOut;
    strOut.clear();
    size_t nRead = 0;
    for (size_t i = 0; i < nMarks; ++i)
    {
        if (!scratch.vMatch[i])
        {
            continue;
        }
        const CAtEscape& escape = kAtEscapes[scratch.vMatch[i] - 1];
        strOut.append(strText.substr(nRead, vMarks[i] - nRead));
        strOut.append(escape.strValue);
        nRead = vMarks[i + escape.nWords] + 1;
    }
    strOut.append(strText.substr(nRead));
    strArg.swap(strOut);
}

} // namespace

void CCommandsHandler::CollectParams(const std::wstring& strArgs,
                                     std::vector<std::wstring>& vParams) const
{
    size_t nStart = strArgs.find(kMarkerEntity);
    if (nStart != std::wstring::npos)
    {
        nStart += kMarkerEntity.size();
    }
    else
    {
        nStart = strArgs.find(kMarkerPlain);
        if (nStart == std::wstring::npos)
        {
            return;
        }
        nStart += kMarkerPlain.size();
    }

    const CSysStringHelper& helper = *CSysStringHelper::GetSingleton();
    static const std::wstring strQuot = L"&quot;";
    static const std::wstring strApos = L"&apos;";
    static const std::wstring strApostrophe = L"'";

    std::wstring strRest = strArgs.substr(nStart);
    helper.Replace(strRest, strQuot, std::wstring());

    const size_t nFirst = vParams.size();
    helper.SplitByDelimiter(strRest, L',', vParams);
    CAtScratch scratch;
    for (size_t i = nFirst; i < vParams.size(); ++i)
    {
        // "&apos;" first: it holds no "@", and the apostrophe it leaves matches nothing later.
        helper.Replace(vParams[i], strApos, strApostrophe);
        UndoAtEscapes(vParams[i], scratch);
    }
}
