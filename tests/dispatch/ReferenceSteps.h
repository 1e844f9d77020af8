#pragma once

// The decoding and encoding rules written the plain way, one left-to-right replacement pass per
// step, in order: what the handler's one-pass code must agree with. Also a seeded generator of
// texts made of chosen pieces.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qovref
{

// Every occurrence of strFrom, left to right; what was written is not searched again.
inline void ReplaceAll(std::wstring& strText, const std::wstring& strFrom,
                       const std::wstring& strTo)
{
    std::wstring strOut;
    size_t nRead = 0;
    for (size_t nAt = strText.find(strFrom); nAt != std::wstring::npos;
         nAt = strText.find(strFrom, nRead))
    {
        strOut.append(strText, nRead, nAt - nRead);
        strOut += strTo;
        nRead = nAt + strFrom.size();
    }
    strOut.append(strText, nRead, std::wstring::npos);
    strText = strOut;
}

// First stage: marker, "&quot;" removal, split at ",", then the escapes one after the other.
inline std::vector<std::wstring> CollectParams(const std::wstring& strText)
{
    std::wstring strRest;
    const size_t nEntity = strText.find(L"&lt;{vard}&gt;");
    const size_t nPlain = strText.find(L"<{vard}>");
    if (nEntity != std::wstring::npos)
    {
        strRest = strText.substr(nEntity + 14);
    }
    else if (nPlain != std::wstring::npos)
    {
        strRest = strText.substr(nPlain + 8);
    }
    else
    {
        return {};
    }
    ReplaceAll(strRest, L"&quot;", L"");

    std::vector<std::wstring> vParams(1);
    for (const wchar_t c : strRest)
    {
        if (c == L',')
        {
            vParams.emplace_back();
        }
        else
        {
            vParams.back() += c;
        }
    }
    for (std::wstring& strArg : vParams)
    {
        ReplaceAll(strArg, L"&apos;", L"'");
        ReplaceAll(strArg, L"@co@", L",");
        ReplaceAll(strArg, L"@dq@", L"\"");
        ReplaceAll(strArg, L"@q@c@q@", L"\"c\"");
        ReplaceAll(strArg, L"@c@q@c@", L"\",\"");
        ReplaceAll(strArg, L"@c@", L",");
        ReplaceAll(strArg, L"@q@", L"\"");
    }
    return vParams;
}

// Second stage, on one argument.
inline std::wstring SecondStage(std::wstring strArg)
{
    if (strArg.size() >= 2 && strArg[0] == L'\\' && strArg[1] == L'"')
    {
        strArg.erase(0, 2);
    }
    if (strArg.size() >= 2 && strArg[strArg.size() - 2] == L'\\' && strArg.back() == L'"')
    {
        strArg.erase(strArg.size() - 2);
    }
    ReplaceAll(strArg, L"&lt;", L"<");
    ReplaceAll(strArg, L"&gt;", L">");
    ReplaceAll(strArg, L"@amp@", L"&");
    return strArg;
}

// The result encoding; bDoubleBackslashes: a form is registered under the id and has not
// announced itself with qov.flash9ready.
inline std::wstring EncodeResult(std::wstring strResult, bool bDoubleBackslashes)
{
    if (!strResult.empty() && strResult.front() == L'"')
    {
        strResult = L"&quot;" + strResult.substr(1);
    }
    if (!strResult.empty() && strResult.back() == L'"')
    {
        strResult.pop_back();
        strResult += L"&quot;";
    }
    if (!strResult.empty() && strResult.front() != L'[' && strResult.back() != L']')
    {
        ReplaceAll(strResult, L"\"", L"@q@");
    }
    ReplaceAll(strResult, L"<", L"&lt;");
    ReplaceAll(strResult, L">", L"&gt;");
    ReplaceAll(strResult, L"\"", L"&quot;");
    if (bDoubleBackslashes)
    {
        ReplaceAll(strResult, L"\\", L"\\\\");
    }
    for (wchar_t& c : strResult)
    {
        const auto nCode = static_cast<unsigned int>(c);
        if ((nCode >= 0xD800 && nCode <= 0xDFFF) || nCode > 0x10FFFF)
        {
            c = 0xFFFD;
        }
    }
    return strResult;
}

// The three texts of an ExternalInterface request, read by plain searching: the name between
// the first two double quotes, then the form id and the argument text, each between the next
// "<string>" and the first "</string>" after it (empty from the first one missing onwards).
struct CRequestTexts
{
    std::wstring strName;
    std::wstring strFormID;
    std::wstring strArgs;
};

inline CRequestTexts RequestTexts(const std::wstring& strRequest)
{
    CRequestTexts texts;
    const size_t nFirst = strRequest.find(L'"');
    const size_t nSecond =
        nFirst == std::wstring::npos ? nFirst : strRequest.find(L'"', nFirst + 1);
    if (nSecond != std::wstring::npos)
    {
        texts.strName = strRequest.substr(nFirst + 1, nSecond - nFirst - 1);
    }
    const std::wstring strOpen = L"<string>";
    const std::wstring strClose = L"</string>";
    size_t nFrom = 0;
    for (std::wstring* pText : {&texts.strFormID, &texts.strArgs})
    {
        const size_t nOpen = strRequest.find(strOpen, nFrom);
        if (nOpen == std::wstring::npos)
        {
            break;
        }
        const size_t nClose = strRequest.find(strClose, nOpen + strOpen.size());
        if (nClose == std::wstring::npos)
        {
            break;
        }
        *pText = strRequest.substr(nOpen + strOpen.size(), nClose - nOpen - strOpen.size());
        nFrom = nClose + strClose.size();
    }
    return texts;
}

// Texts of up to nMaxPieces pieces drawn from vPieces, the same sequence for the same seed on
// every platform (raw engine output, no distribution).
class CPieceGenerator
{
public:
    CPieceGenerator(std::vector<std::wstring> vPieces, uint32_t nSeed)
        : m_vPieces(std::move(vPieces)), m_engine(nSeed)
    {
    }

    std::wstring Next(size_t nMaxPieces)
    {
        std::wstring strText;
        const size_t nPieces = m_engine() % (nMaxPieces + 1);
        for (size_t i = 0; i < nPieces; ++i)
        {
            strText += m_vPieces[m_engine() % m_vPieces.size()];
        }
        return strText;
    }

private:
    std::vector<std::wstring> m_vPieces;
    std::mt19937 m_engine;
};

} // namespace qovref
