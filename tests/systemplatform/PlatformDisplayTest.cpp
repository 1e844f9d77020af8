// CPlatformDisplay against the harness's Xvfb (1920x1200 at depth 24, plus the modes that
// tests/harness/services/xvfbmodes.sh adds), checked with xrandr and CPlatformScreen.
#include "PlatformDisplay.h"
#include "PlatformScreen.h"

#include "HarnessCheck.h"
#include "XrandrState.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

using qovtest::CXrandrState;
using qovtest::ReadXrandr;
using qovtest::RunOk;

// Reads, lists and switches display modes through CPlatformDisplay and checks the outcome against
// xrandr, an independent view of the same X server. DISPLAY selects the server for the backend and
// for xrandr alike, so tests that unset or redirect it rely on the teardown to restore it. Mode
// changes outlast a test as well, because the server is shared; the teardown therefore returns to
// 1920x1200. Two further tests cover the X error handler, which belongs to the whole process.
class PlatformDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QOV_REQUIRE_DISPLAY();
        m_strDisplay = qovtest::Env("DISPLAY");
    }

    void TearDown() override
    {
        // DISPLAY goes back before xrandr runs, since xrandr finds its server through it and must
        // reset the one the tests switch.
        setenv("DISPLAY", m_strDisplay.c_str(), 1);
        RunOk("xrandr -s 1920x1200");
    }

    std::string m_strDisplay;
};

TEST_F(PlatformDisplayTest, CurrentModeIsTheServers)
{
    const CXrandrState state = ReadXrandr();
    CPlatformDisplayMode mode;
    ASSERT_TRUE(CPlatformDisplay::GetCurrentMode(mode));
    EXPECT_EQ(mode.nWidth, state.nWidth);
    EXPECT_EQ(mode.nHeight, state.nHeight);
    // Depth 24 is stored in 32 bits per pixel.
    EXPECT_EQ(mode.nBitsPerPixel, 32);
}

TEST_F(PlatformDisplayTest, ModesComeInServerOrderWithDuplicates)
{
    const CXrandrState state = ReadXrandr();
    std::vector<CPlatformDisplayMode> vModes;
    CPlatformDisplay::GetModes(vModes);
    // This has to stop the test on a mismatch, because the loop uses one index for both lists.
    // Comparing entry by entry is what proves the order.
    ASSERT_EQ(vModes.size(), state.vModes.size());
    for (size_t i = 0; i < vModes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(vModes[i].nWidth, state.vModes[i].first);
        EXPECT_EQ(vModes[i].nHeight, state.vModes[i].second);
        EXPECT_EQ(vModes[i].nBitsPerPixel, 32);
    }
    int nCount1024 = 0;
    for (const CPlatformDisplayMode& mode : vModes)
    {
        // The comparison adds 1 for a match and 0 otherwise. The refresh rate is not part of a
        // mode here, which is why two rates look the same.
        nCount1024 += mode == CPlatformDisplayMode{1024, 768, 32};
    }
    EXPECT_EQ(nCount1024, 2) << "1024x768 at 60 and at 75 Hz give two equal entries";
}

TEST_F(PlatformDisplayTest, SwitchTakesTheExactSizeAtTheHighestRate)
{
    // Each row starts from the mode the row before left behind, so the sequence covers shrinking
    // twice and then growing twice. The mode name is compared too, since the size alone could not
    // tell 75 Hz from 60 Hz.
    struct
    {
        int nWidth;
        int nHeight;
        const char* pszMode;
        const char* pszCase;
    } const rows[] = {
        {1024, 768, "qov1024x768_75", "two rates: 75 Hz wins over 60 Hz"},
        {800, 600, "qov800x600", "smaller still"},
        {1280, 1024, "qov1280x1024", "growing again"},
        {1920, 1200, "1920x1200", "back to the largest, the screen's limit"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        ASSERT_EQ(CPlatformDisplay::SwitchMode(row.nWidth, row.nHeight), QOV_DISPLAY_SWITCHED);
        const CXrandrState state = ReadXrandr();
        EXPECT_EQ(state.nWidth, row.nWidth) << "the screen follows the output";
        EXPECT_EQ(state.nHeight, row.nHeight);
        EXPECT_EQ(state.strCurrentMode, row.pszMode);
        int nWidth = 0;
        int nHeight = 0;
        ASSERT_TRUE(CPlatformScreen::GetSize(nWidth, nHeight));
        EXPECT_EQ(nWidth, row.nWidth);
        EXPECT_EQ(nHeight, row.nHeight);
        CPlatformDisplayMode mode;
        ASSERT_TRUE(CPlatformDisplay::GetCurrentMode(mode));
        // The extra parentheses keep the preprocessor from splitting the braced value at its
        // commas into more macro arguments.
        EXPECT_EQ(mode, (CPlatformDisplayMode{row.nWidth, row.nHeight, 32}));
    }
}

TEST_F(PlatformDisplayTest, NoExactModeChangesNothing)
{
    // Starting away from the 1920x1200 default makes a fallback to that mode visible, as well as a
    // jump to a near size such as 1024x768 for 1024x767.
    ASSERT_EQ(CPlatformDisplay::SwitchMode(800, 600), QOV_DISPLAY_SWITCHED);
    struct
    {
        int nWidth;
        int nHeight;
        const char* pszCase;
    } const rows[] = {
        {1000, 700, "no such size, not even a near one is taken"},
        {1024, 767, "one line short"},
        {768, 1024, "width and height swapped"},
        {0, 0, "what text without digits gives"},
        {-800, -600, "negative"},
        {INT_MAX, INT_MAX, "huge"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(CPlatformDisplay::SwitchMode(row.nWidth, row.nHeight), QOV_DISPLAY_NO_MODE);
        const CXrandrState state = ReadXrandr();
        EXPECT_EQ(state.nWidth, 800);
        EXPECT_EQ(state.nHeight, 600);
        EXPECT_EQ(state.strCurrentMode, "qov800x600");
    }
}

// The figure is the root depth's pixmap format, not a constant: depth 16 gives 16.
TEST_F(PlatformDisplayTest, BitsPerPixelFollowTheRootDepth)
{
    const std::string strDisplay16 = qovtest::Env("QOV_HARNESS_DISPLAY16");
    ASSERT_FALSE(strDisplay16.empty()) << "the harness's depth-16 Xvfb (xvfbmodes) is not running";
    // The teardown puts DISPLAY back even when one of the ASSERT lines below ends the test early.
    // The bundle's command at the end reads the same variable and so answers for this display too.
    setenv("DISPLAY", strDisplay16.c_str(), 1);
    CPlatformDisplayMode mode;
    ASSERT_TRUE(CPlatformDisplay::GetCurrentMode(mode));
    EXPECT_EQ(mode, (CPlatformDisplayMode{640, 480, 16}));
    std::vector<CPlatformDisplayMode> vModes;
    CPlatformDisplay::GetModes(vModes);
    ASSERT_FALSE(vModes.empty());
    for (const CPlatformDisplayMode& listed : vModes)
    {
        EXPECT_EQ(listed.nBitsPerPixel, 16);
    }
    EXPECT_EQ(qovtest::CallSystem(L"getResolution", L"", true), L"[640,480,16]");
}

// The backend catches X errors on its own connections only: a host's handler stays in place
// and still gets the errors of the host's own connection.
TEST_F(PlatformDisplayTest, LeavesTheCallersErrorHandlerInPlace)
{
    // The counter is static because a lambda converts to a plain function pointer only when it
    // captures nothing, and Xlib takes a plain function.
    static int s_nErrors = 0;
    const XErrorHandler pfnCounting = [](Display*, XErrorEvent*)
    {
        ++s_nErrors;
        return 0;
    };
    // The counting handler goes in before the backend is used, so that each backend call below has
    // a foreign handler to preserve.
    const XErrorHandler pfnBefore = XSetErrorHandler(pfnCounting);
    Display* pDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(pDisplay, nullptr);

    CPlatformDisplayMode mode;
    EXPECT_TRUE(CPlatformDisplay::GetCurrentMode(mode));
    std::vector<CPlatformDisplayMode> vModes;
    CPlatformDisplay::GetModes(vModes);
    EXPECT_EQ(CPlatformDisplay::SwitchMode(800, 600), QOV_DISPLAY_SWITCHED);
    EXPECT_EQ(CPlatformDisplay::SwitchMode(1000, 700), QOV_DISPLAY_NO_MODE);

    XFreePixmap(pDisplay, 0x1FFFFFFF); // no such pixmap: BadPixmap
    // XFreePixmap only queues its request. XSync sends it and waits until the server has dealt
    // with it, so the error has been delivered before the count is read. A count above 1 would
    // mean that errors from the backend's connections had leaked into this handler.
    XSync(pDisplay, False);
    EXPECT_EQ(s_nErrors, 1);
    XCloseDisplay(pDisplay);
    // XSetErrorHandler returns the handler it replaces, so this one call both restores the old
    // handler and shows which one was installed.
    EXPECT_EQ(XSetErrorHandler(pfnBefore), pfnCounting);
}

// The screen size and the display modes each trap X errors with a process-wide handler;
// threads that ask for both at once must not leave one of the traps installed.
TEST_F(PlatformDisplayTest, TrapsOfTwoThreadsTakeTurns)
{
    // This handler serves as a marker whose address is compared at the end. Without turns, thread
    // A could save it and install trap A, B save trap A and install trap B, A put the marker back,
    // and B then put trap A back for good.
    const XErrorHandler pfnMine = [](Display*, XErrorEvent*) { return 0; };
    const XErrorHandler pfnBefore = XSetErrorHandler(pfnMine);
    std::thread screen(
        []
        {
            // Many short rounds on both threads make it likely that the two traps overlap in time.
            for (int i = 0; i < 100; ++i)
            {
                int nWidth = 0;
                int nHeight = 0;
                CPlatformScreen::GetSize(nWidth, nHeight);
            }
        });
    for (int i = 0; i < 100; ++i)
    {
        std::vector<CPlatformDisplayMode> vModes;
        CPlatformDisplay::GetModes(vModes);
    }
    // The join must precede the check, or the other thread could still have its trap installed at
    // that moment.
    screen.join();
    EXPECT_EQ(XSetErrorHandler(pfnBefore), pfnMine);
}

TEST_F(PlatformDisplayTest, NoDisplayAnswersNothing)
{
    struct
    {
        bool bUnset;
        const char* pszDisplay;
        const char* pszCase;
    } const rows[] = {
        {true, "", "DISPLAY unset"},
        {false, ":4711", "a display nobody serves"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        if (row.bUnset)
        {
            unsetenv("DISPLAY");
        }
        else
        {
            setenv("DISPLAY", row.pszDisplay, 1);
        }
        // The 7s are a marker: a failed query must leave the caller's mode untouched.
        CPlatformDisplayMode mode{7, 7, 7};
        EXPECT_FALSE(CPlatformDisplay::GetCurrentMode(mode));
        EXPECT_EQ(mode, (CPlatformDisplayMode{7, 7, 7}));
        std::vector<CPlatformDisplayMode> vModes;
        CPlatformDisplay::GetModes(vModes);
        EXPECT_TRUE(vModes.empty());
        // Having no display gives the same answer as having no matching mode, so a caller cannot
        // tell the two apart from this result.
        EXPECT_EQ(CPlatformDisplay::SwitchMode(1024, 768), QOV_DISPLAY_NO_MODE);
    }
}

} // namespace
