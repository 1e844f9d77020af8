#pragma once

// Asking the system's login manager (logind, on the system D-Bus) to power off or reboot.

#include "PlatformExport.h"

enum CPlatformPowerAction
{
    QOV_PLATFORM_POWER_OFF,
    QOV_PLATFORM_POWER_REBOOT
};

class QOV_PLATFORM_EXPORT CPlatformPower
{
public:
    // Sends org.freedesktop.login1.Manager.PowerOff or Reboot with interactive = true, and no
    // reply expected, on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set). Waits at most one
    // second for the request to be written; it does not wait for logind to act, nor learn
    // whether it will. True when the request was written out. Any thread.
    static bool Request(CPlatformPowerAction nAction);
};
