#pragma once

// The fixture of the System module's tests: the build's extensions loaded for each test with
// every message box recorded, and what the process and power cases need around them.

#include "HarnessCheck.h"
#include "SystemBundleCall.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qovtest
{

// The harness's bus, and a unix socket inside its private folder; anything else ends the run
// before a request can leave.
inline void RequirePrivateSystemBusSocket()
{
    RequirePrivateSystemBus();
    const std::string strPrefix = "unix:path=" + HarnessDir() + "/";
    if (HarnessDir().empty() || Env("DBUS_SYSTEM_BUS_ADDRESS").rfind(strPrefix, 0) != 0)
    {
        std::fprintf(stderr, "DBUS_SYSTEM_BUS_ADDRESS is not a socket in the harness's folder\n");
        std::abort();
    }
}

// Polls until the condition holds or the limit has passed; the condition's last answer.
inline bool WaitUntil(const std::function<bool()>& fnCondition,
                      std::chrono::milliseconds nLimit = std::chrono::seconds(20))
{
    const auto nDeadline = std::chrono::steady_clock::now() + nLimit;
    while (!fnCondition())
    {
        if (std::chrono::steady_clock::now() >= nDeadline)
        {
            return fnCondition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Sets (or with nullopt removes) environment variables for one scope.
class CEnvScope
{
public:
    void Set(const char* pszName, std::optional<std::string> strValue)
    {
        const char* pszOld = std::getenv(pszName);
        m_vSaved.push_back({pszName, pszOld ? std::optional<std::string>(pszOld) : std::nullopt});
        strValue ? setenv(pszName, strValue->c_str(), 1) : unsetenv(pszName);
    }
    ~CEnvScope()
    {
        for (auto it = m_vSaved.rbegin(); it != m_vSaved.rend(); ++it)
        {
            it->second ? setenv(it->first.c_str(), it->second->c_str(), 1)
                       : unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_vSaved;
};

// A private folder for one test inside the harness's folder (in /tmp outside the harness),
// removed afterwards.
class CScratch : public CTempTree
{
public:
    CScratch() : CTempTree(HarnessDir().empty() ? "/tmp" : HarnessDir()) {}
};

class CSystemModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // restart and shutDown reach the system bus; so may a fault in any other command.
        RequirePrivateSystemBusSocket();
        // Boxes go to the test: each is recorded and answered with m_nAlertAnswer.
        CSystem::GetSingleton()->SetAlertPresenter(
            [this](const CSysAlert& alert)
            {
                m_vAlerts.push_back(alert);
                return m_nAlertAnswer;
            });
        ASSERT_TRUE(LoadBuildBundles(m_form)) << "extensions of " << QOV_BINARY_DIR;
        // Results keep single backslashes from here on.
        Handler().OnExecuteCommand(L"qov.flash9ready", L"0", L"");
    }
    void TearDown() override
    {
        Handler().Release();
        CSystem::GetSingleton()->SetAlertPresenter({});
    }

    static CCommandsHandler& Handler() { return *CCommandsHandler::GetSingleton(); }

    // qov.System.<method> from form 0.
    std::wstring Call(const std::wstring& strMethod, const std::vector<std::wstring>& vArguments)
    {
        return Handler().OnExecuteCommand(L"qov.System." + strMethod, L"0",
                                          MovieArguments(vArguments));
    }

    CRecordingForm m_form;
    // The boxes shown so far, and the button pressed in the next one (0 the default button,
    // 1 the alternate; -1 no box could be shown).
    std::vector<CSysAlert> m_vAlerts;
    int m_nAlertAnswer = 1;
};

} // namespace qovtest
