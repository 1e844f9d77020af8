/*
 * Prints a PASS, FAIL or SKIP line for each check of the bundles given and turns the number of
 * failures into the exit code. The folder is first examined without loading its code. The code
 * then runs in forked children, one for the entry points, one per module and one per command, so
 * that a crash or a hang ends only that child. RunChild reads a child's report from a pipe and
 * returns results to print and data, the module and command names that decide which children
 * follow. With a sanitizer kit, the command children become the kit's qovhost, which enters
 * through RunReport.
 */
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

// CheckFiles takes these out of the set of exported names: one that is not there is reported as
// missing, and whatever stays in the set afterwards is reported as an extra export.
const std::vector<std::string> g_vEntrySymbols = {"GetNumPlugins", "GetPluginInstance",
                                                  "g_vPlugins", "initialised"};

// One line of a check: what the child reports, and what the parent prints.
struct CCheckLine
{
    // Taken as it stands from the child's result line; PrintLine shows a letter other than P and F
    // as SKIP.
    char cOutcome; // 'P', 'F', 'S'
    std::string strCheck;
    std::string strReason;
};

// The one place where nFailed grows, so a failure counts towards the exit code only when it is
// printed here. A SKIP does not count.
void PrintLine(const std::string& strBundle, const CCheckLine& line, int& nFailed)
{
    const char* pszOutcome = line.cOutcome == 'P' ? "PASS" : line.cOutcome == 'F' ? "FAIL" : "SKIP";
    if (line.cOutcome == 'F')
    {
        ++nFailed;
    }
    // Gives for example "FAIL  /x/Foo.bundle: layout: not a folder named <Name>.bundle"; without a
    // reason the line ends after the check's name.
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
    // In the order the child reported them. Run looks at the last one to tell a child that gave up
    // with a SKIP from one that was cut short.
    std::vector<CCheckLine> vLines;
    // Values under one key keep the order in which they arrived, which std::multimap guarantees.
    // Run depends on it: the position of a "module" value is the index it passes to CheckModule.
    std::multimap<std::string, std::string> mapData;
};

std::string SignalText(int nSignal)
{
    // Null for a number without a name, and the name is then left out. Signal 11 gives "crashed
    // (signal 11, SIGSEGV)".
    const char* pszName = sigabbrev_np(nSignal);
    return "crashed (signal " + std::to_string(nSignal) +
           (pszName ? std::string(", SIG") + pszName : std::string()) + ")";
}

// The sanitizers this qovhost was built with ("" for none).
#ifdef QOV_HOST_SANITIZERS
constexpr const char* kSanitizers = QOV_HOST_SANITIZERS;
#else
// Empty rather than null, so that the tests of the first character work in both builds.
constexpr const char* kSanitizers = "";
#endif

// The descriptor a sanitizer kit's qovhost reports on (its standard output is the commands').
constexpr int kReportFD = 3;

// The first sanitizer report in a child's standard error, as a reason; empty when none.
std::string SanitizerReason(const std::string& strLine)
{
    // From "==7==ERROR: AddressSanitizer: heap-use-after-free on address ..." this makes
    // "AddressSanitizer: heap-use-after-free": the text after the mark up to the next space.
    // Without a space, the count is so large that substr takes the rest of the line.
    for (const char* pszTool : {"AddressSanitizer", "LeakSanitizer"})
    {
        const std::string strMark = std::string("ERROR: ") + pszTool + ": ";
        const std::size_t nAt = strLine.find(strMark);
        if (nAt != std::string::npos)
        {
            const std::size_t nStart = nAt + strMark.size();
            return std::string(pszTool) + ": " +
                   strLine.substr(nStart, strLine.find(' ', nStart) - nStart);
        }
    }
    const std::string strMark = " runtime error: ";
    const std::size_t nAt = strLine.find(strMark);
    if (nAt != std::string::npos)
    {
        // "FILE:LINE:COL: runtime error: TEXT"
        return "UndefinedBehaviorSanitizer: " + strLine.substr(nAt + strMark.size(), 200) + " at " +
               strLine.substr(0, std::min<std::size_t>(nAt, 200));
    }
    return std::string();
}

// Copies what the child wrote to standard error to ours (the author wants the whole report)
// and keeps the first sanitizer report's reason. False at the end of the data.
bool PassErrors(int nFD, std::string& strLine, std::string& strReason)
{
    char szBuffer[4096];
    const ssize_t nRead = read(nFD, szBuffer, sizeof(szBuffer));
    if (nRead == 0)
    {
        // Tells the end of the data from a pipe that is merely empty. Both return false, and the
        // caller tests errno for EAGAIN, so a value left by an earlier call must not remain here.
        errno = 0;
        return false;
    }
    if (nRead < 0)
    {
        // An interrupted read counts as "go on". EAGAIN returns false with errno kept: the poll
        // loop then leaves the pipe open, while the final drain stops.
        return errno == EINTR;
    }
    // write may take only part of the data, hence the loop. If it fails, the rest is not copied,
    // but the scan below still sees all of it.
    for (ssize_t nDone = 0; nDone < nRead;)
    {
        const ssize_t nWritten =
            write(STDERR_FILENO, szBuffer + nDone, static_cast<std::size_t>(nRead - nDone));
        if (nWritten <= 0)
        {
            break;
        }
        nDone += nWritten;
    }
    for (ssize_t i = 0; i < nRead; ++i)
    {
        if (szBuffer[i] != '\n')
        {
            // Keeps at most the first 4096 bytes of a line, so that output without newlines cannot
            // grow the string without limit. A mark further along a line is not found.
            if (strLine.size() < 4096)
            {
                strLine += szBuffer[i];
            }
            continue;
        }
        // The first report explains the end of the child; later ones often only follow from it.
        // strLine outlives the call because a line can be split between two reads.
        if (strReason.empty())
        {
            strReason = SanitizerReason(strLine);
        }
        strLine.clear();
    }
    return true;
}

// Runs fnChild in a child process and gathers its report; a crash, an exit without a result or
// a check that outlasts the time limit becomes a FAIL line for the check in progress. With
// vExec, the child runs that program instead (a sanitizer kit's qovhost, reporting on
// descriptor kReportFD). A sanitizer report on a sanitized child's standard error is the
// reason it ended.
CChildOutcome RunChild(int nTimeout, const std::function<void(CChildReport&)>& fnChild,
                       const std::vector<std::string>& vExec = {})
{
    CChildOutcome outcome;
    int aPipe[2];
    int aErrors[2] = {-1, -1};
    // Close-on-exec keeps the write end out of programs the bundle starts. One that held it would
    // delay the end of the report, which the parent takes from the pipe's closing.
    if (pipe2(aPipe, O_CLOEXEC) != 0)
    {
        outcome.vLines.push_back({'F', "child process", std::strerror(errno)});
        return outcome;
    }
    // A sanitizer's report on the child's standard error is the reason it ended.
    const bool bSanitized = !vExec.empty() || *kSanitizers != '\0';
    if (bSanitized && pipe2(aErrors, O_CLOEXEC) != 0)
    {
        outcome.vLines.push_back({'F', "child process", std::strerror(errno)});
        close(aPipe[0]);
        close(aPipe[1]);
        return outcome;
    }
    // Built before the fork. The pointers lead into vExec's strings, which outlive the call to
    // execv, and the list must end with a null pointer.
    std::vector<char*> vArgv;
    for (const std::string& strArg : vExec)
    {
        vArgv.push_back(const_cast<char*>(strArg.c_str()));
    }
    vArgv.push_back(nullptr);
    // Text still in the buffers would be copied by fork and appear twice, since the child flushes
    // its own copy before it ends.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t nChild = fork();
    if (nChild < 0)
    {
        outcome.vLines.push_back({'F', "child process", std::strerror(errno)});
        // The errors pair is still -1 when no sanitizer is in use, hence the test.
        for (int nFD : {aPipe[0], aPipe[1], aErrors[0], aErrors[1]})
        {
            if (nFD >= 0)
            {
                close(nFD);
            }
        }
        return outcome;
    }
    if (nChild == 0)
    {
        close(aPipe[0]);
        // A group of its own, numbered like the child, lets the parent's kill(-nChild) reach the
        // commands the child started without touching the parent.
        setpgid(0, 0);
        IsolateChild();
        if (bSanitized)
        {
            // dup2 leaves the copy open across exec.
            dup2(aErrors[1], STDERR_FILENO);
        }
        if (!vExec.empty())
        {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so the
            // kit's qovhost would start without its report descriptor. In that case the flag is
            // cleared by hand; otherwise the copy made by dup2 has no such flag.
            if (aPipe[1] == kReportFD)
            {
                fcntl(kReportFD, F_SETFD, 0);
            }
            else
            {
                dup2(aPipe[1], kReportFD);
            }
            // A report of undefined behaviour ends the child, so that the check that ran fails.
            const char* pszOld = std::getenv("UBSAN_OPTIONS");
            // Options already set are kept in front: "print_stacktrace=1" becomes
            // "print_stacktrace=1:halt_on_error=1".
            const std::string strOptions =
                (pszOld && *pszOld ? std::string(pszOld) + ":" : std::string()) + "halt_on_error=1";
            setenv("UBSAN_OPTIONS", strOptions.c_str(), 1);
            execv(vArgv[0], vArgv.data());
            // execv returns only when it fails. The failure travels as an ordinary result line, so
            // the parent shows the reason instead of a bare exit status.
            CChildReport(kReportFD).Result('F', "sanitizer run",
                                           vExec[0] + ": " + std::strerror(errno));
            _exit(127);
        }
        CChildReport report(aPipe[1]);
        fnChild(report);
        // _exit does not write out stdio buffers, so what the bundle printed would be lost without
        // these.
        std::fflush(stdout);
        std::fflush(stderr);
        // No exit hooks, no static destructors: the bundle's state is the child's to drop.
        _exit(0);
    }
    // While the parent held a write end itself, read could not report the end of the data, and
    // each child would seem to run into its time limit.
    close(aPipe[1]);
    if (aErrors[1] >= 0)
    {
        close(aErrors[1]);
        // The drain after waitpid must not block when a process the child started still holds the
        // other end; an empty pipe then gives EAGAIN.
        fcntl(aErrors[0], F_SETFL, fcntl(aErrors[0], F_GETFL) | O_NONBLOCK);
    }

    // Bytes after the last newline seen; the next read completes the line.
    std::string strPending;
    // The check that was started and has no result yet, or empty. A child that ends while this is
    // set failed in that check.
    std::string strCurrent;
    std::string strErrorLine;
    std::string strSanitizer;
    bool bTimedOut = false;
    // One limit for the child's whole run, not for each check: with 10 s, all the argument cases
    // of a command share them. The steady clock ignores changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nTimeout);
    // Reads one report line. "C name" starts a check, "R P name" and a tab and a reason ends it,
    // and "D key" with a tab and a value hands over data. Lines of another form are ignored.
    auto HandleLine = [&](const std::string& strLine)
    {
        if (strLine.rfind("C ", 0) == 0)
        {
            strCurrent = strLine.substr(2);
        }
        else if (strLine.rfind("R ", 0) == 0 && strLine.size() > 4)
        {
            // The name starts at character 4, after the "R", the outcome letter and two spaces. In
            // "R P layout" followed by a tab, the tab is at 10, so 10 - 4 = 6 characters are the
            // name. Without a tab the rest is the name and the reason is empty.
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
    // Until the report ends; standard error is read meanwhile so that the child never blocks
    // on a full pipe.
    bool bErrorsOpen = aErrors[0] >= 0;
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
        // poll passes over a negative descriptor, so a closed error pipe cannot keep waking the
        // loop.
        pollfd aPollers[2] = {{aPipe[0], POLLIN, 0}, {bErrorsOpen ? aErrors[0] : -1, POLLIN, 0}};
        // Waits at most a second at a time, which also keeps the cast to int in range for a long
        // limit; the deadline is tested again on each turn.
        const int nReady = poll(aPollers, 2, static_cast<int>(std::min<long long>(nLeft, 1000)));
        if (nReady < 0 && errno != EINTR)
        {
            break;
        }
        if (nReady <= 0)
        {
            continue;
        }
        if (bErrorsOpen && aPollers[1].revents != 0)
        {
            // False from PassErrors closes the stream only when errno is not EAGAIN. At the end of
            // the data errno is 0, so polling of that pipe stops.
            bErrorsOpen = PassErrors(aErrors[0], strErrorLine, strSanitizer) || errno == EAGAIN;
        }
        if (aPollers[0].revents == 0)
        {
            continue;
        }
        char szBuffer[4096];
        const ssize_t nRead = read(aPipe[0], szBuffer, sizeof(szBuffer));
        if (nRead < 0 && errno == EINTR)
        {
            continue;
        }
        // The end of the data: the write ends are closed, normally because the child has ended.
        if (nRead <= 0)
        {
            break;
        }
        strPending.append(szBuffer, static_cast<std::size_t>(nRead));
        std::size_t nEnd;
        // One read can bring several lines or part of one. Complete lines are handled and removed,
        // and the rest waits in strPending.
        while ((nEnd = strPending.find('\n')) != std::string::npos)
        {
            HandleLine(strPending.substr(0, nEnd));
            strPending.erase(0, nEnd + 1);
        }
    }
    close(aPipe[0]);
    if (bTimedOut)
    {
        // The second call reaches the child even if it is not yet the leader of its own group.
        kill(-nChild, SIGKILL);
        kill(nChild, SIGKILL);
    }
    int nStatus = 0;
    while (waitpid(nChild, &nStatus, 0) < 0 && errno == EINTR)
    {
    }
    // The child's process group (commands it started) goes with it.
    kill(-nChild, SIGKILL);
    if (aErrors[0] >= 0)
    {
        // What the child wrote before it ended is in the pipe; a command's process that still
        // holds the pipe is not waited for.
        while (bErrorsOpen && PassErrors(aErrors[0], strErrorLine, strSanitizer))
        {
        }
        // The last line may have ended without a newline, and PassErrors examines a line only at
        // its newline.
        if (strSanitizer.empty())
        {
            strSanitizer = SanitizerReason(strErrorLine);
        }
        close(aErrors[0]);
    }
    const bool bAbnormal = !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0;
    // Adds a failure in three cases: a check began and gave no result, the time ran out, or the
    // child ended abnormally without one result. An abnormal end after some results, with no check
    // open, adds no line.
    if (!strCurrent.empty() || bTimedOut || (bAbnormal && outcome.vLines.empty()))
    {
        std::string strReason;
        // Tested first because the parent's own SIGKILL ended such a child; the status alone would
        // read as a crash with signal 9.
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
        if (!bTimedOut && !strSanitizer.empty())
        {
            strReason = strSanitizer + " (report on standard error): " + strReason;
        }
        outcome.vLines.push_back(
            {'F', strCurrent.empty() ? std::string("child process") : strCurrent, strReason});
    }
    return outcome;
}

// Who runs the command calls: this process's children, or a sanitizer kit's qovhost.
struct CCallRunner
{
    CCheckLine line;        // the "sanitizer run" line printed for each bundle
    std::string strQovhost; // the kit's qovhost, or empty
};

// Decides once where the command calls run. Each outcome that does not name a kit's qovhost leaves
// strQovhost empty, and the calls then run in children of this process, so a kit that cannot be
// used does not stop the other checks.
CCallRunner ChooseCallRunner(const CHostOptions& options)
{
    const std::string strCheck = "sanitizer run";
    if (*kSanitizers != '\0')
    {
        return {{'P', strCheck,
                 std::string("the calls run in this qovhost, built with ") + kSanitizers},
                ""};
    }
    // A folder given in the options wins over the default, which lies in the first base:
    // "/opt/qov" leads to "/opt/qov/sanitizer-kit/bin/qovhost".
    const bool bGiven = !options.m_strSanitizerKit.empty();
    const std::string strKit =
        bGiven ? options.m_strSanitizerKit
               : (options.m_vBases.empty() ? std::string(".") : options.m_vBases.front()) +
                     "/sanitizer-kit";
    const std::string strQovhost = strKit + "/bin/qovhost";
    const std::string strWithout = "; the calls run without sanitizers";
    if (access(strQovhost.c_str(), X_OK) != 0)
    {
        // Only a default kit that does not exist is a SKIP. A kit that was asked for, or a default
        // one that is there but cannot be executed, is a FAIL.
        if (!bGiven && errno == ENOENT)
        {
            return {
                {'S', strCheck, "no sanitizer kit installed (none at " + strKit + ")" + strWithout},
                ""};
        }
        return {{'F', strCheck, strQovhost + ": " + std::strerror(errno) + strWithout}, ""};
    }
    // The kit says what it is: the same version (the report's format) and its sanitizers.
    const CChildOutcome probe = RunChild(options.m_nValidateTimeout, [](CChildReport&) {},
                                         {strQovhost, "validate", "--report-kit"});
    // No "kit" data means that the program did not start, ended early or does not know the option.
    // If RunChild recorded a reason, it goes into the message.
    const auto itKit = probe.mapData.find("kit");
    if (itKit == probe.mapData.end())
    {
        return {
            {'F', strCheck,
             "the sanitizer kit " + strKit + " does not answer as this version's does" +
                 (probe.vLines.empty() ? std::string() : " (" + probe.vLines[0].strReason + ")") +
                 strWithout},
            ""};
    }
    // The value holds the version, a tab and the sanitizers. HandleLine cuts at the first tab
    // only, so this second one is still in the value.
    const std::size_t nTab = itKit->second.find('\t');
    const std::string strVersion = itKit->second.substr(0, nTab);
    const std::string strSanitizers =
        nTab == std::string::npos ? std::string() : itKit->second.substr(nTab + 1);
    if (strVersion != QOV_VERSION_STRING)
    {
        return {{'F', strCheck,
                 "the sanitizer kit " + strKit + " is qov " + strVersion +
                     ", this qovhost is qov " + QOV_VERSION_STRING + strWithout},
                ""};
    }
    if (strSanitizers.empty())
    {
        return {{'F', strCheck,
                 strKit + " is not a sanitizer kit (built without -DQOV_SANITIZE=ON)" + strWithout},
                ""};
    }
    return {{'P', strCheck,
             "the calls run under the sanitizer kit " + strKit + " (" + strSanitizers + ")"},
            strQovhost};
}

// The side of a sanitizer kit's qovhost that a validator starts (see ChooseCallRunner).
int RunReport(const CHostOptions& options)
{
    // Does two jobs. It fails when descriptor 3 is not open, which shows that no validator started
    // the program, and it restores close-on-exec, which RunChild had to leave off, so that
    // commands of the bundle do not inherit the report pipe.
    if (fcntl(kReportFD, F_SETFD, FD_CLOEXEC) != 0)
    {
        std::fprintf(stderr,
                     "qovhost: validate --report-*: descriptor %d is not open (only a "
                     "validator starts this)\n",
                     kReportFD);
        return 2;
    }
    CChildReport report(kReportFD);
    if (options.m_bReportKit)
    {
        report.Data("kit", std::string(QOV_VERSION_STRING) + "\t" + kSanitizers);
        // No exit hooks: a leak check of the handler's singletons would only be noise.
        _exit(0);
    }
    // RunChild did this before execv, but only the environment and the descriptors survive that
    // call; what was installed in memory has to be set up again.
    IsolateChild();
    // Reports a single command of a single module, and needs a path in m_vValidatePaths. The
    // process then leaves through _exit and does not return to Run.
    CheckCommand(options.m_vValidatePaths.front(), options.m_nReportModule,
                 options.m_strReportCommand, report);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// The checks that read the files only, in this process.
bool CheckFiles(const std::string& strFolder, std::vector<CCheckLine>& vLines)
{
    // The result says whether the bundle's code may be run: false after a layout failure or for
    // another ABI. A missing ABI record and wrong exports are failures too, but leave it true.
    struct stat info = {};
    std::string strFolderName = strFolder;
    // "/x/Foo.bundle/" is accepted like "/x/Foo.bundle". A path of one character is left alone, so
    // "/" does not become empty.
    while (strFolderName.size() > 1 && strFolderName.back() == '/')
    {
        strFolderName.pop_back();
    }
    const std::string strObject = CPlatformBundle::SharedObjectPath(strFolder);
    const std::string strSuffix = ".bundle";
    // The length is compared first, since the subtraction would wrap for a shorter path. For
    // "Foo.bundle", 10 - 7 = 3 is where the suffix must start; the bare path ".bundle" is refused.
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
    // A negative number stands for no record. That is a failure, but the bundle is still run, as
    // the host would load it.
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

    // The set removes duplicates and sorts the names, so the extra ones are listed in the same
    // order on each run.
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
        // Counts each extra name but lists the first five: eight of them give five names and "and
        // 3 more".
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
    // The report modes come first because their output belongs on descriptor 3, not among the
    // printed lines.
    if (options.m_bReportKit || options.m_nReportModule >= 0)
    {
        return RunReport(options);
    }
    // Children write to the pipe; a parent that went away must not kill them silently.
    std::signal(SIGPIPE, SIG_IGN);
    int nFailed = 0;
    // Module name -> the bundle that holds it first, across the bundles given.
    std::map<std::string, std::string> mapNames;
    // Chosen once for all bundles, but its line is printed for each bundle whose code is run, so a
    // kit that fails counts once per such bundle.
    const CCallRunner runner = ChooseCallRunner(options);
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

        PrintLine(strFolder, runner.line, nFailed);

        // The child works on its own copy of memory after the fork. Nothing it changes comes back
        // except through the report.
        const CChildOutcome entries = RunChild(options.m_nValidateTimeout, [&](CChildReport& report)
                                               { CheckEntryPoints(strFolder, report); });
        for (const CCheckLine& line : entries.vLines)
        {
            PrintLine(strFolder, line, nFailed);
        }
        std::vector<std::string> vModules;
        // Names arrive as the child finds them, so a bundle that fails at index 2 still has
        // modules 0 and 1 checked below.
        for (auto [it, end] = entries.mapData.equal_range("module"); it != end; ++it)
        {
            vModules.push_back(it->second);
        }
        for (int nModule = 0; nModule < static_cast<int>(vModules.size()); ++nModule)
        {
            const std::string& strName = vModules[static_cast<std::size_t>(nModule)];
            // emplace leaves an existing entry alone, so the first holder of a name stays in the
            // map. Two modules of one bundle with the same name are caught as well.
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
            // A new process per module loads the bundle afresh, so one module cannot pass on
            // damage or state to the next.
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
                // With a kit the lambda is not called. The same request goes as arguments instead,
                // such as "--report-calls=0:Play" for command Play of module 0, and the "--" keeps
                // a folder whose name starts with a dash from being read as an option.
                const CChildOutcome calls = RunChild(
                    options.m_nValidateTimeout,
                    [&](CChildReport& report)
                    { CheckCommand(strFolder, nModule, strCommand, report); },
                    runner.strQovhost.empty()
                        ? std::vector<std::string>()
                        : std::vector<std::string>{runner.strQovhost, "validate",
                                                   "--timeout=" +
                                                       std::to_string(options.m_nValidateTimeout),
                                                   "--report-calls=" + std::to_string(nModule) +
                                                       ":" + strCommand,
                                                   "--", strFolder});
                for (const CCheckLine& line : calls.vLines)
                {
                    PrintLine(strFolder, line, nFailed);
                }
                // A child that died or was stopped leaves its later cases unreported.
                const std::string strPrefix =
                    vModules[static_cast<std::size_t>(nModule)] + "." + strCommand + ": ";
                // The prefix and case name must match the check names CheckCommand builds, letter
                // for letter; otherwise a case that ran would be listed as not run.
                for (const std::string& strCase : ArgumentCaseNames())
                {
                    const bool bReported =
                        std::any_of(calls.vLines.begin(), calls.vLines.end(),
                                    [&](const CCheckLine& line)
                                    { return line.strCheck == strPrefix + strCase; });
                    // A last line of SKIP means that the child gave up before the cases and has
                    // said why. If it crashes in the third of the ten cases, two PASS lines and a
                    // FAIL are followed by seven SKIP lines.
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
