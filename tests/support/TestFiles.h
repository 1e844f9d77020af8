#pragma once

// Files that the tests' child processes write for the test to read.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qovtest
{

// The whole file, or "" when it cannot be read.
inline std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A new empty file in $TMPDIR (else /tmp) named PREFIX.SUFFIX.XXXXXX; the caller removes it.
inline std::string TempPath(const std::string& strPrefix, const char* pszSuffix)
{
    const char* pszTmp = std::getenv("TMPDIR");
    const std::string strPattern = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/" +
                                   strPrefix + "." + pszSuffix + ".XXXXXX";
    std::vector<char> vPath(strPattern.begin(), strPattern.end());
    vPath.push_back('\0');
    const int fd = mkstemp(vPath.data());
    if (fd >= 0)
    {
        close(fd);
    }
    return vPath.data();
}

} // namespace qovtest
