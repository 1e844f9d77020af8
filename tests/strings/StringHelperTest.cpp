// CSysStringHelper: numbers, replace, split and join, formatting, and wide text <-> UTF-8.
#include "ConvertUTF.h"
#include "qov/SysStringHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

CSysStringHelper& Helper()
{
    return *CSysStringHelper::GetSingleton();
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string str;
    for (int b : bytes)
    {
        str.push_back(static_cast<char>(b));
    }
    return str;
}

TEST(StringHelper, NumbersToText)
{
    struct SIntRow
    {
        int nValue;
        const wchar_t* pszText;
    };
    const SIntRow ints[] = {
        {0, L"0"},                         // zero
        {-42, L"-42"},                     // negative, no padding
        {1234567, L"1234567"},             // no grouping
        {2147483647, L"2147483647"},       // largest
        {-2147483647 - 1, L"-2147483648"}, // smallest
    };
    for (const SIntRow& row : ints)
    {
        EXPECT_EQ(Helper().FromInt(row.nValue), row.pszText);
    }

    struct SFloatRow
    {
        float fValue;
        const wchar_t* pszText;
    };
    const SFloatRow floats[] = {
        {0.1f, L"0.100000"},                // rounded to six decimals
        {0.5f, L"0.500000"},                // exact half
        {2.0f, L"2.000000"},                // whole number
        {-1.25f, L"-1.250000"},             // negative
        {1e10f, L"10000000000.000000"},     // fixed notation, never exponent
        {1e-7f, L"0.000000"},               // below the sixth decimal
        {std::numeric_limits<float>::max(), // the largest float fits the buffer
         L"340282346638528859811704183484516925440.000000"},
    };
    for (const SFloatRow& row : floats)
    {
        EXPECT_EQ(Helper().FromFloat(row.fValue), row.pszText);
    }
}

TEST(StringHelper, TextToNumbers)
{
    struct SIntRow
    {
        const wchar_t* pszText;
        int nValue;
    };
    const SIntRow ints[] = {
        {L"  +12px", 12},                               // blanks, sign, trailing text ignored
        {L"-7", -7},                                    // negative
        {L"abc", 0},                                    // no digits
        {L"", 0},                                       // empty
        {L"0x1F", 0},                                   // no hexadecimal
        {L"2147483647", 2147483647},                    // largest
        {L"2147483648", 2147483647},                    // one past: saturates
        {L"99999999999", 2147483647},                   // far past: saturates
        {L"-2147483648", -2147483647 - 1},              // smallest
        {L"-2147483649", -2147483647 - 1},              // one below: saturates
        {L"-99999999999999999999999", -2147483647 - 1}, // beyond 64 bits
        {L"\t\n 5", 5},                                 // any white space
        {L"- 5", 0},                                    // sign must touch the digits
    };
    for (const SIntRow& row : ints)
    {
        EXPECT_EQ(Helper().ToInt(row.pszText), row.nValue) << testing::PrintToString(row.pszText);
    }

    struct SFloatRow
    {
        const wchar_t* pszText;
        float fValue;
    };
    const float fInf = std::numeric_limits<float>::infinity();
    const SFloatRow floats[] = {
        {L"3.5", 3.5f},        // fraction
        {L" -2.5e2x", -250.f}, // exponent, trailing text
        {L"abc", 0.f},         // no number
        {L"", 0.f},            // empty
        {L"1e300", fInf},      // beyond float, within double
        {L"-1e300", -fInf},    // beyond float, negative
        {L"1e400", fInf},      // beyond double
        {L"0x10", 16.f},       // the library's hexadecimal form
        {L"inf", fInf},        // the library's infinity
    };
    for (const SFloatRow& row : floats)
    {
        EXPECT_EQ(Helper().ToFloat(row.pszText), row.fValue) << testing::PrintToString(row.pszText);
    }
    EXPECT_TRUE(std::isnan(Helper().ToFloat(L"nan")));
}

TEST(StringHelper, Replace)
{
    struct SRow
    {
        const wchar_t* pszText;
        const wchar_t* pszPattern;
        const wchar_t* pszReplacement;
        const wchar_t* pszResult;
    };
    const SRow rows[] = {
        {L"aaaa", L"aa", L"b", L"bb"},                // matches do not overlap
        {L"aaa", L"aa", L"b", L"ba"},                 // leftmost match wins
        {L"abc", L"b", L"bb", L"abbc"},               // inserted text is not searched again
        {L"x@q@y@q@", L"@q@", L"\"", L"x\"y\""},      // escape token
        {L"abc", L"", L"x", L"abc"},                  // empty pattern: unchanged
        {L"abc", L"d", L"x", L"abc"},                 // no match
        {L"", L"a", L"x", L""},                       // empty text
        {L"abab", L"ab", L"", L""},                   // everything removed
        {L"xabyab", L"ab", L"", L"xy"},               // shrinking to nothing in the middle
        {L"abcabc", L"abc", L"xyz", L"xyzxyz"},       // same length
        {L"a&b&c", L"&", L"@amp@", L"a@amp@b@amp@c"}, // growing
        {L"&&", L"&", L"&amp;", L"&amp;&amp;"},       // replacement holds the pattern
        {L"abc", L"abcd", L"x", L"abc"},              // pattern longer than text
        {L"abc", L"abc", L"", L""},                   // whole text
    };
    for (const SRow& row : rows)
    {
        std::wstring strText = row.pszText;
        Helper().Replace(strText, row.pszPattern, row.pszReplacement);
        EXPECT_EQ(strText, row.pszResult)
            << testing::PrintToString(row.pszText) << " " << testing::PrintToString(row.pszPattern);
    }
}

// Many matches, growing and shrinking, against a plain left-to-right rebuild.
TEST(StringHelper, ReplaceManyMatches)
{
    std::wstring strText;
    std::wstring strExpectGrow;
    std::wstring strExpectShrink;
    for (int i = 0; i < 20000; ++i)
    {
        const std::wstring strPiece = std::wstring(static_cast<size_t>(i % 7), L'x');
        strText += strPiece + L"<>";
        strExpectGrow += strPiece + L"&lt;&gt;";
        strExpectShrink += strPiece + L"<";
    }
    std::wstring strGrow = strText;
    Helper().Replace(strGrow, L">", L"&gt;");
    Helper().Replace(strGrow, L"<", L"&lt;");
    EXPECT_EQ(strGrow, strExpectGrow);
    std::wstring strShrink = strText;
    Helper().Replace(strShrink, L"<>", L"<");
    EXPECT_EQ(strShrink, strExpectShrink);
}

// The replacement exactly as defined: find from the search position, replace in place, resume
// after the inserted text.
std::wstring ReferenceReplace(std::wstring strText, const std::wstring& strPattern,
                              const std::wstring& strReplacement)
{
    for (size_t nAt = strText.find(strPattern); nAt != std::wstring::npos;
         nAt = strText.find(strPattern, nAt + strReplacement.size()))
    {
        strText.replace(nAt, strPattern.size(), strReplacement);
    }
    return strText;
}

// Random texts over a small alphabet, so that matches crowd, overlap and sit at every place of
// the search blocks and masks, with pieces between them shorter and longer than the short and
// the loose copies handle, near the text's end too, and replacements that grow, keep or shrink
// the text, shorter and longer than a padded block. Patterns that cannot overlap themselves
// (most of those over the larger alphabets) take the exact search, the others the one that
// follows the search from match to match.
TEST(StringHelper, ReplaceMatchesTheDefinition)
{
    std::mt19937 random(4242);
    const auto make = [&](size_t nLength, wchar_t cTop)
    {
        std::wstring str;
        for (size_t i = 0; i < nLength; ++i)
        {
            str += static_cast<wchar_t>(L'a' + random() % static_cast<unsigned>(cTop - L'a' + 1));
        }
        return str;
    };
    for (int nCase = 0; nCase < 4000; ++nCase)
    {
        const wchar_t cTop = nCase % 4 == 0 ? L'b' : nCase % 4 == 1 ? L'c' : L'j';
        // Now and then a long text, whose matches fill several of the windows the search hands
        // out, or several spans of the exact search.
        const std::wstring strText = make(random() % (nCase % 97 == 0 ? 6000 : 300), cTop);
        const std::wstring strPattern = make(1 + random() % (nCase % 5 == 0 ? 20 : 4), cTop);
        const std::wstring strReplacement = make(random() % 22, L'z');
        std::wstring strResult = strText;
        Helper().Replace(strResult, strPattern, strReplacement);
        ASSERT_EQ(strResult, ReferenceReplace(strText, strPattern, strReplacement))
            << testing::PrintToString(strText) << " " << testing::PrintToString(strPattern) << " "
            << testing::PrintToString(strReplacement);
    }
}

// A match replaced in place that reaches into the next block of places the search takes at
// once: its replacement ("xxa" over "adbd") and the characters after it spell the pattern again
// inside the match just replaced, which is no match.
TEST(StringHelper, ReplaceInPlaceAcrossASearchBlock)
{
    for (const size_t nBefore : {250u, 252u, 253u, 254u, 255u})
    {
        SCOPED_TRACE(nBefore);
        const std::wstring strBefore(nBefore, L'z');
        const std::wstring strAfter = L"bd" + std::wstring(20, L'z');
        std::wstring strText = strBefore + L"adbd" + strAfter;
        Helper().Replace(strText, L"adbd", L"xxa");
        EXPECT_EQ(strText, strBefore + L"xxa" + strAfter);
    }
}

// The pattern or the replacement is the text itself.
TEST(StringHelper, ReplaceWithTheTextItself)
{
    std::wstring strText = L"abab";
    Helper().Replace(strText, strText, L"x");
    EXPECT_EQ(strText, L"x");
    strText = L"a-b";
    Helper().Replace(strText, L"-", strText);
    EXPECT_EQ(strText, L"aa-bb");
    strText = L"ab";
    Helper().Replace(strText, strText, strText);
    EXPECT_EQ(strText, L"ab");
}

TEST(StringHelper, SplitByDelimiter)
{
    struct SRow
    {
        const wchar_t* pszText;
        const wchar_t* pszDelimiter;
        std::vector<std::wstring> vBefore; // what the list held before
        std::vector<std::wstring> vAfter;
        bool bResult;
    };
    const SRow rows[] = {
        {L"a,b,,c", L",", {}, {L"a", L"b", L"", L"c"}, true}, // empty piece between
        {L"a,", L",", {}, {L"a", L""}, true},                 // delimiter at the end
        {L",a", L",", {}, {L"", L"a"}, true},                 // delimiter at the start
        {L",", L",", {}, {L"", L""}, true},                   // delimiter only
        {L"", L",", {}, {L""}, false},                        // empty text: one empty piece
        {L"abc", L"", {}, {L"abc"}, false},                   // empty delimiter
        {L"", L"", {}, {L""}, false},                         // both empty
        {L"a::b", L"::", {}, {L"a", L"b"}, true},             // long delimiter
        {L"a:::b", L"::", {}, {L"a", L":b"}, true},           // overlapping delimiter
        {L"abc", L",", {L"x"}, {L"x", L"abc"}, true},         // the list is not cleared
        {L"a!}}v{}!b", L"!}}v{}!", {}, {L"a", L"b"}, true},   // event separator
    };
    for (const SRow& row : rows)
    {
        std::vector<std::wstring> vPieces = row.vBefore;
        EXPECT_EQ(Helper().SplitByDelimiter(row.pszText, row.pszDelimiter, vPieces), row.bResult)
            << testing::PrintToString(row.pszText);
        EXPECT_EQ(vPieces, row.vAfter) << testing::PrintToString(row.pszText);
        if (std::wcslen(row.pszDelimiter) == 1)
        {
            std::vector<std::wstring> vChar = row.vBefore;
            EXPECT_EQ(Helper().SplitByDelimiter(row.pszText, row.pszDelimiter[0], vChar),
                      row.bResult);
            EXPECT_EQ(vChar, row.vAfter);
        }
    }
}

TEST(StringHelper, Join)
{
    struct SRow
    {
        std::vector<std::wstring> vPieces;
        const wchar_t* pszSeparator;
        const wchar_t* pszResult;
    };
    const SRow rows[] = {
        {{}, L",", L""},                    // empty list
        {{L"a"}, L",", L"a"},               // one piece
        {{L"a", L"", L"b"}, L"-", L"a--b"}, // empty piece kept
        {{L"a", L"b"}, L"", L"ab"},         // empty separator
        {{L"", L""}, L"::", L"::"},         // only separators
    };
    for (const SRow& row : rows)
    {
        EXPECT_EQ(Helper().Join(row.vPieces, row.pszSeparator), row.pszResult);
    }
    // Split and Join undo each other.
    std::vector<std::wstring> vPieces;
    Helper().SplitByDelimiter(L",a,,b,", L",", vPieces);
    EXPECT_EQ(Helper().Join(vPieces, L","), L",a,,b,");
}

TEST(StringHelper, Format)
{
    EXPECT_EQ(Helper().Format(L"%d-%ls-%s", 42, L"wide", "narrow"), L"42-wide-narrow");
    EXPECT_EQ(Helper().Format(L"%5.2f|%x", 3.14159, 255u), L" 3.14|ff");
    EXPECT_EQ(Helper().Format(L""), L"");
    EXPECT_EQ(Helper().Format(nullptr), L"");
    // Longer than the first buffer: grows.
    EXPECT_EQ(Helper().Format(L"%0700d", 7), std::wstring(699, L'0') + L"7");
    const std::wstring strLong(100000, L'y');
    EXPECT_EQ(Helper().Format(L"<%ls>", strLong.c_str()), L"<" + strLong + L">");
    // A narrow argument that the C locale cannot convert is an error, not an endless loop.
    EXPECT_EQ(Helper().Format(L"%s", "\xff"), L"");
}

// The conversions exactly as the format defines them, one character at a time through the
// strict conversion functions: the fast paths must give the same bytes and the same stops.
bool ReferenceToUTF8(const std::wstring& strText, std::string& strOut)
{
    for (wchar_t c : strText)
    {
        UTF8 aScratch[8] = {};
        const UTF32 ch = static_cast<UTF32>(c);
        const UTF32* pSource = &ch;
        UTF8* pTarget = aScratch;
        if (ConvertUTF32toUTF8(&pSource, pSource + 1, &pTarget, aScratch + 7, strictConversion) !=
            conversionOK)
        {
            return false;
        }
        strOut += reinterpret_cast<const char*>(aScratch);
    }
    return true;
}

std::wstring ReferenceFromUTF8(const std::string& strBytes)
{
    std::wstring strOut;
    const UTF8* p = reinterpret_cast<const UTF8*>(strBytes.data());
    const UTF8* const pEnd = p + strBytes.size();
    while (p < pEnd)
    {
        const int n = trailingBytesForUTF8[*p] + 1;
        if (n > pEnd - p)
        {
            break;
        }
        UTF8 aScratch[9] = {};
        std::memcpy(aScratch, p, static_cast<size_t>(n));
        UTF32 aSlot[2] = {};
        const UTF8* pSource = aScratch;
        UTF32* pTarget = aSlot;
        if (ConvertUTF8toUTF32(&pSource, aScratch + n, &pTarget, aSlot + 1, strictConversion) !=
            conversionOK)
        {
            break;
        }
        if (aSlot[0] != 0)
        {
            strOut += static_cast<wchar_t>(aSlot[0]);
        }
        p += n;
    }
    return strOut;
}

TEST(StringHelper, ToUTF8)
{
    struct SRow
    {
        const char* pszName;
        std::wstring strText;
        std::string strBytes;
        bool bComplete;
    };
    const SRow rows[] = {
        {"e acute", L"\u00E9", Bytes({0xC3, 0xA9}), true},
        {"emoji", L"\U0001F600", Bytes({0xF0, 0x9F, 0x98, 0x80}), true},
        {"euro", L"\u20AC", Bytes({0xE2, 0x82, 0xAC}), true},
        {"last code point", L"\U0010FFFF", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), true},
        {"surrogate stops", std::wstring(L"a") + wchar_t(0xD800) + L"b", "a", false},
        {"low surrogate stops", std::wstring(L"a") + wchar_t(0xDFFF), "a", false},
        {"above U+10FFFF stops", std::wstring(L"ab") + wchar_t(0x110000) + L"c", "ab", false},
        {"negative stops", std::wstring(L"ab") + wchar_t(-1), "ab", false},
        {"U+0000 adds nothing", std::wstring(L"a\0b", 3), "ab", true},
        {"empty", L"", "", true},
        {"surrogate after an ASCII run",
         std::wstring(20, L'x') + wchar_t(0xD800) + std::wstring(20, L'y'), std::string(20, 'x'),
         false},
        {"surrogate at 16", std::wstring(16, L'x') + wchar_t(0xDABC), std::string(16, 'x'), false},
        {"U+0000 inside an ASCII run", std::wstring(10, L'x') + wchar_t(0) + std::wstring(10, L'y'),
         std::string(10, 'x') + std::string(10, 'y'), true},
        {"non-ASCII inside an ASCII run",
         std::wstring(15, L'x') + L"\u00E9" + std::wstring(15, L'y'),
         std::string(15, 'x') + Bytes({0xC3, 0xA9}) + std::string(15, 'y'), true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        std::string strOut = "kept";
        EXPECT_EQ(Helper().NativeToUTF8(row.strText, strOut), row.bComplete);
        EXPECT_EQ(strOut, "kept" + row.strBytes); // appends, never clears
        EXPECT_EQ(Helper().ToUTF8(row.strText), row.strBytes);
    }
}

TEST(StringHelper, FromUTF8)
{
    struct SRow
    {
        const char* pszName;
        std::string strBytes;
        std::wstring strText;
    };
    const SRow rows[] = {
        {"e acute", Bytes({0xC3, 0xA9}), L"\u00E9"},
        {"emoji", Bytes({0xF0, 0x9F, 0x98, 0x80}), L"\U0001F600"},
        {"invalid byte stops", Bytes({0x61, 0xFF, 0x62}), L"a"},
        {"cut off by the end", Bytes({0x61, 0xC3}), L"a"},
        {"overlong", Bytes({0xC0, 0xAF}), L""},
        {"surrogate", Bytes({0xED, 0xA0, 0x80}), L""},
        {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), L""},
        {"0x00 adds nothing", Bytes({0x61, 0x00, 0x62}), L"ab"},
        {"empty", "", L""},
        {"lone continuation", Bytes({0x61, 0x80, 0x62}), L"a"},
        {"5-byte form", Bytes({0x61, 0xF8, 0x88, 0x80, 0x80, 0x80}), L"a"},
        {"invalid at 16", std::string(16, 'x') + Bytes({0xFF}) + "y", std::wstring(16, L'x')},
        {"invalid inside an ASCII run", std::string(5, 'x') + Bytes({0x80}) + std::string(20, 'y'),
         std::wstring(5, L'x')},
        {"0x00 inside an ASCII run", std::string(10, 'x') + Bytes({0}) + std::string(10, 'y'),
         std::wstring(10, L'x') + std::wstring(10, L'y')},
        {"cut off after an ASCII run", std::string(32, 'x') + Bytes({0xF0, 0x9F, 0x98}),
         std::wstring(32, L'x')},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        EXPECT_EQ(Helper().FromUTF8(row.strBytes), row.strText);
        std::wstring strOut = L"replaced";
        EXPECT_TRUE(Helper().UTF8ToNative(row.strBytes, strOut));
        EXPECT_EQ(strOut, row.strText);
    }
}

// Random mixtures of ASCII runs, multi-byte characters, zeros and refused values, so that
// every boundary of the sixteen-unit fast paths meets every kind of character.
TEST(StringHelper, ConversionsMatchTheCharacterByCharacterDefinition)
{
    const UTF32 pool[] = {'a',      'z',    0,      0x7F,     0x80,      0xE9,    0x7FF,
                          0x800,    0x4E2D, 0xD7FF, 0xE000,   0xFFFF,    0x10000, 0x1F600,
                          0x10FFFF, 0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF};
    std::mt19937 random(12345);
    for (int nCase = 0; nCase < 3000; ++nCase)
    {
        std::wstring strText;
        const int nLength = static_cast<int>(random() % 80);
        const bool bRefusable = nCase % 3 == 0;
        for (int i = 0; i < nLength; ++i)
        {
            if (random() % 4 != 0)
            {
                strText += static_cast<wchar_t>('!' + random() % 90);
                continue;
            }
            const size_t nPool = bRefusable ? std::size(pool) : std::size(pool) - 4;
            strText += static_cast<wchar_t>(pool[random() % nPool]);
        }
        std::string strExpected;
        const bool bExpected = ReferenceToUTF8(strText, strExpected);
        std::string strBytes;
        ASSERT_EQ(Helper().NativeToUTF8(strText, strBytes), bExpected) << nCase;
        ASSERT_EQ(strBytes, strExpected) << nCase;

        // Decode the bytes whole, and corrupted at one place.
        ASSERT_EQ(Helper().FromUTF8(strBytes), ReferenceFromUTF8(strBytes)) << nCase;
        if (!strBytes.empty())
        {
            std::string strCorrupt = strBytes;
            strCorrupt[random() % strCorrupt.size()] = static_cast<char>(random() % 256);
            strCorrupt.resize(strCorrupt.size() - random() % 2);
            ASSERT_EQ(Helper().FromUTF8(strCorrupt), ReferenceFromUTF8(strCorrupt)) << nCase;
        }
    }
}

// One character of each kind placed at every offset of an ASCII text long enough for every
// fast path, so that it meets the ends of their runs and blocks from every side: the result
// is always that of the character-by-character definition.
TEST(StringHelper, ToUTF8CharacterAtEveryOffset)
{
    const wchar_t kinds[] = {0xE9,
                             0x7FF,
                             0x800,
                             0x20AC,
                             0xFFFF,
                             0x10000,
                             0x1F600,
                             0x10FFFF,
                             0,
                             0xD800,
                             0xDFFF,
                             0x110000,
                             static_cast<wchar_t>(-1)};
    // Among ASCII, two-byte and three-byte characters (each kind of text has runs of its own).
    const wchar_t aroundLong[] = {L'x', L'\u00E9', L'\u4E2D'};
    for (const wchar_t c : kinds)
    {
        for (size_t nAt = 0; nAt < 300; ++nAt)
        {
            std::wstring strText(100, aroundLong[nAt / 100]);
            strText[nAt % 100] = c;
            std::string strExpected = "kept";
            const bool bExpected = ReferenceToUTF8(strText, strExpected);
            std::string strBytes = "kept";
            ASSERT_EQ(Helper().NativeToUTF8(strText, strBytes), bExpected)
                << std::hex << static_cast<uint32_t>(c) << " at " << std::dec << nAt;
            ASSERT_EQ(strBytes, strExpected)
                << std::hex << static_cast<uint32_t>(c) << " at " << std::dec << nAt;
        }
    }
    // Short texts are converted whole in groups of sixteen, the first one short: every length
    // up to past the short limit, among ASCII, two-byte and three-byte characters (each kind of
    // text takes its own way).
    for (const wchar_t cAround : {L'x', L'\u00E9', L'\u4E2D'})
    {
        for (const wchar_t c : kinds)
        {
            for (size_t nLength = 1; nLength <= 72; ++nLength)
            {
                for (size_t nAt = 0; nAt < nLength; ++nAt)
                {
                    std::wstring strText(nLength, cAround);
                    strText[nAt] = c;
                    std::string strExpected;
                    const bool bExpected = ReferenceToUTF8(strText, strExpected);
                    std::string strBytes = "kept";
                    ASSERT_EQ(Helper().NativeToUTF8(strText, strBytes), bExpected)
                        << std::hex << static_cast<uint32_t>(c) << " at " << std::dec << nAt
                        << " of " << nLength;
                    ASSERT_EQ(strBytes, "kept" + strExpected)
                        << std::hex << static_cast<uint32_t>(c) << " at " << std::dec << nAt
                        << " of " << nLength;
                    ASSERT_EQ(Helper().ToUTF8(strText), strExpected)
                        << std::hex << static_cast<uint32_t>(c) << " at " << std::dec << nAt
                        << " of " << nLength;
                }
            }
        }
    }
    // A refused character right after a run of ASCII keeps the run and nothing after it.
    std::string strOut;
    EXPECT_FALSE(
        Helper().NativeToUTF8(std::wstring(64, L'a') + wchar_t(0xD800) + L"\u00E9", strOut));
    EXPECT_EQ(strOut, std::string(64, 'a'));
}

// The vector paths tell the forms apart by a character's highest set bit: the lowest and the
// highest character of every bit length (the refused ones above U+10FFFF too), alone, repeated
// and among ASCII, in short texts and long ones.
TEST(StringHelper, ToUTF8EveryBitLength)
{
    for (int nBits = 1; nBits <= 32; ++nBits)
    {
        const uint64_t nLowest = uint64_t(1) << (nBits - 1);
        for (const uint64_t nValue : {nLowest, 2 * nLowest - 1})
        {
            const auto c = static_cast<wchar_t>(static_cast<uint32_t>(nValue));
            for (const size_t nLength : {1, 2, 15, 16, 17, 31, 33, 64, 65, 100})
            {
                for (const bool bAmongAscii : {false, true})
                {
                    std::wstring strText(nLength, c);
                    if (bAmongAscii)
                    {
                        for (size_t i = 0; i < nLength; i += 2)
                        {
                            strText[i] = L'q';
                        }
                    }
                    std::string strExpected;
                    const bool bExpected = ReferenceToUTF8(strText, strExpected);
                    std::string strBytes;
                    ASSERT_EQ(Helper().NativeToUTF8(strText, strBytes), bExpected)
                        << std::hex << nValue << std::dec << " x " << nLength;
                    ASSERT_EQ(strBytes, strExpected)
                        << std::hex << nValue << std::dec << " x " << nLength;
                    ASSERT_EQ(Helper().ToUTF8(strText), strExpected)
                        << std::hex << nValue << std::dec << " x " << nLength;
                }
            }
        }
    }
}

TEST(StringHelper, FromUTF8SequenceAtEveryOffset)
{
    struct SKind
    {
        const char* pszName;
        std::string strBytes;
    };
    const SKind kinds[] = {
        {"2-byte", Bytes({0xC3, 0xA9})},
        {"3-byte", Bytes({0xE2, 0x82, 0xAC})},
        {"lowest E0 form", Bytes({0xE0, 0xA0, 0x80})},
        {"highest ED form", Bytes({0xED, 0x9F, 0xBF})},
        {"highest 3-byte form", Bytes({0xEF, 0xBF, 0xBF})},
        {"4-byte", Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"last code point", Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {"0x00", Bytes({0x00})},
        {"overlong 2-byte", Bytes({0xC1, 0xBF})},
        {"overlong 3-byte", Bytes({0xE0, 0x9F, 0xBF})},
        {"overlong 4-byte", Bytes({0xF0, 0x8F, 0xBF, 0xBF})},
        {"surrogate", Bytes({0xED, 0xA0, 0x80})},
        {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80})},
        {"F5 lead", Bytes({0xF5, 0x80, 0x80, 0x80})},
        {"lone continuation", Bytes({0x80})},
        {"lead without continuation", Bytes({0xC3})},
        {"3-byte cut short", Bytes({0xE2, 0x82})},
        {"4-byte cut short", Bytes({0xF0, 0x9F, 0x98})},
        {"5-byte form", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {"FF", Bytes({0xFF})},
    };
    // Among ASCII, among two-byte characters (which no ASCII shortcut decodes) and among
    // three-byte ones (which have a run of their own).
    const std::string backgrounds[] = {"x", Bytes({0xC3, 0xA9}), Bytes({0xE3, 0x81, 0x82})};
    for (const std::string& strBackground : backgrounds)
    {
        for (const SKind& kind : kinds)
        {
            for (size_t nAt = 0; nAt < 160; nAt += strBackground.size())
            {
                std::string strBefore;
                while (strBefore.size() < nAt)
                {
                    strBefore += strBackground;
                }
                // In the middle of the text, and as the very end of the input.
                std::string strBytes = strBefore + kind.strBytes + std::string(100, 'y');
                ASSERT_EQ(Helper().FromUTF8(strBytes), ReferenceFromUTF8(strBytes))
                    << kind.pszName << " at " << nAt << " after " << strBackground;
                strBytes = strBefore + kind.strBytes;
                ASSERT_EQ(Helper().FromUTF8(strBytes), ReferenceFromUTF8(strBytes))
                    << kind.pszName << " at the end after " << nAt << " of " << strBackground;
            }
        }
    }
    // A refused sequence right after a run of ASCII keeps the run and nothing after it.
    EXPECT_EQ(Helper().FromUTF8(std::string(64, 'a') + Bytes({0xED, 0xA0, 0x80}) + "bc"),
              std::wstring(64, L'a'));
}

// Long random mixtures, so that whole chunks of every fast path are decoded and encoded, with
// and without one corrupted byte.
TEST(StringHelper, LongConversionsMatchTheDefinition)
{
    const wchar_t pool[] = {0xE9,   0x3B1,  0x7FF,  0x800,   0x4E2D,  0xD7FF,
                            0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    std::mt19937 random(777);
    for (int nCase = 0; nCase < 600; ++nCase)
    {
        std::wstring strText;
        // Some long enough to fill the output block several times.
        const size_t nLength = nCase % 10 == 0 ? 3000 + random() % 9000 : 100 + random() % 900;
        const unsigned nAsciiShare = random() % 10; // tenths of the text that are ASCII
        for (size_t i = 0; i < nLength; ++i)
        {
            strText += random() % 10 < nAsciiShare ? static_cast<wchar_t>(' ' + random() % 95)
                                                   : pool[random() % std::size(pool)];
        }
        std::string strExpected;
        ASSERT_TRUE(ReferenceToUTF8(strText, strExpected));
        ASSERT_EQ(Helper().ToUTF8(strText), strExpected) << nCase;
        ASSERT_EQ(Helper().FromUTF8(strExpected), strText) << nCase;
        std::string strCorrupt = strExpected;
        strCorrupt[random() % strCorrupt.size()] = static_cast<char>(random() % 256);
        ASSERT_EQ(Helper().FromUTF8(strCorrupt), ReferenceFromUTF8(strCorrupt)) << nCase;
    }
}

} // namespace

// The check that paths, names and request lines make before they use a text: the bytes are
// exactly the text, both ways.
TEST(StringHelper, FromExactUTF8)
{
    const struct
    {
        std::string strBytes;
        bool bExact;
        std::wstring strText; // what strOut holds either way
    } aRows[] = {
        {"", true, L""},
        {"plain", true, L"plain"},
        {"gr\xC3\xBC\xC3\x9F"
         "e \xE2\x9C\x93 \xF0\x9F\x98\x80",
         true, L"gr\u00FC\u00DFe \u2713 \U0001F600"},
        {std::string("a\0b", 3), false, L"ab"}, // a NUL byte is dropped
        {"a\xFF"
         "b",
         false, L"a"},                // a byte that is never UTF-8
        {"a\xC3", false, L"a"},       // a sequence cut at the end
        {"\xC0\xAF", false, L""},     // an overlong "/"
        {"\xED\xA0\x80", false, L""}, // an encoded surrogate
    };
    for (const auto& row : aRows)
    {
        SCOPED_TRACE(::testing::PrintToString(row.strBytes));
        std::wstring strOut = L"old";
        EXPECT_EQ(Helper().FromExactUTF8(row.strBytes, strOut), row.bExact);
        EXPECT_EQ(strOut, row.strText);
    }
}
