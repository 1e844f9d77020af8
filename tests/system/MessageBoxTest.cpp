/*
 * Checks how ShowMessageBox turns a flags word into button titles, an alert level and a result
 * code, and how it behaves when no box can appear. The first two tests install a presenter that
 * records the alert and returns a scripted answer, so they need no screen. The third changes
 * DISPLAY and reads standard error instead, and the last expects bad flags to end the process with
 * an exact assertion text. The presenter and DISPLAY are state of the whole process, so each test
 * puts back what it changed before the next one runs.
 */
#include "qov/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{

CSystem& System()
{
    return *CSystem::GetSingleton();
}

// Installs a presenter for one test and restores the platform's box afterwards.
class CPresenterScope
{
public:
    explicit CPresenterScope(CSysAlertPresenter presenter)
    {
        System().SetAlertPresenter(std::move(presenter));
    }
    // Installs an empty presenter, not the one found at construction, so scopes must not be
    // nested: the end of an inner one would also remove the outer one's presenter.
    ~CPresenterScope() { System().SetAlertPresenter({}); }
};

// Kept apart from -1, which the display test below uses for a presenter that could not show the
// box.
constexpr int QOV_CLOSED = -2; // closed without a button

// The whole assertion message for the condition, as a pattern of the death test.
std::string AssertionPattern(const std::string& strCondition)
{
    // The digits of the source line are matched by a class, so edits that move the assertion do
    // not break the tests.
    std::string strPattern = "system/src/System:[0-9]+: failed assertion `";
    for (char c : strCondition)
    {
        // These characters have a meaning in a regular expression. For example, "(a) || b" becomes
        // "\(a\) \|\| b"; unescaped, the bars would separate alternatives and a fragment of the
        // condition would be enough to match.
        if (std::string("()|*+?.[]{}^$\\").find(c) != std::string::npos)
        {
            strPattern += '\\';
        }
        strPattern += c;
    }
    // The closing quote and newline pin the end, so a longer condition that merely starts the same
    // way does not match.
    return strPattern + "'\n";
}

} // namespace

TEST(CSystemMessageBox, EveryAnswerOfEveryButtonSet)
{
    using Titles = std::vector<std::wstring>;
    struct CCase
    {
        uint32_t nType;
        // In the order of the answers: with {Yes, Cancel, No}, answer 1 is Cancel and answer 2 is
        // No. Empty for the OK type, whose alert carries no titles.
        Titles vTitles;
        int nAnswer;
        uint32_t nResult;
    };
    const CCase cases[] = {
        // the one standard button reports no choice
        {QOV_MSGBOX_TYPE_OK, {}, 0, QOV_MSGBOX_RESULT_NONE},
        {QOV_MSGBOX_TYPE_OK, {}, QOV_CLOSED, QOV_MSGBOX_RESULT_NONE},
        // OK/Cancel: Cancel is "no choice", not RESULT_CANCEL
        {QOV_MSGBOX_TYPE_OKCANCEL, {L"OK", L"Cancel"}, 0, QOV_MSGBOX_RESULT_OK},
        {QOV_MSGBOX_TYPE_OKCANCEL, {L"OK", L"Cancel"}, 1, QOV_MSGBOX_RESULT_NONE},
        {QOV_MSGBOX_TYPE_OKCANCEL, {L"OK", L"Cancel"}, QOV_CLOSED, QOV_MSGBOX_RESULT_NONE},
        {QOV_MSGBOX_TYPE_RETRYCANCEL, {L"Retry", L"Cancel"}, 0, QOV_MSGBOX_RESULT_RETRY},
        {QOV_MSGBOX_TYPE_RETRYCANCEL, {L"Retry", L"Cancel"}, 1, QOV_MSGBOX_RESULT_CANCEL},
        {QOV_MSGBOX_TYPE_YESNO, {L"Yes", L"No"}, 0, QOV_MSGBOX_RESULT_YES},
        {QOV_MSGBOX_TYPE_YESNO, {L"Yes", L"No"}, 1, QOV_MSGBOX_RESULT_NO},
        // the only set with an "other" button: Cancel is the alternate, No the other
        {QOV_MSGBOX_TYPE_YESNOCANCEL, {L"Yes", L"Cancel", L"No"}, 0, QOV_MSGBOX_RESULT_YES},
        {QOV_MSGBOX_TYPE_YESNOCANCEL, {L"Yes", L"Cancel", L"No"}, 1, QOV_MSGBOX_RESULT_CANCEL},
        {QOV_MSGBOX_TYPE_YESNOCANCEL, {L"Yes", L"Cancel", L"No"}, 2, QOV_MSGBOX_RESULT_NO},
        {QOV_MSGBOX_TYPE_YESNOCANCEL, {L"Yes", L"Cancel", L"No"}, QOV_CLOSED, QOV_MSGBOX_RESULT_NO},
        {QOV_MSGBOX_TYPE_ABORTIGNORE, {L"Abort", L"Ignore"}, 0, QOV_MSGBOX_RESULT_ABORT},
        {QOV_MSGBOX_TYPE_ABORTIGNORE, {L"Abort", L"Ignore"}, 1, QOV_MSGBOX_RESULT_IGNORE},
    };
    for (const CCase& c : cases)
    {
        // Stays empty if the presenter is never called. Declared before the scope because the
        // presenter writes to it by reference and must be gone before it is destroyed.
        std::optional<CSysAlert> shown;
        CPresenterScope scope(
            [&](const CSysAlert& alert)
            {
                shown = alert;
                return c.nAnswer;
            });
        // The icon bits are added to show that they do not disturb the choice of buttons or the
        // result, and that the presenter receives the whole word.
        const uint32_t nFlags = c.nType | QOV_MSGBOX_ICON_INFO;
        EXPECT_EQ(System().ShowMessageBox(L"Message", L"Title", nFlags, nullptr), c.nResult)
            << std::hex << c.nType << " answer " << c.nAnswer;
        // Has to stop the test on failure, since the lines below dereference the optional.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->strHeader, L"Title");
        EXPECT_EQ(shown->strMessage, L"Message");
        EXPECT_EQ(shown->vButtons, c.vTitles);
        EXPECT_EQ(shown->nFlags, nFlags);
    }
}

TEST(CSystemMessageBox, TheIconChoosesTheAlertLevel)
{
    struct CCase
    {
        uint32_t nIcon;
        CSysAlertLevel nLevel;
    };
    const CCase cases[] = {
        {QOV_MSGBOX_ICON_ERROR, QOV_ALERT_STOP},
        {QOV_MSGBOX_ICON_QUESTION, QOV_ALERT_NOTE},
        {QOV_MSGBOX_ICON_INFO, QOV_ALERT_NOTE},
        {QOV_MSGBOX_ICON_WARNING, QOV_ALERT_CAUTION},
        {0, QOV_ALERT_PLAIN},
    };
    for (const CCase& c : cases)
    {
        // An empty optional equals no level, so a presenter that was never called fails the
        // comparison below without a separate check.
        std::optional<CSysAlertLevel> level;
        CPresenterScope scope(
            [&](const CSysAlert& alert)
            {
                level = alert.nLevel;
                return 0;
            });
        System().ShowMessageBox(L"m", L"t", QOV_MSGBOX_TYPE_OK | c.nIcon, nullptr);
        EXPECT_EQ(level, c.nLevel) << c.nIcon;
    }
}

TEST(CSystemMessageBox, WithoutADisplayTheMessageGoesToStandardError)
{
    const char* pszDisplay = std::getenv("DISPLAY");
    // Copied before the first setenv or unsetenv, which may invalidate the text getenv returned.
    // Afterwards the pointer serves only as a null test, which tells an unset variable from an
    // empty one.
    const std::string strDisplay = pszDisplay ? pszDisplay : "";
    struct CCase
    {
        uint32_t nFlags;
        // The same result as closing the box or choosing its last button: Yes/No/Cancel gives No
        // here, as QOV_CLOSED does in the first test.
        uint32_t nResult;
    };
    const CCase cases[] = {
        {0x0108, QOV_MSGBOX_RESULT_NONE},                            // the error report
        {0x0204, QOV_MSGBOX_RESULT_NONE},                            // confirmation: Cancel
        {QOV_MSGBOX_TYPE_YESNOCANCEL, QOV_MSGBOX_RESULT_NO},         // the other button
        {QOV_MSGBOX_TYPE_RETRYCANCEL | 2, QOV_MSGBOX_RESULT_CANCEL}, // the alternate
    };
    // No display at all, and one that no server answers.
    for (const char* pszSetting : {static_cast<const char*>(nullptr), ":65000"})
    {
        if (pszSetting)
        {
            // The final 1 permits overwriting; with 0 an existing DISPLAY would stay in force and
            // the case would test the wrong setting.
            setenv("DISPLAY", pszSetting, 1);
        }
        else
        {
            unsetenv("DISPLAY");
        }
        for (const CCase& c : cases)
        {
            testing::internal::CaptureStderr();
            const uint32_t nResult = System().ShowMessageBox(L"No module named qov.Nope",
                                                             L"RUNTIME ERROR", c.nFlags, nullptr);
            // Ends the capture before the checks and before the next case starts its own, as
            // googletest allows only one capture of a stream at a time.
            const std::string strError = testing::internal::GetCapturedStderr();
            EXPECT_EQ(nResult, c.nResult)
                << std::hex << c.nFlags << " " << (pszSetting ? pszSetting : "unset");
            EXPECT_NE(strError.find("RUNTIME ERROR"), std::string::npos) << strError;
            EXPECT_NE(strError.find("No module named qov.Nope"), std::string::npos) << strError;
        }
    }
    // A presenter that cannot show anything counts the same.
    {
        // The enclosing block removes this presenter before DISPLAY is restored.
        CPresenterScope scope([](const CSysAlert&) { return -1; });
        testing::internal::CaptureStderr();
        EXPECT_EQ(System().ShowMessageBox(L"m", L"Hidden", 0x0204, nullptr),
                  QOV_MSGBOX_RESULT_NONE);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Hidden"), std::string::npos);
    }
    if (pszDisplay)
    {
        setenv("DISPLAY", strDisplay.c_str(), 1);
    }
    else
    {
        unsetenv("DISPLAY");
    }
}

// The suite name ends in DeathTest so that googletest runs it ahead of the ordinary suites.
TEST(CSystemMessageBoxDeathTest, FlagsOutsideTheTablesAreOurOwnError)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of continuing from a bare fork, so everything above that statement
    // is executed again in each child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Must repeat the asserted expression character for character, including its spaces and the
    // order of its terms; only the escaping is added by AssertionPattern.
    const std::string strIcon =
        AssertionPattern("( ( flags & QOV_MSGBOX_ICON_MASK ) == QOV_MSGBOX_ICON_QUESTION ) || "
                         "( ( flags & QOV_MSGBOX_ICON_MASK ) == QOV_MSGBOX_ICON_ERROR ) || "
                         "( ( flags & QOV_MSGBOX_ICON_MASK ) == QOV_MSGBOX_ICON_INFO ) || "
                         "( ( flags & QOV_MSGBOX_ICON_MASK ) == QOV_MSGBOX_ICON_WARNING ) || "
                         "( ( flags & QOV_MSGBOX_ICON_MASK ) == 0 )");
    const std::string strType =
        AssertionPattern("( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_OK ) || "
                         "( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_OKCANCEL ) || "
                         "( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_RETRYCANCEL ) || "
                         "( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_YESNO ) || "
                         "( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_YESNOCANCEL ) || "
                         "( ( flags & QOV_MSGBOX_TYPE_MASK ) == QOV_MSGBOX_TYPE_ABORTIGNORE )");
    // These point into the two strings above, which therefore have to outlive the table.
    const char* pszIcon = strIcon.c_str();
    const char* pszType = strType.c_str();
    struct CCase
    {
        uint32_t nFlags;
        const char* pszMessage;
    };
    const CCase cases[] = {
        {QOV_MSGBOX_TYPE_OK | 3, pszIcon},                         // two icons
        {QOV_MSGBOX_TYPE_OK | 0x10, pszIcon},                      // unknown icon
        {QOV_MSGBOX_ICON_INFO, pszType},                           // no button set
        {QOV_MSGBOX_TYPE_OK | QOV_MSGBOX_TYPE_YESNO | 4, pszType}, // two button sets
        {0x4000 | 3, pszIcon},                                     // icon tested first
    };
    for (const CCase& c : cases)
    {
        // The call dies in a child process, so the loop goes on to the next case; the parent only
        // searches the child's standard error for the pattern.
        EXPECT_DEATH(System().ShowMessageBox(L"m", L"t", c.nFlags, nullptr), c.pszMessage)
            << std::hex << c.nFlags;
    }
}
