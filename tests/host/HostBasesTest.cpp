// Which folders a host loads bundles from when it is not given --base: the build tree alone,
// else the installed folder and then the user's, and what that order means for a module name
// that both hold.
#include "HostBases.h"
#include "HostProcess.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using qovtest::CTempTree;

namespace
{

struct CChoiceRow
{
    const char* pszWhat;
    std::vector<std::string> vFolders; // made below the temporary folder first
    std::string strExe;                // the executable's folder, below it
    std::string strInstalled;          // the installed base relative to strExe
    const char* pszDataHome;           // XDG_DATA_HOME; "@" starts with the temporary folder
    const char* pszHome;               // HOME, the same
    std::vector<std::string> vBases;   // expected, below the temporary folder
};

} // namespace

TEST(HostBases, ChoiceByLayoutAndEnvironment)
{
    const std::vector<CChoiceRow> vRows = {
        {"a build tree is used alone, whatever the user has",
         {"build/extensions", "data/qov/extensions"},
         "build",
         "..",
         "@/data",
         "@/home",
         {"build"}},
        {"an installed kit: the prefix, no user folder",
         {"kit/extensions"},
         "kit/bin",
         "..",
         "@/data",
         "@/home",
         {"kit"}},
        {"packages: the library folder, then XDG_DATA_HOME/qov",
         {"usr/lib/x86_64-linux-gnu/qov/extensions", "data/qov/extensions"},
         "usr/bin",
         "../lib/x86_64-linux-gnu/qov",
         "@/data",
         "@/home",
         {"usr/lib/x86_64-linux-gnu/qov", "data/qov"}},
        {"XDG_DATA_HOME unset: HOME/.local/share/qov",
         {"usr/lib/qov/extensions", "home/.local/share/qov/extensions"},
         "usr/bin",
         "../lib/qov",
         nullptr,
         "@/home",
         {"usr/lib/qov", "home/.local/share/qov"}},
        {"a relative XDG_DATA_HOME is ignored",
         {"usr/lib/qov/extensions", "home/.local/share/qov/extensions", "data/qov/extensions"},
         "usr/bin",
         "../lib/qov",
         "data",
         "@/home",
         {"usr/lib/qov", "home/.local/share/qov"}},
        {"a user folder without extensions/ is left out",
         {"usr/lib/qov/extensions", "data/qov"},
         "usr/bin",
         "../lib/qov",
         "@/data",
         "@/home",
         {"usr/lib/qov"}},
        {"neither XDG_DATA_HOME nor HOME: no user folder",
         {"usr/lib/qov/extensions"},
         "usr/bin",
         "../lib/qov",
         nullptr,
         nullptr,
         {"usr/lib/qov"}},
        {"the installed folder is named even when it is missing, to be reported",
         {"data/qov/extensions"},
         "usr/bin",
         "../lib/qov",
         "@/data",
         "@/home",
         {"usr/lib/qov", "data/qov"}},
        {"a user folder that is the installed one counts once",
         {"share/qov/extensions"},
         "bin",
         "../share/qov",
         "@/share",
         "@/home",
         {"share/qov"}},
    };
    for (const CChoiceRow& row : vRows)
    {
        SCOPED_TRACE(row.pszWhat);
        CTempTree tree;
        ASSERT_FALSE(tree.Path().empty());
        for (const std::string& strFolder : row.vFolders)
        {
            tree.Folder(strFolder);
        }
        auto Expand = [&](const char* psz) -> std::string
        {
            if (psz == nullptr)
            {
                return std::string();
            }
            const std::string str = psz;
            return str.rfind('@', 0) == 0 ? tree.Path().string() + str.substr(1) : str;
        };
        const std::string strDataHome = Expand(row.pszDataHome);
        const std::string strHome = Expand(row.pszHome);
        std::vector<std::string> vExpected;
        for (const std::string& strBase : row.vBases)
        {
            vExpected.push_back((tree / strBase).string());
        }
        EXPECT_EQ(CHostBases::Choose((tree / row.strExe).string(), row.strInstalled,
                                     row.pszDataHome ? strDataHome.c_str() : nullptr,
                                     row.pszHome ? strHome.c_str() : nullptr),
                  vExpected);
    }
}

// A copy of qovhost laid out as installed: the System bundle in the installed extensions
// folder, the hello bundle in the user's. Both are loaded; a module in both folders is kept
// from the installed one.
TEST(HostBases, InstalledHostLoadsTheInstalledThenTheUserFolder)
{
    CTempTree tree;
    ASSERT_FALSE(tree.Path().empty());
    namespace fs = std::filesystem;
    const fs::path bin = tree / "prefix/bin";
    const fs::path installed = (bin / QOV_INSTALLED_BASE).lexically_normal();
    const fs::path user = tree / "data/qov";
    fs::create_directories(bin);
    fs::copy_file(fs::path(QOV_BINARY_DIR) / "qovhost", bin / "qovhost");
    fs::permissions(bin / "qovhost", fs::perms::owner_all);
    fs::create_directories(installed / "extensions");
    fs::copy(fs::path(QOV_BINARY_DIR) / "extensions/qovSystem.bundle",
             installed / "extensions/qovSystem.bundle", fs::copy_options::recursive);
    fs::create_directories(user / "extensions");
    const fs::path hello = fs::path(QOV_HOST_TEST_BASE) / "extensions/qovHello.bundle";
    fs::copy(hello, user / "extensions/qovHello.bundle", fs::copy_options::recursive);

    const std::string strDataHome = user.parent_path().string();
    const qovtest::CHostEnv env = {{"XDG_DATA_HOME", strDataHome.c_str()},
                                   {"HOME", "/nonexistent"}};
    const std::string strHost = (bin / "qovhost").string();
    qovtest::CHostRun run = qovtest::RunHostAt(
        strHost, {"--no-gui", "call", "--value", "qov.Extensions.Hello.greet", "Ada"}, {}, env);
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_EQ(run.strOut, "Hello, Ada!\n");
    EXPECT_EQ(run.strErr, "");
    run = qovtest::RunHostAt(strHost, {"--no-gui", "call", "qov.System.getMasterVolume", "x"}, {},
                             env);
    EXPECT_EQ(run.strOut, "0\n");
    EXPECT_EQ(run.strErr, "");

    // The hello bundle installed system-wide too: that one keeps the name.
    fs::copy(hello, installed / "extensions/qovHello.bundle", fs::copy_options::recursive);
    run = qovtest::RunHostAt(
        strHost, {"--no-gui", "call", "--value", "qov.Extensions.Hello.greet", "Ada"}, {}, env);
    EXPECT_EQ(run.strOut, "Hello, Ada!\n");
    // Appended in steps: GCC 12 at -O3 misreads "\"" + std::string as an overlapping copy.
    std::string strTaken(1, '"');
    strTaken += (user / "extensions/qovHello.bundle").string();
    strTaken += "\": module name \"qov.Extensions.Hello\" is already taken by bundle \"";
    strTaken += (installed / "extensions/qovHello.bundle").string();
    strTaken += '"';
    EXPECT_NE(run.strErr.find(strTaken), std::string::npos) << run.strErr;
}
