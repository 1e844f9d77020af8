// The display commands through the loaded bundle, as a movie calls them, on the harness's
// Xvfb: 1920x1200 at depth 24 with the modes of tests/harness/services/xvfbmodes.sh.
#include "CocoaHelper.h"

#include "HarnessCheck.h"
#include "XrandrState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace
{

using qovtest::CallSystem;
using qovtest::ReadXrandr;
using qovtest::RunOk;

// A value of the runtime description that a movie gets from qov.initialise, such as the
// System class's screenWidth; empty when the property is not there.
std::wstring DescribedValue(const std::wstring& strProperty)
{
    std::wstring strText = qovtest::CallHandler(L"qov.initialise", L"");
    CSysStringHelper::GetSingleton()->Replace(strText, L"&lt;", L"<");
    CSysStringHelper::GetSingleton()->Replace(strText, L"&gt;", L">");
    // name<{z}>type<{z}>access<{z}>value<{!z!}>, after a class name or the previous property.
    const std::wregex property(L"(?:^|>)" + strProperty +
                               L"<\\{z\\}>[a-z]+<\\{z\\}>[a-z]+<\\{z\\}>([^<]*)<\\{!z!\\}>");
    std::wsmatch match;
    return std::regex_search(strText, match, property) ? match[1].str() : L"";
}

class DisplayCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override { QOV_REQUIRE_DISPLAY(); }
    void TearDown() override { RunOk("xrandr -s 1920x1200"); }
};

TEST_F(DisplayCommandsTest, ResolutionAndModes)
{
    EXPECT_EQ(CallSystem(L"getResolution", L"", true), L"[1920,1200,32]");
    // Xvfb's own mode first, then the harness's in the order it added them.
    EXPECT_EQ(CallSystem(L"getDisplayModes", L"", true),
              L"[[1920,1200,32],[800,600,32],[1024,768,32],[1024,768,32],[1280,1024,32]]");
}

TEST_F(DisplayCommandsTest, SetResolutionSwitchesOnlyToAnExactMode)
{
    struct
    {
        const wchar_t* pszArgs;
        int nWidth; // the screen afterwards
        int nHeight;
        const char* pszCase;
    } const rows[] = {
        {L"1024,768", 1024, 768, "a listed size"},
        {L"1000,700", 1024, 768, "no such mode: nothing changes"},
        {L"800,600,32,extra", 800, 600, "arguments past the second are ignored"},
        {L"abc,def", 800, 600, "no digits: 0 x 0, which no mode has"},
        {L"-1,-1", 800, 600, "negative"},
        {L"99999999999,99999999999", 800, 600, "past 32 bits"},
        {L"1920,1200", 1920, 1200, "back"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(CallSystem(L"setResolution", row.pszArgs), L"");
        const qovtest::CXrandrState state = ReadXrandr();
        EXPECT_EQ(state.nWidth, row.nWidth);
        EXPECT_EQ(state.nHeight, row.nHeight);
        EXPECT_EQ(CCocoaHelper::GetSingleton()->GetScreenWidth(), std::to_wstring(row.nWidth));
        EXPECT_EQ(CCocoaHelper::GetSingleton()->GetScreenHeight(), std::to_wstring(row.nHeight));
        EXPECT_EQ(DescribedValue(L"screenWidth"), std::to_wstring(row.nWidth));
        EXPECT_EQ(DescribedValue(L"screenHeight"), std::to_wstring(row.nHeight));
        EXPECT_EQ(CallSystem(L"getResolution", L"", true), L"[" + std::to_wstring(row.nWidth) +
                                                               L"," + std::to_wstring(row.nHeight) +
                                                               L",32]");
    }
}

TEST_F(DisplayCommandsTest, NoDisplay)
{
    const std::string strDisplay = qovtest::Env("DISPLAY");
    unsetenv("DISPLAY");
    EXPECT_EQ(CallSystem(L"getResolution", L"", true), L"[]");
    EXPECT_EQ(CallSystem(L"getDisplayModes", L"", true), L"[]");
    EXPECT_EQ(CallSystem(L"setResolution", L"1024,768"), L"");
    setenv("DISPLAY", strDisplay.c_str(), 1);
    EXPECT_EQ(ReadXrandr().nWidth, 1920);
}

} // namespace
