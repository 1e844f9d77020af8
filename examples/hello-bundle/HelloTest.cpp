// The hello bundle's own tests, written with the kit's test kit (qov::testing): the bundle is
// loaded as a host loads it and called as a movie calls it.
#include "qov/BundleTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// GoogleTest builds a new fixture for each test, so forms, events and messages kept in m_host do
// not carry over from one test to the next.
class HelloBundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test calls into a
        // bundle that did not load.
        ASSERT_TRUE(m_host.Load(QOV_HELLO_BUNDLE)) << m_host.LoadError();
        m_host.AddForm(0);
    }

    CBundleTestHost m_host;
};

TEST_F(HelloBundle, GreetsByNameAndTheWorldWithout)
{
    // The expected texts lack the outer double quotes that greet puts around its answer, because
    // m_strText holds the decoded string. An empty argument and no argument at all must both give
    // "world".
    const struct
    {
        std::vector<std::wstring> vArgs;
        const wchar_t* pszGreeting;
    } aRows[] = {
        {{L"Ada"}, L"Hello, Ada!"},
        {{L"say \"hi\", <b>&</b>"}, L"Hello, say \"hi\", <b>&</b>!"}, // every escaped character
        {{L""}, L"Hello, world!"},
        {{}, L"Hello, world!"},
    };
    for (const auto& row : aRows)
    {
        const CMovieValue value = m_host.Call(L"qov.Extensions.Hello.greet", row.vArgs);
        EXPECT_EQ(value.m_eKind, CMovieValue::kString);
        EXPECT_EQ(value.m_strText, row.pszGreeting);
    }
    EXPECT_TRUE(m_host.TakeMessages().empty());
}

TEST_F(HelloBundle, PingRaisesOneEventIntoTheCallingForm)
{
    // Form 3 joins form 0 from SetUp, so the form id checked below shows that the event went to
    // the caller and not simply to the first form.
    m_host.AddForm(3, L"popup");
    const CMovieValue value = m_host.Call(L"qov.Extensions.Hello.ping", {L"a", L"b|c"}, 3);
    EXPECT_EQ(value.m_eKind, CMovieValue::kBoolean);
    EXPECT_TRUE(value.m_bFlag);

    const std::vector<CBundleTestEvent> vEvents = m_host.TakeEvents();
    // Fatal on purpose: the checks below index vEvents[0].
    ASSERT_EQ(vEvents.size(), 1u);
    EXPECT_EQ(vEvents[0].m_nFormID, 3);
    EXPECT_EQ(vEvents[0].m_strName, L"onPing");
    // The module's "|" delimiter cuts "b|c" as well.
    EXPECT_EQ(vEvents[0].m_vArgs, (std::vector<std::wstring>{L"a", L"b", L"c"}));
}

TEST_F(HelloBundle, UnknownMethodIsReportedAndAnswersEmpty)
{
    EXPECT_EQ(m_host.CallAnswer(L"qov.Extensions.Hello.nosuch", {}), L"");
    EXPECT_EQ(m_host.TakeMessages(),
              (std::vector<std::wstring>{L"RUNTIME ERROR: Error: couldn't locate method 'nosuch' "
                                         L"in runtime module: qov.Extensions.Hello"}));
}

TEST_F(HelloBundle, UpdatePassesRaiseNothing)
{
    // The module's OnUpdate is empty, so no event may turn up.
    m_host.Update(3);
    EXPECT_TRUE(m_host.TakeEvents().empty());
}

} // namespace
