#pragma once

// What the System module's platform tests share: the module's commands called through the
// loaded bundle as a movie calls them, and the output of the command-line tools that check
// the services independently.

#include "SystemBundleCall.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qovtest
{

// Calls qov.System.<strMethod> with the argument text, which is given without its "<{vard}>"
// marker; bNoArgs sends no marker at all, so the command gets no arguments.
inline std::wstring CallSystem(const std::wstring& strMethod, const std::wstring& strArgs,
                               bool bNoArgs = false)
{
    return CallHandler(L"qov.System." + strMethod, bNoArgs ? L"" : ArgumentText(strArgs));
}

// Standard output of a shell command line; empty when it cannot be started.
inline std::string RunOutput(const std::string& strCommand)
{
    std::string strOutput;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
    {
        return strOutput;
    }
    char szBuffer[4096];
    size_t nRead = 0;
    while ((nRead = fread(szBuffer, 1, sizeof(szBuffer), pPipe)) > 0)
    {
        strOutput.append(szBuffer, nRead);
    }
    pclose(pPipe);
    return strOutput;
}

inline bool RunOk(const std::string& strCommand)
{
    return std::system(strCommand.c_str()) == 0;
}

} // namespace qovtest
