// Power off and reboot, optionally after asking the user.
#include "SystemAPI.h"

#include "PlatformPower.h"
#include "SysAssert.h"
#include "qov/System.h"

namespace
{

void RequestPower(const std::vector<std::wstring>& vParams, CPlatformPowerAction nAction)
{
    QOV_ASSERT(!vParams.empty());
    // Only the exact text asks: "Ask" or " ask" request at once.
    if (vParams[0] == L"ask")
    {
        QOV_ASSERT(vParams.size() > 1);
        CSystem* pSystem = CSystem::GetSingleton();
        const uint32_t nAnswer =
            pSystem->ShowMessageBox(vParams[1], pSystem->GetApplicationName(),
                                    QOV_MSGBOX_TYPE_OKCANCEL | QOV_MSGBOX_ICON_INFO, nullptr);
        if (nAnswer != QOV_MSGBOX_RESULT_OK)
        {
            return;
        }
    }
    CPlatformPower::Request(nAction);
}

} // namespace

void CSystemAPI::onShutdown(const std::vector<std::wstring>& vParams)
{
    RequestPower(vParams, QOV_PLATFORM_POWER_OFF);
}

void CSystemAPI::onRestart(const std::vector<std::wstring>& vParams)
{
    RequestPower(vParams, QOV_PLATFORM_POWER_REBOOT);
}
