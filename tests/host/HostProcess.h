#pragma once

// Runs qovhost as a child process: standard input from a pipe (written in steps, with
// pauses between them), standard output and error into files, a time limit.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace qovtest
{

struct CHostRun
{
    int nStatus = -1; // exit status; -1 when it did not exit normally
    std::string strOut;
    std::string strErr;
};

struct CHostInput
{
    std::string strText;
    std::chrono::milliseconds pauseAfter{0};
    int nSignal = 0; // sent to the child after the pause, unless 0
};

// Environment changes for the child: a name with a value sets it, a name with nullptr
// removes it.
using CHostEnv = std::vector<std::pair<std::string, const char*>>;

// Starts QOV_BINARY_DIR/qovhost with the arguments, feeds the input pieces in order, closes
// standard input and waits (at most 60 s; then the child is killed and the run fails).
// Outside tests/harness/run it starts nothing and fails the test.
CHostRun RunHost(const std::vector<std::string>& vArgs, const std::vector<CHostInput>& vInput = {},
                 const CHostEnv& env = {});
// The same with the qovhost at strHost (a copy laid out as an installed host).
CHostRun RunHostAt(const std::string& strHost, const std::vector<std::string>& vArgs,
                   const std::vector<CHostInput>& vInput = {}, const CHostEnv& env = {});

// The lines of a text ("\n" ends each; a last line without one counts).
std::vector<std::string> Lines(const std::string& strText);

} // namespace qovtest
