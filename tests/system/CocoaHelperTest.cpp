/*
 * Checks which standard folders, system version and program paths the helper singleton reports.
 * The folder tests point HOME, the XDG variables and TMPDIR into a private temporary tree, ask for
 * a folder, and compare the answer with the path expected there. CEnvironment restores the
 * process's variables after each case, so cases and tests do not influence one another. The
 * version tests parse fixture files, the machine's own release file and a generated file with
 * overlong lines. The last test compares the program's name and resource folder with what /proc
 * says about the running executable.
 */
#include "CocoaHelper.h"
#include "DirEnumerator.h"

#include "TempTree.h"

#include <map>
#include <optional>

namespace fs = std::filesystem;
using qovtest::CTempTree;
using qovtest::Wide;

namespace
{

// One instance serves all cases, so the folder tests expect each getter to look at the environment
// anew rather than keep an earlier answer.
CCocoaHelper& Helper()
{
    return *CCocoaHelper::GetSingleton();
}

// Sets the variables for one test and puts the old values back afterwards.
class CEnvironment
{
public:
    void Set(const char* pszName, const std::optional<std::string>& value)
    {
        // Only the first Set of a name saves: a second one would otherwise record the test's own
        // value as the old one.
        if (!m_mapSaved.count(pszName))
        {
            const char* pszOld = std::getenv(pszName);
            // The text is copied because setenv may invalidate getenv's pointer. An empty optional
            // records that the variable was unset, which differs from being set to "".
            m_mapSaved[pszName] =
                pszOld ? std::optional<std::string>(pszOld) : std::optional<std::string>();
        }
        if (value)
        {
            setenv(pszName, value->c_str(), 1);
        }
        else
        {
            unsetenv(pszName);
        }
    }
    // Also runs when a failed ASSERT leaves the test early.
    ~CEnvironment()
    {
        for (const auto& [strName, value] : m_mapSaved)
        {
            if (value)
            {
                setenv(strName.c_str(), value->c_str(), 1);
            }
            else
            {
                unsetenv(strName.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_mapSaved;
};

// Selects the getter that Ask calls. In failure messages it prints as a number, from 0 for FONTS
// to 3 for PREFS.
enum CFolder
{
    FONTS,
    DESKTOP,
    TEMP,
    PREFS
};

std::wstring Ask(CFolder nFolder)
{
    switch (nFolder)
    {
    case FONTS:
        return Helper().GetDirFonts();
    case DESKTOP:
        return Helper().GetDirDesktop();
    case TEMP:
        return Helper().GetDirTemp();
    case PREFS:
        return Helper().GetDirPrefs();
    }
    return L"";
}

} // namespace

TEST(CCocoaHelper, StandardFoldersFollowTheXDGVariablesAndAreCreated)
{
    // "@" in a value or an expectation stands for the private home folder; nullopt unsets.
    struct CCase
    {
        const char* pszComment;
        CFolder nFolder;
        std::optional<std::string> dataHome;
        std::optional<std::string> configHome;
        std::optional<std::string> tmpDir;
        const char* pszUserDirs; // content of user-dirs.dirs in the config folder, or null
        const char* pszExpected;
    };
    // The values with a trailing slash expect it gone from the answer: "@/tmp/" gives "@/tmp", and
    // "@/data/" gives "@/data/fonts" without a doubled slash.
    const CCase cases[] = {
        {"fonts by default", FONTS, {}, {}, {}, nullptr, "@/.local/share/fonts"},
        {"fonts in XDG_DATA_HOME", FONTS, "@/data/", {}, {}, nullptr, "@/data/fonts"},
        {"relative XDG_DATA_HOME is ignored",
         FONTS,
         "data",
         {},
         {},
         nullptr,
         "@/.local/share/fonts"},
        {"prefs by default", PREFS, {}, {}, {}, nullptr, "@/.config"},
        {"prefs in XDG_CONFIG_HOME", PREFS, {}, "@/conf", {}, nullptr, "@/conf"},
        {"desktop by default", DESKTOP, {}, {}, {}, nullptr, "@/Desktop"},
        {"desktop below home",
         DESKTOP,
         {},
         "@/conf",
         {},
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreib tisch\"\n",
         "@/Schreib tisch"},
        {"desktop absolute, last line wins",
         DESKTOP,
         {},
         {},
         {},
         "XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"@/abs/desk/\"\n",
         "@/abs/desk"},
        {"desktop line without quotes is ignored",
         DESKTOP,
         {},
         {},
         {},
         "XDG_DESKTOP_DIR=$HOME/bare\n",
         "@/Desktop"},
        {"temp in TMPDIR", TEMP, {}, {}, "@/tmp/", nullptr, "@/tmp"},
        {"temp by default", TEMP, {}, {}, {}, nullptr, "/tmp"},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszComment);
        // Made before the environment changes, so that its own folder comes from the real TMPDIR.
        // The environment is declared later and so is restored before the tree is removed.
        CTempTree tree;
        const std::string strHome = tree.Path().string();
        auto expand = [&](const std::optional<std::string>& value) -> std::optional<std::string>
        {
            if (!value)
            {
                return value;
            }
            std::string strValue = *value;
            // Only a leading "@" is replaced; "data" stays relative and "/tmp" stays as it is.
            if (!strValue.empty() && strValue[0] == '@')
            {
                strValue.replace(0, 1, strHome);
            }
            return strValue;
        };
        CEnvironment environment;
        environment.Set("HOME", strHome);
        environment.Set("XDG_DATA_HOME", expand(c.dataHome));
        environment.Set("XDG_CONFIG_HOME", expand(c.configHome));
        environment.Set("TMPDIR", expand(c.tmpDir));
        if (c.pszUserDirs)
        {
            std::string strContent = c.pszUserDirs;
            // Here the "@" stands in the middle of the text, as in XDG_DESKTOP_DIR="@/abs/desk/",
            // so the whole content is searched.
            for (size_t n = strContent.find('@'); n != std::string::npos; n = strContent.find('@'))
            {
                strContent.replace(n, 1, strHome);
            }
            // Must match the case's configHome: "@/conf" is the only value the table uses, and
            // unset means .config below home.
            const std::string strConfig = c.configHome ? "conf" : ".config";
            tree.File(strConfig + "/user-dirs.dirs", strContent);
        }

        const std::string strExpected = *expand(std::string(c.pszExpected));
        EXPECT_EQ(Ask(c.nFolder), Wide(strExpected));
        // Has to follow Ask, since nothing in the test itself makes the expected folder.
        EXPECT_TRUE(fs::is_directory(strExpected));
    }
}

// HOME is a regular file and TMPDIR lies below it, so no folder can be created in either. The temp
// folder must not fall back to /tmp.
TEST(CCocoaHelper, StandardFoldersThatCannotBeMadeAreEmpty)
{
    CTempTree tree;
    tree.File("not-a-folder");
    CEnvironment environment;
    environment.Set("HOME", (tree / "not-a-folder").string());
    environment.Set("XDG_DATA_HOME", {});
    environment.Set("XDG_CONFIG_HOME", {});
    environment.Set("TMPDIR", (tree / "not-a-folder/tmp").string());
    for (CFolder nFolder : {FONTS, DESKTOP, TEMP, PREFS})
    {
        EXPECT_EQ(Ask(nFolder), L"") << nFolder;
    }
}

TEST(CCocoaHelper, OSVersionIsTheVersionIdOfTheReleaseFile)
{
    struct CCase
    {
        const char* pszFixture;
        const wchar_t* pszExpected;
    };
    // The escaped case expects the five characters 1"2\3.
    const CCase cases[] = {
        {"debian", L"12"},            // double quotes
        {"unquoted", L"39"},          // bare value
        {"single-quoted", L"3.19.1"}, // single quotes
        {"escaped", L"1\"2\\3"},      // backslash escapes inside double quotes
        {"crlf", L"22.04"},           // carriage returns dropped
        {"twice", L"2"},              // the later assignment wins
        {"lookalikes", L"7"},         // other keys and comments; no final newline
        {"no-version", L""},          // key missing
        {"empty", L""},               // empty file
        {"missing", L""},             // no file
    };
    for (const CCase& c : cases)
    {
        const std::string strPath = std::string(QOV_FIXTURES) + "/os-release/" + c.pszFixture;
        EXPECT_EQ(Helper().GetOSVersionFrom(Wide(strPath)), c.pszExpected) << c.pszFixture;
    }
}

TEST(CCocoaHelper, OSVersionReadsTheSystemsReleaseFile)
{
    // The first of the two places that exists is the one that counts.
    const char* pszRelease =
        fs::exists("/etc/os-release") ? "/etc/os-release" : "/usr/lib/os-release";
    // With no file both calls could return an empty text and agree without having read anything.
    ASSERT_TRUE(fs::exists(pszRelease)) << "this system has no os-release";
    EXPECT_EQ(Helper().GetOSVersion(), Helper().GetOSVersionFrom(Wide(pszRelease)));
}

TEST(CCocoaHelper, OSVersionSurvivesLinesLongerThanOneRead)
{
    // A read stops after 2047 characters: the key inside a long line is no line of its own,
    // and a long value comes out whole.
    CTempTree tree;
    const std::string strFiller(3000, 'x');
    // "NAME=" and 2042 filler characters make exactly 2047, so the second read begins right at
    // VERSION_ID=wrong. The real line has 11 + 3000 characters and needs two reads.
    tree.File("long", "NAME=" + strFiller.substr(0, 2042) +
                          "VERSION_ID=wrong\nVERSION_ID=" + strFiller + "\n");
    EXPECT_EQ(Helper().GetOSVersionFrom(Wide(tree / "long")), Wide(strFiller));
}

TEST(CCocoaHelper, TheApplicationIsTheRunningExecutable)
{
    // Resolves the link to the program's real path. The name expected below is the test program's
    // own, so renaming the program means changing it here.
    const fs::path executable = fs::canonical("/proc/self/exe");
    EXPECT_EQ(Helper().GetAppBundle(), L"test_system_locations");
    EXPECT_EQ(Helper().GetResourcePath(), Wide(executable.parent_path() / "resources"));
    EXPECT_EQ(CDirEnumerator::GetSingleton()->GetResourcePath(), Helper().GetResourcePath());
}
