// The player's message boxes are GTK dialogs: the "ask" box of qov.System.shutDown, answered
// with xdotool the way a person would, decides whether logind is asked to power off.

#include "HarnessCheck.h"
#include "PlayerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{

std::vector<std::string> ReadLines(const std::string& strPath)
{
    std::vector<std::string> vLines;
    std::ifstream in(strPath);
    for (std::string strLine; std::getline(in, strLine);)
    {
        vLines.push_back(strLine);
    }
    return vLines;
}

// What logind received from the player: the lines added to its log before the marker that
// the test sends itself once the player has ended (the player's requests do not wait for an
// answer, so only a later request of ours shows that nothing else is still on its way).
std::vector<std::string> PowerRequestsSince(std::size_t nFrom)
{
    const std::string strLog = qovtest::Env("QOV_HARNESS_LOGIN1_LOG");
    const std::string strSend =
        "dbus-send --system --type=method_call --dest=org.freedesktop.login1 "
        "/org/freedesktop/login1 org.freedesktop.login1.Manager.PowerOff boolean:false";
    EXPECT_EQ(std::system(strSend.c_str()), 0);
    for (int i = 0; i < 1000; ++i)
    {
        const std::vector<std::string> vLines = ReadLines(strLog);
        for (std::size_t n = nFrom; n < vLines.size(); ++n)
        {
            if (vLines[n].rfind("PowerOff interactive=false", 0) == 0)
            {
                return {vLines.begin() + static_cast<std::ptrdiff_t>(nFrom),
                        vLines.begin() + static_cast<std::ptrdiff_t>(n)};
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the marker never reached the fake logind";
    return {};
}

// Waits for the player's box titled strTitle (the power commands' box is titled with the
// application's name), focuses it and presses the key. The window can be there before the box
// reads its keys: a key after which the movie reports nothing within a second is pressed
// again. False when no such window appeared.
bool AnswerBox(const qovtest::CPlayerProcess& player, const std::string& strTitle,
               const std::string& strKey)
{
    const unsigned long nWindow = player.FindWindow(strTitle);
    if (nWindow == 0)
    {
        return false;
    }
    // The box holds the movie's call: what it reported before is all there until it is answered.
    const std::size_t nReports = player.Reports().size();
    // A box already gone makes the focus fail, and no key is pressed then.
    const std::string strCommand = "timeout 5 xdotool windowfocus --sync " +
                                   std::to_string(nWindow) + " && xdotool key " + strKey;
    for (int nTry = 0; nTry < 15; ++nTry)
    {
        const int nStatus = std::system(strCommand.c_str());
        (void)nStatus;
        for (int nWait = 0; nWait < 20; ++nWait)
        {
            if (player.Reports().size() > nReports)
            {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return true;
}

} // namespace

TEST(PlayerDialog, TheAskBoxDecidesWhetherLogindIsAsked)
{
    QOV_REQUIRE_DISPLAY();
    QOV_REQUIRE_SYSTEM_BUS();
    qovtest::RequirePrivateSystemBus();
    struct CCase
    {
        const char* pszKey;
        std::vector<std::string> vRequests;
    };
    // Return presses the default button (OK), Escape the alternate (Cancel).
    const CCase cases[] = {
        {"Return", {"PowerOff interactive=true reply=none"}},
        {"Escape", {}},
    };
    for (const CCase& testCase : cases)
    {
        const std::size_t nFrom = ReadLines(qovtest::Env("QOV_HARNESS_LOGIN1_LOG")).size();
        qovtest::CPlayerProcess player;
        ASSERT_TRUE(player.Start({"--base", qovtest::PlayerTestBase(), "--form",
                                  "0:ask=" + qovtest::PlayerTestMovie("TestMovie.swf")}));
        ASSERT_TRUE(AnswerBox(player, "qovplayer", testCase.pszKey)) << player.Stderr();
        ASSERT_TRUE(player.WaitForDone(1)) << player.Stderr();
        // The box answers the call; the command's own answer is empty either way.
        EXPECT_EQ(player.Texts(0), (std::vector<std::string>{"vars 0 ask", "answer ", "done"}));
        EXPECT_EQ(player.Stop(SIGTERM), 0);
        EXPECT_EQ(PowerRequestsSince(nFrom), testCase.vRequests) << testCase.pszKey;
    }
}

TEST(PlayerDialog, TheRuntimeErrorBoxIsShownAndTheCallAnswersEmpty)
{
    QOV_REQUIRE_DISPLAY();
    qovtest::CPlayerProcess player;
    ASSERT_TRUE(player.Start({"--base", qovtest::PlayerTestBase(), "--form",
                              "0:unknown=" + qovtest::PlayerTestMovie("TestMovie.swf")}));
    // The call waits for the box; until it is answered no report follows the first.
    ASSERT_TRUE(AnswerBox(player, "RUNTIME ERROR", "Return")) << player.Stderr();
    ASSERT_TRUE(player.WaitForDone(1)) << player.Stderr();
    EXPECT_EQ(player.Texts(0), (std::vector<std::string>{"vars 0 unknown", "answer ", "done"}));
    EXPECT_EQ(player.Stop(SIGTERM), 0);
}

TEST(PlayerDialog, ASignalEndsThePlayerWhileABoxIsShowing)
{
    QOV_REQUIRE_DISPLAY();
    QOV_REQUIRE_SYSTEM_BUS();
    qovtest::RequirePrivateSystemBus();
    const std::size_t nFrom = ReadLines(qovtest::Env("QOV_HARNESS_LOGIN1_LOG")).size();
    qovtest::CPlayerProcess player;
    ASSERT_TRUE(player.Start({"--base", qovtest::PlayerTestBase(), "--form",
                              "0:ask=" + qovtest::PlayerTestMovie("TestMovie.swf")}));
    // The box is up once its window exists; the signal answers it as nobody did (Cancel).
    ASSERT_NE(player.FindWindow("qovplayer"), 0u) << player.Stderr();
    EXPECT_EQ(player.Stop(SIGTERM), 0) << player.Stderr();
    EXPECT_EQ(PowerRequestsSince(nFrom), std::vector<std::string>{});
}
