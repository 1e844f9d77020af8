#pragma once

// Reading another process's files under /proc, which go away with the process at any moment.

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace qovtest
{

// The text of a file such as /proc/PID/stat, or "" when it cannot be read, mostly because its
// process has ended meanwhile. (A read that fails with ESRCH makes std::ifstream's buffer throw
// from under an istreambuf_iterator, so this reads with plain system calls.)
inline std::string ReadProcFile(const std::string& strPath)
{
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return "";
    }
    std::string strText;
    char aBuffer[4096];
    for (;;)
    {
        const ssize_t n = read(fd, aBuffer, sizeof aBuffer);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            strText.clear();
            break;
        }
        if (n == 0)
        {
            break;
        }
        strText.append(aBuffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return strText;
}

} // namespace qovtest
