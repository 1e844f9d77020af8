#pragma once

// Conversions between the three encoding forms of Unicode over caller-supplied buffers.
//
// Every function takes the source position (read and advanced), the source end (one past the
// last unit), the target position (read and advanced), the target end (one past the last
// writable unit) and the mode. On return the source position is just past the last character
// consumed, or on the character that caused a stop; the target position is just past the last
// unit written. A character is written whole or not at all, so a caller can resume after
// status 2 (enlarge the target) or status 1 (supply more source).

#include "qov/SysExport.h"

#include <cstddef>
#include <cstdint>

typedef uint32_t UTF32;
typedef uint16_t UTF16;
typedef uint8_t UTF8;

enum ConversionResult
{
    conversionOK = 0,    // the whole source was converted
    sourceExhausted = 1, // the source ends inside a character
    targetExhausted = 2, // no room in the target for the next whole character
    sourceIllegal = 3    // the source holds an illegal value
};

enum ConversionFlags
{
    strictConversion = 0,
    lenientConversion = 1
};

// Continuation bytes announced by a lead byte (0 to 5); legality is tested separately.
QOV_EXPORT extern const char trailingBytesForUTF8[256];
// Subtracted after summing a sequence's bytes, to remove the marker bits.
QOV_EXPORT extern const UTF32 offsetsFromUTF8[6];
// Marker OR-ed into a lead byte, indexed by the sequence's total byte count.
QOV_EXPORT extern const UTF8 firstByteMark[7];

QOV_EXPORT ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd,
                                                UTF16** targetStart, UTF16* targetEnd,
                                                ConversionFlags flags);
QOV_EXPORT ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd,
                                                UTF32** targetStart, UTF32* targetEnd,
                                                ConversionFlags flags);
QOV_EXPORT ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd,
                                               UTF8** targetStart, UTF8* targetEnd,
                                               ConversionFlags flags);
QOV_EXPORT ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd,
                                               UTF16** targetStart, UTF16* targetEnd,
                                               ConversionFlags flags);
QOV_EXPORT ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd,
                                               UTF8** targetStart, UTF8* targetEnd,
                                               ConversionFlags flags);
QOV_EXPORT ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd,
                                               UTF32** targetStart, UTF32* targetEnd,
                                               ConversionFlags flags);

// True when the length bytes at source form one well-formed UTF-8 sequence (length 1 to 4).
QOV_EXPORT bool isLegalUTF8(const UTF8* source, int length);
// True when the sequence that starts at source, of the length its lead byte announces, fits
// before sourceEnd and is well formed.
QOV_EXPORT bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);

// Decodes UTF-8 that nobody vouches for (the output of a program) so that nothing is lost
// silently and nothing stops the decoding: each maximal ill-formed subpart becomes one
// U+FFFD, and U+0000 is left out (a movie would read the text only up to it). Writes at most
// one character per byte read, so a target of (sourceEnd - *sourceStart) characters always
// has room. With bFinal false, a sequence that sourceEnd cuts short but more bytes could
// still complete is left unread: the source position stops on its lead byte, so that a
// caller decoding a stream in pieces hands it over again with the bytes that follow. With
// bFinal true it becomes U+FFFD. Returns the characters written.
QOV_EXPORT size_t ConvertUTF8toWideReplacing(const UTF8** sourceStart, const UTF8* sourceEnd,
                                             wchar_t* target, bool bFinal);
