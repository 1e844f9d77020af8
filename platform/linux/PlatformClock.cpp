/*
 * Gives the current time from the system clock, or a fixed time while one is set.
 */
#include "PlatformClock.h"

namespace
{

std::optional<std::time_t> g_nFixedTime;

} // namespace

std::time_t CPlatformClock::Now()
{
    return g_nFixedTime ? *g_nFixedTime : std::time(nullptr);
}

void CPlatformClock::SetFixedTime(std::optional<std::time_t> nTime)
{
    g_nFixedTime = nTime;
}
