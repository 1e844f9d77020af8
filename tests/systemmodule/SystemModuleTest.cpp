// The module's command map, result shapes, argument counts and the clock, through the loaded
// bundle.
#include "SystemModuleFixture.h"

#include "PlatformClock.h"
#include "qov/CommandsPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

using qovtest::CSystemModuleTest;
using qovtest::MovieString;
using CArgs = std::vector<std::wstring>;

namespace
{

// The module as the handler registered it.
CCommandsPlugin& SystemModule()
{
    return *CCommandsHandler::GetSingleton()->m_mapPlugins.at(L"qov.System");
}

// Puts TZ and a fixed clock in place for one scope.
class CClockScope
{
public:
    CClockScope(const char* pszZone, std::time_t nTime)
    {
        const char* pszOld = std::getenv("TZ");
        m_bHadZone = pszOld != nullptr;
        m_strOldZone = pszOld ? pszOld : "";
        setenv("TZ", pszZone, 1);
        CPlatformClock::SetFixedTime(nTime);
    }
    ~CClockScope()
    {
        CPlatformClock::SetFixedTime(std::nullopt);
        m_bHadZone ? setenv("TZ", m_strOldZone.c_str(), 1) : unsetenv("TZ");
    }

private:
    bool m_bHadZone;
    std::string m_strOldZone;
};

std::time_t Utc(int nHour, int nMinute)
{
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 1;
    tm.tm_hour = nHour;
    tm.tm_min = nMinute;
    return timegm(&tm);
}

} // namespace

TEST_F(CSystemModuleTest, CommandMapHoldsTheSeventeenNamesInOrder)
{
    const CArgs expected = {
        L"exec",          L"execStdOut",      L"execUnicode",        L"getDisplayModes",
        L"getFreeSpace",  L"getMasterVolume", L"getNumberOfVolumes", L"getResolution",
        L"getTotalSpace", L"getVolumeName",   L"getWaveVolume",      L"getlocalTime",
        L"restart",       L"setMasterVolume", L"setResolution",      L"setWaveVolume",
        L"shutDown"};
    CArgs names;
    for (const auto& [strName, pCommand] : SystemModule().m_mapCommands)
    {
        ASSERT_NE(pCommand, nullptr) << strName.size();
        EXPECT_EQ(pCommand->GetMethodName(), strName);
        names.push_back(strName);
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(SystemModule().m_strVersion, L"1.0.0");
}

TEST_F(CSystemModuleTest, ResultShapes)
{
    std::wstring strValue;
    // Quoted: the output unchanged inside the quotes, inner quotes and brackets included.
    ASSERT_TRUE(MovieString(Call(L"execStdOut", {L"printf '\"hi\" [x] a\\\\b'"}), strValue));
    EXPECT_EQ(strValue, L"\"hi\" [x] a\\b");
    // Nothing written gives exactly the two quotes.
    EXPECT_EQ(Call(L"execStdOut", {L"true"}), L"&quot;&quot;");
    // An array: three numbers, or nothing when the display cannot be read.
    const std::wstring strResolution = Call(L"getResolution", {});
    EXPECT_TRUE(std::regex_match(std::string(strResolution.begin(), strResolution.end()),
                                 std::regex(R"(\[(\d+,\d+,\d+)?\])")))
        << std::string(strResolution.begin(), strResolution.end());
    // The getters that pass their operation's text through give a number (or a quoted name).
    for (const wchar_t* pszMethod : {L"getNumberOfVolumes", L"getWaveVolume", L"getMasterVolume"})
    {
        const std::wstring strAnswer = Call(pszMethod, {});
        EXPECT_TRUE(
            std::regex_match(std::string(strAnswer.begin(), strAnswer.end()), std::regex(R"(\d+)")))
            << std::string(strAnswer.begin(), strAnswer.end());
    }
}

TEST_F(CSystemModuleTest, EachCommandKeepsItsOwnLatestResult)
{
    CCommandsHandlerForm& form = m_form;
    CCommand* pStdOut = SystemModule().GetCommand(L"execStdOut");
    CCommand* pTime = SystemModule().GetCommand(L"getlocalTime");
    ASSERT_NE(pStdOut, nullptr);
    ASSERT_NE(pTime, nullptr);
    EXPECT_STREQ(pStdOut->OnExecute(form, {L"echo first"}), L"\"first\n\"");
    pTime->OnExecute(form, {});
    EXPECT_EQ(pStdOut->m_strReturn, L"\"first\n\"");
    // A call that runs nothing leaves no text of the one before.
    EXPECT_STREQ(pStdOut->OnExecute(form, {}), L"");
}

// Through the handler the answer is released once encoded: a long output is not kept by the
// command.
TEST_F(CSystemModuleTest, TheHandlerTakesTheAnswerOver)
{
    std::wstring strValue;
    ASSERT_TRUE(qovtest::MovieString(
        Call(L"execStdOut", {L"head -c 1000000 /dev/zero | tr '\\0' x"}), strValue));
    EXPECT_EQ(strValue.size(), 1000000u);
    CCommand* pStdOut = SystemModule().GetCommand(L"execStdOut");
    ASSERT_NE(pStdOut, nullptr);
    EXPECT_TRUE(pStdOut->m_strReturn.empty());
    EXPECT_LT(pStdOut->m_strReturn.capacity(), 1000u);
}

TEST_F(CSystemModuleTest, WrongArgumentCounts)
{
    const CClockScope clock("UTC0", Utc(14, 30));
    // The volume setters are given the current level, so that nothing changes.
    const std::wstring strWave = Call(L"getWaveVolume", {});
    const std::wstring strMaster = Call(L"getMasterVolume", {});
    struct CCase
    {
        const wchar_t* pszMethod;
        CArgs vArgs;
        // An answer to compare with, when the answer is not the empty text.
        std::optional<CArgs> vSameAs;
    };
    const CCase cases[] = {
        // missing arguments: the empty answer, nothing run
        {L"getVolumeName", {}, {}},
        {L"getFreeSpace", {}, {}},
        {L"getTotalSpace", {}, {}},
        {L"setWaveVolume", {}, {}},
        {L"setMasterVolume", {}, {}},
        {L"setResolution", {}, {}},
        {L"setResolution", {L"0"}, {}},
        {L"execStdOut", {}, {}},
        // extra arguments are ignored
        {L"getVolumeName", {L"0", L"x"}, CArgs{L"0"}},
        {L"getFreeSpace", {L"/nonexistent-qov", L"x"}, CArgs{L"/nonexistent-qov"}},
        {L"getTotalSpace", {L"/", L"x"}, CArgs{L"/"}},
        {L"getDisplayModes", {L"x"}, CArgs{}},
        {L"getResolution", {L"x", L"y"}, CArgs{}},
        {L"setWaveVolume", {strWave, L"x"}, {}},
        {L"setMasterVolume", {strMaster, L"x"}, {}},
        // no mode of 0 x 0: the display stays as it is
        {L"setResolution", {L"0", L"0", L"x"}, {}},
        {L"execStdOut", {L"echo one", L"echo two"}, CArgs{L"echo one"}},
        // commands that read no argument take any number
        {L"getNumberOfVolumes", {L"x", L"y"}, CArgs{}},
        {L"getWaveVolume", {L"x"}, CArgs{}},
        {L"getMasterVolume", {}, CArgs{L"x"}},
        {L"getMasterVolume", {L"x", L"y"}, CArgs{L"x"}},
        {L"getlocalTime", {L"x"}, CArgs{}},
    };
    for (const CCase& c : cases)
    {
        const std::wstring strAnswer = Call(c.pszMethod, c.vArgs);
        const std::wstring strExpected = c.vSameAs ? Call(c.pszMethod, *c.vSameAs) : L"";
        EXPECT_EQ(strAnswer, strExpected)
            << std::string(c.pszMethod, c.pszMethod + wcslen(c.pszMethod)) << " with "
            << c.vArgs.size() << " arguments";
    }
}

TEST_F(CSystemModuleTest, LocalTimeAtFixedTimes)
{
    struct CCase
    {
        const char* pszZone;
        std::time_t nTime;
        const wchar_t* pszExpected;
    };
    const CCase cases[] = {
        {"UTC0", Utc(9, 5), L" 9:05"},    // an hour below ten keeps its leading blank
        {"UTC0", Utc(14, 30), L"14:30"},  // afternoon, 24-hour clock
        {"UTC0", Utc(0, 0), L" 0:00"},    // midnight
        {"UTC0", Utc(23, 59), L"23:59"},  // the last minute of the day
        {"QOV-2", Utc(22, 30), L" 0:30"}, // two hours east: the next day
        {"QOV+5", Utc(3, 7), L"22:07"},   // five hours west: the day before
    };
    for (const CCase& c : cases)
    {
        const CClockScope clock(c.pszZone, c.nTime);
        std::wstring strValue;
        ASSERT_TRUE(MovieString(Call(L"getlocalTime", {}), strValue));
        EXPECT_EQ(strValue, c.pszExpected) << c.pszZone << " " << c.nTime;
    }
}
