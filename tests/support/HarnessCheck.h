#pragma once

// Checks that a test talks to the private services that tests/harness/run started, never to
// the machine's own. A missing service is a failure, not a skip.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qovtest
{

inline std::string Env(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz ? psz : "";
}

// The private folder of this harness run, or the empty text outside the harness.
inline std::string HarnessDir()
{
    return Env("QOV_HARNESS_DIR");
}

// True when the variable holds the value the harness exported under its own name.
inline bool IsPrivate(const char* pszVariable, const char* pszHarnessVariable)
{
    const std::string strValue = Env(pszVariable);
    const std::string strHarness = Env(pszHarnessVariable);
    return !strValue.empty() && strValue == strHarness;
}

// As IsPrivate, for a service reached through a socket: the address must also name a path
// inside the harness's private folder.
inline bool IsPrivateSocket(const char* pszVariable, const char* pszHarnessVariable)
{
    const std::string strDir = HarnessDir();
    return IsPrivate(pszVariable, pszHarnessVariable) && strDir.size() > 1 &&
           Env(pszVariable).find(strDir + "/") != std::string::npos;
}

// For tests that may send requests to the system bus (power off, reboot): anything but the
// private bus ends the whole run, so that no test can ever reach the real one.
inline void RequirePrivateSystemBus()
{
    if (!IsPrivateSocket("DBUS_SYSTEM_BUS_ADDRESS", "QOV_HARNESS_SYSTEM_BUS"))
    {
        std::fprintf(stderr, "DBUS_SYSTEM_BUS_ADDRESS is not the harness's private bus; "
                             "run the tests through tests/harness/run\n");
        std::abort();
    }
}

} // namespace qovtest

// Fails the test (and returns from it) when the harness's service is not in place.
#define QOV_REQUIRE_SERVICE(variable, harness_variable, service)                                   \
    QOV_REQUIRE_SERVICE_WITH(qovtest::IsPrivate, variable, harness_variable, service)
#define QOV_REQUIRE_SOCKET_SERVICE(variable, harness_variable, service)                            \
    QOV_REQUIRE_SERVICE_WITH(qovtest::IsPrivateSocket, variable, harness_variable, service)
#define QOV_REQUIRE_SERVICE_WITH(check, variable, harness_variable, service)                       \
    do                                                                                             \
    {                                                                                              \
        if (!check(variable, harness_variable))                                                    \
        {                                                                                          \
            FAIL() << service << " is not running: " << variable                                   \
                   << " must be the harness's private one; run through tests/harness/run";         \
        }                                                                                          \
    } while (0)

#define QOV_REQUIRE_DISPLAY() QOV_REQUIRE_SERVICE("DISPLAY", "QOV_HARNESS_DISPLAY", "Xvfb")
#define QOV_REQUIRE_PULSE()                                                                        \
    QOV_REQUIRE_SOCKET_SERVICE("PULSE_SERVER", "QOV_HARNESS_PULSE_SERVER", "PulseAudio")
#define QOV_REQUIRE_SYSTEM_BUS()                                                                   \
    QOV_REQUIRE_SOCKET_SERVICE("DBUS_SYSTEM_BUS_ADDRESS", "QOV_HARNESS_SYSTEM_BUS",                \
                               "The private system bus")
