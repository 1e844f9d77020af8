// The per-character rules of the UTF-8 conversions (the careful steps) and the portable fast
// runs, which every processor takes.
#include "TextKernels.h"

#include "ConvertUTF.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace qov::text
{

namespace
{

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

// Byte i (0..7) of eight bytes read into a word, in the order they lay in memory.
inline uint32_t ByteOf(uint64_t nWord, int i)
{
    const int nShift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
    return static_cast<uint32_t>(nWord >> nShift) & 0xFF;
}

// True when the byte is a continuation byte, 10xxxxxx.
inline bool IsTail(uint32_t b)
{
    return (b & 0xC0) == 0x80;
}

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

// Portable run: one character at a time, its form chosen by its range as a plain loop does (on
// text of every kind that branch costs less than computing every form, or than testing groups
// of ASCII characters first), each range testing its own refused values: testing them all
// first, then writing with EncodeOne, is a third slower on French text. Stops before U+0000 or
// a refused character, which the careful steps take, or when the block is full. Dropping
// U+0000 here would make the place of every byte hang on the character before it, which halves
// the speed on ASCII text.
const wchar_t* EncodeRunPortable(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                                 size_t& nBlock)
{
    unsigned char* pOut = pBlock + nBlock;
    unsigned char* const pFull = pBlock + QOV_UTF_BLOCK_FILL;
    for (; p < pEnd && pOut <= pFull; ++p)
    {
        const auto c = static_cast<uint32_t>(*p);
        if (c - 1 < 0x7F)
        {
            *pOut++ = static_cast<unsigned char>(c);
        }
        else if (c < 0x800)
        {
            if (c == 0)
            {
                break;
            }
            pOut[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            pOut[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            pOut += 2;
        }
        else if (c < 0x10000)
        {
            if (c - 0xD800 < 0x800)
            {
                break;
            }
            pOut[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            pOut[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            pOut[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            pOut += 3;
        }
        else
        {
            if (c > 0x10FFFF)
            {
                break;
            }
            pOut[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
            pOut[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            pOut[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            pOut[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            pOut += 4;
        }
    }
    nBlock = static_cast<size_t>(pOut - pBlock);
    return p;
}

// Portable run: eight ASCII bytes at a time while they are 0x01..0x7F, any other sequence on its
// own, checked by its lead byte's length as the plain loop does. Stops before U+0000 (see
// EncodeRunPortable) and before a sequence that is refused or cut off by the end, which the
// careful steps take, or when the block is full.
const unsigned char* DecodeRunPortable(const unsigned char* p, const unsigned char* pEnd,
                                       wchar_t* pBlock, size_t& nBlock)
{
    constexpr uint64_t nOnes = 0x0101010101010101ULL;
    constexpr uint64_t nHigh = 0x8080808080808080ULL;
    wchar_t* pOut = pBlock + nBlock;
    wchar_t* const pFull = pBlock + QOV_UTF_BLOCK_FILL;
    while (p < pEnd && pOut <= pFull)
    {
        const uint32_t c0 = p[0];
        const std::ptrdiff_t nLeft = pEnd - p;
        uint32_t ch = 0;
        std::ptrdiff_t nLength = 0;
        if (c0 - 1 < 0x7F)
        {
            // An ASCII byte: the next eight at once, if they are all ASCII.
            if (nLeft >= 8)
            {
                uint64_t nWord = 0;
                std::memcpy(&nWord, p, 8);
                // A byte of zero or with its top bit set shows in the top bit of its lane.
                if (((nWord | ((nWord - nOnes) & ~nWord)) & nHigh) == 0)
                {
                    for (int i = 0; i < 8; ++i)
                    {
                        pOut[i] = static_cast<wchar_t>(ByteOf(nWord, i));
                    }
                    pOut += 8;
                    p += 8;
                    continue;
                }
            }
            ch = c0;
            nLength = 1;
        }
        else if (c0 >= 0xC2 && c0 < 0xE0 && nLeft >= 2 && IsTail(p[1]))
        {
            ch = ((c0 & 0x1F) << 6) | (p[1] & 0x3F);
            nLength = 2;
        }
        else if (c0 >= 0xE0 && c0 < 0xF0 && nLeft >= 3 && IsTail(p[1]) && IsTail(p[2]))
        {
            ch = ((c0 & 0x0F) << 12) | ((p[1] & 0x3FU) << 6) | (p[2] & 0x3F);
            // Neither overlong nor a surrogate.
            nLength = ch >= 0x800 && (ch - 0xD800) >= 0x800 ? 3 : 0;
        }
        else if (c0 >= 0xF0 && c0 < 0xF5 && nLeft >= 4 && IsTail(p[1]) && IsTail(p[2]) &&
                 IsTail(p[3]))
        {
            ch = ((c0 & 0x07) << 18) | ((p[1] & 0x3FU) << 12) | ((p[2] & 0x3FU) << 6) |
                 (p[3] & 0x3F);
            // Neither overlong nor above U+10FFFF.
            nLength = ch >= 0x10000 && ch <= 0x10FFFF ? 4 : 0;
        }
        if (nLength == 0)
        {
            break;
        }
        *pOut++ = static_cast<wchar_t>(ch);
        p += nLength;
    }
    nBlock = static_cast<size_t>(pOut - pBlock);
    return p;
}

} // namespace qov::text
