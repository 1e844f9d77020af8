/*
 * Prints a message box as one line on standard error and answers it at once, waiting for nobody.
 * Installing the presenter hands a plain function to the CSystem singleton, which keeps no state
 * here. The level becomes a word and the button titles are joined with slashes.
 */
#include "HostAlert.h"

#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <cstdio>
#include <string>

namespace
{

const char* LevelName(CSysAlertLevel nLevel)
{
    switch (nLevel)
    {
    case QOV_ALERT_STOP:
        return "error";
    case QOV_ALERT_NOTE:
        return "note";
    case QOV_ALERT_CAUTION:
        return "caution";
    case QOV_ALERT_PLAIN:
        break;
    }
    // Reached by the plain level and by a value outside the enumeration.
    return "plain";
}

int PresentOnConsole(const CSysAlert& alert)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    std::string strButtons;
    for (const std::wstring& strTitle : alert.vButtons)
    {
        strButtons += strButtons.empty() ? "" : "/";
        strButtons += pHelper->ToUTF8(strTitle);
    }
    // A box without titles is shown as having one OK button.
    if (strButtons.empty())
    {
        strButtons = "OK";
    }
    std::fprintf(stderr, "qovhost: message box (%s) [%s] %s [%s]\n", LevelName(alert.nLevel),
                 pHelper->ToUTF8(alert.strHeader).c_str(),
                 pHelper->ToUTF8(alert.strMessage).c_str(), strButtons.c_str());
    std::fflush(stderr);
    // The "other" answer: every button set maps it to its "any other answer" result.
    return 2;
}

} // namespace

void CHostAlert::InstallConsolePresenter()
{
    CSystem::GetSingleton()->SetAlertPresenter(PresentOnConsole);
}
