#pragma once

// The calendar time, with a fixed time that tests can put in its place.

#include "PlatformExport.h"

#include <ctime>
#include <optional>

class QOV_PLATFORM_EXPORT CPlatformClock
{
public:
    // The current calendar time, or the fixed time while one is set.
    static std::time_t Now();
    // For tests: Now answers this time until it is reset with std::nullopt. Not for use while
    // another thread reads the clock.
    static void SetFixedTime(std::optional<std::time_t> nTime);
};
