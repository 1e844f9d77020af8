// The runtime description and the forms list, byte for byte, under live values that the test
// controls: a private HOME and XDG folders, a private TMPDIR, and the harness's X server.
#include "DispatchFixture.h"
#include "HarnessCheck.h"

#include "CocoaHelper.h"
#include "qov/CommandsPlugin.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using qovtest::CHandlerTest;

// Checks the description text from InitialiseStr and the forms list from InitForms against
// complete expected strings. kDescription is a template: PrivateValues looks up or builds the text
// for its placeholders, each test adds MODULES itself, and Fill puts them in. The folder values
// depend on environment variables, so a test sets those before it calls InitialiseStr. The
// environment belongs to the whole process, so the fixture saves the variables in SetUp and puts
// them back in TearDown. The forms list needs neither display nor folders and runs on the base
// fixture alone.
class CNamedModule : public CCommandsPlugin
{
public:
    // Only the name differs between modules, so a difference in the listed classes comes from the
    // name. The table test also registers the module under this same name, so its expectations do
    // not tell which of the two the listing reads.
    explicit CNamedModule(const wchar_t* pszName) : CCommandsPlugin(L"qov", L"1.0.0", pszName, true)
    {
    }
    // Succeeds without doing anything: the module has to exist only as an entry in the handler's
    // lookup.
    bool Initialise() override { return true; }
    void OnUpdate() override {}
};

// The description with its live values as ${NAME} placeholders.
const wchar_t* const kDescription = L"Extensions<{!!z!!}><{!z!!}>"
                                    L"${MODULES}"
                                    L"Application<{!!z!!}>"
                                    L"title<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"path<{z}>string<{z}>ppsv<{z}>${APP}<{!z!}>"
                                    L"pathUnix<{z}>string<{z}>ppsv<{z}>${APP}<{!z!}>"
                                    L"resourcePath<{z}>string<{z}>ppsv<{z}>${RESOURCES}<{!z!}>"
                                    L"tempPath<{z}>string<{z}>ppsv<{z}>${TEMP}<{!z!}>"
                                    L"openedFilename<{z}>string<{z}>get<{z}><{!z!}>"
                                    L"openedFilenameUnix<{z}>string<{z}>get<{z}><{!z!}>"
                                    L"filename<{z}>string<{z}>ppsv<{z}>${BUNDLE}<{!z!}>"
                                    L"filenameUnix<{z}>string<{z}>ppsv<{z}>${BUNDLE}<{!z!}>"
                                    L"<{!z!!}>"
                                    L"System<{!!z!!}>"
                                    L"screenWidth<{z}>string<{z}>ppsv<{z}>${WIDTH}<{!z!}>"
                                    L"screenHeight<{z}>string<{z}>ppsv<{z}>${HEIGHT}<{!z!}>"
                                    L"localTime<{z}>string<{z}>get<{z}><{!z!}>"
                                    L"macVerString<{z}>string<{z}>ppsv<{z}>${VERSION}<{!z!}>"
                                    L"<{!z!!}>"
                                    L"System.Paths<{!!z!!}>"
                                    L"fonts<{z}>string<{z}>ppsv<{z}>${FONTS}<{!z!}>"
                                    L"desktop<{z}>string<{z}>ppsv<{z}>${DESKTOP}<{!z!}>"
                                    L"temp<{z}>string<{z}>ppsv<{z}>${TEMP}<{!z!}>"
                                    L"desktopUnix<{z}>string<{z}>ppsv<{z}>${DESKTOP}<{!z!}>"
                                    L"tempUnix<{z}>string<{z}>ppsv<{z}>${TEMP}<{!z!}>"
                                    L"fontsUnix<{z}>string<{z}>ppsv<{z}>${FONTS}<{!z!}>"
                                    L"preferences<{z}>string<{z}>ppsv<{z}>${PREFS}<{!z!}>"
                                    L"preferencesUnix<{z}>string<{z}>ppsv<{z}>${PREFS}<{!z!}>"
                                    L"<{!z!!}>"
                                    L"Network.UDP.Socket<{!z!!}>"
                                    L"Network.TCP.Socket<{!z!!}>"
                                    L"MacShell<{!!z!!}>"
                                    L"exitCode<{z}>string<{z}>get<{z}> <{!z!}>"
                                    L"output<{z}>string<{z}>get<{z}> <{!z!}>"
                                    L"isRunning<{z}>boolean<{z}>get<{z}> <{!z!}>"
                                    L"<{!z!!}>"
                                    L"Process<{!!z!!}><{!z!!}>"
                                    L"AppleScript<{!!z!!}><{!z!!}>"
                                    L"Application.Library<{!!z!!}><{!z!!}>"
                                    L"Encryption<{!!z!!}><{!z!!}>"
                                    L"Network.Mail<{!!z!!}><{!z!!}>"
                                    L"Image<{!!z!!}><{!z!!}>"
                                    L"Dialogs<{!!z!!}><{!z!!}>"
                                    L"Image.ScreenCapture<{!!z!!}><{!z!!}>"
                                    L"Database<{!!z!!}><{!z!!}>"
                                    L"Database.MySQL<{!!z!!}><{!z!!}>"
                                    L"Database.SQLite<{!!z!!}><{!z!!}>"
                                    L"Exception<{!!z!!}><{!z!!}>"
                                    L"Input<{!!z!!}><{!z!!}>"
                                    L"Input.Mouse<{!!z!!}><{!z!!}>"
                                    L"Dialogs.BrowseFolder<{!!z!!}>"
                                    L"defaultDirectory<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"title<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"<{!z!!}>"
                                    L"Dialogs.BrowseFile<{!!z!!}>"
                                    L"defaultDirectory<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"filterList<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"title<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"creatorCode<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"buttonText<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"dialogText<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"allowMultiple<{z}>boolean<{z}>getset<{z}> <{!z!}>"
                                    L"<{!z!!}>"
                                    L"Dialogs.BrowseFileToSave<{!!z!!}>"
                                    L"defaultDirectory<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"title<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"creatorCode<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"<{!z!!}>"
                                    L"Menu.Main<{!!z!!}>"
                                    L"menuType<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"<{!z!!}>"
                                    L"Network<{!!z!!}>"
                                    L"IPAddress<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"isPresent<{z}>string<{z}>ppsv<{z}>true<{!z!}>"
                                    L"<{!z!!}>"
                                    L"FileSystem<{!!z!!}><{!z!!}>"
                                    L"FileSystem.BinaryFile<{!z!!}>"
                                    L"@HTTP<{!!z!!}>"
                                    L"id<{z}>integer<{z}>set<{z}>-1<{!z!}>"
                                    L"<{!z!!}>"
                                    L"@Browser<{!!z!!}>"
                                    L"id<{z}>integer<{z}>set<{z}>-1<{!z!}>"
                                    L"width<{z}>integer<{z}>getset<{z}>300<{!z!}>"
                                    L"height<{z}>integer<{z}>getset<{z}>200<{!z!}>"
                                    L"x<{z}>integer<{z}>getset<{z}>0<{!z!}>"
                                    L"y<{z}>integer<{z}>getset<{z}>0<{!z!}>"
                                    L"url<{z}>string<{z}>getset<{z}>0<{!z!}>"
                                    L"visible<{z}>boolean<{z}>getset<{z}>true<{!z!}>"
                                    L"source<{z}>string<{z}>getset<{z}>0<{!z!}>"
                                    L"title<{z}>string<{z}>get<{z}>0<{!z!}>"
                                    L"isBusy<{z}>boolean<{z}>get<{z}>false<{!z!}>"
                                    L"favorites<{z}>array<{z}>get<{z}>[]<{!z!}>"
                                    L"userAgent<{z}>string<{z}>set<{z}>0<{!z!}>"
                                    L"<{!z!!}>"
                                    L"@Forms<{!!z!!}>"
                                    L"id<{z}>string<{z}>@set<{z}>0<{!z!}>"
                                    L"type<{z}>string<{z}>@set<{z}>standard<{!z!}>"
                                    L"isCreated<{z}>string<{z}>getset<{!z!}>"
                                    L"x<{z}>string<{z}>getset<{!z!}>"
                                    L"y<{z}>string<{z}>getset<{!z!}>"
                                    L"width<{z}>string<{z}>getset<{!z!}>"
                                    L"height<{z}>string<{z}>getset<{!z!}>"
                                    L"title<{z}>string<{z}>getset<{!z!}>"
                                    L"visible<{z}>boolean<{z}>getset<{!z!}>"
                                    L"<{!z!!}>"
                                    L"@HTTP<{!!z!!}>"
                                    L"id<{z}>integer<{z}>set<{z}>-1<{!z!}>"
                                    L"<{!z!!}>"
                                    L"@FTP<{!!z!!}>"
                                    L"id<{z}>integer<{z}>set<{z}>-1<{!z!}>"
                                    L"initialDir<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"currentDir<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"isConnected<{z}>boolean<{z}>getset<{z}> <{!z!}>"
                                    L"account<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"async<{z}>boolean<{z}>getset<{z}> <{!z!}>"
                                    L"error<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"success<{z}>boolean<{z}>getset<{z}> <{!z!}>"
                                    L"loggerData<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"logger<{z}>string<{z}>set<{z}> <{!z!}>"
                                    L"isBusy<{z}>boolean<{z}>getset<{z}> <{!z!}>"
                                    L"lastReply<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"noop<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"passive<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"serverType<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"supportsResume<{z}>boolean<{z}>getset<{z}> <{!z!}>"
                                    L"timeout<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"transferMode<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"transferTime<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"bytesTransferred<{z}>string<{z}>getset<{z}> <{!z!}>"
                                    L"<{!z!!}>"
                                    L"@QuickTime<{!!z!!}>"
                                    L"id<{z}>integer<{z}>set<{z}>-1<{!z!}>"
                                    L"width<{z}>integer<{z}>getset<{z}>300<{!z!}>"
                                    L"height<{z}>integer<{z}>getset<{z}>200<{!z!}>"
                                    L"x<{z}>integer<{z}>getset<{z}>0<{!z!}>"
                                    L"y<{z}>integer<{z}>getset<{z}>0<{!z!}>"
                                    L"visible<{z}>boolean<{z}>getset<{z}>0<{!z!}>"
                                    L"duration<{z}>string<{z}>getset<{z}>0<{!z!}>"
                                    L"position<{z}>string<{z}>getset<{z}>0<{!z!}>"
                                    L"isInstalled<{z}>boolean<{z}>getset<{z}>0<{!z!}>"
                                    L"<{!z!!}>";

// Takes the template by value, so kDescription stays as it is and each call starts from the full
// text. With WIDTH set to 1280, "ppsv<{z}>${WIDTH}<{!z!}>" becomes "ppsv<{z}>1280<{!z!}>". A
// placeholder without an entry in the map stays in the text and makes the comparison fail, so a
// forgotten value cannot pass unnoticed.
std::wstring Fill(std::wstring strText, const std::map<std::wstring, std::wstring>& mapValues)
{
    for (const auto& [strName, strValue] : mapValues)
    {
        // One call has to replace every occurrence, since TEMP stands in the template three times.
        // The closing brace is part of the search text, so a name that begins another name would
        // not match inside it.
        CSysStringHelper::GetSingleton()->Replace(strText, L"${" + strName + L"}", strValue);
    }
    return strText;
}

// Paths and environment values are narrow UTF-8 while the description is wide text, so they are
// decoded rather than widened byte by byte. A folder with a non-ASCII name then still compares
// equal.
std::wstring Wide(const std::string& strText)
{
    return CSysStringHelper::GetSingleton()->FromUTF8(strText);
}

// Gives each test a fresh folder and undoes its changes to the environment. SetUp only saves the
// variables: the tests choose the values, because one wants usable folders, one wants impossible
// ones and one wants them side by side in a single watched folder.
class CDescriptionTest : public qovtest::CHandlerTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first here and torn down last in TearDown, so the work of
        // this class is nested inside it.
        CHandlerTest::SetUp();
        const std::string strBase = qovtest::HarnessDir().empty() ? "/tmp" : qovtest::HarnessDir();
        std::string strTemplate = strBase + "/description.XXXXXX";
        // mkdtemp writes the chosen name over the six X characters, which is why it gets the
        // string's own writable buffer and why strTemplate holds the real path afterwards. If it
        // fails, the assertion leaves SetUp before a variable is saved; the map is then empty and
        // TearDown restores nothing.
        ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
        m_strDir = strTemplate;
        for (const char* pszName : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"})
        {
            const char* pszValue = std::getenv(pszName);
            // The value is copied because the pointer from getenv may no longer be good after a
            // later setenv. An empty optional records that the variable was not set, which is
            // different from being set to an empty string.
            m_mapSavedEnv[pszName] = pszValue ? std::optional<std::string>(pszValue) : std::nullopt;
        }
    }

    void TearDown() override
    {
        // Restores exactly the names that SetUp saved. A test that changes a further variable must
        // have it added to the list in SetUp, or the change leaks into the tests that run after it
        // in this process.
        for (const auto& [strName, strValue] : m_mapSavedEnv)
        {
            if (strValue)
            {
                // The final 1 asks setenv to overwrite. With 0 the value chosen by the test would
                // stay in place.
                setenv(strName.c_str(), strValue->c_str(), 1);
            }
            else
            {
                unsetenv(strName.c_str());
            }
        }
        CHandlerTest::TearDown();
    }

    // Private folders for every location the description reads.
    void UsePrivateFolders()
    {
        // Only the names are set here; the folders do not exist yet. The description creates
        // missing folders as it reads them, which DispatchDescriptionReadsFoldersInOrder relies
        // on.
        setenv("HOME", (m_strDir + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_strDir + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_strDir + "/config").c_str(), 1);
        setenv("TMPDIR", (m_strDir + "/tmp").c_str(), 1);
    }

    // The values the description shows under UsePrivateFolders; those the test cannot choose
    // (where the test runs, the installed system) come from the platform helpers.
    std::map<std::wstring, std::wstring> PrivateValues() const
    {
        // The folder values below are built from m_strDir and not from the environment, so they
        // are right only after UsePrivateFolders. A test that points the variables elsewhere has
        // to overwrite TEMP, FONTS, DESKTOP and PREFS in the returned map.
        CCocoaHelper& cocoa = *CCocoaHelper::GetSingleton();
        // MODULES is left out on purpose of the map, and a caller must add it even when it is
        // empty. The description ends folders with a slash, so one is appended to APP and
        // RESOURCES, while BUNDLE and VERSION are used as the helper returns them. Fonts lie below
        // the data folder and Desktop below HOME, but PREFS is the config folder itself.
        return {
            {L"APP", CSystem::GetSingleton()->GetCWD() + L"/"},
            {L"RESOURCES", cocoa.GetResourcePath() + L"/"},
            {L"BUNDLE", cocoa.GetAppBundle()},
            {L"VERSION", cocoa.GetOSVersion()},
            {L"WIDTH", Wide(qovtest::Env("QOV_HARNESS_SCREEN_WIDTH"))},
            {L"HEIGHT", Wide(qovtest::Env("QOV_HARNESS_SCREEN_HEIGHT"))},
            {L"TEMP", Wide(m_strDir + "/tmp/")},
            {L"FONTS", Wide(m_strDir + "/data/fonts/")},
            {L"DESKTOP", Wide(m_strDir + "/home/Desktop/")},
            {L"PREFS", Wide(m_strDir + "/config/")},
        };
    }

    // Holds no trailing slash; the code that uses it adds the separator.
    std::string m_strDir;
    // Maps each variable to its value before the test, or to an empty optional if it was not set.
    std::map<std::string, std::optional<std::string>> m_mapSavedEnv;
};

// One row of the module table: what is registered and what the description must then list.
struct CModulesCase
{
    // In order of registration, which may differ from the order in which the description lists
    // them.
    std::vector<const wchar_t*> vNames;
    // Replaces ${MODULES}, directly after the empty Extensions class.
    const wchar_t* pszClasses;
    const char* pszWhy;
};

// The prefix "qov.Extensions" has 14 characters, and the listed name is what follows the 15th.
// "qov.Extensions.Zip" gives Zip, while "qov.ExtensionsXYZ" loses its X and gives YZ. Sorting goes
// by the full name and not by the shortened one: the dot comes before X, so Zip is listed before
// YZ. A name that ends at or before the cut is still listed, with nothing after "Extensions.".
const CModulesCase kModulesCases[] = {
    {{}, L"", "no modules"},
    {{L"qov.System"}, L"", "modules outside qov.Extensions are not listed"},
    {{L"qov.Extensions.Zip", L"qov.Extensions.Audio", L"qov.ExtensionsXYZ", L"qov.System"},
     L"Extensions.Audio<{!!z!!}><{!z!!}>Extensions.Zip<{!!z!!}><{!z!!}>"
     L"Extensions.YZ<{!!z!!}><{!z!!}>",
     "name order; the fifteenth character is dropped whatever it is"},
    {{L"qov.Extensions", L"qov.Extensions.", L"qov.extensions.Zip"},
     L"Extensions.<{!!z!!}><{!z!!}>Extensions.<{!!z!!}><{!z!!}>",
     "nothing after the cut; the prefix is case-sensitive"},
};

TEST_F(CDescriptionTest, DispatchDescriptionModulesTable)
{
    // The description contains the width and height of the screen, so the tests that build it need
    // a display.
    QOV_REQUIRE_DISPLAY();
    UsePrivateFolders();
    for (const CModulesCase& row : kModulesCases)
    {
        SCOPED_TRACE(row.pszWhy);
        // The handler gets raw pointers, so this vector must own the modules until Release has
        // run. It is declared inside the loop after that rule: the modules of a row are destroyed
        // only at the end of its pass.
        std::vector<std::unique_ptr<CNamedModule>> vModules;
        for (const wchar_t* pszName : row.vNames)
        {
            vModules.push_back(std::make_unique<CNamedModule>(pszName));
            // The vector may move its unique_ptr elements as it grows, but the modules themselves
            // stay where they are, so a pointer registered earlier remains good.
            m_pHandler->AddPluginLookup(pszName, vModules.back().get());
        }
        std::map<std::wstring, std::wstring> mapValues = PrivateValues();
        mapValues[L"MODULES"] = row.pszClasses;
        // An expectation and not an assertion, so that after a mismatch Release still runs and the
        // remaining rows are tried.
        EXPECT_EQ(m_pHandler->InitialiseStr(), Fill(kDescription, mapValues));
        // Must empty the lookup before the modules are destroyed. The next row also depends on it:
        // the last one expects neither Audio nor Zip from the row before.
        m_pHandler->Release();
    }
}

TEST_F(CDescriptionTest, DispatchDescriptionFoldersNotFound)
{
    // Every standard folder lies below a plain file, so none can be found or created.
    QOV_REQUIRE_DISPLAY();
    // Looking up a path through a plain file fails for every user, root included. A folder without
    // write permission would not stop root from creating something in it.
    const std::string strFile = m_strDir + "/file";
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // path through it is tried.
    std::ofstream(strFile) << "x";
    setenv("HOME", (strFile + "/home").c_str(), 1);
    // Without these two the data and config folders default to places below HOME, which already
    // lies below the plain file.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("TMPDIR", (strFile + "/tmp").c_str(), 1);

    std::map<std::wstring, std::wstring> mapValues = PrivateValues();
    for (const wchar_t* pszName : {L"TEMP", L"FONTS", L"DESKTOP", L"PREFS"})
    {
        // A folder that cannot be had is shown as a lone slash and not as an empty value. This
        // holds for TEMP as well: the description does not fall back to /tmp.
        mapValues[pszName] = L"/";
    }
    mapValues[L"MODULES"] = L"";
    EXPECT_EQ(m_pHandler->InitialiseStr(), Fill(kDescription, mapValues));
}

TEST_F(CDescriptionTest, DispatchDescriptionReadsFoldersInOrder)
{
    // Each missing folder is created when it is read, each as an entry of one watched folder:
    // the order of creation is the order of reading. The temporary folder comes first (for
    // Application), then fonts, desktop and preferences (for System.Paths).
    QOV_REQUIRE_DISPLAY();
    const std::string strWatched = m_strDir + "/order";
    // The folder must exist before it can be watched, and it is made before the watch so that its
    // own creation is not among the events.
    ASSERT_EQ(mkdir(strWatched.c_str(), 0700), 0);
    // All four are direct children of the watched folder, because a watch reports only direct
    // entries. The fonts and Desktop folders are made one level deeper and add no events of their
    // own.
    setenv("TMPDIR", (strWatched + "/temp").c_str(), 1);
    setenv("XDG_DATA_HOME", (strWatched + "/data").c_str(), 1);
    setenv("HOME", (strWatched + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (strWatched + "/config").c_str(), 1);

    // Non-blocking, so that reading the empty queue fails at once and ends the loop below. A
    // blocking descriptor would make the test hang after the last event.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The watch has to stand before InitialiseStr runs, since folders created earlier would leave
    // no event.
    ASSERT_GE(inotify_add_watch(fd, strWatched.c_str(), IN_CREATE), 0);
    // The text is kept for the comparison at the end. A second call would find the folders already
    // made and could show nothing about their order.
    const std::wstring strDescription = m_pHandler->InitialiseStr();

    std::vector<std::string> vCreated;
    // Aligned for inotify_event, because the events are read in place through a cast.
    alignas(inotify_event) char aBuffer[4096];
    for (ssize_t nRead; (nRead = read(fd, aBuffer, sizeof(aBuffer))) > 0;)
    {
        for (ssize_t nAt = 0; nAt < nRead;)
        {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(aBuffer + nAt);
            // The name is padded with zero bytes, and the string stops at the first of them. An
            // event without a name is recorded as an empty string, so it fails the comparison
            // instead of vanishing.
            vCreated.emplace_back(pEvent->len ? pEvent->name : "");
            // Events vary in length: a fixed header and then len bytes of name with padding. One
            // read may return several, so the step to the next has to use the length of this one.
            nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
    close(fd);
    // Each name appears once although the temporary folder is shown several times, because a
    // folder that already exists causes no creation event.
    EXPECT_EQ(vCreated, (std::vector<std::string>{"temp", "data", "home", "config"}));

    std::map<std::wstring, std::wstring> mapValues = PrivateValues();
    // These folders lie below "order", so the values built from m_strDir do not fit and are
    // replaced.
    mapValues[L"TEMP"] = Wide(strWatched + "/temp/");
    mapValues[L"FONTS"] = Wide(strWatched + "/data/fonts/");
    mapValues[L"DESKTOP"] = Wide(strWatched + "/home/Desktop/");
    mapValues[L"PREFS"] = Wide(strWatched + "/config/");
    mapValues[L"MODULES"] = L"";
    EXPECT_EQ(strDescription, Fill(kDescription, mapValues));
}

TEST_F(CDescriptionTest, DispatchDescriptionThroughDispatch)
{
    // The movie receives the description with every marker's brackets as entities.
    QOV_REQUIRE_DISPLAY();
    UsePrivateFolders();
    CRecordingForm form(0);
    m_pHandler->Add_Form(0, &form);
    std::map<std::wstring, std::wstring> mapValues = PrivateValues();
    mapValues[L"MODULES"] = L"";
    std::wstring strExpected = Fill(kDescription, mapValues);
    // Escaping comes after Fill, so brackets inside a live value are converted along with those of
    // the markers. The two replacements do not disturb each other, as "&lt;" holds no closing
    // bracket.
    CSysStringHelper::GetSingleton()->Replace(strExpected, L"<", L"&lt;");
    CSysStringHelper::GetSingleton()->Replace(strExpected, L">", L"&gt;");
    const std::wstring strAnswer = m_pHandler->OnExecuteCommand(L"qov.initialise", L"0", L"");
    EXPECT_EQ(strAnswer, strExpected);
    // A literal check that does not go through Fill or Replace, so a mistake in the way the
    // expected text is built cannot hide here. With no modules, Application follows the empty
    // Extensions class directly.
    EXPECT_TRUE(strAnswer.starts_with(L"Extensions&lt;{!!z!!}&gt;&lt;{!z!!}&gt;Application"));
}

TEST_F(CHandlerTest, DispatchFormsList)
{
    CRecordingForm main(1, L"main");
    // The last argument makes this form report as transparent in the list; the others are
    // standard.
    CRecordingForm popup(2, L"popup", true);
    CRecordingForm odd(5, L"odd"); // registered under 5, reports 8
    odd.m_nID = 8;
    const struct
    {
        // Pairs of table key and form, in order of registration. The key and the id that the form
        // itself reports are separate values, and the rows with the odd form tell them apart.
        std::vector<std::pair<int, CRecordingForm*>> vForms;
        int nAsking;
        // Fields are separated by <{!z!}> and each form ends with <{!z!!}>. The thisForm field is
        // present only for the asking form, so a form has two fields or three.
        const wchar_t* pszList;
        const char* pszWhy;
    } rows[] = {
        {{}, 1, L"", "no forms"},
        {{{1, &main}, {2, &popup}},
         2,
         L"main<{!z!}>standard<{!z!!}>popup<{!z!}>transparent<{!z!}>thisForm<{!z!!}>",
         "the asking form is marked"},
        {{{2, &popup}, {1, &main}},
         1,
         L"main<{!z!}>standard<{!z!}>thisForm<{!z!!}>popup<{!z!}>transparent<{!z!!}>",
         "ascending id, whatever the order of registration"},
        {{{1, &main}, {2, &popup}},
         7,
         L"main<{!z!}>standard<{!z!!}>popup<{!z!}>transparent<{!z!!}>",
         "no form reports the id"},
        {{{5, &odd}},
         8,
         L"odd<{!z!}>standard<{!z!}>thisForm<{!z!!}>",
         "marked by what GetFormID reports"},
        {{{5, &odd}}, 5, L"odd<{!z!}>standard<{!z!!}>", "not by the table key"},
        {{{1, &main}}, -1, L"main<{!z!}>standard<{!z!!}>", "a negative id marks nothing"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszWhy);
        for (const auto& [nID, pForm] : row.vForms)
        {
            m_pHandler->Add_Form(nID, pForm);
        }
        EXPECT_EQ(m_pHandler->InitForms(row.nAsking), row.pszList);
        // Clears the table for the next row but must leave the forms alive: they are local
        // objects, and later rows register them again.
        m_pHandler->Release();
    }
}

} // namespace
