// The local time of day, and the memory size that is not reported.
#include "SystemAPI.h"

#include "PlatformClock.h"

#include <ctime>

std::wstring CSystemAPI::onGetLocalTime()
{
    const std::time_t nNow = CPlatformClock::Now();
    // localtime_r need not read TZ again; tzset makes a changed zone count.
    tzset();
    std::tm tmLocal{};
    if (!localtime_r(&nNow, &tmLocal))
    {
        return std::wstring();
    }
    char szTime[100];
    const std::size_t nLength = std::strftime(szTime, sizeof szTime, "%k:%M", &tmLocal);
    return std::wstring(szTime, szTime + nLength);
}

std::wstring CSystemAPI::onGetRAMSize()
{
    return std::wstring();
}
