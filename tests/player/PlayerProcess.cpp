/*
 * Launches a player binary as a child process and watches it from a test. Start sets up the
 * arguments, environment and stderr file, then spawns the child. The child writes to a report
 * file, which the waiting methods poll through Reports, parsing it afresh on each pass. Exited is
 * the non-blocking check that reaps the child and records its status, and both waits and Stop go
 * through it. Start has to come first, and the report and stderr files last until the destructor
 * removes them, so a test can still read them after Stop.
 */
#include "PlayerProcess.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qovtest
{

namespace
{

// Shared by WaitForDone and WaitForReport; Stop and FindWindow use 60 s limits of their own.
constexpr auto QOV_TEST_GUARD = std::chrono::seconds(120);

} // namespace

std::string PlayerTestBase()
{
    return QOV_PLAYER_TEST_DIR "/base";
}

std::string PlayerTestMovie(const std::string& strName)
{
    return QOV_PLAYER_TEST_DIR "/movies/" + strName;
}

// Malformed or cut-off escapes are copied through unchanged, so "50%" stays "50%". Decoded output
// is not scanned again: "%2541" gives "%41", not "A".
std::string PercentDecode(const std::string& strText)
{
    std::string strOut;
    auto Hex = [](char c) -> int
    {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        if (strText[i] == '%' && i + 2 < strText.size() && Hex(strText[i + 1]) >= 0 &&
            Hex(strText[i + 2]) >= 0)
        {
            // For "%C3" this is 12 * 16 + 3 = 195, one raw byte. A UTF-8 character such as é
            // arrives as two escapes, and its bytes simply end up side by side.
            strOut += static_cast<char>(Hex(strText[i + 1]) * 16 + Hex(strText[i + 2]));
            i += 2;
        }
        else
        {
            strOut += strText[i];
        }
    }
    return strOut;
}

// A pid of -1 means there is no child to signal or wait for; a status of -1 means no normal exit
// has been seen.
CPlayerProcess::CPlayerProcess() : m_nPid(-1), m_nStatus(-1) {}

CPlayerProcess::~CPlayerProcess()
{
    if (m_nPid > 0)
    {
        Stop(SIGTERM);
    }
    // The name is still empty if Start was never called or gave up outside the harness, and then
    // there is nothing to remove.
    if (!m_strReport.empty())
    {
        unlink(m_strReport.c_str());
        unlink(m_strErr.c_str());
    }
}

bool CPlayerProcess::Start(const std::vector<std::string>& vArgs)
{
    return Start(std::string(QOV_BINARY_DIR) + "/qovplayer", vArgs);
}

bool CPlayerProcess::Start(const std::string& strPlayer, const std::vector<std::string>& vArgs)
{
    const char* pszHarness = std::getenv("QOV_HARNESS_DIR");
    if (!pszHarness || !*pszHarness)
    {
        ADD_FAILURE() << "qovplayer not started: run the tests through tests/harness/run";
        return false;
    }
    m_strReport = TempPath("qovplayer-test", "report");
    m_strErr = TempPath("qovplayer-test", "stderr");
    // These pointers borrow from strPlayer and vArgs, which both outlive the spawn call. argv[0]
    // is the player's path.
    std::vector<char*> vArgv{const_cast<char*>(strPlayer.c_str())};
    for (const std::string& strArg : vArgs)
    {
        vArgv.push_back(const_cast<char*>(strArg.c_str()));
    }
    vArgv.push_back(nullptr);
    std::vector<std::string> vEnv;
    for (char** ppsz = environ; *ppsz; ++ppsz)
    {
        const std::string strEntry = *ppsz;
        // rfind with position 0 can match just at the start, so this is a prefix test. Inherited
        // copies are dropped because a second entry of the same name further down could be hidden
        // by the first.
        if (strEntry.rfind("QOV_PLAYER_TEST_REPORT=", 0) != 0 &&
            strEntry.rfind("LSAN_OPTIONS=", 0) != 0)
        {
            vEnv.push_back(*ppsz);
        }
    }
    vEnv.push_back("QOV_PLAYER_TEST_REPORT=" + m_strReport);
    // No accessibility bus in the harness; the toolkit would only warn about it.
    vEnv.push_back("NO_AT_BRIDGE=1");
    // In the sanitizer build: what GTK's libraries keep until exit is theirs, not a leak of ours.
    vEnv.push_back("LSAN_OPTIONS=suppressions=" QOV_SOURCE_DIR "/tests/player/lsan.supp");
    // Pointers are taken once vEnv is complete: a later push_back could reallocate it and leave
    // them dangling.
    std::vector<char*> vEnvp;
    for (std::string& strEntry : vEnv)
    {
        vEnvp.push_back(strEntry.data());
    }
    vEnvp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // There is no O_CREAT, so the file must already exist by now. Standard output is not
    // redirected and stays the test's own.
    posix_spawn_file_actions_addopen(&actions, 2, m_strErr.c_str(), O_WRONLY | O_TRUNC, 0);
    const int nError =
        posix_spawn(&m_nPid, strPlayer.c_str(), &actions, nullptr, vArgv.data(), vEnvp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0)
    {
        // After a failed spawn the pid's value is unspecified, and a stray positive number would
        // later be signalled as if it were the child.
        m_nPid = -1;
        ADD_FAILURE() << "cannot start " << strPlayer;
        return false;
    }
    return true;
}

bool CPlayerProcess::Exited()
{
    if (m_nPid <= 0)
    {
        return true;
    }
    int nStatus = 0;
    // With WNOHANG this returns 0 while the child runs. Once it has been reaped the pid may be
    // reused by the system, so it is forgotten here and the status kept for Stop.
    if (waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid)
    {
        m_nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        m_nPid = -1;
        return true;
    }
    return false;
}

bool CPlayerProcess::WaitForDone(int nForms)
{
    const auto end = std::chrono::steady_clock::now() + QOV_TEST_GUARD;
    while (std::chrono::steady_clock::now() < end)
    {
        int nDone = 0;
        for (const CPlayerReport& report : Reports())
        {
            nDone += report.strText == "done" ? 1 : 0;
        }
        // An exit also ends the wait with true, even with too few "done" reports, so callers still
        // have to check the texts or the status.
        if (nDone >= nForms || Exited())
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What did arrive tells a movie that never started from one that stopped half way.
    std::ostringstream seen;
    for (const CPlayerReport& report : Reports())
    {
        seen << "\n  form " << report.nFormID << ": " << report.strText.substr(0, 200);
    }
    ADD_FAILURE() << nForms << " forms did not all report done; the reports so far:" << seen.str();
    return false;
}

bool CPlayerProcess::WaitForReport(const std::string& strText)
{
    const auto end = std::chrono::steady_clock::now() + QOV_TEST_GUARD;
    while (std::chrono::steady_clock::now() < end)
    {
        for (const CPlayerReport& report : Reports())
        {
            if (report.strText == strText)
            {
                return true;
            }
        }
        // Unlike in WaitForDone, an early exit gives false here, and no test failure is added;
        // that is left to the caller.
        if (Exited())
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int CPlayerProcess::Stop(int nSignal)
{
    // The check on the pid matters: kill with -1 would signal every process the user may reach. If
    // the child was already reaped, the loop below ends at once and the stored status is returned.
    if (m_nPid > 0 && nSignal != 0)
    {
        kill(m_nPid, nSignal);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Exited())
    {
        if (std::chrono::steady_clock::now() > end)
        {
            kill(m_nPid, SIGKILL);
            // This blocking wait reaps the killed child so that no zombie remains.
            waitpid(m_nPid, nullptr, 0);
            m_nPid = -1;
            m_nStatus = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_nStatus;
}

unsigned long CPlayerProcess::FindWindow(const std::string& strTitle) const
{
    // The anchors keep "forms-a" from matching a longer title, and --all demands that pid and name
    // both match.
    const std::string strSearch = "xdotool search --all --onlyvisible --pid " +
                                  std::to_string(m_nPid) + " --name '^" + strTitle +
                                  "$' 2>/dev/null | head -n 1";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_nPid > 0 && std::chrono::steady_clock::now() < end)
    {
        if (FILE* pPipe = popen(strSearch.c_str(), "r"))
        {
            char szLine[64] = {};
            const bool bRead = std::fgets(szLine, sizeof szLine, pPipe) != nullptr;
            pclose(pPipe);
            // No output from the search counts as window 0, which means try again.
            const unsigned long nWindow = bRead ? std::strtoul(szLine, nullptr, 10) : 0;
            if (nWindow != 0)
            {
                return nWindow;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // What the player had got to, for the failure's message: its windows and the reports.
    std::fprintf(stderr, "no window titled '%s' within 60 s; the player's windows:\n",
                 strTitle.c_str());
    std::fflush(stderr);
    const int nStatus = std::system(
        ("xdotool search --all --pid " + std::to_string(m_nPid) + " --name '' getwindowname %@ >&2")
            .c_str());
    (void)nStatus;
    std::fprintf(stderr, "its reports:\n%s\n", ReadFile(m_strReport).c_str());
    return 0;
}

std::vector<CPlayerReport> CPlayerProcess::Reports() const
{
    std::vector<CPlayerReport> vReports;
    std::istringstream lines(ReadFile(m_strReport));
    std::string strLine;
    // Splitting comes before decoding, so a tab or line break sent as %09 or %0A stays inside its
    // report. "4\tdone" becomes form 4 with "done"; a line without a tab is skipped.
    while (std::getline(lines, strLine))
    {
        const std::string::size_type nTab = strLine.find('\t');
        if (nTab != std::string::npos)
        {
            vReports.push_back({std::atoi(strLine.substr(0, nTab).c_str()),
                                PercentDecode(strLine.substr(nTab + 1))});
        }
    }
    return vReports;
}

std::vector<std::string> CPlayerProcess::Texts(int nFormID) const
{
    std::vector<std::string> vTexts;
    for (const CPlayerReport& report : Reports())
    {
        if (report.nFormID == nFormID)
        {
            vTexts.push_back(report.strText);
        }
    }
    return vTexts;
}

std::string CPlayerProcess::Stderr() const
{
    return ReadFile(m_strErr);
}

} // namespace qovtest
