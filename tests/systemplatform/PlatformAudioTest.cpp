// CPlatformAudio against the harness's PulseAudio, checked with pactl.
#include "PlatformAudio.h"

#include "HarnessCheck.h"
#include "PulseState.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

using qovtest::PactlVolume;
using qovtest::RunOk;

// Sets and reads the output volume through the static calls of CPlatformAudio and compares the
// result with what pactl reports for the same sink. Volumes here are raw PulseAudio units, 0x10000
// for 100%, with left and right passed separately. PULSE_SERVER decides which server is reached:
// the fixture remembers it, two tests point it at a socket that cannot answer, and the teardown
// restores it. Tests that need another channel layout add their own default sink through the
// fixture.
class PlatformAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QOV_REQUIRE_PULSE();
        m_strServer = qovtest::Env("PULSE_SERVER");
    }

    void TearDown() override
    {
        // This comes first: removing the extra sink and running pactl both have to reach the
        // harness's server, not the dead socket a test may have set.
        setenv("PULSE_SERVER", m_strServer.c_str(), 1);
        m_pSink.reset();
        RunOk("pactl set-sink-volume qov_null 100%");
    }

    // Adds a null sink with the channel map and makes it the default until the test ends.
    void UseSink(const std::string& strChannels, const std::string& strMap)
    {
        m_pSink = std::make_unique<qovtest::CExtraSink>(strChannels, strMap);
        ASSERT_TRUE(m_pSink->IsDefault());
    }

    std::string m_strServer;
    std::unique_ptr<qovtest::CExtraSink> m_pSink;
};

TEST_F(PlatformAudioTest, StereoSinkTakesBothChannels)
{
    // The last row's 0x20000 is 131072, well above the 99957 at which setWaveVolume cuts a
    // channel, so this class must pass loud values through unchanged.
    struct
    {
        uint32_t nLeft;
        uint32_t nRight;
        const char* pszCase;
    } const rows[] = {
        {0x10000, 0x10000, "100% on both"},
        {0x18000, 0x18000, "150%: amplification is not cut"},
        {0x04000, 0x0C000, "unequal channels keep their sides"},
        {0, 0, "silence"},
        {0x00100, 0x20000, "very quiet left, 200% right"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        ASSERT_TRUE(CPlatformAudio::SetOutputVolume(row.nLeft, row.nRight));
        auto mapVolume = PactlVolume();
        EXPECT_EQ(mapVolume["front-left"], row.nLeft);
        EXPECT_EQ(mapVolume["front-right"], row.nRight);
        // No row uses 1, so a read that reports success without filling in both values fails the
        // checks below.
        uint32_t nLeft = 1;
        uint32_t nRight = 1;
        ASSERT_TRUE(CPlatformAudio::GetOutputVolume(nLeft, nRight));
        EXPECT_EQ(nLeft, row.nLeft);
        EXPECT_EQ(nRight, row.nRight);
    }
}

TEST_F(PlatformAudioTest, MonoSinkTakesLeftAndReportsItTwice)
{
    UseSink("1", "mono");
    // The two sides differ so that the rule shows: taking the mean would give 0xC000 and taking
    // the louder side 0x10000, while the left alone gives 0x8000.
    ASSERT_TRUE(CPlatformAudio::SetOutputVolume(0x8000, 0x10000));
    EXPECT_EQ(PactlVolume()["mono"], 0x8000u);
    uint32_t nLeft = 0;
    uint32_t nRight = 0;
    ASSERT_TRUE(CPlatformAudio::GetOutputVolume(nLeft, nRight));
    EXPECT_EQ(nLeft, 0x8000u);
    EXPECT_EQ(nRight, 0x8000u);
}

TEST_F(PlatformAudioTest, SurroundSinkGivesOtherChannelsTheMean)
{
    UseSink("4", "front-left,front-right,rear-left,rear-right");
    ASSERT_TRUE(CPlatformAudio::SetOutputVolume(0x4000, 0xC000));
    auto mapVolume = PactlVolume();
    EXPECT_EQ(mapVolume["front-left"], 0x4000u);
    EXPECT_EQ(mapVolume["front-right"], 0xC000u);
    EXPECT_EQ(mapVolume["rear-left"], 0x8000u);
    EXPECT_EQ(mapVolume["rear-right"], 0x8000u);
    uint32_t nLeft = 0;
    uint32_t nRight = 0;
    ASSERT_TRUE(CPlatformAudio::GetOutputVolume(nLeft, nRight));
    EXPECT_EQ(nLeft, 0x4000u);
    EXPECT_EQ(nRight, 0xC000u);
}

TEST_F(PlatformAudioTest, NoServerFailsAtOnce)
{
    const std::string strAbsent = "unix:" + qovtest::HarnessDir() + "/no-such-socket";
    setenv("PULSE_SERVER", strAbsent.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    // 7 is a marker: a failed read has to leave the caller's variables as they were.
    uint32_t nLeft = 7;
    uint32_t nRight = 7;
    EXPECT_FALSE(CPlatformAudio::GetOutputVolume(nLeft, nRight));
    EXPECT_FALSE(CPlatformAudio::SetOutputVolume(0, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(nLeft, 7u);
    EXPECT_EQ(nRight, 7u);
}

// A server that accepts the connection and never answers must not hold the caller. The client
// gives up after 0.8 s; the bound leaves room for a loaded machine.
TEST_F(PlatformAudioTest, SilentServerTimesOut)
{
    const std::string strPath = qovtest::HarnessDir() + "/silent-pulse";
    const int nSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(nSocket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size must be strictly smaller, because copy() adds no terminator; the zero-filled
    // structure supplies it and needs one byte left over.
    ASSERT_LT(strPath.size(), sizeof(address.sun_path));
    strPath.copy(address.sun_path, strPath.size());
    ASSERT_EQ(bind(nSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Nothing calls accept(). The kernel completes connections into the backlog by itself, so the
    // client gets connected and then waits for a reply that does not come. A backlog of 4 has room
    // for both the read and the set below.
    ASSERT_EQ(listen(nSocket, 4), 0);
    setenv("PULSE_SERVER", ("unix:" + strPath).c_str(), 1);

    const auto start = std::chrono::steady_clock::now();
    uint32_t nLeft = 0;
    uint32_t nRight = 0;
    EXPECT_FALSE(CPlatformAudio::GetOutputVolume(nLeft, nRight));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    const auto setStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(CPlatformAudio::SetOutputVolume(0, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - setStart, std::chrono::seconds(3));
    close(nSocket);
    // Closing the socket leaves its file behind, and a later bind() to the same path would fail
    // with the address in use.
    unlink(strPath.c_str());
}

} // namespace
