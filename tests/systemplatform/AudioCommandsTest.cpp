// The volume commands through the loaded bundle, as a movie calls them, checked with pactl.
#include "HarnessCheck.h"
#include "PulseState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace
{

using qovtest::CallSystem;
using qovtest::PactlVolume;
using qovtest::RunOk;
using qovtest::RunOutput;

// Sends volume commands to the bundle as text and checks the result from two sides: pactl shows
// what the sound server holds, and the get command shows how that reads back. A volume travels as
// one decimal number with the left channel in the low 16 bits and the right in the high 16, where
// 0x0100 means 100% and one step is 256 raw PulseAudio units. The tests share the server's sink
// qov_null, so the teardown puts it back to 100% for whichever test runs next.
class AudioCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override { QOV_REQUIRE_PULSE(); }
    void TearDown() override { RunOk("pactl set-sink-volume qov_null 100%"); }
};

TEST_F(AudioCommandsTest, WaveVolumeRoundTrip)
{
    // For 8388800, which is 0x008000C0, the left half 0xC0 gives 192 * 256 = 49152 raw units and
    // the right half 0x80 gives 128 * 256 = 32768. A cut channel reads back smaller than it was
    // sent: 99957 / 256 = 390.46 rounds to 390, which is 0x0186.
    struct
    {
        const wchar_t* pszSet;
        const wchar_t* pszGet;
        const char* pszPactl; // front-left, front-right raw volumes
        const char* pszCase;
    } const rows[] = {
        {L"16777472", L"16777472", "65536 65536", "0x01000100: 100% on both channels"},
        {L"25166208", L"25166208", "98304 98304", "0x01800180: 150% on both"},
        {L"8388800", L"8388800", "49152 32768", "0x008000C0: left 75%, right 50%"},
        {L"0", L"0", "0 0", "silence"},
        {L"12abc", L"12", "3072 0", "digits up to the first other character"},
        {L"abc", L"0", "0 0", "no digits sets 0"},
        // Each channel is cut at PulseAudio's user-interface maximum, 99957 (+11 dB), which
        // reads back as 0x0186.
        {L"-1", L"25559430", "99957 99957", "all bits: both channels cut from 0xFFFF"},
        {L"25559430", L"25559430", "99840 99840", "0x01860186: just below the maximum"},
        {L"25624967", L"25559430", "99957 99957", "0x01870187: just above, cut"},
        {L"8454143", L"8388998", "99957 32768", "0x0080FFFF: only the loud left is cut"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(CallSystem(L"setWaveVolume", row.pszSet), L"");
        // sed reduces the line that names both channels to its two raw numbers, so percentages and
        // decibels play no part. The output keeps its line end, hence the newline added to the
        // expected text.
        EXPECT_EQ(RunOutput("pactl get-sink-volume @DEFAULT_SINK@ | "
                            "sed -n 's/.*front-left: \\([0-9]*\\) .*front-right: \\([0-9]*\\) .*/"
                            "\\1 \\2/p'"),
                  std::string(row.pszPactl) + "\n");
        EXPECT_EQ(CallSystem(L"getWaveVolume", L"", true), row.pszGet);
    }
}

TEST_F(AudioCommandsTest, WaveVolumeIgnoresArgumentsOfGet)
{
    ASSERT_TRUE(RunOk("pactl set-sink-volume qov_null 50% 25%"));
    // 0x4000 / 256 = 0x40 right, 0x8000 / 256 = 0x80 left
    EXPECT_EQ(CallSystem(L"getWaveVolume", L"1,2,3"), L"4194432");
}

// Volumes set by others need not be multiples of 256: each channel reads back rounded to
// the nearest step, and one louder than 0xFFFF steps reads as 0xFFFF.
TEST_F(AudioCommandsTest, WaveVolumeReadsOthersSettingsRounded)
{
    struct
    {
        const char* pszPactl; // front-left, front-right raw volumes
        const wchar_t* pszGet;
        const char* pszCase;
    } const rows[] = {
        {"32895 32640", L"8388736", "128.496 and 127.5 steps both read as 0x80"},
        {"127 128", L"65536", "0.496 steps read as 0, 0.5 as 1"},
        {"16777216 65536", L"16842751", "left past 0xFFFF steps reads 0xFFFF, right 0x0100"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        // pactl has to set these values, because setWaveVolume works in whole steps of 256 and
        // could not produce 127 or 32895.
        ASSERT_TRUE(RunOk(std::string("pactl set-sink-volume qov_null ") + row.pszPactl));
        EXPECT_EQ(CallSystem(L"getWaveVolume", L"", true), row.pszGet);
    }
}

// A mono sink takes the left half and reports it in both; on a sink with more channels
// the halves set front-left and front-right, and the others take their mean.
TEST_F(AudioCommandsTest, WaveVolumeOnMonoAndSurroundSinks)
{
    struct
    {
        const char* pszChannels;
        const char* pszMap;
        const wchar_t* pszSet;
        std::map<std::string, uint32_t> mapPactl;
        const wchar_t* pszGet;
        const char* pszCase;
    } const rows[] = {
        {"1",
         "mono",
         L"12583040",
         {{"mono", 0x8000}},
         L"8388736",
         "0x00C00080: mono takes left 50% and reads 0x00800080"},
        {"4",
         "front-left,front-right,rear-left,rear-right",
         L"12582976",
         {{"front-left", 0x4000},
          {"front-right", 0xC000},
          {"rear-left", 0x8000},
          {"rear-right", 0x8000}},
         L"12582976",
         "0x00C00040: the rear channels take the mean"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        // The extra sink lives for one pass of the loop. It must be the default, since the
        // commands name no sink and would otherwise act on another one.
        const qovtest::CExtraSink sink(row.pszChannels, row.pszMap);
        ASSERT_TRUE(sink.IsDefault());
        EXPECT_EQ(CallSystem(L"setWaveVolume", row.pszSet), L"");
        // Comparing the whole map also catches a missing or an additional channel. The rear value
        // is (0x4000 + 0xC000) / 2 = 0x8000.
        EXPECT_EQ(PactlVolume(), row.mapPactl);
        EXPECT_EQ(CallSystem(L"getWaveVolume", L"", true), row.pszGet);
    }
}

TEST_F(AudioCommandsTest, MasterVolumeIsZeroAndChangesNothing)
{
    // 40% differs both from 0 and from the 100% that 16777472 would set, so a command that did
    // take effect would show up in the comparison.
    ASSERT_TRUE(RunOk("pactl set-sink-volume qov_null 40%"));
    const std::string strBefore = RunOutput("pactl get-sink-volume @DEFAULT_SINK@");
    EXPECT_EQ(CallSystem(L"setMasterVolume", L"16777472"), L"");
    EXPECT_EQ(RunOutput("pactl get-sink-volume @DEFAULT_SINK@"), strBefore);
    EXPECT_EQ(CallSystem(L"getMasterVolume", L"x"), L"0");
}

TEST_F(AudioCommandsTest, NoServerReadsZero)
{
    const std::string strServer = qovtest::Env("PULSE_SERVER");
    setenv("PULSE_SERVER", ("unix:" + qovtest::HarnessDir() + "/no-such-socket").c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CallSystem(L"getWaveVolume", L"", true), L"0");
    EXPECT_EQ(CallSystem(L"setWaveVolume", L"0"), L"");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The variable applies to the whole process and to the pactl it starts, so it must be back
    // before the next line asks the harness's server. The checks above are EXPECT, which carry on
    // after a failure, so this line is still reached.
    setenv("PULSE_SERVER", strServer.c_str(), 1);
    EXPECT_NE(RunOutput("pactl get-sink-volume qov_null").find("65536"), std::string::npos)
        << "the set without a server must not have reached the harness's server";
}

} // namespace
