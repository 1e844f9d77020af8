// Wide text <-> UTF-8 against glibc's iconv on the same data, and Replace against a plain copy
// of the same text. Throughput is counted in UTF-8 bytes for the conversions and in bytes of
// wide text for Replace.
#include "qov/SysStringHelper.h"

#include <benchmark/benchmark.h>

#include <iconv.h>
#include <malloc.h>

#include <cstdlib>
#include <string>

namespace
{

constexpr size_t QOV_BENCH_BYTES = 1 << 20;

// About 1 MiB of UTF-8: only ASCII, or a mixture of ASCII, Latin, CJK and emoji.
std::wstring MakeText(bool bMixed)
{
    const std::wstring strAscii = L"The quick brown fox jumps over the lazy dog. ";
    const std::wstring strMixed = L"Caf\u00E9 na\u00EFve \u00FCber \u4E2D\u6587\u65E5\u672C "
                                  L"\U0001F600\U0001F680 plain text, ";
    const std::wstring& strPiece = bMixed ? strMixed : strAscii;
    const size_t nPieceBytes = CSysStringHelper::GetSingleton()->ToUTF8(strPiece).size();
    std::wstring strText;
    for (size_t n = 0; n + nPieceBytes <= QOV_BENCH_BYTES; n += nPieceBytes)
    {
        strText += strPiece;
    }
    return strText;
}

const std::wstring& Text(bool bMixed)
{
    static const std::wstring s_strAscii = MakeText(false);
    static const std::wstring s_strMixed = MakeText(true);
    return bMixed ? s_strMixed : s_strAscii;
}

const std::string& Bytes(bool bMixed)
{
    static const std::string s_strAscii = CSysStringHelper::GetSingleton()->ToUTF8(Text(false));
    static const std::string s_strMixed = CSysStringHelper::GetSingleton()->ToUTF8(Text(true));
    return bMixed ? s_strMixed : s_strAscii;
}

void BM_ToUTF8(benchmark::State& state)
{
    const std::wstring& strText = Text(state.range(0) != 0);
    for (auto _ : state)
    {
        std::string strBytes = CSysStringHelper::GetSingleton()->ToUTF8(strText);
        benchmark::DoNotOptimize(strBytes.data());
    }
    state.SetBytesProcessed(state.iterations() * Bytes(state.range(0) != 0).size());
}

void BM_FromUTF8(benchmark::State& state)
{
    const std::string& strBytes = Bytes(state.range(0) != 0);
    for (auto _ : state)
    {
        std::wstring strText = CSysStringHelper::GetSingleton()->FromUTF8(strBytes);
        benchmark::DoNotOptimize(strText.data());
    }
    state.SetBytesProcessed(state.iterations() * strBytes.size());
}

// iconv into a string sized for the worst case, the way a caller of iconv has to.
void BM_IconvToUTF8(benchmark::State& state)
{
    const std::wstring& strText = Text(state.range(0) != 0);
    iconv_t cd = iconv_open("UTF-8", "WCHAR_T");
    if (cd == reinterpret_cast<iconv_t>(-1))
    {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state)
    {
        std::string strBytes(strText.size() * 4, '\0');
        char* pIn = reinterpret_cast<char*>(const_cast<wchar_t*>(strText.data()));
        size_t nIn = strText.size() * sizeof(wchar_t);
        char* pOut = strBytes.data();
        size_t nOut = strBytes.size();
        iconv(cd, &pIn, &nIn, &pOut, &nOut);
        strBytes.resize(strBytes.size() - nOut);
        benchmark::DoNotOptimize(strBytes.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * Bytes(state.range(0) != 0).size());
}

void BM_IconvFromUTF8(benchmark::State& state)
{
    const std::string& strBytes = Bytes(state.range(0) != 0);
    iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
    {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state)
    {
        std::wstring strText(strBytes.size(), L'\0');
        char* pIn = const_cast<char*>(strBytes.data());
        size_t nIn = strBytes.size();
        char* pOut = reinterpret_cast<char*>(strText.data());
        size_t nOut = strText.size() * sizeof(wchar_t);
        iconv(cd, &pIn, &nIn, &pOut, &nOut);
        strText.resize(strText.size() - nOut / sizeof(wchar_t));
        benchmark::DoNotOptimize(strText.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * strBytes.size());
}

BENCHMARK(BM_ToUTF8)->ArgName("mixed")->Arg(0)->Arg(1);
BENCHMARK(BM_IconvToUTF8)->ArgName("mixed")->Arg(0)->Arg(1);
BENCHMARK(BM_FromUTF8)->ArgName("mixed")->Arg(0)->Arg(1);
BENCHMARK(BM_IconvFromUTF8)->ArgName("mixed")->Arg(0)->Arg(1);

// 1 Mi characters with 100,000 matches, one every ten characters: "&" to grow into "&amp;",
// or "&amp;" to shrink into "&".
const std::wstring& ReplaceText(bool bShrink)
{
    const auto make = [](const std::wstring& strToken)
    {
        const std::wstring strFiller = std::wstring(L"abcdefghij").substr(strToken.size());
        std::wstring str;
        str.reserve(QOV_BENCH_BYTES);
        for (int i = 0; i < 100000; ++i)
        {
            str += strFiller;
            str += strToken;
        }
        str.append(QOV_BENCH_BYTES - str.size(), L'z');
        return str;
    };
    static const std::wstring s_strGrow = make(L"&");
    static const std::wstring s_strShrink = make(L"&amp;");
    return bShrink ? s_strShrink : s_strGrow;
}

// The texts here are megabytes long. Left to itself the allocator hands such blocks back to
// the system and takes fresh pages for the next one, so every iteration would pay for page
// faults; a long-running host keeps its heap. Keep blocks in the heap for these benchmarks.
void KeepLargeBlocks(const benchmark::State&)
{
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

void BM_CopyText(benchmark::State& state)
{
    const std::wstring& strText = ReplaceText(false);
    for (auto _ : state)
    {
        std::wstring strCopy = strText;
        benchmark::DoNotOptimize(strCopy.data());
    }
    state.SetBytesProcessed(state.iterations() * strText.size() * sizeof(wchar_t));
}

// Replace on a fresh copy of the text; making the copy is not timed.
void BM_Replace(benchmark::State& state)
{
    const bool bGrow = state.range(0) != 0;
    const std::wstring& strText = ReplaceText(!bGrow);
    const std::wstring strPattern = bGrow ? L"&" : L"&amp;";
    const std::wstring strReplacement = bGrow ? L"&amp;" : L"&";
    for (auto _ : state)
    {
        state.PauseTiming();
        std::wstring strCopy = strText;
        state.ResumeTiming();
        CSysStringHelper::GetSingleton()->Replace(strCopy, strPattern, strReplacement);
        benchmark::DoNotOptimize(strCopy.data());
        state.PauseTiming();
        strCopy = std::wstring();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * strText.size() * sizeof(wchar_t));
}

BENCHMARK(BM_CopyText)->Setup(KeepLargeBlocks);
BENCHMARK(BM_Replace)->Setup(KeepLargeBlocks)->ArgName("grow")->Arg(1)->Arg(0);

} // namespace
