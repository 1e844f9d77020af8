// What bundle code throws, or hands out, at the handler's boundary: each fault stays with its
// bundle, module or call, is reported with their names, and the host goes on.
#include "CommandsPluginLoader.h"
#include "RecordingForm.h"
#include "qov/CommandsHandler.h"
#include "qov/CommandsPlugin.h"
#include "qov/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// Drives the singleton handler with prepared bundles whose code throws, claims too many modules or
// is no regular file, and compares the reports word for word or by fragment. A command's exception
// arrives as an alert, which the fixture collects in m_vAlerts; faults in update, release and
// registration are read from captured standard error. Most tests then look at the handler or a
// neighbouring module to see what survived.
std::string CaseFolder(const char* pszCase)
{
    return std::string(QOV_HANDLER_EXT_DIR) + "/" + pszCase;
}

std::wstring Wide(const std::string& strText)
{
    // Widens byte by byte without decoding, so only ASCII paths come through unchanged.
    return std::wstring(strText.begin(), strText.end());
}

class HandlerBoundary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler is one object for the whole process, so modules left by an earlier test are
        // dropped first.
        m_pHandler->Release();
        CSystem::GetSingleton()->SetAlertPresenter(
            [this](const CSysAlert& alert)
            {
                m_vAlerts.push_back(alert);
                return 0;
            });
    }
    void TearDown() override
    {
        // Release comes before the presenter is cleared, so an alert raised during it still lands
        // in m_vAlerts. Clearing matters because the lambda holds this fixture's address, which
        // dies with the test.
        m_pHandler->Release();
        CSystem::GetSingleton()->SetAlertPresenter({});
    }

    CCommandsHandler* m_pHandler = CCommandsHandler::GetSingleton();
    std::vector<CSysAlert> m_vAlerts;
};

TEST_F(HandlerBoundary, CommandThatThrowsAnswersEmptyAndTheBoxNamesTheCall)
{
    ASSERT_TRUE(m_pHandler->Initialise(Wide(CaseFolder("ext-command-throws"))));
    CRecordingForm form(0);
    m_pHandler->Add_Form(0, &form);

    const struct
    {
        const wchar_t* pszCall;
        const wchar_t* pszReport;
    } aThrows[] = {
        {L"test.Throwing.fail", L"Error: test.Throwing.fail threw: disk full"},
        {L"test.Throwing.odd",
         L"Error: test.Throwing.odd threw: an exception that is not a std::exception"},
    };
    for (const auto& c : aThrows)
    {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.pszCall)));
        m_vAlerts.clear();
        // The markup in the argument must not show up in the report: the expected message holds
        // only the call name and the exception text.
        EXPECT_EQ(m_pHandler->OnExecuteCommand(c.pszCall, L"0", L"<{vard}>&quot;a&quot;"), L"");
        // Fatal on a mismatch, since the next lines index the first alert.
        ASSERT_EQ(m_vAlerts.size(), 1u);
        EXPECT_EQ(m_vAlerts[0].strHeader, L"RUNTIME ERROR");
        EXPECT_EQ(m_vAlerts[0].strMessage, c.pszReport);
    }
    // The module and the host go on.
    m_vAlerts.clear();
    EXPECT_EQ(m_pHandler->OnExecuteCommand(L"test.Throwing.ping", L"0", L""), L"pong");
    EXPECT_TRUE(m_vAlerts.empty());
    m_pHandler->Delete_Form(0);
}

TEST_F(HandlerBoundary, UpdateThatThrowsIsReportedOnceAndLaterPassesGoOn)
{
    ASSERT_TRUE(m_pHandler->Initialise(Wide(CaseFolder("ext-update-throws"))));
    CRecordingForm form(0);
    m_pHandler->Add_Form(0, &form);
    // The starting count is read, not assumed to be zero, so only the difference counts: from 2,
    // three passes must give 5.
    const int nBefore =
        std::stoi(m_pHandler->OnExecuteCommand(L"test.UpdateThrows.passes", L"0", L""));

    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
    {
        CCommandsHandler::SendModuleUpdate();
    }
    const std::string strErr = ::testing::internal::GetCapturedStderr();

    // Three throwing passes, one line: repeats stay silent, while the count below shows that
    // OnUpdate still ran each time.
    EXPECT_EQ(std::count(strErr.begin(), strErr.end(), '\n'), 1) << strErr;
    EXPECT_NE(strErr.find("module \"test.UpdateThrows\" OnUpdate threw: tick failed"),
              std::string::npos)
        << strErr;
    EXPECT_EQ(m_pHandler->OnExecuteCommand(L"test.UpdateThrows.passes", L"0", L""),
              std::to_wstring(nBefore + 3));
    m_pHandler->Delete_Form(0);
}

TEST_F(HandlerBoundary, ReleaseThatThrowsIsReportedAndTheOtherModulesAreReleased)
{
    // Keep the neighbour's pointer now, because Release empties the map. Its command must be found
    // beforehand, or the null afterwards would prove nothing.
    ASSERT_TRUE(m_pHandler->Initialise(Wide(CaseFolder("ext-release-throws"))));
    // The neighbour's bundle sorts after the one that throws, so it is released after it.
    CCommandsPlugin* pNeighbour = m_pHandler->m_mapPlugins.at(L"test.Zeta");
    ASSERT_NE(pNeighbour->GetCommand(L"ping"), nullptr);

    ::testing::internal::CaptureStderr();
    m_pHandler->Release();
    const std::string strErr = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(strErr, "module \"test.ReleaseThrows\" Release threw: release failed\n");
    EXPECT_EQ(pNeighbour->GetCommand(L"ping"), nullptr);
    EXPECT_TRUE(m_pHandler->m_mapPlugins.empty());
}

TEST_F(HandlerBoundary, FailureNamesTheBundlesItLeftOut)
{
    const std::string strExtensions = CaseFolder("ext-initialise-throws") + "/extensions/";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_pHandler->Initialise(Wide(CaseFolder("ext-initialise-throws"))));
    const std::string strErr = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(strErr, "bundle \"" + strExtensions +
                          "qovTestInitialiseThrows.bundle\" not registered: module "
                          "\"test.InitialiseThrows\" Initialise threw: no configuration; "
                          "therefore not loaded: \"" +
                          strExtensions + "qovTestLaterBundle.bundle\"\n");
    EXPECT_TRUE(m_pHandler->m_mapPlugins.empty());
}

TEST_F(HandlerBoundary, LoaderKeepsOnlyTheModulesHandedOut)
{
    CCommandsPluginLoader loader;
    ASSERT_TRUE(
        loader.Open(Wide(CaseFolder("ext-huge-count") + "/extensions/qovTestHugeCount.bundle")));
    // ReadPlugins passes on the count the bundle claims, while GetNumPlugins gives the entries
    // kept. Index GetPlugin by the latter; here that is 2 against INT_MAX.
    EXPECT_EQ(loader.ReadPlugins(), INT_MAX);
    // The one module and the null that ends the list.
    ASSERT_EQ(loader.GetNumPlugins(), 2);
    EXPECT_NE(loader.GetPlugin(0), nullptr);
    EXPECT_EQ(loader.GetPlugin(1), nullptr);
}

TEST_F(HandlerBoundary, FifoInPlaceOfTheSharedObjectFailsThatBundle)
{
    const std::filesystem::path base = CaseFolder("ext-fifo");
    const std::filesystem::path linux = base / "extensions" / "P.bundle" / "Contents" / "Linux";
    // Clears what an interrupted run may have left, since mkfifo fails on an existing path.
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(linux);
    ASSERT_EQ(mkfifo((linux / "P.so").c_str(), 0600), 0);

    ::testing::internal::CaptureStderr();
    // Opening a FIFO for reading normally blocks until a writer appears, so the file type has to
    // be checked before the open; otherwise this test would hang instead of failing.
    EXPECT_FALSE(m_pHandler->Initialise(Wide(base.string())));
    const std::string strErr = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(strErr.find("P.bundle\" not registered: " + (linux / "P.so").string() +
                          ": not a regular file"),
              std::string::npos)
        << strErr;
    std::filesystem::remove_all(base);
}

} // namespace
