#include "PlatformOpener.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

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
    pid_t nPid = 0;
    if (posix_spawnp(&nPid, szProgram, nullptr, nullptr, argv, environ) != 0)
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
