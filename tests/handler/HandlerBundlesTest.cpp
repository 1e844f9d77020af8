// Registration of real bundles from test extension folders, one fault per folder.
#include "CommandsPluginLoader.h"
#include "RecordingForm.h"
#include "qov/CommandsHandler.h"
#include "qov/CommandsPlugin.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

std::wstring CaseFolder(const char* pszCase)
{
    const std::string strPath = std::string(QOV_HANDLER_EXT_DIR) + "/" + pszCase;
    return std::wstring(strPath.begin(), strPath.end());
}

class HandlerBundles : public ::testing::Test
{
protected:
    void SetUp() override { m_pHandler->Release(); }
    void TearDown() override { m_pHandler->Release(); }

    // The module names of each loader, in loader order.
    std::vector<std::vector<std::wstring>> LoaderModules() const
    {
        std::vector<std::vector<std::wstring>> vLoaders;
        for (CCommandsPluginLoader* pLoader : m_pHandler->m_vPluginLoaders)
        {
            std::vector<std::wstring> vNames;
            for (int i = 0; i < pLoader->GetNumPlugins(); ++i)
            {
                vNames.push_back(pLoader->GetPlugin(i)->m_strName);
            }
            vLoaders.push_back(vNames);
        }
        return vLoaders;
    }

    std::vector<std::wstring> MapNames() const
    {
        std::vector<std::wstring> vNames;
        for (const auto& entry : m_pHandler->m_mapPlugins)
        {
            vNames.push_back(entry.first);
        }
        return vNames;
    }

    CCommandsHandler* m_pHandler = CCommandsHandler::GetSingleton();
};

struct SRegistrationCase
{
    const char* pszCase;
    bool bResult;
    std::vector<std::vector<std::wstring>> vLoaders;
    std::vector<std::wstring> vMapNames;
    // Text the one line on standard error holds; null when nothing is written.
    const char* pszReport;
};

const SRegistrationCase g_aRegistrationCases[] = {
    // Loaders follow the sorted bundle names (GoodA, GoodB); the map sorts module names.
    {"ext-good", true, {{L"test.Zeta"}, {L"test.Alpha"}}, {L"test.Alpha", L"test.Zeta"}, nullptr},
    // The second module fails: its bundle is dropped, the first module stays by name, and the
    // bundle listed after it is never loaded.
    {"ext-second-init-fails",
     false,
     {},
     {L"test.First"},
     "module \"test.Second\" failed to initialise; therefore not loaded: \""},
    // An Initialise that throws is that bundle's failure, with the exception's text; the line
    // names the bundle that sorts after it and so was not loaded.
    {"ext-initialise-throws",
     false,
     {},
     {},
     "module \"test.InitialiseThrows\" Initialise threw: no configuration; therefore not "
     "loaded: \""},
    // A count of INT_MAX with one module: read up to the first null, then failed there.
    {"ext-huge-count", false, {}, {L"test.OnlyOne"}, "GetPluginInstance(1) returned no module"},
    // INT_MAX times the same module: refused at the first repeat, before any Initialise.
    {"ext-repeated-instance",
     false,
     {},
     {},
     "GetPluginInstance(1) returned the module of index 0 again"},
    // Zero modules: registered, with an empty loader.
    {"ext-zero-modules", true, {{}}, {}, nullptr},
    // GetNumPlugins without GetPluginInstance.
    {"ext-no-instance", false, {}, {}, "undefined symbol: GetPluginInstance"},
    // The same, with a GetPluginInstance in a library that the bundle links.
    {"ext-borrowed-instance",
     false,
     {},
     {},
     "GetPluginInstance is not exported by the bundle itself"},
    // X.bundle holds no shared object.
    {"ext-no-object", false, {}, {}, "X.bundle/Contents/Linux/X.so: cannot open shared object"},
    // Both bundles stay loaded and released at teardown; the name goes to the first, and the
    // line names the second bundle (the case folder) and the first.
    {"ext-same-name",
     true,
     {{L"test.Same"}, {L"test.Same"}},
     {L"test.Same"},
     "qovTestSameNameSecond.bundle\": module name \"test.Same\" is already taken by bundle \""},
    // A null second module fails the bundle where its Initialise would be called, as a
    // failing Initialise does: the first module stays by name.
    {"ext-null-instance",
     false,
     {},
     {L"test.BeforeNull"},
     "GetPluginInstance(1) returned no module"},
    // A bundle recorded for another ABI is refused before any of its code runs; one without
    // the record (built by hand) loads.
    {"ext-other-abi",
     false,
     {},
     {},
     "qovTestOtherAbi.bundle\" not registered: built for qov ABI 2, this host has ABI 1\n"},
    {"ext-no-record", true, {{L"test.Alpha"}}, {L"test.Alpha"}, nullptr},
    // A count of -1 fails; any other negative count registers the bundle with no module.
    {"ext-count-minus-one", false, {}, {}, "GetNumPlugins returned -1"},
    {"ext-count-minus-two", true, {{}}, {}, nullptr},
    // An extensions folder without bundles, and none at all.
    {"ext-empty", false, {}, {}, nullptr},
    {"ext-missing", false, {}, {}, nullptr},
};

TEST_F(HandlerBundles, RegistrationOfEachCase)
{
    for (const SRegistrationCase& c : g_aRegistrationCases)
    {
        SCOPED_TRACE(c.pszCase);
        m_pHandler->Release();
        ::testing::internal::CaptureStderr();
        const bool bResult = m_pHandler->Initialise(CaseFolder(c.pszCase));
        const std::string strErr = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(bResult, c.bResult);
        EXPECT_EQ(LoaderModules(), c.vLoaders);
        EXPECT_EQ(MapNames(), c.vMapNames);
        if (c.pszReport == nullptr)
        {
            EXPECT_EQ(strErr, "");
            continue;
        }
        EXPECT_NE(strErr.find(c.pszReport), std::string::npos) << strErr;
        EXPECT_NE(strErr.find(std::string(QOV_HANDLER_EXT_DIR) + "/" + c.pszCase),
                  std::string::npos)
            << strErr;
        EXPECT_EQ(std::count(strErr.begin(), strErr.end(), '\n'), 1) << strErr;
        EXPECT_EQ(strErr.back(), '\n');
    }
}

TEST_F(HandlerBundles, RegisteredModulesHaveTheHandlerAndTheirCommands)
{
    ASSERT_TRUE(m_pHandler->Initialise(CaseFolder("ext-good")));
    for (const auto& entry : m_pHandler->m_mapPlugins)
    {
        EXPECT_EQ(entry.second->m_pCommandsHandler, m_pHandler);
        EXPECT_NE(entry.second->GetCommand(L"ping"), nullptr);
    }
}

TEST_F(HandlerBundles, ReleaseReleasesModulesAndEmptiesTablesTwice)
{
    ASSERT_TRUE(m_pHandler->Initialise(CaseFolder("ext-good")));
    CRecordingForm form(1);
    m_pHandler->Add_Form(1, &form);
    CCommandsPlugin* pZeta = m_pHandler->m_mapPlugins.at(L"test.Zeta");

    m_pHandler->Release();
    EXPECT_EQ(pZeta->GetCommand(L"ping"), nullptr);
    EXPECT_TRUE(m_pHandler->m_vPluginLoaders.empty());
    EXPECT_TRUE(m_pHandler->m_mapPlugins.empty());
    EXPECT_TRUE(m_pHandler->m_mapForms.empty());
    EXPECT_EQ(form.GetFormID(), 1);

    m_pHandler->Release();
    EXPECT_TRUE(m_pHandler->m_mapPlugins.empty());

    // The bundles stayed loaded: registering again gives the same module, initialised anew.
    ASSERT_TRUE(m_pHandler->Initialise(CaseFolder("ext-good")));
    EXPECT_EQ(m_pHandler->m_mapPlugins.at(L"test.Zeta"), pZeta);
    EXPECT_NE(pZeta->GetCommand(L"ping"), nullptr);
}

// A host that exits without Release: its modules are released at exit while they still exist.
TEST_F(HandlerBundles, ExitWithoutReleaseReleasesLiveModules)
{
    EXPECT_EXIT(
        {
            CCommandsHandler::GetSingleton()->Initialise(CaseFolder("ext-release-at-exit"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^released while alive\n$");
}

// A child forked without exec that ends through exit (as the desktop alert's drawing process
// may) shares the exit hooks: only the process that registered the modules releases them.
TEST_F(HandlerBundles, AForkedChildThatExitsReleasesNothing)
{
    EXPECT_EXIT(
        {
            CCommandsHandler::GetSingleton()->Initialise(CaseFolder("ext-release-at-exit"));
            const pid_t pid = fork();
            if (pid == 0)
            {
#if defined(__SANITIZE_ADDRESS__)
                // The child keeps its modules, as it should. Check for leaks while they are
                // still reachable; that ends the sanitizer's own check at exit.
                __lsan_do_leak_check();
#endif
                std::exit(0);
            }
            int nStatus = 0;
            waitpid(pid, &nStatus, 0);
            std::exit(WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 3);
        },
        ::testing::ExitedWithCode(0), "^released while alive\n$");
}

TEST_F(HandlerBundles, ModuleBeforeTheFailureIsRegisteredButNotReleased)
{
    const std::pair<const char*, const wchar_t*> aCases[] = {
        {"ext-second-init-fails", L"test.First"},
        {"ext-null-instance", L"test.BeforeNull"},
    };
    for (const auto& [pszCase, pszModule] : aCases)
    {
        SCOPED_TRACE(pszCase);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(m_pHandler->Initialise(CaseFolder(pszCase)));
        ::testing::internal::GetCapturedStderr();
        CCommandsPlugin* pFirst = m_pHandler->m_mapPlugins.at(pszModule);
        EXPECT_EQ(pFirst->m_pCommandsHandler, m_pHandler);

        m_pHandler->Release();
        EXPECT_NE(pFirst->GetCommand(L"ping"), nullptr);
        pFirst->Release();
    }
}

TEST_F(HandlerBundles, FirstModuleKeepsASharedName)
{
    ASSERT_TRUE(m_pHandler->Initialise(CaseFolder("ext-same-name")));
    CCommandsPlugin* pFirst = m_pHandler->m_mapPlugins.at(L"test.Same");
    EXPECT_EQ(pFirst->m_strAuthor, L"SameNameFirst");

    // The second is initialised and kept in its loader, and released at teardown.
    ASSERT_EQ(m_pHandler->m_vPluginLoaders.size(), 2u);
    CCommandsPlugin* pSecond = m_pHandler->m_vPluginLoaders[1]->GetPlugin(0);
    EXPECT_EQ(pSecond->m_strAuthor, L"SameNameSecond");
    EXPECT_EQ(pSecond->m_pCommandsHandler, m_pHandler);
    EXPECT_NE(pSecond->GetCommand(L"ping"), nullptr);
    m_pHandler->Release();
    EXPECT_EQ(pSecond->GetCommand(L"ping"), nullptr);
}

TEST_F(HandlerBundles, ReportOfABundleNamedWithALineBreakIsOneLine)
{
    const std::filesystem::path base =
        std::filesystem::path(QOV_HANDLER_EXT_DIR) / "ext-line-break";
    std::filesystem::create_directories(base / "extensions" / "two\nlines.bundle");

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_pHandler->Initialise(std::wstring(base.wstring())));
    const std::string strErr = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(strErr.begin(), strErr.end(), '\n'), 1) << strErr;
    EXPECT_NE(strErr.find("two\\x0Alines.bundle\""), std::string::npos) << strErr;
    EXPECT_NE(strErr.find("two\\x0Alines.so: cannot open shared object"), std::string::npos)
        << strErr;
}

TEST_F(HandlerBundles, InitialiseWithBytePointers)
{
    // Empty: nothing to register.
    EXPECT_TRUE(m_pHandler->Initialise(std::vector<unsigned char*>()));
    // One element: an attempt at the empty path, which fails.
    unsigned char aBytes[1] = {0};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_pHandler->Initialise(std::vector<unsigned char*>{aBytes}));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(m_pHandler->m_vPluginLoaders.empty());
}

TEST_F(HandlerBundles, PathsThatNameNoBundle)
{
    const std::wstring aPaths[] = {
        L"",                                     // empty path
        L"/",                                    // the root
        CaseFolder("ext-good") + L"/extensions", // a folder that is no bundle
        CaseFolder("ext-good") + L"/extensions/qovTestGoodA.bundle\xD800", // lone surrogate
        CaseFolder("ext-good") + L"/extensions/qovTestGoodA.bundle" + std::wstring(1, L'\0'),
    };
    for (const std::wstring& strPath : aPaths)
    {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(m_pHandler->RegisterPlugin(strPath, nullptr));
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_TRUE(m_pHandler->m_vPluginLoaders.empty());
    // The same folder with a trailing "/" is the bundle.
    EXPECT_TRUE(m_pHandler->RegisterPlugin(
        CaseFolder("ext-good") + L"/extensions/qovTestGoodA.bundle/", nullptr));
}

} // namespace
