// The base64 codec of CCommand: the fixed tables, text that is not well-formed, and round trips
// checked against OpenSSL's encoder.
#include "CommandsPlugin.h"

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

TEST(Base64, RoundTripsAgreeWithOpenSSL)
{
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> byte(0, 255);
    CCodecCommand command;
    for (std::size_t nLength = 0; nLength <= 1000; ++nLength)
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
