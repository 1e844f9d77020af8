// Opening paths and running shell command lines.
#include "SystemAPI.h"

#include "PlatformOpener.h"
#include "PlatformProcess.h"
#include "SysAssert.h"
#include "qov/SysStringHelper.h"

namespace
{

// The UTF-8 form of the whole text. False for text that would reach the system changed: a
// lone surrogate or a value above U+10FFFF (the conversion would stop there) or U+0000 (it
// would be dropped, joining the text around it).
bool WholeUTF8(const std::wstring& strText, std::string& strOut)
{
    if (strText.find(L'\0') != std::wstring::npos)
    {
        return false;
    }
    return CSysStringHelper::GetSingleton()->NativeToUTF8(strText, strOut);
}

// Decodes all of the bytes. Each maximal ill-formed subpart becomes one U+FFFD, so nothing
// is lost silently and a sequence cut by the end of the output still shows. U+0000 is left
// out: a movie would read the text only up to it.
std::wstring DecodeOutput(const std::string& strBytes)
{
    constexpr wchar_t cReplacement = 0xFFFD;
    std::wstring strText;
    strText.reserve(strBytes.size());
    const std::size_t nSize = strBytes.size();
    std::size_t i = 0;
    while (i < nSize)
    {
        const unsigned char cLead = static_cast<unsigned char>(strBytes[i]);
        if (cLead < 0x80)
        {
            if (cLead != 0)
            {
                strText += static_cast<wchar_t>(cLead);
            }
            ++i;
            continue;
        }
        // Continuation bytes, and the narrower range of the first one after some leads that
        // excludes overlong forms, surrogates and values above U+10FFFF.
        int nTrail = 0;
        char32_t cValue = 0;
        unsigned char cLow = 0x80;
        unsigned char cHigh = 0xBF;
        if (cLead >= 0xC2 && cLead <= 0xDF)
        {
            nTrail = 1;
            cValue = cLead & 0x1F;
        }
        else if (cLead >= 0xE0 && cLead <= 0xEF)
        {
            nTrail = 2;
            cValue = cLead & 0x0F;
            cLow = cLead == 0xE0 ? 0xA0 : 0x80;
            cHigh = cLead == 0xED ? 0x9F : 0xBF;
        }
        else if (cLead >= 0xF0 && cLead <= 0xF4)
        {
            nTrail = 3;
            cValue = cLead & 0x07;
            cLow = cLead == 0xF0 ? 0x90 : 0x80;
            cHigh = cLead == 0xF4 ? 0x8F : 0xBF;
        }
        else
        {
            strText += cReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool bWellFormed = true;
        for (int k = 0; k < nTrail; ++k, ++j)
        {
            const unsigned char c = j < nSize ? static_cast<unsigned char>(strBytes[j]) : 0;
            if (j >= nSize || c < cLow || c > cHigh)
            {
                bWellFormed = false;
                break;
            }
            cValue = (cValue << 6) | (c & 0x3F);
            cLow = 0x80;
            cHigh = 0xBF;
        }
        strText += bWellFormed ? static_cast<wchar_t>(cValue) : cReplacement;
        i = j;
    }
    return strText;
}

void Open(const std::vector<std::wstring>& vParams)
{
    QOV_ASSERT(!vParams.empty());
    std::string strPath;
    if (WholeUTF8(vParams[0], strPath))
    {
        CPlatformOpener::Open(strPath);
    }
}

} // namespace

void CSystemAPI::onExecute(const std::vector<std::wstring>& vParams)
{
    Open(vParams);
}

void CSystemAPI::onExecuteUnicode(const std::vector<std::wstring>& vParams)
{
    Open(vParams);
}

std::wstring CSystemAPI::onExecuteStdOut(const std::vector<std::wstring>& vParams)
{
    QOV_ASSERT(!vParams.empty());
    std::string strLine;
    if (vParams[0].empty() || !WholeUTF8(vParams[0], strLine))
    {
        return std::wstring();
    }
    std::string strOutput;
    if (!CPlatformProcess::RunCapture(strLine, strOutput))
    {
        return std::wstring();
    }
    return DecodeOutput(strOutput);
}
