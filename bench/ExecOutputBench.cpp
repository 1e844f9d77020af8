// The memory that execStdOut's output costs: qovhost runs one call in a child process, and the
// child's peak resident size, less that of a call whose command writes nothing (the baseline,
// measured in the same run), is set against the size of the output. Outputs past the 64 MiB
// limit show that the cost stops growing there.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern char** environ;

namespace
{

// The peak resident size in bytes of `qovhost call qov.System.execStdOut LINE`, or 0.
int64_t PeakOfCall(const std::string& strLine)
{
    std::string strHost = std::string(QOV_BINARY_DIR) + "/qovhost";
    std::string strNoGui = "--no-gui";
    std::string strCall = "call";
    std::string strName = "qov.System.execStdOut";
    std::string strArgument = strLine;
    char* argv[] = {strHost.data(), strNoGui.data(),    strCall.data(),
                    strName.data(), strArgument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t nPid = 0;
    const int nError = posix_spawn(&nPid, strHost.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0)
    {
        return 0;
    }
    int nStatus = 0;
    rusage usage{};
    if (wait4(nPid, &nStatus, 0, &usage) != nPid || !WIFEXITED(nStatus))
    {
        return 0;
    }
    return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

void BM_ExecStdOutPeakMemory(benchmark::State& state)
{
    const int64_t nBytes = state.range(0) << 20;
    const std::string strLine = "head -c " + std::to_string(nBytes) + " /dev/zero | tr '\\0' x";
    const int64_t nBaseline = PeakOfCall("true");
    int64_t nPeak = 0;
    for (auto _ : state)
    {
        nPeak = PeakOfCall(strLine);
    }
    if (nBaseline <= 0 || nPeak <= 0)
    {
        state.SkipWithError("qovhost did not run");
        return;
    }
    state.counters["peak_MiB"] = static_cast<double>(nPeak) / (1 << 20);
    state.counters["over_baseline_per_output_byte"] =
        static_cast<double>(nPeak - nBaseline) / static_cast<double>(nBytes);
}

} // namespace

BENCHMARK(BM_ExecStdOutPeakMemory)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
