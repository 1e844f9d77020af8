#pragma once

// The modal alert of the desktop: a header, a message, up to three buttons and a level.

#include "PlatformExport.h"

#include <string>
#include <vector>

enum CPlatformAlertLevel
{
    QOV_PLATFORM_ALERT_ERROR,
    QOV_PLATFORM_ALERT_WARNING,
    QOV_PLATFORM_ALERT_INFO,
    QOV_PLATFORM_ALERT_PLAIN
};

// Show's answers besides a button's index.
constexpr int QOV_PLATFORM_ALERT_FAILED = -1;    // no alert could be shown
constexpr int QOV_PLATFORM_ALERT_DISMISSED = -2; // closed without pressing a button

class QOV_PLATFORM_EXPORT CPlatformAlert
{
public:
    // Blocks until the user answers. vButtons (UTF-8 titles) holds the default button first,
    // then the alternate, then the other, left to right; empty gives one standard "OK" button.
    // Return presses the default button, Escape the alternate (the only one in a one-button
    // alert). Returns the pressed button's index or one of the values above. Any thread; it
    // opens its own connection to the display.
    static int Show(const std::string& strHeader, const std::string& strMessage,
                    const std::vector<std::string>& vButtons, CPlatformAlertLevel nLevel);
};
