// Call dispatch: the handler's own calls, module lookup and its reports, the second stage of
// argument decoding, result encoding, form ids from movies and the ExternalInterface entry.
#include "DispatchFixture.h"
#include "ReferenceSteps.h"
#include "qov/CommandsPlugin.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

using List = std::vector<std::wstring>;

// The trailing dot is part of the constant, so Call can append a bare method name: "args" becomes
// qov.Test.Echo.args.
constexpr const wchar_t* kEcho = L"qov.Test.Echo.";

// Gives each test a handler with the echo bundle loaded and two forms: id 0 without the
// flash9ready flag and id 3 with it. The tests pick the form id to choose whether backslashes in
// an answer are doubled. The forms are members, so they still exist when the base TearDown
// releases the handler.
class CDispatchTest : public qovtest::CHandlerTest
{
protected:
    void SetUp() override
    {
        // The base SetUp has to run first: it fetches m_pHandler, which LoadEcho and Add_Form use,
        // and installs the recorder that fills m_vAlerts.
        CHandlerTest::SetUp();
        // A failed ASSERT inside LoadEcho only leaves LoadEcho. This wrapper turns it into a
        // return from SetUp as well, and googletest then skips the test body instead of running it
        // without the bundle.
        ASSERT_NO_FATAL_FAILURE(LoadEcho());
        m_form3.m_bFlash9Ready = true;
        m_pHandler->Add_Form(0, &m_form0);
        m_pHandler->Add_Form(3, &m_form3);
    }

    // Sends a call to the echo module through the direct entry. The form id stays text because
    // reading it as a number is part of what the tests check.
    std::wstring Call(const std::wstring& strMethod, const std::wstring& strFormID,
                      const std::wstring& strArgs)
    {
        return m_pHandler->OnExecuteCommand(kEcho + strMethod, strFormID, strArgs);
    }

    // How many echo commands have run so far (the asking call not counted).
    int Runs() { return std::stoi(Call(L"runs", L"0", L"")); }

    // The names and the third argument of m_form3 reappear in the answer of qov.initforms, as
    // "main" with "standard" and "popup" with "transparent". DispatchEncodingWithoutForm spells
    // that list out, so changing them here breaks its expected texts.
    CRecordingForm m_form0{0, L"main"};
    CRecordingForm m_form3{3, L"popup", true};
};

// One direct call: the three texts that go in, the answer that must come out and the report, if
// any.
struct CCallCase
{
    const wchar_t* pszCommand;
    const wchar_t* pszFormID;
    const wchar_t* pszArgs;
    const wchar_t* pszAnswer;
    const wchar_t* pszReport; // the message of the one box shown, or null for none
};

// The last dot splits a command into module and method. "qov.Test.Echo." therefore has an empty
// method, ".hasEI" an empty module, and a name with no dot at all is answered with the empty text
// and no box. Case counts: qov.HasEI is not the handler's own qov.hasEI, so it is looked up as
// method HasEI of a module "qov", which does not exist. The echo command args answers the argument
// count, a colon and the arguments joined by a bar, so "a,b" gives 2:a|b.
const CCallCase kCallCases[] = {
    // The handler's own calls
    {L"qov.hasEI", L"5", L"<{vard}>junk", L"yes", nullptr},
    {L"qov.hasEI", L"-7", L"", L"yes", nullptr},
    {L"qov.initppsv", L"0", L"x", L"invalid", nullptr},
    {L"qov.flash9ready", L"42", L"", L"", nullptr},
    {L"qov.flash9ready", L"-1", L"", L"", nullptr},
    // Names without a module
    {L"getlocalTime", L"0", L"", L"", nullptr},
    {L"", L"", L"", L"", nullptr},
    // Missing modules and methods
    {L"qov.Nothing.x", L"0", L"", L"", L"Error: couldn't locate runtime module: qov.Nothing"},
    {L"qov.Test.Echo.nosuch", L"0", L"", L"",
     L"Error: couldn't locate method 'nosuch' in runtime module: qov.Test.Echo"},
    {L"qov.Test.Echo.", L"0", L"", L"",
     L"Error: couldn't locate method '' in runtime module: qov.Test.Echo"},
    {L"qov.Test.Echo.Args", L"0", L"", L"",
     L"Error: couldn't locate method 'Args' in runtime module: qov.Test.Echo"},
    {L"qov.HasEI", L"0", L"", L"", L"Error: couldn't locate runtime module: qov"},
    {L".hasEI", L"0", L"", L"", L"Error: couldn't locate runtime module: "},
    {L"qov.<\"b\">.x", L"0", L"", L"", L"Error: couldn't locate runtime module: qov.<\"b\">"},
    // Module lookup comes before the form: a bad form id still gets the report
    {L"qov.Nothing.x", L"-1", L"", L"", L"Error: couldn't locate runtime module: qov.Nothing"},
    // A call that reaches its command
    {L"qov.Test.Echo.args", L"0", L"<{vard}>a,b", L"2:a|b", nullptr},
};

TEST_F(CDispatchTest, DispatchCallTable)
{
    for (const CCallCase& row : kCallCases)
    {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(row.pszCommand)));
        // The recorder appends to m_vAlerts, so boxes of an earlier row would otherwise be counted
        // for this one.
        m_vAlerts.clear();
        EXPECT_EQ(m_pHandler->OnExecuteCommand(row.pszCommand, row.pszFormID, row.pszArgs),
                  row.pszAnswer);
        // A row without a report must leave the list empty, and there is then no box to look into
        // below.
        if (!row.pszReport)
        {
            EXPECT_TRUE(m_vAlerts.empty());
            continue;
        }
        // Fatal on purpose: the checks below index the first box, which must exist.
        ASSERT_EQ(m_vAlerts.size(), 1u);
        EXPECT_EQ(m_vAlerts[0].strMessage, row.pszReport);
        EXPECT_EQ(m_vAlerts[0].strHeader, L"RUNTIME ERROR");
        EXPECT_EQ(m_vAlerts[0].nFlags, 0x0108u);
    }
}

// Covers the cut in both report texts, module and method, and the length at which nothing is cut.
TEST_F(CDispatchTest, DispatchReportCutsLongNames)
{
    // A name from the movie is shown up to 256 characters, then an ellipsis.
    const std::wstring strLong(1000000, L'm');
    const std::wstring strShown = std::wstring(256, L'm') + L"\u2026";
    // The limit applies to the whole module name, prefix included: "qov." takes 4 of the 256
    // characters, which leaves 252 for the letter m. The method name has no such prefix, so it
    // shows 256 of them. The last case is exactly 256 long and must appear whole, without an
    // ellipsis.
    const std::pair<std::wstring, std::wstring> aCases[] = {
        {L"qov." + strLong + L".x",
         L"Error: couldn't locate runtime module: qov." + std::wstring(252, L'm') + L"\u2026"},
        {L"qov.Test.Echo." + strLong,
         L"Error: couldn't locate method '" + strShown + L"' in runtime module: qov.Test.Echo"},
        {L"qov.Test.Echo." + std::wstring(256, L'm'), L"Error: couldn't locate method '" +
                                                          std::wstring(256, L'm') +
                                                          L"' in runtime module: qov.Test.Echo"},
    };
    for (const auto& [strCommand, strReport] : aCases)
    {
        m_vAlerts.clear();
        EXPECT_EQ(m_pHandler->OnExecuteCommand(strCommand, L"0", L""), L"");
        ASSERT_EQ(m_vAlerts.size(), 1u);
        EXPECT_EQ(m_vAlerts[0].strMessage, strReport);
    }
}

// A name that is registered with a null module differs from an unknown name: the call still
// answers the empty text, but no box is shown.
TEST_F(CDispatchTest, DispatchRegistryEntryWithoutModule)
{
    m_pHandler->AddPluginLookup(L"qov.Empty", nullptr);
    EXPECT_EQ(m_pHandler->OnExecuteCommand(L"qov.Empty.x", L"0", L""), L"");
    EXPECT_TRUE(m_vAlerts.empty());
}

// A command that calls the handler again on the same thread, through both entries, before it
// answers or throws: the inner calls and the outer one each keep their own names, arguments and
// answers.
class CNestingCommand : public CCommand
{
public:
    // The name is a parameter so that the same class can serve as "outer", which answers, and as
    // "throwing", which does not.
    CNestingCommand(CCommandsHandler& handler, const wchar_t* pszName, bool bThrow)
        : m_handler(handler), m_strName(pszName), m_bThrow(bThrow)
    {
    }
    // Both inner calls finish before this command writes its own result. If the handler kept the
    // outer call's name, arguments or answer in a place that inner calls share, the outer answer
    // or the error report would show the leaf's texts instead.
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>& vArgs) override
    {
        // What comes back is already encoded for a movie: the leaf's quoted text arrives with its
        // outer quotes as &quot; and is stored in that form.
        m_vInner.push_back(m_handler.OnExecuteCommand(L"qov.Nest.leaf", L"0", L"<{vard}>inner"));
        // The same leaf through the request entry, with the marker's brackets and the quotes
        // escaped as a movie sends them. The quotes are dropped in decoding, so the leaf sees the
        // argument ei.
        m_vInner.push_back(m_handler.OnExecuteCommandEI(
            L"<invoke name=\"qov.Nest.leaf\"><arguments><string>0</string>"
            L"<string>&lt;{vard}&gt;&quot;ei&quot;</string></arguments></invoke>"));
        // Throwing comes after the nested calls, so the handler must still know the outer
        // command's name when it writes the report.
        if (m_bThrow)
        {
            throw std::runtime_error("after nesting");
        }
        // The result is built in the member because the returned pointer must stay valid after
        // this method ends. The guard covers a call without arguments, where vArgs[0] would not
        // exist.
        m_strReturn = L"\"outer " + (vArgs.empty() ? std::wstring() : vArgs[0]) + L"\"";
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return m_strName; }

    CCommandsHandler& m_handler;
    std::wstring m_strName;
    bool m_bThrow;
    // Grows by two answers per run and is not cleared, so a test has to compare it before it runs
    // the command a second time.
    List m_vInner;
};

// The innermost command. It puts its first argument into its answer, which shows whose arguments
// reached it, and calls nothing further.
class CLeafCommand : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>& vArgs) override
    {
        m_strReturn = L"\"leaf " + (vArgs.empty() ? std::wstring() : vArgs[0]) + L"\"";
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"leaf"; }
};

// A module made in the test itself rather than loaded from a bundle, so that the test can reach
// its command objects directly. The constructor creates the two nesting commands and Initialise
// hands them to the command map, which owns them from then on.
class CNestModule : public CCommandsPlugin
{
public:
    explicit CNestModule(CCommandsHandler& handler)
        : CCommandsPlugin(L"qov", L"1.0.0", L"qov.Nest", true),
          m_pOuter(new CNestingCommand(handler, L"outer", false)),
          m_pThrowing(new CNestingCommand(handler, L"throwing", true))
    {
    }
    bool Initialise() override
    {
        AddCommand(m_pOuter);
        AddCommand(m_pThrowing);
        AddCommand(new CLeafCommand());
        return true;
    }
    void OnUpdate() override {}

    // Plain observers once Initialise has run: the command map deletes the objects on release, so
    // these pointers must not be used after that.
    CNestingCommand* m_pOuter;
    CNestingCommand* m_pThrowing;
};

// Runs nesting calls through both entries, first with commands that answer and then with one that
// throws.
TEST_F(CDispatchTest, DispatchCallsNestedInACommand)
{
    CNestModule module(*m_pHandler);
    ASSERT_TRUE(module.Initialise());
    // Enters the module by hand under its own name, without RegisterPlugin, so that qov.Nest can
    // be found like a loaded module.
    m_pHandler->AddPluginLookup(module.m_strName, &module);
    CRecordingForm form(0);
    m_pHandler->Add_Form(0, &form);

    // The argument decodes to first, the command answers "outer first" in quotes, and encoding
    // turns those outer quotes into &quot;.
    EXPECT_EQ(m_pHandler->OnExecuteCommandEI(
                  L"<invoke name=\"qov.Nest.outer\"><arguments><string>0</string>"
                  L"<string>&lt;{vard}&gt;&quot;first&quot;</string></arguments></invoke>"),
              L"&quot;outer first&quot;");
    // Checked before the next call to outer, which appends two more answers to the same list.
    EXPECT_EQ(module.m_pOuter->m_vInner, (List{L"&quot;leaf inner&quot;", L"&quot;leaf ei&quot;"}));
    EXPECT_EQ(m_pHandler->OnExecuteCommand(L"qov.Nest.outer", L"0", L"<{vard}>second"),
              L"&quot;outer second&quot;");

    // An exception from a command must not leave the handler: the caller gets the empty text and
    // the user gets one box with the full command name and the exception's message.
    EXPECT_EQ(m_pHandler->OnExecuteCommandEI(L"<invoke name=\"qov.Nest.throwing\"><arguments>"
                                             L"<string>0</string><string></string></arguments>"
                                             L"</invoke>"),
              L"");
    ASSERT_EQ(m_vAlerts.size(), 1u);
    EXPECT_EQ(m_vAlerts[0].strMessage, L"Error: qov.Nest.throwing threw: after nesting");
    // The form and the module are locals of this test, while the handler lives on and is released
    // only in TearDown. Both entries are taken out here so that it holds no pointer to either
    // after the body returns.
    m_pHandler->Delete_Form(0);
    m_pHandler->m_mapPlugins.erase(module.m_strName);
}

// One argument text and the list that must arrive at the command once both decoding stages are
// done.
struct CArgsCase
{
    const wchar_t* pszArgs; // after the start marker
    List vExpected;
    const char* pszWhy;
};

// In these literals a backslash-quote pair is two characters of input. The order of steps decides
// most rows. For the fourth, the first stage has already turned @q@ into a quote, so the text is a
// pair followed by a quote; cutting the front pair leaves one character, too short to hold a pair
// at the back. For @amp@lt; the search for &lt; finds nothing, then @amp@ becomes an ampersand,
// and the resulting &lt; stays as text.
const CArgsCase kSecondStageCases[] = {
    {L"\\\"abc\\\"", {L"abc"}, "backslash-quote cut from both ends"},
    {L"\\\"", {L""}, "a lone backslash-quote goes"},
    {L"\\\"\\\"", {L""}, "two pairs: the front one, then the back one"},
    {L"\\\"@q@", {L"\""}, "one character left after the front pair stays"},
    {L"a\\\"b", {L"a\\\"b"}, "a pair inside stays"},
    {L"x", {L"x"}, "one character"},
    {L"\\", {L"\\"}, "a lone backslash"},
    {L"a&lt;b&gt;", {L"a<b>"}, "angle brackets"},
    {L"\\\"&lt;\\\"", {L"<"}, "pairs cut before the entities are undone"},
    {L"@amp@lt;", {L"&lt;"}, "&lt; is undone before @amp@"},
    {L"@amp@&lt;", {L"&<"}, "both, side by side"},
    {L"&@amp@gt;", {L"&&gt;"}, "an ampersand made by @amp@ starts no entity"},
    {L"@amp@amp@", {L"&amp@"}, "@amp@ is not rescanned"},
    {L"@amp@quot;", {L"&quot;"}, "&quot; is dropped before this stage, so this one stays"},
    {L"a,\\\"b\\\",&gt;", {L"a", L"b", L">"}, "every argument gets the stage"},
};

// Each row is checked twice, against the handler and against the reference steps. The second check
// makes the reference fit to judge the random texts of DispatchDecodingRandomMatchReference.
TEST_F(CDispatchTest, DispatchSecondStageTable)
{
    for (const CArgsCase& row : kSecondStageCases)
    {
        SCOPED_TRACE(row.pszWhy);
        EXPECT_EQ(Call(L"args", L"0", std::wstring(L"<{vard}>") + row.pszArgs),
                  qovecho::EncodeList(row.vExpected));
        // The reference works in the same two stages: CollectParams splits and decodes the list,
        // then SecondStage is applied to each argument by itself.
        List vReference = qovref::CollectParams(std::wstring(L"<{vard}>") + row.pszArgs);
        for (std::wstring& strArg : vReference)
        {
            strArg = qovref::SecondStage(strArg);
        }
        EXPECT_EQ(vReference, row.vExpected);
    }
}

// One command result, the form that asks for it and the text the movie must receive.
struct CEncodeCase
{
    const wchar_t* pszResult;
    const wchar_t* pszFormID; // 0: backslashes doubled, 3: flash9ready
    const wchar_t* pszEncoded;
    const char* pszWhy;
};

// A result that starts with [ or ends with ] counts as an array, and all its quotes become &quot;.
// Otherwise only a quote at the very start or end does, and the others become @q@. So say "hi"
// gives @q@ for its first quote and &quot; for its last, while a quoted value inside angle
// brackets has no outer quote and gives @q@ twice. Backslashes are doubled independently of this.
// The literals with values above U+10FFFF need a 32-bit wchar_t, and they are split because a
// following b would be read as another hex digit.
const CEncodeCase kEncodeCases[] = {
    // Strings
    {L"\"abc\"", L"0", L"&quot;abc&quot;", "outer quotes"},
    {L"\"say \"hi\"\"", L"0", L"&quot;say @q@hi@q@&quot;", "inner quotes of a string"},
    {L"say \"hi\" now", L"0", L"say @q@hi@q@ now", "quotes without outer ones"},
    {L"say \"hi\"", L"0", L"say @q@hi&quot;", "the last quote is an outer one before step 3"},
    {L"\"", L"0", L"&quot;", "a lone quote"},
    {L"\"\"", L"0", L"&quot;&quot;", "two quotes"},
    {L"\"[a\"", L"0", L"&quot;[a&quot;", "a quoted [ is no array"},
    // Arrays
    {L"[\"a\",\"b\"]", L"0", L"[&quot;a&quot;,&quot;b&quot;]", "array keeps its quotes"},
    {L"[\"a\"", L"0", L"[&quot;a&quot;", "[ first is enough"},
    {L"\"a\"]", L"0", L"&quot;a&quot;]", "] last is enough"},
    // Angle brackets
    {L"a<b", L"0", L"a&lt;b", "less-than"},
    {L"<\"x\">", L"0", L"&lt;@q@x@q@&gt;", "brackets around a quoted value"},
    // Backslashes
    {L"\\", L"0", L"\\\\", "doubled for a form without the flag"},
    {L"\\", L"3", L"\\", "single for a flash9ready form"},
    {L"a\\\"b", L"0", L"a\\\\@q@b", "backslash before an inner quote"},
    {L"\"\\\"", L"0", L"&quot;\\\\&quot;", "backslash between outer quotes"},
    {L"&quot;", L"0", L"&quot;", "ampersands are left alone"},
    // Characters UTF-8 cannot carry: each one becomes U+FFFD, the rest stays whole.
    {L"\"on\xDC00\"", L"0", L"&quot;on\xFFFD&quot;", "a lone low surrogate"},
    {L"\xD800]", L"0", L"\xFFFD]", "a lone high surrogate before the last character"},
    {L"a\x110000"
     L"b\xFFFFFF",
     L"0",
     L"a\xFFFD"
     L"b\xFFFD",
     "values above U+10FFFF"},
    {L"\xD7FF\xE000\x10FFFF", L"0", L"\xD7FF\xE000\x10FFFF", "the scalars around them"},
    // Empty
    {L"", L"0", L"", "stays empty"},
};

TEST_F(CDispatchTest, DispatchResultEncodingTable)
{
    for (const CEncodeCase& row : kEncodeCases)
    {
        SCOPED_TRACE(row.pszWhy);
        // The echo command ret answers its argument. Escape protects the raw result on the way in,
        // so that argument decoding gives back exactly pszResult and the row tests the encoding
        // alone.
        EXPECT_EQ(Call(L"ret", row.pszFormID, L"<{vard}>" + qovecho::Escape(row.pszResult)),
                  row.pszEncoded);
        // Holds the reference to the same table. The id is compared with a std::wstring because
        // comparing two wide literals directly would compare their addresses, not their
        // characters.
        EXPECT_EQ(qovref::EncodeResult(row.pszResult, row.pszFormID == std::wstring(L"0")),
                  row.pszEncoded);
    }
}

// The marker codes are offered in fragments, such as a bare @ next to c or q, so that random joins
// produce whole codes, broken ones and ones that overlap.
TEST_F(CDispatchTest, DispatchDecodingRandomMatchReference)
{
    // Both decoding stages, end to end, against one replacement pass per step.
    qovref::CPieceGenerator generator({L"@", L"c", L"q", L"o", L"d", L",", L"&quot;", L"&apos;",
                                       L"x", L"\\", L"\"", L"&lt;", L"&gt;", L"&", L"lt;", L"amp",
                                       L"@amp@"},
                                      611);
    // Five failures end the loop, which keeps a systematic error from flooding the output with
    // thousands of reports.
    int nFailures = 0;
    for (int i = 0; i < 5000 && nFailures < 5; ++i)
    {
        const std::wstring strText = L"<{vard}>" + generator.Next(20);
        // Expected values are computed from the same text, independently of the handler: split
        // first, then the second stage per argument.
        List vExpected = qovref::CollectParams(strText);
        for (std::wstring& strArg : vExpected)
        {
            strArg = qovref::SecondStage(strArg);
        }
        const std::wstring strAnswer = Call(L"args", L"3", strText);
        if (strAnswer != qovecho::EncodeList(vExpected))
        {
            ++nFailures;
            ADD_FAILURE() << ::testing::PrintToString(strText) << " gives "
                          << ::testing::PrintToString(strAnswer) << ", expected "
                          << ::testing::PrintToString(vExpected);
        }
    }
}

// The pieces are the characters the encoding treats specially plus a few it must leave alone,
// among them an @q@ that is already in the result.
TEST_F(CDispatchTest, DispatchEncodingRandomMatchReference)
{
    // The result encoding against one replacement pass per step, for a form without the flag
    // (0) and one with it (3).
    qovref::CPieceGenerator generator(
        {L"\"", L"[", L"]", L"<", L">", L"\\", L"x", L"&", L";", L"@q@"}, 97);
    int nFailures = 0;
    for (int i = 0; i < 5000 && nFailures < 5; ++i)
    {
        const std::wstring strResult = generator.Next(12);
        // Each random result goes to both forms, so a mistake tied to the doubling of backslashes
        // shows up as a failure for one form id only.
        for (const bool bFlag : {false, true})
        {
            const std::wstring strAnswer =
                Call(L"ret", bFlag ? L"3" : L"0", L"<{vard}>" + qovecho::Escape(strResult));
            // The second argument asks for doubled backslashes, which is the opposite of the
            // form's flag.
            const std::wstring strExpected = qovref::EncodeResult(strResult, !bFlag);
            if (strAnswer != strExpected)
            {
                ++nFailures;
                ADD_FAILURE() << ::testing::PrintToString(strResult) << " (form " << (bFlag ? 3 : 0)
                              << ") gives " << ::testing::PrintToString(strAnswer) << ", expected "
                              << ::testing::PrintToString(strExpected);
            }
        }
    }
}

// The two-character piece yz and the lone surrogate, which becomes U+FFFD, vary the lengths, so
// that the rewrites do not fall at regular positions.
TEST_F(CDispatchTest, DispatchLongEncodingsMatchReference)
{
    // Answers long enough to be written in several stretches, each rewrite landing anywhere
    // near where one stretch ends and the next begins.
    qovref::CPieceGenerator generator({L"\"", L"<", L">", L"\\", L"x", L"yz", L"\xD800", L"@q@"},
                                      4096);
    int nFailures = 0;
    for (int i = 0; i < 300 && nFailures < 5; ++i)
    {
        const std::wstring strResult = generator.Next(3000);
        const std::wstring strAnswer = Call(L"ret", L"0", L"<{vard}>" + qovecho::Escape(strResult));
        const std::wstring strExpected = qovref::EncodeResult(strResult, true);
        if (strAnswer != strExpected)
        {
            ++nFailures;
            // Reports only the length and the case number, since a text of this size would be
            // unreadable in the output.
            ADD_FAILURE() << "result of " << strResult.size() << " characters, case " << i;
        }
    }
}

// The results are built with explicit lengths because a std::wstring made from the bare literal
// would itself stop at the first NUL.
TEST_F(CDispatchTest, DispatchAnswerEndsAtTheCommandsFirstNul)
{
    // A command hands back its characters as a C string: they end at the first NUL. A text of
    // the handler's own (the forms list here) is whole.
    const std::wstring aResults[] = {
        std::wstring(L"\"ab\0cd\"", 7), // the closing quote is cut off
        std::wstring(L"\0abc", 4),      // nothing before it
        std::wstring(L"[a\0]", 4),      // still an array: its first character says so
        std::wstring(L"a\"b\0\0\"", 6), // two NULs
        std::wstring(600, L'<') + std::wstring(1, L'\0') + L"x", // beyond the first stretch
    };
    for (const std::wstring& strResult : aResults)
    {
        // Only the first eight characters go into the trace, which keeps the result of 600
        // brackets short.
        SCOPED_TRACE(::testing::PrintToString(strResult.substr(0, 8)));
        // The text is cut first and encoded afterwards. For the first result only "ab with its
        // opening quote is left, so one &quot; is expected and none at the end. Where a NUL comes
        // first, the answer is empty.
        EXPECT_EQ(Call(L"ret", L"0", L"<{vard}>" + qovecho::Escape(strResult)),
                  qovref::EncodeResult(strResult.substr(0, strResult.find(L'\0')), true));
    }
    // The explicit length keeps the NUL and the b behind it in the form's name.
    CRecordingForm form(5, std::wstring(L"a\0b", 3));
    m_pHandler->Add_Form(5, &form);
    // Searches for this form's part of the list instead of comparing the whole, as the other forms
    // are listed too.
    EXPECT_NE(m_pHandler->OnExecuteCommand(L"qov.initforms", L"5", L"")
                  .find(std::wstring(L"a\0b", 3) + L"&lt;{!z!}&gt;standard"),
              std::wstring::npos);
    // The form is a local, so it is taken out before it goes out of scope.
    m_pHandler->Delete_Form(5);
}

// The same call is made before and after qov.flash9ready, so the flag is the one thing that can
// change its answer.
TEST_F(CDispatchTest, DispatchFlash9Ready)
{
    CRecordingForm form7(7);
    m_pHandler->Add_Form(7, &form7);
    const std::wstring strArgs = L"<{vard}>" + qovecho::Escape(L"a\\b");
    EXPECT_EQ(Call(L"ret", L"7", strArgs), L"a\\\\b");
    // The answer is empty, as it is for an id without a form; the effect is visible only on the
    // form that asked.
    EXPECT_EQ(m_pHandler->OnExecuteCommand(L"qov.flash9ready", L"7", L""), L"");
    EXPECT_TRUE(form7.m_bFlash9Ready);
    // Setting the flag for form 7 must not reach the other registered forms.
    EXPECT_FALSE(m_form0.m_bFlash9Ready);
    EXPECT_EQ(Call(L"ret", L"7", strArgs), L"a\\b");
}

// A form id as text and whether the call gets as far as its command.
struct CFormIDCase
{
    const wchar_t* pszFormID;
    bool bRuns;
    const char* pszWhy;
};

// The id is read as leading digits, and text without any counts as 0. Both "abc" and "0x3"
// therefore reach form 0, the second one not form 3. A number too large for an id is not wrapped
// around, which could hit a registered form by accident.
const CFormIDCase kFormIDCases[] = {
    {L"0", true, "registered form"},
    {L"3", true, "registered form with the flag"},
    {L"abc", true, "no digits read as 0"},
    {L"0x3", true, "reading stops at x: 0"},
    {L"9", false, "no form under the id"},
    {L"-1", false, "negative id"},
    {L"-2147483648", false, "the most negative id"},
    {L"99999999999", false, "saturates to the largest id, which has no form"},
};

// An empty answer alone would not prove that the command was skipped, so the test also counts how
// many echo commands ran.
TEST_F(CDispatchTest, DispatchFormIDTable)
{
    for (const CFormIDCase& row : kFormIDCases)
    {
        SCOPED_TRACE(row.pszWhy);
        const int nBefore = Runs();
        const std::wstring strAnswer = Call(L"args", row.pszFormID, L"<{vard}>x");
        EXPECT_EQ(strAnswer, row.bRuns ? L"1:x" : L"");
        // Asking for the count is itself an echo command, left out of its own answer but included
        // in the next one. With nBefore at 4, the second answer is 5 if args did not run and 6 if
        // it did.
        EXPECT_EQ(Runs(), nBefore + 1 + (row.bRuns ? 1 : 0));
        // A missing form is silent, unlike a missing module or method.
        EXPECT_TRUE(m_vAlerts.empty());
    }
}

// qov.initforms answers even when no form has the asking id, which makes it possible to see how an
// answer is encoded in that case.
TEST_F(CDispatchTest, DispatchEncodingWithoutForm)
{
    // The forms list carries a backslash; the asking id decides whether it is doubled.
    CRecordingForm form5(5, L"a\\b");
    m_pHandler->Add_Form(5, &form5);
    // The part shared by all rows: the forms with ids 0 and 3. Within an entry the fields are
    // separated by one marker, and another marker with a second exclamation mark ends the entry.
    // Their angle brackets appear here as entities because the answer is encoded.
    const std::wstring strList = L"main&lt;{!z!}&gt;standard&lt;{!z!!}&gt;"
                                 L"popup&lt;{!z!}&gt;transparent&lt;{!z!!}&gt;";
    // When the asking id belongs to form 5, its entry carries the extra field thisForm and the
    // backslash in its name is doubled. For an unknown id there is neither, so a missing form is
    // treated like one that has the flag.
    const struct
    {
        const wchar_t* pszFormID;
        std::wstring strAnswer;
    } rows[] = {
        // A registered form without the flag: doubled, and marked
        {L"5", strList + L"a\\\\b&lt;{!z!}&gt;standard&lt;{!z!}&gt;thisForm&lt;{!z!!}&gt;"},
        // No form under the id: single
        {L"9", strList + L"a\\b&lt;{!z!}&gt;standard&lt;{!z!!}&gt;"},
        // A negative id counts as no form
        {L"-2", strList + L"a\\b&lt;{!z!}&gt;standard&lt;{!z!!}&gt;"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(row.pszFormID)));
        EXPECT_EQ(m_pHandler->OnExecuteCommand(L"qov.initforms", row.pszFormID, L""),
                  row.strAnswer);
    }
}

// One request as the movie's ExternalInterface sends it, with the expected answer and the number
// of boxes.
struct CRequestCase
{
    const wchar_t* pszRequest;
    std::wstring strAnswer;
    size_t nReports;
    const char* pszWhy;
};

// The command name is the text between the first two double quotes. With returntype in front, that
// text is xml, which has no dot and so gives an empty answer without a box. The first two string
// elements are the form id and the arguments. Where the id's element is closed late, its text
// starts with 0 and runs on over the argument; it still reads as form 0, but no second string is
// left, so args answers "0:". Tags that are missing or cut short do not count as errors by
// themselves.
const CRequestCase kRequestCases[] = {
    {L"<invoke name=\"qov.Test.Echo.args\" returntype=\"xml\"><arguments><string>0</string>"
     L"<string>&lt;{vard}&gt;&quot;/Volumes/Data&quot;</string></arguments></invoke>",
     qovecho::EncodeList({L"/Volumes/Data"}), 0, "form id and argument strings"},
    {L"<invoke name=\"qov.hasEI\" returntype=\"xml\"><arguments></arguments></invoke>", L"yes", 0,
     "handler's own call, no strings"},
    {L"<invoke name=qov.hasEI><string>0</string></invoke>", L"", 0, "no double quote at all"},
    {L"<invoke name=\"qov.hasEI>", L"", 0, "one double quote: empty name"},
    {L"<invoke returntype=\"xml\" name=\"qov.hasEI\">", L"", 0, "an attribute before the name"},
    {L"<invoke name=\"qov.Test.Echo.args\"><arguments><string>0</string></arguments></invoke>",
     L"0:", 0, "form id only: no argument text"},
    {L"<invoke name=\"qov.Test.Echo.args\"><string>0</string><string>&lt;{vard}&gt;x", L"0:", 0,
     "argument string not closed"},
    {L"<invoke name=\"qov.Test.Echo.args\"><string>0<string>&lt;{vard}&gt;x</string>", L"0:", 0,
     "form id string closed late: it holds the argument, which is then missing"},
    {L"<invoke name=\"qov.Test.Echo.args\"><string>3</string><string>&lt;{vard}&gt;a,b</string>"
     L"<string>c</string></invoke>",
     L"2:a|b", 0, "a third string is ignored"},
    {L"<invoke name=\"qov.Test.Echo.args\"><string>0</string><string><{vard}>&amp;</string>",
     qovecho::EncodeList({L"&amp;"}), 0, "other entities arrive as they are"},
    {L"<invoke name=\"qov.Test.Echo.args\"><string>9</string><string>&lt;{vard}&gt;x</string>", L"",
     0, "form id with no form"},
    {L"<invoke name=\"qov.Nothing.x\"></invoke>", L"", 1, "missing module is reported"},
    {L"", L"", 0, "empty request"},
};

TEST_F(CDispatchTest, DispatchExternalInterfaceTable)
{
    for (const CRequestCase& row : kRequestCases)
    {
        SCOPED_TRACE(row.pszWhy);
        m_vAlerts.clear();
        EXPECT_EQ(m_pHandler->OnExecuteCommandEI(row.pszRequest), row.strAnswer);
        // Compares the count only; the wording of the reports is checked in DispatchCallTable.
        EXPECT_EQ(m_vAlerts.size(), row.nReports);
    }
}

// There is no reference here: the test checks properties that must hold for whatever the random
// request means.
TEST_F(CDispatchTest, DispatchRandomRequestsTripNothing)
{
    // Requests pieced together from names, form ids, markers and escapes: none may stop the
    // process, every answer comes back encoded (no bare quote or angle bracket), and every
    // box shown is a runtime error report.
    qovref::CPieceGenerator generator({L"\"",
                                       L"<string>",
                                       L"</string>",
                                       L"<invoke name=",
                                       L"qov.Test.Echo.args",
                                       L"qov.Test.Echo.ret",
                                       L"qov.Test.Echo.runs",
                                       L"qov.hasEI",
                                       L"qov.initforms",
                                       L"qov.initppsv",
                                       L"qov.flash9ready",
                                       L"qov.Nothing.x",
                                       L".",
                                       L"-",
                                       L"0",
                                       L"3",
                                       L"9",
                                       L"2147483648",
                                       L"&lt;{vard}&gt;",
                                       L"<{vard}>",
                                       L"@q@",
                                       L"@c@",
                                       L",",
                                       L"\\",
                                       L"&quot;",
                                       L"%000022",
                                       L"%00003C",
                                       L"%00005C",
                                       L"%00005B",
                                       L"x"},
                                      2026);
    // Names that exist, for the well-formed requests. With one random piece appended, a name may
    // also turn into an unknown one.
    const wchar_t* const apszNames[] = {L"qov.Test.Echo.args", L"qov.Test.Echo.ret", L"qov.hasEI",
                                        L"qov.initforms", L"qov.flash9ready"};
    const int nBefore = Runs();
    // Odd rounds send loose pieces. Even rounds take name i / 2 % 5, so i = 0, 2, 4, 6 and 8 use
    // the five names in turn and i = 10 starts again with the first.
    for (int i = 0; i < 20000; ++i)
    {
        // Every other request is well formed around random fields.
        const std::wstring strRequest =
            i % 2 ? generator.Next(16)
                  : L"<invoke name=\"" + std::wstring(apszNames[i / 2 % 5]) + generator.Next(1) +
                        L"\"><arguments><string>" + generator.Next(2) +
                        L"</string><string>&lt;{vard}&gt;" + generator.Next(10) +
                        L"</string></arguments></invoke>";
        const std::wstring strAnswer = m_pHandler->OnExecuteCommandEI(strRequest);
        // Fatal, so the first bad answer ends the test and its request is the one printed.
        ASSERT_EQ(strAnswer.find_first_of(L"\"<>"), std::wstring::npos)
            << ::testing::PrintToString(strRequest) << " gives "
            << ::testing::PrintToString(strAnswer);
    }
    // Without this check the test could pass although hardly any request got past the form or
    // module lookup.
    EXPECT_GT(Runs(), nBefore + 1000) << "too few requests reached a command";
    // The boxes were collected over all rounds. Both lookup reports, for a module and for a
    // method, share the beginning tested here; a report about a throwing command would not match.
    for (const CSysAlert& alert : m_vAlerts)
    {
        EXPECT_EQ(alert.strHeader, L"RUNTIME ERROR");
        EXPECT_EQ(alert.nFlags, 0x0108u);
        EXPECT_TRUE(alert.strMessage.starts_with(L"Error: couldn't locate "));
    }
}

// Both sides end in the same dispatch, so a difference can only come from how the request was cut
// into name, form id and arguments.
TEST_F(CDispatchTest, DispatchExternalInterfaceMatchesPlainSearch)
{
    // The request's three texts as plain searching reads them, dispatched directly, give the
    // same answer: tags close together and far apart, cut short, inside one another. Every
    // other request names the echo command, so that what is read as the form id (9 has no form)
    // and the arguments shows in the answer.
    qovref::CPieceGenerator generator({L"<string>", L"</string>", L"<", L"<<", L"</", L"string>",
                                       L"<string", L"0", L"9", L"&lt;{vard}&gt;", L"x,y",
                                       std::wstring(40, L'p'), L"<arguments>", L">", L"\"",
                                       L"qov.hasEI"},
                                      1603);
    int nFailures = 0;
    for (int i = 0; i < 20000 && nFailures < 5; ++i)
    {
        // Even rounds begin with a valid echo call; in odd rounds the name, too, is whatever the
        // random pieces yield.
        const std::wstring strRequest =
            (i % 2 ? L"" : L"<invoke name=\"qov.Test.Echo.args\">") + generator.Next(14);
        const qovref::CRequestTexts texts = qovref::RequestTexts(strRequest);
        // The three texts are found by the reference search and handed to the direct entry.
        const std::wstring strExpected =
            m_pHandler->OnExecuteCommand(texts.strName, texts.strFormID, texts.strArgs);
        const std::wstring strAnswer = m_pHandler->OnExecuteCommandEI(strRequest);
        if (strAnswer != strExpected)
        {
            ++nFailures;
            ADD_FAILURE() << ::testing::PrintToString(strRequest) << " gives "
                          << ::testing::PrintToString(strAnswer) << ", expected "
                          << ::testing::PrintToString(strExpected);
        }
    }
}

// This entry answers the empty text for the handler's own calls, for a real command and for a
// missing module alike.
TEST_F(CDispatchTest, DispatchFSAnswersNothing)
{
    const int nBefore = Runs();
    EXPECT_EQ(m_pHandler->OnExecuteCommandFS(L"qov.hasEI", L""), L"");
    EXPECT_EQ(m_pHandler->OnExecuteCommandFS(L"qov.Test.Echo.args", L"<{vard}>x"), L"");
    EXPECT_EQ(m_pHandler->OnExecuteCommandFS(L"qov.Nothing.x", L""), L"");
    // The one extra run is the earlier count query itself, which shows that args did not run. The
    // missing module left no box either.
    EXPECT_EQ(Runs(), nBefore + 1);
    EXPECT_TRUE(m_vAlerts.empty());
}

} // namespace
