#include "PlatformOpener.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":".
bool HasScheme(const std::string& strPath)
{
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (strPath.empty() || !isAlpha(strPath[0]))
    {
        return false;
    }
    for (std::size_t i = 1; i < strPath.size(); ++i)
    {
        const char c = strPath[i];
        if (c == ':')
        {
            return true;
        }
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
        {
            return false;
        }
    }
    return false;
}

void Reap(pid_t nPid)
{
    while (waitpid(nPid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}

} // namespace

std::string CPlatformOpener::Argument(const std::string& strPath)
{
    if (strPath.empty() || strPath[0] == '/' || HasScheme(strPath))
    {
        return strPath;
    }
    return "./" + strPath;
}

bool CPlatformOpener::Open(const std::string& strPath)
{
    if (strPath.empty())
    {
        return false;
    }
    std::string strArgument = Argument(strPath);
    char szProgram[] = "xdg-open";
    char* argv[] = {szProgram, strArgument.data(), nullptr};
    // What is opened belongs to the user, not to the host: a session of its own keeps it out
    // of the host's process group (a Ctrl-C meant for the host, the end of the host), and it
    // reads /dev/null and starts with the default signal dispositions and an empty mask.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    pid_t nPid = 0;
    const int nStatus = posix_spawnp(&nPid, szProgram, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (nStatus != 0)
    {
        return false;
    }
    // Waits on this child only, so that no other child's status (pclose's, say) is taken.
    try
    {
        std::thread(Reap, nPid).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to spare: wait here rather than leave a zombie.
        Reap(nPid);
    }
    return true;
}
