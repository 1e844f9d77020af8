// A movie's calls through the player reach the handler and come back as the handler answered,
// with its result escaping undone: the rows of calls.txt, played by the AS3 movie (Haxe) and
// by the AS2 movie (SWF 8, written by tests/player/swf8.py), against what qovhost answers for
// the same requests.

#include "HarnessCheck.h"
#include "PlayerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

struct CCallRow
{
    char cKind;
    std::string strName;
    std::string strArgs;
};

std::vector<CCallRow> CallRows()
{
    std::ifstream in(QOV_SOURCE_DIR "/tests/player/calls.txt");
    std::vector<CCallRow> vRows;
    std::string strLine;
    while (std::getline(in, strLine))
    {
        if (strLine.empty() || strLine[0] == '#')
        {
            continue;
        }
        std::istringstream fields(strLine);
        CCallRow row;
        std::string strKind;
        std::getline(fields, strKind, '\t');
        std::getline(fields, row.strName, '\t');
        std::getline(fields, row.strArgs);
        row.cKind = strKind.empty() ? '=' : strKind[0];
        vRows.push_back(row);
    }
    return vRows;
}

std::string ReplaceAll(std::string strText, const std::string& strFrom, const std::string& strTo)
{
    for (std::size_t n = strText.find(strFrom); n != std::string::npos;
         n = strText.find(strFrom, n + strTo.size()))
    {
        strText.replace(n, strFrom.size(), strTo);
    }
    return strText;
}

// What the movie must receive for a handler answer: backslashes halved while the form has not
// called qov.flash9ready, then the three entities undone.
std::string MovieText(const std::string& strAnswer, bool bFlash9Ready)
{
    std::string strText = bFlash9Ready ? strAnswer : ReplaceAll(strAnswer, "\\\\", "\\");
    strText = ReplaceAll(strText, "&quot;", "\"");
    strText = ReplaceAll(strText, "&lt;", "<");
    return ReplaceAll(strText, "&gt;", ">");
}

// The texts a movie in form 0 named "calls" must receive, row by row, from qovhost serve.
std::vector<std::string> ExpectedTexts(const std::vector<CCallRow>& vRows)
{
    const std::string strDir = qovtest::HarnessDir();
    const std::string strIn = strDir + "/player-calls.in";
    const std::string strOut = strDir + "/player-calls.out";
    {
        std::ofstream in(strIn);
        for (const CCallRow& row : vRows)
        {
            in << nlohmann::json{{"name", row.strName}, {"form", "0"}, {"args", row.strArgs}}.dump()
               << "\n";
        }
    }
    const std::string strCommand = std::string(QOV_BINARY_DIR) + "/qovhost --no-gui --base '" +
                                   qovtest::PlayerTestBase() + "' --form 0:calls serve <'" + strIn +
                                   "' >'" + strOut + "' 2>/dev/null";
    EXPECT_EQ(std::system(strCommand.c_str()), 0);
    std::ifstream out(strOut);
    std::vector<std::string> vTexts;
    std::string strLine;
    bool bFlash9Ready = false;
    while (std::getline(out, strLine))
    {
        const nlohmann::json line = nlohmann::json::parse(strLine, nullptr, false);
        if (!line.is_object() || !line.contains("answer"))
        {
            continue;
        }
        const std::size_t nRow = vTexts.size();
        // The runtime description names the running application.
        std::string strText = ReplaceAll(line["answer"].get<std::string>(),
                                         "ppsv<{z}>qovhost<{!z!}>", "ppsv<{z}>qovplayer<{!z!}>");
        strText = ReplaceAll(strText, "ppsv&lt;{z}&gt;qovhost&lt;{!z!}&gt;",
                             "ppsv&lt;{z}&gt;qovplayer&lt;{!z!}&gt;");
        vTexts.push_back(MovieText(strText, bFlash9Ready));
        bFlash9Ready =
            bFlash9Ready || (nRow < vRows.size() && vRows[nRow].strName == "qov.flash9ready");
    }
    EXPECT_EQ(vTexts.size(), vRows.size());
    return vTexts;
}

// The movie's reports "I TEXT", one per row, in order.
std::vector<std::string> PlayCalls(const std::string& strMovie)
{
    qovtest::CPlayerProcess player;
    if (!player.Start({"--base", qovtest::PlayerTestBase(), "--form", "0:calls=" + strMovie}))
    {
        return {};
    }
    EXPECT_TRUE(player.WaitForDone(1)) << player.Stderr();
    std::vector<std::string> vTexts;
    for (const std::string& strText : player.Texts(0))
    {
        if (strText.rfind("vars ", 0) == 0)
        {
            EXPECT_EQ(strText, "vars 0 calls");
            continue;
        }
        if (strText == "done")
        {
            break;
        }
        const std::string strIndex = std::to_string(vTexts.size()) + " ";
        EXPECT_EQ(strText.substr(0, strIndex.size()), strIndex);
        vTexts.push_back(strText.substr(std::min(strText.size(), strIndex.size())));
    }
    EXPECT_EQ(player.Stop(SIGTERM), 0) << player.Stderr();
    return vTexts;
}

// bEmptyAsNull: Ruffle 0.6.0 hands an AS2 movie an empty answer as the text "null".
void CheckCalls(const std::string& strMovie, bool bEmptyAsNull)
{
    const std::vector<CCallRow> vRows = CallRows();
    ASSERT_GT(vRows.size(), 20u);
    std::vector<std::string> vBefore = ExpectedTexts(vRows);
    const std::vector<std::string> vMovie = PlayCalls(strMovie);
    std::vector<std::string> vAfter = ExpectedTexts(vRows);
    for (std::vector<std::string>* pTexts : {&vBefore, &vAfter})
    {
        for (std::string& strText : *pTexts)
        {
            strText = bEmptyAsNull && strText.empty() ? "null" : strText;
        }
    }
    ASSERT_EQ(vMovie.size(), vRows.size());
    for (std::size_t i = 0; i < vRows.size(); ++i)
    {
        if (vRows[i].cKind == '=')
        {
            EXPECT_EQ(vMovie[i], vBefore[i]) << "row " << i << ": " << vRows[i].strName;
        }
        else if (vRows[i].cKind == 'n')
        {
            for (const std::string* pText :
                 {&vMovie[i], static_cast<const std::string*>(&vBefore[i])})
            {
                EXPECT_TRUE(!pText->empty() &&
                            pText->find_first_not_of("0123456789") == std::string::npos)
                    << "row " << i << ": " << vRows[i].strName << " gave " << *pText;
            }
        }
        else
        {
            EXPECT_TRUE(vMovie[i] == vBefore[i] || vMovie[i] == vAfter[i])
                << "row " << i << ": " << vRows[i].strName << " gave " << vMovie[i] << ", qovhost "
                << vBefore[i] << " and then " << vAfter[i];
        }
    }
}

} // namespace

TEST(PlayerCalls, As3MovieReceivesWhatTheHandlerAnswers)
{
    QOV_REQUIRE_DISPLAY();
    QOV_REQUIRE_PULSE();
    CheckCalls(qovtest::PlayerTestMovie("TestMovie.swf"), false);
}

TEST(PlayerCalls, As2MovieReceivesTheSameTexts)
{
    QOV_REQUIRE_DISPLAY();
    QOV_REQUIRE_PULSE();
    // The same texts, but for the empty answers (a quirk of Ruffle's AS2 side).
    CheckCalls(qovtest::PlayerTestMovie("CallsMovieAs2.swf"), true);
}

TEST(PlayerCalls, EscapesRoundTripExactly)
{
    // The rows whose texts are known here, independently of qovhost.
    QOV_REQUIRE_DISPLAY();
    const std::vector<std::string> vTexts = PlayCalls(qovtest::PlayerTestMovie("TestMovie.swf"));
    const std::vector<CCallRow> vRows = CallRows();
    ASSERT_EQ(vTexts.size(), vRows.size());
    std::map<std::string, std::string> mapSeen;
    for (std::size_t i = 0; i < vRows.size(); ++i)
    {
        mapSeen.emplace(vRows[i].strName + "\t" + vRows[i].strArgs, vTexts[i]);
    }
    const std::pair<const char*, const char*> table[] = {
        {"qov.hasEI\t", "yes"},
        {"qov.initppsv\t", "invalid"},
        {"qov.initforms\t", "calls<{!z!}>standard<{!z!}>thisForm<{!z!!}>"},
        {"qov.Extensions.PlayerTest.echo\t<{vard}>&quot;héllo 日本 😀&quot;", "\"héllo 日本 😀\""},
        // Inner quotes of a string travel as @q@; & < > come back as themselves.
        {"qov.Extensions.PlayerTest.echo\t<{vard}>&quot;a@q@b@amp@c&lt;d&gt;e@c@f&apos;g&quot;",
         "\"a@q@b&c<d>e,f'g\""},
        // The form has not called qov.flash9ready yet: the handler doubles, the player halves.
        {"qov.Extensions.PlayerTest.echo\t<{vard}>&quot;back\\slash \\\\ two&quot;",
         "\"back\\slash \\\\ two\""},
        // An array keeps its quotes.
        {"qov.Extensions.PlayerTest.echoRaw\t<{vard}>&quot;[1@c@@q@x@q@@c@@q@a\\b@q@]&quot;",
         "[1,\"x\",\"a\\b\"]"},
        {"qov.System.getMasterVolume\t", "0"},
        {"qov.System.setResolution\t<{vard}>&quot;1&quot;,&quot;1&quot;", ""},
        // The shell reads four backslashes within double quotes as two.
        {"qov.System.execStdOut\t<{vard}>&quot;printf %s @q@say \\@q@hi\\@q@ &lt;b&gt; @amp@ "
         "back\\\\\\\\slash 😀@q@&quot;",
         "\"say @q@hi@q@ <b> & back\\\\slash 😀\""},
    };
    for (const auto& row : table)
    {
        ASSERT_EQ(mapSeen.count(row.first), 1u) << row.first;
        EXPECT_EQ(mapSeen[row.first], row.second) << row.first;
    }
}
