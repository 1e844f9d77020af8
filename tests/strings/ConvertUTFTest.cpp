// The six conversion functions and the well-formedness tests, over caller-supplied buffers:
// every status, and where each function leaves its source and target positions.
#include "ConvertUTF.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace
{

// Used where the expected result is the same under both flags: well-formed text, ill-formed UTF-8
// and an empty source. Rows with surrogates or too large values from UTF-16 and UTF-32 carry their
// own flag instead, because there the modes differ.
constexpr ConversionFlags QOV_BOTH_MODES[] = {strictConversion, lenientConversion};

// Positions are kept as counts, not pointers, because the buffers they point into are local to
// Convert and gone when it returns.
template <typename TSource, typename TTarget>
struct SResult
{
    ConversionResult status;
    // Source units passed over, which is also the index of the unit the function stopped on.
    size_t nConsumed;
    // Holds just the units before the final target position, so its size is the number written.
    std::vector<TTarget> vWritten;
};

// Runs one conversion with exactly nRoom target units (no slack, so any overrun is a
// sanitizer error).
template <typename TSource, typename TTarget, typename TFunction>
SResult<TSource, TTarget> Convert(TFunction function, const std::vector<TSource>& vSource,
                                  size_t nRoom, ConversionFlags flags)
{
    std::vector<TSource> vInput(vSource);
    std::vector<TTarget> vTarget(nRoom);
    // For an empty source or nRoom 0, data() may be null. Start and end are then equal, and the
    // function gets an empty range.
    const TSource* pSource = vInput.data();
    TTarget* pTarget = vTarget.data();
    // The function moves pSource and pTarget through their addresses, while the two end pointers
    // stay fixed. Both positions are read afterwards to build the result.
    const ConversionResult status = function(&pSource, vInput.data() + vInput.size(), &pTarget,
                                             vTarget.data() + vTarget.size(), flags);
    // Cuts the target at the position the function reports: with room for 8 and one unit written,
    // the size becomes 1. A unit stored behind that position without moving it would be dropped
    // here.
    vTarget.resize(static_cast<size_t>(pTarget - vTarget.data()));
    return {status, static_cast<size_t>(pSource - vInput.data()), vTarget};
}

// One code point in its three encodings. Each encoding serves as the source of two conversions and
// as the expected result of two others.
struct SScalar
{
    const char* pszName;
    UTF32 ch;
    // Its size is also the exact room given to the conversions to UTF-8.
    std::vector<UTF8> vUTF8;
    // One unit up to U+FFFF, a surrogate pair above. For U+1F600, 0x1F600 - 0x10000 = 0xF600; its
    // upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    std::vector<UTF16> vUTF16;
};

// First and last code point of each UTF-8 length, and the neighbours of the surrogate range.
const SScalar QOV_SCALARS[] = {
    {"U+0000, first 1-byte", 0x0000, {0x00}, {0x0000}},
    {"U+007F, last 1-byte", 0x007F, {0x7F}, {0x007F}},
    {"U+0080, first 2-byte", 0x0080, {0xC2, 0x80}, {0x0080}},
    {"U+07FF, last 2-byte", 0x07FF, {0xDF, 0xBF}, {0x07FF}},
    {"U+0800, first 3-byte", 0x0800, {0xE0, 0xA0, 0x80}, {0x0800}},
    {"U+D7FF, before the surrogates", 0xD7FF, {0xED, 0x9F, 0xBF}, {0xD7FF}},
    {"U+E000, after the surrogates", 0xE000, {0xEE, 0x80, 0x80}, {0xE000}},
    {"U+FFFD, replacement character", 0xFFFD, {0xEF, 0xBF, 0xBD}, {0xFFFD}},
    {"U+FFFF, last 3-byte", 0xFFFF, {0xEF, 0xBF, 0xBF}, {0xFFFF}},
    {"U+10000, first 4-byte", 0x10000, {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
    {"U+1F600, emoji", 0x1F600, {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
    {"U+10FFFF, last legal", 0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
};

// Every expected value comes from the table and not from an earlier conversion, so an error in one
// direction cannot be cancelled by the same error in the other.
TEST(ConvertUTF, FirstAndLastSequenceOfEachLengthRoundTrip)
{
    for (const SScalar& row : QOV_SCALARS)
    {
        SCOPED_TRACE(row.pszName);
        const std::vector<UTF32> v32{row.ch};
        for (ConversionFlags flags : QOV_BOTH_MODES)
        {
            // The target has exactly the room the character needs, 4 bytes for U+1F600, so a
            // function that asks for more than it writes fails with targetExhausted.
            auto to8 = Convert<UTF32, UTF8>(ConvertUTF32toUTF8, v32, row.vUTF8.size(), flags);
            EXPECT_EQ(to8.status, conversionOK);
            EXPECT_EQ(to8.nConsumed, 1u);
            EXPECT_EQ(to8.vWritten, row.vUTF8);

            // Any code point fits one UTF-32 unit, so the room is 1 whatever the number of bytes
            // read.
            auto from8 = Convert<UTF8, UTF32>(ConvertUTF8toUTF32, row.vUTF8, 1, flags);
            EXPECT_EQ(from8.status, conversionOK);
            EXPECT_EQ(from8.nConsumed, row.vUTF8.size());
            EXPECT_EQ(from8.vWritten, v32);

            auto to16 = Convert<UTF32, UTF16>(ConvertUTF32toUTF16, v32, row.vUTF16.size(), flags);
            EXPECT_EQ(to16.status, conversionOK);
            EXPECT_EQ(to16.vWritten, row.vUTF16);

            // A surrogate pair counts as two units consumed but gives one UTF-32 unit.
            auto from16 = Convert<UTF16, UTF32>(ConvertUTF16toUTF32, row.vUTF16, 1, flags);
            EXPECT_EQ(from16.status, conversionOK);
            EXPECT_EQ(from16.nConsumed, row.vUTF16.size());
            EXPECT_EQ(from16.vWritten, v32);

            // A pair must be joined before it is encoded: 0xD83D 0xDE00 gives the four bytes F0 9F
            // 98 80, not two three-byte sequences.
            auto utf16to8 =
                Convert<UTF16, UTF8>(ConvertUTF16toUTF8, row.vUTF16, row.vUTF8.size(), flags);
            EXPECT_EQ(utf16to8.status, conversionOK);
            EXPECT_EQ(utf16to8.vWritten, row.vUTF8);

            // A four-byte sequence needs two target units, so the room is 2 for the rows from
            // U+10000 up and 1 for the others.
            auto utf8to16 =
                Convert<UTF8, UTF16>(ConvertUTF8toUTF16, row.vUTF8, row.vUTF16.size(), flags);
            EXPECT_EQ(utf8to16.status, conversionOK);
            EXPECT_EQ(utf8to16.nConsumed, row.vUTF8.size());
            EXPECT_EQ(utf8to16.vWritten, row.vUTF16);
        }
        // The first test is told the length of the sequence, the second gets the end of the source
        // and has to work out the length from the lead byte.
        EXPECT_TRUE(isLegalUTF8(row.vUTF8.data(), static_cast<int>(row.vUTF8.size())));
        EXPECT_TRUE(isLegalUTF8Sequence(row.vUTF8.data(), row.vUTF8.data() + row.vUTF8.size()));
    }
}

struct SBadUTF8
{
    const char* pszName;
    std::vector<UTF8> vBytes; // always preceded by 'a' when converted
    // Length is judged before form. If the lead byte announces more bytes than are left, the
    // status is sourceExhausted, even for a lead that can never be legal, such as FF alone. With
    // all announced bytes present, as in FF and five more, it is sourceIllegal.
    ConversionResult status;
};

// Ill-formed and cut-off UTF-8. Both decoders stop on the lead byte, after the leading 'a'.
const SBadUTF8 QOV_BAD_UTF8[] = {
    // lone and stray continuation bytes
    {"continuation 80", {0x80}, sourceIllegal},
    {"continuation BF", {0xBF, 0x41}, sourceIllegal},
    // overlong forms
    {"overlong '/' in 2 bytes", {0xC0, 0xAF}, sourceIllegal},
    {"overlong U+007F in 2 bytes", {0xC1, 0xBF}, sourceIllegal},
    {"overlong U+07FF in 3 bytes", {0xE0, 0x9F, 0xBF}, sourceIllegal},
    {"overlong U+FFFF in 4 bytes", {0xF0, 0x8F, 0xBF, 0xBF}, sourceIllegal},
    {"overlong U+0000 in 2 bytes", {0xC0, 0x80}, sourceIllegal},
    // surrogates
    {"U+D800 first high surrogate", {0xED, 0xA0, 0x80}, sourceIllegal},
    {"U+DBFF last high surrogate", {0xED, 0xAF, 0xBF}, sourceIllegal},
    {"U+DC00 first low surrogate", {0xED, 0xB0, 0x80}, sourceIllegal},
    {"U+DFFF last low surrogate", {0xED, 0xBF, 0xBF}, sourceIllegal},
    // above U+10FFFF, and the 5- and 6-byte forms
    {"U+110000", {0xF4, 0x90, 0x80, 0x80}, sourceIllegal},
    {"lead F5", {0xF5, 0x80, 0x80, 0x80}, sourceIllegal},
    {"lead F7", {0xF7, 0xBF, 0xBF, 0xBF}, sourceIllegal},
    {"5-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, sourceIllegal},
    {"6-byte form", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, sourceIllegal},
    {"FE", {0xFE, 0x80, 0x80, 0x80, 0x80, 0x80}, sourceIllegal},
    {"FF", {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80}, sourceIllegal},
    // a continuation byte missing in the middle
    {"2-byte, ASCII second", {0xC3, 0x41}, sourceIllegal},
    {"3-byte, ASCII second", {0xE2, 0x28, 0xA1}, sourceIllegal},
    {"3-byte, ASCII third", {0xE2, 0x82, 0x28}, sourceIllegal},
    {"ED, ASCII second", {0xED, 0x41, 0x80}, sourceIllegal},
    {"F4, ASCII second", {0xF4, 0x41, 0x80, 0x80}, sourceIllegal},
    {"F0, ASCII fourth", {0xF0, 0x9F, 0x98, 0x41}, sourceIllegal},
    // truncated by the end of the source
    {"2-byte cut after 1", {0xC3}, sourceExhausted},
    {"3-byte cut after 2", {0xE2, 0x82}, sourceExhausted},
    {"4-byte cut after 3", {0xF0, 0x9F, 0x98}, sourceExhausted},
    {"5-byte form cut after 2", {0xF8, 0x88}, sourceExhausted},
    {"FF alone", {0xFF}, sourceExhausted},
};

// The leading 'a' shows that text before the bad sequence is kept, and that the source then stands
// on the lead byte and not somewhere inside the sequence.
TEST(ConvertUTF, IllFormedAndTruncatedUTF8StopsOnTheLeadByte)
{
    for (const SBadUTF8& row : QOV_BAD_UTF8)
    {
        SCOPED_TRACE(row.pszName);
        std::vector<UTF8> vSource{'a'};
        vSource.insert(vSource.end(), row.vBytes.begin(), row.vBytes.end());
        for (ConversionFlags flags : QOV_BOTH_MODES)
        {
            // The longest source is 7 bytes, 'a' and a 6-byte form, so a room of 8 cannot run out
            // and hide the status under test.
            auto to32 = Convert<UTF8, UTF32>(ConvertUTF8toUTF32, vSource, 8, flags);
            EXPECT_EQ(to32.status, row.status);
            // One unit is the 'a'. The bytes of a cut sequence stay unconsumed too, so a caller
            // can add the rest and try again.
            EXPECT_EQ(to32.nConsumed, 1u);
            EXPECT_EQ(to32.vWritten, std::vector<UTF32>{'a'});

            auto to16 = Convert<UTF8, UTF16>(ConvertUTF8toUTF16, vSource, 8, flags);
            EXPECT_EQ(to16.status, row.status);
            EXPECT_EQ(to16.nConsumed, 1u);
            EXPECT_EQ(to16.vWritten, std::vector<UTF16>{'a'});
        }
        // The row's bytes are tested here without the 'a'. A cut sequence is as little legal as an
        // ill-formed one.
        EXPECT_FALSE(isLegalUTF8Sequence(row.vBytes.data(), row.vBytes.data() + row.vBytes.size()));
        // The table gives the bytes after the lead, so one is added for the lead itself. A row
        // must hold at least one byte for this lookup.
        const int nAnnounced = trailingBytesForUTF8[row.vBytes[0]] + 1;
        // isLegalUTF8 gets a length but no end of the source, so it is asked only about bytes the
        // row has. E2 82 announces 3 bytes and holds 2, so it is skipped; C3 41 announces 2 and is
        // tested.
        if (nAnnounced <= static_cast<int>(row.vBytes.size()))
        {
            EXPECT_FALSE(isLegalUTF8(row.vBytes.data(), nAnnounced));
        }
    }
}

// Status and consumed units are shared by the two target encodings, since both functions must
// treat an unpaired surrogate alike. Only the output differs.
struct SUTF16Row
{
    const char* pszName;
    std::vector<UTF16> vSource;
    ConversionFlags flags;
    // A high surrogate at the very end is sourceExhausted in both modes, because its partner may
    // still come. Followed by something other than a low surrogate, it is sourceIllegal in strict
    // mode and passes in lenient mode.
    ConversionResult status;
    // On a stop the source stays on the surrogate: {0x41, 0xDBFF} gives 1.
    size_t nConsumed;
    // In lenient mode an unpaired surrogate is copied as it is. In {0xD800, 0xD83D, 0xDE00} the
    // first unit passes alone, and the second is still free to pair with the third, which gives
    // U+1F600.
    std::vector<UTF32> v32;
    // A surrogate that passes is encoded like any other three-byte value: 0xD800 becomes ED A0 80.
    std::vector<UTF8> v8;
};

// Unpaired surrogates from UTF-16, to UTF-32 and to UTF-8.
const SUTF16Row QOV_UTF16_ROWS[] = {
    {"high surrogate last, strict", {0xD800}, strictConversion, sourceExhausted, 0, {}, {}},
    {"high surrogate last, lenient", {0xD800}, lenientConversion, sourceExhausted, 0, {}, {}},
    {"'A' then high surrogate last",
     {0x41, 0xDBFF},
     strictConversion,
     sourceExhausted,
     1,
     {0x41},
     {0x41}},
    {"pair",
     {0xD83D, 0xDE00},
     strictConversion,
     conversionOK,
     2,
     {0x1F600},
     {0xF0, 0x9F, 0x98, 0x80}},
    {"lone low, strict", {0xDC00, 0x41}, strictConversion, sourceIllegal, 0, {}, {}},
    {"lone low, lenient",
     {0xDC00, 0x41},
     lenientConversion,
     conversionOK,
     2,
     {0xDC00, 0x41},
     {0xED, 0xB0, 0x80, 0x41}},
    {"high then 'A', strict",
     {0x41, 0xD800, 0x41},
     strictConversion,
     sourceIllegal,
     1,
     {0x41},
     {0x41}},
    {"high then 'A', lenient",
     {0xD800, 0x41},
     lenientConversion,
     conversionOK,
     2,
     {0xD800, 0x41},
     {0xED, 0xA0, 0x80, 0x41}},
    {"high then high then low, lenient",
     {0xD800, 0xD83D, 0xDE00},
     lenientConversion,
     conversionOK,
     3,
     {0xD800, 0x1F600},
     {0xED, 0xA0, 0x80, 0xF0, 0x9F, 0x98, 0x80}},
    {"U+FFFE passes", {0xFFFE}, strictConversion, conversionOK, 1, {0xFFFE}, {0xEF, 0xBF, 0xBE}},
};

// The longest expected outputs are 2 UTF-32 units and 7 bytes, so the rooms of 8 and 16 leave the
// status to the source alone.
TEST(ConvertUTF, UTF16SurrogatesInEachMode)
{
    for (const SUTF16Row& row : QOV_UTF16_ROWS)
    {
        SCOPED_TRACE(row.pszName);
        auto to32 = Convert<UTF16, UTF32>(ConvertUTF16toUTF32, row.vSource, 8, row.flags);
        EXPECT_EQ(to32.status, row.status);
        EXPECT_EQ(to32.nConsumed, row.nConsumed);
        EXPECT_EQ(to32.vWritten, row.v32);

        auto to8 = Convert<UTF16, UTF8>(ConvertUTF16toUTF8, row.vSource, 16, row.flags);
        EXPECT_EQ(to8.status, row.status);
        EXPECT_EQ(to8.nConsumed, row.nConsumed);
        EXPECT_EQ(to8.vWritten, row.v8);
    }
}

// Each target has its own status, count and output, because the two functions answer differently
// to the same value: 0x110000 in lenient mode is conversionOK to UTF-16 but sourceIllegal to
// UTF-8.
struct SUTF32Row
{
    const char* pszName;
    std::vector<UTF32> vSource;
    ConversionFlags flags;
    // sourceIllegal does not always mean a stop. A surrogate in strict mode ends the conversion,
    // but a value above U+10FFFF is passed over and the error is reported at the end.
    ConversionResult status16;
    // {0x110000, 0x42} in strict mode gives 2, since the conversion goes on, while {0x41, 0xD800,
    // 0x42} gives 1, the place of the surrogate.
    size_t nConsumed16;
    // A value above U+10FFFF leaves no unit in strict mode and U+FFFD in lenient mode. A lenient
    // surrogate becomes U+FFFD as well, for a lone one would make ill-formed UTF-16.
    std::vector<UTF16> v16;
    // A value above U+10FFFF is sourceIllegal here in both modes, although the conversion goes on
    // behind it.
    ConversionResult status8;
    size_t nConsumed8;
    // Too large values leave EF BF BD in both modes. A lenient surrogate keeps its own three
    // bytes, so 0xDFFF gives ED BF BF and not the replacement character.
    std::vector<UTF8> v8;
};

// Surrogate code points and values above U+10FFFF from UTF-32.
const SUTF32Row QOV_UTF32_ROWS[] = {
    {"surrogate, strict",
     {0x41, 0xD800, 0x42},
     strictConversion,
     sourceIllegal,
     1,
     {0x41},
     sourceIllegal,
     1,
     {0x41}},
    {"surrogate, lenient",
     {0xDFFF, 0x42},
     lenientConversion,
     conversionOK,
     2,
     {0xFFFD, 0x42},
     conversionOK,
     2,
     {0xED, 0xBF, 0xBF, 0x42}},
    {"above U+10FFFF, strict",
     {0x110000, 0x42},
     strictConversion,
     sourceIllegal,
     2,
     {0x42},
     sourceIllegal,
     2,
     {0xEF, 0xBF, 0xBD, 0x42}},
    {"above U+10FFFF, lenient",
     {0x110000, 0x42},
     lenientConversion,
     conversionOK,
     2,
     {0xFFFD, 0x42},
     sourceIllegal,
     2,
     {0xEF, 0xBF, 0xBD, 0x42}},
    {"largest value, strict",
     {0xFFFFFFFF},
     strictConversion,
     sourceIllegal,
     1,
     {},
     sourceIllegal,
     1,
     {0xEF, 0xBF, 0xBD}},
    {"above U+10FFFF then surrogate, strict",
     {0x110000, 0xD800},
     strictConversion,
     sourceIllegal,
     1,
     {},
     sourceIllegal,
     1,
     {0xEF, 0xBF, 0xBD}},
    {"U+FFFE and U+FFFF pass",
     {0xFFFE, 0xFFFF},
     strictConversion,
     conversionOK,
     2,
     {0xFFFE, 0xFFFF},
     conversionOK,
     2,
     {0xEF, 0xBF, 0xBE, 0xEF, 0xBF, 0xBF}},
};

// Status, consumed units and output are compared separately because none follows from the others:
// an error may come with the whole source consumed and later characters written.
TEST(ConvertUTF, UTF32SurrogatesAndValuesAboveTheLastInEachMode)
{
    for (const SUTF32Row& row : QOV_UTF32_ROWS)
    {
        SCOPED_TRACE(row.pszName);
        auto to16 = Convert<UTF32, UTF16>(ConvertUTF32toUTF16, row.vSource, 8, row.flags);
        EXPECT_EQ(to16.status, row.status16);
        EXPECT_EQ(to16.nConsumed, row.nConsumed16);
        EXPECT_EQ(to16.vWritten, row.v16);

        auto to8 = Convert<UTF32, UTF8>(ConvertUTF32toUTF8, row.vSource, 16, row.flags);
        EXPECT_EQ(to8.status, row.status8);
        EXPECT_EQ(to8.nConsumed, row.nConsumed8);
        EXPECT_EQ(to8.vWritten, row.v8);
    }
}

// Plain counts without the unit types, so that results of all six functions fit in one array.
struct SOutcome
{
    ConversionResult status;
    size_t nConsumed;
    size_t nWritten;
};

// TSource and TTarget have to be named by the caller: the braced source list and the function
// pointer do not reveal them. TFunction is deduced.
template <typename TSource, typename TTarget, typename TFunction>
SOutcome Outcome(TFunction function, const std::vector<TSource>& vSource, size_t nRoom)
{
    const auto result = Convert<TSource, TTarget>(function, vSource, nRoom, strictConversion);
    return {result.status, result.nConsumed, result.vWritten.size()};
}

// Each function with 'a' and then a character that needs one unit more than is left: nothing
// of that character is written and the source stays on its first unit.
TEST(ConvertUTF, TargetTooSmallLeavesTheSourceOnTheCharacter)
{
    struct SRow
    {
        const char* pszName;
        SOutcome outcome;
    };
    // The room is one unit for 'a' plus one less than the next character needs: 0x20AC takes 3
    // bytes, so a room of 3 leaves 2. In the last row the replacement for 0x110000 does not fit,
    // and targetExhausted is the status instead of sourceIllegal.
    const SRow rows[] = {
        {"UTF32toUTF16, pair into one unit",
         Outcome<UTF32, UTF16>(ConvertUTF32toUTF16, {'a', 0x10000}, 2)},
        {"UTF32toUTF16, BMP into none", Outcome<UTF32, UTF16>(ConvertUTF32toUTF16, {'a', 'b'}, 1)},
        {"UTF16toUTF32, pair into none",
         Outcome<UTF16, UTF32>(ConvertUTF16toUTF32, {'a', 0xD83D, 0xDE00}, 1)},
        {"UTF16toUTF8, 3 bytes into 2", Outcome<UTF16, UTF8>(ConvertUTF16toUTF8, {'a', 0x20AC}, 3)},
        {"UTF16toUTF8, pair into 3 bytes",
         Outcome<UTF16, UTF8>(ConvertUTF16toUTF8, {'a', 0xD83D, 0xDE00}, 4)},
        {"UTF8toUTF16, 4 bytes into one unit",
         Outcome<UTF8, UTF16>(ConvertUTF8toUTF16, {'a', 0xF0, 0x9F, 0x98, 0x80}, 2)},
        {"UTF8toUTF32, 2 bytes into none",
         Outcome<UTF8, UTF32>(ConvertUTF8toUTF32, {'a', 0xC3, 0xA9}, 1)},
        {"UTF32toUTF8, 4 bytes into 3",
         Outcome<UTF32, UTF8>(ConvertUTF32toUTF8, {'a', 0x1F600}, 4)},
        {"UTF32toUTF8, replacement into 2",
         Outcome<UTF32, UTF8>(ConvertUTF32toUTF8, {'a', 0x110000}, 3)},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        EXPECT_EQ(row.outcome.status, targetExhausted);
        // One unit even where a surrogate pair or a multi-byte sequence follows, so the source is
        // not left in the middle of a character.
        EXPECT_EQ(row.outcome.nConsumed, 1u);
        EXPECT_EQ(row.outcome.nWritten, 1u);
    }
}

// A caller can resume after a full target, and the pieces add up to the whole conversion.
TEST(ConvertUTF, ResumesAfterTargetExhausted)
{
    // Characters of 1, 2, 3 and 4 bytes, which need 1, 1, 1 and 2 UTF-16 units: 5 in all, the size
    // of the target.
    const std::vector<UTF8> vSource{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80};
    std::vector<UTF16> vTarget(5);
    // Both positions live across the two calls. The second call starts from what the first left in
    // them.
    const UTF8* pSource = vSource.data();
    UTF16* pTarget = vTarget.data();
    const UTF8* const pSourceEnd = vSource.data() + vSource.size();
    // Room for two units takes 'a' and U+00E9. The next character, U+20AC, finds the target full.
    EXPECT_EQ(
        ConvertUTF8toUTF16(&pSource, pSourceEnd, &pTarget, vTarget.data() + 2, strictConversion),
        targetExhausted);
    // 1 byte for 'a' and 2 for U+00E9: the source stands on the lead byte of U+20AC.
    EXPECT_EQ(pSource - vSource.data(), 3);
    // Only the target end moves. The three units now free are exactly U+20AC and the surrogate
    // pair.
    EXPECT_EQ(
        ConvertUTF8toUTF16(&pSource, pSourceEnd, &pTarget, vTarget.data() + 5, strictConversion),
        conversionOK);
    EXPECT_EQ(pSource, pSourceEnd);
    EXPECT_EQ(vTarget, (std::vector<UTF16>{'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
}

// The target has no room either. An empty source must still be conversionOK, so a full target
// matters only when there is a character left to write.
TEST(ConvertUTF, EmptySourceIsComplete)
{
    for (ConversionFlags flags : QOV_BOTH_MODES)
    {
        // The extra parentheses keep the commas of the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((Convert<UTF8, UTF32>(ConvertUTF8toUTF32, {}, 0, flags).status), conversionOK);
        EXPECT_EQ((Convert<UTF32, UTF8>(ConvertUTF32toUTF8, {}, 0, flags).status), conversionOK);
        EXPECT_EQ((Convert<UTF16, UTF32>(ConvertUTF16toUTF32, {}, 0, flags).status), conversionOK);
    }
}

// The three constant tables, range by range.
TEST(ConvertUTF, Tables)
{
    // Both ends belong to the range.
    struct SRange
    {
        int nFirst;
        int nLast;
        int nTrailing;
    };
    // The ranges cover 0x00 to 0xFF without a gap. Continuation bytes count as sequences of one
    // byte, which is why a stray one is found complete and then sourceIllegal rather than
    // sourceExhausted.
    const SRange ranges[] = {
        {0x00, 0x7F, 0}, // ASCII
        {0x80, 0xBF, 0}, // continuation bytes
        {0xC0, 0xDF, 1}, // 2-byte leads
        {0xE0, 0xEF, 2}, // 3-byte leads
        {0xF0, 0xF7, 3}, // 4-byte leads
        {0xF8, 0xFB, 4}, // 5-byte leads
        {0xFC, 0xFF, 5}, // 6-byte leads
    };
    for (const SRange& range : ranges)
    {
        // The counter is an int because a byte-sized one would wrap from 0xFF to 0 and the last
        // range would not end.
        for (int b = range.nFirst; b <= range.nLast; ++b)
        {
            EXPECT_EQ(trailingBytesForUTF8[b], range.nTrailing) << "byte " << b;
        }
    }
    // Indexed by the number of trailing bytes. Each entry is the sum of the marker bits once the
    // bytes are shifted together, to be subtracted at the end. For C3 A9, (0xC3 << 6) + 0xA9 =
    // 0x3169, less 0x3080 is 0xE9. The last two entries are sums modulo 2^32.
    const UTF32 offsets[6] = {0x00000000, 0x00003080, 0x000E2080,
                              0x03C82080, 0xFA082080, 0x82082080};
    // Indexed by the length of the sequence, so entry 0 stands for no bytes and entry 1 adds no
    // mark to ASCII. For U+00E9, 0xE9 >> 6 = 3 with the mark 0xC0 gives the lead byte C3.
    const UTF8 marks[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(offsetsFromUTF8[i], offsets[i]) << i;
    }
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(firstByteMark[i], marks[i]) << i;
    }
}

// Lengths outside 1 to 4 are never legal, whatever the bytes.
TEST(ConvertUTF, IsLegalUTF8Lengths)
{
    // F8 announces five bytes and the rest are continuation bytes, so at length 5 the pattern is
    // complete and the length itself is what is refused.
    const UTF8 bytes[6] = {0xF8, 0x88, 0x80, 0x80, 0x80, 0x80};
    const UTF8 ascii[1] = {'a'};
    EXPECT_FALSE(isLegalUTF8(bytes, 5));
    EXPECT_FALSE(isLegalUTF8(bytes, 6));
    EXPECT_FALSE(isLegalUTF8(ascii, 0));
    EXPECT_TRUE(isLegalUTF8(ascii, 1));
    // Six bytes are more than the five announced, so the refusal does not come from a cut
    // sequence.
    EXPECT_FALSE(isLegalUTF8Sequence(bytes, bytes + 6));
}

// --- The replacing decoder of program output ---------------------------------------------------

// Decodes the bytes in one piece (bFinal) with a target of exactly one unit per byte.
std::wstring DecodeReplacing(const std::string& strBytes, bool bFinal, size_t& nConsumed)
{
    // The extra element holds a mark behind the permitted space. It also gives an empty input a
    // target that is not null.
    std::vector<wchar_t> vTarget(strBytes.size() + 1, L'#');
    const UTF8* pBegin = reinterpret_cast<const UTF8*>(strBytes.data());
    const UTF8* pSource = pBegin;
    // The decoder is told no target end, so its caller must provide one wchar_t for each source
    // byte. It returns the units written and moves pSource behind the bytes it took.
    const size_t nWritten =
        ConvertUTF8toWideReplacing(&pSource, pBegin + strBytes.size(), vTarget.data(), bFinal);
    nConsumed = static_cast<size_t>(pSource - pBegin);
    EXPECT_LE(nWritten, strBytes.size());
    // A changed mark shows a write beyond that space even if the returned count looks right.
    EXPECT_EQ(vTarget[strBytes.size()], L'#') << "wrote past one unit per byte";
    return std::wstring(vTarget.data(), nWritten);
}

// The same bytes are decoded as the last piece and as one that may go on. The two results differ
// just in the rows that end in a cut sequence.
struct SReplacingRow
{
    const char* pszWhat;
    std::string strBytes;
    std::wstring strFinal; // the whole output decoded
    size_t nOpenConsumed;  // bytes taken when more may follow
    std::wstring strOpen;  // and what they give
};

const wchar_t QOV_FFFD = 0xFFFD;

// E2 82 before 'x' begins a possible character and gives one U+FFFD. C0 begins none, so C0 AF
// gives two. After ED only 80 to 9F can follow, so ED A0 gives two at once, even when more may
// follow. Some literals are split because a hexadecimal escape would take a following 'b' as
// another digit.
const SReplacingRow g_replacingRows[] = {
    // Well formed, and U+0000 left out
    {"ASCII", "ab", L"ab", 2, L"ab"},
    {"U+0000 is dropped", std::string("a\0b", 3), L"ab", 3, L"ab"},
    {"one of each length", "\x41\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", L"A\u00e9\u20ac\U0001F600",
     10, L"A\u00e9\u20ac\U0001F600"},
    // A sequence cut by the end of the piece: kept back, or U+FFFD at the very end
    {"two-byte lead at the end", "x\xc3", std::wstring(L"x") + QOV_FFFD, 1, L"x"},
    {"three-byte, two of three", "x\xe2\x82", std::wstring(L"x") + QOV_FFFD, 1, L"x"},
    {"four-byte, three of four", "\xf0\x9f\x98", std::wstring(1, QOV_FFFD), 0, L""},
    // Ill formed: one U+FFFD per maximal subpart, decided at once
    {"byte that never leads",
     "a\xff"
     "b",
     std::wstring(L"a") + QOV_FFFD + L"b", 3, std::wstring(L"a") + QOV_FFFD + L"b"},
    {"lone continuation", "\x80", std::wstring(1, QOV_FFFD), 1, std::wstring(1, QOV_FFFD)},
    {"cut by ASCII",
     "\xe2\x82"
     "x",
     std::wstring(1, QOV_FFFD) + L"x", 3, std::wstring(1, QOV_FFFD) + L"x"},
    {"overlong", "\xc0\xaf", std::wstring(2, QOV_FFFD), 2, std::wstring(2, QOV_FFFD)},
    {"surrogate (ill formed after its lead, not a prefix)", "\xed\xa0", std::wstring(2, QOV_FFFD),
     2, std::wstring(2, QOV_FFFD)},
    {"above U+10FFFF", "\xf4\x90\x80\x80", std::wstring(4, QOV_FFFD), 4, std::wstring(4, QOV_FFFD)},
};

TEST(ConvertUTF, ReplacingDecoderKeepsBackOnlyACutSequence)
{
    for (const SReplacingRow& row : g_replacingRows)
    {
        size_t nConsumed = 0;
        EXPECT_EQ(DecodeReplacing(row.strBytes, true, nConsumed), row.strFinal) << row.pszWhat;
        // A final piece is consumed to its last byte, since a cut sequence has become U+FFFD and
        // nothing is kept back.
        EXPECT_EQ(nConsumed, row.strBytes.size()) << row.pszWhat;
        EXPECT_EQ(DecodeReplacing(row.strBytes, false, nConsumed), row.strOpen) << row.pszWhat;
        EXPECT_EQ(nConsumed, row.nOpenConsumed) << row.pszWhat;
    }
}

// Fed in pieces of every size, with what a piece leaves handed over again, the text decodes
// as it does whole.
TEST(ConvertUTF, ReplacingDecoderInPiecesMatchesTheWhole)
{
    // 22 bytes with sequences of every length, a byte that never leads, a sequence cut by ASCII, a
    // surrogate, the last code point and a lead byte at the very end. The piece sizes of 1 to 5
    // split them at many different places.
    const std::string strBytes = "h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xff\xe2\x82x\xed\xa0\x80"
                                 "\xf4\x8f\xbf\xbf\xc3";
    size_t nConsumed = 0;
    const std::wstring strWhole = DecodeReplacing(strBytes, true, nConsumed);
    for (size_t nPiece = 1; nPiece <= 5; ++nPiece)
    {
        std::wstring strText;
        // Bytes the decoder did not take. They go in front of the next piece, so a split sequence
        // is seen whole in the end.
        std::string strPending;
        for (size_t nFrom = 0; nFrom < strBytes.size(); nFrom += nPiece)
        {
            strPending += strBytes.substr(nFrom, nPiece);
            // True for the last piece alone: with pieces of 5 that is the one from 20, as 25 >=
            // 22. Without it the closing C3 would stay pending and its U+FFFD would be missing.
            const bool bFinal = nFrom + nPiece >= strBytes.size();
            strText += DecodeReplacing(strPending, bFinal, nConsumed);
            // Only the bytes taken are removed. Dropping the rest would lose the start of a split
            // character, and keeping taken bytes would decode them twice.
            strPending.erase(0, nConsumed);
            // An unfinished sequence has at most three bytes, such as F4 8F BF. Four or more would
            // mean that a complete or ill-formed sequence was held back.
            EXPECT_LT(strPending.size(), 4u);
        }
        EXPECT_EQ(strText, strWhole) << "pieces of " << nPiece;
        EXPECT_TRUE(strPending.empty());
    }
}

} // namespace
