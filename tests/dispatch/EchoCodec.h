#pragma once

// The text form in which the echo bundle hands argument lists back, and in which a test
// chooses its result: letters and digits stand for themselves, every other character is "%"
// and six hex digits. Such text holds nothing that the dispatcher's decoding or encoding
// rewrites.

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace qovecho
{

inline bool IsPlain(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

inline std::wstring Escape(const std::wstring& strText)
{
    std::wstring strOut;
    for (const wchar_t c : strText)
    {
        if (IsPlain(c))
        {
            strOut += c;
            continue;
        }
        wchar_t szCode[8];
        std::swprintf(szCode, 8, L"%%%06X", static_cast<unsigned>(c));
        strOut += szCode;
    }
    return strOut;
}

inline std::wstring Unescape(const std::wstring& strText)
{
    std::wstring strOut;
    for (size_t i = 0; i < strText.size(); ++i)
    {
        if (strText[i] == L'%' && i + 6 < strText.size())
        {
            strOut +=
                static_cast<wchar_t>(std::wcstoul(strText.substr(i + 1, 6).c_str(), nullptr, 16));
            i += 6;
        }
        else
        {
            strOut += strText[i];
        }
    }
    return strOut;
}

// "<count>:<escaped>|<escaped>..."
inline std::wstring EncodeList(const std::vector<std::wstring>& vItems)
{
    std::wstring strOut = std::to_wstring(vItems.size()) + L":";
    for (size_t i = 0; i < vItems.size(); ++i)
    {
        if (i)
        {
            strOut += L"|";
        }
        strOut += Escape(vItems[i]);
    }
    return strOut;
}

} // namespace qovecho
