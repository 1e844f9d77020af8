// Base64 of 1 MiB and of 100 bytes: the codec of CCommand against OpenSSL's block encoder and
// decoder, in the same run.
#include "qov/CommandsPlugin.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace
{

// 1 MiB is 1048576 bytes, one more than a multiple of three, so its Base64 form ends in a padded
// group: 349526 groups, 1398104 characters.
constexpr std::size_t QOV_BENCH_BYTES = 1 << 20;

// Gives the benchmarks an instance on which to call encodeToByteArray and decodeFromByteArray;
// none of them calls OnExecute.
class CBenchCommand : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"bench"; }
};

// The bytes are made on the first call and shared by reference afterwards. Encoding with CCommand
// consumes its list, so a caller that does so must pass a copy, or later benchmarks would start
// from changed data.
const std::vector<unsigned char>& RandomBytes()
{
    static const std::vector<unsigned char> s_vBytes = []
    {
        // The fixed seed yields the same bytes in every run, which keeps results from different
        // runs comparable.
        std::mt19937 random(7);
        std::vector<unsigned char> vBytes(QOV_BENCH_BYTES);
        for (unsigned char& b : vBytes)
        {
            b = static_cast<unsigned char>(random());
        }
        return vBytes;
    }();
    return s_vBytes;
}

// Encodes the shared random bytes once, as input for both 1 MiB decode benchmarks, so the two
// decoders work on the same text and neither depends on CCommand's encoder.
std::string OpenSSLText()
{
    const std::vector<unsigned char>& vBytes = RandomBytes();
    // Four characters for each group of three bytes begun, plus one for the terminating NUL that
    // EVP_EncodeBlock writes.
    std::string strText(4 * ((vBytes.size() + 2) / 3) + 1, '\0');
    const int nWritten = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(strText.data()),
                                         vBytes.data(), static_cast<int>(vBytes.size()));
    // The returned count leaves out the NUL. Cutting it off keeps the length a multiple of four,
    // which the decoders' size arithmetic relies on.
    strText.resize(static_cast<std::size_t>(nWritten));
    return strText;
}

// Throughput counts the raw bytes in both directions.
void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(QOV_BENCH_BYTES));
}

void BM_Base64Encode(benchmark::State& state)
{
    CBenchCommand command;
    for (auto _ : state)
    {
        state.PauseTiming();
        // A fresh list is needed in each iteration because the previous one was consumed; the copy
        // is made while the clock is stopped, so only the encoding and the release of the buffers
        // are measured.
        std::vector<unsigned char> vBytes = RandomBytes();
        state.ResumeTiming();
        std::wstring strText = command.encodeToByteArray(vBytes);
        benchmark::DoNotOptimize(strText.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_Base64Encode);

// Encoding consumes its list as a whole, so its time grows with the length alone (sizes kept
// within the caches, which would otherwise bend the curve).
void BM_Base64EncodeScaling(benchmark::State& state)
{
    CBenchCommand command;
    const auto nBytes = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> vSource(nBytes);
    for (std::size_t n = 0; n < nBytes; ++n)
    {
        // The modulo lets a length above 1 MiB repeat the random bytes; the lengths registered
        // below stay under that, so there it has no effect.
        vSource[n] = RandomBytes()[n % RandomBytes().size()];
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<unsigned char> vBytes = vSource;
        state.ResumeTiming();
        std::wstring strText = command.encodeToByteArray(vBytes);
        benchmark::DoNotOptimize(strText.data());
    }
    // Hands the input length to the library as N, the value against which the linear fit requested
    // at registration is made.
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// Runs at 4, 16, 64 and 256 KiB and fits the times to a straight line in N.
BENCHMARK(BM_Base64EncodeScaling)
    ->RangeMultiplier(4)
    ->Range(4 << 10, 256 << 10)
    ->Complexity(benchmark::oN);

void BM_Base64EncodeOpenSSL(benchmark::State& state)
{
    const std::vector<unsigned char>& vBytes = RandomBytes();
    for (auto _ : state)
    {
        // Allocated inside the loop, as CCommand's encoder also has to produce a new string each
        // time. The input is only read here, so no copy and no pause are needed.
        std::string strText(4 * ((vBytes.size() + 2) / 3) + 1, '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(strText.data()), vBytes.data(),
                        static_cast<int>(vBytes.size()));
        benchmark::DoNotOptimize(strText.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_Base64EncodeOpenSSL);

void BM_Base64Decode(benchmark::State& state)
{
    CBenchCommand command;
    const std::string strNarrow = OpenSSLText();
    // Base64 is plain ASCII, so widening each char keeps its value. It is done before the loop and
    // stays untimed.
    const std::wstring strText(strNarrow.begin(), strNarrow.end());
    for (auto _ : state)
    {
        std::vector<unsigned char> vBytes = command.decodeFromByteArray(strText);
        benchmark::DoNotOptimize(vBytes.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_Base64Decode);

void BM_Base64DecodeOpenSSL(benchmark::State& state)
{
    const std::string strText = OpenSSLText();
    for (auto _ : state)
    {
        // EVP_DecodeBlock writes three bytes for every four characters and turns padding into zero
        // bytes, so the buffer must hold 1398104 / 4 * 3 = 1048578 bytes, two more than the raw
        // data.
        std::vector<unsigned char> vBytes(strText.size() / 4 * 3);
        EVP_DecodeBlock(vBytes.data(), reinterpret_cast<const unsigned char*>(strText.data()),
                        static_cast<int>(strText.size()));
        benchmark::DoNotOptimize(vBytes.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_Base64DecodeOpenSSL);

// 100 bytes, the size of a small binary argument, from QOV_BENCH_SMALL_INPUTS different places
// of the random bytes so that the branch predictors cannot learn one input.
constexpr std::size_t QOV_BENCH_SMALL = 100;
// The last slice starts at 1023 * 997 = 1019931 and ends at 1020031, still inside the 1 MiB. More
// inputs or a longer step must keep that bound.
constexpr std::size_t QOV_BENCH_SMALL_INPUTS = 1024;

const std::vector<std::vector<unsigned char>>& SmallInputs()
{
    static const std::vector<std::vector<unsigned char>> s_vInputs = []
    {
        std::vector<std::vector<unsigned char>> vInputs;
        const std::vector<unsigned char>& vBytes = RandomBytes();
        for (std::size_t i = 0; i < QOV_BENCH_SMALL_INPUTS; ++i)
        {
            // The step of 997 is larger than a slice, so no two slices overlap.
            const auto it = vBytes.begin() + static_cast<std::ptrdiff_t>(i * 997);
            vInputs.emplace_back(it, it + QOV_BENCH_SMALL);
        }
        return vInputs;
    }();
    return s_vInputs;
}

// Same steps as the overload without arguments, for a given list: 100 bytes make 34 groups, so 137
// characters are allocated and 136 kept. The small OpenSSL encode benchmark times this whole
// function, allocation and trimming included.
std::string OpenSSLText(const std::vector<unsigned char>& vBytes)
{
    std::string strText(4 * ((vBytes.size() + 2) / 3) + 1, '\0');
    const int nWritten = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(strText.data()),
                                         vBytes.data(), static_cast<int>(vBytes.size()));
    strText.resize(static_cast<std::size_t>(nWritten));
    return strText;
}

void SetSmallBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(QOV_BENCH_SMALL));
}

// The list is consumed, so each iteration encodes a copy: refilled in place (encoding keeps
// the list's room), it costs a 100-byte copy and no allocation; pausing the timing would cost
// more than the encoding.
void BM_Base64EncodeSmall(benchmark::State& state)
{
    CBenchCommand command;
    const auto& vInputs = SmallInputs();
    std::vector<unsigned char> vBytes;
    // Makes room before the loop, so that even the first assign does not allocate.
    vBytes.reserve(QOV_BENCH_SMALL);
    std::size_t i = 0;
    for (auto _ : state)
    {
        vBytes.assign(vInputs[i].begin(), vInputs[i].end());
        i = (i + 1) % vInputs.size();
        std::wstring strText = command.encodeToByteArray(vBytes);
        benchmark::DoNotOptimize(strText.data());
    }
    SetSmallBytes(state);
}
BENCHMARK(BM_Base64EncodeSmall);

void BM_Base64EncodeSmallOpenSSL(benchmark::State& state)
{
    const auto& vInputs = SmallInputs();
    std::size_t i = 0;
    for (auto _ : state)
    {
        const std::vector<unsigned char>& vBytes = vInputs[i];
        i = (i + 1) % vInputs.size();
        std::string strText = OpenSSLText(vBytes);
        benchmark::DoNotOptimize(strText.data());
    }
    SetSmallBytes(state);
}
BENCHMARK(BM_Base64EncodeSmallOpenSSL);

void BM_Base64DecodeSmall(benchmark::State& state)
{
    CBenchCommand command;
    std::vector<std::wstring> vTexts;
    for (const auto& vBytes : SmallInputs())
    {
        // Every text is encoded and widened ahead of the loop, leaving only the decoding and its
        // result's memory to be timed.
        const std::string strNarrow = OpenSSLText(vBytes);
        vTexts.emplace_back(strNarrow.begin(), strNarrow.end());
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        std::vector<unsigned char> vBytes = command.decodeFromByteArray(vTexts[i]);
        i = (i + 1) % vTexts.size();
        benchmark::DoNotOptimize(vBytes.data());
    }
    SetSmallBytes(state);
}
BENCHMARK(BM_Base64DecodeSmall);

void BM_Base64DecodeSmallOpenSSL(benchmark::State& state)
{
    std::vector<std::string> vTexts;
    for (const auto& vBytes : SmallInputs())
    {
        vTexts.push_back(OpenSSLText(vBytes));
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        const std::string& strText = vTexts[i];
        i = (i + 1) % vTexts.size();
        // 136 characters give 102 bytes: the 100 raw ones and two zeros for the padding.
        // SetSmallBytes still counts 100, as it does for CCommand's decoder.
        std::vector<unsigned char> vBytes(strText.size() / 4 * 3);
        EVP_DecodeBlock(vBytes.data(), reinterpret_cast<const unsigned char*>(strText.data()),
                        static_cast<int>(strText.size()));
        benchmark::DoNotOptimize(vBytes.data());
    }
    SetSmallBytes(state);
}
BENCHMARK(BM_Base64DecodeSmallOpenSSL);

} // namespace
