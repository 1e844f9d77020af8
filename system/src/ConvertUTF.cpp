/*
 * Converts text between UTF-8, UTF-16 and UTF-32 in buffers the caller supplies. The strict and
 * lenient converters work on local copies of the source and target positions and write both back
 * on leaving, so a caller can resume after a full target or a cut-off input. UTF-8 input is
 * checked for length and form before it is decoded by table, and UTF-16 input goes through one
 * shared reader that joins surrogate pairs. ConvertUTF8toWideReplacing stands apart: it does its
 * own checking, never stops at bad input and relies on the caller for enough room.
 */
#include "ConvertUTF.h"

namespace
{

constexpr UTF32 QOV_UNI_REPLACEMENT_CHAR = 0x0000FFFD;
constexpr UTF32 QOV_UNI_MAX_BMP = 0x0000FFFF;
constexpr UTF32 QOV_UNI_MAX_LEGAL_UTF32 = 0x0010FFFF;
constexpr UTF32 QOV_UNI_SUR_HIGH_START = 0xD800;
constexpr UTF32 QOV_UNI_SUR_HIGH_END = 0xDBFF;
constexpr UTF32 QOV_UNI_SUR_LOW_START = 0xDC00;
constexpr UTF32 QOV_UNI_SUR_LOW_END = 0xDFFF;
constexpr int QOV_HALF_SHIFT = 10;
constexpr UTF32 QOV_HALF_BASE = 0x0010000;
constexpr UTF32 QOV_HALF_MASK = 0x3FF;
// Or-ing with the mark and and-ing with the mask keeps the low six bits of a value, sets bit 7 and
// clears bit 6, which is the form of a continuation byte.
constexpr UTF32 QOV_BYTE_MASK = 0xBF;
constexpr UTF32 QOV_BYTE_MARK = 0x80;

bool IsSurrogate(UTF32 ch)
{
    return ch >= QOV_UNI_SUR_HIGH_START && ch <= QOV_UNI_SUR_LOW_END;
}

// Number of UTF-8 bytes for a code point below 0x110000.
int UTF8Length(UTF32 ch)
{
    // The limits follow from the payload: one byte carries 7 bits, two carry 11, three carry 16.
    // Surrogates count as three bytes here; refusing them is up to the caller.
    if (ch < 0x80)
    {
        return 1;
    }
    if (ch < 0x800)
    {
        return 2;
    }
    if (ch < 0x10000)
    {
        return 3;
    }
    return 4;
}

// Writes ch as nBytes of UTF-8 at pTarget; the caller has checked the room.
void WriteUTF8(UTF32 ch, int nBytes, UTF8* pTarget)
{
    // Fills from the last byte to the first, shifting six bits out each time, so the lead gets
    // what is left. U+20AC in three bytes: AC, then 82, then 2 | E0 = E2.
    switch (nBytes)
    {
    case 4:
        pTarget[3] = static_cast<UTF8>((ch | QOV_BYTE_MARK) & QOV_BYTE_MASK);
        ch >>= 6;
        [[fallthrough]];
    case 3:
        pTarget[2] = static_cast<UTF8>((ch | QOV_BYTE_MARK) & QOV_BYTE_MASK);
        ch >>= 6;
        [[fallthrough]];
    case 2:
        pTarget[1] = static_cast<UTF8>((ch | QOV_BYTE_MARK) & QOV_BYTE_MASK);
        ch >>= 6;
        [[fallthrough]];
    case 1:
        pTarget[0] = static_cast<UTF8>(ch | firstByteMark[nBytes]);
        break;
    default:
        break;
    }
}

// Decodes a sequence of nExtra + 1 bytes that isLegalUTF8 has accepted.
UTF32 ReadUTF8(const UTF8* pSource, int nExtra)
{
    // Adds up whole bytes, marker bits included, and takes the markers off in one subtraction. E2
    // 82 AC sums to 0xE412C; less 0xE2080 that is 0x20AC.
    UTF32 ch = 0;
    for (int i = 0; i < nExtra; ++i)
    {
        ch += pSource[i];
        ch <<= 6;
    }
    ch += pSource[nExtra];
    return ch - offsetsFromUTF8[nExtra];
}

// The length check of the UTF-8 sequence at source: conversionOK with its count of
// continuation bytes in nExtra, sourceExhausted when it runs past the end, sourceIllegal when
// it is ill formed.
ConversionResult CheckUTF8(const UTF8* source, const UTF8* sourceEnd, int& nExtra)
{
    nExtra = trailingBytesForUTF8[*source];
    // Must come before isLegalUTF8, which reads the whole length without knowing the end. E2 82 at
    // the end has nExtra 2 and two bytes left, so it is exhausted, not illegal.
    if (nExtra >= sourceEnd - source)
    {
        return sourceExhausted;
    }
    return isLegalUTF8(source, nExtra + 1) ? conversionOK : sourceIllegal;
}

} // namespace

// Indexed by the first byte of a sequence. Continuation bytes give 0 and some leads give 4 or 5,
// so a count does not prove the lead legal; isLegalUTF8 decides that.
const char trailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

// Indexed by the number of continuation bytes: the sum of the marker bits at their shifted places.
// For two bytes, (0xC0 << 6) + 0x80 = 0x3080.
const UTF32 offsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                  0x03C82080UL, 0xFA082080UL, 0x82082080UL};

// Indexed by the total number of bytes, unlike the two tables above. Entry 1 is zero, so ASCII
// passes unchanged.
const UTF8 firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// The caller guarantees that length bytes can be read and takes length from trailingBytesForUTF8;
// a length that does not match the lead is not noticed here.
bool isLegalUTF8(const UTF8* source, int length)
{
    if (length < 1 || length > 4)
    {
        return false;
    }
    // Stops at the third byte, because the range of the second depends on the lead and is checked
    // below.
    for (int i = length - 1; i >= 2; --i)
    {
        if (source[i] < 0x80 || source[i] > 0xBF)
        {
            return false;
        }
    }
    if (length >= 2)
    {
        const UTF8 a = source[1];
        if (a < 0x80 || a > 0xBF)
        {
            return false;
        }
        switch (source[0])
        {
        // A lower second byte would be an overlong form: E0 80 AF would spell U+002F in three
        // bytes.
        case 0xE0:
            if (a < 0xA0)
            {
                return false;
            }
            break;
        // A higher second byte would encode a surrogate: ED A0 80 is U+D800.
        case 0xED:
            if (a > 0x9F)
            {
                return false;
            }
            break;
        // A lower second byte would be overlong: F0 8F BF BF is U+FFFF, which fits three bytes.
        case 0xF0:
            if (a < 0x90)
            {
                return false;
            }
            break;
        // A higher second byte would pass the top of Unicode: F4 90 80 80 is 0x110000.
        case 0xF4:
            if (a > 0x8F)
            {
                return false;
            }
            break;
        default:
            break;
        }
    }
    // Refuses continuation bytes as leads, C0 and C1, which could only start overlong forms, and
    // leads above F4.
    return !(source[0] >= 0x80 && source[0] < 0xC2) && source[0] <= 0xF4;
}

// Needs at least one readable byte, since the lead is read before the end is compared. A cut-off
// sequence and an ill-formed one both give false.
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd)
{
    const int length = trailingBytesForUTF8[*source] + 1;
    if (length > sourceEnd - source)
    {
        return false;
    }
    return isLegalUTF8(source, length);
}

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd,
                                     UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd)
    {
        // Room is tested before the character is looked at, so a full target is reported even when
        // the next value is illegal.
        if (target >= targetEnd)
        {
            result = targetExhausted;
            break;
        }
        UTF32 ch = *source;
        if (ch <= QOV_UNI_MAX_BMP)
        {
            if (IsSurrogate(ch))
            {
                if (flags == strictConversion)
                {
                    result = sourceIllegal;
                    break;
                }
                ch = QOV_UNI_REPLACEMENT_CHAR;
            }
            *target++ = static_cast<UTF16>(ch);
        }
        else if (ch > QOV_UNI_MAX_LEGAL_UTF32)
        {
            if (flags == strictConversion)
            {
                result = sourceIllegal;
            }
            else
            {
                *target++ = static_cast<UTF16>(QOV_UNI_REPLACEMENT_CHAR);
            }
        }
        else
        {
            // A pair is written whole or not at all; source stays on the character for the next
            // call.
            if (targetEnd - target < 2)
            {
                result = targetExhausted;
                break;
            }
            // Leaves a 20-bit number, split into two halves of ten bits. U+1F600 gives 0xF600: the
            // upper half 0x3D makes D83D, the lower half 0x200 makes DE00.
            ch -= QOV_HALF_BASE;
            *target++ = static_cast<UTF16>((ch >> QOV_HALF_SHIFT) + QOV_UNI_SUR_HIGH_START);
            *target++ = static_cast<UTF16>((ch & QOV_HALF_MASK) + QOV_UNI_SUR_LOW_START);
        }
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

namespace
{

// Reads one character from UTF-16 at source. On success advances source past it and returns
// conversionOK; otherwise leaves source on the first unit of the character.
ConversionResult ReadUTF16(const UTF16*& source, const UTF16* sourceEnd, ConversionFlags flags,
                           UTF32& ch)
{
    ch = *source;
    if (ch >= QOV_UNI_SUR_HIGH_START && ch <= QOV_UNI_SUR_HIGH_END)
    {
        // Exhausted in both modes, because the low half may arrive with the next block.
        if (source + 1 >= sourceEnd)
        {
            return sourceExhausted;
        }
        const UTF32 ch2 = source[1];
        if (ch2 >= QOV_UNI_SUR_LOW_START && ch2 <= QOV_UNI_SUR_LOW_END)
        {
            // The reverse of the split: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
            ch = ((ch - QOV_UNI_SUR_HIGH_START) << QOV_HALF_SHIFT) + (ch2 - QOV_UNI_SUR_LOW_START) +
                 QOV_HALF_BASE;
            source += 2;
            return conversionOK;
        }
        // In lenient mode an unpaired high surrogate is passed on as its own value, and the unit
        // after it is left for the next read.
        if (flags == strictConversion)
        {
            return sourceIllegal;
        }
    }
    else if (flags == strictConversion && ch >= QOV_UNI_SUR_LOW_START && ch <= QOV_UNI_SUR_LOW_END)
    {
        return sourceIllegal;
    }
    ++source;
    return conversionOK;
}

} // namespace

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd,
                                     UTF32** targetStart, UTF32* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd)
    {
        // ReadUTF16 moves source before the room is known, so the old position is kept to step
        // back to when the target is full.
        const UTF16* const oldSource = source;
        UTF32 ch = 0;
        result = ReadUTF16(source, sourceEnd, flags, ch);
        if (result != conversionOK)
        {
            break;
        }
        if (target >= targetEnd)
        {
            source = oldSource;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd)
    {
        const UTF16* const oldSource = source;
        UTF32 ch = 0;
        result = ReadUTF16(source, sourceEnd, flags, ch);
        if (result != conversionOK)
        {
            break;
        }
        // A lone surrogate let through in lenient mode takes three bytes here, D800 becoming ED A0
        // 80, a form isLegalUTF8 refuses.
        const int nBytes = UTF8Length(ch);
        if (targetEnd - target < nBytes)
        {
            source = oldSource;
            result = targetExhausted;
            break;
        }
        WriteUTF8(ch, nBytes, target);
        target += nBytes;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd)
    {
        UTF32 ch = *source;
        if (flags == strictConversion && IsSurrogate(ch))
        {
            result = sourceIllegal;
            break;
        }
        bool bIllegal = false;
        if (ch > QOV_UNI_MAX_LEGAL_UTF32)
        {
            // Done in both modes and before UTF8Length, which expects a value below 0x110000. The
            // replacement needs three bytes of room.
            ch = QOV_UNI_REPLACEMENT_CHAR;
            bIllegal = true;
        }
        const int nBytes = UTF8Length(ch);
        if (targetEnd - target < nBytes)
        {
            result = targetExhausted;
            break;
        }
        WriteUTF8(ch, nBytes, target);
        target += nBytes;
        ++source;
        // Set only after the replacement is written, and without a break: the rest is still
        // converted. The result stays sourceIllegal unless a later stop overwrites it.
        if (bIllegal)
        {
            result = sourceIllegal;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF16** targetStart, UTF16* targetEnd, ConversionFlags)
{
    // Every UTF-8 form of a surrogate or of a value above U+10FFFF is ill formed, so the mode
    // changes nothing here.
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd)
    {
        int nExtra = 0;
        result = CheckUTF8(source, sourceEnd, nExtra);
        if (result != conversionOK)
        {
            break;
        }
        UTF32 ch = ReadUTF8(source, nExtra);
        if (ch <= QOV_UNI_MAX_BMP)
        {
            // Source has not moved yet, so stopping here needs no step back, unlike in the UTF-16
            // readers.
            if (target >= targetEnd)
            {
                result = targetExhausted;
                break;
            }
            *target++ = static_cast<UTF16>(ch);
        }
        else
        {
            if (targetEnd - target < 2)
            {
                result = targetExhausted;
                break;
            }
            ch -= QOV_HALF_BASE;
            *target++ = static_cast<UTF16>((ch >> QOV_HALF_SHIFT) + QOV_UNI_SUR_HIGH_START);
            *target++ = static_cast<UTF16>((ch & QOV_HALF_MASK) + QOV_UNI_SUR_LOW_START);
        }
        source += nExtra + 1;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF32** targetStart, UTF32* targetEnd, ConversionFlags)
{
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd)
    {
        int nExtra = 0;
        result = CheckUTF8(source, sourceEnd, nExtra);
        if (result != conversionOK)
        {
            break;
        }
        // The sequence is checked before the room, so ill-formed input is reported even when the
        // target is full.
        if (target >= targetEnd)
        {
            result = targetExhausted;
            break;
        }
        *target++ = ReadUTF8(source, nExtra);
        source += nExtra + 1;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// The target has no end pointer: the caller provides one wchar_t per source byte, which suffices
// because each character written uses up at least one byte. Returns the number written. With
// bFinal false, a cut-off sequence at the end stays unread, and sourceStart tells where it begins.
size_t ConvertUTF8toWideReplacing(const UTF8** sourceStart, const UTF8* sourceEnd, wchar_t* target,
                                  bool bFinal)
{
    constexpr wchar_t cReplacement = QOV_UNI_REPLACEMENT_CHAR;
    const UTF8* source = *sourceStart;
    wchar_t* const targetBegin = target;
    while (source < sourceEnd)
    {
        const UTF8 cLead = *source;
        if (cLead < 0x80)
        {
            // A zero byte is consumed but adds nothing, so the result holds no NUL; the strict
            // converters pass it through.
            if (cLead != 0)
            {
                *target++ = static_cast<wchar_t>(cLead);
            }
            ++source;
            continue;
        }
        // Continuation bytes, and the narrower range of the first one after some leads that
        // excludes overlong forms, surrogates and values above U+10FFFF.
        int nTrail = 0;
        UTF32 ch = 0;
        UTF8 cLow = 0x80;
        UTF8 cHigh = 0xBF;
        // Starts at C2, so C0 and C1 fall to the last branch and are replaced.
        if (cLead >= 0xC2 && cLead <= 0xDF)
        {
            nTrail = 1;
            ch = cLead & 0x1F;
        }
        else if (cLead >= 0xE0 && cLead <= 0xEF)
        {
            nTrail = 2;
            ch = cLead & 0x0F;
            cLow = cLead == 0xE0 ? 0xA0 : 0x80;
            cHigh = cLead == 0xED ? 0x9F : 0xBF;
        }
        else if (cLead >= 0xF0 && cLead <= 0xF4)
        {
            nTrail = 3;
            ch = cLead & 0x07;
            cLow = cLead == 0xF0 ? 0x90 : 0x80;
            cHigh = cLead == 0xF4 ? 0x8F : 0xBF;
        }
        else
        {
            *target++ = cReplacement;
            // Only this byte is consumed, so a run of stray continuation bytes gives one
            // replacement for each.
            ++source;
            continue;
        }
        const UTF8* next = source + 1;
        bool bWellFormed = true;
        for (int i = 0; i < nTrail; ++i, ++next)
        {
            if (next == sourceEnd)
            {
                if (!bFinal)
                {
                    // A prefix of a sequence: it waits for its remaining bytes.
                    *sourceStart = source;
                    return static_cast<size_t>(target - targetBegin);
                }
                // No more bytes will come, so the whole prefix becomes a single replacement: E2 82
                // at the end gives one U+FFFD.
                bWellFormed = false;
                break;
            }
            // The offending byte is not consumed and is read again as a possible lead: E2 82 41
            // gives U+FFFD and then "A".
            if (*next < cLow || *next > cHigh)
            {
                bWellFormed = false;
                break;
            }
            ch = (ch << 6) | (*next & 0x3F);
            // The narrower range holds only for the first continuation byte; later ones take the
            // full one.
            cLow = 0x80;
            cHigh = 0xBF;
        }
        *target++ = bWellFormed ? static_cast<wchar_t>(ch) : cReplacement;
        source = next;
    }
    *sourceStart = source;
    return static_cast<size_t>(target - targetBegin);
}
