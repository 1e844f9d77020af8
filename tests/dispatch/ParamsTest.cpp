// The first stage of argument decoding: the start marker, the split and the escapes.
#include "DispatchFixture.h"
#include "ReferenceSteps.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using qovtest::CHandlerTest;
using List = std::vector<std::wstring>;

// Each row is used twice: the handler's CollectParams and the plain reference in qovref both
// decode pszText, and both results must equal vExpected. Changing a row therefore changes what
// both are held to.
struct CParamsCase
{
    // The complete input, marker included; nothing is put in front of it, so a row can also show a
    // missing or cut-off marker.
    const wchar_t* pszText;
    // An empty list means no marker was found. A list holding one empty string means the marker
    // was there with nothing after it.
    List vExpected;
    const char* pszWhy;
};

// Splitting comes before unescaping, so "a@c@b" stays one argument and becomes "a,b". The escape
// steps run in a fixed order: in "@c@q@c@q@" the quote-c-quote step matches from the third
// character and uses up the marks that "@c@q@c@" would need, which leaves "@c" in front.
const CParamsCase kParamsCases[] = {
    // Markers and the split
    {L"<{vard}>&quot;hello&quot;,&quot;world&quot;", {L"hello", L"world"}, "quoted strings"},
    {L"&lt;{vard}&gt;&quot;a@c@b&quot;,42", {L"a,b", L"42"}, "entity marker, escaped comma"},
    {L"<{vard}>a,,b", {L"a", L"", L"b"}, "empty argument between commas stays"},
    {L"<{vard}>,", {L"", L""}, "a lone comma gives two empty arguments"},
    {L"<{vard}>", {L""}, "marker alone: one empty argument"},
    {L"ignored<{vard}>x,y", {L"x", L"y"}, "lead-in before the marker is dropped"},
    {L"<{vard}>a&lt;{vard}&gt;b", {L"b"}, "the entity marker wins wherever it stands"},
    {L"<{vard}>a,<{vard}>b", {L"a", L"<{vard}>b"}, "a second marker is ordinary text"},
    {L"hello,world", {}, "no marker: no arguments"},
    {L"hello", {}, "no marker: not a list of one"},
    {L"", {}, "empty text"},
    {L"<{vard", {}, "cut-off marker"},
    // &quot; removal
    {L"<{vard}>a&quot;b", {L"ab"}, "&quot; inside an argument is dropped"},
    {L"<{vard}>&quo&quot;t;", {L"&quot;"}, "one pass: a &quot; formed by the removal stays"},
    // The escapes
    {L"<{vard}>&quot;say @q@hi@q@&quot;", {L"say \"hi\""}, "quotes as @q@"},
    {L"<{vard}>it&apos;s,@dq@x@co@y@dq@", {L"it's", L"\"x,y\""}, "apostrophe, @dq@ and @co@"},
    {L"<{vard}>@q@c@q@", {L"\"c\""}, "quote-c-quote, not @q,q@"},
    {L"<{vard}>@c@q@c@", {L"\",\""}, "quote-comma-quote, not comma-q-comma"},
    {L"<{vard}>@@q@", {L"@\""}, "a stray @ before a token"},
    {L"<{vard}>@c@@q@", {L",\""}, "two tokens back to back"},
    {L"<{vard}>@c@c@", {L",c@"}, "replaced text is not rescanned"},
    {L"<{vard}>@@c@@", {L"@,@"}, "stray @ on both sides"},
    {L"<{vard}>&lt;b&gt;@amp@", {L"&lt;b&gt;@amp@"}, "entities and @amp@ are left for later"},
    {L"<{vard}>@x@,@", {L"@x@", L"@"}, "unknown sequences stay"},
    // Order of the escape steps
    {L"<{vard}>@c@q@c@q@", {L"@c\"c\""}, "quote-c-quote (step 4) beats an earlier @c@q@c@"},
    {L"<{vard}>@co@q@", {L",q@"}, "@co@ is undone before @q@ could take its last @"},
    {L"<{vard}>@dq@c@q@", {L"\"c\""}, "@dq@ first; the @q@ it leaves goes last"},
    {L"<{vard}>@q@co@", {L"@q,"}, "@co@ before @q@"},
    {L"<{vard}>&apos;@q@", {L"'\""}, "&apos; and @q@ side by side"},
};

TEST_F(CHandlerTest, DispatchParamsTable)
{
    for (const CParamsCase& row : kParamsCases)
    {
        SCOPED_TRACE(row.pszWhy);
        // A fresh list for each row, because CollectParams appends to what it is given.
        List vParams;
        m_pHandler->CollectParams(row.pszText, vParams);
        EXPECT_EQ(vParams, row.vExpected);
    }
}

TEST_F(CHandlerTest, DispatchParamsAppend)
{
    // The list is appended to; earlier entries are neither decoded nor dropped.
    List vParams = {L"@q@"};
    m_pHandler->CollectParams(L"<{vard}>@q@", vParams);
    // The parentheses keep the macro from taking the comma inside the braces as an argument
    // separator.
    EXPECT_EQ(vParams, (List{L"@q@", L"\""}));
}

TEST_F(CHandlerTest, DispatchParamsLargeText)
{
    // 1 MiB of argument text with 100,000 escapes and 10,000 arguments: every escape is
    // undone, none is missed or doubled at a boundary.
    const std::wstring astrTokens[] = {L"@q@", L"@c@", L"&apos;", L"@co@", L"@dq@"};
    // Paired by index with astrTokens, so both arrays must keep the same order and length.
    const std::wstring astrValues[] = {L"\"", L",", L"'", L",", L"\""};
    std::wstring strText = L"<{vard}>";
    // Starts with one empty entry, since text after the marker is at least one argument even
    // before any comma.
    List vExpected(1);
    for (int i = 0; i < 100000; ++i)
    {
        strText += astrTokens[i % 5] + L"abcde";
        vExpected.back() += astrValues[i % 5] + L"abcde";
        // Every tenth token closes an argument. The "&quot;" after the comma must vanish in
        // decoding, so it is not added to vExpected. The last comma, at i = 99999, opens an entry
        // that holds only the padding added below.
        if (i % 10 == 9)
        {
            strText += L",&quot;";
            vExpected.emplace_back();
        }
    }
    // Guards the unsigned subtraction below against wrapping. The text is 8 characters of marker,
    // 900,000 of tokens and letters and 70,000 of separators, 970,008 in all, which leaves 78,568
    // for padding.
    ASSERT_LT(strText.size(), 1u << 20);
    // Must come before the resize, because it takes the padding length from the size strText still
    // has here.
    vExpected.back().append((1u << 20) - strText.size(), L'x');
    strText.resize(1u << 20, L'x');

    List vParams;
    m_pHandler->CollectParams(strText, vParams);
    ASSERT_EQ(vParams.size(), vExpected.size());
    // Compared as a plain condition so that a failure does not print the huge lists.
    EXPECT_TRUE(vParams == vExpected);
}

// The overlap and random tests take their expected lists from the reference, so it is itself held
// to the hand-written ones here.
TEST_F(CHandlerTest, DispatchParamsReferenceAgreesWithTable)
{
    // The plain step-by-step reference gives the table's lists too.
    for (const CParamsCase& row : kParamsCases)
    {
        SCOPED_TRACE(row.pszWhy);
        EXPECT_EQ(qovref::CollectParams(row.pszText), row.vExpected);
    }
}

// Texts where matches of different steps overlap, touch or share "@" marks.
const wchar_t* const kOverlapCases[] = {
    L"@q@c@q@c@q@",
    L"@c@q@c@q@c@",
    L"@q@c@q@@c@q@c@",
    L"@c@q@c@c@q@c@",
    L"@q@q@q@",
    L"@c@c@c@",
    L"@co@co@",
    L"@dq@dq@",
    L"@co@c@q@c@",
    L"@dq@q@c@q@",
    L"@q@dq@",
    L"@c@co@",
    L"@q@co@q@",
    L"@c@dq@c@",
    L"@@@",
    L"@@q@@c@@",
    L"@c@o@",
    L"@d@q@",
    L"@cq@",
    L"@qc@",
    L"@q@c@q",
    L"q@c@q@",
    L"@c@q@c",
    L"c@q@c@",
    L"@&apos;@",
    L"@c&apos;@",
    L"@c&quot;@",
    L"@q&quot;@c@q@",
    L"@co&quot;@",
    L"@q@c&quot;@q@",
    L"&apo&apos;s;",
    L"&ap&quot;os;",
    L"@c@,@q@",
    L"@q@c,@q@",
    L"@q@c@q@,@c@q@c@",
    L"@dq@co@dq@co@",
    L"@c@q@c@q@c@q@c@",
    L"@q@c@q@c@q@c@q@",
    L"x@q@c@q@x@c@q@c@x",
    L"@@co@@dq@@",
};

TEST_F(CHandlerTest, DispatchParamsOverlapsMatchReference)
{
    for (const wchar_t* pszArgs : kOverlapCases)
    {
        // Without the marker both sides would return empty lists and agree without decoding any
        // escape.
        const std::wstring strText = std::wstring(L"<{vard}>") + pszArgs;
        SCOPED_TRACE(::testing::PrintToString(strText));
        List vParams;
        m_pHandler->CollectParams(strText, vParams);
        EXPECT_EQ(vParams, qovref::CollectParams(strText));
    }
}

struct CRandomParamsCase
{
    // Put before every generated text. When it is empty, a marker appears only if the pieces
    // supply one, so texts with none, one or several occur.
    const wchar_t* pszLeadIn;
    std::vector<std::wstring> vPieces;
    // Inclusive upper bound; a text may also have no pieces at all.
    size_t nMaxPieces;
    uint32_t nSeed;
    const char* pszWhy;
};

TEST_F(CHandlerTest, DispatchParamsRandomMatchReference)
{
    // The last row cuts the entities into pieces so that removal can form new ones: "&", "&quot;"
    // and "quot;" in a row leave "&quot;", which must stay.
    const CRandomParamsCase rows[] = {
        {L"<{vard}>",
         {L"@", L"c", L"q", L"o", L"d", L",", L"&quot;", L"&apos;", L"x"},
         24,
         20261222,
         "escape letters and marks"},
        {L"<{vard}>", {L"@", L"c", L"q", L"@q@", L"@c@"}, 16, 7, "dense tokens"},
        {L"",
         {L"@", L"c", L"q", L"&", L"quot;", L"apos;", L"<{vard}>", L"&lt;{vard}&gt;", L",", L"x"},
         20,
         42,
         "markers and pieces of entities"},
    };
    for (const CRandomParamsCase& row : rows)
    {
        SCOPED_TRACE(row.pszWhy);
        // Built anew for each row, so a row's texts depend only on its own pieces and seed, and a
        // failure can be repeated.
        qovref::CPieceGenerator generator(row.vPieces, row.nSeed);
        int nFailures = 0;
        // Stops a row after five mismatches, so one broken rule does not flood the log with
        // thousands of reports.
        for (int i = 0; i < 20000 && nFailures < 5; ++i)
        {
            const std::wstring strText = row.pszLeadIn + generator.Next(row.nMaxPieces);
            List vParams;
            m_pHandler->CollectParams(strText, vParams);
            const List vExpected = qovref::CollectParams(strText);
            if (vParams != vExpected)
            {
                ++nFailures;
                ADD_FAILURE() << ::testing::PrintToString(strText) << " gives "
                              << ::testing::PrintToString(vParams) << ", expected "
                              << ::testing::PrintToString(vExpected);
            }
        }
    }
}

} // namespace
