// shutDown and restart through the loaded bundle, checked on the log of the fake logind that
// the harness runs on its private system bus.
#include "SystemModuleFixture.h"

#include "PlatformPower.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

using qovtest::CEnvScope;
using qovtest::CScratch;
using qovtest::CSystemModuleTest;
using qovtest::Narrow;
using qovtest::WaitUntil;
using CArgs = std::vector<std::wstring>;
using CLines = std::vector<std::string>;

namespace
{

const char* const g_pszPowerOff = "PowerOff interactive=true reply=none";
const char* const g_pszReboot = "Reboot interactive=true reply=none";
// Sent by the test itself, never by the module, which always asks for an interactive request.
const std::string g_strMarker = "PowerOff interactive=false ";

bool IsMarker(const std::string& strLine)
{
    return strLine.rfind(g_strMarker, 0) == 0;
}

CLines ReadLines(const std::string& strPath)
{
    CLines vLines;
    std::ifstream in(strPath);
    for (std::string strLine; std::getline(in, strLine);)
    {
        vLines.push_back(strLine);
    }
    return vLines;
}

class CSystemPowerTest : public CSystemModuleTest
{
protected:
    void SetUp() override
    {
        // Before anything can send a request.
        qovtest::RequirePrivateSystemBusSocket();
        m_strLog = qovtest::Env("QOV_HARNESS_LOGIN1_LOG");
        ASSERT_FALSE(m_strLog.empty()) << "the harness's fake logind is not running";
        CSystemModuleTest::SetUp();
    }

    // Calls the command, then puts the marker on the bus behind it; the requests the call
    // sent are the lines before the marker.
    CLines Requests(const std::wstring& strMethod, const CArgs& vArgs)
    {
        std::ofstream(m_strLog, std::ios::trunc).close();
        EXPECT_EQ(Call(strMethod, vArgs), L"");
        const std::string strMarker =
            "dbus-send --system --type=method_call --dest=org.freedesktop.login1 "
            "/org/freedesktop/login1 org.freedesktop.login1.Manager.PowerOff boolean:false";
        EXPECT_EQ(std::system(strMarker.c_str()), 0) << strMarker;
        CLines vLines;
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                vLines = ReadLines(m_strLog);
                return !vLines.empty() && IsMarker(vLines.back());
            }))
            << "the marker did not reach the fake logind";
        if (!vLines.empty() && IsMarker(vLines.back()))
        {
            vLines.pop_back();
        }
        return vLines;
    }

    std::string m_strLog;
};

} // namespace

TEST_F(CSystemPowerTest, RequestsAndConfirmation)
{
    struct CCase
    {
        const wchar_t* pszMethod;
        CArgs vArgs;
        // The button pressed in the box: 0 OK, 1 Cancel, -1 no box could be shown.
        int nAnswer;
        // The message of the box that must be shown, if one must.
        std::optional<std::wstring> strBoxMessage;
        CLines vRequests;
    };
    const CCase cases[] = {
        // Any mode but exactly "ask" requests at once.
        {L"shutDown", {L"now"}, 1, {}, {g_pszPowerOff}},
        {L"restart", {L"now"}, 1, {}, {g_pszReboot}},
        {L"shutDown", {L"Ask", L"Sure?"}, 1, {}, {g_pszPowerOff}},
        {L"restart", {L" ask", L"Sure?"}, 1, {}, {g_pszReboot}},
        {L"shutDown", {L""}, 1, {}, {g_pszPowerOff}},
        // "ask": the box, and the request only on OK.
        {L"shutDown", {L"ask", L"Shut down now?"}, 0, L"Shut down now?", {g_pszPowerOff}},
        {L"restart", {L"ask", L"Restart now?"}, 0, L"Restart now?", {g_pszReboot}},
        {L"shutDown", {L"ask", L"Shut down now?"}, 1, L"Shut down now?", {}},
        {L"restart", {L"ask", L"Restart now?"}, 1, L"Restart now?", {}},
        {L"restart", {L"ask", L"No box"}, -1, L"No box", {}},
        // Arguments after the message are ignored.
        {L"restart", {L"ask", L"m", L"extra"}, 0, L"m", {g_pszReboot}},
        {L"shutDown", {L"now", L"x", L"y"}, 1, {}, {g_pszPowerOff}},
        // Missing arguments: nothing shown, nothing sent.
        {L"shutDown", {}, 0, {}, {}},
        {L"restart", {}, 0, {}, {}},
        {L"shutDown", {L"ask"}, 0, {}, {}},
        {L"restart", {L"ask"}, 0, {}, {}},
    };
    const std::wstring strAppName = CSystem::GetSingleton()->GetApplicationName();
    for (const CCase& c : cases)
    {
        const std::string strWhat =
            Narrow(c.pszMethod) + " with " + std::to_string(c.vArgs.size()) + " arguments" +
            (c.vArgs.empty() ? "" : ", first \"" + Narrow(c.vArgs[0]) + "\"");
        m_vAlerts.clear();
        m_nAlertAnswer = c.nAnswer;
        EXPECT_EQ(Requests(c.pszMethod, c.vArgs), c.vRequests) << strWhat;
        if (!c.strBoxMessage)
        {
            EXPECT_TRUE(m_vAlerts.empty()) << strWhat;
            continue;
        }
        ASSERT_EQ(m_vAlerts.size(), 1u) << strWhat;
        EXPECT_EQ(m_vAlerts[0].strMessage, *c.strBoxMessage) << strWhat;
        EXPECT_EQ(m_vAlerts[0].strHeader, strAppName) << strWhat;
        EXPECT_EQ(m_vAlerts[0].nFlags, 0x0204u) << strWhat;
        EXPECT_EQ(m_vAlerts[0].vButtons, (std::vector<std::wstring>{L"OK", L"Cancel"})) << strWhat;
    }
}

// A bus that accepts the connection and never reads from it: the request gives up after its
// five-second bound instead of the bus's 90-second method timeout.
TEST_F(CSystemPowerTest, GivesUpOnABusThatNeverAnswers)
{
    CScratch scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string strSocket = (scratch.Path() / "silent").string();
    const int nListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(nListener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(strSocket.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, strSocket.c_str(), strSocket.size() + 1);
    ASSERT_EQ(bind(nListener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(nListener, 4), 0);

    CEnvScope env;
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + strSocket);
    const auto nStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(CPlatformPower::Request(QOV_PLATFORM_POWER_OFF));
    const auto nElapsed = std::chrono::steady_clock::now() - nStart;
    close(nListener);
    // A bound, not a speed: unbounded, the request would wait 90 s.
    EXPECT_LT(nElapsed, std::chrono::seconds(30));
}
