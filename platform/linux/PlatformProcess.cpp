#include "PlatformProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

// The process groups of the commands: those running, and those whose shell has ended but
// that still held processes then. A group id stays reserved while the group has a member;
// only a group that empties and whose number a new group leader takes in between could be
// reached by mistake, and a group is dropped from the list once a signal finds it empty.
struct CGroups
{
    std::mutex mutex;
    std::set<pid_t> running;
    std::set<pid_t> leftover;
};

CGroups& Groups()
{
    static CGroups s_groups;
    return s_groups;
}

// A descriptor above the standard three, close-on-exec: a host that runs with one of them
// closed would otherwise get the pipe there, and the child's own redirections would clobber
// it.
int AboveStandard(int nFd)
{
    if (nFd > STDERR_FILENO)
    {
        return nFd;
    }
    const int nMoved = fcntl(nFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(nFd);
    return nMoved;
}

class CSpawnSetup
{
public:
    CSpawnSetup()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attr);
    }
    ~CSpawnSetup()
    {
        posix_spawnattr_destroy(&m_attr);
        posix_spawn_file_actions_destroy(&m_actions);
    }
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
};

} // namespace

bool CPlatformProcess::RunCapture(const std::string& strCommandLine, const COutputSink& fnOutput)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        return false;
    }
    const int nRead = AboveStandard(fds[0]);
    const int nWrite = AboveStandard(fds[1]);
    if (nRead < 0 || nWrite < 0)
    {
        if (nRead >= 0)
        {
            close(nRead);
        }
        if (nWrite >= 0)
        {
            close(nWrite);
        }
        return false;
    }

    CSpawnSetup setup;
    // The host's standard input is not the command's: under serve it holds the next requests.
    posix_spawn_file_actions_addopen(&setup.m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.m_actions, nWrite, STDOUT_FILENO);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.m_attr, &all);
    posix_spawnattr_setsigmask(&setup.m_attr, &none);
    posix_spawnattr_setpgroup(&setup.m_attr, 0);
    posix_spawnattr_setflags(&setup.m_attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                POSIX_SPAWN_SETPGROUP);

    std::string strCommand = strCommandLine;
    char szShell[] = "/bin/sh";
    char szOption[] = "-c";
    char szEnd[] = "--";
    char* argv[] = {szShell, szOption, szEnd, strCommand.data(), nullptr};
    pid_t nPid = 0;
    CGroups& groups = Groups();
    {
        // Under the lock, so that a signal sent meanwhile finds the group registered.
        std::lock_guard<std::mutex> lock(groups.mutex);
        if (posix_spawn(&nPid, szShell, &setup.m_actions, &setup.m_attr, argv, environ) != 0)
        {
            close(nRead);
            close(nWrite);
            return false;
        }
        groups.running.insert(nPid);
    }
    close(nWrite);

    // Whatever the sink throws, the command is waited for and its group unregistered.
    std::exception_ptr pThrown;
    try
    {
        char buffer[65536];
        std::size_t nHave = 0;
        for (;;)
        {
            const ssize_t nGot = read(nRead, buffer + nHave, sizeof buffer - nHave);
            if (nGot < 0 && errno == EINTR)
            {
                continue;
            }
            if (nGot <= 0)
            {
                break;
            }
            nHave += static_cast<std::size_t>(nGot);
            const std::size_t nTaken = fnOutput(buffer, nHave, false);
            if (nTaken >= nHave)
            {
                nHave = 0;
            }
            else
            {
                std::memmove(buffer, buffer + nTaken, nHave - nTaken);
                nHave -= nTaken;
            }
        }
        fnOutput(buffer, nHave, true);
    }
    catch (...)
    {
        pThrown = std::current_exception();
    }
    // Closed before the wait: a command still writing then gets EPIPE instead of blocking.
    close(nRead);
    while (waitpid(nPid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    {
        std::lock_guard<std::mutex> lock(groups.mutex);
        groups.running.erase(nPid);
        if (kill(-nPid, 0) == 0)
        {
            groups.leftover.insert(nPid);
        }
    }
    if (pThrown)
    {
        std::rethrow_exception(pThrown);
    }
    return true;
}

void CPlatformProcess::SignalRunning(int nSignal)
{
    CGroups& groups = Groups();
    std::lock_guard<std::mutex> lock(groups.mutex);
    for (const pid_t nGroup : groups.running)
    {
        kill(-nGroup, nSignal);
    }
}

void CPlatformProcess::SignalStarted(int nSignal)
{
    CGroups& groups = Groups();
    std::lock_guard<std::mutex> lock(groups.mutex);
    for (const pid_t nGroup : groups.running)
    {
        kill(-nGroup, nSignal);
    }
    for (auto it = groups.leftover.begin(); it != groups.leftover.end();)
    {
        if (kill(-*it, nSignal) != 0)
        {
            it = groups.leftover.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

void CPlatformProcess::SignalOwnGroupChildren(int nSignal)
{
    // /proc/PID/stat: "pid (comm) state ppid pgrp ..."; comm may hold blanks and parentheses,
    // so the fields are read after the last ")".
    const pid_t nSelf = getpid();
    const pid_t nGroup = getpgrp();
    DIR* pProc = opendir("/proc");
    if (!pProc)
    {
        return;
    }
    while (const dirent* pEntry = readdir(pProc))
    {
        char* pEnd = nullptr;
        const long nPid = std::strtol(pEntry->d_name, &pEnd, 10);
        if (nPid <= 0 || *pEnd != '\0' || nPid == nSelf)
        {
            continue;
        }
        char szPath[64];
        std::snprintf(szPath, sizeof szPath, "/proc/%ld/stat", nPid);
        FILE* fp = std::fopen(szPath, "re");
        if (!fp)
        {
            continue;
        }
        char szStat[1024];
        const std::size_t nRead = std::fread(szStat, 1, sizeof szStat - 1, fp);
        std::fclose(fp);
        szStat[nRead] = '\0';
        const char* pClose = std::strrchr(szStat, ')');
        char cState = 0;
        long nParent = 0;
        long nChildGroup = 0;
        if (pClose &&
            std::sscanf(pClose + 1, " %c %ld %ld", &cState, &nParent, &nChildGroup) == 3 &&
            nParent == nSelf && nChildGroup == nGroup)
        {
            kill(static_cast<pid_t>(nPid), nSignal);
        }
    }
    closedir(pProc);
}
