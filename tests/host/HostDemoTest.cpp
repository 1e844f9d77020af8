// qovhost demo end to end: with the harness's display and sound server, and on a machine
// without either, where it must still end well and say why the values are failure values.
#include "HarnessCheck.h"
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/utsname.h>
#include <vector>

using qovtest::CHostEnv;
using qovtest::RunHost;

namespace
{

// The narrated calls, in the order a movie makes them.
const std::vector<std::string> g_vCalls = {
    "qov.initialise()",
    "qov.initforms()",
    "qov.System.getResolution()",
    "qov.System.getDisplayModes()",
    "qov.System.getNumberOfVolumes()",
    "qov.System.getVolumeName(\"0\")",
    "qov.System.getFreeSpace(\"0\")",
    "qov.System.getTotalSpace(\"0\")",
    "qov.System.getWaveVolume()",
    "qov.System.getlocalTime()",
    "qov.System.execStdOut(\"uname -sr\")",
};

// The text after "label" on the first line below the call's line.
std::string Shown(const std::string& strOut, const std::string& strCall,
                  const std::string& strLabel)
{
    const std::string::size_type nCall = strOut.find("\n" + strCall + "\n");
    if (nCall == std::string::npos)
    {
        return "<no call " + strCall + ">";
    }
    const std::string strKey = "\n  " + strLabel + ":";
    std::string::size_type nLabel = strOut.find(strKey, nCall + 1);
    if (nLabel == std::string::npos)
    {
        return "<no " + strLabel + " for " + strCall + ">";
    }
    nLabel += strKey.size();
    nLabel = strOut.find_first_not_of(' ', nLabel);
    return strOut.substr(nLabel, strOut.find('\n', nLabel) - nLabel);
}

std::string UnameSr()
{
    utsname names{};
    uname(&names);
    return std::string(names.sysname) + " " + names.release;
}

void ExpectEveryCallInOrder(const std::string& strOut)
{
    std::string::size_type nFrom = 0;
    for (const std::string& strCall : g_vCalls)
    {
        const std::string::size_type nAt = strOut.find("\n" + strCall + "\n", nFrom);
        ASSERT_NE(nAt, std::string::npos) << strCall << " missing or out of order:\n" << strOut;
        nFrom = nAt + 1;
    }
}

} // namespace

TEST(HostDemo, RunsWithTheServices)
{
    QOV_REQUIRE_DISPLAY();
    QOV_REQUIRE_PULSE();
    const qovtest::CHostRun run = RunHost({"--no-gui", "demo"});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    ExpectEveryCallInOrder(run.strOut);
    EXPECT_NE(run.strOut.find("Registered modules: qov.System\n"), std::string::npos) << run.strOut;

    // Xvfb's screen, and the modes the harness added to it.
    const std::string strResolution = Shown(run.strOut, "qov.System.getResolution()", "answer");
    EXPECT_EQ(strResolution.rfind("[", 0), 0u) << strResolution;
    EXPECT_NE(strResolution, "[]");
    EXPECT_NE(Shown(run.strOut, "qov.System.getDisplayModes()", "answer").find("[800,600,"),
              std::string::npos)
        << run.strOut;
    EXPECT_EQ(run.strOut.find("[] is the failure value"), std::string::npos) << run.strOut;
    // The harness's sink answers; its level may be anything another test left.
    EXPECT_EQ(run.strOut.find("no PulseAudio server"), std::string::npos) << run.strOut;
    EXPECT_NE(Shown(run.strOut, "qov.System.getWaveVolume()", "answer").find_first_of("0123456789"),
              std::string::npos);

    // Raw answers keep the handler's escapes; values are what the movie reads.
    EXPECT_EQ(Shown(run.strOut, "qov.System.execStdOut(\"uname -sr\")", "value"), UnameSr());
    EXPECT_EQ(Shown(run.strOut, "qov.System.execStdOut(\"uname -sr\")", "answer"),
              "&quot;" + UnameSr());
    const std::string strTime = Shown(run.strOut, "qov.System.getlocalTime()", "answer");
    EXPECT_EQ(strTime.rfind("&quot;", 0), 0u) << strTime;
    EXPECT_EQ(Shown(run.strOut, "qov.initforms()", "value"),
              "main<{!z!}>standard<{!z!}>thisForm<{!z!!}>");
    EXPECT_NE(run.strOut.find("screen " + qovtest::Env("QOV_HARNESS_SCREEN_WIDTH") + "x"),
              std::string::npos)
        << run.strOut;
}

TEST(HostDemo, RunsHeadlessAndSaysWhy)
{
    const std::string strPrivate = qovtest::HarnessDir();
    ASSERT_FALSE(strPrivate.empty()) << "run through tests/harness/run";
    // No display, a sound server socket that does not exist, a system bus that is not there.
    const std::string strNoPulse = "unix:" + strPrivate + "/no-pulse-here";
    const std::string strNoBus = "unix:path=" + strPrivate + "/no-bus-here";
    const std::string strNoRuntime = strPrivate + "/no-runtime-here";
    const CHostEnv env = {
        {"DISPLAY", nullptr},
        {"WAYLAND_DISPLAY", nullptr},
        {"XDG_RUNTIME_DIR", nullptr},
        {"PULSE_SERVER", strNoPulse.c_str()},
        {"PULSE_RUNTIME_PATH", strNoRuntime.c_str()},
        {"DBUS_SYSTEM_BUS_ADDRESS", strNoBus.c_str()},
    };
    // Without --no-gui too: nothing in the session opens a message box.
    for (const std::vector<std::string>& vArgs :
         {std::vector<std::string>{"--no-gui", "demo"}, std::vector<std::string>{"demo"}})
    {
        const qovtest::CHostRun run = RunHost(vArgs, {}, env);
        EXPECT_EQ(run.nStatus, 0) << run.strErr;
        ExpectEveryCallInOrder(run.strOut);

        EXPECT_EQ(Shown(run.strOut, "qov.System.getResolution()", "answer"), "[]");
        EXPECT_EQ(Shown(run.strOut, "qov.System.getDisplayModes()", "answer"), "[]");
        EXPECT_NE(run.strOut.find("DISPLAY is not set"), std::string::npos) << run.strOut;
        EXPECT_EQ(Shown(run.strOut, "qov.System.getWaveVolume()", "answer"), "0");
        EXPECT_NE(run.strOut.find("no PulseAudio server"), std::string::npos) << run.strOut;
        // What needs no service still answers.
        EXPECT_EQ(Shown(run.strOut, "qov.System.execStdOut(\"uname -sr\")", "value"), UnameSr());
        EXPECT_NE(Shown(run.strOut, "qov.System.getNumberOfVolumes()", "value"), "0");
    }
}

TEST(HostDemo, WithoutTheSystemBundleSaysWhatIsMissing)
{
    const std::string strPrivate = qovtest::HarnessDir();
    ASSERT_FALSE(strPrivate.empty()) << "run through tests/harness/run";
    const qovtest::CHostRun run = RunHost({"--no-gui", "--base", strPrivate, "demo"});
    EXPECT_EQ(run.nStatus, 1);
    EXPECT_NE(run.strErr.find("Initialise failed"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strOut.find("The System module (qov.System) is not registered"),
              std::string::npos)
        << run.strOut;
}
