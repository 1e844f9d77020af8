// The AVX2 fast runs of the UTF-8 encoder (wide text to UTF-8). This file is built with -mavx2
// -mpopcnt and runs only where HasWideKernels() holds; everything in it but its entry points has
// internal linkage, so that no code built for AVX2 stands in for the plain paths' code.
#include "TextKernels.h"
#include "Utf8Avx2Lanes.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace qov::text
{

namespace
{

// Byte shuffles that pack four UTF-8 forms held in the four 32-bit lanes of a 128-bit group (a
// one-byte form in byte 0 of its lane, a longer one in the lane's last bytes). Indexed by twelve
// bits: bit k, k + 4 and k + 8 tell whether lane k needs more than one, two and three bytes
// (only 256 of the indexes occur), so that a shuffle packs four bytes and one more for each bit
// of its index.
struct SEncodeShuffles
{
    alignas(16) unsigned char aShuffle[4096][16];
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
        for (int j = nOut; j < 16; ++j)
        {
            s.aShuffle[nIndex][j] = 0x80;
        }
    }
    return s;
}();

// Packs the bytes of each 128-bit half of vForms by its byte shuffle and appends the nLow bytes
// of the low half and the nHigh bytes of the high half to the block (16 bytes are stored for
// each).
inline void PackHalves(__m256i vForms, const unsigned char (&aLow)[16],
                       const unsigned char (&aHigh)[16], size_t nLow, size_t nHigh,
                       unsigned char* pBlock, size_t& nBlock)
{
    const __m256i vShuffle = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(aLow))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(aHigh)), 1);
    const __m256i vBytes = _mm256_shuffle_epi8(vForms, vShuffle);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock + nBlock), _mm256_castsi256_si128(vBytes));
    nBlock += nLow;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock + nBlock),
                     _mm256_extracti128_si256(vBytes, 1));
    nBlock += nHigh;
}

// The broadcast constants of EncodeEightWide, each a whole vector, read from memory where they
// are used (see Opaque): with the characters at hand, AVX2's sixteen registers do not hold them
// all, and the compiler would otherwise build them again in every pass of a loop, or spill them
// at every entry to one. The one- and two-byte steps have few enough constants to keep in
// registers.
struct SEightWideConstants
{
    alignas(32) uint32_t a7F[8];
    alignas(32) uint32_t a7FF[8];
    alignas(32) uint32_t aFFFF[8];
    alignas(32) uint32_t aSurrogates[8];
    alignas(32) uint32_t aPastLast[8];
    alignas(32) uint32_t aTwoMarks[8];
    alignas(32) uint32_t aThreeMarks[8];
    alignas(32) uint32_t aFourMarks[8];
};
constexpr SEightWideConstants QOV_EIGHT_WIDE_CONSTANTS = []
{
    SEightWideConstants s{};
    for (int i = 0; i < 8; ++i)
    {
        s.a7F[i] = 0x7F;
        s.a7FF[i] = 0x7FF;
        s.aFFFF[i] = 0xFFFF;
        s.aSurrogates[i] = 0xD800;
        s.aPastLast[i] = 0x110000;
        s.aTwoMarks[i] = 0x80C00000;
        s.aThreeMarks[i] = 0x0040E000;
        s.aFourMarks[i] = 0x000060F0;
    }
    return s;
}();

// Packs the UTF-8 forms of eight characters into the block; false, writing nothing, when one
// of them is U+0000 or refused (with bInRange, when one is a surrogate: the caller knows that
// all are U+0001..U+10FFFF).
template <bool bInRange = false>
inline bool EncodeEightWide(const SEightWideConstants* k, __m256i v, unsigned char* pBlock,
                            size_t& nBlock)
{
    const __m256i vSurrogate = _mm256_cmpeq_epi32(_mm256_andnot_si256(LoadConstant(k->a7FF), v),
                                                  LoadConstant(k->aSurrogates));
    if constexpr (bInRange)
    {
        // Known to be U+0001..U+10FFFF: only surrogates are refused.
        if (!_mm256_testz_si256(vSurrogate, vSurrogate))
        {
            return false;
        }
    }
    else
    {
        // U+0001..U+10FFFF (as signed values) and no surrogate in every lane.
        const __m256i vPlain = _mm256_andnot_si256(
            vSurrogate, _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_setzero_si256()),
                                         _mm256_cmpgt_epi32(LoadConstant(k->aPastLast), v)));
        if (_mm256_movemask_epi8(vPlain) != -1)
        {
            return false;
        }
    }
    const __m256i vTwo = _mm256_cmpgt_epi32(v, LoadConstant(k->a7F));
    const __m256i vThree = _mm256_cmpgt_epi32(v, LoadConstant(k->a7FF));
    const __m256i vFour = _mm256_cmpgt_epi32(v, LoadConstant(k->aFFFF));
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
        _mm256_xor_si256(_mm256_and_si256(vTwo, LoadConstant(k->aTwoMarks)),
                         _mm256_xor_si256(_mm256_and_si256(vThree, LoadConstant(k->aThreeMarks)),
                                          _mm256_and_si256(vFour, LoadConstant(k->aFourMarks))));
    const __m256i vForms = _mm256_blendv_epi8(v, _mm256_or_si256(vGroups, vMarks), vTwo);
    // The three length masks packed into bytes (lanes 0..3 of each group as bits 0..11 of its
    // half of the mask), the index of the group's shuffle.
    const __m256i vPacked = _mm256_packs_epi16(_mm256_packs_epi32(vTwo, vThree),
                                               _mm256_packs_epi32(vFour, _mm256_setzero_si256()));
    const auto nIndexes = static_cast<uint32_t>(_mm256_movemask_epi8(vPacked));
    const uint32_t nLow = nIndexes & 0xFFF;
    const uint32_t nHigh = (nIndexes >> 16) & 0xFFF;
    // The bytes each packs counted from its index, with no table: this step's chain is long.
    PackHalves(vForms, QOV_ENCODE_SHUFFLES.aShuffle[nLow], QOV_ENCODE_SHUFFLES.aShuffle[nHigh],
               4 + static_cast<uint32_t>(std::popcount(nLow)),
               4 + static_cast<uint32_t>(std::popcount(nHigh)), pBlock, nBlock);
    return true;
}

// Byte shuffles that pack eight characters of one or two bytes, each held in a 16-bit lane
// (one byte in its low byte, two in both), and the bytes each packs; indexed by the mask of
// the lanes that need two bytes.
struct STwoByteShuffles
{
    alignas(16) unsigned char aShuffle[256][16];
    unsigned char aLength[256];
};
constexpr STwoByteShuffles QOV_TWO_BYTE_SHUFFLES = []
{
    STwoByteShuffles s{};
    for (int m = 0; m < 256; ++m)
    {
        int nOut = 0;
        for (int nLane = 0; nLane < 8; ++nLane)
        {
            s.aShuffle[m][nOut++] = static_cast<unsigned char>(2 * nLane);
            if (m & (1 << nLane))
            {
                s.aShuffle[m][nOut++] = static_cast<unsigned char>(2 * nLane + 1);
            }
        }
        s.aLength[m] = static_cast<unsigned char>(nOut);
        for (int j = nOut; j < 16; ++j)
        {
            s.aShuffle[m][j] = 0x80;
        }
    }
    return s;
}();

// Packs the UTF-8 forms of sixteen characters of U+0001..U+07FF (text of Latin scripts, Greek,
// Cyrillic, Hebrew, Arabic) into the block, each known to be in that range.
inline void PackSixteenTwoByte(__m256i v0, __m256i v1, unsigned char* pBlock, size_t& nBlock)
{
    // Sixteen 16-bit characters in order (the pack works in 128-bit lanes).
    const __m256i vChars = _mm256_permute4x64_epi64(_mm256_packus_epi32(v0, v1), 0xD8);
    const __m256i vTwo = _mm256_cmpgt_epi16(vChars, _mm256_set1_epi16(0x7F));
    // Lead byte 110xxxxx low, continuation 10xxxxxx high.
    const __m256i vForms = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi16(vChars, 6), _mm256_set1_epi16(0xC0)),
        _mm256_slli_epi16(_mm256_or_si256(_mm256_and_si256(vChars, _mm256_set1_epi16(0x3F)),
                                          _mm256_set1_epi16(0x80)),
                          8));
    const __m256i vWords = _mm256_blendv_epi8(vChars, vForms, vTwo);
    const unsigned nMasks = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_packs_epi16(vTwo, _mm256_setzero_si256())));
    const unsigned nLow = nMasks & 0xFF;
    const unsigned nHigh = (nMasks >> 16) & 0xFF;
    PackHalves(vWords, QOV_TWO_BYTE_SHUFFLES.aShuffle[nLow], QOV_TWO_BYTE_SHUFFLES.aShuffle[nHigh],
               QOV_TWO_BYTE_SHUFFLES.aLength[nLow], QOV_TWO_BYTE_SHUFFLES.aLength[nHigh], pBlock,
               nBlock);
}

// As PackSixteenTwoByte; false, writing nothing, when a character is not in U+0001..U+07FF.
inline bool EncodeSixteenTwoByte(__m256i v0, __m256i v1, unsigned char* pBlock, size_t& nBlock)
{
    const __m256i vZero = _mm256_setzero_si256();
    const __m256i vLimit = _mm256_set1_epi32(0x800);
    const __m256i vIn = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(v0, vZero), _mm256_cmpgt_epi32(vLimit, v0)),
        _mm256_and_si256(_mm256_cmpgt_epi32(v1, vZero), _mm256_cmpgt_epi32(vLimit, v1)));
    if (_mm256_movemask_epi8(vIn) != -1)
    {
        return false;
    }
    PackSixteenTwoByte(v0, v1, pBlock, nBlock);
    return true;
}

// Sixteen characters at a time while they are ASCII or of one or two bytes and the block has
// room; gives where it stopped.
__attribute__((noinline)) const wchar_t* EncodeTwoByteRun(const wchar_t* p, const wchar_t* pEnd,
                                                          unsigned char* pBlock, size_t& nBlockOut)
{
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    const __m256i vNotTwoByte = _mm256_set1_epi32(~0x7FF);
    while (pEnd - p >= 16 && nBlock <= QOV_UTF_BLOCK_FILL)
    {
        const __m256i* pv = reinterpret_cast<const __m256i*>(p);
        const __m256i v0 = _mm256_loadu_si256(pv);
        const __m256i v1 = _mm256_loadu_si256(pv + 1);
        if (!_mm256_testz_si256(_mm256_or_si256(v0, v1), vNotTwoByte) ||
            !EncodeSixteenTwoByte(v0, v1, pBlock, nBlock))
        {
            break;
        }
        p += 16;
    }
    nBlockOut = nBlock;
    return p;
}

// The groups of 32 while the block has room for 128 more bytes: ASCII at once, others eight
// characters at a time. Stops before a group of eight that needs care (bStopped), before a
// group of one- and two-byte characters (bTwoByte; with bTakeFirst the first group is taken
// all the same), or near the end. No call is made in its loop, so that its constants stay in
// registers.
__attribute__((noinline)) const wchar_t* EncodeGeneralRun(const wchar_t* p, const wchar_t* pEnd,
                                                          unsigned char* pBlock, size_t& nBlockOut,
                                                          bool bTakeFirst, bool& bTwoByte,
                                                          bool& bStopped)
{
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    const __m256i vNotAscii = _mm256_set1_epi32(~0x7F);
    const __m256i vNotTwoByte = _mm256_set1_epi32(~0x7FF);
    const __m256i vAllOnes = _mm256_set1_epi32(-1);
    const __m256i vZero = _mm256_setzero_si256();
    const __m256i vPackOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const SEightWideConstants* const k = Opaque(&QOV_EIGHT_WIDE_CONSTANTS);
    bTwoByte = false;
    bStopped = false;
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
        if (_mm256_testz_si256(vAny, vNotTwoByte) && !bTakeFirst)
        {
            bTwoByte = true;
            break;
        }
        bTakeFirst = false;
        if (!EncodeEightWide(k, v0, pBlock, nBlock))
        {
            nBlockOut = nBlock;
            bStopped = true;
            return p;
        }
        if (!EncodeEightWide(k, v1, pBlock, nBlock))
        {
            nBlockOut = nBlock;
            bStopped = true;
            return p + 8;
        }
        if (!EncodeEightWide(k, v2, pBlock, nBlock))
        {
            nBlockOut = nBlock;
            bStopped = true;
            return p + 16;
        }
        if (!EncodeEightWide(k, v3, pBlock, nBlock))
        {
            nBlockOut = nBlock;
            bStopped = true;
            return p + 24;
        }
        p += 32;
    }
    nBlockOut = nBlock;
    return p;
}

// Lane masks of the first n characters of a group of sixteen: the sixteen entries from 16 - n
// (lanes 0..7) and from 24 - n (lanes 8..15).
alignas(64) constexpr int32_t QOV_LANE_MASKS[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                    -1, -1, -1, -1, -1, 0,  0,  0,  0,  0,  0,
                                                    0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

// Lane numbers; eight of them read from k give k, k + 1 and so on.
alignas(64) constexpr int32_t QOV_LANE_NUMBERS[16] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                      8, 9, 10, 11, 12, 13, 14, 15};

// The nTake (1..16) characters at p as a group of sixteen: the lanes past them hold "A", whose
// one byte each comes last and is dropped (see EncodeSixteen). Nothing past the nTake
// characters is read: the characters from 8 (or 4) on come from the last eight (or four),
// moved into place. Masked loads would do the same with fewer steps, but are slow to give
// their lanes on some processors.
inline void LoadPaddedGroup(const wchar_t* p, size_t nTake, __m256i& v0, __m256i& v1)
{
    const int* const pLanes = reinterpret_cast<const int*>(p);
    const __m256i vPad = _mm256_set1_epi32('A');
    __m256i vFirst = vPad;
    __m256i vSecond = vPad;
    if (nTake >= 8)
    {
        vFirst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pLanes));
        vSecond = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pLanes + nTake - 8)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(QOV_LANE_NUMBERS + 16 - nTake)));
    }
    else if (nTake >= 4)
    {
        const __m256i vHalves = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pLanes))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLanes + nTake - 4)), 1);
        vFirst = _mm256_permutevar8x32_epi32(
            vHalves,
            _mm256_blend_epi32(
                _mm256_load_si256(reinterpret_cast<const __m256i*>(QOV_LANE_NUMBERS)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(QOV_LANE_NUMBERS + 8 - nTake)),
                0xF0));
    }
    else
    {
        // One to three: each lane from its own character or the last one.
        vFirst = _mm256_setr_epi32(pLanes[0], pLanes[nTake > 1 ? 1 : 0], pLanes[nTake - 1], 0, 0, 0,
                                   0, 0);
    }
    v0 = _mm256_blendv_epi8(
        vPad, vFirst,
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(QOV_LANE_MASKS + 16 - nTake)));
    v1 = _mm256_blendv_epi8(
        vPad, vSecond,
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(QOV_LANE_MASKS + 24 - nTake)));
}

// Sixteen characters packed into bytes with saturation: a byte of 0x01..0x7F is the same
// character, any other character (U+0000 included) gives 0x00 or a byte with its top bit set.
inline __m128i PackAscii(__m256i v0, __m256i v1)
{
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_packus_epi32(v0, v1), _mm256_setzero_si256()),
        _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// True when the sixteen characters that PackAscii packed are all of U+0001..U+007F.
inline bool IsAscii(__m128i vBytes)
{
    return (_mm_movemask_epi8(vBytes) |
            _mm_movemask_epi8(_mm_cmpeq_epi8(vBytes, _mm_setzero_si128()))) == 0;
}

// Encodes a group of sixteen characters of which the first nTake are the text's (the others
// "A"): all at once when they are ASCII or of one or two bytes, else eight at a time. Gives the
// characters it took: nTake, or 0 or 8 where a group of eight that needs care begins.
inline size_t EncodeSixteen(const SEightWideConstants* k, __m256i v0, __m256i v1, size_t nTake,
                            unsigned char* pBlock, size_t& nBlock)
{
    const size_t nPad = 16 - nTake;
    const __m128i vBytes = PackAscii(v0, v1);
    if (IsAscii(vBytes))
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock + nBlock), vBytes);
        nBlock += nTake;
        return nTake;
    }
    if (_mm256_testz_si256(_mm256_or_si256(v0, v1), _mm256_set1_epi32(~0x7FF)) &&
        EncodeSixteenTwoByte(v0, v1, pBlock, nBlock))
    {
        nBlock -= nPad;
        return nTake;
    }
    if (!EncodeEightWide(k, v0, pBlock, nBlock))
    {
        return 0;
    }
    if (nTake <= 8)
    {
        nBlock -= 8 - nTake;
        return nTake;
    }
    if (!EncodeEightWide(k, v1, pBlock, nBlock))
    {
        return 8;
    }
    nBlock -= nPad;
    return nTake;
}

} // namespace

// Wide run: thirty-two or sixteen ASCII characters, sixteen of one or two bytes, or eight plain
// characters at a time, and the last one to fifteen as a group padded with ASCII. Stops before
// a group of eight that needs care, or when the block is full.
const wchar_t* EncodeRunAvx2(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                             size_t& nBlockOut)
{
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    // The groups of 32: general runs and runs of one- and two-byte characters, each in a loop
    // of its own.
    bool bTakeFirst = false;
    while (pEnd - p >= 32)
    {
        bool bTwoByte = false;
        bool bStopped = false;
        p = EncodeGeneralRun(p, pEnd, pBlock, nBlock, bTakeFirst, bTwoByte, bStopped);
        if (bStopped)
        {
            nBlockOut = nBlock;
            return p;
        }
        if (!bTwoByte)
        {
            break;
        }
        const wchar_t* const pStop = EncodeTwoByteRun(p, pEnd, pBlock, nBlock);
        // A group that the two-byte run cannot take (U+0000 in it) goes the general way.
        bTakeFirst = pStop == p;
        p = pStop;
    }
    // Sixteen at a time (short texts, and what the groups of 32 leave), the last ones padded.
    const SEightWideConstants* const k = Opaque(&QOV_EIGHT_WIDE_CONSTANTS);
    while (p < pEnd && nBlock <= QOV_UTF_BLOCK_FILL)
    {
        const size_t nLeft = static_cast<size_t>(pEnd - p);
        __m256i v0;
        __m256i v1;
        size_t nTake = 16;
        if (nLeft >= 16)
        {
            v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
        }
        else
        {
            nTake = nLeft;
            LoadPaddedGroup(p, nTake, v0, v1);
        }
        const size_t nDone = EncodeSixteen(k, v0, v1, nTake, pBlock, nBlock);
        p += nDone;
        if (nDone != nTake)
        {
            break;
        }
    }
    nBlockOut = nBlock;
    return p;
}

namespace
{

// The first group of sixteen of a text of n (1..QOV_UTF_SHORT) characters at p, the group that
// takes the n % 16 characters that the others do not (all sixteen when there is no rest),
// padded as LoadPaddedGroup pads; gives the characters it takes. Read whole where the text is
// that long.
inline size_t LoadFirst(const wchar_t* p, size_t n, __m256i& v0, __m256i& v1)
{
    const size_t nTake = (n - 1) % 16 + 1;
    if (n < 16)
    {
        LoadPaddedGroup(p, nTake, v0, v1);
        return nTake;
    }
    const __m256i vPad = _mm256_set1_epi32('A');
    v0 = _mm256_blendv_epi8(
        vPad, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(QOV_LANE_MASKS + 16 - nTake)));
    v1 = _mm256_blendv_epi8(
        vPad, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(QOV_LANE_MASKS + 24 - nTake)));
    return nTake;
}

enum EGroupKind
{
    QOV_GROUPS_ASCII,           // U+0001..U+007F
    QOV_GROUPS_TWO_BYTE,        // U+0001..U+07FF
    QOV_GROUPS_TWO_BYTE_KNOWN,  // the same, known of the whole text: no group is tested
    QOV_GROUPS_GENERAL,         // any
    QOV_GROUPS_GENERAL_IN_RANGE // U+0001..U+10FFFF, known of the whole text: groups are tested
                                // for surrogates only
};

// Encodes the groups of a short text from p (the first one in v0 and v1, of nTake characters),
// each the one way that suits the kind of the whole text, so that no branch depends on a
// group. Gives where it stopped: the end, or the start of a group that the way refuses (U+0000
// in it, or a refused character), with the block as it was before that group. No call is made
// in its loop, so that its constants stay in registers.
template <EGroupKind eKind>
__attribute__((noinline)) const wchar_t* EncodeGroupsRun(const wchar_t* p, const wchar_t* pEnd,
                                                         size_t nTake, __m256i v0, __m256i v1,
                                                         unsigned char* pBlock, size_t& nBlockOut)
{
    // Kept in a register: stores to the block could otherwise alias it.
    size_t nBlock = nBlockOut;
    const SEightWideConstants* const k = Opaque(&QOV_EIGHT_WIDE_CONSTANTS);
    for (;;)
    {
        const size_t nPad = 16 - nTake;
        const size_t nStart = nBlock;
        bool bDone = false;
        if constexpr (eKind == QOV_GROUPS_ASCII)
        {
            const __m128i vBytes = PackAscii(v0, v1);
            bDone = IsAscii(vBytes);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock + nBlock), vBytes);
            nBlock += nTake;
        }
        else if constexpr (eKind == QOV_GROUPS_TWO_BYTE)
        {
            bDone = EncodeSixteenTwoByte(v0, v1, pBlock, nBlock);
            nBlock -= nPad;
        }
        else if constexpr (eKind == QOV_GROUPS_TWO_BYTE_KNOWN)
        {
            PackSixteenTwoByte(v0, v1, pBlock, nBlock);
            bDone = true;
            nBlock -= nPad;
        }
        else
        {
            // The second eight only where they hold characters of the text.
            constexpr bool bInRange = eKind == QOV_GROUPS_GENERAL_IN_RANGE;
            bDone = EncodeEightWide<bInRange>(k, v0, pBlock, nBlock) &&
                    (nTake <= 8 || EncodeEightWide<bInRange>(k, v1, pBlock, nBlock));
            nBlock -= nTake <= 8 ? 8 - nTake : nPad;
        }
        if (!bDone)
        {
            nBlockOut = nStart;
            return p;
        }
        p += nTake;
        if (p == pEnd)
        {
            nBlockOut = nBlock;
            return p;
        }
        nTake = 16;
        v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
    }
}

// The groups of a short text from p as EncodeGroupsRun takes them, a group that it refuses in
// careful steps; false at a refused character.
template <EGroupKind eKind>
bool EncodeShortGroups(const wchar_t* p, const wchar_t* pEnd, size_t nTake, __m256i v0, __m256i v1,
                       unsigned char* pBlock, size_t& nBlock)
{
    for (;;)
    {
        const wchar_t* const pRefused =
            EncodeGroupsRun<eKind>(p, pEnd, nTake, v0, v1, pBlock, nBlock);
        if (pRefused == pEnd)
        {
            return true;
        }
        // The refused group is the first one only where the run stopped at once.
        nTake = pRefused == p ? nTake : 16;
        p = pRefused;
        if (!EncodeCarefully(p, p + nTake, pBlock, nBlock))
        {
            return false;
        }
        if (p == pEnd)
        {
            return true;
        }
        nTake = 16;
        v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
    }
}

} // namespace

// A short text whole, in groups of sixteen of which the first is the short one (so that no
// group reads past the text when it has sixteen characters or more). One pass over all its
// characters chooses the way for every group: ASCII, one and two bytes, or any.
EShortResult EncodeShortAvx2(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                             size_t& nBlockOut, bool bAsciiAside)
{
    if (p == pEnd)
    {
        return QOV_SHORT_COMPLETE;
    }
    __m256i v0;
    __m256i v1;
    const size_t nTake = LoadFirst(p, static_cast<size_t>(pEnd - p), v0, v1);
    __m256i vMost = _mm256_max_epu32(v0, v1);
    __m256i vLeast = _mm256_min_epu32(v0, v1);
    for (const wchar_t* q = p + nTake; q < pEnd; q += 16)
    {
        const __m256i vNext0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i vNext1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 8));
        vMost = _mm256_max_epu32(vMost, _mm256_max_epu32(vNext0, vNext1));
        vLeast = _mm256_min_epu32(vLeast, _mm256_min_epu32(vNext0, vNext1));
    }
    const bool bNoZero = _mm256_testz_si256(_mm256_cmpeq_epi32(vLeast, _mm256_setzero_si256()),
                                            _mm256_set1_epi32(-1));
    if (_mm256_testz_si256(vMost, _mm256_set1_epi32(~0x7F)))
    {
        if (bAsciiAside && bNoZero)
        {
            return QOV_SHORT_ASCII;
        }
        return EncodeShortGroups<QOV_GROUPS_ASCII>(p, pEnd, nTake, v0, v1, pBlock, nBlockOut)
                   ? QOV_SHORT_COMPLETE
                   : QOV_SHORT_STOPPED;
    }
    if (_mm256_testz_si256(vMost, _mm256_set1_epi32(~0x7FF)))
    {
        if (bNoZero)
        {
            // Every group is taken whole, with no test of its own.
            EncodeGroupsRun<QOV_GROUPS_TWO_BYTE_KNOWN>(p, pEnd, nTake, v0, v1, pBlock, nBlockOut);
            return QOV_SHORT_COMPLETE;
        }
        return EncodeShortGroups<QOV_GROUPS_TWO_BYTE>(p, pEnd, nTake, v0, v1, pBlock, nBlockOut)
                   ? QOV_SHORT_COMPLETE
                   : QOV_SHORT_STOPPED;
    }
    const __m256i vLast = _mm256_set1_epi32(0x10FFFF);
    if (bNoZero && _mm256_testc_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(vMost, vLast), vMost),
                                      _mm256_set1_epi32(-1)))
    {
        return EncodeShortGroups<QOV_GROUPS_GENERAL_IN_RANGE>(p, pEnd, nTake, v0, v1, pBlock,
                                                              nBlockOut)
                   ? QOV_SHORT_COMPLETE
                   : QOV_SHORT_STOPPED;
    }
    return EncodeShortGroups<QOV_GROUPS_GENERAL>(p, pEnd, nTake, v0, v1, pBlock, nBlockOut)
               ? QOV_SHORT_COMPLETE
               : QOV_SHORT_STOPPED;
}

} // namespace qov::text
