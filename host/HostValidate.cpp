#include "HostValidate.h"

#include "HostValidateChecks.h"

#include "HostOptions.h"
#include "PlatformBundle.h"
#include "qov/Version.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

const std::vector<std::string> g_vEntrySymbols = {"GetNumPlugins", "GetPluginInstance",
                                                  "g_vPlugins", "initialised"};

// One line of a check: what the child reports, and what the parent prints.
struct CCheckLine
{
    char cOutcome; // 'P', 'F', 'S'
    std::string strCheck;
    std::string strReason;
};

void PrintLine(const std::string& strBundle, const CCheckLine& line, int& nFailed)
{
    const char* pszOutcome = line.cOutcome == 'P' ? "PASS" : line.cOutcome == 'F' ? "FAIL" : "SKIP";
    if (line.cOutcome == 'F')
    {
        ++nFailed;
    }
    std::string strText = std::string(pszOutcome) + "  " + strBundle + ": " + line.strCheck;
    if (!line.strReason.empty())
    {
        strText += ": " + line.strReason;
    }
    // Reasons come from bundle code and file names: one line each.
    for (char& c : strText)
    {
        if (c == '\n' || c == '\r')
        {
            c = ' ';
        }
    }
    std::printf("%s\n", strText.c_str());
    std::fflush(stdout);
}

// --- The parent's side -------------------------------------------------------------------------

struct CChildOutcome
{
    std::vector<CCheckLine> vLines;
    std::multimap<std::string, std::string> mapData;
};

std::string SignalText(int nSignal)
{
    const char* pszName = sigabbrev_np(nSignal);
    return "crashed (signal " + std::to_string(nSignal) +
           (pszName ? std::string(", SIG") + pszName : std::string()) + ")";
}

// Runs fnChild in a child process and gathers its report; a crash, an exit without a result or
// a check that outlasts the time limit becomes a FAIL line for the check in progress.
CChildOutcome RunChild(int nTimeout, const std::function<void(CChildReport&)>& fnChild)
{
    CChildOutcome outcome;
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0)
    {
        outcome.vLines.push_back({'F', "child process", std::strerror(errno)});
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t nChild = fork();
    if (nChild < 0)
    {
        outcome.vLines.push_back({'F', "child process", std::strerror(errno)});
        close(aPipe[0]);
        close(aPipe[1]);
        return outcome;
    }
    if (nChild == 0)
    {
        close(aPipe[0]);
        setpgid(0, 0);
        IsolateChild();
        CChildReport report(aPipe[1]);
        fnChild(report);
        std::fflush(stdout);
        std::fflush(stderr);
        // No exit hooks, no static destructors: the bundle's state is the child's to drop.
        _exit(0);
    }
    close(aPipe[1]);

    std::string strPending;
    std::string strCurrent;
    bool bTimedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nTimeout);
    auto HandleLine = [&](const std::string& strLine)
    {
        if (strLine.rfind("C ", 0) == 0)
        {
            strCurrent = strLine.substr(2);
        }
        else if (strLine.rfind("R ", 0) == 0 && strLine.size() > 4)
        {
            const std::size_t nTab = strLine.find('\t');
            const std::string strCheck =
                strLine.substr(4, nTab == std::string::npos ? std::string::npos : nTab - 4);
            outcome.vLines.push_back(
                {strLine[2], strCheck, nTab == std::string::npos ? "" : strLine.substr(nTab + 1)});
            strCurrent.clear();
        }
        else if (strLine.rfind("D ", 0) == 0)
        {
            const std::size_t nTab = strLine.find('\t');
            if (nTab != std::string::npos)
            {
                outcome.mapData.emplace(strLine.substr(2, nTab - 2), strLine.substr(nTab + 1));
            }
        }
    };
    while (true)
    {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
        if (nLeft <= 0)
        {
            bTimedOut = true;
            break;
        }
        pollfd poller = {aPipe[0], POLLIN, 0};
        const int nReady = poll(&poller, 1, static_cast<int>(std::min<long long>(nLeft, 1000)));
        if (nReady < 0 && errno != EINTR)
        {
            break;
        }
        if (nReady <= 0)
        {
            continue;
        }
        char szBuffer[4096];
        const ssize_t nRead = read(aPipe[0], szBuffer, sizeof(szBuffer));
        if (nRead < 0 && errno == EINTR)
        {
            continue;
        }
        if (nRead <= 0)
        {
            break;
        }
        strPending.append(szBuffer, static_cast<std::size_t>(nRead));
        std::size_t nEnd;
        while ((nEnd = strPending.find('\n')) != std::string::npos)
        {
            HandleLine(strPending.substr(0, nEnd));
            strPending.erase(0, nEnd + 1);
        }
    }
    close(aPipe[0]);
    if (bTimedOut)
    {
        kill(-nChild, SIGKILL);
        kill(nChild, SIGKILL);
    }
    int nStatus = 0;
    while (waitpid(nChild, &nStatus, 0) < 0 && errno == EINTR)
    {
    }
    // The child's process group (commands it started) goes with it.
    kill(-nChild, SIGKILL);
    if (!strCurrent.empty() || bTimedOut)
    {
        std::string strReason;
        if (bTimedOut)
        {
            strReason = "did not return within " + std::to_string(nTimeout) + " s";
        }
        else if (WIFSIGNALED(nStatus))
        {
            strReason = SignalText(WTERMSIG(nStatus));
        }
        else
        {
            strReason = "the process ended (status " + std::to_string(WEXITSTATUS(nStatus)) +
                        ") before the check returned";
        }
        outcome.vLines.push_back(
            {'F', strCurrent.empty() ? std::string("child process") : strCurrent, strReason});
    }
    return outcome;
}

// The checks that read the files only, in this process.
bool CheckFiles(const std::string& strFolder, std::vector<CCheckLine>& vLines)
{
    struct stat info = {};
    std::string strFolderName = strFolder;
    while (strFolderName.size() > 1 && strFolderName.back() == '/')
    {
        strFolderName.pop_back();
    }
    const std::string strObject = CPlatformBundle::SharedObjectPath(strFolder);
    const std::string strSuffix = ".bundle";
    if (strFolderName.size() <= strSuffix.size() ||
        strFolderName.compare(strFolderName.size() - strSuffix.size(), strSuffix.size(),
                              strSuffix) != 0 ||
        stat(strFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        vLines.push_back({'F', "layout", "not a folder named <Name>.bundle"});
        return false;
    }
    if (stat(strObject.c_str(), &info) != 0)
    {
        vLines.push_back({'F', "layout", strObject + ": " + std::strerror(errno)});
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        vLines.push_back({'F', "layout", strObject + ": not a regular file"});
        return false;
    }
    std::vector<std::string> vExports;
    if (!CPlatformBundle::ExportedNames(strObject, vExports))
    {
        vLines.push_back({'F', "layout", strObject + ": not an ELF shared object of this machine"});
        return false;
    }
    vLines.push_back({'P', "layout", ""});

    const long nAbi = CPlatformBundle::AbiRecord(strObject);
    bool bRunnable = true;
    if (nAbi < 0)
    {
        vLines.push_back({'F', "ABI record",
                          "none (the host loads the bundle unchecked); build it with "
                          "qov_add_bundle"});
    }
    else if (nAbi != QOV_ABI_VERSION)
    {
        vLines.push_back({'F', "ABI record",
                          "built for qov ABI " + std::to_string(nAbi) + ", this host has ABI " +
                              std::to_string(QOV_ABI_VERSION) + " (the host refuses it)"});
        bRunnable = false;
    }
    else
    {
        vLines.push_back({'P', "ABI record", "qov ABI " + std::to_string(nAbi)});
    }

    std::set<std::string> setExports(vExports.begin(), vExports.end());
    std::string strMissing;
    for (const std::string& strSymbol : g_vEntrySymbols)
    {
        if (!setExports.erase(strSymbol))
        {
            strMissing += (strMissing.empty() ? "" : ", ") + strSymbol;
        }
    }
    std::string strExtra;
    int nExtra = 0;
    for (const std::string& strSymbol : setExports)
    {
        if (++nExtra <= 5)
        {
            strExtra += (strExtra.empty() ? "" : ", ") + strSymbol;
        }
    }
    if (nExtra > 5)
    {
        strExtra += " and " + std::to_string(nExtra - 5) + " more";
    }
    if (strMissing.empty() && strExtra.empty())
    {
        vLines.push_back({'P', "exports", ""});
    }
    else
    {
        std::string strReason;
        if (!strMissing.empty())
        {
            strReason = "missing " + strMissing + " (QOV_BUNDLE_ENTRY_POINTS defines them)";
        }
        if (!strExtra.empty())
        {
            strReason += (strReason.empty() ? "" : "; ") + std::string("also exports ") + strExtra +
                         " (qov_add_bundle's version script keeps them local)";
        }
        vLines.push_back({'F', "exports", strReason});
    }
    return bRunnable;
}

} // namespace

int CHostValidate::Run(const CHostOptions& options)
{
    // Children write to the pipe; a parent that went away must not kill them silently.
    std::signal(SIGPIPE, SIG_IGN);
    int nFailed = 0;
    // Module name -> the bundle that holds it first, across the bundles given.
    std::map<std::string, std::string> mapNames;
    for (const std::string& strFolder : options.m_vValidatePaths)
    {
        std::vector<CCheckLine> vLines;
        const bool bRunnable = CheckFiles(strFolder, vLines);
        for (const CCheckLine& line : vLines)
        {
            PrintLine(strFolder, line, nFailed);
        }
        if (!bRunnable || vLines.size() < 2)
        {
            PrintLine(strFolder, {'S', "code", "not run (see the checks above)"}, nFailed);
            continue;
        }

        const CChildOutcome entries = RunChild(options.m_nValidateTimeout, [&](CChildReport& report)
                                               { CheckEntryPoints(strFolder, report); });
        for (const CCheckLine& line : entries.vLines)
        {
            PrintLine(strFolder, line, nFailed);
        }
        std::vector<std::string> vModules;
        for (auto [it, end] = entries.mapData.equal_range("module"); it != end; ++it)
        {
            vModules.push_back(it->second);
        }
        for (int nModule = 0; nModule < static_cast<int>(vModules.size()); ++nModule)
        {
            const std::string& strName = vModules[static_cast<std::size_t>(nModule)];
            const auto [itTaken, bNew] = mapNames.emplace(strName, strFolder);
            if (!bNew)
            {
                PrintLine(strFolder,
                          {'F', "module \"" + strName + "\": name",
                           "also the name of a module of " + itTaken->second +
                               ", which keeps it when both are installed (calls never reach "
                               "this one)"},
                          nFailed);
            }
            const CChildOutcome module =
                RunChild(options.m_nValidateTimeout,
                         [&](CChildReport& report) { CheckModule(strFolder, nModule, report); });
            for (const CCheckLine& line : module.vLines)
            {
                PrintLine(strFolder, line, nFailed);
            }
            for (auto [it, end] = module.mapData.equal_range("command"); it != end; ++it)
            {
                const std::string strCommand = it->second;
                const CChildOutcome calls =
                    RunChild(options.m_nValidateTimeout, [&](CChildReport& report)
                             { CheckCommand(strFolder, nModule, strCommand, report); });
                for (const CCheckLine& line : calls.vLines)
                {
                    PrintLine(strFolder, line, nFailed);
                }
                // A child that died or was stopped leaves its later cases unreported.
                const std::string strPrefix =
                    vModules[static_cast<std::size_t>(nModule)] + "." + strCommand + ": ";
                for (const std::string& strCase : ArgumentCaseNames())
                {
                    const bool bReported =
                        std::any_of(calls.vLines.begin(), calls.vLines.end(),
                                    [&](const CCheckLine& line)
                                    { return line.strCheck == strPrefix + strCase; });
                    if (!bReported && !calls.vLines.empty() && calls.vLines.back().cOutcome != 'S')
                    {
                        PrintLine(strFolder,
                                  {'S', strPrefix + strCase, "not run: the child ended before it"},
                                  nFailed);
                    }
                }
            }
        }
    }
    std::printf("%d check(s) failed\n", nFailed);
    return nFailed == 0 ? 0 : 1;
}
