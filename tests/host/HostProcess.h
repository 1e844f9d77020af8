#pragma once

// Runs qovhost as a child process: standard input from a pipe (written in steps, with
// pauses between them), standard output and error into files, a time limit.

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qovtest
{

struct CHostRun
{
    int nStatus = -1; // exit status; -1 when it did not exit normally
    int nPid = -1;    // the child's process id
    std::string strOut;
    std::string strErr;
};

struct CHostInput
{
    std::string strText;
    std::chrono::milliseconds pauseAfter{0};
    int nSignal = 0; // sent to the child after the pause, unless 0
    // After the text is written and before the pause: waits until the output so far shows
    // this (a command's first line, an answer), at most 60 s, so that what follows meets the
    // state the test means however slowly a loaded machine runs the child. Unset: no wait.
    std::function<bool(const CHostRun&)> ready{};
};

// Environment changes for the child: a name with a value sets it, a name with nullptr
// removes it.
using CHostEnv = std::vector<std::pair<std::string, const char*>>;

// Starts QOV_BINARY_DIR/qovhost with the arguments, feeds the input pieces in order, closes
// standard input and waits (at most 60 s; then the child is killed and the run fails). A
// SIGINT or SIGTERM is sent only once the child blocks it, i.e. has taken over the stop
// signals (at most 60 s): before that, its default action would end the child.
// Outside tests/harness/run it starts nothing and fails the test.
CHostRun RunHost(const std::vector<std::string>& vArgs, const std::vector<CHostInput>& vInput = {},
                 const CHostEnv& env = {});
// The same with the qovhost at strHost (a copy laid out as an installed host).
CHostRun RunHostAt(const std::string& strHost, const std::vector<std::string>& vArgs,
                   const std::vector<CHostInput>& vInput = {}, const CHostEnv& env = {});

// Predicates for CHostInput::ready: standard error holds the text; standard output holds at
// least N lines; the child has a child process (a message box's drawing process, say).
std::function<bool(const CHostRun&)> ErrHas(std::string strText);
std::function<bool(const CHostRun&)> OutLines(std::size_t nLines);
std::function<bool(const CHostRun&)> HasChild();

// The lines of a text ("\n" ends each; a last line without one counts).
std::vector<std::string> Lines(const std::string& strText);

} // namespace qovtest
