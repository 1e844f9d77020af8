/*
 * Turns message box requests into button titles plus an alert level, shows them through a
 * replaceable presenter or the platform alert, and maps the answer back to a result code. The same
 * singleton also converts strings between wide and multibyte form and reports the executable's
 * name and folder. ShowMessageBox splits its flags into a button type and an icon, looks each up
 * separately, and then interprets one integer answer, whichever route produced it. The presenter
 * is the state kept between calls, so it has to be set before the message box it should handle.
 */
#include "qov/System.h"

#include "PlatformAlert.h"
#include "PlatformLocations.h"
#include "SysAssert.h"
#include "qov/SysStringHelper.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

namespace
{

// Titles and results of one button set. An answer that is neither the default nor the
// alternate button, including no box at all, gives nOther.
struct CButtonSet
{
    uint32_t nType;
    // The order matters, because an answer is a position in this list: 0 gives nDefault, 1 gives
    // nAlternate and 2 falls to nOther. With Yes, Cancel, No, answer 1 is therefore Cancel and
    // answer 2 is No.
    std::vector<std::wstring> vTitles;
    uint32_t nDefault;
    uint32_t nAlternate;
    uint32_t nOther;
};

// The type must already be masked, since it is compared for equality with each row. The returned
// reference stays valid after the call because the table is static.
const CButtonSet& FindButtonSet(uint32_t nType)
{
    static const CButtonSet s_sets[] = {
        {QOV_MSGBOX_TYPE_OK,
         {},
         QOV_MSGBOX_RESULT_NONE,
         QOV_MSGBOX_RESULT_NONE,
         QOV_MSGBOX_RESULT_NONE},
        {QOV_MSGBOX_TYPE_OKCANCEL,
         {L"OK", L"Cancel"},
         QOV_MSGBOX_RESULT_OK,
         QOV_MSGBOX_RESULT_NONE,
         QOV_MSGBOX_RESULT_NONE},
        {QOV_MSGBOX_TYPE_RETRYCANCEL,
         {L"Retry", L"Cancel"},
         QOV_MSGBOX_RESULT_RETRY,
         QOV_MSGBOX_RESULT_CANCEL,
         QOV_MSGBOX_RESULT_CANCEL},
        {QOV_MSGBOX_TYPE_YESNO,
         {L"Yes", L"No"},
         QOV_MSGBOX_RESULT_YES,
         QOV_MSGBOX_RESULT_NO,
         QOV_MSGBOX_RESULT_NO},
        {QOV_MSGBOX_TYPE_YESNOCANCEL,
         {L"Yes", L"Cancel", L"No"},
         QOV_MSGBOX_RESULT_YES,
         QOV_MSGBOX_RESULT_CANCEL,
         QOV_MSGBOX_RESULT_NO},
        {QOV_MSGBOX_TYPE_ABORTIGNORE,
         {L"Abort", L"Ignore"},
         QOV_MSGBOX_RESULT_ABORT,
         QOV_MSGBOX_RESULT_IGNORE,
         QOV_MSGBOX_RESULT_IGNORE},
    };
    for (const CButtonSet& set : s_sets)
    {
        if (set.nType == nType)
        {
            return set;
        }
    }
    QOV_ASSERT(false);
}

// Expects the masked icon bits. Question and info share one level, and zero, meaning no icon, ends
// up as plain.
CSysAlertLevel LevelOfIcon(uint32_t nIcon)
{
    switch (nIcon)
    {
    case QOV_MSGBOX_ICON_ERROR:
        return QOV_ALERT_STOP;
    case QOV_MSGBOX_ICON_QUESTION:
    case QOV_MSGBOX_ICON_INFO:
        return QOV_ALERT_NOTE;
    case QOV_MSGBOX_ICON_WARNING:
        return QOV_ALERT_CAUTION;
    default:
        return QOV_ALERT_PLAIN;
    }
}

// Converts the titles in order, so a position in the platform's list means the same as one in
// alert.vButtons. A failed display becomes -1, which ShowMessageBox handles separately; other
// answers pass through unchanged.
int ShowPlatformAlert(const CSysAlert& alert)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    std::vector<std::string> vButtons;
    for (const std::wstring& strTitle : alert.vButtons)
    {
        vButtons.push_back(pHelper->ToUTF8(strTitle));
    }
    CPlatformAlertLevel nLevel = QOV_PLATFORM_ALERT_PLAIN;
    switch (alert.nLevel)
    {
    case QOV_ALERT_STOP:
        nLevel = QOV_PLATFORM_ALERT_ERROR;
        break;
    case QOV_ALERT_NOTE:
        nLevel = QOV_PLATFORM_ALERT_INFO;
        break;
    case QOV_ALERT_CAUTION:
        nLevel = QOV_PLATFORM_ALERT_WARNING;
        break;
    case QOV_ALERT_PLAIN:
        break;
    }
    const int nAnswer = CPlatformAlert::Show(pHelper->ToUTF8(alert.strHeader),
                                             pHelper->ToUTF8(alert.strMessage), vButtons, nLevel);
    return nAnswer == QOV_PLATFORM_ALERT_FAILED ? -1 : nAnswer;
}

// The executable's real path split at its last "/".
std::wstring ExecutablePart(bool bFolder)
{
    const std::wstring strPath =
        CSysStringHelper::GetSingleton()->FromUTF8(CPlatformLocations::GetExecutablePath());
    const size_t nSlash = strPath.rfind(L'/');
    // Without a slash there is nothing to split, so both the name and the folder come back as the
    // whole string.
    if (nSlash == std::wstring::npos)
    {
        return strPath;
    }
    return bFolder ? strPath.substr(0, nSlash) : strPath.substr(nSlash + 1);
}

} // namespace

CSystem* CSystem::GetSingleton()
{
    static CSystem s_system;
    return &s_system;
}

// Converts by the current C locale, unlike the UTF-8 helper used for alerts. Null input, a
// character the locale cannot represent and a failed allocation all give null, whereas an empty
// string gives an array holding just the terminator. The caller owns the result and must release
// it with delete[].
char* CSystem::WideCharStrToCharStr(const wchar_t* pszText)
{
    if (!pszText)
    {
        return nullptr;
    }
    // This first pass only measures, in bytes and without the terminator. In a UTF-8 locale, "é"
    // measures 2, so 3 bytes are allocated.
    const size_t nLength = std::wcstombs(nullptr, pszText, 0);
    if (nLength == static_cast<size_t>(-1))
    {
        return nullptr;
    }
    char* pszResult = new (std::nothrow) char[nLength + 1];
    if (!pszResult)
    {
        return nullptr;
    }
    std::wcstombs(pszResult, pszText, nLength + 1);
    pszResult[nLength] = '\0';
    return pszResult;
}

// The reverse conversion, with the same locale dependence, null results and delete[] ownership;
// here the measured length counts wide characters.
wchar_t* CSystem::CharStrToWideCharStr(const char* pszText)
{
    if (!pszText)
    {
        return nullptr;
    }
    const size_t nLength = std::mbstowcs(nullptr, pszText, 0);
    if (nLength == static_cast<size_t>(-1))
    {
        return nullptr;
    }
    wchar_t* pszResult = new (std::nothrow) wchar_t[nLength + 1];
    if (!pszResult)
    {
        return nullptr;
    }
    std::mbstowcs(pszResult, pszText, nLength + 1);
    pszResult[nLength] = L'\0';
    return pszResult;
}

std::wstring CSystem::GetApplicationName()
{
    return ExecutablePart(false);
}

// Gives the folder holding the executable, not the process's working directory, so a chdir made by
// SetCWD does not change it.
std::wstring CSystem::GetCWD() const
{
    return ExecutablePart(true);
}

uint32_t CSystem::ShowMessageBox(const std::wstring& strMessage, const std::wstring& strTitle,
                                 uint32_t nFlags, void* pParent) const
{
    (void)pParent;
    // The conditions are spelled as in the assertion message that names them.
    const uint32_t flags = nFlags;
    // clang-format off
    QOV_ASSERT( ( ( flags & QOV_MSGBOX_ICON_MASK ) == QOV_MSGBOX_ICON_QUESTION ) || ( ( flags & QOV_MSGBOX_ICON_MASK ) == QOV_MSGBOX_ICON_ERROR ) || ( ( flags & QOV_MSGBOX_ICON_MASK ) == QOV_MSGBOX_ICON_INFO ) || ( ( flags & QOV_MSGBOX_ICON_MASK ) == QOV_MSGBOX_ICON_WARNING ) || ( ( flags & QOV_MSGBOX_ICON_MASK ) == 0 ) );
    // FindButtonSet has rows for exactly these six types, so a new type needs both a row there and
    // a term here.
    QOV_ASSERT( ( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_OK ) || ( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_OKCANCEL ) || ( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_RETRYCANCEL ) || ( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_YESNO ) || ( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_YESNOCANCEL ) || ( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_ABORTIGNORE ) );
    // clang-format on

    const CButtonSet& set = FindButtonSet(flags & QOV_MSGBOX_TYPE_MASK);
    CSysAlert alert{strTitle, strMessage, set.vTitles, LevelOfIcon(flags & QOV_MSGBOX_ICON_MASK),
                    flags};
    // A presenter must follow the same answer convention as the platform alert: a button position,
    // or -1 when nothing could be shown.
    const int nAnswer = m_fnPresenter ? m_fnPresenter(alert) : ShowPlatformAlert(alert);
    switch (nAnswer)
    {
    case 0:
        return set.nDefault;
    case 1:
        return set.nAlternate;
    case -1:
    {
        // Nobody can answer; the message must not vanish unseen.
        const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
        std::fprintf(stderr, "%s: %s\n", pHelper->ToUTF8(strTitle).c_str(),
                     pHelper->ToUTF8(strMessage).c_str());
        std::fflush(stderr);
        return set.nOther;
    }
    default:
        return set.nOther;
    }
}

// Replaces the previous presenter; an empty one brings back the platform alert.
void CSystem::SetAlertPresenter(CSysAlertPresenter presenter)
{
    m_fnPresenter = std::move(presenter);
}
