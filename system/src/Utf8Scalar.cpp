// The per-character rules of the UTF-8 conversions (the careful steps) and the portable fast
// runs, which every processor takes.
#include "TextKernels.h"

#include "ConvertUTF.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qov::text
{

namespace
{

// Characters checked at once by the portable ASCII paths.
constexpr size_t QOV_ASCII_RUN = 16;

// Sequence length by lead byte for the portable fast decoder: 0 for bytes that never lead a
// legal sequence (continuation bytes, the 5- and 6-byte leads).
constexpr auto QOV_UTF8_LENGTH = []
{
    std::array<unsigned char, 256> a{};
    for (int b = 0; b < 256; ++b)
    {
        a[b] = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 0;
    }
    return a;
}();
// Top bits of the continuation bytes that a length checks, and the smallest code point of
// each length (below it the form is overlong).
constexpr uint32_t QOV_UTF8_TAIL_MASK[5] = {0, 0, 0xC0, 0xC0C0, 0xC0C0C0};
constexpr uint32_t QOV_UTF8_MIN[5] = {0, 0, 0x80, 0x800, 0x10000};

// True when the character converts to UTF-8 and adds bytes: U+0001..U+D7FF, U+E000..U+10FFFF.
inline bool IsPlainCharacter(uint32_t c)
{
    return (c - 1) < 0xD7FF || (c - 0xE000) < 0x102000;
}

// Appends the UTF-8 form of a plain character (see IsPlainCharacter) to the block.
inline void EncodeOne(uint32_t c, unsigned char* pBlock, size_t& nBlock)
{
    if (c < 0x80)
    {
        pBlock[nBlock++] = static_cast<unsigned char>(c);
    }
    else if (c < 0x800)
    {
        pBlock[nBlock++] = static_cast<unsigned char>(0xC0 | (c >> 6));
        pBlock[nBlock++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        pBlock[nBlock++] = static_cast<unsigned char>(0xE0 | (c >> 12));
        pBlock[nBlock++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        pBlock[nBlock++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    else
    {
        pBlock[nBlock++] = static_cast<unsigned char>(0xF0 | (c >> 18));
        pBlock[nBlock++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        pBlock[nBlock++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        pBlock[nBlock++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
}

} // namespace

bool EncodeCarefully(const wchar_t*& p, const wchar_t* pStop, unsigned char* pBlock,
                     size_t& nBlockOut)
{
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    for (; p < pStop; ++p)
    {
        const uint32_t c = static_cast<uint32_t>(*p);
        if (!IsPlainCharacter(c))
        {
            if (c == 0)
            {
                continue;
            }
            nBlockOut = nBlock;
            return false;
        }
        EncodeOne(c, pBlock, nBlock);
    }
    nBlockOut = nBlock;
    return true;
}

namespace
{

// Decodes the sequence at p exactly by the sequence rules: its length comes from the lead
// byte, it must lie wholly before the end and be well formed. False when it is refused or cut
// off; p then still points to it.
inline bool DecodeOne(const unsigned char*& p, const unsigned char* pEnd, wchar_t* pBlock,
                      size_t& nBlock)
{
    const int nLength = trailingBytesForUTF8[*p] + 1;
    if (nLength > pEnd - p || !isLegalUTF8(p, nLength))
    {
        return false;
    }
    uint32_t ch = *p & (0xFF >> (nLength + (nLength > 1)));
    for (int i = 1; i < nLength; ++i)
    {
        ch = (ch << 6) | (p[i] & 0x3F);
    }
    pBlock[nBlock] = static_cast<wchar_t>(ch);
    nBlock += ch != 0;
    p += nLength;
    return true;
}

// True when every one of the QOV_ASCII_RUN characters lies in U+0001..U+007F.
inline bool IsAsciiRun(const wchar_t* p)
{
    uint32_t nOr = 0;
    uint32_t nZero = 0;
    for (size_t i = 0; i < QOV_ASCII_RUN; ++i)
    {
        const uint32_t c = static_cast<uint32_t>(p[i]);
        nOr |= c;
        nZero |= (c == 0);
    }
    return nOr < 0x80 && nZero == 0;
}

// True when every one of the QOV_ASCII_RUN bytes lies in 0x01..0x7F.
inline bool IsAsciiRun(const unsigned char* p)
{
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    constexpr uint64_t nOnes = 0x0101010101010101ULL;
    constexpr uint64_t nHigh = 0x8080808080808080ULL;
    // A byte of zero or with its top bit set shows in the top bit of the lane.
    const uint64_t nBad = (a | b | ((a - nOnes) & ~a) | ((b - nOnes) & ~b)) & nHigh;
    return nBad == 0;
}

} // namespace

bool DecodeCarefully(const unsigned char*& p, const unsigned char* pStop, const unsigned char* pEnd,
                     wchar_t* pBlock, size_t& nBlockOut)
{
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    while (p < pStop)
    {
        if (!DecodeOne(p, pEnd, pBlock, nBlock))
        {
            nBlockOut = nBlock;
            return false;
        }
    }
    nBlockOut = nBlock;
    return true;
}

// Portable run: ASCII sixteen at a time, other plain characters one at a time without a
// branch on the length. Stops before a character that needs care, when fewer than
// QOV_ASCII_RUN remain, or when the block is full.
const wchar_t* EncodeRunPortable(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                                 size_t& nBlockOut)
{
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    while (pEnd - p >= static_cast<std::ptrdiff_t>(QOV_ASCII_RUN) && nBlock <= QOV_UTF_BLOCK_FILL)
    {
        if (IsAsciiRun(p))
        {
            for (size_t i = 0; i < QOV_ASCII_RUN; ++i)
            {
                pBlock[nBlock + i] = static_cast<unsigned char>(p[i]);
            }
            nBlock += QOV_ASCII_RUN;
            p += QOV_ASCII_RUN;
            continue;
        }
        for (const wchar_t* const pStop = p + QOV_ASCII_RUN; p < pStop; ++p)
        {
            const uint32_t c = static_cast<uint32_t>(*p);
            if (!IsPlainCharacter(c))
            {
                nBlockOut = nBlock;
                return p;
            }
            const uint32_t n2 = c >= 0x80;
            const uint32_t n3 = c >= 0x800;
            const uint32_t n4 = c >= 0x10000;
            const uint32_t b3 = 0x80 | (c & 0x3F);
            const uint32_t b2 = 0x80 | ((c >> 6) & 0x3F);
            const uint32_t b1 = 0x80 | ((c >> 12) & 0x3F);
            uint32_t nWord = c;
            nWord = n2 ? (0xC0 | (c >> 6)) | (b3 << 8) : nWord;
            nWord = n3 ? (0xE0 | (c >> 12)) | (b2 << 8) | (b3 << 16) : nWord;
            nWord = n4 ? (0xF0 | (c >> 18)) | (b1 << 8) | (b2 << 16) | (b3 << 24) : nWord;
            if constexpr (std::endian::native == std::endian::big)
            {
                nWord = __builtin_bswap32(nWord);
            }
            std::memcpy(pBlock + nBlock, &nWord, 4);
            nBlock += 1 + n2 + n3 + n4;
        }
    }
    nBlockOut = nBlock;
    return p;
}

// Portable run: ASCII sixteen bytes at a time, other sequences from a four-byte window without
// a branch on the length. Stops before a sequence that needs care, when fewer than 20 bytes
// remain, or when the block is full.
const unsigned char* DecodeRunPortable(const unsigned char* p, const unsigned char* pEnd,
                                       wchar_t* pBlock, size_t& nBlockOut)
{
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    while (pEnd - p >= 20 && nBlock <= QOV_UTF_BLOCK_FILL)
    {
        if (IsAsciiRun(p))
        {
            for (size_t i = 0; i < QOV_ASCII_RUN; ++i)
            {
                pBlock[nBlock + i] = static_cast<wchar_t>(p[i]);
            }
            nBlock += QOV_ASCII_RUN;
            p += QOV_ASCII_RUN;
            continue;
        }
        // Sequences starting in the next sixteen bytes; each reads at most p[3] < pEnd.
        for (const unsigned char* const pStop = p + 16; p < pStop;)
        {
            const uint32_t c0 = p[0];
            const uint32_t c1 = p[1];
            const uint32_t c2 = p[2];
            const uint32_t c3 = p[3];
            const int nLength = QOV_UTF8_LENGTH[c0];
            const uint32_t ch2 = ((c0 & 0x1F) << 6) | (c1 & 0x3F);
            const uint32_t ch3 = ((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
            const uint32_t ch4 =
                ((c0 & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F);
            uint32_t ch = c0;
            ch = nLength == 2 ? ch2 : ch;
            ch = nLength == 3 ? ch3 : ch;
            ch = nLength == 4 ? ch4 : ch;
            // Continuation bytes where the length needs them, no overlong form, no surrogate,
            // nothing above U+10FFFF; U+0000 is left to the careful path.
            const uint32_t nTail = (c1 & 0xC0) | ((c2 & 0xC0) << 8) | ((c3 & 0xC0) << 16);
            const bool bPlain = nLength != 0 &&
                                (nTail & QOV_UTF8_TAIL_MASK[nLength]) ==
                                    (0x808080u & QOV_UTF8_TAIL_MASK[nLength]) &&
                                ch >= QOV_UTF8_MIN[nLength] && ch <= 0x10FFFF &&
                                (ch - 0xD800) >= 0x800 && ch != 0;
            if (!bPlain)
            {
                nBlockOut = nBlock;
                return p;
            }
            pBlock[nBlock++] = static_cast<wchar_t>(ch);
            p += nLength;
        }
    }
    nBlockOut = nBlock;
    return p;
}

} // namespace qov::text
