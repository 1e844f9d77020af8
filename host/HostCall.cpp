#include "HostCall.h"

#include "qov/SysStringHelper.h"

std::wstring CHostCall::BuildArgs(const std::vector<std::wstring>& vArgs)
{
    if (vArgs.empty())
    {
        return std::wstring();
    }
    std::wstring strText = L"<{vard}>";
    for (std::size_t i = 0; i < vArgs.size(); ++i)
    {
        if (i > 0)
        {
            strText += L',';
        }
        strText += L"&quot;";
        for (const wchar_t c : vArgs[i])
        {
            switch (c)
            {
            case L'&':
                strText += L"@amp@";
                break;
            case L',':
                strText += L"@c@";
                break;
            case L'"':
                strText += L"@q@";
                break;
            case L'\'':
                strText += L"&apos;";
                break;
            case L'<':
                strText += L"&lt;";
                break;
            case L'>':
                strText += L"&gt;";
                break;
            default:
                strText += c;
                break;
            }
        }
        strText += L"&quot;";
    }
    return strText;
}

std::wstring CHostCall::DecodeValue(const std::wstring& strAnswer, bool bFlash9Ready)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    std::wstring strValue = strAnswer;
    // The handler's steps in reverse: backslashes were doubled last.
    if (!bFlash9Ready)
    {
        pHelper->Replace(strValue, L"\\\\", L"\\");
    }
    pHelper->Replace(strValue, L"&quot;", L"\"");
    pHelper->Replace(strValue, L"&gt;", L">");
    pHelper->Replace(strValue, L"&lt;", L"<");
    pHelper->Replace(strValue, L"@q@", L"\"");
    if (strValue.size() >= 2 && strValue.front() == L'"' && strValue.back() == L'"')
    {
        strValue = strValue.substr(1, strValue.size() - 2);
    }
    return strValue;
}
