// The base64 codec's rules and its plain loops, which every processor runs; the vector runs
// (Base64Avx2.cpp, Base64Avx512.cpp) take whole stretches of plain input where the processor
// has them.
#include "Base64Kernels.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qov::base64
{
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

// For the run of whole groups: each ASCII code's value already shifted to its place in the
// 24 bits of a group at each of the four positions. Codes that are no digit, "=" included,
// carry a bit above those 24, so one OR over a group tells whether it is plain.
constexpr std::uint32_t QOV_BASE64_NOT_DIGIT = 0x80000000U;
using CShiftedTable = std::array<std::uint32_t, 128>;

constexpr std::array<CShiftedTable, 4> MakeShiftedTables()
{
    std::array<CShiftedTable, 4> aTables{};
    for (unsigned nPos = 0; nPos < 4; ++nPos)
    {
        for (unsigned nCode = 0; nCode < 128; ++nCode)
        {
            const unsigned nValue = QOV_BASE64_VALUES[nCode];
            aTables[nPos][nCode] = nValue < QOV_BASE64_PAD
                                       ? static_cast<std::uint32_t>(nValue) << (18 - 6 * nPos)
                                       : QOV_BASE64_NOT_DIGIT;
        }
    }
    return aTables;
}

constexpr std::array<CShiftedTable, 4> QOV_BASE64_SHIFTED = MakeShiftedTables();

// The 24 bits of four plain digits, or a value with QOV_BASE64_NOT_DIGIT set. Codes above
// 127 (negative wchar_t included, as unsigned) never index a table.
inline std::uint32_t PlainGroup(const wchar_t* pIn)
{
    const auto nCode0 = static_cast<std::uint32_t>(pIn[0]);
    const auto nCode1 = static_cast<std::uint32_t>(pIn[1]);
    const auto nCode2 = static_cast<std::uint32_t>(pIn[2]);
    const auto nCode3 = static_cast<std::uint32_t>(pIn[3]);
    if ((nCode0 | nCode1 | nCode2 | nCode3) >= 128)
    {
        return QOV_BASE64_NOT_DIGIT;
    }
    return QOV_BASE64_SHIFTED[0][nCode0] | QOV_BASE64_SHIFTED[1][nCode1] |
           QOV_BASE64_SHIFTED[2][nCode2] | QOV_BASE64_SHIFTED[3][nCode3];
}

inline unsigned char* StoreGroup(std::uint32_t nBits, unsigned char* pOut)
{
    pOut[0] = static_cast<unsigned char>(nBits >> 16);
    pOut[1] = static_cast<unsigned char>(nBits >> 8);
    pOut[2] = static_cast<unsigned char>(nBits);
    return pOut + 3;
}

// The six bytes of two plain groups in one 8-byte store: the two bytes after them are
// written too (as zero), so the buffer needs two bytes to spare behind the output.
inline unsigned char* StoreTwoGroups(std::uint32_t nFirst, std::uint32_t nSecond,
                                     unsigned char* pOut)
{
    std::uint64_t nWord =
        (static_cast<std::uint64_t>(nFirst) << 40) | (static_cast<std::uint64_t>(nSecond) << 16);
    if constexpr (std::endian::native == std::endian::little)
    {
        nWord = __builtin_bswap64(nWord);
    }
    std::memcpy(pOut, &nWord, sizeof(nWord));
    return pOut + 6;
}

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

void Encode(const unsigned char* pIn, std::size_t nBytes, wchar_t* pOut, EKernels eKernels)
{
    std::size_t nIndex = 0;
#if defined(QOV_X86_KERNELS)
    if (eKernels == QOV_BASE64_AVX512)
    {
        nIndex = EncodeRunAvx512(pIn, nBytes, pOut);
    }
    if (eKernels != QOV_BASE64_PLAIN)
    {
        nIndex += EncodeRunAvx2(pIn + nIndex, nBytes - nIndex, pOut + nIndex / 3 * 4);
        pOut += nIndex / 3 * 4;
    }
#else
    (void)eKernels;
#endif
    // Six bytes at a time out of one 8-byte load, while eight bytes remain to be read.
    for (; nIndex + 8 <= nBytes; nIndex += 6, pOut += 8)
    {
        std::uint64_t nWord = 0;
        std::memcpy(&nWord, pIn + nIndex, sizeof(nWord));
        if constexpr (std::endian::native == std::endian::little)
        {
            nWord = __builtin_bswap64(nWord);
        }
        std::memcpy(pOut, QOV_BASE64_PAIRS[(nWord >> 52) & 0xFFF].data(), sizeof(CCharPair));
        std::memcpy(pOut + 2, QOV_BASE64_PAIRS[(nWord >> 40) & 0xFFF].data(), sizeof(CCharPair));
        std::memcpy(pOut + 4, QOV_BASE64_PAIRS[(nWord >> 28) & 0xFFF].data(), sizeof(CCharPair));
        std::memcpy(pOut + 6, QOV_BASE64_PAIRS[(nWord >> 16) & 0xFFF].data(), sizeof(CCharPair));
    }
    for (; nIndex + 3 <= nBytes; nIndex += 3, pOut += 4)
    {
        const std::uint32_t nBits = (static_cast<std::uint32_t>(pIn[nIndex]) << 16) |
                                    (static_cast<std::uint32_t>(pIn[nIndex + 1]) << 8) |
                                    pIn[nIndex + 2];
        std::memcpy(pOut, QOV_BASE64_PAIRS[nBits >> 12].data(), sizeof(CCharPair));
        std::memcpy(pOut + 2, QOV_BASE64_PAIRS[nBits & 0xFFF].data(), sizeof(CCharPair));
    }

    const std::size_t nRest = nBytes - nIndex;
    if (nRest > 0)
    {
        const unsigned nByte0 = pIn[nIndex];
        const unsigned nByte1 = nRest > 1 ? pIn[nIndex + 1] : 0;
        pOut[0] = static_cast<wchar_t>(QOV_BASE64_ALPHABET[nByte0 >> 2]);
        pOut[1] = static_cast<wchar_t>(QOV_BASE64_ALPHABET[((nByte0 & 0x03) << 4) | (nByte1 >> 4)]);
        pOut[2] = static_cast<wchar_t>(
            QOV_BASE64_ALPHABET[nRest > 1 ? (nByte1 & 0x0F) << 2 : QOV_BASE64_PAD]);
        pOut[3] = static_cast<wchar_t>(QOV_BASE64_ALPHABET[QOV_BASE64_PAD]);
    }
}

std::size_t Decode(const wchar_t* pIn, std::size_t nCharacters, unsigned char* pBegin,
                   EKernels eKernels)
{
    unsigned char* pOut = pBegin;
    const wchar_t* const pEnd = pIn + nCharacters;
    unsigned aGroup[4] = {0, 0, 0, 0};
    unsigned nGroup = 0;
    while (pIn < pEnd)
    {
        if (nGroup == 0)
        {
#if defined(QOV_X86_KERNELS)
            if (eKernels != QOV_BASE64_PLAIN)
            {
                DecodeRunAvx2(pIn, pEnd, pOut);
            }
#else
            (void)eKernels;
#endif
            // Runs of plain groups (four digits, no "=", nothing to skip): three bytes each,
            // four groups at a time while they last.
            while (pEnd - pIn >= 16)
            {
                const std::uint32_t nBits0 = PlainGroup(pIn);
                const std::uint32_t nBits1 = PlainGroup(pIn + 4);
                const std::uint32_t nBits2 = PlainGroup(pIn + 8);
                const std::uint32_t nBits3 = PlainGroup(pIn + 12);
                if (((nBits0 | nBits1 | nBits2 | nBits3) & QOV_BASE64_NOT_DIGIT) != 0)
                {
                    break;
                }
                pOut = StoreTwoGroups(nBits2, nBits3, StoreTwoGroups(nBits0, nBits1, pOut));
                pIn += 16;
            }
            while (pEnd - pIn >= 4)
            {
                const std::uint32_t nBits = PlainGroup(pIn);
                if ((nBits & QOV_BASE64_NOT_DIGIT) != 0)
                {
                    break;
                }
                pOut = StoreGroup(nBits, pOut);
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

    return static_cast<std::size_t>(pOut - pBegin);
}

} // namespace qov::base64
