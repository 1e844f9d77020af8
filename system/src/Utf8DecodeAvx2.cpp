// The AVX2 fast runs of the UTF-8 decoder (UTF-8 to wide text). This file is built with -mavx2
// -mpopcnt and runs only where HasWideKernels() holds; everything in it but its entry points has
// internal linkage, so that no code built for AVX2 stands in for the plain paths' code.
#include "TextKernels.h"
#include "Utf8Avx2Lanes.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace qov::text
{

namespace
{

// Byte constants of the wide decoder's loop, 32 of each.
struct SDecodeConstants
{
    alignas(32) unsigned char aThirdByte[32];     // 0xE0 - 0x80: a lead of three bytes or more
    alignas(32) unsigned char aFourthByte[32];    // 0xF0 - 0x80: a lead of four bytes
    alignas(32) unsigned char aTopBit[32];        // 0x80
    alignas(32) unsigned char aTailCap[32];       // 0x3F3F3FFF a lane: payloads of four bytes
    alignas(32) unsigned char aThreeByteLead[32]; // 0xDF: above it, leads of three bytes or more
    alignas(32) unsigned char aLeadPair[32];      // 0xFE: C0 and C1 alike
    alignas(32) unsigned char aLowestLead[32];    // 0xC0: as signed, above every continuation
    alignas(32) unsigned char aLowTwo[32];        // 0x03
    alignas(32) unsigned char aLeadBits[32];      // 0x1C: the bits of a two-byte lead above those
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
        c.aThreeByteLead[i] = 0xDF;
        c.aLeadPair[i] = 0xFE;
        c.aLowestLead[i] = 0xC0;
        c.aLowTwo[i] = 0x03;
        c.aLeadBits[i] = 0x1C;
    }
    return c;
}();

// Byte shuffles of the two-byte decoder, indexed by the mask of the eight positions that end a
// character: from a group's low bytes (source bytes 0..7) and high bytes (8..15), held in both
// halves of the source, they put the code of each character in a 32-bit lane, in order.
struct STwoByteWidenings
{
    alignas(32) unsigned char aShuffle[256][32];
};
constexpr STwoByteWidenings QOV_TWO_BYTE_WIDENINGS = []
{
    STwoByteWidenings s{};
    for (int m = 0; m < 256; ++m)
    {
        for (int j = 0; j < 32; ++j)
        {
            s.aShuffle[m][j] = 0x80;
        }
        int nOut = 0;
        for (int b = 0; b < 8; ++b)
        {
            if (m & (1 << b))
            {
                s.aShuffle[m][4 * nOut] = static_cast<unsigned char>(b);
                s.aShuffle[m][4 * nOut + 1] = static_cast<unsigned char>(8 + b);
                ++nOut;
            }
        }
    }
    return s;
}();

// Byte shuffles that put n bytes, loaded as two overlapping halves of 2m bytes (m = 4 for n of
// 4 to 7, 8 for 8 to 15), in order at the front of a register, zeros after them; and a sliding
// window of indexes that moves the last 16 of n bytes (16 to 31) down to their place.
struct SPadShuffles
{
    alignas(16) unsigned char aShuffle[16][16];
    unsigned char aSlide[32];
};
constexpr SPadShuffles QOV_PAD_SHUFFLES = []
{
    SPadShuffles s{};
    for (int n = 0; n < 16; ++n)
    {
        const int m = n >= 8 ? 8 : 4;
        for (int j = 0; j < 16; ++j)
        {
            s.aShuffle[n][j] = j >= n  ? 0x80
                               : j < m ? j
                                       : static_cast<unsigned char>(j + 2 * m - n);
        }
    }
    for (int j = 0; j < 32; ++j)
    {
        s.aSlide[j] = j < 16 ? static_cast<unsigned char>(j) : 0x80;
    }
    return s;
}();

// The n bytes at p (1 to 32) in a register, zeros after them; reads only those bytes, with no
// copy through memory (a load that spans several stores waits for them all).
inline __m256i LoadPadded(const unsigned char* p, size_t n)
{
    if (n >= 32)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    if (n >= 16)
    {
        const __m128i vLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i vHigh = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(QOV_PAD_SHUFFLES.aSlide + 32 - n)));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(vLow), vHigh, 1);
    }
    __m128i vHalves;
    if (n >= 8)
    {
        uint64_t nLow = 0;
        uint64_t nHigh = 0;
        std::memcpy(&nLow, p, 8);
        std::memcpy(&nHigh, p + n - 8, 8);
        vHalves = _mm_set_epi64x(static_cast<long long>(nHigh), static_cast<long long>(nLow));
    }
    else if (n >= 4)
    {
        uint32_t nLow = 0;
        uint32_t nHigh = 0;
        std::memcpy(&nLow, p, 4);
        std::memcpy(&nHigh, p + n - 4, 4);
        vHalves = _mm_cvtsi64_si128(static_cast<long long>(nLow | (uint64_t(nHigh) << 32)));
    }
    else
    {
        const uint32_t nBytes =
            p[0] | (uint32_t(p[n / 2]) << (8 * (n / 2))) | (uint32_t(p[n - 1]) << (8 * (n - 1)));
        return _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(nBytes)));
    }
    return _mm256_zextsi128_si256(_mm_shuffle_epi8(
        vHalves, _mm_load_si128(reinterpret_cast<const __m128i*>(QOV_PAD_SHUFFLES.aShuffle[n]))));
}

// The 32 ASCII bytes of v as 32 characters at pOut.
inline void WidenAscii(__m256i v, wchar_t* pOut)
{
    const __m128i vLo = _mm256_castsi256_si128(v);
    const __m128i vHi = _mm256_extracti128_si256(v, 1);
    __m256i* pv = reinterpret_cast<__m256i*>(pOut);
    _mm256_storeu_si256(pv, _mm256_cvtepu8_epi32(vLo));
    _mm256_storeu_si256(pv + 1, _mm256_cvtepu8_epi32(_mm_srli_si128(vLo, 8)));
    _mm256_storeu_si256(pv + 2, _mm256_cvtepu8_epi32(vHi));
    _mm256_storeu_si256(pv + 3, _mm256_cvtepu8_epi32(_mm_srli_si128(vHi, 8)));
}

// Constants of the three-byte run: what the 48 bytes of a step look like when they are 16
// characters of three bytes (the step's first 32 bytes, then its last 32), and how eight such
// characters go into the lanes of a register.
struct SThreeByteConstants
{
    alignas(32) unsigned char aMask0[32]; // F0 where a lead is due, C0 where a continuation
    alignas(32) unsigned char aForm0[32]; // E0 there, 80 there
    alignas(32) unsigned char aMask1[32]; // the same for bytes 16..47
    alignas(32) unsigned char aForm1[32];
    alignas(32) unsigned char aShuffle[32]; // the bytes of four characters, last first, a lane
    alignas(32) unsigned char aPayload[32]; // 3F3F0F00 a lane
    alignas(32) unsigned char aWeights[32]; // 1, 64, 1, 0: the two low bytes join
    alignas(32) int32_t aFirstEight[8];     // the dwords of bytes 0..15, 12..27
    alignas(32) int32_t aSecondEight[8];    // of bytes 24..39, 36..47 (as 8..23, 20..31 of theirs)
};
constexpr SThreeByteConstants QOV_THREE_BYTE_CONSTANTS = []
{
    SThreeByteConstants c{};
    for (int i = 0; i < 32; ++i)
    {
        c.aMask0[i] = i % 3 == 0 ? 0xF0 : 0xC0;
        c.aForm0[i] = i % 3 == 0 ? 0xE0 : 0x80;
        c.aMask1[i] = (i + 16) % 3 == 0 ? 0xF0 : 0xC0;
        c.aForm1[i] = (i + 16) % 3 == 0 ? 0xE0 : 0x80;
        const int nChar = (i % 16) / 4;
        const int nByte = i % 4;
        c.aShuffle[i] = nByte == 3 ? 0x80 : static_cast<unsigned char>(3 * nChar + 2 - nByte);
        c.aPayload[i] = nByte == 3 ? 0x00 : nByte == 2 ? 0x0F : 0x3F;
        c.aWeights[i] = nByte == 0 ? 1 : nByte == 1 ? 64 : nByte == 2 ? 1 : 0;
    }
    const int32_t aFirst[8] = {0, 1, 2, 3, 3, 4, 5, 6};
    const int32_t aSecond[8] = {2, 3, 4, 5, 5, 6, 7, 7};
    for (int i = 0; i < 8; ++i)
    {
        c.aFirstEight[i] = aFirst[i];
        c.aSecondEight[i] = aSecond[i];
    }
    return c;
}();

// Stores the characters of a chunk v of ASCII and two-byte forms that end at the set bits of
// nEnds, vPrev1 being the bytes one place back; gives the block's new count. Each character
// ends at an ASCII byte or a continuation. The code of a continuation joins the lead before it:
// low byte (lead << 6) | (byte & 0x3F), high byte (lead >> 2) & 7. ASCII keeps its byte, with a
// high byte of zero. The constants come from the caller, which keeps them in registers or reads
// them from memory as its register pressure wants.
__attribute__((always_inline)) inline size_t
StoreTwoByteChunk(__m256i v, __m256i vPrev1, uint32_t nEnds, __m256i vLowestLead, __m256i vTopBit,
                  __m256i vLowTwo, __m256i vLeadBits, wchar_t* pBlock, size_t nBlock)
{
    const __m256i vContinuation = _mm256_cmpgt_epi8(vLowestLead, v);
    const __m256i vLow = _mm256_xor_si256(
        v, _mm256_and_si256(
               vContinuation,
               _mm256_xor_si256(vTopBit, _mm256_slli_epi16(_mm256_and_si256(vPrev1, vLowTwo), 6))));
    const __m256i vHigh =
        _mm256_and_si256(vContinuation, _mm256_srli_epi16(_mm256_and_si256(vPrev1, vLeadBits), 2));
    // Low and high bytes of eight positions side by side, in both halves of a group's source:
    // the byte shuffle of its mask of ends puts each character in a lane.
    const __m256i vPairs0 = _mm256_unpacklo_epi64(vLow, vHigh); // positions 0-7, 16-23
    const __m256i vPairs1 = _mm256_unpackhi_epi64(vLow, vHigh); // 8-15, 24-31
    const __m256i aSources[4] = {
        _mm256_permute4x64_epi64(vPairs0, 0x44), _mm256_permute4x64_epi64(vPairs1, 0x44),
        _mm256_permute4x64_epi64(vPairs0, 0xEE), _mm256_permute4x64_epi64(vPairs1, 0xEE)};
#pragma GCC unroll 4
    for (unsigned nGroup = 0; nGroup < 4; ++nGroup)
    {
        const unsigned nMask = (nEnds >> (8 * nGroup)) & 0xFF;
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(pBlock + nBlock),
            _mm256_shuffle_epi8(aSources[nGroup],
                                LoadConstant(QOV_TWO_BYTE_WIDENINGS.aShuffle[nMask])));
        nBlock += static_cast<size_t>(__builtin_popcount(nMask));
    }
    return nBlock;
}

// Where a run stopped, and the block's count then.
struct SRun
{
    const unsigned char* p;
    size_t nBlock;
};

// Text of one- and two-byte characters only (Latin scripts, Greek, Cyrillic, Hebrew, Arabic):
// chunks of 32 bytes while they hold no U+0000, no byte above DF and no C0 or C1 lead, and are
// well formed, and the block has room. Each chunk is taken whole: a lead that its end cuts off
// is finished by the next one. p is at a character's start; gives where it stopped, also a
// character's start (the cut-off lead, if the last chunk had one).
__attribute__((noinline)) SRun DecodeTwoByteRun(const unsigned char* p, const unsigned char* pEnd,
                                                wchar_t* pBlock, size_t nBlock)
{
    const SDecodeConstants& c = QOV_DECODE_CONSTANTS;
    const __m256i vThreeByteLead = LoadConstant(c.aThreeByteLead);
    const __m256i vLeadPair = LoadConstant(c.aLeadPair);
    const __m256i vLowestLead = LoadConstant(c.aLowestLead);
    const __m256i vTopBit = LoadConstant(c.aTopBit);
    const __m256i vLowTwo = LoadConstant(c.aLowTwo);
    const __m256i vLeadBits = LoadConstant(c.aLeadBits);
    const __m256i vZero = _mm256_setzero_si256();
    uint32_t nPending = 0;
    while (pEnd - p >= 48 && nBlock <= QOV_UTF_BLOCK_FILL)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i vOther = _mm256_or_si256(
            _mm256_or_si256(_mm256_subs_epu8(v, vThreeByteLead), _mm256_cmpeq_epi8(v, vZero)),
            _mm256_cmpeq_epi8(_mm256_and_si256(v, vLeadPair), vLowestLead));
        if (!_mm256_testz_si256(vOther, vOther))
        {
            break;
        }
        // Well formed when every continuation follows a lead (or the pending one) and every
        // lead but a last one is followed by one.
        const uint32_t nHigh = static_cast<uint32_t>(_mm256_movemask_epi8(v));
        const uint32_t nSixth = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_add_epi8(v, v)));
        const uint32_t nLeads = nHigh & nSixth;
        if ((nHigh & ~nSixth) != ((nLeads << 1) | nPending))
        {
            break;
        }
        const __m256i vPrev1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
        nBlock = StoreTwoByteChunk(v, vPrev1, ~nLeads, vLowestLead, vTopBit, vLowTwo, vLeadBits,
                                   pBlock, nBlock);
        nPending = nLeads >> 31;
        p += 32;
    }
    return {p - nPending, nBlock};
}

// Text of three-byte characters only (Chinese, Japanese): sixteen characters from 48 bytes at a
// time, while the 48 bytes are exactly sixteen of them with no E0 or ED lead (whose second byte
// has a narrower range; the general path takes those) and the block has room. p is at a
// character's start; gives where it stopped, also a character's start.
__attribute__((noinline)) SRun DecodeThreeByteRun(const unsigned char* p, const unsigned char* pEnd,
                                                  wchar_t* pBlock, size_t nBlock)
{
    const SThreeByteConstants& c = QOV_THREE_BYTE_CONSTANTS;
    const __m256i vMask0 = LoadConstant(c.aMask0);
    const __m256i vForm0 = LoadConstant(c.aForm0);
    const __m256i vMask1 = LoadConstant(c.aMask1);
    const __m256i vForm1 = LoadConstant(c.aForm1);
    const __m256i vShuffle = LoadConstant(c.aShuffle);
    const __m256i vPayload = LoadConstant(c.aPayload);
    const __m256i vWeights = LoadConstant(c.aWeights);
    const __m256i vFirstEight = LoadConstant(c.aFirstEight);
    const __m256i vSecondEight = LoadConstant(c.aSecondEight);
    const __m256i vPlaceWeights = _mm256_set1_epi32(0x10000001); // 1 and 4096
    const __m256i vE0 = _mm256_set1_epi8(static_cast<char>(0xE0));
    const __m256i vED = _mm256_set1_epi8(static_cast<char>(0xED));
    while (pEnd - p >= 48 && nBlock <= QOV_UTF_BLOCK_FILL)
    {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
        const __m256i vNarrow = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(v0, vE0), _mm256_cmpeq_epi8(v0, vED)),
            _mm256_or_si256(_mm256_cmpeq_epi8(v1, vE0), _mm256_cmpeq_epi8(v1, vED)));
        const __m256i vFits = _mm256_andnot_si256(
            vNarrow, _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(v0, vMask0), vForm0),
                                      _mm256_cmpeq_epi8(_mm256_and_si256(v1, vMask1), vForm1)));
        if (_mm256_movemask_epi8(vFits) != -1)
        {
            break;
        }
        const auto fnEight = [&](__m256i vSource)
        {
            const __m256i vBytes =
                _mm256_and_si256(_mm256_shuffle_epi8(vSource, vShuffle), vPayload);
            return _mm256_madd_epi16(_mm256_maddubs_epi16(vBytes, vWeights), vPlaceWeights);
        };
        __m256i* pv = reinterpret_cast<__m256i*>(pBlock + nBlock);
        _mm256_storeu_si256(pv, fnEight(_mm256_permutevar8x32_epi32(v0, vFirstEight)));
        _mm256_storeu_si256(pv + 1, fnEight(_mm256_permutevar8x32_epi32(v1, vSecondEight)));
        nBlock += 16;
        p += 48;
    }
    return {p, nBlock};
}

// The bytes nBack places before those of the chunk v at q: read from the text, or for a padded
// chunk shifted in the register, with zeros before it.
template <bool bPadded, int nBack>
inline __m256i BytesBack(const unsigned char* q, __m256i v)
{
    if constexpr (bPadded)
    {
        return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 16 - nBack);
    }
    else
    {
        (void)v;
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - nBack));
    }
}

// What the chunk step gives (instead of the bytes it took) when a run should take over.
constexpr unsigned QOV_WANT_TWO_BYTE_RUN = 0x10000;
constexpr unsigned QOV_WANT_THREE_BYTE_RUN = 0x10001;

// Chunks not tested for two-byte forms alone after one that has longer forms.
constexpr unsigned QOV_TWO_BYTE_PAUSE = 8;

// Decodes chunks of 32 bytes from p while 48 bytes or more are left (bPadded: the one chunk
// vPadded, whose bytes in nValidIn are the text's at p, the others zeros past its end), and
// gives where it stopped. Each build has a loop of its own, so that the text's loop keeps its
// constants in registers.
template <bool bPadded>
__attribute__((always_inline)) inline const unsigned char*
DecodeChunks(const unsigned char* p, const unsigned char* pEnd, __m256i vPadded, uint32_t nValidIn,
             wchar_t* pBlock, size_t& nBlockOut)
{
    const uint32_t nValid = bPadded ? nValidIn : 0xFFFFFFFFu;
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

    // These constants are read from memory in the loop (see Opaque).
    const SDecodeConstants* const pConstants = Opaque(&QOV_DECODE_CONSTANTS);

    unsigned nPause = 0;
    // Whether the chunk before was of one- and two-byte forms: a second one in a row starts
    // the two-byte run (for a lone one, in text of longer forms, the call costs more).
    bool bTwoByteBefore = false;
    // Decodes the chunk at q (v, with the masks of its top bits and of its zeros); gives the
    // bytes it took, 0 when the chunk needs care, or QOV_WANT_*_RUN (only if bRunsAllowed)
    // when a run should take it and those after it.
    const auto fnChunk = [&](const unsigned char* q, __m256i v, unsigned nHigh, unsigned nZero,
                             bool bRunsAllowed) -> unsigned
    {
        if constexpr (bPadded)
        {
            if ((nHigh | (nZero & nValid)) == 0)
            {
                WidenAscii(v, pBlock + nBlock);
                nBlock += static_cast<size_t>(__builtin_popcount(nValid));
                return 32;
            }
        }
        // Text that has longer forms mostly goes on having them: after a chunk that does, the
        // next QOV_TWO_BYTE_PAUSE chunks are not tested for two-byte forms alone (nor for a run
        // of three-byte ones). A chunk with a C0 or C1 lead (overlong) is left to the general
        // path, which refuses it. A padded chunk always takes the general path: for a short
        // text the choice would cost more than it saves.
        bool bTwoByte = false;
        if (!bPadded && nPause == 0)
        {
            const __m256i vOther = _mm256_or_si256(
                _mm256_subs_epu8(v, LoadConstant(pConstants->aThreeByteLead)),
                _mm256_cmpeq_epi8(_mm256_and_si256(v, LoadConstant(pConstants->aLeadPair)),
                                  LoadConstant(pConstants->aLowestLead)));
            bTwoByte = _mm256_testz_si256(vOther, vOther);
            nPause = bTwoByte ? 0 : QOV_TWO_BYTE_PAUSE;
            if (!bTwoByte && nHigh == 0xFFFFFFFFu && bRunsAllowed)
            {
                // No ASCII: perhaps a run of three-byte characters.
                return QOV_WANT_THREE_BYTE_RUN;
            }
        }
        else if (!bPadded)
        {
            --nPause;
        }
        if (bTwoByte)
        {
            if (bTwoByteBefore && bRunsAllowed)
            {
                // The run takes this chunk and those after it while it can.
                bTwoByteBefore = false;
                return QOV_WANT_TWO_BYTE_RUN;
            }
            bTwoByteBefore = true;
            // Only ASCII and two-byte forms of C2..DF leads. Well formed when every
            // continuation follows a lead and every lead but a last one (cut off, left to the
            // next chunk) is followed by one.
            const uint32_t nSixth =
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_add_epi8(v, v)));
            const uint32_t nLeads = nHigh & nSixth;
            if ((nHigh & ~nSixth) != (nLeads << 1))
            {
                return 0;
            }
            nBlock = StoreTwoByteChunk(v, BytesBack<bPadded, 1>(q, v), ~nLeads & ~nZero,
                                       LoadConstant(pConstants->aLowestLead),
                                       LoadConstant(pConstants->aTopBit),
                                       LoadConstant(pConstants->aLowTwo),
                                       LoadConstant(pConstants->aLeadBits), pBlock, nBlock);
            return 32 - (nLeads >> 31);
        }
        bTwoByteBefore = false;
        // The bytes one, two and three places back, read from the text (loads spare the
        // shuffles). The chunk starts on a character boundary, so the bytes before it end
        // characters already decoded, which pass every check below as ASCII would.
        const __m256i vPrev1 = BytesBack<bPadded, 1>(q, v);
        const __m256i vPrev2 = BytesBack<bPadded, 2>(q, v);
        const __m256i vPrev3 = BytesBack<bPadded, 3>(q, v);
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
            return 0;
        }
        // A character cut off by the chunk's end: the chunk is well formed so far, so at most
        // one of the last three bytes leads a character that needs more. (In a padded chunk of
        // fewer than 32 bytes, the zeros after them would have been refused.)
        const unsigned nCut = bPadded && nValid != 0xFFFFFFFFu
                                  ? 0
                                  : static_cast<unsigned>(q[31] >= 0xC0) +
                                        2 * static_cast<unsigned>(q[30] >= 0xE0) +
                                        3 * static_cast<unsigned>(q[29] >= 0xF0);
        // Continuation bytes have their top bit set and the next one clear (v + v moves that
        // one to the top).
        const unsigned nSixth = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_add_epi8(v, v)));
        // U+0000 gives no character; a cut-off one is left to the next chunk.
        const uint32_t nStarts = ~(nHigh & ~nSixth) & ~nZero & (0xFFFFFFFFu >> nCut);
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
            if (bPadded && nGroup == 2 && (nValid >> 16) == 0)
            {
                break; // a short text's last chunk: nothing in the upper half
            }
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
        return 32 - nCut;
    };

    if constexpr (bPadded)
    {
        const __m256i v = vPadded;
        const unsigned nTake = fnChunk(p, v, static_cast<unsigned>(_mm256_movemask_epi8(v)),
                                       static_cast<unsigned>(_mm256_movemask_epi8(
                                           _mm256_cmpeq_epi8(v, _mm256_setzero_si256()))),
                                       false);
        nBlockOut = nBlock;
        return p + nTake;
    }
    // The runs are called from outside the chunk loop: a call clobbers every vector register,
    // and the loop's constants would be rebuilt for every chunk.
    const unsigned char* pNoRun = nullptr; // a chunk that the runs did not take
    for (;;)
    {
        unsigned nRun = 0;
        while (pEnd - p >= 48 && nBlock <= QOV_UTF_BLOCK_FILL)
        {
            // ASCII chunks straight in the loop, as they are the most of many texts.
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const unsigned nHigh = static_cast<unsigned>(_mm256_movemask_epi8(v));
            const unsigned nZero = static_cast<unsigned>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
            if (__builtin_expect((nHigh | nZero) == 0, 1))
            {
                WidenAscii(v, pBlock + nBlock);
                nBlock += 32;
                p += 32;
                continue;
            }
            const unsigned nTake = fnChunk(p, v, nHigh, nZero, p != pNoRun);
            if (nTake == QOV_WANT_TWO_BYTE_RUN || nTake == QOV_WANT_THREE_BYTE_RUN)
            {
                nRun = nTake;
                break;
            }
            if (nTake == 0)
            {
                break;
            }
            p += nTake;
        }
        if (nRun == 0)
        {
            break;
        }
        const SRun run = nRun == QOV_WANT_THREE_BYTE_RUN
                             ? DecodeThreeByteRun(p, pEnd, pBlock, nBlock)
                             : DecodeTwoByteRun(p, pEnd, pBlock, nBlock);
        if (run.p == p)
        {
            pNoRun = p;
        }
        p = run.p;
        nBlock = run.nBlock;
    }
    nBlockOut = nBlock;
    return p;
}

// The text's chunks in a function of their own: its loop keeps its constants in registers,
// and the padded chunk stays in the caller (no vector argument through the stack).
__attribute__((noinline)) const unsigned char*
DecodeTextChunks(const unsigned char* p, const unsigned char* pEnd, wchar_t* pBlock, size_t& nBlock)
{
    return DecodeChunks<false>(p, pEnd, _mm256_setzero_si256(), 0, pBlock, nBlock);
}

} // namespace

// Wide run over chunks of 32 bytes. A chunk of ASCII is widened; text of one- and two-byte
// characters and text of three-byte ones go through runs of their own; any other chunk is
// checked as a whole for well-formed UTF-8 (the lookup method of Keiser and Lemire), then every
// character that starts in it and ends in it is decoded at once. Stops before a chunk that
// holds an ill-formed sequence, or when the block is full. Every chunk starts on a character
// boundary. The text begins at pStart: a chunk reads the three bytes before it, so the first
// chunk, and the last 48 bytes or fewer, are decoded as chunks padded with zeros.
const unsigned char* DecodeRunAvx2(const unsigned char* pStart, const unsigned char* p,
                                   const unsigned char* pEnd, wchar_t* pBlock, size_t& nBlock)
{
    while (nBlock <= QOV_UTF_BLOCK_FILL && p < pEnd)
    {
        if (pEnd - p >= 48 && p - pStart >= 3)
        {
            const unsigned char* const pStop = DecodeTextChunks(p, pEnd, pBlock, nBlock);
            if (pStop == p)
            {
                break;
            }
            p = pStop;
            continue;
        }
        // The text's first bytes and its last: a chunk of up to 32 bytes, padded with zeros
        // (before it too). Zeros past the end give no character and end no sequence, so a
        // sequence cut off by the end is refused as there.
        const size_t nCopy = pEnd - p < 32 ? static_cast<size_t>(pEnd - p) : 32;
        const uint32_t nValid = nCopy == 32 ? 0xFFFFFFFFu : (uint32_t(1) << nCopy) - 1;
        const size_t nTake = static_cast<size_t>(
            DecodeChunks<true>(p, nullptr, LoadPadded(p, nCopy), nValid, pBlock, nBlock) - p);
        if (nTake == 0)
        {
            break;
        }
        p += nTake < nCopy ? nTake : nCopy;
    }
    return p;
}

} // namespace qov::text
