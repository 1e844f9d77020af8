#include "DirEnumerator.h"

#include "TempTree.h"

using qovtest::CTempTree;
using qovtest::Wide;

namespace
{

// The bundle folder of the extensions' layout, with bundles inside bundles, a name whose
// extension differs only in case, a name whose first byte is above 0x7F (last in byte order),
// and a link that leads back up (a loop if it were followed).
void MakeExtensions(const CTempTree& tree)
{
    tree.Folder("ext/\xc3\xa9t\xc3\xa9.bundle");
    tree.File("ext/A.bundle/Contents/Linux/A.so");
    tree.Folder("ext/A.bundle/Contents/Plugins/Inner.bundle");
    tree.Folder("ext/b.BUNDLE");
    tree.Folder("ext/Sub/C.bundle");
    tree.File("ext/Sub/readme");
    tree.Link("ext/Sub/Loop", "..");
    tree.Link("ext/Sub/Alias.bundle", "../A.bundle");
}

} // namespace

TEST(CDirEnumerator, FindFilesVisitsEveryFolderInByteOrder)
{
    CTempTree tree;
    MakeExtensions(tree);
    struct CCase
    {
        const char* pszComment;
        const wchar_t* pszExtension;
        std::vector<std::wstring> vExpected;
    };
    const CCase cases[] = {
        // case matters, bundles are entered, links are listed but not entered
        {"bundles",
         L"bundle",
         {L"A.bundle", L"A.bundle/Contents/Plugins/Inner.bundle", L"Sub/Alias.bundle",
          L"Sub/C.bundle", L"\u00e9t\u00e9.bundle"}},
        // the empty extension lists every entry without a dot
        {"no extension",
         L"",
         {L"A.bundle/Contents", L"A.bundle/Contents/Linux", L"A.bundle/Contents/Plugins", L"Sub",
          L"Sub/Loop", L"Sub/readme"}},
        {"upper case", L"BUNDLE", {L"b.BUNDLE"}},
        {"nothing", L"dylib", {}},
    };
    for (const CCase& c : cases)
    {
        std::vector<std::wstring> vList;
        EXPECT_EQ(
            CDirEnumerator::GetSingleton()->FindFiles(Wide(tree / "ext"), c.pszExtension, vList),
            !c.vExpected.empty())
            << c.pszComment;
        EXPECT_EQ(vList, c.vExpected) << c.pszComment;
    }
}

TEST(CDirEnumerator, FindFilesAppendsAfterWhatIsThere)
{
    CTempTree tree;
    MakeExtensions(tree);
    std::vector<std::wstring> vList{L"earlier"};
    EXPECT_TRUE(CDirEnumerator::GetSingleton()->FindFiles(Wide(tree / "ext"), L"BUNDLE", vList));
    EXPECT_EQ(vList, (std::vector<std::wstring>{L"earlier", L"b.BUNDLE"}));

    // A missing folder adds nothing; the answer reflects the list as it was.
    EXPECT_TRUE(CDirEnumerator::GetSingleton()->FindFiles(Wide(tree / "missing"), L"", vList));
    EXPECT_EQ(vList.size(), 2u);
    std::vector<std::wstring> vEmpty;
    EXPECT_FALSE(CDirEnumerator::GetSingleton()->FindFiles(Wide(tree / "missing"), L"", vEmpty));
}

TEST(CDirEnumerator, FindFilesPassesOverNamesThatAreNotUTF8)
{
    CTempTree tree;
    tree.Folder("ext/caf\xe9.bundle");
    tree.Folder("ext/caf\xc3\xa9.bundle");
    std::vector<std::wstring> vList;
    EXPECT_TRUE(CDirEnumerator::GetSingleton()->FindFiles(Wide(tree / "ext"), L"bundle", vList));
    EXPECT_EQ(vList, (std::vector<std::wstring>{L"caf\u00e9.bundle"}));
}
