#pragma once

// Running a shell command line and capturing its standard output.

#include "PlatformExport.h"

#include <cstddef>
#include <functional>
#include <string>

class QOV_PLATFORM_EXPORT CPlatformProcess
{
public:
    // Receives the output as it arrives: the bytes not yet taken, and whether the output has
    // ended. Answers how many bytes from the front it has taken; the rest (a few bytes, such
    // as a character cut by the read) is handed over again ahead of the next bytes. At the end
    // everything counts as taken.
    using COutputSink = std::function<std::size_t(const char* pData, std::size_t nSize, bool bEnd)>;

    // Runs the command line with "/bin/sh -c --" (so a line that begins with "-" is a command,
    // not an option) in a process group of its own, hands everything it writes to standard
    // output to fnOutput, and waits for the shell to end. The command reads /dev/null, writes
    // its standard error to the caller's, and starts with the default signal dispositions and
    // an empty signal mask, whatever the host ignores or blocks. The exit status is not
    // examined. False when the shell cannot be started. Blocks until the command closes its
    // output and the shell ends. What fnOutput throws is passed on once the shell has ended
    // (the pipe is closed first, so a command still writing gets EPIPE). Any thread.
    static bool RunCapture(const std::string& strCommandLine, const COutputSink& fnOutput);

    // Sends the signal to the process group of every command that RunCapture is running now,
    // so that a blocked capture returns. Any thread.
    static void SignalRunning(int nSignal);
    // Sends the signal to the process group of every command started so far whose group still
    // had processes when its shell ended (background processes of a command line), and of
    // every running one. For the host's end: the commands do not outlive it. Any thread.
    static void SignalStarted(int nSignal);
    // Sends the signal to every child of this process that is still in this process's group:
    // not the commands (groups of their own) nor the opener (a session of its own), but what
    // a library forked, such as the drawing process of a message box. Any thread.
    static void SignalOwnGroupChildren(int nSignal);
};
