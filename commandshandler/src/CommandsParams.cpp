#include "CommandsHandler.h"

#include "SysStringHelper.h"

#include <cstddef>
#include <string>
#include <vector>

namespace
{

// The start markers, in the order they are looked for: the first one found wins wherever the
// other one stands.
constexpr std::wstring_view kMarkerEntity = L"&lt;{vard}&gt;";
constexpr std::wstring_view kMarkerPlain = L"<{vard}>";

// The escapes inside one argument, undone in this order. The two three-character sequences
// overlap the single tokens ("@q@c@q@" holds "@c@", "@c@q@c@" holds "@q@"), so they go first.
struct CEscape
{
    const wchar_t* pszToken;
    const wchar_t* pszValue;
};

constexpr CEscape kAmpEscapes[] = {
    {L"&apos;", L"'"},
};

constexpr CEscape kAtEscapes[] = {
    {L"@co@", L","},        {L"@dq@", L"\""}, {L"@q@c@q@", L"\"c\""},
    {L"@c@q@c@", L"\",\""}, {L"@c@", L","},   {L"@q@", L"\""},
};

void UndoEscapes(const CSysStringHelper& helper, std::wstring& strArg)
{
    // Each step is one left-to-right pass of its own; a step whose lead character is absent
    // cannot match and is skipped, which leaves the common plain argument untouched.
    if (strArg.find(L'&') != std::wstring::npos)
    {
        for (const CEscape& escape : kAmpEscapes)
        {
            helper.Replace(strArg, escape.pszToken, escape.pszValue);
        }
    }
    if (strArg.find(L'@') != std::wstring::npos)
    {
        for (const CEscape& escape : kAtEscapes)
        {
            helper.Replace(strArg, escape.pszToken, escape.pszValue);
        }
    }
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
    std::wstring strRest = strArgs.substr(nStart);
    helper.Replace(strRest, L"&quot;", L"");

    const size_t nFirst = vParams.size();
    helper.SplitByDelimiter(strRest, L',', vParams);
    for (size_t i = nFirst; i < vParams.size(); ++i)
    {
        UndoEscapes(helper, vParams[i]);
    }
}
