#pragma once

// The harness's X server as the xrandr tool reports it, to check the RandR backend against
// an independent reader.

#include "SystemBundle.h"

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qovtest
{

struct CXrandrState
{
    int nWidth = 0;
    int nHeight = 0;
    // The name of the mode marked current ("qov1024x768_75", or "1920x1200" for Xvfb's own).
    std::string strCurrentMode;
    // Every mode of the output, in the server's order.
    std::vector<std::pair<int, int>> vModes;
};

inline CXrandrState ReadXrandr()
{
    CXrandrState state;
    std::istringstream lines(RunOutput("xrandr --verbose 2>/dev/null"));
    const std::regex screen(R"(^Screen 0: .*current (\d+) x (\d+),)");
    const std::regex mode(R"(^\s+(\S+) \(0x[0-9a-f]+\) .*)");
    const std::regex size(R"((?:qov)?(\d+)x(\d+).*)");
    std::string strLine;
    std::smatch match;
    while (std::getline(lines, strLine))
    {
        if (std::regex_search(strLine, match, screen))
        {
            state.nWidth = std::stoi(match[1]);
            state.nHeight = std::stoi(match[2]);
        }
        else if (std::regex_match(strLine, match, mode))
        {
            const std::string strName = match[1];
            std::smatch dims;
            if (std::regex_match(strName, dims, size))
            {
                state.vModes.emplace_back(std::stoi(dims[1]), std::stoi(dims[2]));
            }
            if (strLine.find("*current") != std::string::npos)
            {
                state.strCurrentMode = strName;
            }
        }
    }
    return state;
}

} // namespace qovtest
