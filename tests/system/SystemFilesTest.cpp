#include "qov/System.h"

#include "TempTree.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace fs = std::filesystem;
using qovtest::CTempTree;
using qovtest::ReadAll;
using qovtest::Wide;

namespace
{

CSystem& System()
{
    return *CSystem::GetSingleton();
}

// Runs the body with the working directory inside the tree, for relative paths.
template <typename F>
void InFolder(const fs::path& folder, F body)
{
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    body();
    fs::current_path(previous);
}

// The tree every copy and removal starts from: a file, a sub-folder, and three kinds of link.
void MakeSource(const CTempTree& tree, const std::string& strName)
{
    tree.File(strName + "/top.txt", "top");
    tree.File(strName + "/sub/deep.txt", "deep");
    tree.Link(strName + "/to-file", "top.txt");
    tree.Link(strName + "/to-folder", "sub");
    tree.Link(strName + "/dangling", "nowhere");
}

void ExpectCopyOf(const fs::path& copy)
{
    EXPECT_EQ(ReadAll(copy / "top.txt"), "top");
    EXPECT_EQ(ReadAll(copy / "sub/deep.txt"), "deep");
    for (const char* pszLink : {"to-file", "to-folder", "dangling"})
    {
        EXPECT_TRUE(fs::is_symlink(copy / pszLink)) << pszLink;
    }
    EXPECT_EQ(fs::read_symlink(copy / "to-folder"), "sub");
    EXPECT_EQ(fs::read_symlink(copy / "dangling"), "nowhere");
}

// Runs the program without arguments and answers its standard output.
std::string RunProgram(const fs::path& program, const fs::path& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t nChild = 0;
    const int nError = posix_spawn(&nChild, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0)
    {
        return "";
    }
    int nStatus = 0;
    waitpid(nChild, &nStatus, 0);
    return ReadAll(output);
}

} // namespace

TEST(CSystemFiles, CopyDirFollowsTheRulesOfARecursiveCopy)
{
    struct CCase
    {
        const char* pszComment;
        const char* pszSource;
        const char* pszDestination;
        bool bDestinationExists;
        const char* pszCopy;
    };
    const CCase cases[] = {
        // a missing destination becomes the copy
        {"new destination", "src", "dst", false, "dst"},
        // an existing folder receives the copy under the source's last component
        {"into a folder", "src", "dst", true, "dst/src"},
        // a trailing "/" on the source does not change its last component
        {"source with slash", "src/", "dst", true, "dst/src"},
        // names that a command line would take for options
        {"leading dash", "-src", "-dst", true, "-dst/-src"},
    };
    for (const CCase& c : cases)
    {
        CTempTree tree;
        MakeSource(tree, "src");
        MakeSource(tree, "-src");
        if (c.bDestinationExists)
        {
            tree.Folder(c.pszDestination);
        }
        InFolder(tree.Path(), [&] { System().CopyDir(Wide(c.pszSource), Wide(c.pszDestination)); });
        SCOPED_TRACE(c.pszComment);
        ExpectCopyOf(tree / c.pszCopy);
    }

    // A source that is itself a link is copied as the link, not as what it points to.
    CTempTree tree;
    tree.Folder("real");
    tree.Link("alias", "real");
    tree.Folder("dst");
    System().CopyDir(Wide(tree / "alias"), Wide(tree / "dst"));
    EXPECT_TRUE(fs::is_symlink(tree / "dst/alias"));
    EXPECT_EQ(fs::read_symlink(tree / "dst/alias"), "real");
}

TEST(CSystemFiles, CopyDirSetsPermissionsAsACopyDoes)
{
    CTempTree tree;
    tree.File("src/shared.txt", "new");
    tree.File("src/locked/inside.txt", "in");
    tree.File("dst/src/shared.txt", "old");
    fs::permissions(tree / "src/shared.txt", fs::perms(0666));
    fs::permissions(tree / "src/locked/inside.txt", fs::perms(0640));
    fs::permissions(tree / "src/locked", fs::perms(0555));
    fs::permissions(tree / "dst/src/shared.txt", fs::perms(0600));

    const mode_t nMask = umask(022);
    System().CopyDir(Wide(tree / "src"), Wide(tree / "dst")); // merges into dst/src
    System().CopyDir(Wide(tree / "src"), Wide(tree / "new"));
    umask(nMask);

    struct CCase
    {
        const char* pszPath;
        mode_t nMode;
        const char* pszContent; // null for a folder
    };
    const CCase cases[] = {
        {"dst/src/shared.txt", 0600, "new"},   // an existing file keeps its own bits
        {"new/shared.txt", 0644, "new"},       // a new one: the source's less the mask
        {"new/locked", 0555, nullptr},         // read-only, yet filled first
        {"new/locked/inside.txt", 0640, "in"}, // nothing the mask takes away
    };
    for (const CCase& c : cases)
    {
        struct stat info
        {
        };
        ASSERT_EQ(stat((tree / c.pszPath).c_str(), &info), 0) << c.pszPath;
        EXPECT_EQ(info.st_mode & 0777, c.nMode) << c.pszPath;
        if (c.pszContent)
        {
            EXPECT_EQ(ReadAll(tree / c.pszPath), c.pszContent) << c.pszPath;
        }
    }
    // Writable again, so that the tree can be removed.
    fs::permissions(tree / "src/locked", fs::perms(0755));
    fs::permissions(tree / "new/locked", fs::perms(0755));
}

TEST(CSystemFiles, CopyDirStartsNothingItCannotFinish)
{
    CTempTree tree;
    MakeSource(tree, "src");

    // A missing source creates nothing.
    System().CopyDir(Wide(tree / "missing"), Wide(tree / "dst"));
    EXPECT_FALSE(fs::exists(tree / "dst"));

    // A folder into itself would copy its own copy without end.
    System().CopyDir(Wide(tree / "src"), Wide(tree / "src"));
    EXPECT_FALSE(fs::exists(tree / "src/src"));
    System().CopyDir(Wide(tree / "src"), Wide(tree / "src/sub"));
    EXPECT_FALSE(fs::exists(tree / "src/sub/src"));

    // A FIFO is passed over instead of read (which would block), the rest still copied.
    ASSERT_EQ(mkfifo((tree / "src/pipe").c_str(), 0600), 0);
    System().CopyDir(Wide(tree / "src"), Wide(tree / "copy"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "copy/pipe")));
    ExpectCopyOf(tree / "copy");
}

TEST(CSystemFiles, DeleteDirRemovesLinksNotWhatTheyPointTo)
{
    CTempTree tree;
    MakeSource(tree, "-victim");
    tree.File("outside/keep.txt", "keep");
    tree.Link("-victim/to-outside", "../outside");
    tree.Link("lonely-link", "nowhere");

    InFolder(tree.Path(), [] { System().DeleteDir(L"-victim"); });
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "-victim")));
    EXPECT_EQ(ReadAll(tree / "outside/keep.txt"), "keep");

    // A dangling link exists as far as removal goes.
    System().DeleteDir(Wide(tree / "lonely-link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "lonely-link")));

    // A missing path removes nothing.
    System().DeleteDir(Wide(tree / "missing"));
    EXPECT_TRUE(fs::exists(tree / "outside/keep.txt"));

    // Nor does a path whose last component is "." or "..", as with rm.
    for (const char* pszPath : {"outside/.", "outside/./", "outside/sub/..", "."})
    {
        tree.Folder("outside/sub");
        InFolder(tree.Path(), [&] { System().DeleteDir(Wide(pszPath)); });
        EXPECT_EQ(ReadAll(tree / "outside/keep.txt"), "keep") << pszPath;
    }
}

TEST(CSystemFiles, CopyFileAndSizes)
{
    CTempTree tree;
    const std::string strLong(5000, 'x');
    tree.File("empty");
    tree.File("long", strLong);
    tree.File("existing", "old");

    // A missing source leaves the destination alone.
    System().CopyFile(Wide(tree / "missing"), Wide(tree / "existing"));
    EXPECT_EQ(ReadAll(tree / "existing"), "old");
    // An empty source gives an empty destination.
    System().CopyFile(Wide(tree / "empty"), Wide(tree / "existing"));
    EXPECT_TRUE(fs::exists(tree / "existing"));
    EXPECT_EQ(ReadAll(tree / "existing"), "");
    // More than one step of the copy.
    System().CopyFile(Wide(tree / "long"), Wide(tree / "long-copy"));
    EXPECT_EQ(ReadAll(tree / "long-copy"), strLong);

    EXPECT_EQ(System().GetFileSize(Wide(tree / "missing")), -1);
    EXPECT_EQ(System().GetFileSize(Wide(tree / "empty")), 0);
    EXPECT_EQ(System().GetFileSize(Wide(tree / "long")), 5000);
}

TEST(CSystemFiles, ExistenceTests)
{
    CTempTree tree;
    tree.File("file");
    tree.Folder("folder");
    struct CCase
    {
        const char* pszPath;
        bool bFileExists;
        bool bDirExists;
    };
    const CCase cases[] = {
        {"file", true, true},      // an ordinary file counts for both
        {"folder", true, true},    // a readable folder counts for both
        {"missing", false, false}, // nothing there
    };
    for (const CCase& c : cases)
    {
        EXPECT_EQ(System().FileExists(Wide(tree / c.pszPath)), c.bFileExists) << c.pszPath;
        EXPECT_EQ(System().DirExists(Wide(tree / c.pszPath)), c.bDirExists) << c.pszPath;
    }
}

TEST(CSystemFiles, MakeDirDeleteFileAndSetCWD)
{
    CTempTree tree;
    const mode_t nMask = umask(022);
    System().MakeDir(Wide(tree / "made"));
    umask(nMask);
    struct stat info
    {
    };
    ASSERT_EQ(stat((tree / "made").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u);
    // Only the last component is made.
    System().MakeDir(Wide(tree / "a/b"));
    EXPECT_FALSE(fs::exists(tree / "a"));

    tree.File("gone");
    System().DeleteFile(Wide(tree / "gone"));
    EXPECT_FALSE(fs::exists(tree / "gone"));

    const fs::path previous = fs::current_path();
    System().SetCWD(Wide(tree / "made"));
    EXPECT_EQ(fs::current_path(), fs::canonical(tree / "made"));
    fs::current_path(previous);
}

TEST(CSystemFiles, GetDirListNamesTheSubFolders)
{
    CTempTree tree;
    tree.File("base/a");
    tree.File("base/b");
    tree.Folder("base/x");
    tree.Folder("base/y");
    tree.Link("base/z", "x");       // a link to a folder counts as a folder
    tree.Link("base/w", "nowhere"); // a dangling link does not

    std::vector<std::wstring> vList{L"kept"};
    EXPECT_TRUE(System().GetDirList(Wide(tree / "base"), vList));
    ASSERT_EQ(vList.size(), 4u);
    EXPECT_EQ(vList[0], L"kept");
    std::sort(vList.begin() + 1, vList.end());
    EXPECT_EQ(vList, (std::vector<std::wstring>{L"kept", L"x", L"y", L"z"}));

    std::vector<std::wstring> vNothing;
    EXPECT_TRUE(System().GetDirList(L"", vNothing));
    EXPECT_TRUE(System().GetDirList(Wide(tree / "missing"), vNothing));
    EXPECT_TRUE(vNothing.empty());
    EXPECT_EQ(scanDir("", vNothing), -2);
    EXPECT_EQ(scanDir((tree / "missing").c_str(), vNothing), -1);
}

TEST(CSystemFiles, GetFileListTakesTheExtensionFromThePattern)
{
    CTempTree tree;
    tree.Folder("ext/A.bundle");
    tree.Folder("ext/Sub/C.bundle");
    tree.File("ext/notes.txt");
    const std::vector<std::wstring> vBundles{L"A.bundle", L"Sub/C.bundle"};
    struct CCase
    {
        const char* pszComment;
        const char* pszName;
        bool bResult;
        std::vector<std::wstring> vExpected;
    };
    const CCase cases[] = {
        {"star-dot form", "*.bundle", true, vBundles},
        {"bare extension", "bundle", true, vBundles},
        {"no name pattern", "", false, {}},
        {"lone star", "*", false, {}},
        {"star without dot is taken whole", "*bundle", false, {}},
    };
    for (const CCase& c : cases)
    {
        std::vector<std::wstring> vList;
        const std::wstring strPattern = Wide(tree / "ext") + L"/" + Wide(c.pszName);
        EXPECT_EQ(System().GetFileList(strPattern, vList), c.bResult) << c.pszComment;
        EXPECT_EQ(vList, c.vExpected) << c.pszComment;
    }

    // Without a "/" the whole pattern is both the folder and the extension.
    tree.Folder("bundle/x.bundle");
    std::vector<std::wstring> vList;
    InFolder(tree.Path(), [&] { EXPECT_TRUE(System().GetFileList(L"bundle", vList)); });
    EXPECT_EQ(vList, (std::vector<std::wstring>{L"x.bundle"}));
}

TEST(CSystemFiles, TheApplicationIsTheRunningExecutable)
{
    const fs::path executable = fs::canonical("/proc/self/exe");
    EXPECT_EQ(System().GetCWD(), Wide(executable.parent_path()));
    EXPECT_EQ(System().GetApplicationName(), L"test_system_files");
}

TEST(CSystemFiles, TheApplicationIsFoundByItsRealPathOfAnyLength)
{
    // A copy of the probe in a folder whose path is not ASCII and longer than 512 bytes,
    // started through a link from another folder.
    CTempTree tree;
    std::string strFolder = "d\xc3\xa9p\xc3\xb4t";
    for (int i = 0; i < 12; ++i)
    {
        strFolder += "/a-folder-name-of-about-fifty-bytes-for-length-" + std::to_string(i);
    }
    const std::string strName = "sonde \xc3\xa9";
    const fs::path app = tree / strFolder / strName;
    fs::create_directories(app.parent_path());
    fs::copy_file(QOV_PROBE, app);
    tree.Link("elsewhere/link", app.string());

    const std::string strReal = fs::canonical(app.parent_path()).string();
    ASSERT_GT(strReal.size(), 512u);
    // GetCWD, GetApplicationName, GetAppBundle, GetResourcePath
    EXPECT_EQ(RunProgram(tree / "elsewhere/link", tree / "output"),
              strReal + "\n" + strName + "\n" + strName + "\n" + strReal + "/resources\n");
}

TEST(CSystemFiles, CStringConversions)
{
    // Under the C locale, which the system never changes, only ASCII converts.
    std::unique_ptr<char[]> pszNarrow(System().WideCharStrToCharStr(L"plain/path"));
    ASSERT_TRUE(pszNarrow);
    EXPECT_STREQ(pszNarrow.get(), "plain/path");
    std::unique_ptr<wchar_t[]> pszWide(System().CharStrToWideCharStr("plain/path"));
    ASSERT_TRUE(pszWide);
    EXPECT_STREQ(pszWide.get(), L"plain/path");

    EXPECT_EQ(System().WideCharStrToCharStr(L"caf\u00e9"), nullptr);
    EXPECT_EQ(System().CharStrToWideCharStr("caf\xc3\xa9"), nullptr);
    EXPECT_EQ(System().WideCharStrToCharStr(nullptr), nullptr);
}
