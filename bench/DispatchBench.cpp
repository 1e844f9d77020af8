// Dispatch round trips through the ExternalInterface entry, and argument decoding of a large
// argument text.
#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace
{

// Heap allocations made on this thread, counted by the replaced operator new below.
thread_local size_t t_nAllocations = 0;

} // namespace

// The replacements pair malloc with free; GCC cannot see that once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t nSize)
{
    ++t_nAllocations;
    if (void* p = std::malloc(nSize ? nSize : 1))
    {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t /*nSize*/) noexcept
{
    std::free(p);
}

namespace
{

// Reports the heap allocations per iteration of the timed loop.
class CAllocationCount
{
public:
    explicit CAllocationCount(benchmark::State& state) : m_state(state), m_nStart(t_nAllocations) {}
    ~CAllocationCount()
    {
        m_state.counters["allocs/iter"] = benchmark::Counter(
            static_cast<double>(t_nAllocations - m_nStart), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& m_state;
    size_t m_nStart;
};

class CBenchForm : public CCommandsHandlerForm
{
public:
    int GetFormID() const override { return 0; }
    bool OnRaiseEvent(const std::wstring&, const std::wstring&) override { return true; }
};

class CHelloCommand : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        m_strReturn = L"\"hello\"";
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"hello"; }
};

class CBenchModule : public CCommandsPlugin
{
public:
    CBenchModule() : CCommandsPlugin(L"qov", L"1.0.0", L"qov.Bench", true) {}
    bool Initialise() override
    {
        AddCommand(new CHelloCommand());
        return true;
    }
    void OnUpdate() override {}
};

// The handler with one module and form 0, as a host would set it up.
CCommandsHandler* BenchHandler()
{
    static CBenchModule module;
    static CBenchForm form;
    CCommandsHandler* pHandler = CCommandsHandler::GetSingleton();
    if (pHandler->m_mapPlugins.empty())
    {
        module.Initialise();
        pHandler->AddPluginLookup(module.m_strName, &module);
        pHandler->Add_Form(0, &form);
    }
    return pHandler;
}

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
