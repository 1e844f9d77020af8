// Dispatch round trips through the ExternalInterface entry, and argument decoding of a large
// argument text.
#include "BenchModule.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace
{

// Reports the heap allocations per iteration of the timed loop.
class CAllocationCount
{
public:
    explicit CAllocationCount(benchmark::State& state)
        : m_state(state), m_nStart(qovbench::Allocations())
    {
    }
    ~CAllocationCount()
    {
        m_state.counters["allocs/iter"] =
            benchmark::Counter(static_cast<double>(qovbench::Allocations() - m_nStart),
                               benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& m_state;
    size_t m_nStart;
};

using qovbench::BenchHandler;

void RoundTrip(benchmark::State& state, const std::wstring& strRequest)
{
    CCommandsHandler* pHandler = BenchHandler();
    CAllocationCount count(state);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(pHandler->OnExecuteCommandEI(strRequest));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RoundTripHasEI(benchmark::State& state)
{
    RoundTrip(state, L"<invoke name=\"qov.hasEI\" returntype=\"xml\"><arguments>"
                     L"<string>0</string><string></string></arguments></invoke>");
}
BENCHMARK(BM_RoundTripHasEI);

void BM_RoundTripModuleCall(benchmark::State& state)
{
    RoundTrip(state, L"<invoke name=\"qov.Bench.hello\" returntype=\"xml\"><arguments>"
                     L"<string>0</string><string>&lt;{vard}&gt;&quot;world&quot;</string>"
                     L"</arguments></invoke>");
}
BENCHMARK(BM_RoundTripModuleCall);

// 1 MiB (in characters) of argument text: 100,000 escapes in 10,000 arguments when bEscapes,
// else plain words in the same arguments.
std::wstring LargeArgumentText(bool bEscapes)
{
    const wchar_t* const apszTokens[] = {L"@q@", L"@c@", L"&apos;", L"@co@", L"@dq@"};
    std::wstring strText = L"&lt;{vard}&gt;";
    for (int i = 0; i < 100000; ++i)
    {
        strText += bEscapes ? apszTokens[i % 5] : L"word";
        strText += L"abcde";
        if (i % 10 == 9)
        {
            strText += L",&quot;";
        }
    }
    strText.resize(1 << 20, L'x');
    return strText;
}

void CollectLarge(benchmark::State& state, const std::wstring& strText)
{
    const CCommandsHandler* pHandler = CCommandsHandler::GetSingleton();
    CAllocationCount count(state);
    for (auto _ : state)
    {
        std::vector<std::wstring> vParams;
        pHandler->CollectParams(strText, vParams);
        benchmark::DoNotOptimize(vParams.data());
    }
    // Bytes of movie text: one per character.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(strText.size()));
}

void BM_CollectParams1MiBEscapes(benchmark::State& state)
{
    CollectLarge(state, LargeArgumentText(true));
}
BENCHMARK(BM_CollectParams1MiBEscapes)->Unit(benchmark::kMillisecond);

void BM_CollectParams1MiBPlain(benchmark::State& state)
{
    CollectLarge(state, LargeArgumentText(false));
}
BENCHMARK(BM_CollectParams1MiBPlain)->Unit(benchmark::kMillisecond);

// One argument of 1 MiB that is a single run of escape words, "@c@q@c@q@...", which every
// step has to settle in order: still linear.
void BM_CollectParams1MiBOneRun(benchmark::State& state)
{
    std::wstring strText = L"<{vard}>";
    while (strText.size() < (1u << 20))
    {
        strText += L"@c@q";
    }
    strText.resize(1 << 20, L'@');
    CollectLarge(state, strText);
}
BENCHMARK(BM_CollectParams1MiBOneRun)->Unit(benchmark::kMillisecond);

} // namespace
