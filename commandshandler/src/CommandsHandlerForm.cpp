#include "qov/CommandsHandlerForm.h"

#include "UnicodeScalars.h"
#include "qov/SysStringHelper.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace
{

const std::wstring g_strEventSeparator = L"!}}v{}!";

// Texts from a movie may carry any size, ToInt saturates them, and the sums below must not
// overflow: they are formed in 64 bits and clamped to the int range.
int ClampToInt(std::int64_t nValue)
{
    if (nValue > INT_MAX)
    {
        return INT_MAX;
    }
    if (nValue < INT_MIN)
    {
        return INT_MIN;
    }
    return static_cast<int>(nValue);
}

int CalcSize(const std::wstring& strText, int nParentSize)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    if (strText.find(L'%') == std::wstring::npos)
    {
        return pHelper->ToInt(strText);
    }
    std::wstring strNumber = strText;
    pHelper->Replace(strNumber, L"%", L"");
    const float fPercent = pHelper->ToFloat(strNumber);
    if (!(fPercent > 0.0f && fPercent <= 100.0f))
    {
        return 0;
    }
    const float fSize = static_cast<float>(nParentSize) * (fPercent / 100.0f);
    // The float nearest INT_MAX is 2^31, which an int cannot hold.
    if (fSize >= 2147483648.0f)
    {
        return INT_MAX;
    }
    if (fSize <= -2147483648.0f)
    {
        return INT_MIN;
    }
    return static_cast<int>(fSize);
}

// cFar is the anchor at the far edge on this axis ('r' for x, 'b' for y), cNear the one at 0.
int CalcPosition(const std::wstring& strText, int nParentSize, int nSize, wchar_t cNear,
                 wchar_t cFar)
{
    if (strText.size() == 1)
    {
        const wchar_t c = strText[0];
        if (c == L'c')
        {
            // Each half truncates toward zero on its own.
            return ClampToInt(std::int64_t(nParentSize / 2) - std::int64_t(nSize / 2));
        }
        if (c == cNear)
        {
            return 0;
        }
        if (c == cFar)
        {
            return ClampToInt(std::int64_t(nParentSize) - std::int64_t(nSize));
        }
    }
    return CSysStringHelper::GetSingleton()->ToInt(strText);
}

} // namespace

CCommandsHandlerForm::CCommandsHandlerForm()
    : m_bFlash9Ready(false), m_bTransparent(false), m_strState(L"normal")
{
}

bool CCommandsHandlerForm::RaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs,
                                      const std::wstring& strDelimiter)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    std::vector<std::wstring> vPieces;
    pHelper->SplitByDelimiter(strArgs, strDelimiter, vPieces);
    std::wstring strJoined = pHelper->Join(vPieces, g_strEventSeparator);
    qovscalars::ReplaceNonScalars(strJoined);
    std::wstring strName = strEventName;
    qovscalars::ReplaceNonScalars(strName);
    return OnRaiseEvent(strName, strJoined);
}

void CCommandsHandlerForm::CalcCtrlPosition(int nParentWidth, int nParentHeight,
                                            std::wstring strWidth, std::wstring strHeight,
                                            std::wstring strX, std::wstring strY, int& nX, int& nY,
                                            int& nWidth, int& nHeight)
{
    nWidth = CalcSize(strWidth, nParentWidth);
    nHeight = CalcSize(strHeight, nParentHeight);
    nX = CalcPosition(strX, nParentWidth, nWidth, L'l', L'r');
    nY = CalcPosition(strY, nParentHeight, nHeight, L't', L'b');
}
