// qovcount CASE N: makes the call CASE N times (after one call to warm up) and prints the heap
// allocations per call. Under callgrind, the instructions of one call are the difference of the
// totals for two counts divided by the difference of the counts (bench/count-calls does that),
// which leaves out start-up and set-up. Cases:
//   call0  OnExecuteCommand of a module command without arguments
//   call1  the same with one short argument
//   ei0    OnExecuteCommandEI of the call0 request
//   ei1    OnExecuteCommandEI of the call1 request
#include "BenchModule.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: qovcount call0|call1|ei0|ei1 N\n");
        return 2;
    }
    const std::string strCase = argv[1];
    const long nCalls = std::strtol(argv[2], nullptr, 10);
    CCommandsHandler* pHandler = qovbench::BenchHandler();

    const std::wstring strCommand = L"qov.Bench.hello";
    const std::wstring strFormID = L"0";
    const std::wstring strArgs = strCase.back() == '1' ? L"<{vard}>&quot;world&quot;" : L"";
    const std::wstring strRequest =
        L"<invoke name=\"qov.Bench.hello\" returntype=\"xml\"><arguments><string>0</string>"
        L"<string>" +
        std::wstring(strCase.back() == '1' ? L"&lt;{vard}&gt;&quot;world&quot;" : L"") +
        L"</string></arguments></invoke>";
    const bool bEI = strCase.rfind("ei", 0) == 0;
    if (!bEI && strCase.rfind("call", 0) != 0)
    {
        std::fprintf(stderr, "qovcount: unknown case %s\n", strCase.c_str());
        return 2;
    }
    size_t nAnswer = 0;
    size_t nStart = 0;
    for (long n = -1; n < nCalls; ++n)
    {
        if (n == 0)
        {
            nStart = qovbench::Allocations();
        }
        const std::wstring strAnswer =
            bEI ? pHandler->OnExecuteCommandEI(strRequest)
                : pHandler->OnExecuteCommand(strCommand, strFormID, strArgs);
        nAnswer += strAnswer.size();
    }
    std::printf("%s: %.2f allocations a call (answer %zu characters)\n", strCase.c_str(),
                nCalls > 0 ? static_cast<double>(qovbench::Allocations() - nStart) / nCalls : 0.0,
                nCalls > 0 ? nAnswer / static_cast<size_t>(nCalls + 1) : 0);
    pHandler->Delete_Form(0);
    return 0;
}
