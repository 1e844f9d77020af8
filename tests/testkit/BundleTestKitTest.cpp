// The test kit itself, on the handler tests' fault bundles: what it reports when a bundle does
// not load, when a command throws, and the events of update passes.
#include "qov/BundleTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Path of one bundle inside a case folder: Bundle("ext-good", "qovTestGoodA") gives
// ext-good/extensions/qovTestGoodA.bundle below QOV_HANDLER_EXT_DIR.
std::string Bundle(const char* pszCase, const char* pszName)
{
    return std::string(QOV_HANDLER_EXT_DIR) + "/" + pszCase + "/extensions/" + pszName + ".bundle";
}

TEST(BundleTestKit, LoadErrorIsTheHandlersReport)
{
    CBundleTestHost host;
    // Kept in a variable because the expected report quotes the very path that was passed to Load.
    const std::string strBundle = Bundle("ext-other-abi", "qovTestOtherAbi");
    EXPECT_FALSE(host.Load(strBundle));
    EXPECT_EQ(host.LoadError(), "bundle \"" + strBundle +
                                    "\" not registered: built for qov ABI 2, this host has ABI 1");
    // A later load clears it.
    EXPECT_TRUE(host.Load(Bundle("ext-good", "qovTestGoodA"))) << host.LoadError();
    EXPECT_EQ(host.LoadError(), "");
}

TEST(BundleTestKit, AThrowingCommandShowsAsAMessageAndAnEmptyAnswer)
{
    CBundleTestHost host;
    ASSERT_TRUE(host.Load(Bundle("ext-command-throws", "qovTestCommandThrows")))
        << host.LoadError();
    host.AddForm(0);
    const CMovieValue value = host.Call(L"test.Throwing.fail", {L"x"});
    // The caller still gets a value of kind text, and the failure itself shows only in the
    // messages.
    EXPECT_EQ(value.m_eKind, CMovieValue::kText);
    EXPECT_EQ(value.m_strText, L"");
    EXPECT_EQ(
        host.TakeMessages(),
        (std::vector<std::wstring>{L"RUNTIME ERROR: Error: test.Throwing.fail threw: disk full"}));
    // TakeMessages hands the messages over and empties the store, so a second call finds none.
    EXPECT_TRUE(host.TakeMessages().empty());
}

TEST(BundleTestKit, EventsOfUpdatePassesAreCollectedInOrder)
{
    CBundleTestHost host;
    // LoadBase takes the case folder, where Load takes the path of a single bundle.
    ASSERT_TRUE(host.LoadBase(std::string(QOV_HANDLER_EXT_DIR) + "/ext-event-every-pass"))
        << host.LoadError();
    host.AddForm(0);
    host.Update(3);
    const std::vector<CBundleTestEvent> vEvents = host.TakeEvents();
    // Three passes must give exactly three events. The check is fatal, as the loop below would
    // pass on an empty list.
    ASSERT_EQ(vEvents.size(), 3u);
    for (const CBundleTestEvent& event : vEvents)
    {
        EXPECT_EQ(event.m_nFormID, 0);
    }
    EXPECT_TRUE(host.TakeEvents().empty());
}

TEST(BundleTestKit, AForgetfulTestLeavesNothingBehind)
{
    {
        // This host is destroyed at the end of the block with its form and bundle still in place,
        // so its destructor has to do all the cleaning up.
        CBundleTestHost host;
        ASSERT_TRUE(host.Load(Bundle("ext-good", "qovTestGoodA")));
        host.AddForm(4);
    }
    CBundleTestHost host;
    ASSERT_TRUE(host.Load(Bundle("ext-good", "qovTestGoodB")));
    host.AddForm(4);                                           // the id is free again
    EXPECT_EQ(host.CallAnswer(L"test.Zeta.ping", {}, 4), L""); // the other bundle's module is gone
    EXPECT_EQ(host.CallAnswer(L"test.Alpha.ping", {}, 4), L"pong");
    // Only the call to the missing module leaves a message; the successful ping adds none.
    EXPECT_EQ(host.TakeMessages(),
              (std::vector<std::wstring>{
                  L"RUNTIME ERROR: Error: couldn't locate runtime module: test.Zeta"}));
}

} // namespace
