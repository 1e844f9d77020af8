// The real alert and screen size on the harness's X server, driven as a person would: find
// the box by its title, press keys, click its buttons, read what it drew.

#include "CocoaHelper.h"
#include "qov/System.h"

#include "HarnessCheck.h"
#include "ProcFiles.h"
#include "TempTree.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace
{

// Runs the command with its standard output in a file, ended after 10 s. Never through a
// pipe: SDL shows the box in a process it forks from this one, which would inherit the pipe's
// writing end and hold it open, so that reading the output waits for the box to close.
std::string RunCommand(const std::string& strCommand)
{
    static const qovtest::CTempTree s_tree;
    static int s_nCommand = 0;
    const std::string strOutput = (s_tree / ("output" + std::to_string(++s_nCommand))).string();
    // The tools print text in the locale's character set: a UTF-8 one, whatever the machine
    // starts with (C.UTF-8 is always there on Debian).
    const int nStatus = std::system(
        ("LC_ALL=C.UTF-8 timeout -k 2 10 " + strCommand + " >" + strOutput + " 2>/dev/null")
            .c_str());
    (void)nStatus;
    return qovtest::ReadAll(strOutput);
}

struct CWindow
{
    std::string strId;
    int nX = 0;
    int nY = 0;
    int nWidth = 0;
    int nHeight = 0;
};

// The bytes of the window's _NET_WM_NAME, read as hexadecimal numbers so that no conversion to
// the locale's character set is involved (without a UTF-8 locale, xwininfo prints a name that is
// not ASCII as "(failure in conversion ...)").
std::string WindowNameBytes(const std::string& strId)
{
    const std::string strLine =
        RunCommand("xprop -id " + strId + " -notype -f _NET_WM_NAME 8x _NET_WM_NAME");
    std::string strBytes;
    static const std::regex s_byte("0x([0-9a-fA-F]{1,2})");
    for (auto it = std::sregex_iterator(strLine.begin(), strLine.end(), s_byte);
         it != std::sregex_iterator(); ++it)
    {
        strBytes += static_cast<char>(std::stoi((*it)[1], nullptr, 16));
    }
    return strBytes;
}

// The viewable top-level window whose name is the title, found among the root window's children
// by the bytes of its name; its place and size come from xwininfo.
std::optional<CWindow> FindWindow(const std::string& strTitle)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::istringstream children(RunCommand("xwininfo -root -children"));
        static const std::regex s_child(R"(^\s+(0x[0-9a-fA-F]+) )");
        for (std::string strLine; std::getline(children, strLine);)
        {
            std::smatch child;
            if (!std::regex_search(strLine, child, s_child) ||
                WindowNameBytes(child[1]) != strTitle)
            {
                continue;
            }
            CWindow window;
            window.strId = child[1];
            const std::string strInfo = RunCommand("xwininfo -id " + window.strId);
            static const std::regex s_numbers(
                R"(Absolute upper-left X:\s+(-?\d+)[\s\S]*Absolute upper-left Y:\s+(-?\d+))"
                R"([\s\S]*Width:\s+(\d+)[\s\S]*Height:\s+(\d+))");
            std::smatch match;
            if (strInfo.find("IsViewable") == std::string::npos ||
                !std::regex_search(strInfo, match, s_numbers))
            {
                continue;
            }
            window.nX = std::stoi(match[1]);
            window.nY = std::stoi(match[2]);
            window.nWidth = std::stoi(match[3]);
            window.nHeight = std::stoi(match[4]);
            return window;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

struct CImage
{
    int nWidth = 0;
    int nHeight = 0;
    std::string strPixels; // RGB, row by row
};

CImage Capture(const CWindow& window)
{
    const std::string strData = RunCommand("import -window " + window.strId + " -depth 8 ppm:-");
    CImage image;
    int nMax = 0;
    int nHeader = 0;
    if (std::sscanf(strData.c_str(), "P6 %d %d %d%n", &image.nWidth, &image.nHeight, &nMax,
                    &nHeader) == 3 &&
        nMax == 255)
    {
        image.strPixels = strData.substr(static_cast<size_t>(nHeader) + 1);
    }
    if (image.strPixels.size() < static_cast<size_t>(image.nWidth) * image.nHeight * 3)
    {
        image = CImage{};
    }
    return image;
}

// The centres of the runs of one colour, other than the background's, at least 12 pixels long.
std::vector<int> RunsOfRow(const CImage& image, int y)
{
    const char* pBackground = image.strPixels.data();
    const char* pRow = image.strPixels.data() + static_cast<size_t>(y) * image.nWidth * 3;
    std::vector<int> vCentres;
    for (int x = 0; x < image.nWidth;)
    {
        int nEnd = x + 1;
        while (nEnd < image.nWidth && std::equal(pRow + x * 3, pRow + x * 3 + 3, pRow + nEnd * 3))
        {
            ++nEnd;
        }
        if (nEnd - x >= 12 && !std::equal(pRow + x * 3, pRow + x * 3 + 3, pBackground))
        {
            vCentres.push_back((x + nEnd) / 2);
        }
        x = nEnd;
    }
    return vCentres;
}

// The centres of the buttons, in window coordinates, left to right, as the eye finds them:
// rectangles of their own colour on the box's background (the colour of its corner). Below
// their titles the rows cross exactly nCount such runs; the middle one of the lowest band of
// such rows lies well inside the buttons, away from their borders.
std::vector<std::pair<int, int>> FindButtons(const CImage& image, size_t nCount)
{
    int nBottom = image.nHeight - 1;
    while (nBottom >= 0 && RunsOfRow(image, nBottom).size() != nCount)
    {
        --nBottom;
    }
    if (nBottom < 0)
    {
        return {};
    }
    int nTop = nBottom;
    while (nTop > 0 && RunsOfRow(image, nTop - 1).size() == nCount)
    {
        --nTop;
    }
    const int y = (nTop + nBottom) / 2;
    std::vector<std::pair<int, int>> vCentres;
    for (int x : RunsOfRow(image, y))
    {
        vCentres.emplace_back(x, y);
    }
    return vCentres;
}

// The processes this one has forked and not yet reaped: while a box shows, SDL's.
std::vector<pid_t> ChildProcesses()
{
    std::vector<pid_t> vChildren;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        const std::string strName = entry.path().filename().string();
        if (strName.find_first_not_of("0123456789") != std::string::npos)
        {
            continue;
        }
        const std::string strStat = qovtest::ReadProcFile(entry.path() / "stat");
        // pid (comm) state ppid ...; comm may hold spaces and parentheses.
        const size_t nClose = strStat.rfind(')');
        char cState = 0;
        int nParent = 0;
        if (nClose != std::string::npos &&
            std::sscanf(strStat.c_str() + nClose + 1, " %c %d", &cState, &nParent) == 2 &&
            nParent == getpid())
        {
            vChildren.push_back(std::stoi(strName));
        }
    }
    return vChildren;
}

// ShowMessageBox on a thread of its own, as it blocks until answered. A box that nobody
// answered in time has its process killed when the run ends, so that a failing test ends too
// and leaves nothing behind on the display or holding the output of ctest.
class CBoxRun
{
public:
    CBoxRun(const std::wstring& strMessage, const std::wstring& strTitle, uint32_t nFlags)
    {
        auto pPromise = std::make_shared<std::promise<uint32_t>>();
        m_future = pPromise->get_future();
        std::thread(
            [=]
            {
                pPromise->set_value(
                    CSystem::GetSingleton()->ShowMessageBox(strMessage, strTitle, nFlags, nullptr));
            })
            .detach();
    }
    ~CBoxRun()
    {
        if (!m_future.valid() || m_future.wait_for(0s) == std::future_status::ready)
        {
            return;
        }
        // Also a box that shows up late. The box's thread then reaps its process and returns.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        do
        {
            for (pid_t nChild : ChildProcesses())
            {
                kill(nChild, SIGKILL);
            }
        } while (m_future.wait_for(100ms) != std::future_status::ready &&
                 std::chrono::steady_clock::now() < deadline);
    }
    CBoxRun(const CBoxRun&) = delete;
    CBoxRun& operator=(const CBoxRun&) = delete;

    // True once the box has answered, waiting up to nWait.
    bool AnsweredWithin(std::chrono::milliseconds nWait)
    {
        return m_future.wait_for(nWait) == std::future_status::ready;
    }

    // The box's answer, or nothing when there is none within 20 s.
    std::optional<uint32_t> Result()
    {
        if (m_future.wait_for(20s) != std::future_status::ready)
        {
            return std::nullopt;
        }
        return m_future.get();
    }

private:
    std::future<uint32_t> m_future;
};

// Without a window manager nobody gives the box the focus: keys typed through XTest go to the
// focused window, or to the one under the pointer while the focus follows the pointer.
void Focus(const CWindow& window)
{
    RunCommand("xdotool mousemove " + std::to_string(window.nX + 5) + " " +
               std::to_string(window.nY + 5));
    RunCommand("xdotool windowfocus " + window.strId);
}

} // namespace

TEST(CSystemDesktop, KeysAndClicksAnswerTheBox)
{
    QOV_REQUIRE_DISPLAY();
    struct CCase
    {
        const char* pszComment;
        uint32_t nFlags;
        const char* pszKey; // null: click the last button
        uint32_t nResult;
    };
    const CCase cases[] = {
        {"Return presses Yes", QOV_MSGBOX_TYPE_YESNOCANCEL | QOV_MSGBOX_ICON_QUESTION, "Return",
         QOV_MSGBOX_RESULT_YES},
        {"Escape presses Cancel", QOV_MSGBOX_TYPE_YESNOCANCEL | QOV_MSGBOX_ICON_QUESTION, "Escape",
         QOV_MSGBOX_RESULT_CANCEL},
        {"a click on No", QOV_MSGBOX_TYPE_YESNOCANCEL | QOV_MSGBOX_ICON_QUESTION, nullptr,
         QOV_MSGBOX_RESULT_NO},
        {"Return confirms", 0x0204, "Return", QOV_MSGBOX_RESULT_OK},
        {"Escape declines", 0x0204, "Escape", QOV_MSGBOX_RESULT_NONE},
        {"the single button", 0x0108, "Return", QOV_MSGBOX_RESULT_NONE},
        {"Escape presses the single button too", 0x0108, "Escape", QOV_MSGBOX_RESULT_NONE},
    };
    int nBox = 0;
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszComment);
        const std::string strTitle = "qov box " + std::to_string(++nBox) + " \u00e9t\u00e9";
        CBoxRun box(L"Pick one", qovtest::Wide(strTitle), c.nFlags);
        const std::optional<CWindow> window = FindWindow(strTitle);
        ASSERT_TRUE(window) << "no window named " << strTitle;
        if (c.pszKey)
        {
            // The window can be there before the box reads its keys: a key that finds no
            // answer within a second is typed again.
            for (int nTry = 0; nTry < 15; ++nTry)
            {
                Focus(*window);
                RunCommand(std::string("xdotool key ") + c.pszKey);
                if (box.AnsweredWithin(1000ms))
                {
                    break;
                }
            }
        }
        else
        {
            std::vector<std::pair<int, int>> vButtons;
            for (int nTry = 0; nTry < 50 && vButtons.empty(); ++nTry)
            {
                std::this_thread::sleep_for(100ms);
                vButtons = FindButtons(Capture(*window), 3);
            }
            ASSERT_EQ(vButtons.size(), 3u);
            RunCommand("xdotool mousemove " + std::to_string(window->nX + vButtons[2].first) + " " +
                       std::to_string(window->nY + vButtons[2].second) + " click 1");
        }
        EXPECT_EQ(box.Result(), c.nResult);
    }
}

TEST(CSystemDesktop, TheBoxShowsItsMessageAndButtons)
{
    QOV_REQUIRE_DISPLAY();
    qovtest::CTempTree tree;
    CBoxRun box(L"Save the changes before closing", L"qov drawn", QOV_MSGBOX_TYPE_YESNOCANCEL);
    const std::optional<CWindow> window = FindWindow("qov drawn");
    ASSERT_TRUE(window);

    // Light text on a dark box: cut the box out, enlarge, invert and threshold for the reader.
    std::string strText;
    for (int nTry = 0; nTry < 10 && strText.find("Cancel") == std::string::npos; ++nTry)
    {
        std::this_thread::sleep_for(200ms);
        const std::string strShot = (tree / "screen.png").string();
        const std::string strInput = (tree / "box.png").string();
        RunCommand("import -window root " + strShot);
        RunCommand("convert " + strShot + " -crop " + std::to_string(window->nWidth) + "x" +
                   std::to_string(window->nHeight) + "+" + std::to_string(window->nX) + "+" +
                   std::to_string(window->nY) +
                   " +repage -resize 400% -negate -colorspace Gray -threshold 50% " + strInput);
        strText = RunCommand("tesseract " + strInput + " stdout --psm 11");
    }
    for (const char* pszWord : {"Save the changes before closing", "Yes", "Cancel", "No"})
    {
        EXPECT_NE(strText.find(pszWord), std::string::npos) << pszWord << " in: " << strText;
    }

    Focus(*window);
    RunCommand("xdotool key Escape");
    EXPECT_EQ(box.Result(), QOV_MSGBOX_RESULT_CANCEL);
}

TEST(CSystemDesktop, ScreenSizeFollowsTheServer)
{
    QOV_REQUIRE_DISPLAY();
    const std::string strWidth = qovtest::Env("QOV_HARNESS_SCREEN_WIDTH");
    const std::string strHeight = qovtest::Env("QOV_HARNESS_SCREEN_HEIGHT");
    const std::string strMode = "qovsystem640x480";
    RunCommand("xrandr --newmode " + strMode +
               " 25.175 640 656 752 800 480 490 492 525 -hsync -vsync");
    RunCommand("xrandr --addmode screen " + strMode);
    struct CCase
    {
        const char* pszComment;
        std::string strCommand; // brings the server into the state
        std::string strWidth;
        std::string strHeight;
    };
    const CCase cases[] = {
        {"no primary output: the first connected one", "xrandr --noprimary", strWidth, strHeight},
        {"the primary output", "xrandr --output screen --primary", strWidth, strHeight},
        {"a mode switch shows at once", "xrandr --output screen --mode " + strMode, "640", "480"},
        // No output drives a CRTC: the root window's size, which the output no longer bounds.
        {"no output on: the root window", "xrandr --output screen --off --fb 1000x700", "1000",
         "700"},
    };
    CCocoaHelper* pHelper = CCocoaHelper::GetSingleton();
    for (const CCase& c : cases)
    {
        RunCommand(c.strCommand);
        EXPECT_EQ(pHelper->GetScreenWidth(), qovtest::Wide(c.strWidth)) << c.pszComment;
        EXPECT_EQ(pHelper->GetScreenHeight(), qovtest::Wide(c.strHeight)) << c.pszComment;
    }
    RunCommand("xrandr --fb " + strWidth + "x" + strHeight + " --output screen --mode " + strWidth +
               "x" + strHeight);
    RunCommand("xrandr --noprimary");
    RunCommand("xrandr --delmode screen " + strMode);
    RunCommand("xrandr --rmmode " + strMode);
    EXPECT_EQ(pHelper->GetScreenWidth(), qovtest::Wide(strWidth));
    EXPECT_EQ(pHelper->GetScreenHeight(), qovtest::Wide(strHeight));
}

TEST(CSystemDesktop, NoDisplayGivesZero)
{
    QOV_REQUIRE_DISPLAY();
    const std::string strDisplay = qovtest::Env("DISPLAY");
    unsetenv("DISPLAY");
    EXPECT_EQ(CCocoaHelper::GetSingleton()->GetScreenWidth(), L"0");
    EXPECT_EQ(CCocoaHelper::GetSingleton()->GetScreenHeight(), L"0");
    setenv("DISPLAY", strDisplay.c_str(), 1);
}
