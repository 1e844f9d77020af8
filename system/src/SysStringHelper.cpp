#include "qov/SysStringHelper.h"

#include "ConvertUTF.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

// The x86-64 vector paths. QOV_NO_VECTOR_KERNELS (the build option QOV_VECTOR_KERNELS=OFF)
// leaves them out, to test the plain paths that other processors take.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QOV_NO_VECTOR_KERNELS)
#define QOV_X86_KERNELS 1
#include <immintrin.h>
#endif

static_assert(sizeof(wchar_t) == 4, "wide characters are UTF-32 code points");

namespace
{

// The conversions write their output into a block of QOV_UTF_BLOCK units, on the stack or at
// the end of the result string. A pass over the input stops adding to the block once it holds
// QOV_UTF_BLOCK_FILL units; one step of any path adds at most 64 more.
constexpr size_t QOV_UTF_BLOCK = 4096;
constexpr size_t QOV_UTF_BLOCK_FILL = QOV_UTF_BLOCK - 64;
// Units handled by one careful step between two runs of a fast path (at most 64 bytes out).
constexpr size_t QOV_UTF_CAREFUL_STEP = 16;
// Characters checked at once by the portable ASCII paths.
constexpr size_t QOV_ASCII_RUN = 16;
// Largest result Format builds, in wide characters; longer results give the empty text.
constexpr size_t QOV_FORMAT_MAX = size_t(1) << 24;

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

// Converts characters one at a time up to pStop, skipping U+0000; false at a refused one,
// which p then points to.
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

#if defined(QOV_X86_KERNELS)

// The AVX2 paths run where the processor has them, unless QOV_PORTABLE_TEXT is set in the
// environment (which the tests use to check the portable paths on the same machine).
bool HasWideKernels()
{
    static const bool s_bHas = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
               std::getenv("QOV_PORTABLE_TEXT") == nullptr;
    }();
    return s_bHas;
}

// Byte shuffles that pack four UTF-8 forms held in the four 32-bit lanes of a 128-bit group (a
// one-byte form in byte 0 of its lane, a longer one in the lane's last bytes), and the number
// of bytes each packs. Indexed by
// twelve bits: bit k, k + 4 and k + 8 tell whether lane k needs more than one, two and three
// bytes (only 256 of the indexes occur).
struct SEncodeShuffles
{
    alignas(16) unsigned char aShuffle[4096][16];
    unsigned char aLength[4096];
};
constexpr SEncodeShuffles QOV_ENCODE_SHUFFLES = []
{
    SEncodeShuffles s{};
    for (int nIndex = 0; nIndex < 4096; ++nIndex)
    {
        int nOut = 0;
        for (int nLane = 0; nLane < 4; ++nLane)
        {
            const int nLength = 1 + ((nIndex >> nLane) & 1) + ((nIndex >> (nLane + 4)) & 1) +
                                ((nIndex >> (nLane + 8)) & 1);
            // One byte: the character itself in byte 0; more: the last nLength bytes.
            for (int j = nLength == 1 ? 0 : 4 - nLength; j < (nLength == 1 ? 1 : 4); ++j)
            {
                s.aShuffle[nIndex][nOut++] = static_cast<unsigned char>(4 * nLane + j);
            }
        }
        s.aLength[nIndex] = static_cast<unsigned char>(nOut);
        for (int j = nOut; j < 16; ++j)
        {
            s.aShuffle[nIndex][j] = 0x80;
        }
    }
    return s;
}();

// Lane permutations that move the lanes named by the set bits of an 8-bit mask to the front.
struct SCompressions
{
    alignas(32) int32_t aLanes[256][8];
};
constexpr SCompressions QOV_COMPRESSIONS = []
{
    SCompressions s{};
    for (int m = 0; m < 256; ++m)
    {
        int nOut = 0;
        for (int b = 0; b < 8; ++b)
        {
            if (m & (1 << b))
            {
                s.aLanes[m][nOut++] = b;
            }
        }
        for (; nOut < 8; ++nOut)
        {
            s.aLanes[m][nOut] = 0;
        }
    }
    return s;
}();

// The lane permutation that packs the lanes of an 8-bit mask to the front.
__attribute__((target("avx2"))) inline __m256i LoadCompression(unsigned nMask)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(QOV_COMPRESSIONS.aLanes[nMask]));
}

// Packs the UTF-8 forms of eight characters into the block; false, writing nothing, when one
// of them is U+0000 or refused.
__attribute__((target("avx2,popcnt"))) inline bool EncodeEightWide(__m256i v, unsigned char* pBlock,
                                                                   size_t& nBlock)
{
    // U+0001..U+10FFFF (as signed values) and no surrogate in every lane.
    const __m256i v7FF = _mm256_set1_epi32(0x7FF);
    const __m256i vPlain = _mm256_andnot_si256(
        _mm256_cmpeq_epi32(_mm256_andnot_si256(v7FF, v), _mm256_set1_epi32(0xD800)),
        _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_setzero_si256()),
                         _mm256_cmpgt_epi32(_mm256_set1_epi32(0x110000), v)));
    if (_mm256_movemask_epi8(vPlain) != -1)
    {
        return false;
    }
    const __m256i vTwo = _mm256_cmpgt_epi32(v, _mm256_set1_epi32(0x7F));
    const __m256i vThree = _mm256_cmpgt_epi32(v, v7FF);
    const __m256i vFour = _mm256_cmpgt_epi32(v, _mm256_set1_epi32(0xFFFF));
    // The four 6-bit groups of each character, highest first, one per byte (the three bytes of
    // the code point split as base64 splits three bytes), then the lead and continuation marks
    // on the last bytes that the character needs.
    const __m256i vSplit = _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(1, 2, 0, 1, 5, 6, 4, 5, 9, 10, 8, 9, 13, 14, 12, 13, 1, 2, 0, 1, 5, 6,
                            4, 5, 9, 10, 8, 9, 13, 14, 12, 13));
    const __m256i vGroups =
        _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(vSplit, _mm256_set1_epi32(0x0FC0FC00)),
                                           _mm256_set1_epi32(0x04000040)),
                        _mm256_mullo_epi16(_mm256_and_si256(vSplit, _mm256_set1_epi32(0x003F03F0)),
                                           _mm256_set1_epi32(0x01000010)));
    const __m256i vMarks =
        _mm256_xor_si256(_mm256_and_si256(vTwo, _mm256_set1_epi32(static_cast<int>(0x80C00000u))),
                         _mm256_xor_si256(_mm256_and_si256(vThree, _mm256_set1_epi32(0x0040E000)),
                                          _mm256_and_si256(vFour, _mm256_set1_epi32(0x000060F0))));
    const __m256i vForms = _mm256_blendv_epi8(v, _mm256_or_si256(vGroups, vMarks), vTwo);
    // The three length masks packed into bytes (lanes 0..3 of each group as bits 0..11 of its
    // half of the mask), the index of the group's shuffle.
    const __m256i vPacked = _mm256_packs_epi16(_mm256_packs_epi32(vTwo, vThree),
                                               _mm256_packs_epi32(vFour, _mm256_setzero_si256()));
    const unsigned nIndexes = static_cast<unsigned>(_mm256_movemask_epi8(vPacked));
    const unsigned nLow = nIndexes & 0xFFF;
    const unsigned nHigh = (nIndexes >> 16) & 0xFFF;
    const __m256i vShuffle = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(QOV_ENCODE_SHUFFLES.aShuffle[nLow]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(QOV_ENCODE_SHUFFLES.aShuffle[nHigh])), 1);
    const __m256i vBytes = _mm256_shuffle_epi8(vForms, vShuffle);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock + nBlock), _mm256_castsi256_si128(vBytes));
    nBlock += QOV_ENCODE_SHUFFLES.aLength[nLow];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock + nBlock),
                     _mm256_extracti128_si256(vBytes, 1));
    nBlock += QOV_ENCODE_SHUFFLES.aLength[nHigh];
    return true;
}

// Wide run: thirty-two ASCII characters or eight plain characters at a time. Stops before a
// group of eight that needs care, when fewer than eight remain, or when the block is full.
__attribute__((target("avx2,popcnt"))) const wchar_t*
EncodeRunWide(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock, size_t& nBlockOut)
{
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    const __m256i vNotAscii = _mm256_set1_epi32(~0x7F);
    const __m256i vAllOnes = _mm256_set1_epi32(-1);
    const __m256i vZero = _mm256_setzero_si256();
    const __m256i vPackOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Four groups of eight per step while the block has room for 128 more bytes.
    while (pEnd - p >= 32 && nBlock <= QOV_UTF_BLOCK_FILL - 96)
    {
        const __m256i* pv = reinterpret_cast<const __m256i*>(p);
        const __m256i v0 = _mm256_loadu_si256(pv);
        const __m256i v1 = _mm256_loadu_si256(pv + 1);
        const __m256i v2 = _mm256_loadu_si256(pv + 2);
        const __m256i v3 = _mm256_loadu_si256(pv + 3);
        // Below U+0080 everywhere (one test), then free of U+0000.
        const __m256i vAny = _mm256_or_si256(_mm256_or_si256(v0, v1), _mm256_or_si256(v2, v3));
        if (_mm256_testz_si256(vAny, vNotAscii) &&
            _mm256_testz_si256(
                _mm256_or_si256(
                    _mm256_or_si256(_mm256_cmpeq_epi32(v0, vZero), _mm256_cmpeq_epi32(v1, vZero)),
                    _mm256_or_si256(_mm256_cmpeq_epi32(v2, vZero), _mm256_cmpeq_epi32(v3, vZero))),
                vAllOnes))
        {
            const __m256i vWords =
                _mm256_packus_epi16(_mm256_packus_epi32(v0, v1), _mm256_packus_epi32(v2, v3));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pBlock + nBlock),
                                _mm256_permutevar8x32_epi32(vWords, vPackOrder));
            nBlock += 32;
            p += 32;
            continue;
        }
        if (!EncodeEightWide(v0, pBlock, nBlock))
        {
            nBlockOut = nBlock;
            return p;
        }
        if (!EncodeEightWide(v1, pBlock, nBlock))
        {
            nBlockOut = nBlock;
            return p + 8;
        }
        if (!EncodeEightWide(v2, pBlock, nBlock))
        {
            nBlockOut = nBlock;
            return p + 16;
        }
        if (!EncodeEightWide(v3, pBlock, nBlock))
        {
            nBlockOut = nBlock;
            return p + 24;
        }
        p += 32;
    }
    while (pEnd - p >= 8 && nBlock <= QOV_UTF_BLOCK_FILL)
    {
        if (!EncodeEightWide(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), pBlock,
                             nBlock))
        {
            nBlockOut = nBlock;
            return p;
        }
        p += 8;
    }
    nBlockOut = nBlock;
    return p;
}

// Byte constants of the wide decoder's loop, 32 of each.
struct SDecodeConstants
{
    alignas(32) unsigned char aThirdByte[32];  // 0xE0 - 0x80: a lead of three bytes or more
    alignas(32) unsigned char aFourthByte[32]; // 0xF0 - 0x80: a lead of four bytes
    alignas(32) unsigned char aTopBit[32];     // 0x80
    alignas(32) unsigned char aTailCap[32];    // 0x3F3F3FFF a lane: payloads of four bytes
};
constexpr SDecodeConstants QOV_DECODE_CONSTANTS = []
{
    SDecodeConstants c{};
    for (int i = 0; i < 32; ++i)
    {
        c.aThirdByte[i] = 0xE0 - 0x80;
        c.aFourthByte[i] = 0xF0 - 0x80;
        c.aTopBit[i] = 0x80;
        c.aTailCap[i] = i % 4 == 0 ? 0xFF : 0x3F;
    }
    return c;
}();

__attribute__((target("avx2"))) inline __m256i LoadConstant(const unsigned char (&aBytes)[32])
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(aBytes));
}

// Wide run over chunks of 32 bytes. A chunk of ASCII is widened; any other chunk is checked
// as a whole for well-formed UTF-8 (the lookup method of Keiser and Lemire), then every
// character that starts in it and ends in it is decoded at once. Stops before a chunk that
// holds 0x00 or an ill-formed sequence, when fewer than 48 bytes remain, or when the block is
// full. Every chunk starts on a character boundary. The text begins at pStart; a run needs
// three bytes of it before p, so it leaves the text's first bytes to the careful step.
__attribute__((target("avx2,popcnt"))) const unsigned char*
DecodeRunWide(const unsigned char* pStart, const unsigned char* p, const unsigned char* pEnd,
              wchar_t* pBlock, size_t& nBlockOut)
{
    if (p - pStart < 3)
    {
        return p;
    }
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    // Error classes of a byte pair, looked up by the first byte's high and low nibble and the
    // second byte's high nibble: the pair is ill-formed when all three share a bit.
    constexpr char TOO_SHORT = 1 << 0;  // lead followed by ASCII or a lead
    constexpr char TOO_LONG = 1 << 1;   // ASCII followed by a continuation
    constexpr char OVERLONG_3 = 1 << 2; // E0 80..9F
    constexpr char TOO_LARGE = 1 << 3;  // F4 90..BF, F5..FF
    constexpr char SURROGATE = 1 << 4;  // ED A0..BF
    constexpr char OVERLONG_2 = 1 << 5; // C0, C1
    constexpr char TOO_LARGE_1000 = 1 << 6;
    constexpr char OVERLONG_4 = 1 << 6; // F0 80..8F
    constexpr char TWO_CONTS = -128;    // bit 7: continuation after continuation
    constexpr char CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;
    const __m256i vFirstHigh = _mm256_setr_epi8(
        TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TWO_CONTS,
        TWO_CONTS, TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
        TOO_SHORT | OVERLONG_3 | SURROGATE, TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4,
        TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TWO_CONTS,
        TWO_CONTS, TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
        TOO_SHORT | OVERLONG_3 | SURROGATE, TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4);
    constexpr char LARGE = CARRY | TOO_LARGE | TOO_LARGE_1000;
    const __m256i vFirstLow = _mm256_setr_epi8(
        CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
        CARRY | TOO_LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE,
        LARGE | SURROGATE, LARGE, LARGE, CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,
        CARRY | OVERLONG_2, CARRY, CARRY, CARRY | TOO_LARGE, LARGE, LARGE, LARGE, LARGE, LARGE,
        LARGE, LARGE, LARGE, LARGE | SURROGATE, LARGE, LARGE);
    constexpr char CONT_8 =
        TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4;
    constexpr char CONT_9 = TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE;
    constexpr char CONT_AB = TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE;
    const __m256i vSecondHigh = _mm256_setr_epi8(
        TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
        CONT_8, CONT_9, CONT_AB, CONT_AB, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
        TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, CONT_8, CONT_9,
        CONT_AB, CONT_AB, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT);
    const __m256i vNibble = _mm256_set1_epi8(0x0F);
    // Payload bits of a byte by its high nibble, and the shift that drops the bytes after a
    // character of the length that its lead byte gives.
    const __m256i vPayload =
        _mm256_setr_epi8(0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x3F, 0x3F, 0x3F, 0x3F,
                         0x1F, 0x1F, 0x0F, 0x07, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                         0x3F, 0x3F, 0x3F, 0x3F, 0x1F, 0x1F, 0x0F, 0x07);
    const __m256i vShift =
        _mm256_setr_epi8(18, 18, 18, 18, 18, 18, 18, 18, 0, 0, 0, 0, 12, 12, 6, 0, 18, 18, 18, 18,
                         18, 18, 18, 18, 0, 0, 0, 0, 12, 12, 6, 0);
    // The four bytes from each position, and the masks and weights that join their payloads.
    const __m256i vWindows = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6, 0, 1,
                                              2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6);
    const __m256i vPairWeights = _mm256_set1_epi32(0x01400140);
    const __m256i vQuadWeights = _mm256_set1_epi32(0x00011000);

    // These constants are read from memory in the loop: held as values, they would be rebuilt
    // from immediates on every pass, for want of registers. The empty asm hides what the
    // pointer points to, so that the compiler keeps the loads.
    const SDecodeConstants* pConstants = &QOV_DECODE_CONSTANTS;
    __asm__("" : "+r"(pConstants));

    while (pEnd - p >= 48 && nBlock <= QOV_UTF_BLOCK_FILL)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const unsigned nHigh = static_cast<unsigned>(_mm256_movemask_epi8(v));
        const unsigned nZero = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
        if ((nHigh | nZero) == 0)
        {
            const __m128i vLo = _mm256_castsi256_si128(v);
            const __m128i vHi = _mm256_extracti128_si256(v, 1);
            __m256i* pOut = reinterpret_cast<__m256i*>(pBlock + nBlock);
            _mm256_storeu_si256(pOut, _mm256_cvtepu8_epi32(vLo));
            _mm256_storeu_si256(pOut + 1, _mm256_cvtepu8_epi32(_mm_srli_si128(vLo, 8)));
            _mm256_storeu_si256(pOut + 2, _mm256_cvtepu8_epi32(vHi));
            _mm256_storeu_si256(pOut + 3, _mm256_cvtepu8_epi32(_mm_srli_si128(vHi, 8)));
            nBlock += 32;
            p += 32;
            continue;
        }
        if (nZero != 0)
        {
            nBlockOut = nBlock;
            return p;
        }
        // The bytes one, two and three places back, read from the text (loads spare the
        // shuffles). The chunk starts on a character boundary, so the bytes before it end
        // characters already decoded, which pass every check below as ASCII would.
        const __m256i vPrev1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
        const __m256i vPrev2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
        const __m256i vPrev3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 3));
        const __m256i vSpecial = _mm256_and_si256(
            _mm256_and_si256(
                _mm256_shuffle_epi8(vFirstHigh,
                                    _mm256_and_si256(_mm256_srli_epi16(vPrev1, 4), vNibble)),
                _mm256_shuffle_epi8(vFirstLow, _mm256_and_si256(vPrev1, vNibble))),
            _mm256_shuffle_epi8(vSecondHigh, _mm256_and_si256(_mm256_srli_epi16(v, 4), vNibble)));
        // Third and fourth bytes of a sequence must be continuations, and only they may be.
        const __m256i vMustContinue = _mm256_and_si256(
            _mm256_or_si256(_mm256_subs_epu8(vPrev2, LoadConstant(pConstants->aThirdByte)),
                            _mm256_subs_epu8(vPrev3, LoadConstant(pConstants->aFourthByte))),
            LoadConstant(pConstants->aTopBit));
        const __m256i vError = _mm256_xor_si256(vMustContinue, vSpecial);
        if (!_mm256_testz_si256(vError, vError))
        {
            nBlockOut = nBlock;
            return p;
        }
        // A character cut off by the chunk's end is left to the next chunk. The chunk is well
        // formed, so at most one of the last three bytes leads a character that needs more.
        const unsigned nCut = static_cast<unsigned>(p[31] >= 0xC0) +
                              2 * static_cast<unsigned>(p[30] >= 0xE0) +
                              3 * static_cast<unsigned>(p[29] >= 0xF0);
        const unsigned nTake = 32 - nCut;
        // Continuation bytes have their top bit set and the next one clear (v + v moves that
        // one to the top).
        const unsigned nSixth = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_add_epi8(v, v)));
        const uint32_t nStarts = ~(nHigh & ~nSixth) & (0xFFFFFFFFu >> nCut);
        // Payload bits and length shift of every byte, once for the chunk. The four bytes from
        // each position come from the payload vector moved by 4, 8 and 12 bytes (zeros past the
        // chunk's end, which the shifts drop), eight positions per group.
        const __m256i vNibbles = _mm256_and_si256(_mm256_srli_epi16(v, 4), vNibble);
        const __m256i vPay = _mm256_and_si256(v, _mm256_shuffle_epi8(vPayload, vNibbles));
        const __m256i vShifts = _mm256_shuffle_epi8(vShift, vNibbles);
        const __m256i vUpper = _mm256_permute2x128_si256(vPay, vPay, 0x81);
        const __m256i vPay4 = _mm256_alignr_epi8(vUpper, vPay, 4);
        const __m256i vPay8 = _mm256_alignr_epi8(vUpper, vPay, 8);
        const __m256i vPay12 = _mm256_alignr_epi8(vUpper, vPay, 12);
        const __m128i vShiftsLo = _mm256_castsi256_si128(vShifts);
        const __m128i vShiftsHi = _mm256_extracti128_si256(vShifts, 1);
        const __m256i aSources[4] = {_mm256_permute2x128_si256(vPay, vPay4, 0x20),
                                     _mm256_permute2x128_si256(vPay8, vPay12, 0x20),
                                     _mm256_permute2x128_si256(vPay, vPay4, 0x31),
                                     _mm256_permute2x128_si256(vPay8, vPay12, 0x31)};
        const __m256i aShifts[4] = {
            _mm256_cvtepu8_epi32(vShiftsLo), _mm256_cvtepu8_epi32(_mm_srli_si128(vShiftsLo, 8)),
            _mm256_cvtepu8_epi32(vShiftsHi), _mm256_cvtepu8_epi32(_mm_srli_si128(vShiftsHi, 8))};
#pragma GCC unroll 4
        for (unsigned nGroup = 0; nGroup < 4; ++nGroup)
        {
            // Positions 8g..8g+7: lanes 0..3 from the bytes at 8g, lanes 4..7 from those at 8g+4.
            const __m256i vBits = _mm256_and_si256(_mm256_shuffle_epi8(aSources[nGroup], vWindows),
                                                   LoadConstant(pConstants->aTailCap));
            const __m256i vJoined =
                _mm256_madd_epi16(_mm256_maddubs_epi16(vBits, vPairWeights), vQuadWeights);
            const __m256i vCodes = _mm256_srlv_epi32(vJoined, aShifts[nGroup]);
            const unsigned nMask = (nStarts >> (8 * nGroup)) & 0xFF;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pBlock + nBlock),
                                _mm256_permutevar8x32_epi32(vCodes, LoadCompression(nMask)));
            nBlock += static_cast<size_t>(__builtin_popcount(nMask));
        }
        p += nTake;
    }
    nBlockOut = nBlock;
    return p;
}

#endif // QOV_X86_KERNELS

const wchar_t* EncodeRun(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                         size_t& nBlock)
{
#if defined(QOV_X86_KERNELS)
    if (HasWideKernels())
    {
        return EncodeRunWide(p, pEnd, pBlock, nBlock);
    }
#endif
    return EncodeRunPortable(p, pEnd, pBlock, nBlock);
}

// A fast run from p over the text that begins at pStart.
const unsigned char* DecodeRun(const unsigned char* pStart, const unsigned char* p,
                               const unsigned char* pEnd, wchar_t* pBlock, size_t& nBlock)
{
#if defined(QOV_X86_KERNELS)
    if (HasWideKernels())
    {
        return DecodeRunWide(pStart, p, pEnd, pBlock, nBlock);
    }
#else
    (void)pStart;
#endif
    return DecodeRunPortable(p, pEnd, pBlock, nBlock);
}

// Copies n characters, n at most 16, exactly: all are read before any is written, so the
// target may overlap the source. Two overlapping spans cover every length without a loop.
inline void CopyShort(wchar_t* pTarget, const wchar_t* pSource, size_t n)
{
#if defined(QOV_X86_KERNELS)
    if (n >= 8)
    {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + 4));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + n - 8));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + n - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget), a0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget + 4), a1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget + n - 8), b0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget + n - 4), b1);
        return;
    }
    if (n >= 4)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + n - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget + n - 4), b);
        return;
    }
#else
    if (n >= 4)
    {
        std::wmemmove(pTarget, pSource, n);
        return;
    }
#endif
    if (n > 0)
    {
        const wchar_t a = pSource[0];
        const wchar_t b = pSource[n >> 1];
        const wchar_t c = pSource[n - 1];
        pTarget[0] = a;
        pTarget[n >> 1] = b;
        pTarget[n - 1] = c;
    }
}

// Copies n characters, the target before the source or apart from it.
inline void CopyForward(wchar_t* pTarget, const wchar_t* pSource, size_t n)
{
    if (n <= 16)
    {
        CopyShort(pTarget, pSource, n);
        return;
    }
    std::wmemmove(pTarget, pSource, n);
}

// True when the characters between the first and the last of the pattern match; patterns are
// mostly short escape tokens, so a plain loop beats a library call.
inline bool SameMiddle(const wchar_t* pAt, const wchar_t* pPattern, size_t nPattern)
{
    for (size_t k = 1; k + 1 < nPattern; ++k)
    {
        if (pAt[k] != pPattern[k])
        {
            return false;
        }
    }
    return true;
}

// Places a block of the search examines at once, and the most matches it hands out at a time.
constexpr size_t QOV_SCAN_BLOCK = 16;
constexpr size_t QOV_REPLACE_WINDOW = 1024;

// A left-to-right search for a pattern of nPattern > 0 characters, each search resuming after
// the previous match. Candidates are the places that start with the pattern's first character
// and end with its last.
struct SSearch
{
    const wchar_t* pText;
    size_t nText;
    const wchar_t* pPattern;
    size_t nPattern;
    size_t nNext; // first place not examined
    size_t nFrom; // first place where the next match may start
    bool bDone;
};

// Up to QOV_SCAN_HEAD characters of a candidate are checked in one vector compare.
constexpr size_t QOV_SCAN_HEAD = 8;

// The first QOV_SCAN_HEAD characters of the pattern, padded with zeros, and the lanes that hold
// them.
struct SPatternHead
{
    std::array<wchar_t, QOV_SCAN_HEAD> aChars;
    unsigned nLanes;

    explicit SPatternHead(const SSearch& s) : aChars{}
    {
        const size_t nHead = std::min(s.nPattern, QOV_SCAN_HEAD);
        std::copy_n(s.pPattern, nHead, aChars.begin());
        nLanes = (1u << nHead) - 1;
    }
};

// Appends the place of the candidate at nAt to pPlaces when it starts at or after nFrom and
// matches whole. fnHead compares the QOV_SCAN_HEAD characters at a place with the pattern's
// head and gives the mask of the lanes that are equal.
template <typename TPlace, typename FnHead>
inline void TakeCandidate(size_t nAt, const SSearch& s, const SPatternHead& head,
                          const FnHead& fnHead, size_t& nFrom, TPlace* pPlaces, size_t& nPlaces)
{
    if (nAt < nFrom)
    {
        return; // inside the previous match
    }
    if (s.nPattern > 2)
    {
        const bool bWhole = nAt + QOV_SCAN_HEAD <= s.nText
                                ? (fnHead(s.pText + nAt) & head.nLanes) == head.nLanes &&
                                      (s.nPattern <= QOV_SCAN_HEAD ||
                                       SameMiddle(s.pText + nAt, s.pPattern, s.nPattern))
                                : SameMiddle(s.pText + nAt, s.pPattern, s.nPattern);
        if (!bWhole)
        {
            return;
        }
    }
    pPlaces[nPlaces++] = static_cast<TPlace>(nAt);
    nFrom = nAt + s.nPattern;
}

// TakeCandidate for each candidate of a block at nBlock (bit k: place nBlock + k).
template <typename TPlace, typename FnHead>
inline void TakeCandidates(unsigned nMask, size_t nBlock, const SSearch& s,
                           const SPatternHead& head, const FnHead& fnHead, size_t& nFrom,
                           TPlace* pPlaces, size_t& nPlaces)
{
    while (nMask != 0)
    {
        TakeCandidate(nBlock + static_cast<size_t>(__builtin_ctz(nMask)), s, head, fnHead, nFrom,
                      pPlaces, nPlaces);
        nMask &= nMask - 1;
    }
}

#if defined(QOV_X86_KERNELS)

// The mask of the lanes where the QOV_SCAN_HEAD characters at a place equal the pattern's head.
struct SHeadWide
{
    const wchar_t* pHead;

    __attribute__((target("avx2"))) unsigned operator()(const wchar_t* p) const
    {
        const __m256i vHead = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pHead));
        const __m256i vAt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(vAt, vHead))));
    }
};

// Candidates sixteen places at a time, while a block's candidates fit in the room. The blocks
// keep their alignment also when a match reaches past a block, which keeps the branches
// predictable.
template <typename TPlace>
__attribute__((target("avx2"), flatten)) size_t FindBlocksWide(SSearch& sOut, size_t nLast,
                                                               TPlace* pPlaces, size_t nRoom)
{
    const SSearch s = sOut;
    const SPatternHead head(s);
    const SHeadWide fnHead{head.aChars.data()};
    const __m256i vFirst = _mm256_set1_epi32(s.pPattern[0]);
    const __m256i vFinal = _mm256_set1_epi32(s.pPattern[s.nPattern - 1]);
    size_t nFrom = s.nFrom;
    size_t nPlaces = 0;
    size_t i = s.nNext;
    for (; i + QOV_SCAN_BLOCK <= nLast + 1 && nPlaces + QOV_SCAN_BLOCK <= nRoom;
         i += QOV_SCAN_BLOCK)
    {
        const __m256i* p = reinterpret_cast<const __m256i*>(s.pText + i);
        __m256i v0 = _mm256_cmpeq_epi32(_mm256_loadu_si256(p), vFirst);
        __m256i v1 = _mm256_cmpeq_epi32(_mm256_loadu_si256(p + 1), vFirst);
        if (s.nPattern > 1)
        {
            const __m256i* q = reinterpret_cast<const __m256i*>(s.pText + i + s.nPattern - 1);
            v0 = _mm256_and_si256(v0, _mm256_cmpeq_epi32(_mm256_loadu_si256(q), vFinal));
            v1 = _mm256_and_si256(v1, _mm256_cmpeq_epi32(_mm256_loadu_si256(q + 1), vFinal));
        }
        const unsigned nMask0 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v0)));
        const unsigned nMask1 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v1)));
        if ((nMask0 | nMask1) == 0)
        {
            continue;
        }
        TakeCandidates(nMask0 | (nMask1 << 8), i, s, head, fnHead, nFrom, pPlaces, nPlaces);
    }
    sOut.nNext = i;
    sOut.nFrom = nFrom;
    return nPlaces;
}

// As FindBlocksWide, eight places at a time with the instructions every x86-64 has.
template <typename TPlace>
size_t FindBlocksNarrow(SSearch& sOut, size_t nLast, TPlace* pPlaces, size_t nRoom)
{
    const SSearch s = sOut;
    const SPatternHead head(s);
    const __m128i* pHead = reinterpret_cast<const __m128i*>(head.aChars.data());
    const __m128i vHead0 = _mm_loadu_si128(pHead);
    const __m128i vHead1 = _mm_loadu_si128(pHead + 1);
    auto fnHead = [vHead0, vHead1](const wchar_t* p)
    {
        const __m128i* pv = reinterpret_cast<const __m128i*>(p);
        return static_cast<unsigned>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(pv), vHead0))) |
            (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(pv + 1), vHead1)))
             << 4));
    };
    const __m128i vFirst = _mm_set1_epi32(s.pPattern[0]);
    const __m128i vFinal = _mm_set1_epi32(s.pPattern[s.nPattern - 1]);
    size_t nFrom = s.nFrom;
    size_t nPlaces = 0;
    size_t i = s.nNext;
    for (; i + QOV_SCAN_BLOCK <= nLast + 1 && nPlaces + QOV_SCAN_BLOCK <= nRoom;
         i += QOV_SCAN_BLOCK / 2)
    {
        const __m128i* p = reinterpret_cast<const __m128i*>(s.pText + i);
        const __m128i* q = reinterpret_cast<const __m128i*>(s.pText + i + s.nPattern - 1);
        const __m128i v0 = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(p), vFirst),
                                         _mm_cmpeq_epi32(_mm_loadu_si128(q), vFinal));
        const __m128i v1 = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(p + 1), vFirst),
                                         _mm_cmpeq_epi32(_mm_loadu_si128(q + 1), vFinal));
        const unsigned nMask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(v0)) |
                                                     (_mm_movemask_ps(_mm_castsi128_ps(v1)) << 4));
        TakeCandidates(nMask, i, s, head, fnHead, nFrom, pPlaces, nPlaces);
    }
    sOut.nNext = i;
    sOut.nFrom = nFrom;
    return nPlaces;
}

#endif // QOV_X86_KERNELS

// Writes the places of the next matches to pPlaces, which has room for nRoom of them (at least
// a block), and returns how many it found; sets bDone once the text is searched to its end.
// Until then each call finds at least one match.
template <typename TPlace>
size_t FindMatches(SSearch& s, TPlace* pPlaces, size_t nRoom)
{
    if (s.nPattern > s.nText)
    {
        s.bDone = true;
        return 0;
    }
    const size_t nLast = s.nText - s.nPattern; // last place a match can start
    size_t nPlaces = 0;
#if defined(QOV_X86_KERNELS)
    nPlaces = HasWideKernels() ? FindBlocksWide(s, nLast, pPlaces, nRoom)
                               : FindBlocksNarrow(s, nLast, pPlaces, nRoom);
    if (s.nNext + QOV_SCAN_BLOCK <= nLast + 1)
    {
        return nPlaces; // out of room before the last block
    }
#endif
    // The places left after the blocks (all of them without the vector kernels), one at a time.
    const wchar_t cFirst = s.pPattern[0];
    const wchar_t cFinal = s.pPattern[s.nPattern - 1];
    for (size_t i = std::max(s.nNext, s.nFrom); i <= nLast;)
    {
        if (nPlaces == nRoom)
        {
            s.nNext = i;
            s.nFrom = i;
            return nPlaces;
        }
        if (s.pText[i] == cFirst && s.pText[i + s.nPattern - 1] == cFinal &&
            SameMiddle(s.pText + i, s.pPattern, s.nPattern))
        {
            pPlaces[nPlaces++] = static_cast<TPlace>(i);
            i += s.nPattern;
        }
        else
        {
            ++i;
        }
    }
    s.bDone = true;
    return nPlaces;
}

// Loose copies move whole blocks of QOV_LOOSE_BLOCK characters, at least one: they may read and
// write up to a block less one past the span, which spares them most branches on the length.
constexpr size_t QOV_LOOSE_BLOCK = 8;

#if defined(QOV_X86_KERNELS)
__attribute__((target("avx2"))) inline void MoveBlockWide(wchar_t* pTarget, const wchar_t* pSource)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTarget),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSource)));
}
#endif

// Moves one block of a loose copy; with bWide a single AVX2 move, for callers compiled for it.
template <bool bWide>
inline void MoveBlock(wchar_t* pTarget, const wchar_t* pSource)
{
#if defined(QOV_X86_KERNELS)
    if constexpr (bWide)
    {
        MoveBlockWide(pTarget, pSource);
        return;
    }
#endif
    std::memcpy(pTarget, pSource, QOV_LOOSE_BLOCK * sizeof(wchar_t));
}

// Copies n characters block by block, at least one block; the target lies a block or more
// before the source, or apart from it.
template <bool bWide>
inline void CopyLoose(wchar_t* pTarget, const wchar_t* pSource, size_t n)
{
    size_t k = 0;
    do
    {
        MoveBlock<bWide>(pTarget + k, pSource + k);
        k += QOV_LOOSE_BLOCK;
    } while (k < n);
}

// What Replace needs to know of its pattern and replacement. A replacement of at most a block
// is also held padded to a whole block, for loose copies.
struct SReplacement
{
    size_t nPattern;
    const wchar_t* pReplacement;
    size_t nReplacement;
    std::array<wchar_t, QOV_LOOSE_BLOCK> aPadded;

    SReplacement(size_t nPatternIn, const std::wstring& strReplacement)
        : nPattern(nPatternIn), pReplacement(strReplacement.data()),
          nReplacement(strReplacement.size()), aPadded{}
    {
        std::copy_n(pReplacement, std::min(nReplacement, QOV_LOOSE_BLOCK), aPadded.begin());
    }
};

// Replaces the matches at the places in place, for a replacement no longer than the pattern:
// the write position never passes the read position. Once the text has shrunk by a block,
// copies are loose: what they write past a span lies before the match, and so before any
// character still to be read. Nothing is written at or past the read position.
template <bool bWide>
struct SCompactInPlace
{
    wchar_t* pText;
    size_t nText;
    // A copy, which the stores into the text cannot alias (as they could the caller's).
    const SReplacement r;
    size_t nRead;  // first character not yet kept or replaced
    size_t nWrite; // where the next kept character goes

    // Keeps the characters up to the match at nAt and replaces the match.
    void Take(size_t nAt)
    {
        const size_t nKeep = nAt - nRead;
        const bool bLoose = nRead - nWrite >= QOV_LOOSE_BLOCK && nAt + QOV_LOOSE_BLOCK <= nText;
        if (bLoose)
        {
            CopyLoose<bWide>(pText + nWrite, pText + nRead, nKeep);
        }
        else if (nWrite != nRead)
        {
            CopyForward(pText + nWrite, pText + nRead, nKeep);
        }
        nWrite += nKeep;
        if (bLoose && r.nReplacement <= QOV_LOOSE_BLOCK)
        {
            MoveBlock<bWide>(pText + nWrite, r.aPadded.data());
        }
        else
        {
            CopyForward(pText + nWrite, r.pReplacement, r.nReplacement);
        }
        nWrite += r.nReplacement;
        nRead = nAt + r.nPattern;
    }

    template <typename TPlace>
    void Apply(const TPlace* pPlaces, size_t nPlaces)
    {
        for (size_t k = 0; k < nPlaces; ++k)
        {
            Take(pPlaces[k]);
        }
    }

    // Moves the characters after the last match into place and gives the text its length.
    void Finish(std::wstring& strText)
    {
        if (nWrite != nRead)
        {
            std::wmemmove(pText + nWrite, pText + nRead, nText - nRead);
            strText.resize(nWrite + nText - nRead);
        }
    }
};

// Builds the result of a growing replacement, match by match, into pOut; each match may write
// up to a block past the end of its replacement.
template <bool bWide>
struct SBuildResult
{
    const wchar_t* pText;
    size_t nText;
    // A copy, which the stores into the result cannot alias (as they could the caller's).
    const SReplacement r;
    size_t nRead;  // first character not yet kept or replaced
    wchar_t* pOut; // where the next character of the result goes

    // Keeps the characters up to the match at nAt and writes the replacement.
    void Take(size_t nAt)
    {
        const size_t nKeep = nAt - nRead;
        if (nAt + QOV_LOOSE_BLOCK <= nText)
        {
            CopyLoose<bWide>(pOut, pText + nRead, nKeep);
        }
        else
        {
            CopyForward(pOut, pText + nRead, nKeep);
        }
        pOut += nKeep;
        if (r.nReplacement <= QOV_LOOSE_BLOCK)
        {
            MoveBlock<bWide>(pOut, r.aPadded.data());
        }
        else
        {
            CopyForward(pOut, r.pReplacement, r.nReplacement);
        }
        pOut += r.nReplacement;
        nRead = nAt + r.nPattern;
    }

    template <typename TPlace>
    void Apply(const TPlace* pPlaces, size_t nPlaces)
    {
        for (size_t k = 0; k < nPlaces; ++k)
        {
            Take(pPlaces[k]);
        }
    }

    // Copies the characters after the last match, exactly.
    void Finish() { CopyForward(pOut, pText + nRead, nText - nRead); }
};

#if defined(QOV_X86_KERNELS)

// The compaction and the build over a list of places, compiled for AVX2, where a block of a
// loose copy is a single move.
template <typename TPlace>
__attribute__((target("avx2"), flatten)) void CompactWide(SCompactInPlace<true>& compact,
                                                          const TPlace* pPlaces, size_t nPlaces)
{
    compact.Apply(pPlaces, nPlaces);
}

template <typename TPlace>
__attribute__((target("avx2"), flatten)) void BuildWide(SBuildResult<true>& build,
                                                        const TPlace* pPlaces, size_t nPlaces)
{
    build.Apply(pPlaces, nPlaces);
}

#endif // QOV_X86_KERNELS

// The length of a text of nText characters grown by nGrowth at each of nMatches matches, plus
// nSlack; a size that no string can hold throws, as the string itself would.
size_t GrownSize(size_t nText, size_t nMatches, size_t nGrowth, size_t nSlack)
{
    size_t nSize = 0;
    if (__builtin_mul_overflow(nMatches, nGrowth, &nSize) ||
        __builtin_add_overflow(nSize, nText, &nSize) ||
        __builtin_add_overflow(nSize, nSlack, &nSize))
    {
        throw std::length_error("CSysStringHelper::Replace");
    }
    return nSize;
}

// Replaces every match of a replacement no longer than the pattern in place, a window of
// matches at a time: the search reads only past what the copies have rewritten.
template <typename TPlace>
void ReplaceInPlace(std::wstring& strText, SSearch& search, const SReplacement& r)
{
    TPlace aPlaces[QOV_REPLACE_WINDOW];
#if defined(QOV_X86_KERNELS)
    if (HasWideKernels())
    {
        SCompactInPlace<true> compact{strText.data(), strText.size(), r, 0, 0};
        while (!search.bDone)
        {
            CompactWide(compact, aPlaces, FindMatches(search, aPlaces, QOV_REPLACE_WINDOW));
        }
        compact.Finish(strText);
        return;
    }
#endif
    SCompactInPlace<false> compact{strText.data(), strText.size(), r, 0, 0};
    while (!search.bDone)
    {
        compact.Apply(aPlaces, FindMatches(search, aPlaces, QOV_REPLACE_WINDOW));
    }
    compact.Finish(strText);
}

// Replaces every match of a growing replacement: finds them all, then builds the result of
// the exact size in one pass. The first window of places is on the stack; texts with more
// matches gather them in a vector (which, for texts below 4 Gi characters, takes no more room
// than the result grows by).
template <typename TPlace>
void ReplaceGrowing(std::wstring& strText, SSearch& search, const SReplacement& r)
{
    TPlace aFirst[QOV_REPLACE_WINDOW];
    const size_t nFirst = FindMatches(search, aFirst, QOV_REPLACE_WINDOW);
    std::vector<TPlace> vPlaces;
    const bool bMore = !search.bDone;
    if (bMore)
    {
        vPlaces.assign(aFirst, aFirst + nFirst);
        while (!search.bDone)
        {
            const size_t nHave = vPlaces.size();
            vPlaces.resize(nHave + QOV_REPLACE_WINDOW);
            vPlaces.resize(nHave + FindMatches(search, vPlaces.data() + nHave, QOV_REPLACE_WINDOW));
        }
    }
    const TPlace* const pPlaces = bMore ? vPlaces.data() : aFirst;
    const size_t nPlaces = bMore ? vPlaces.size() : nFirst;
    if (nPlaces == 0)
    {
        return;
    }
    const size_t nText = strText.size();
    // A block of slack past the end, for the loose copies.
    const size_t nRoom = GrownSize(nText, nPlaces, r.nReplacement - r.nPattern, QOV_LOOSE_BLOCK);
    std::wstring strResult(nRoom, L'\0');
#if defined(QOV_X86_KERNELS)
    if (HasWideKernels())
    {
        SBuildResult<true> build{strText.data(), nText, r, 0, strResult.data()};
        BuildWide(build, pPlaces, nPlaces);
        build.Finish();
    }
    else
#endif
    {
        SBuildResult<false> build{strText.data(), nText, r, 0, strResult.data()};
        build.Apply(pPlaces, nPlaces);
        build.Finish();
    }
    strResult.resize(nRoom - QOV_LOOSE_BLOCK);
    strText.swap(strResult);
}

// Patterns of at most QOV_EXACT_PATTERN characters that cannot overlap themselves (no proper
// head of the pattern is also its tail) are searched exactly: every place where such a pattern
// stands is a match, so the matches of a span of places are found at once, as bit masks, with
// no search to follow from match to match. The masks take 64 places each, four to a span.
constexpr size_t QOV_EXACT_PATTERN = 8;
constexpr size_t QOV_EXACT_MASK = 64;
constexpr size_t QOV_EXACT_SPAN = 4 * QOV_EXACT_MASK;
using TSpanMasks = std::array<uint64_t, 4>;

bool IsExactPattern(const std::wstring& strPattern)
{
    const size_t nPattern = strPattern.size();
    if (nPattern > QOV_EXACT_PATTERN)
    {
        return false;
    }
    for (size_t k = 1; k < nPattern; ++k)
    {
        if (std::wmemcmp(strPattern.data(), strPattern.data() + k, nPattern - k) == 0)
        {
            return false;
        }
    }
    return true;
}

// The mask of the places p[0] .. p[nPlaces - 1] (at most 64) where the pattern stands, one at a
// time; the pattern's characters after each place are in the text.
inline uint64_t ExactMaskPlain(const wchar_t* p, size_t nPlaces, const wchar_t* pPattern,
                               size_t nPattern)
{
    uint64_t nMask = 0;
    for (size_t k = 0; k < nPlaces; ++k)
    {
        if (p[k] == pPattern[0] && std::wmemcmp(p + k + 1, pPattern + 1, nPattern - 1) == 0)
        {
            nMask |= uint64_t(1) << k;
        }
    }
    return nMask;
}

// The places of an exact pattern with the plain instructions: Mask for a full mask of
// QOV_EXACT_MASK places, Tail for the fewer that the last span may have.
struct SExactPlain
{
    const wchar_t* pPattern;
    size_t nPattern;

    uint64_t Mask(const wchar_t* p) const
    {
        return ExactMaskPlain(p, QOV_EXACT_MASK, pPattern, nPattern);
    }
    uint64_t Tail(const wchar_t* p, size_t nPlaces) const
    {
        return ExactMaskPlain(p, nPlaces, pPattern, nPattern);
    }
};

#if defined(QOV_X86_KERNELS)

// The places of an exact pattern of L characters, eight at a time in each of L compares.
template <size_t L>
struct SExactWide
{
    const wchar_t* pPattern;

    // All lanes set where the pattern stands at p[0] .. p[7].
    __attribute__((target("avx2"))) __m256i Eight(const wchar_t* p) const
    {
        __m256i v = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                       _mm256_set1_epi32(pPattern[0]));
#pragma GCC unroll 8
        for (size_t j = 1; j < L; ++j)
        {
            v = _mm256_and_si256(
                v, _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j)),
                                      _mm256_set1_epi32(pPattern[j])));
        }
        return v;
    }
    __attribute__((target("avx2"))) uint64_t Mask(const wchar_t* p) const
    {
        uint64_t nMask = 0;
#pragma GCC unroll 8
        for (size_t g = 0; g < QOV_EXACT_MASK / 8; ++g)
        {
            nMask |= static_cast<uint64_t>(static_cast<unsigned>(
                         _mm256_movemask_ps(_mm256_castsi256_ps(Eight(p + 8 * g)))))
                     << (8 * g);
        }
        return nMask;
    }
    uint64_t Tail(const wchar_t* p, size_t nPlaces) const
    {
        return ExactMaskPlain(p, nPlaces, pPattern, L);
    }
};

#endif // QOV_X86_KERNELS

// The masks of the span of places at nSpan, and how many matches they hold; places past the
// last (nPlaces in all) are left out.
template <typename TExact>
inline size_t SpanMasks(const TExact& exact, const wchar_t* pText, size_t nPlaces, size_t nSpan,
                        TSpanMasks& aMasks)
{
    size_t nCount = 0;
    for (size_t g = 0; g < 4; ++g)
    {
        const size_t nAt = nSpan + g * QOV_EXACT_MASK;
        aMasks[g] = nAt + QOV_EXACT_MASK <= nPlaces ? exact.Mask(pText + nAt)
                    : nAt < nPlaces                 ? exact.Tail(pText + nAt, nPlaces - nAt)
                                                    : 0;
        nCount += static_cast<size_t>(std::popcount(aMasks[g]));
    }
    return nCount;
}

// Hands the place of every match in the masks of the span at nSpan to fnTake, in order.
template <typename FnTake>
inline void TakeSpan(const TSpanMasks& aMasks, size_t nSpan, FnTake&& fnTake)
{
    for (size_t g = 0; g < 4; ++g)
    {
        for (uint64_t nMask = aMasks[g]; nMask != 0; nMask &= nMask - 1)
        {
            fnTake(nSpan + g * QOV_EXACT_MASK + static_cast<size_t>(std::countr_zero(nMask)));
        }
    }
}

// Takes every match of a span where all copies may be loose: the characters before each match
// go to pWrite block by block, and the replacement, padded to a block, as one block.
template <bool bWide>
inline void TakeLooseSpan(const TSpanMasks& aMasks, size_t nSpan, const wchar_t* pText,
                          size_t nPattern, const std::array<wchar_t, QOV_LOOSE_BLOCK>& aPadded,
                          size_t nReplacement, size_t& nReadOut, wchar_t*& pWriteOut)
{
    // Locals, which the stores cannot alias.
    size_t nRead = nReadOut;
    wchar_t* pWrite = pWriteOut;
    TakeSpan(aMasks, nSpan,
             [&](size_t nAt)
             {
                 CopyLoose<bWide>(pWrite, pText + nRead, nAt - nRead);
                 pWrite += nAt - nRead;
                 MoveBlock<bWide>(pWrite, aPadded.data());
                 pWrite += nReplacement;
                 nRead = nAt + nPattern;
             });
    nReadOut = nRead;
    pWriteOut = pWrite;
}

// Replaces every match of an exact pattern in place, for a replacement no longer than the
// pattern, in one pass. A span's masks are taken before its matches are replaced: the text from
// the read position on is still as it was, and places before it lie inside the last match.
template <bool bWide, typename TExact>
void ReplaceExactInPlace(std::wstring& strText, const SReplacement& r, const TExact& exact)
{
    wchar_t* const pText = strText.data();
    SCompactInPlace<bWide> compact{pText, strText.size(), r, 0, 0};
    const size_t nPlaces = strText.size() - r.nPattern + 1;
    const size_t nPattern = r.nPattern;
    const size_t nReplacement = r.nReplacement;
    const bool bPadded = nReplacement <= QOV_LOOSE_BLOCK;
    const std::array<wchar_t, QOV_LOOSE_BLOCK> aPadded = r.aPadded;
    for (size_t nSpan = 0; nSpan < nPlaces; nSpan += QOV_EXACT_SPAN)
    {
        TSpanMasks aMasks;
        if (SpanMasks(exact, pText, nPlaces, nSpan, aMasks) == 0)
        {
            continue;
        }
        if (compact.nRead > nSpan)
        {
            aMasks[0] &= ~uint64_t(0) << (compact.nRead - nSpan);
        }
        if (bPadded && compact.nRead - compact.nWrite >= QOV_LOOSE_BLOCK &&
            nSpan + QOV_EXACT_SPAN + QOV_LOOSE_BLOCK <= compact.nText)
        {
            wchar_t* pWrite = pText + compact.nWrite;
            TakeLooseSpan<bWide>(aMasks, nSpan, pText, nPattern, aPadded, nReplacement,
                                 compact.nRead, pWrite);
            compact.nWrite = static_cast<size_t>(pWrite - pText);
            continue;
        }
        TakeSpan(aMasks, nSpan, [&compact](size_t nAt) { compact.Take(nAt); });
    }
    compact.Finish(strText);
}

// Replaces every match of an exact pattern with a longer replacement: takes the masks of all
// spans (a bit a place, a thirty-second of the text's size) and counts the matches, then builds
// the result of the exact size from the masks. The result is given its length span by span,
// just before the span is built, so that filling it and building it meet the same cache lines.
template <bool bWide, typename TExact>
void ReplaceExactGrowing(std::wstring& strText, const SReplacement& r, const TExact& exact)
{
    const wchar_t* const pText = strText.data();
    const size_t nText = strText.size();
    const size_t nPlaces = nText - r.nPattern + 1;
    std::vector<TSpanMasks> vMasks((nPlaces + QOV_EXACT_SPAN - 1) / QOV_EXACT_SPAN);
    size_t nCount = 0;
    for (size_t nSpan = 0; nSpan < nPlaces; nSpan += QOV_EXACT_SPAN)
    {
        nCount += SpanMasks(exact, pText, nPlaces, nSpan, vMasks[nSpan / QOV_EXACT_SPAN]);
    }
    if (nCount == 0)
    {
        return;
    }
    const size_t nGrowth = r.nReplacement - r.nPattern;
    // A block of slack past the end, for the loose copies.
    const size_t nRoom = GrownSize(nText, nCount, nGrowth, QOV_LOOSE_BLOCK);
    std::wstring strResult;
    strResult.reserve(nRoom);
    SBuildResult<bWide> build{pText, nText, r, 0, strResult.data()};
    const size_t nPattern = r.nPattern;
    const size_t nReplacement = r.nReplacement;
    const bool bPadded = nReplacement <= QOV_LOOSE_BLOCK;
    const std::array<wchar_t, QOV_LOOSE_BLOCK> aPadded = r.aPadded;
    for (size_t nSpan = 0; nSpan < nPlaces; nSpan += QOV_EXACT_SPAN)
    {
        const TSpanMasks& aMasks = vMasks[nSpan / QOV_EXACT_SPAN];
        size_t nMatches = 0;
        for (const uint64_t nMask : aMasks)
        {
            nMatches += static_cast<size_t>(std::popcount(nMask));
        }
        if (nMatches == 0)
        {
            continue;
        }
        // What the span's matches write: the characters kept before them, which end before the
        // span does, their replacements and a block.
        const size_t nDone = static_cast<size_t>(build.pOut - strResult.data());
        const size_t nWrites =
            nSpan + QOV_EXACT_SPAN - build.nRead + nMatches * r.nReplacement + QOV_LOOSE_BLOCK;
        strResult.resize(std::max(strResult.size(), std::min(nDone + nWrites, nRoom)));
        build.pOut = strResult.data() + nDone;
        if (bPadded && nSpan + QOV_EXACT_SPAN + QOV_LOOSE_BLOCK <= nText)
        {
            TakeLooseSpan<bWide>(aMasks, nSpan, pText, nPattern, aPadded, nReplacement, build.nRead,
                                 build.pOut);
            continue;
        }
        TakeSpan(aMasks, nSpan, [&build](size_t nAt) { build.Take(nAt); });
    }
    strResult.resize(nRoom);
    build.Finish();
    strResult.resize(nRoom - QOV_LOOSE_BLOCK);
    strText.swap(strResult);
}

#if defined(QOV_X86_KERNELS)

// The exact replacements compiled for AVX2, for patterns of L characters.
template <size_t L>
__attribute__((target("avx2"), flatten)) void
ReplaceExactWide(std::wstring& strText, const SReplacement& r, const wchar_t* pPattern)
{
    const SExactWide<L> exact{pPattern};
    if (r.nReplacement > L)
    {
        ReplaceExactGrowing<true>(strText, r, exact);
    }
    else
    {
        ReplaceExactInPlace<true>(strText, r, exact);
    }
}

#endif // QOV_X86_KERNELS

// Replaces every match of an exact pattern of nPattern characters, at most the text's length.
void ReplaceExact(std::wstring& strText, const SReplacement& r, const wchar_t* pPattern)
{
#if defined(QOV_X86_KERNELS)
    if (HasWideKernels())
    {
        using FnWide = void (*)(std::wstring&, const SReplacement&, const wchar_t*);
        static constexpr FnWide s_aWide[QOV_EXACT_PATTERN] = {
            ReplaceExactWide<1>, ReplaceExactWide<2>, ReplaceExactWide<3>, ReplaceExactWide<4>,
            ReplaceExactWide<5>, ReplaceExactWide<6>, ReplaceExactWide<7>, ReplaceExactWide<8>};
        s_aWide[r.nPattern - 1](strText, r, pPattern);
        return;
    }
#endif
    const SExactPlain exact{pPattern, r.nPattern};
    if (r.nReplacement > r.nPattern)
    {
        ReplaceExactGrowing<false>(strText, r, exact);
    }
    else
    {
        ReplaceExactInPlace<false>(strText, r, exact);
    }
}

// Characters that EstimateUTF8Size measures.
constexpr size_t QOV_UTF8_SAMPLE = 512;

// The UTF-8 size of the text, estimated from its first characters with an eighth more for
// text that changes further on; never above the most it can take, four bytes a character.
size_t EstimateUTF8Size(const std::wstring& strText)
{
    const size_t nSample = std::min(strText.size(), QOV_UTF8_SAMPLE);
    size_t nSampleBytes = 0;
    for (size_t i = 0; i < nSample; ++i)
    {
        const uint32_t c = static_cast<uint32_t>(strText[i]);
        nSampleBytes += 1 + (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
    }
    if (nSample == strText.size())
    {
        return nSampleBytes;
    }
    const double dPerCharacter = static_cast<double>(nSampleBytes) / static_cast<double>(nSample);
    const size_t nEstimate =
        static_cast<size_t>(dPerCharacter * static_cast<double>(strText.size()));
    return std::min(nEstimate + nEstimate / 8, 4 * strText.size());
}

} // namespace

CSysStringHelper* CSysStringHelper::GetSingleton()
{
    static CSysStringHelper s_helper;
    return &s_helper;
}

std::wstring CSysStringHelper::FromInt(int nValue) const
{
    wchar_t szBuffer[1024];
    std::swprintf(szBuffer, 1024, L"%d", nValue);
    return szBuffer;
}

std::wstring CSysStringHelper::FromFloat(float fValue) const
{
    // The largest float has 39 digits before the point, well inside the buffer.
    wchar_t szBuffer[1024];
    std::swprintf(szBuffer, 1024, L"%f", static_cast<double>(fValue));
    return szBuffer;
}

int CSysStringHelper::ToInt(const std::wstring& strText) const
{
    const long nValue = std::wcstol(strText.c_str(), nullptr, 10);
    if (nValue > std::numeric_limits<int>::max())
    {
        return std::numeric_limits<int>::max();
    }
    if (nValue < std::numeric_limits<int>::min())
    {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(nValue);
}

float CSysStringHelper::ToFloat(const std::wstring& strText) const
{
    const double dValue = std::wcstod(strText.c_str(), nullptr);
    // Narrowing a finite double beyond the float range is undefined; give the infinity that
    // the hardware would.
    if (std::isfinite(dValue) && std::fabs(dValue) > std::numeric_limits<float>::max())
    {
        return dValue > 0 ? std::numeric_limits<float>::infinity()
                          : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(dValue);
}

void CSysStringHelper::Replace(std::wstring& strText, const std::wstring& strPattern,
                               const std::wstring& strReplacement) const
{
    const size_t nPattern = strPattern.size();
    if (nPattern == 0)
    {
        return;
    }
    if (&strPattern == &strText || &strReplacement == &strText)
    {
        // The text changes under the search: work from copies.
        const std::wstring strPatternCopy = strPattern;
        const std::wstring strReplacementCopy = strReplacement;
        Replace(strText, strPatternCopy, strReplacementCopy);
        return;
    }
    const size_t nText = strText.size();
    const SReplacement r(nPattern, strReplacement);
    if (nPattern > nText)
    {
        return;
    }
    if (IsExactPattern(strPattern))
    {
        ReplaceExact(strText, r, strPattern.data());
        return;
    }
    SSearch search{strText.data(), nText, strPattern.data(), nPattern, 0, 0, false};
    // Places take four bytes each for any text below 4 Gi characters.
    const bool bNarrowPlaces = nText <= std::numeric_limits<uint32_t>::max();
    if (r.nReplacement > nPattern)
    {
        if (bNarrowPlaces)
        {
            ReplaceGrowing<uint32_t>(strText, search, r);
        }
        else
        {
            ReplaceGrowing<size_t>(strText, search, r);
        }
    }
    else if (bNarrowPlaces)
    {
        ReplaceInPlace<uint32_t>(strText, search, r);
    }
    else
    {
        ReplaceInPlace<size_t>(strText, search, r);
    }
}

bool CSysStringHelper::NativeToUTF8(const std::wstring& strText, std::string& strOut) const
{
    // How many bytes the text needs is not known before it is converted: the output is
    // gathered in a block on the stack and appended block by block, into room estimated from
    // the first characters.
    strOut.reserve(strOut.size() + EstimateUTF8Size(strText));

    unsigned char aBlock[QOV_UTF_BLOCK];
    size_t nBlock = 0;
    const wchar_t* p = strText.data();
    const wchar_t* const pEnd = p + strText.size();
    bool bComplete = true;
    while (p < pEnd)
    {
        if (nBlock > QOV_UTF_BLOCK_FILL)
        {
            strOut.append(reinterpret_cast<const char*>(aBlock), nBlock);
            nBlock = 0;
        }
        p = EncodeRun(p, pEnd, aBlock, nBlock);
        if (nBlock > QOV_UTF_BLOCK_FILL)
        {
            continue;
        }
        // What the fast run left: a few characters one at a time, exactly by the rules.
        const wchar_t* const pStop = pEnd - p > static_cast<std::ptrdiff_t>(QOV_UTF_CAREFUL_STEP)
                                         ? p + QOV_UTF_CAREFUL_STEP
                                         : pEnd;
        if (!EncodeCarefully(p, pStop, aBlock, nBlock))
        {
            bComplete = false;
            break;
        }
    }
    strOut.append(reinterpret_cast<const char*>(aBlock), nBlock);
    return bComplete;
}

std::string CSysStringHelper::ToUTF8(const std::wstring& strText) const
{
    std::string strOut;
    NativeToUTF8(strText, strOut);
    return strOut;
}

std::wstring CSysStringHelper::FromUTF8(const std::string& strBytes) const
{
    std::wstring strOut;
    UTF8ToNative(strBytes, strOut);
    return strOut;
}

namespace
{

// Decodes all the bytes into the block, calling fnFull to make room whenever the block is
// full; the first refused or cut-off sequence ends the conversion.
template <typename FnFull>
void DecodeAll(const unsigned char* p, const unsigned char* pEnd, wchar_t*& pBlock, size_t& nBlock,
               FnFull&& fnFull)
{
    const unsigned char* const pStart = p;
    while (p < pEnd)
    {
        if (nBlock > QOV_UTF_BLOCK_FILL)
        {
            fnFull();
        }
        p = DecodeRun(pStart, p, pEnd, pBlock, nBlock);
        if (nBlock > QOV_UTF_BLOCK_FILL)
        {
            continue;
        }
        // What the fast run left: the sequences that start in the next few bytes, exactly by
        // the sequence rules.
        const unsigned char* const pStop =
            pEnd - p > static_cast<std::ptrdiff_t>(QOV_UTF_CAREFUL_STEP) ? p + QOV_UTF_CAREFUL_STEP
                                                                         : pEnd;
        while (p < pStop)
        {
            if (!DecodeOne(p, pEnd, pBlock, nBlock))
            {
                return;
            }
        }
    }
}

} // namespace

bool CSysStringHelper::UTF8ToNative(const std::string& strBytes, std::wstring& strOut) const
{
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(strBytes.data());
    const unsigned char* const pEnd = p + strBytes.size();
    size_t nBlock = 0;
    if (strBytes.size() <= QOV_UTF_BLOCK_FILL)
    {
        // Short text (paths, names, arguments): on the stack, then into a string of its size.
        wchar_t aBlock[QOV_UTF_BLOCK];
        wchar_t* pBlock = aBlock;
        DecodeAll(p, pEnd, pBlock, nBlock, [] {});
        strOut.assign(aBlock, nBlock);
        return true;
    }
    // Long text goes straight into the string, through a window of QOV_UTF_BLOCK characters past
    // what is done. Each byte gives at most one character, so the string never moves.
    strOut.clear();
    strOut.reserve(strBytes.size() + QOV_UTF_BLOCK);
    strOut.resize(QOV_UTF_BLOCK);
    size_t nBase = 0;
    wchar_t* pBlock = strOut.data();
    DecodeAll(p, pEnd, pBlock, nBlock,
              [&]
              {
                  nBase += nBlock;
                  nBlock = 0;
                  strOut.resize(nBase + QOV_UTF_BLOCK);
                  pBlock = strOut.data() + nBase;
              });
    strOut.resize(nBase + nBlock);
    return true;
}

bool CSysStringHelper::SplitByDelimiter(const std::wstring& strText,
                                        const std::wstring& strDelimiter,
                                        std::vector<std::wstring>& vPieces) const
{
    if (strDelimiter.empty())
    {
        vPieces.push_back(strText);
        return vPieces.size() > 1;
    }
    const std::wstring_view text(strText);
    size_t nStart = 0;
    for (;;)
    {
        const size_t nFound = text.find(strDelimiter, nStart);
        if (nFound == std::wstring_view::npos)
        {
            vPieces.emplace_back(text.substr(nStart));
            break;
        }
        vPieces.emplace_back(text.substr(nStart, nFound - nStart));
        nStart = nFound + strDelimiter.size();
    }
    return vPieces.size() > 1;
}

bool CSysStringHelper::SplitByDelimiter(const std::wstring& strText, wchar_t cDelimiter,
                                        std::vector<std::wstring>& vPieces) const
{
    return SplitByDelimiter(strText, std::wstring(1, cDelimiter), vPieces);
}

std::wstring CSysStringHelper::Join(const std::vector<std::wstring>& vPieces,
                                    const std::wstring& strSeparator) const
{
    std::wstring strResult;
    if (vPieces.empty())
    {
        return strResult;
    }
    size_t nTotal = strSeparator.size() * (vPieces.size() - 1);
    for (const std::wstring& strPiece : vPieces)
    {
        nTotal += strPiece.size();
    }
    strResult.reserve(nTotal);
    for (size_t i = 0; i < vPieces.size(); ++i)
    {
        if (i > 0)
        {
            strResult += strSeparator;
        }
        strResult += vPieces[i];
    }
    return strResult;
}

std::wstring CSysStringHelper::Format(const wchar_t* pszFormat, ...) const
{
    if (pszFormat == nullptr)
    {
        return std::wstring();
    }
    std::wstring strBuffer(256, L'\0');
    for (;;)
    {
        va_list args;
        va_start(args, pszFormat);
        const int nWritten = std::vswprintf(strBuffer.data(), strBuffer.size(), pszFormat, args);
        va_end(args);
        if (nWritten >= 0)
        {
            strBuffer.resize(static_cast<size_t>(nWritten));
            return strBuffer;
        }
        // vswprintf gives -1 both when the buffer is too small and on a format or encoding
        // error. A full buffer means the former; anything shorter is an error that a larger
        // buffer would not cure.
        const size_t nFilled = std::wcslen(strBuffer.c_str());
        if (nFilled + 1 < strBuffer.size() || strBuffer.size() >= QOV_FORMAT_MAX)
        {
            return std::wstring();
        }
        strBuffer.assign(strBuffer.size() * 2, L'\0');
    }
}
