#pragma once

// Loads the build's extensions (the real qovSystem.bundle) through the handler, registers
// form 0 and calls commands as a movie does: argument texts in the movie's format, answers
// as the handler encodes them.

#include "CommandsHandler.h"
#include "CommandsHandlerForm.h"
#include "HarnessCheck.h"
#include "SysStringHelper.h"
#include "System.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qovtest
{

class CTestForm : public CCommandsHandlerForm
{
public:
    int GetFormID() const override { return 0; }
    bool OnRaiseEvent(const std::wstring&, const std::wstring&) override { return true; }
};

inline void ReplaceAll(std::wstring& strText, const std::wstring& strFrom,
                       const std::wstring& strTo)
{
    for (std::size_t n = strText.find(strFrom); n != std::wstring::npos;
         n = strText.find(strFrom, n + strTo.size()))
    {
        strText.replace(n, strFrom.size(), strTo);
    }
}

// One argument as a movie writes it: "&" "<" ">" "," and double quotes escaped, in
// &quot; quotes. (An "@" cannot be written; the cases avoid it.)
inline std::wstring MovieArgument(std::wstring strArgument)
{
    ReplaceAll(strArgument, L"&", L"@amp@");
    ReplaceAll(strArgument, L"<", L"&lt;");
    ReplaceAll(strArgument, L">", L"&gt;");
    ReplaceAll(strArgument, L",", L"@c@");
    ReplaceAll(strArgument, L"\"", L"@q@");
    return L"&quot;" + strArgument + L"&quot;";
}

// The argument text of a call; no arguments give a text without the start marker.
inline std::wstring MovieArguments(const std::vector<std::wstring>& vArguments)
{
    if (vArguments.empty())
    {
        return std::wstring();
    }
    std::wstring strText = L"<{vard}>";
    for (std::size_t i = 0; i < vArguments.size(); ++i)
    {
        strText += (i ? L"," : L"") + MovieArgument(vArguments[i]);
    }
    return strText;
}

// A string answer as the movie reads it: the outer &quot; pair removed (false when it is not
// there), the inner quotes and angle brackets restored.
inline bool MovieString(std::wstring strAnswer, std::wstring& strValue)
{
    const std::wstring strQuote = L"&quot;";
    if (strAnswer.size() < 2 * strQuote.size() || strAnswer.rfind(strQuote, 0) != 0 ||
        strAnswer.compare(strAnswer.size() - strQuote.size(), strQuote.size(), strQuote) != 0)
    {
        return false;
    }
    strAnswer = strAnswer.substr(strQuote.size(), strAnswer.size() - 2 * strQuote.size());
    ReplaceAll(strAnswer, L"@q@", L"\"");
    ReplaceAll(strAnswer, L"&lt;", L"<");
    ReplaceAll(strAnswer, L"&gt;", L">");
    strValue = strAnswer;
    return true;
}

inline std::string Narrow(const std::wstring& strText)
{
    return CSysStringHelper::GetSingleton()->ToUTF8(strText);
}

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

// A private folder for one test inside the harness's folder, removed afterwards.
class CScratch
{
public:
    CScratch()
    {
        const std::string strBase = HarnessDir().empty() ? "/tmp" : HarnessDir();
        std::string strTemplate = strBase + "/qov-systemmodule.XXXXXX";
        if (mkdtemp(strTemplate.data()))
        {
            m_path = strTemplate;
        }
    }
    ~CScratch()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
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
        ASSERT_TRUE(
            Handler().Initialise(CSysStringHelper::GetSingleton()->FromUTF8(QOV_BINARY_DIR)))
            << "extensions of " << QOV_BINARY_DIR;
        Handler().Add_Form(0, &m_form);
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

    CTestForm m_form;
    // The boxes shown so far, and the button pressed in the next one (0 the default button,
    // 1 the alternate; -1 no box could be shown).
    std::vector<CSysAlert> m_vAlerts;
    int m_nAlertAnswer = 1;
};

} // namespace qovtest
