// qovplayer end to end under the harness: events, several forms, what a page may reach, and
// the answers to movies and command lines that cannot be played.

#include "HarnessCheck.h"
#include "PlayerProcess.h"
#include "ProcFiles.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using qovtest::CPlayerProcess;
using qovtest::PlayerTestBase;
using qovtest::PlayerTestMovie;
using CTexts = std::vector<std::string>;

namespace
{

int Count(const std::string& strText, const std::string& strPart)
{
    int nCount = 0;
    for (std::size_t n = strText.find(strPart); n != std::string::npos;
         n = strText.find(strPart, n + 1))
    {
        ++nCount;
    }
    return nCount;
}

// What a command writes to standard output.
std::string Output(const std::string& strCommand)
{
    std::string strOut;
    if (FILE* pPipe = popen(strCommand.c_str(), "r"))
    {
        char szBuffer[4096];
        for (std::size_t n; (n = std::fread(szBuffer, 1, sizeof szBuffer, pPipe)) > 0;)
        {
            strOut.append(szBuffer, n);
        }
        pclose(pPipe);
    }
    return strOut;
}

} // namespace

TEST(Player, EventsReachTheMovieAfterTheCallThatRaisedThemAndFromTheUpdate)
{
    QOV_REQUIRE_DISPLAY();
    CPlayerProcess player;
    ASSERT_TRUE(player.Start(
        {"--base", PlayerTestBase(), "--form", "4:events=" + PlayerTestMovie("TestMovie.swf")}));
    ASSERT_TRUE(player.WaitForDone(1)) << player.Stderr();
    const CTexts vExpected = {
        "vars 4 events",
        // Both events were taken by the running movie, but reach it only after the call.
        "returned true",
        "later true",
        "event onFirst a!}}v{}!b!}}v{}!héllo 日本 😀",
        "event onSecond ",
        // Raised by the module update, with the pieces joined as the form received them.
        "event onUpdated u!}}v{}!1",
        "done",
    };
    EXPECT_EQ(player.Texts(4), vExpected);
    EXPECT_EQ(player.Stop(SIGTERM), 0) << player.Stderr();
}

TEST(Player, EachWindowCallsAsItsOwnForm)
{
    QOV_REQUIRE_DISPLAY();
    CPlayerProcess player;
    const std::string strMovie = PlayerTestMovie("TestMovie.swf");
    ASSERT_TRUE(
        player.Start({"--base", PlayerTestBase(), "--form", "3:forms-a=" + strMovie, "--form",
                      "5:forms-b:transparent=" + strMovie, "--form", "7:forms-c=" + strMovie}));
    ASSERT_TRUE(player.WaitForDone(3)) << player.Stderr();
    const std::string strA = "forms-a<{!z!}>standard";
    const std::string strB = "forms-b<{!z!}>transparent";
    const std::string strC = "forms-c<{!z!}>standard";
    const std::string strMark = "<{!z!}>thisForm";
    const std::string strEnd = "<{!z!!}>";
    const std::string strForA = strA + strMark + strEnd + strB + strEnd + strC + strEnd;
    const std::string strForB = strA + strEnd + strB + strMark + strEnd + strC + strEnd;
    const std::string strForC = strA + strEnd + strB + strEnd + strC + strMark + strEnd;
    // Every report arrives under the id of the window that sent it; a movie that names
    // form 0 in its call is answered as its own form.
    EXPECT_EQ(player.Texts(3),
              (CTexts{"vars 3 forms-a", "forms " + strForA, "claimed " + strForA, "done"}));
    EXPECT_EQ(player.Texts(5),
              (CTexts{"vars 5 forms-b", "forms " + strForB, "claimed " + strForB, "done"}));
    EXPECT_EQ(player.Texts(7),
              (CTexts{"vars 7 forms-c", "forms " + strForC, "claimed " + strForC, "done"}));
    // Each window has the movie's stage size (240 x 120) and its form's name as its title; the
    // transparent form's window has an alpha channel (depth 32).
    for (const auto& window : {std::make_pair("forms-a", "24"), std::make_pair("forms-b", "32"),
                               std::make_pair("forms-c", "24")})
    {
        const unsigned long nWindow = player.FindWindow(window.first);
        ASSERT_NE(nWindow, 0u) << window.first;
        const std::string strInfo = Output("xwininfo -id " + std::to_string(nWindow));
        EXPECT_NE(strInfo.find("Width: 240\n"), std::string::npos) << strInfo;
        EXPECT_NE(strInfo.find("Height: 120\n"), std::string::npos) << strInfo;
        EXPECT_NE(strInfo.find(std::string("Depth: ") + window.second + "\n"), std::string::npos)
            << window.first << ": " << strInfo;
    }
    EXPECT_EQ(player.Stop(SIGTERM), 0);
    const std::string strErr = player.Stderr();
    // One warning per form, not one per call.
    for (const int nForm : {3, 5, 7})
    {
        EXPECT_EQ(Count(strErr, "the movie of form " + std::to_string(nForm) + " named form '0'"),
                  1)
            << strErr;
    }
}

TEST(Player, APageReachesOnlyItsOwnFiles)
{
    QOV_REQUIRE_DISPLAY();
    // A movie folder with files inside, one outside, and a link that leads outside.
    const std::filesystem::path root =
        std::filesystem::path(qovtest::HarnessDir()) / "player-reach";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "movie" / "sub");
    std::filesystem::copy_file(PlayerTestMovie("TestMovie.swf"), root / "movie" / "reach.swf");
    std::ofstream(root / "movie" / "inside.txt") << "INSIDE";
    std::ofstream(root / "movie" / "sub" / "deeper.txt") << "DEEPER";
    std::ofstream(root / "outside.txt") << "OUTSIDE";
    std::filesystem::create_symlink(root / "outside.txt", root / "movie" / "link.txt");

    // Something listening where the movie tries to go: nothing may arrive.
    const int nListener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(nListener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(nListener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(nListener, 8), 0);
    socklen_t nLength = sizeof address;
    ASSERT_EQ(getsockname(nListener, reinterpret_cast<sockaddr*>(&address), &nLength), 0);
    const std::string strPort = std::to_string(ntohs(address.sin_port));

    CPlayerProcess player;
    ASSERT_TRUE(player.Start({"--base", PlayerTestBase(), "--form",
                              "0:reach " + strPort + "=" + (root / "movie" / "reach.swf").string(),
                              "--form", "1:other=" + PlayerTestMovie("TestMovie.swf")}));
    ASSERT_TRUE(player.WaitForDone(2)) << player.Stderr();
    CTexts vTexts = player.Texts(0);
    std::sort(vTexts.begin() + 1, vTexts.end() - 1);
    const CTexts vExpected = {
        "vars 0 reach " + strPort,
        // Another form's bridge and another origin are out of reach of the page's script.
        "bridge blocked",
        "failed %2e%2e/outside.txt",
        "failed ../outside.txt",
        "failed link.txt",
        "loaded inside.txt INSIDE",
        "loaded sub/deeper.txt DEEPER",
        "navigate asked",
        "request blocked",
        "done",
    };
    EXPECT_EQ(vTexts, vExpected);
    EXPECT_EQ(player.Stop(SIGTERM), 0);
    EXPECT_LT(accept(nListener, nullptr, nullptr), 0) << "the movie reached the listener";
    close(nListener);
    const std::string strErr = player.Stderr();
    EXPECT_NE(strErr.find("form 0: refused to open http://127.0.0.1:" + strPort + "/"),
              std::string::npos)
        << strErr;
}

TEST(Player, MoviesThatCannotBePlayedAreReportedClearly)
{
    const std::string strDir = qovtest::HarnessDir();
    ASSERT_FALSE(strDir.empty()) << "run the tests through tests/harness/run";
    std::ofstream(strDir + "/text.swf") << "this is a text file, not a movie\n";
    std::ofstream(strDir + "/short.swf") << "FWS";
    std::ofstream(strDir + "/empty.swf");
    struct CCase
    {
        std::vector<std::string> vArgs;
        int nStatus;
        std::string strMessage;
    };
    const CCase cases[] = {
        {{strDir + "/text.swf"},
         1,
         "text.swf: not a SWF file (it does not begin with FWS, CWS or ZWS)"},
        {{strDir + "/short.swf"}, 1, "short.swf: not a SWF file"},
        {{strDir + "/empty.swf"}, 1, "empty.swf: not a SWF file"},
        {{strDir + "/missing.swf"}, 1, "missing.swf: no such movie"},
        {{strDir}, 1, ": not a file"},
        {{}, 2, "qovplayer: no movie given"},
        {{"--form", "1:x"}, 2, "--form wants ID:NAME[:transparent]=MOVIE"},
        {{"--form", "-1:x=a.swf"}, 2, "--form: the id must be a whole number"},
        {{"--form", "1:x=a.swf", "--form", "1:y=b.swf"}, 2, "the form id 1 is given twice"},
        {{"a.swf", "b.swf"}, 2, "only one bare movie may be given"},
        {{"--form", "1:\xff=" + strDir + "/empty.swf"}, 1, "the name of form 1 is not valid UTF-8"},
        {{"--nosuch"}, 2, "unknown option --nosuch"},
        {{"--renderer", "opengl", "a.swf"},
         2,
         "--renderer: canvas, webgl or wgpu-webgl, not 'opengl'"},
    };
    for (const CCase& testCase : cases)
    {
        CPlayerProcess player;
        ASSERT_TRUE(player.Start(testCase.vArgs));
        EXPECT_EQ(player.Stop(0), testCase.nStatus) << testCase.strMessage;
        EXPECT_NE(player.Stderr().find(testCase.strMessage), std::string::npos) << player.Stderr();
    }
}

TEST(Player, SignalsEndItCleanlyEvenDuringATightLoopOfCalls)
{
    QOV_REQUIRE_DISPLAY();
    for (const int nSignal : {SIGTERM, SIGINT})
    {
        CPlayerProcess player;
        ASSERT_TRUE(player.Start(
            {"--base", PlayerTestBase(), "--form", "0:spin=" + PlayerTestMovie("TestMovie.swf")}));
        // The loop begins right after this report.
        ASSERT_TRUE(player.WaitForReport("vars 0 spin")) << player.Stderr();
        EXPECT_EQ(player.Stop(nSignal), 0) << player.Stderr();
    }
}

// A movie's call runs on the main loop; a stop signal during a long execStdOut still ends the
// player with status 0, and the command goes with it. (Were the signal left to the main loop,
// the player would wait for the command's 300 s and Stop would give up after 60 s.)
TEST(Player, SignalsEndItDuringALongCommandAndTheCommandWithIt)
{
    QOV_REQUIRE_DISPLAY();
    for (const int nSignal : {SIGTERM, SIGINT})
    {
        const std::string strPidFile = std::filesystem::temp_directory_path() /
                                       ("qov-player-sleep-" + std::to_string(getpid()));
        std::filesystem::remove(strPidFile);
        CPlayerProcess player;
        ASSERT_TRUE(
            player.Start({"--base", PlayerTestBase(), "--form",
                          "0:sleep " + strPidFile + "=" + PlayerTestMovie("TestMovie.swf")}));
        std::string strPid;
        for (int nTry = 0; nTry < 600 && strPid.empty(); ++nTry)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::ifstream file(strPidFile);
            std::getline(file, strPid);
        }
        ASSERT_FALSE(strPid.empty()) << "the command never started\n" << player.Stderr();
        EXPECT_EQ(player.Stop(nSignal), 0) << player.Stderr();
        // Gone, or a zombie that init has not reaped yet.
        const std::string strStat = qovtest::ReadProcFile("/proc/" + strPid + "/stat");
        const std::size_t nClose = strStat.rfind(')');
        EXPECT_TRUE(strStat.empty() || (nClose != std::string::npos &&
                                        nClose + 2 < strStat.size() && strStat[nClose + 2] == 'Z'))
            << "the command outlived the player: " << strStat;
        std::filesystem::remove(strPidFile);
    }
}

TEST(Player, ATightLoopOfCallsForTenSecondsEndsWell)
{
    QOV_REQUIRE_DISPLAY();
    CPlayerProcess player;
    ASSERT_TRUE(player.Start(
        {"--base", PlayerTestBase(), "--form", "0:spin=" + PlayerTestMovie("TestMovie.swf")}));
    ASSERT_TRUE(player.WaitForDone(1)) << player.Stderr();
    EXPECT_EQ(player.Texts(0), (CTexts{"vars 0 spin", "spun yes", "done"}));
    EXPECT_EQ(player.Stop(SIGTERM), 0) << player.Stderr();
}

namespace
{

// Asks the player's window titled strTitle to close, as a window manager's close button does
// (WM_DELETE_WINDOW). False when there is no such window.
bool CloseWindow(const CPlayerProcess& player, const std::string& strTitle)
{
    const Window nWindow = player.FindWindow(strTitle);
    Display* pDisplay = XOpenDisplay(nullptr);
    if (nWindow == 0 || !pDisplay)
    {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = nWindow;
    event.xclient.message_type = XInternAtom(pDisplay, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(pDisplay, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(pDisplay, nWindow, False, NoEventMask, &event);
    XCloseDisplay(pDisplay);
    return true;
}

} // namespace

TEST(Player, ClosingTheLastWindowEndsThePlayer)
{
    QOV_REQUIRE_DISPLAY();
    CPlayerProcess player;
    const std::string strMovie = PlayerTestMovie("TestMovie.swf");
    ASSERT_TRUE(player.Start({"--base", PlayerTestBase(), "--form", "0:closing-a=" + strMovie,
                              "--form", "1:closing-b=" + strMovie}));
    ASSERT_TRUE(player.WaitForDone(2)) << player.Stderr();
    ASSERT_TRUE(CloseWindow(player, "closing-b"));
    // One window left: the player goes on until it closes too.
    ASSERT_TRUE(CloseWindow(player, "closing-a"));
    EXPECT_EQ(player.Stop(0), 0) << player.Stderr();
}

// A page whose player never finishes building (as Ruffle's now and then does not) is loaded
// again. The stand-in for Ruffle below never settles its first load; the second starts and
// reports. The count of loads lives in window.name, which a new load of the same page keeps.
TEST(Player, AMovieThatDoesNotStartIsLoadedAgain)
{
    QOV_REQUIRE_DISPLAY();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qov-player-stall-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "ruffle");
    std::filesystem::copy_file(std::string(QOV_BINARY_DIR) + "/qovplayer", folder / "qovplayer");
    std::ofstream(folder / "ruffle" / "ruffle.js") << R"(
(function () {
    const nLoad = Number(window.name || "0") + 1;
    window.name = String(nLoad);
    function report(text) {
        window.qov.Extensions.PlayerTest.report(String(window.qovForm.id),
            "<{vard}>&quot;" + encodeURIComponent(text) + "&quot;");
    }
    window.RufflePlayer.newest = function () {
        return { createPlayer: function () {
            const element = document.createElement("div");
            element.ruffle = function () { return {
                load: function () {
                    if (nLoad === 1) {
                        return new Promise(function () {});
                    }
                    setTimeout(function () { report("started on load " + nLoad); report("done"); }, 0);
                    return Promise.resolve();
                },
                callExternalInterface: function () {},
            }; };
            return element;
        } };
    };
})();
)";
    CPlayerProcess player;
    ASSERT_TRUE(player.Start(
        (folder / "qovplayer").string(),
        {"--base", PlayerTestBase(), "--form", "0:stall=" + PlayerTestMovie("TestMovie.swf")}));
    EXPECT_TRUE(player.WaitForReport("started on load 2")) << player.Stderr();
    EXPECT_NE(player.Stderr().find("qovplayer: form 0: the movie has not started within 15 s; "
                                   "loading its page again"),
              std::string::npos)
        << player.Stderr();
    EXPECT_EQ(player.Stop(SIGTERM), 0) << player.Stderr();
    std::filesystem::remove_all(folder);
}
