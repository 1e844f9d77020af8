// The form table, events into forms and the placement of controls.
#include "RecordingForm.h"
#include "qov/CommandsHandler.h"
#include "qov/CommandsPlugin.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{

// The handler is one singleton for the whole process, and a form left registered would point at a
// destroyed local of an earlier test. Releasing before and after each test lets a test count table
// entries from zero.
class HandlerForms : public ::testing::Test
{
protected:
    void SetUp() override { m_pHandler->Release(); }
    void TearDown() override { m_pHandler->Release(); }

    CCommandsHandler* m_pHandler = CCommandsHandler::GetSingleton();
};

TEST_F(HandlerForms, ConstructedFormHoldsItsDefaults)
{
    CRecordingForm form(0);
    EXPECT_FALSE(form.m_bFlash9Ready);
    EXPECT_FALSE(form.m_bTransparent);
    EXPECT_EQ(form.m_strFormName, L"");
    EXPECT_EQ(form.m_strState, L"normal");
    EXPECT_EQ(form.m_strExtra, L"");
}

// A second registration under a taken id is ignored, not swapped in. To replace a form, its id has
// to be deleted first.
TEST_F(HandlerForms, AnIdKeepsItsFirstForm)
{
    CRecordingForm a(3), b(3);
    m_pHandler->Add_Form(3, &a);
    m_pHandler->Add_Form(3, &b);
    EXPECT_EQ(m_pHandler->FindForm(3), &a);
    EXPECT_EQ(m_pHandler->m_mapForms.size(), 1u);
}

TEST_F(HandlerForms, DeleteRemovesOnlyTheEntry)
{
    CRecordingForm form(4);
    EXPECT_FALSE(m_pHandler->Delete_Form(4)); // never registered
    m_pHandler->Add_Form(4, &form);
    EXPECT_TRUE(m_pHandler->Delete_Form(4));
    EXPECT_FALSE(m_pHandler->Delete_Form(4)); // already removed
    EXPECT_EQ(m_pHandler->FindForm(4), nullptr);
    // The handler does not own the form, which is a local here. Reading its id after the removal
    // shows that the object itself was left alone.
    EXPECT_EQ(form.GetFormID(), 4);
}

// Id 5 is registered before id 2 under the same name, so finding the form with id 2 proves that
// the order of ids decides, not the order of registration.
TEST_F(HandlerForms, FindByNameTakesTheLowestIdAndMatchesExactly)
{
    CRecordingForm five(5, L"main"), two(2, L"main"), other(9, L"Main");
    m_pHandler->Add_Form(5, &five);
    m_pHandler->Add_Form(2, &two);
    m_pHandler->Add_Form(9, &other);
    EXPECT_EQ(m_pHandler->FindForm(std::wstring(L"main")), &two);
    EXPECT_EQ(m_pHandler->FindForm(std::wstring(L"Main")), &other);
    EXPECT_EQ(m_pHandler->FindForm(std::wstring(L"MAIN")), nullptr);
    EXPECT_EQ(m_pHandler->FindForm(std::wstring(L"")), nullptr);
}

// FindForm stops the process on a negative id, but this lookup takes ids from outside and answers
// null for them, as it does for an unused id.
TEST_F(HandlerForms, OutsideIdsFindNoFormWhenNegative)
{
    CRecordingForm form(0);
    m_pHandler->Add_Form(0, &form);
    EXPECT_EQ(m_pHandler->FindOutsideForm(0), &form);
    EXPECT_EQ(m_pHandler->FindOutsideForm(1), nullptr);
    EXPECT_EQ(m_pHandler->FindOutsideForm(-1), nullptr);
    EXPECT_EQ(m_pHandler->FindOutsideForm(INT_MIN), nullptr);
}

// One call of RaiseEvent and the single text the form receives: the pieces of pszArgs joined by
// "!}}v{}!".
struct SEventCase
{
    const wchar_t* pszArgs;
    const wchar_t* pszDelimiter;
    const wchar_t* pszDelivered;
};

// The search goes on after the end of each match. In "aaa" with delimiter "aa" the match at 0
// leaves an empty piece before it and "a" after it, which gives "!}}v{}!a".
const SEventCase g_aEventCases[] = {
    {L"a,b,c", L",", L"a!}}v{}!b!}}v{}!c"}, // three pieces
    {L"a,,b", L",", L"a!}}v{}!!}}v{}!b"},   // empty piece in the middle
    {L",a,", L",", L"!}}v{}!a!}}v{}!"},     // empty pieces at both ends
    {L"", L",", L""},                       // empty text: one empty piece
    {L"a,b", L"", L"a,b"},                  // empty delimiter: the text unchanged
    {L"x::y", L"::", L"x!}}v{}!y"},         // delimiter of two characters
    {L"aaa", L"aa", L"!}}v{}!a"},           // occurrences found left to right, no overlap
    {L"a!}}v{}!b", L"|", L"a!}}v{}!b"},     // the separator itself passes through
};

TEST_F(HandlerForms, EventArgumentsArriveAsPieces)
{
    for (const SEventCase& c : g_aEventCases)
    {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.pszArgs)));
        // A new form for each case, so that text recorded by an earlier case cannot satisfy the
        // checks.
        CRecordingForm form(1);
        EXPECT_TRUE(form.RaiseEvent(L"onTick", c.pszArgs, c.pszDelimiter));
        EXPECT_EQ(form.m_strLastEvent, L"onTick");
        EXPECT_EQ(form.m_strLastArgs, c.pszDelivered);
    }
}

TEST_F(HandlerForms, EventNameAndDeliveryResultPassUnchanged)
{
    CRecordingForm form(1);
    // The form's own answer becomes the result of RaiseEvent. The event still arrives once, as the
    // count below shows, so false does not mean that nothing was called.
    form.m_bDelivers = false;
    form.m_bFlash9Ready = true;
    form.m_bTransparent = true;
    EXPECT_FALSE(form.RaiseEvent(L"qov.__dispatchEvent", L"a", L","));
    EXPECT_EQ(form.m_strLastEvent, L"qov.__dispatchEvent");
    EXPECT_EQ(form.m_nEvents, 1);
}

TEST_F(HandlerForms, CharactersUTF8CannotCarryArriveAsReplacementCharacters)
{
    CRecordingForm form(1);
    // DC00 and D800 are surrogates without a partner and 110000 lies just past the last code
    // point, so each becomes one FFFD. 10FFFF is the last valid code point and passes unchanged.
    // The literals need a wchar_t of 32 bits.
    EXPECT_TRUE(form.RaiseEvent(L"on\xDC00", L"a\xD800,b\x110000,\x10FFFF", L","));
    EXPECT_EQ(form.m_strLastEvent, L"on\xFFFD");
    EXPECT_EQ(form.m_strLastArgs, L"a\xFFFD!}}v{}!b\xFFFD!}}v{}!\x10FFFF");
}

class CEventModule : public CCommandsPlugin
{
public:
    CEventModule() : CCommandsPlugin(L"test", L"1.0.0", L"test.Events", true) {}
    bool Initialise() override { return true; }
    void OnUpdate() override {}
};

TEST_F(HandlerForms, ModuleEventsReachOnlyRegisteredForms)
{
    CRecordingForm delivers(2), refuses(3);
    refuses.m_bDelivers = false;
    m_pHandler->Add_Form(2, &delivers);
    m_pHandler->Add_Form(3, &refuses);
    CEventModule module;
    // Set by hand because this module is not loaded through the handler. With a null pointer here
    // RaiseEvent would fail its assertion.
    module.m_pCommandsHandler = m_pHandler;

    EXPECT_TRUE(module.RaiseEvent(2, L"onData", L"1;2", L";"));
    EXPECT_EQ(delivers.m_strLastArgs, L"1!}}v{}!2");
    EXPECT_FALSE(module.RaiseEvent(3, L"onData", L"", L";"));
    // The false above came from the form itself: the event did reach it. For the ids below, false
    // means that no form was found, and the counts at the end stay at 1.
    EXPECT_EQ(refuses.m_nEvents, 1);
    // Ids with no form, negative ones included, raise nothing.
    EXPECT_FALSE(module.RaiseEvent(4, L"onData", L"", L";"));
    EXPECT_FALSE(module.RaiseEvent(-2, L"onData", L"", L";"));
    EXPECT_FALSE(module.RaiseEvent(INT_MIN, L"onData", L"", L";"));
    EXPECT_EQ(delivers.m_nEvents, 1);
    EXPECT_EQ(refuses.m_nEvents, 1);
}

struct SPlacementCase
{
    int nParentWidth, nParentHeight;
    // Texts in the order width, height, x, y, as CalcCtrlPosition takes them.
    const wchar_t *pszWidth, *pszHeight, *pszX, *pszY;
    // Expected results in the order x, y, width, height, so positions come first here although
    // sizes come first in the texts.
    int nX, nY, nWidth, nHeight;
};

// "r" and "b" give parent minus size: 800 - 100 = 700. "c" gives parent / 2 minus size / 2, each
// truncated: for 301 in 800 that is 400 - 150 = 250, while halving the difference would give 249.
// A size of -3 gives 400 + 1 = 401. A percentage outside 0 to 100 gives size 0 and is not cut to
// the nearest limit.
const SPlacementCase g_aPlacementCases[] = {
    // The worked examples, parent 800 x 600.
    {800, 600, L"50%", L"50%", L"c", L"c", 200, 150, 400, 300},
    {800, 600, L"100", L"40", L"r", L"b", 700, 560, 100, 40},
    {800, 600, L"301", L"20", L"c", L"t", 250, 0, 301, 20},
    {800, 600, L"150%", L"0%", L"l", L"t", 0, 0, 0, 0},
    {800, 600, L"25%", L"10", L"-20", L"35px", -20, 35, 200, 10},
    {1024, 600, L"33%", L"0", L"0", L"0", 0, 0, 337, 0}, // 337.92 truncated
    {799, 600, L"50%", L"0", L"0", L"0", 0, 0, 399, 0},  // 399.5 truncated

    // Percentages.
    {800, 600, L"100%", L"0", L"0", L"0", 0, 0, 800, 0},  // the whole parent
    {800, 600, L"-10%", L"101%", L"0", L"0", 0, 0, 0, 0}, // below and above the range
    {800, 600, L"%", L"abc%", L"0", L"0", 0, 0, 0, 0},    // no number
    {640, 600, L"12.5%", L"0", L"0", L"0", 0, 0, 80, 0},  // a fraction
    {800, 600, L"1e2%", L"0", L"0", L"0", 0, 0, 800, 0},  // an exponent
    {800, 600, L"5%0", L"0", L"0", L"0", 0, 0, 400, 0},   // every % removed: 50
    {800, 600, L"0", L"0", L"50%", L"50%", 50, 50, 0, 0}, // positions take no percentage

    // Pixel sizes.
    {800, 600, L" 42px", L"abc", L"0", L"0", 0, 0, 42, 0}, // leading blank, trailing unit

    // Anchors: whole text, case-sensitive, one axis each.
    {800, 600, L"10", L"10", L"C", L" c", 0, 0, 10, 10}, // not anchors
    {800, 600, L"10", L"10", L"t", L"l", 0, 0, 10, 10},  // other axis: ToInt gives 0
    {800, 600, L"10", L"10", L"b", L"r", 0, 0, 10, 10},
    {800, 600, L"10", L"700", L"l", L"b", 0, -100, 10, 700}, // taller than the parent

    // Centring halves each term on its own, truncating toward zero.
    {801, 600, L"300", L"0", L"c", L"0", 250, 0, 300, 0},
    {800, 600, L"301", L"0", L"c", L"0", 250, 0, 301, 0},
    {800, 600, L"-3", L"0", L"c", L"0", 401, 0, -3, 0},

    // Extremes: sizes saturate and positions are clamped to the int range.
    {INT_MAX, INT_MAX, L"100%", L"99999999999", L"r", L"b", 0, 0, INT_MAX, INT_MAX},
    {INT_MAX, INT_MIN, L"-2147483648", L"2147483647", L"r", L"b", INT_MAX, INT_MIN, INT_MIN,
     INT_MAX},
    {INT_MIN, INT_MAX, L"100%", L"-99999999999", L"c", L"c", 0, INT_MAX, INT_MIN, INT_MIN},
    {INT_MAX, INT_MIN, L"-2147483648", L"2147483647", L"c", L"c", INT_MAX, -INT_MAX, INT_MIN,
     INT_MAX},
};

TEST_F(HandlerForms, ControlPlacement)
{
    CRecordingForm form(0);
    for (const SPlacementCase& c : g_aPlacementCases)
    {
        // The first text is made a std::wstring so that + joins the rest, as two plain pointers
        // cannot be added. PrintToString then makes the wide text printable in a trace.
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.pszWidth) + L" " + c.pszHeight + L" " +
                                              c.pszX + L" " + c.pszY));
        // No case expects -7, so an output that CalcCtrlPosition leaves unwritten fails its check.
        int nX = -7, nY = -7, nWidth = -7, nHeight = -7;
        form.CalcCtrlPosition(c.nParentWidth, c.nParentHeight, c.pszWidth, c.pszHeight, c.pszX,
                              c.pszY, nX, nY, nWidth, nHeight);
        // Sizes are checked before positions because the anchored positions are derived from them.
        EXPECT_EQ(nWidth, c.nWidth);
        EXPECT_EQ(nHeight, c.nHeight);
        EXPECT_EQ(nX, c.nX);
        EXPECT_EQ(nY, c.nY);
    }
}

} // namespace
