// Base64 (standard alphabet, "=" padding, no line breaks) between byte lists and wide text.

#include "CommandsPlugin.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

// A character's position is its value; "=" is 64, the padding mark.
constexpr char QOV_BASE64_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr unsigned QOV_BASE64_PAD = 64;
// Marks a character outside the alphabet; it has bit 6 set, as the pad has.
constexpr unsigned QOV_BASE64_SKIP = 0xFF;

constexpr std::array<unsigned char, 128> MakeValueTable()
{
    std::array<unsigned char, 128> aValues{};
    for (unsigned char& value : aValues)
    {
        value = QOV_BASE64_SKIP;
    }
    for (unsigned nValue = 0; nValue <= QOV_BASE64_PAD; ++nValue)
    {
        aValues[static_cast<unsigned char>(QOV_BASE64_ALPHABET[nValue])] =
            static_cast<unsigned char>(nValue);
    }
    return aValues;
}

constexpr std::array<unsigned char, 128> QOV_BASE64_VALUES = MakeValueTable();

// The two alphabet characters of every 12-bit value: a group of three bytes takes two
// look-ups and two stores instead of four.
using CCharPair = std::array<wchar_t, 2>;

constexpr std::array<CCharPair, 4096> MakePairTable()
{
    std::array<CCharPair, 4096> aPairs{};
    for (unsigned nBits = 0; nBits < aPairs.size(); ++nBits)
    {
        aPairs[nBits] = {static_cast<wchar_t>(QOV_BASE64_ALPHABET[nBits >> 6]),
                         static_cast<wchar_t>(QOV_BASE64_ALPHABET[nBits & 0x3F])};
    }
    return aPairs;
}

constexpr std::array<CCharPair, 4096> QOV_BASE64_PAIRS = MakePairTable();

inline unsigned ValueOf(wchar_t cChar)
{
    const auto nCode = static_cast<std::uint32_t>(cChar);
    return nCode < QOV_BASE64_VALUES.size() ? QOV_BASE64_VALUES[nCode] : QOV_BASE64_SKIP;
}

// The bytes of one group of four values, up to the first pad among the last three.
unsigned char* EmitGroup(const unsigned* pValues, unsigned char* pOut)
{
    if (pValues[1] == QOV_BASE64_PAD)
    {
        return pOut;
    }
    *pOut++ = static_cast<unsigned char>((pValues[0] << 2) + ((pValues[1] & 0x30) >> 4));
    if (pValues[2] == QOV_BASE64_PAD)
    {
        return pOut;
    }
    *pOut++ = static_cast<unsigned char>((pValues[1] << 4) + ((pValues[2] & 0x3C) >> 2));
    if (pValues[3] == QOV_BASE64_PAD)
    {
        return pOut;
    }
    *pOut++ = static_cast<unsigned char>((pValues[2] << 6) + pValues[3]);
    return pOut;
}

} // namespace

std::wstring CCommand::encodeToByteArray(std::vector<unsigned char>& vBytes) const
{
    const std::size_t nBytes = vBytes.size();
    const unsigned char* const pIn = vBytes.data();
    std::wstring strText;
    strText.reserve((nBytes + 2) / 3 * 4);

    // Text is made in a small buffer and appended, so the result is written once, not
    // zero-filled first.
    constexpr std::size_t QOV_CHUNK_GROUPS = 256;
    wchar_t aChunk[QOV_CHUNK_GROUPS * 4];
    std::size_t nIndex = 0;
    while (nIndex + 3 <= nBytes)
    {
        const std::size_t nGroups = std::min(QOV_CHUNK_GROUPS, (nBytes - nIndex) / 3);
        wchar_t* pOut = aChunk;
        for (std::size_t nGroup = 0; nGroup < nGroups; ++nGroup, nIndex += 3, pOut += 4)
        {
            const std::uint32_t nBits = (static_cast<std::uint32_t>(pIn[nIndex]) << 16) |
                                        (static_cast<std::uint32_t>(pIn[nIndex + 1]) << 8) |
                                        pIn[nIndex + 2];
            std::memcpy(pOut, QOV_BASE64_PAIRS[nBits >> 12].data(), sizeof(CCharPair));
            std::memcpy(pOut + 2, QOV_BASE64_PAIRS[nBits & 0xFFF].data(), sizeof(CCharPair));
        }
        strText.append(aChunk, nGroups * 4);
    }

    const std::size_t nRest = nBytes - nIndex;
    if (nRest > 0)
    {
        const unsigned nByte0 = pIn[nIndex];
        const unsigned nByte1 = nRest > 1 ? pIn[nIndex + 1] : 0;
        strText += static_cast<wchar_t>(QOV_BASE64_ALPHABET[nByte0 >> 2]);
        strText +=
            static_cast<wchar_t>(QOV_BASE64_ALPHABET[((nByte0 & 0x03) << 4) | (nByte1 >> 4)]);
        strText += static_cast<wchar_t>(
            QOV_BASE64_ALPHABET[nRest > 1 ? (nByte1 & 0x0F) << 2 : QOV_BASE64_PAD]);
        strText += static_cast<wchar_t>(QOV_BASE64_ALPHABET[QOV_BASE64_PAD]);
    }

    // The bytes are consumed as a whole, in time linear in their number.
    vBytes.clear();
    return strText;
}

std::vector<unsigned char> CCommand::decodeFromByteArray(const std::wstring& strText) const
{
    std::vector<unsigned char> vBytes;
    if (strText.empty())
    {
        return vBytes;
    }
    // At most three bytes for every four characters, the last group possibly short.
    vBytes.resize((strText.size() + 3) / 4 * 3);
    unsigned char* const pBegin = vBytes.data();
    unsigned char* pOut = pBegin;

    const wchar_t* pIn = strText.data();
    const wchar_t* const pEnd = pIn + strText.size();
    unsigned aGroup[4] = {0, 0, 0, 0};
    unsigned nGroup = 0;
    while (pIn < pEnd)
    {
        if (nGroup == 0)
        {
            // Whole groups of four alphabet characters without padding: three bytes each.
            while (pEnd - pIn >= 4)
            {
                const auto nCode0 = static_cast<std::uint32_t>(pIn[0]);
                const auto nCode1 = static_cast<std::uint32_t>(pIn[1]);
                const auto nCode2 = static_cast<std::uint32_t>(pIn[2]);
                const auto nCode3 = static_cast<std::uint32_t>(pIn[3]);
                if ((nCode0 | nCode1 | nCode2 | nCode3) >= QOV_BASE64_VALUES.size())
                {
                    break;
                }
                const unsigned nValue0 = QOV_BASE64_VALUES[nCode0];
                const unsigned nValue1 = QOV_BASE64_VALUES[nCode1];
                const unsigned nValue2 = QOV_BASE64_VALUES[nCode2];
                const unsigned nValue3 = QOV_BASE64_VALUES[nCode3];
                if (((nValue0 | nValue1 | nValue2 | nValue3) & 0xC0) != 0)
                {
                    break;
                }
                const std::uint32_t nBits =
                    (nValue0 << 18) | (nValue1 << 12) | (nValue2 << 6) | nValue3;
                pOut[0] = static_cast<unsigned char>(nBits >> 16);
                pOut[1] = static_cast<unsigned char>(nBits >> 8);
                pOut[2] = static_cast<unsigned char>(nBits);
                pOut += 3;
                pIn += 4;
            }
            if (pIn == pEnd)
            {
                break;
            }
        }
        // Characters outside the alphabet (line breaks, blanks, anything non-ASCII) are
        // skipped; the rest fill the group one at a time.
        const unsigned nValue = ValueOf(*pIn++);
        if (nValue == QOV_BASE64_SKIP)
        {
            continue;
        }
        aGroup[nGroup++] = nValue;
        if (nGroup == 4)
        {
            pOut = EmitGroup(aGroup, pOut);
            nGroup = 0;
        }
    }
    // Text without its padding: the missing positions count as "=".
    if (nGroup > 0)
    {
        for (unsigned nPos = nGroup; nPos < 4; ++nPos)
        {
            aGroup[nPos] = QOV_BASE64_PAD;
        }
        pOut = EmitGroup(aGroup, pOut);
    }

    vBytes.resize(static_cast<std::size_t>(pOut - pBegin));
    return vBytes;
}
