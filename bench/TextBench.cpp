// The conversions on the texts a call carries (16 B, 64 B and 1 KiB) and on 1 MiB of prose,
// against a plain one-character-at-a-time loop and glibc's iconv on the same inputs. Each short
// case cycles through QOV_BENCH_SLICES different slices of a long text, so that the branch
// predictors cannot learn one input. Sizes are in UTF-8 bytes (a slice ends on the last
// character boundary at or below the size).
#include "qov/SysStringHelper.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr size_t QOV_BENCH_SLICES = 2048;
constexpr size_t QOV_BENCH_LONG = size_t(1) << 20;

// The values index the sentence table and the input cache, both sized for four kinds, so a new
// kind needs an entry in the first and a larger dimension in both. Encoded, the ASCII text uses
// one byte a character, the French one or two, the mixed one to four and the Japanese three.
enum EKind : int
{
    QOV_TEXT_ASCII,
    QOV_TEXT_FRENCH,
    QOV_TEXT_MIXED,
    QOV_TEXT_JAPANESE
};

// Sentences of each kind; a long text is made of them in a random order.
const std::vector<std::wstring>& Sentences(int nKind)
{
    static const std::array<std::vector<std::wstring>, 4> s_aSentences = {{
        {L"The quick brown fox jumps over the lazy dog. ",
         L"A movie calls native code by name with one argument text. ",
         L"Every call is printed with its raw answer and its value. ",
         L"Short texts are paths, names and arguments of a few dozen characters. ",
         L"Pack my box with five dozen liquor jugs! "},
        {L"L'\u00E9t\u00E9 dernier, nous sommes all\u00E9s \u00E0 la for\u00EAt pr\u00E8s de "
         L"la rivi\u00E8re. ",
         L"Le c\u0153ur a ses raisons que la raison ne conna\u00EEt point. ",
         L"Il \u00E9tait une fois une jeune fille tr\u00E8s na\u00EFve qui r\u00EAvait "
         L"d'aller \u00E0 No\u00EBl. ",
         L"\u00C7a d\u00E9pend de la fa\u00E7on dont on consid\u00E8re le probl\u00E8me. ",
         L"Nous avons d\u00E9j\u00E0 re\u00E7u la lettre envoy\u00E9e par le ma\u00EEtre "
         L"d'\u00E9cole. "},
        {L"Caf\u00E9 na\u00EFve \u00FCber \u4E2D\u6587\u65E5\u672C \U0001F600\U0001F680 "
         L"plain text, ",
         L"\u00C5ngstr\u00F6m \u0394\u03B5\u03BB\u03C4\u03B1 \uD55C\uAD6D\uC5B4 "
         L"\U0001F389 more words here. ",
         L"Stra\u00DFe \u6771\u4EAC\u90FD \U0001F44D\U0001F3FD and some ASCII after it. ",
         L"\u041F\u0440\u0438\u0432\u0435\u0442 \u4F60\u597D \U0001F30D \u00BFqu\u00E9 "
         L"tal? "},
        {L"\u543E\u8F29\u306F\u732B\u3067\u3042\u308B\u3002\u540D\u524D\u306F\u307E\u3060"
         L"\u7121\u3044\u3002",
         L"\u3069\u3053\u3067\u751F\u308C\u305F\u304B\u3068\u3093\u3068\u898B\u5F53\u304C"
         L"\u3064\u304B\u306C\u3002",
         L"\u4F55\u3067\u3082\u8584\u6697\u3044\u3058\u3081\u3058\u3081\u3057\u305F\u6240"
         L"\u3067\u30CB\u30E3\u30FC\u30CB\u30E3\u30FC\u6CE3\u3044\u3066\u3044\u305F\u4E8B"
         L"\u3060\u3051\u306F\u8A18\u61B6\u3057\u3066\u3044\u308B\u3002",
         L"\u6771\u4EAC\u306E\u5929\u6C17\u306F\u6674\u308C\u3001\u6C17\u6E29\u306F\u4E8C"
         L"\u5341\u5EA6\u3067\u3059\u3002"},
    }};
    // There is no range check: nKind must be one of the EKind values.
    return s_aSentences[static_cast<size_t>(nKind)];
}

// Each comparison adds one when true: U+00E9 gives 2, U+4E2D gives 3 and U+1F600 gives 4.
size_t Utf8Size(wchar_t c)
{
    const auto n = static_cast<uint32_t>(c);
    return 1 + (n >= 0x80) + (n >= 0x800) + (n >= 0x10000);
}

// A text of about nBytes of UTF-8 (2 MiB when nBytes is small, so that slices differ).
std::wstring LongText(int nKind, size_t nBytes)
{
    // A fixed seed for each kind repeats the same text in every run.
    std::mt19937 random(static_cast<unsigned>(17 + nKind));
    const std::vector<std::wstring>& vSentences = Sentences(nKind);
    std::wstring strText;
    size_t nHave = 0;
    while (nHave < nBytes)
    {
        const std::wstring& strSentence = vSentences[random() % vSentences.size()];
        for (const wchar_t c : strSentence)
        {
            // Stops at the first character that does not fit, so the text never exceeds nBytes and
            // falls at most three bytes short of it.
            if (nHave + Utf8Size(c) > nBytes)
            {
                return strText;
            }
            strText += c;
            nHave += Utf8Size(c);
        }
    }
    // Reached only when a sentence ends exactly at nBytes, or when nBytes is zero.
    return strText;
}

// Entry i of both lists is the same slice, once wide and once as UTF-8, so both directions are
// measured on the same text.
struct SInputs
{
    std::vector<std::wstring> vWide;
    std::vector<std::string> vBytes;
    size_t nBytes = 0; // UTF-8 bytes of all slices together
};

// The slices of nBytes (or one text of nBytes when that is long).
const SInputs& Inputs(int nKind, size_t nBytes)
{
    // Filled on demand and kept until the program ends, so the returned references stay valid and
    // later benchmarks reuse the slices.
    static std::array<std::array<SInputs, 4>, 4> s_aInputs;
    // Each size class holds the first size asked of it. The registered sizes 16, 64, 1024 and 1
    // MiB fall into separate classes; a second size within one class, such as 512 beside 1024,
    // would get the slices already there.
    const size_t nSize = nBytes <= 16 ? 0 : nBytes <= 64 ? 1 : nBytes <= 1024 ? 2 : 3;
    SInputs& inputs = s_aInputs[static_cast<size_t>(nKind)][nSize];
    if (!inputs.vWide.empty())
    {
        return inputs;
    }
    CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    if (nBytes >= QOV_BENCH_LONG)
    {
        inputs.vWide.push_back(LongText(nKind, nBytes));
    }
    else
    {
        const std::wstring strSource = LongText(nKind, 2 * QOV_BENCH_LONG);
        std::mt19937 random(static_cast<unsigned>(5 + nKind));
        for (size_t i = 0; i < QOV_BENCH_SLICES; ++i)
        {
            // A slice has at most nBytes characters, since each takes at least one byte, so the 4
            // * nBytes characters kept free after the start stop the loop below from running off
            // the source.
            size_t nAt = random() % (strSource.size() - 4 * nBytes);
            std::wstring strSlice;
            size_t nHave = 0;
            // Adds whole characters only: with 15 of 16 bytes used and a two-byte character next,
            // the slice ends at 15.
            for (; nHave + Utf8Size(strSource[nAt]) <= nBytes; ++nAt)
            {
                strSlice += strSource[nAt];
                nHave += Utf8Size(strSource[nAt]);
            }
            inputs.vWide.push_back(strSlice);
        }
    }
    for (const std::wstring& strWide : inputs.vWide)
    {
        inputs.vBytes.push_back(pHelper->ToUTF8(strWide));
        // Sums the real sizes, as slices may be shorter than nBytes; the throughput is computed
        // from this sum.
        inputs.nBytes += inputs.vBytes.back().size();
    }
    return inputs;
}

// Wide text to UTF-8 one character at a time, into a string sized for the worst case.
std::string PlainToUTF8(const std::wstring& strText)
{
    // No character takes more than four bytes, so the loop can write without checking for room.
    std::string strOut(4 * strText.size(), '\0');
    char* pOut = strOut.data();
    for (const wchar_t cChar : strText)
    {
        const auto c = static_cast<uint32_t>(cChar);
        // NUL characters are dropped from the output and the conversion goes on.
        if (c == 0)
        {
            continue;
        }
        // The lead byte carries the high bits and each following byte six more: U+00E9 becomes
        // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        if (c < 0x80)
        {
            *pOut++ = static_cast<char>(c);
        }
        else if (c < 0x800)
        {
            *pOut++ = static_cast<char>(0xC0 | (c >> 6));
            *pOut++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            // Surrogates have no UTF-8 form. The conversion ends here, and what was written before
            // is returned.
            if (c >= 0xD800 && c < 0xE000)
            {
                break;
            }
            *pOut++ = static_cast<char>(0xE0 | (c >> 12));
            *pOut++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *pOut++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            // Beyond the last code point the conversion ends in the same way; a negative wchar_t
            // also lands here, because the cast to uint32_t makes it large.
            if (c > 0x10FFFF)
            {
                break;
            }
            *pOut++ = static_cast<char>(0xF0 | (c >> 18));
            *pOut++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *pOut++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *pOut++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    strOut.resize(static_cast<size_t>(pOut - strOut.data()));
    return strOut;
}

// UTF-8 to wide text one sequence at a time, checking each sequence, into a string sized for
// the worst case.
std::wstring PlainFromUTF8(const std::string& strBytes)
{
    // Every sequence has at least one byte and yields at most one character, so one place for each
    // input byte is enough.
    std::wstring strOut(strBytes.size(), L'\0');
    wchar_t* pOut = strOut.data();
    const auto* p = reinterpret_cast<const unsigned char*>(strBytes.data());
    const unsigned char* const pEnd = p + strBytes.size();
    while (p < pEnd)
    {
        const uint32_t c0 = *p;
        uint32_t c = 0;
        // Length of the sequence accepted at p; it stays 0 when no branch accepts it. The branches
        // test the remaining length before they look at p[1] and beyond, so a sequence cut off at
        // the end is refused without reading past it.
        size_t n = 0;
        if (c0 < 0x80)
        {
            c = c0;
            n = 1;
        }
        else if (c0 >= 0xC2 && c0 < 0xE0 && pEnd - p >= 2 && (p[1] & 0xC0) == 0x80)
        {
            // The bytes 0xC3 0xA9 give (3 << 6) | 0x29 = 0xE9. Lead bytes 0xC0 and 0xC1 are not
            // let in, as they could only spell values below 0x80 in two bytes.
            c = ((c0 & 0x1F) << 6) | (p[1] & 0x3F);
            n = 2;
        }
        else if (c0 >= 0xE0 && c0 < 0xF0 && pEnd - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                 (p[2] & 0xC0) == 0x80)
        {
            c = ((c0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            // Refuses values that fit in fewer bytes, such as 0xE0 0x80 0x80 for 0, and
            // surrogates, such as 0xED 0xA0 0x80 for 0xD800.
            n = c >= 0x800 && (c < 0xD800 || c >= 0xE000) ? 3 : 0;
        }
        else if (c0 >= 0xF0 && c0 < 0xF5 && pEnd - p >= 4 && (p[1] & 0xC0) == 0x80 &&
                 (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80)
        {
            c = ((c0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            // The same check for four bytes: 0xF4 0x90 0x80 0x80 gives 0x110000, past the last
            // code point, and is refused.
            n = c >= 0x10000 && c <= 0x10FFFF ? 4 : 0;
        }
        // The first bad sequence ends the conversion; the characters before it are kept.
        if (n == 0)
        {
            break;
        }
        if (c != 0)
        {
            *pOut++ = static_cast<wchar_t>(c);
        }
        p += n;
    }
    strOut.resize(static_cast<size_t>(pOut - strOut.data()));
    return strOut;
}

// Owns one conversion descriptor and closes it on destruction. Copying is disabled because two
// owners would close the same descriptor twice.
class CIconv
{
public:
    CIconv(const char* pszTo, const char* pszFrom) : m_cd(iconv_open(pszTo, pszFrom)) {}
    ~CIconv()
    {
        if (Ok())
        {
            iconv_close(m_cd);
        }
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // iconv moves the pointers and counts it is given. All but nOut are local copies here; nOut
    // comes back as the number of output bytes left unused, from which the callers work out the
    // result's length.
    void Convert(char* pIn, size_t nIn, char* pOut, size_t& nOut)
    {
        // Puts the descriptor back into its initial state, so that one conversion does not affect
        // the next one made with it.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        iconv(m_cd, &pIn, &nIn, &pOut, &nOut);
    }

private:
    iconv_t m_cd;
};

// iconv into a string sized for the worst case, the way a caller of iconv has to.
std::string IconvToUTF8(CIconv& cd, const std::wstring& strText)
{
    std::string strOut(4 * strText.size(), '\0');
    size_t nOut = strOut.size();
    cd.Convert(reinterpret_cast<char*>(const_cast<wchar_t*>(strText.data())),
               strText.size() * sizeof(wchar_t), strOut.data(), nOut);
    strOut.resize(strOut.size() - nOut);
    return strOut;
}

std::wstring IconvFromUTF8(CIconv& cd, const std::string& strBytes)
{
    std::wstring strOut(strBytes.size(), L'\0');
    size_t nOut = strOut.size() * sizeof(wchar_t);
    cd.Convert(const_cast<char*>(strBytes.data()), strBytes.size(),
               reinterpret_cast<char*>(strOut.data()), nOut);
    // nOut counts bytes while the string counts characters. With a four-byte wchar_t, two input
    // bytes for U+00E9 get room for 8 bytes, 4 stay unused, and the size becomes 2 - 1 = 1.
    strOut.resize(strOut.size() - nOut / sizeof(wchar_t));
    return strOut;
}

enum EWay : int
{
    QOV_WAY_OURS,
    QOV_WAY_PLAIN,
    QOV_WAY_ICONV
};

// The three ways in one direction: from wide text to UTF-8, or back.
struct SToUTF8
{
    static const std::vector<std::wstring>& Sources(const SInputs& inputs) { return inputs.vWide; }
    // Takes the descriptor for every way so that ConvertInputs can call all of them alike; only
    // the iconv way uses it.
    static std::string Run(int nWay, CIconv& cd, const std::wstring& strText)
    {
        return nWay == QOV_WAY_OURS    ? CSysStringHelper::GetSingleton()->ToUTF8(strText)
               : nWay == QOV_WAY_PLAIN ? PlainToUTF8(strText)
                                       : IconvToUTF8(cd, strText);
    }
};

struct SFromUTF8
{
    static const std::vector<std::string>& Sources(const SInputs& inputs) { return inputs.vBytes; }
    static std::wstring Run(int nWay, CIconv& cd, const std::string& strBytes)
    {
        return nWay == QOV_WAY_OURS    ? CSysStringHelper::GetSingleton()->FromUTF8(strBytes)
               : nWay == QOV_WAY_PLAIN ? PlainFromUTF8(strBytes)
                                       : IconvFromUTF8(cd, strBytes);
    }
};

// Arguments: way, kind, size in bytes.
template <typename TDirection>
void ConvertInputs(benchmark::State& state, const char* pszTo, const char* pszFrom)
{
    const auto nWay = static_cast<int>(state.range(0));
    // The first use of a kind and size builds its slices here, outside the timed loop.
    const SInputs& inputs =
        Inputs(static_cast<int>(state.range(1)), static_cast<size_t>(state.range(2)));
    const auto& vSources = TDirection::Sources(inputs);
    // Opened once for the whole run, so the cost of iconv_open is not part of the iconv figures.
    CIconv cd(pszTo, pszFrom);
    size_t i = 0;
    for (auto _ : state)
    {
        const auto strOut = TDirection::Run(nWay, cd, vSources[i]);
        // Steps to the next slice and wraps without a division; with the single long text it stays
        // at 0.
        i = i + 1 == vSources.size() ? 0 : i + 1;
        benchmark::DoNotOptimize(strOut.data());
    }
    // Counts the average slice size for each iteration: 2048 slices of 16 bytes total 32768, hence
    // 16 an iteration. Multiplying before dividing avoids rounding the average down first.
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * inputs.nBytes / vSources.size()));
}

void BM_TextToUTF8(benchmark::State& state)
{
    ConvertInputs<SToUTF8>(state, "UTF-8", "WCHAR_T");
}

void BM_TextFromUTF8(benchmark::State& state)
{
    ConvertInputs<SFromUTF8>(state, "WCHAR_T", "UTF-8");
}

// Every way for each kind and size, the ways side by side so that a run compares them under
// the same load.
void TextArguments(benchmark::internal::Benchmark* pBench)
{
    // The names follow the order in which ConvertInputs reads range(0), range(1) and range(2); the
    // Args calls below must keep it too.
    pBench->ArgNames({"way", "kind", "bytes"});
    for (const int64_t nBytes : {16, 64, 1024})
    {
        for (const int nKind : {QOV_TEXT_ASCII, QOV_TEXT_FRENCH, QOV_TEXT_MIXED})
        {
            for (const int nWay : {QOV_WAY_OURS, QOV_WAY_PLAIN, QOV_WAY_ICONV})
            {
                pBench->Args({nWay, nKind, nBytes});
            }
        }
    }
    // At 1 MiB only French and Japanese are run, which adds 6 cases to the 27 short ones for each
    // direction.
    for (const int nKind : {QOV_TEXT_FRENCH, QOV_TEXT_JAPANESE})
    {
        for (const int nWay : {QOV_WAY_OURS, QOV_WAY_PLAIN, QOV_WAY_ICONV})
        {
            pBench->Args({nWay, nKind, static_cast<int64_t>(QOV_BENCH_LONG)});
        }
    }
}

BENCHMARK(BM_TextToUTF8)->Apply(TextArguments);
BENCHMARK(BM_TextFromUTF8)->Apply(TextArguments);

} // namespace
