// The base64 codec of CCommand: the fixed tables, text that is not well-formed, and round trips
// checked against OpenSSL's encoder.
#include "qov/CommandsPlugin.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{

using CBytes = std::vector<unsigned char>;

class CCodecCommand : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"codec"; }
};

std::wstring Widen(const std::string& strText)
{
    return std::wstring(strText.begin(), strText.end());
}

TEST(Base64, EncodeTable)
{
    struct SCase
    {
        CBytes vBytes;
        const wchar_t* pszText;
    };
    const SCase aCases[] = {
        {{0x4D, 0x61, 0x6E}, L"TWFu"},                 // one whole group
        {{0x4D, 0x61}, L"TWE="},                       // two bytes: one pad
        {{0x4D}, L"TQ=="},                             // one byte: two pads
        {{0xFF, 0xFE, 0xFD}, L"//79"},                 // the last two alphabet characters
        {{0x00, 0x00, 0x00, 0x00}, L"AAAAAA=="},       // zero bytes, a group and a rest
        {{}, L""},                                     // the empty list
        {{0x4D, 0x61, 0x6E, 0x4D, 0x61}, L"TWFuTWE="}, // groups follow without a break
    };
    CCodecCommand command;
    for (const SCase& c : aCases)
    {
        CBytes vBytes = c.vBytes;
        EXPECT_EQ(command.encodeToByteArray(vBytes), c.pszText);
        EXPECT_TRUE(vBytes.empty()) << "the list is consumed: " << c.pszText;
    }
}

TEST(Base64, DecodeTable)
{
    struct SCase
    {
        const wchar_t* pszText;
        CBytes vBytes;
    };
    const SCase aCases[] = {
        // well-formed
        {L"TWFu", {0x4D, 0x61, 0x6E}},
        {L"TQ==", {0x4D}},
        {L"TWE=", {0x4D, 0x61}},
        {L"TQ==TWE=", {0x4D, 0x4D, 0x61}}, // padded blocks one after another
        {L"//79", {0xFF, 0xFE, 0xFD}},
        {L"", {}},
        {L"Q===", {}},     // "=" second: the group yields nothing
        {L"TQ=A", {0x4D}}, // the first "=" ends the group's output

        // characters outside the alphabet are skipped
        {L"TW\r\nFu", {0x4D, 0x61, 0x6E}},                     // a line break inside a group
        {L" T W F u ", {0x4D, 0x61, 0x6E}},                    // blanks everywhere
        {L"TWFu\nTWFu", {0x4D, 0x61, 0x6E, 0x4D, 0x61, 0x6E}}, // between groups
        {L"TW\u00e9Fu", {0x4D, 0x61, 0x6E}},                   // a non-ASCII letter
        {L"TW\U0001F600Fu", {0x4D, 0x61, 0x6E}},               // a character outside the BMP
        {L"TW-_Fu", {0x4D, 0x61, 0x6E}},                       // the URL-safe alphabet is not ours
        {L"\n\r\t ", {}},                                      // nothing but skipped characters

        // text without its padding: missing positions count as "="
        {L"TWE", {0x4D, 0x61}},
        {L"TQ", {0x4D}},
        {L"T", {}},
        {L"TWFuTQ", {0x4D, 0x61, 0x6E, 0x4D}},

        // "=" first in a group enters the formulas with the value 64
        {L"=QAA", {0x01, 0x00, 0x00}},
    };
    CCodecCommand command;
    for (const SCase& c : aCases)
    {
        EXPECT_EQ(command.decodeFromByteArray(c.pszText), c.vBytes) << "'" << c.pszText << "'";
    }
}

TEST(Base64, DecodeSkipsCodesThatAreNoCharacters)
{
    struct SCase
    {
        const char* pszWhat;
        wchar_t cCode;
    };
    const SCase aCases[] = {
        {"NUL", L'\0'},
        {"high surrogate", static_cast<wchar_t>(0xD800)},
        {"low surrogate", static_cast<wchar_t>(0xDFFF)},
        {"above U+10FFFF", static_cast<wchar_t>(0x110000)},
        {"all bits set (negative wchar_t)", static_cast<wchar_t>(-1)},
        {"sign bit only", static_cast<wchar_t>(INT32_MIN)},
        {"alphabet letter plus 0x100", static_cast<wchar_t>(L'T' + 0x100)},
    };
    CCodecCommand command;
    for (const SCase& c : aCases)
    {
        std::wstring strText = L"TWFu";
        strText.insert(2, 1, c.cCode);
        EXPECT_EQ(command.decodeFromByteArray(strText), (CBytes{0x4D, 0x61, 0x6E})) << c.pszWhat;
    }
}

// The decoding rule spelled out one character at a time: skip what is not in the alphabet,
// take groups of four, count missing positions of a short last group as "=", and emit each
// group's bytes up to its first "=" after the first position.
CBytes DecodeOneByOne(const std::wstring& strText)
{
    static const std::string s_strAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    std::vector<unsigned> vValues;
    for (wchar_t cChar : strText)
    {
        const auto nCode = static_cast<std::uint32_t>(cChar);
        const std::size_t nPos =
            nCode < 128 ? s_strAlphabet.find(static_cast<char>(nCode)) : std::string::npos;
        if (nPos != std::string::npos)
        {
            vValues.push_back(static_cast<unsigned>(nPos));
        }
    }
    while (vValues.size() % 4 != 0)
    {
        vValues.push_back(64);
    }
    CBytes vBytes;
    for (std::size_t nAt = 0; nAt < vValues.size(); nAt += 4)
    {
        const unsigned* v = &vValues[nAt];
        if (v[1] == 64)
        {
            continue;
        }
        vBytes.push_back(static_cast<unsigned char>((v[0] << 2) + ((v[1] & 0x30) >> 4)));
        if (v[2] == 64)
        {
            continue;
        }
        vBytes.push_back(static_cast<unsigned char>((v[1] << 4) + ((v[2] & 0x3C) >> 2)));
        if (v[3] == 64)
        {
            continue;
        }
        vBytes.push_back(static_cast<unsigned char>((v[2] << 6) + v[3]));
    }
    return vBytes;
}

TEST(Base64, OneSkippedCharacterAnywhereChangesNothing)
{
    // Long enough for runs of whole groups, so the character lands inside a run, at its ends
    // and between runs.
    CCodecCommand command;
    CBytes vOriginal;
    for (unsigned n = 0; n < 60; ++n)
    {
        vOriginal.push_back(static_cast<unsigned char>(n * 37 + 11));
    }
    CBytes vCopy = vOriginal;
    const std::wstring strText = command.encodeToByteArray(vCopy);
    // Codes above 127 whose low byte or low 16 bits are a digit ("A" is 0x41) must not pass
    // for one.
    for (wchar_t cSkipped : {L'\n', L' ', static_cast<wchar_t>(0xE9), static_cast<wchar_t>(-1),
                             static_cast<wchar_t>(0x141), static_cast<wchar_t>(0x10041),
                             static_cast<wchar_t>(0x8000002B)})
    {
        for (std::size_t nPos = 0; nPos <= strText.size(); ++nPos)
        {
            std::wstring strNoisy = strText;
            strNoisy.insert(nPos, 1, cSkipped);
            ASSERT_EQ(command.decodeFromByteArray(strNoisy), vOriginal)
                << "code " << static_cast<std::uint32_t>(cSkipped) << " at " << nPos;
        }
    }
}

TEST(Base64, DecodeFollowsTheRuleOnRandomText)
{
    // Mostly digits, with "=" and characters to skip mixed in at random: every way a group can
    // be cut, padded early or left short, across runs of whole groups.
    const std::wstring strDigits =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::wstring strOthers = L"=\r\n \t-_.\u00e9\u20ac\U0001F600";
    std::mt19937 random(4242);
    std::uniform_int_distribution<std::size_t> length(0, 200);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<std::size_t> digit(0, strDigits.size() - 1);
    std::uniform_int_distribution<std::size_t> other(0, strOthers.size() - 1);
    CCodecCommand command;
    for (int nRound = 0; nRound < 3000; ++nRound)
    {
        const int nNoise = nRound % 3 == 0 ? 1 : 10; // percent of characters that are no digit
        std::wstring strText;
        for (std::size_t n = length(random); n > 0; --n)
        {
            strText += kind(random) < nNoise ? strOthers[other(random)] : strDigits[digit(random)];
        }
        ASSERT_EQ(command.decodeFromByteArray(strText), DecodeOneByOne(strText))
            << "round " << nRound;
    }
}

TEST(Base64, RoundTripsAgreeWithOpenSSL)
{
    // Every length up to 1000, then lists encoded in several stretches, with rests of every kind
    // behind the last whole block (the sanitizer build sees any read past a list's end).
    std::vector<std::size_t> vLengths;
    for (std::size_t nLength = 0; nLength <= 1000; ++nLength)
    {
        vLengths.push_back(nLength);
    }
    vLengths.insert(vLengths.end(), {3023, 3024, 3025, 3026, 3 * 3024 + 47, 3 * 3024 + 48, 100003});
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> byte(0, 255);
    CCodecCommand command;
    for (const std::size_t nLength : vLengths)
    {
        CBytes vOriginal(nLength);
        for (unsigned char& b : vOriginal)
        {
            b = static_cast<unsigned char>(byte(random));
        }

        std::string strExpected(4 * ((nLength + 2) / 3) + 1, '\0');
        const int nWritten = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(strExpected.data()),
                                             vOriginal.data(), static_cast<int>(nLength));
        strExpected.resize(static_cast<std::size_t>(nWritten));

        CBytes vBytes = vOriginal;
        const std::wstring strText = command.encodeToByteArray(vBytes);
        ASSERT_EQ(strText, Widen(strExpected)) << "length " << nLength;
        ASSERT_EQ(command.decodeFromByteArray(strText), vOriginal) << "length " << nLength;

        // The same text cut into lines, as mail and PEM write it, decodes the same.
        std::wstring strLines;
        for (std::size_t nPos = 0; nPos < strText.size(); nPos += 64)
        {
            strLines += strText.substr(nPos, 64) + L"\r\n";
        }
        ASSERT_EQ(command.decodeFromByteArray(strLines), vOriginal) << "lines, length " << nLength;
    }
}

} // namespace
