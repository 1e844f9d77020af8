/*
 * Runs qovhost as a child process with an adjusted environment, feeds its standard input piece by
 * piece and returns its exit status and output. The child writes to two temporary files that can
 * be reread while it runs, so a piece's ready predicate, such as one made by ErrHas, OutLines or
 * HasChild, can hold back the next step until the child has got far enough. For each piece the
 * order is write, wait for ready, pause, send the signal. Standard input is closed after the last
 * piece, and the child is then reaped, or killed after 60 s.
 */
#include "HostProcess.h"

#include "ProcFiles.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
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

// True when the process blocks nSignal (its main thread's mask in /proc).
bool Blocks(pid_t pid, int nSignal)
{
    std::istringstream status(ReadProcFile("/proc/" + std::to_string(pid) + "/status"));
    std::string strLine;
    while (std::getline(status, strLine))
    {
        if (strLine.rfind("SigBlk:", 0) == 0)
        {
            // The mask is hexadecimal, with signal n at bit n - 1: for SIGTERM (15), a mask of
            // 4000 has bit 14 set and gives true. The 7 skips the "SigBlk:" label.
            const unsigned long long nMask = std::strtoull(strLine.c_str() + 7, nullptr, 16);
            return ((nMask >> (nSignal - 1)) & 1u) != 0;
        }
    }
    return false;
}

// True once the child has ended (it stays to be waited for).
bool Ended(pid_t pid)
{
    siginfo_t info{};
    // WNOWAIT leaves the exit status for the waitpid in RunHostAt. With WNOHANG, waitid also
    // returns 0 when the child is still running; si_pid then stays 0, so it must be compared too.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Polls until bDone() holds or 60 s have passed; false then.
template <typename TDone>
bool WaitFor(TDone bDone)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bDone())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

std::function<bool(const CHostRun&)> ErrHas(std::string strText)
{
    return [strText = std::move(strText)](const CHostRun& run)
    { return run.strErr.find(strText) != std::string::npos; };
}

std::function<bool(const CHostRun&)> OutLines(std::size_t nLines)
{
    return [nLines](const CHostRun& run) { return Lines(run.strOut).size() >= nLines; };
}

std::function<bool(const CHostRun&)> HasChild()
{
    return [](const CHostRun& run)
    {
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::directory_iterator("/proc"))
        {
            const std::string strName = entry.path().filename().string();
            if (strName.find_first_not_of("0123456789") != std::string::npos)
            {
                continue;
            }
            const std::string strStat = ReadProcFile(entry.path() / "stat");
            // The command name stands in parentheses and may itself hold spaces or a ')', so the
            // fields are read after the last one: "42 (a) b) S 7" gives state S and parent 7.
            const std::size_t nClose = strStat.rfind(')');
            if (nClose == std::string::npos)
            {
                continue;
            }
            std::istringstream fields(strStat.substr(nClose + 1));
            char cState = 0;
            long nParent = 0;
            // A zombie has ended and merely waits to be reaped, so it doesn't count as a running
            // child.
            if (fields >> cState >> nParent && nParent == run.nPid && cState != 'Z')
            {
                return true;
            }
        }
        return false;
    };
}

CHostRun RunHost(const std::vector<std::string>& vArgs, const std::vector<CHostInput>& vInput,
                 const CHostEnv& env)
{
    return RunHostAt(std::string(QOV_BINARY_DIR) + "/qovhost", vArgs, vInput, env);
}

CHostRun RunHostAt(const std::string& strHost, const std::vector<std::string>& vArgs,
                   const std::vector<CHostInput>& vInput, const CHostEnv& env)
{
    CHostRun run;
    // The child reaches whatever display, sound server and bus the environment names: only
    // the harness's private ones will do.
    const char* pszHarness = std::getenv("QOV_HARNESS_DIR");
    if (!pszHarness || !*pszHarness)
    {
        ADD_FAILURE() << "qovhost not started: run the tests through tests/harness/run";
        return run;
    }
    std::vector<char*> vArgv{const_cast<char*>(strHost.c_str())};
    for (const std::string& strArg : vArgs)
    {
        vArgv.push_back(const_cast<char*>(strArg.c_str()));
    }
    vArgv.push_back(nullptr);

    std::map<std::string, std::string> mapEnv;
    for (char** ppsz = environ; *ppsz; ++ppsz)
    {
        const std::string strEntry = *ppsz;
        const std::string::size_type nEquals = strEntry.find('=');
        if (nEquals != std::string::npos)
        {
            mapEnv[strEntry.substr(0, nEquals)] = strEntry.substr(nEquals + 1);
        }
    }
    for (const auto& change : env)
    {
        // A null value removes the variable from the child's environment, whereas an empty string
        // keeps it set but empty.
        if (change.second)
        {
            mapEnv[change.first] = change.second;
        }
        else
        {
            mapEnv.erase(change.first);
        }
    }
    std::vector<std::string> vEnvText;
    for (const auto& entry : mapEnv)
    {
        vEnvText.push_back(entry.first + "=" + entry.second);
    }
    // The pointers are taken only once vEnvText is complete: a push_back that reallocates would
    // move the strings and could leave earlier pointers dangling.
    std::vector<char*> vEnvp;
    for (std::string& strEntry : vEnvText)
    {
        vEnvp.push_back(strEntry.data());
    }
    vEnvp.push_back(nullptr);

    const std::string strOutPath = TempPath("qovhost-test", "out");
    const std::string strErrPath = TempPath("qovhost-test", "err");
    int aPipe[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
    // open and never see its end. The copy that dup2 makes as standard input doesn't carry the
    // flag.
    if (pipe2(aPipe, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aPipe[0], STDIN_FILENO);
    // Without O_CREAT the open fails unless the file exists, so both paths must name existing
    // files by now.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strOutPath.c_str(),
                                     O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, strErrPath.c_str(),
                                     O_WRONLY | O_TRUNC, 0);
    pid_t pid = -1;
    const int nSpawn =
        posix_spawn(&pid, strHost.c_str(), &actions, nullptr, vArgv.data(), vEnvp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Once the parent has dropped its read end, a write after the child's exit fails instead of
    // filling a pipe that nobody reads.
    close(aPipe[0]);
    if (nSpawn != 0)
    {
        close(aPipe[1]);
        ADD_FAILURE() << "cannot start " << strHost << ": " << std::strerror(nSpawn);
        return run;
    }

    // The child may stop reading early; a write then fails with EPIPE instead of a signal.
    std::signal(SIGPIPE, SIG_IGN);
    for (const CHostInput& piece : vInput)
    {
        std::size_t nDone = 0;
        while (nDone < piece.strText.size())
        {
            const ssize_t n =
                write(aPipe[1], piece.strText.data() + nDone, piece.strText.size() - nDone);
            // A failed write gives up only the rest of this text; the piece's wait, pause and
            // signal still follow.
            if (n <= 0)
            {
                break;
            }
            nDone += static_cast<std::size_t>(n);
        }
        if (piece.ready)
        {
            CHostRun soFar;
            soFar.nPid = pid;
            const bool bReady = WaitFor(
                [&]
                {
                    soFar.strOut = ReadFile(strOutPath);
                    soFar.strErr = ReadFile(strErrPath);
                    // The child's end also stops the wait, so a host that exits early doesn't cost
                    // the full 60 s. The caller then judges it by its status and output.
                    return piece.ready(soFar) || Ended(pid);
                });
            EXPECT_TRUE(bReady) << "qovhost did not get ready within 60 s:\n" << soFar.strErr;
        }
        std::this_thread::sleep_for(piece.pauseAfter);
        if (piece.nSignal != 0)
        {
            // Sent before the host blocks them, these two signals could end it by their default
            // action. Other signals are sent without this wait.
            if ((piece.nSignal == SIGINT || piece.nSignal == SIGTERM) &&
                !WaitFor([&] { return Blocks(pid, piece.nSignal) || Ended(pid); }))
            {
                ADD_FAILURE() << "qovhost did not take over signal " << piece.nSignal
                              << " within 60 s";
            }
            kill(pid, piece.nSignal);
        }
    }
    close(aPipe[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int nWait = 0;
    for (;;)
    {
        const pid_t done = waitpid(pid, &nWait, WNOHANG);
        if (done == pid)
        {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            // SIGKILL can't be blocked or caught, so the waitpid without WNOHANG can follow to
            // reap the child.
            kill(pid, SIGKILL);
            waitpid(pid, &nWait, 0);
            ADD_FAILURE() << "qovhost did not end within 60 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal, including the SIGKILL above, has no exit code and is reported as
    // -1.
    run.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
    run.nPid = pid;
    run.strOut = ReadFile(strOutPath);
    run.strErr = ReadFile(strErrPath);
    unlink(strOutPath.c_str());
    unlink(strErrPath.c_str());
    return run;
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb" and "a\n\nb\n"
// both give three entries, and an empty text gives none.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> vLines;
    std::string::size_type nStart = 0;
    while (nStart < strText.size())
    {
        const std::string::size_type nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
        {
            vLines.push_back(strText.substr(nStart));
            break;
        }
        vLines.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return vLines;
}

} // namespace qovtest
