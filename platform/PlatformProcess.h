#pragma once

// Running a shell command line and capturing its standard output.

#include "PlatformExport.h"

#include <string>

class QOV_PLATFORM_EXPORT CPlatformProcess
{
public:
    // Runs the command line with /bin/sh -c, appends every byte it writes to standard output
    // to strOutput, and waits for it to end. Standard input and standard error are the
    // caller's. The exit status is not examined. False when the shell cannot be started.
    // Blocks until the command closes its output and ends. Any thread.
    static bool RunCapture(const std::string& strCommandLine, std::string& strOutput);
};
