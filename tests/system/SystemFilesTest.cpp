#include "qov/System.h"

#include "TempTree.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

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

// A path whose conversion would stop early (a lone surrogate, a value above U+10FFFF) or join
// its pieces (a dropped U+0000) names another, existing path. Every operation refuses it and
// leaves the tree as it was.
TEST(CSystemFiles, APathThatCannotBeToldExactlyIsRefused)
{
    CTempTree tree;
    tree.File("work/only-this/file.txt", "1");
    tree.File("work/keep/file.txt", "2");
    tree.File("work/sub/file.txt", "3");
    tree.File("work/f", "4");
    tree.File("work/fx", "5");
    tree.File("source.txt", "6");
    const std::wstring strWork = Wide(tree / "work");
    const std::wstring strSurrogate(1, static_cast<wchar_t>(0xD800));
    const std::wstring strAbove(1, static_cast<wchar_t>(0x110000));
    const std::wstring strNul(1, L'\0');
    const fs::path previous = fs::current_path();

    struct CCase
    {
        const char* pszWhat;
        std::function<void()> fnRun;
    };
    const CCase cases[] = {
        {"DeleteDir cut at a surrogate",
         [&] { System().DeleteDir(strWork + L"/" + strSurrogate + L"only-this"); }},
        {"DeleteDir joined across U+0000",
         [&] { System().DeleteDir(strWork + L"/keep" + strNul + L"/../sub"); }},
        {"DeleteDir cut above U+10FFFF", [&] { System().DeleteDir(strWork + strAbove); }},
        {"DeleteFile cut", [&] { System().DeleteFile(strWork + L"/f" + strSurrogate + L"x"); }},
        {"DeleteFile joined", [&] { System().DeleteFile(strWork + L"/f" + strNul + L"x"); }},
        {"MakeDir cut", [&] { System().MakeDir(strWork + L"/new" + strSurrogate + L"x"); }},
        {"MakeDir joined", [&] { System().MakeDir(strWork + L"/new" + strNul + L"x"); }},
        {"SetCWD cut", [&] { System().SetCWD(strWork + L"/sub" + strSurrogate); }},
        {"SetCWD joined", [&] { System().SetCWD(strWork + strNul + L"/sub"); }},
        {"CopyFile to a cut name",
         [&] { System().CopyFile(Wide(tree / "source.txt"), strWork + L"/f" + strSurrogate); }},
        {"CopyFile from a joined name",
         [&] { System().CopyFile(strWork + L"/f" + strNul + L"x", strWork + L"/copied"); }},
        {"CopyDir into a cut folder",
         [&] { System().CopyDir(Wide(tree / "source.txt"), strWork + L"/" + strSurrogate); }},
        {"CopyDir from a joined folder",
         [&] { System().CopyDir(strWork + L"/keep" + strNul + L"/../sub", strWork + L"/copied"); }},
    };
    for (const CCase& c : cases)
    {
        c.fnRun();
        EXPECT_EQ(fs::current_path(), previous) << c.pszWhat;
        fs::current_path(previous);
        EXPECT_EQ(ReadAll(tree / "work/only-this/file.txt"), "1") << c.pszWhat;
        EXPECT_EQ(ReadAll(tree / "work/keep/file.txt"), "2") << c.pszWhat;
        EXPECT_EQ(ReadAll(tree / "work/sub/file.txt"), "3") << c.pszWhat;
        EXPECT_EQ(ReadAll(tree / "work/f"), "4") << c.pszWhat;
        EXPECT_EQ(ReadAll(tree / "work/fx"), "5") << c.pszWhat;
        std::vector<std::string> vNames;
        for (const fs::directory_entry& entry : fs::directory_iterator(tree / "work"))
        {
            vNames.push_back(entry.path().filename().string());
        }
        std::sort(vNames.begin(), vNames.end());
        EXPECT_EQ(vNames, (std::vector<std::string>{"f", "fx", "keep", "only-this", "sub"}))
            << c.pszWhat;
    }

    // The questions answer as for a missing path.
    tree.Folder("work/keep/inner");
    std::vector<std::wstring> vList;
    EXPECT_FALSE(System().DirExists(strWork + L"/keep" + strNul + L"/nothing"));
    EXPECT_FALSE(System().FileExists(strWork + L"/f" + strNul + L"x"));
    EXPECT_EQ(System().GetFileSize(strWork + L"/f" + strSurrogate + L"x"), -1);
    EXPECT_TRUE(System().GetDirList(strWork + L"/keep" + strNul + L"/nothing", vList));
    EXPECT_FALSE(System().GetFileList(strWork + L"/" + strSurrogate + L"/*.txt", vList));
    EXPECT_FALSE(System().GetFileList(strWork + L"/*.tx" + strNul + L"t", vList));
    EXPECT_FALSE(System().GetFileList(strWork + L"/*.txt" + strSurrogate, vList));
    EXPECT_TRUE(vList.empty());
}

// A copy never empties its own source, whatever names the same file (device and inode): cp
// refuses these with "are the same file" or "cannot copy a directory into itself".
TEST(CSystemFiles, ACopyOntoItselfIsRefused)
{
    struct CCase
    {
        const char* pszWhat;
        bool bFolder; // CopyDir, else CopyFile
        const char* pszSource;
        const char* pszDestination;
    };
    const CCase cases[] = {
        {"CopyFile onto the same name", false, "a", "a"},
        {"CopyFile onto another spelling", false, "a", "./d/../a"},
        {"CopyFile onto a link to the source", false, "c", "link-to-c"},
        {"CopyFile onto a hard link of the source", false, "c", "hard-c"},
        {"CopyDir of a file onto itself", true, "a", "a"},
        {"CopyDir of a file into the folder that holds it", true, "d/in.txt", "d"},
        {"CopyDir of a file onto a link to it", true, "c", "link-to-c"},
        {"CopyDir of a folder onto itself", true, "b", "b"},
        {"CopyDir of a folder into itself by another name", true, "d", "./d"},
        {"CopyDir of a folder into itself through a link", true, "d", "link-to-d"},
        {"CopyDir of a folder below itself", true, "d", "d/sub/new"},
    };
    for (const CCase& c : cases)
    {
        CTempTree tree;
        tree.File("a", "aaaa");
        tree.File("b/in.txt", "bbbb");
        tree.File("c", "cccc");
        tree.Link("link-to-c", "c");
        fs::create_hard_link(tree / "c", tree / "hard-c");
        tree.File("d/in.txt", "dddd");
        tree.Folder("d/sub");
        tree.Link("link-to-d", "d");
        InFolder(tree.Path(),
                 [&]
                 {
                     if (c.bFolder)
                     {
                         System().CopyDir(Wide(c.pszSource), Wide(c.pszDestination));
                     }
                     else
                     {
                         System().CopyFile(Wide(c.pszSource), Wide(c.pszDestination));
                     }
                 });
        EXPECT_EQ(ReadAll(tree / "a"), "aaaa") << c.pszWhat;
        EXPECT_EQ(ReadAll(tree / "b/in.txt"), "bbbb") << c.pszWhat;
        EXPECT_EQ(ReadAll(tree / "c"), "cccc") << c.pszWhat;
        EXPECT_EQ(ReadAll(tree / "d/in.txt"), "dddd") << c.pszWhat;
        EXPECT_FALSE(fs::exists(tree / "b/b")) << c.pszWhat;
        EXPECT_FALSE(fs::exists(tree / "d/d")) << c.pszWhat;
        EXPECT_FALSE(fs::exists(tree / "d/sub/new")) << c.pszWhat;
    }
}

// A source folder swapped for a link to another folder while the copy runs (two names
// exchanged atomically, again and again) is copied as it is when the copy reads it: a folder,
// or the link as a link, never the other folder's files.
TEST(CSystemFiles, CopyDirNeverFollowsALinkSwappedIn)
{
    CTempTree tree;
    tree.File("secret/secret.txt", "secret");
    for (int i = 0; i < 50; ++i)
    {
        tree.File("src/sub/f" + std::to_string(i), "x");
    }
    tree.Link("src/link", "../secret");
    std::atomic<bool> bStop(false);
    std::atomic<long> nSwaps(0);
    std::thread swapper(
        [&]
        {
            const std::string strSub = (tree / "src/sub").string();
            const std::string strLink = (tree / "src/link").string();
            while (!bStop)
            {
                if (renameat2(AT_FDCWD, strSub.c_str(), AT_FDCWD, strLink.c_str(),
                              RENAME_EXCHANGE) == 0)
                {
                    ++nSwaps;
                }
            }
        });
    int nLeaks = 0;
    for (int nRound = 0; nRound < 200; ++nRound)
    {
        const fs::path copy = tree / ("copy" + std::to_string(nRound));
        System().CopyDir(Wide(tree / "src"), Wide(copy));
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copy))
        {
            if (entry.path().filename() == "secret.txt")
            {
                ++nLeaks;
            }
        }
        for (const char* pszName : {"sub", "link"})
        {
            // An entry that kept changing under the copy may be passed over.
            std::error_code error;
            const fs::file_status status = fs::symlink_status(copy / pszName, error);
            EXPECT_TRUE(!fs::exists(status) || fs::is_symlink(status) || fs::is_directory(status))
                << pszName;
            if (fs::is_symlink(status))
            {
                EXPECT_EQ(fs::read_symlink(copy / pszName), "../secret");
            }
        }
    }
    bStop = true;
    swapper.join();
    EXPECT_GT(nSwaps.load(), 0);
    EXPECT_EQ(nLeaks, 0) << "rounds that copied the linked folder's files";
}
