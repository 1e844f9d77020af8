// Display resolution and modes of the main output.
#include "SystemAPI.h"

#include "PlatformDisplay.h"
#include "SysAssert.h"
#include "qov/SysStringHelper.h"

namespace
{

std::wstring ModeText(const CPlatformDisplayMode& mode)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    return pHelper->FromInt(mode.nWidth) + L"," + pHelper->FromInt(mode.nHeight) + L"," +
           pHelper->FromInt(mode.nBitsPerPixel);
}

} // namespace

// "width,height,bpp"; empty when there is no display.
std::wstring CSystemAPI::onGetResolution()
{
    CPlatformDisplayMode mode;
    if (!CPlatformDisplay::GetCurrentMode(mode))
    {
        return L"";
    }
    return ModeText(mode);
}

// Only a mode of exactly the size asked for is taken; false without one, and the display
// stays as it is. Also false when the server refused the switch (the old mode is restored).
bool CSystemAPI::onSetResolution(const std::vector<std::wstring>& vParams)
{
    QOV_ASSERT(vParams.size() > 1);
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    const int nWidth = pHelper->ToInt(vParams[0]);
    const int nHeight = pHelper->ToInt(vParams[1]);
    return CPlatformDisplay::SwitchMode(nWidth, nHeight) == QOV_DISPLAY_SWITCHED;
}

// "[[w,h,bpp],...]" in the server's order, equal items kept; "[]" without a display.
std::wstring CSystemAPI::onGetDisplayModes()
{
    std::vector<CPlatformDisplayMode> vModes;
    CPlatformDisplay::GetModes(vModes);
    std::wstring strItems;
    for (const CPlatformDisplayMode& mode : vModes)
    {
        if (!strItems.empty())
        {
            strItems += L",";
        }
        strItems += L"[" + ModeText(mode) + L"]";
    }
    return L"[" + strItems + L"]";
}
