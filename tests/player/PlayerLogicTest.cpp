// The player's logic without a window: its command line, what a page may reach, the bridge's
// request and answer texts, the movie header and the page's language.

#include "PlayerBridge.h"
#include "PlayerLanguage.h"
#include "PlayerMovie.h"
#include "PlayerOptions.h"
#include "PlayerPolicy.h"

#include "TempTree.h"
#include "qov/CommandsHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <lzma.h>
#include <zlib.h>

// Checks how the command line becomes a list of forms, with every field of each form compared, and
// which values hold when an option is left out.
TEST(PlayerOptions, FormsAndTheBareMovie)
{
    struct CCase
    {
        // What follows the fixed start "qovplayer --base /b", which each case shares.
        std::vector<const char*> vArgs;
        // The order counts: the bare movie's form 0 stands before form 5 even when it is given
        // after it.
        std::vector<CPlayerFormEntry> vForms;
    };
    // A form reads as id, name, an optional ":transparent" and "=movie". In "1:transparent=t.swf"
    // the word is the only one after the id, so it is the name and the flag stays off. After "--"
    // even "-odd.swf" is taken as a movie.
    const CCase cases[] = {
        {{"m.swf"}, {{0, "main", false, "m.swf"}}},
        {{"--form", "3:a b=x.swf"}, {{3, "a b", false, "x.swf"}}},
        // A name may hold colons; the movie follows the first "=".
        {{"--form=2:pop:up:transparent=/p/q=r.swf"}, {{2, "pop:up", true, "/p/q=r.swf"}}},
        {{"--form", "1:transparent=t.swf"}, {{1, "transparent", false, "t.swf"}}},
        {{"--form", "5:e=e.swf", "m.swf"}, {{0, "main", false, "m.swf"}, {5, "e", false, "e.swf"}}},
        {{"--", "-odd.swf"}, {{0, "main", false, "-odd.swf"}}},
    };
    for (const CCase& testCase : cases)
    {
        std::vector<const char*> vArgv{"qovplayer", "--base", "/b"};
        vArgv.insert(vArgv.end(), testCase.vArgs.begin(), testCase.vArgs.end());
        CPlayerOptions options;
        std::string strError;
        ASSERT_TRUE(options.Parse(static_cast<int>(vArgv.size()), vArgv.data(), strError))
            << strError;
        // The loop below indexes both lists by the same number, so a difference in size has to end
        // the test first.
        ASSERT_EQ(options.m_vForms.size(), testCase.vForms.size());
        for (std::size_t i = 0; i < testCase.vForms.size(); ++i)
        {
            EXPECT_EQ(options.m_vForms[i].nID, testCase.vForms[i].nID);
            EXPECT_EQ(options.m_vForms[i].strName, testCase.vForms[i].strName);
            EXPECT_EQ(options.m_vForms[i].bTransparent, testCase.vForms[i].bTransparent);
            EXPECT_EQ(options.m_vForms[i].strMovie, testCase.vForms[i].strMovie);
        }
        EXPECT_EQ(options.m_strBase, "/b");
        // No case names a renderer, so this is the default.
        EXPECT_EQ(options.m_strRenderer, "canvas");
    }
    // No --base is given here, and parsing succeeds without it.
    const char* vArgv[] = {"qovplayer", "--renderer=webgl", "m.swf"};
    CPlayerOptions options;
    std::string strError;
    ASSERT_TRUE(options.Parse(3, vArgv, strError)) << strError;
    EXPECT_EQ(options.m_strRenderer, "webgl");
}

// The view under test is form 7 throughout. Addresses of form 8 stand for another form's page,
// which has the same scheme but must stay out of reach.
TEST(PlayerPolicy, OnlyTheFormsOwnPageAndBridge)
{
    EXPECT_EQ(CPlayerPolicy::PageUri(7), "qovplayer://f7/");
    struct CNavigation
    {
        const char* pszUri;
        bool bAllowed;
    };
    // Only the exact page address may be navigated to. The same address without its last slash is
    // refused, and so is a movie file below it, although both carry the form's own host.
    const CNavigation navigations[] = {
        {"qovplayer://f7/", true},    {"qovplayer://f7/movie/x.swf", false},
        {"qovplayer://f8/", false},   {"qovplayer://f7", false},
        {"http://127.0.0.1/", false}, {"file:///etc/passwd", false},
        {"about:blank", false},
    };
    for (const CNavigation& navigation : navigations)
    {
        EXPECT_EQ(CPlayerPolicy::MayNavigate(7, navigation.pszUri), navigation.bAllowed)
            << navigation.pszUri;
    }
    struct CBridge
    {
        const char* pszHost;
        const char* pszOrigin;
        bool bAllowed;
    };
    // Host and origin must both belong to the view's form; that they agree with each other is not
    // enough, as the row with f8 twice shows.
    const CBridge requests[] = {
        {"f7", "qovplayer://f7", true},
        {"f7", "", false},                    // no Origin: not a page's request
        {"f7", "qovplayer://f8", false},      // another form's page
        {"f8", "qovplayer://f8", false},      // another form's address from this view
        {"f7", "http://127.0.0.1:80", false}, // another origin
        {"f7", "null", false},                // an opaque origin (sandboxed frame, data:)
        {"f7", "qovplayer://f7/", false},
    };
    for (const CBridge& request : requests)
    {
        EXPECT_EQ(CPlayerPolicy::MayCallBridge(7, request.pszHost, request.pszOrigin),
                  request.bAllowed)
            << request.pszHost << " " << request.pszOrigin;
    }
    const std::string strPolicy = CPlayerPolicy::ContentSecurityPolicy();
    // The policy has to begin with this directive: kinds of loading that have no directive of
    // their own fall back to it and are refused.
    EXPECT_EQ(strPolicy.rfind("default-src 'none'; ", 0), 0u);
    EXPECT_NE(strPolicy.find("connect-src 'self';"), std::string::npos);
    // Matched without a semicolon, so this directive may also stand last in the policy.
    EXPECT_NE(strPolicy.find("frame-src 'none'"), std::string::npos);
}

// Builds a small tree with one file outside the movies folder and links that lead to it, then
// checks the three steps separately: resolving a path, decoding one and judging a bare file name.
TEST(PlayerPolicy, MovieFilesStayInsideTheMoviesFolder)
{
    qovtest::CTempTree tree;
    // The temporary folder may itself be reached through a link. Starting from its resolved path
    // leaves the links made below as the only ones in play.
    const std::filesystem::path root = std::filesystem::canonical(tree.Path());
    std::filesystem::create_directories(root / "movie" / "sub");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before they are looked up.
    std::ofstream(root / "movie" / "a.txt") << "a";
    std::ofstream(root / "movie" / "sub" / "b.txt") << "b";
    std::ofstream(root / "secret.txt") << "s";
    std::filesystem::create_symlink(root / "secret.txt", root / "movie" / "out.txt");
    std::filesystem::create_symlink(root / "movie" / "a.txt", root / "movie" / "in.txt");
    // This link leads to the parent of the movies folder, so "up/secret.txt" gets out without any
    // ".." in its text. Checking the text alone would miss it.
    std::filesystem::create_symlink(root, root / "movie" / "up");
    const std::string strFolder = (root / "movie").string();
    struct CCase
    {
        const char* pszPath;
        bool bServed;
    };
    // A path has to be both plain and inside: "./a.txt" and "sub//b.txt" name files that exist,
    // but are refused for the way they are written.
    const CCase cases[] = {
        {"a.txt", true},
        {"sub/b.txt", true},
        {"in.txt", true},         // a link that stays inside
        {"out.txt", false},       // a link that leads outside
        {"up/secret.txt", false}, // through a linked folder
        {"../secret.txt", false},
        {"sub/../a.txt", false}, // ".." is refused even where it would stay inside
        {"./a.txt", false},
        {"sub//b.txt", false},
        {"sub", false}, // a folder
        {"missing.txt", false},
        {"", false},
    };
    for (const CCase& testCase : cases)
    {
        std::string strFile;
        // Only the verdict is compared; the path left in strFile is not looked at.
        EXPECT_EQ(CPlayerPolicy::ResolveMovieFile(strFolder, testCase.pszPath, strFile),
                  testCase.bServed)
            << testCase.pszPath;
    }
    std::string strDecoded;
    // An encoded slash decodes to a real one, so what is one piece in the encoded text can be two
    // afterwards. Checks on the pieces of a path therefore have to see the decoded text.
    EXPECT_TRUE(CPlayerPolicy::DecodePath("/movie/a%20b%2Fc", strDecoded));
    EXPECT_EQ(strDecoded, "/movie/a b/c");
    // In turn an escape with no digits, one with a single digit, one that is not hexadecimal, and
    // an encoded null character, which would cut the path short wherever it is read as a C string.
    for (const char* pszBad : {"/a%", "/a%2", "/a%zz", "/a%00b"})
    {
        EXPECT_FALSE(CPlayerPolicy::DecodePath(pszBad, strDecoded)) << pszBad;
    }
    EXPECT_TRUE(CPlayerPolicy::IsServableName("core.ruffle.c80159b526e567babaf5.js"));
    // A name with dots inside is accepted above, but not one that begins with a dot, holds a slash
    // or a blank, or leaves ASCII.
    for (const char* pszBad : {"", ".hidden", "a/b", "a b", "..", "ä.js"})
    {
        EXPECT_FALSE(CPlayerPolicy::IsServableName(pszBad)) << pszBad;
    }
}

// The form id in a request comes from the page, so it does not count: the request is written anew
// with the window's own id, here 4, and the page's id is handed back separately.
TEST(PlayerBridge, RequestsAreRebuiltWithTheWindowsFormId)
{
    struct CCase
    {
        const wchar_t* pszRequest;
        bool bDispatched;
        // This and the claimed id are compared only for a request that is dispatched; a refused
        // row leaves them empty.
        const wchar_t* pszRebuilt;
        const wchar_t* pszClaimed;
    };
    // In the first row the page claims form 0 and the rebuilt request says 4, while the argument
    // text passes through with its entities unchanged.
    const CCase cases[] = {
        {L"<invoke name=\"qov.hasEI\" returntype=\"xml\"><arguments><string>0</string><string>"
         L"&lt;{vard}&gt;&quot;x&quot;</string></arguments></invoke>",
         true,
         L"<invoke name=\"qov.hasEI\" returntype=\"xml\"><arguments><string>4</string><string>"
         L"&lt;{vard}&gt;&quot;x&quot;</string></arguments></invoke>",
         L"0"},
        // Missing pieces read as the handler reads them: empty.
        {L"<invoke name=\"qov.hasEI\">", true,
         L"<invoke name=\"qov.hasEI\" returntype=\"xml\"><arguments><string>4</string><string>"
         L"</string></arguments></invoke>",
         L""},
        {L"", true,
         L"<invoke name=\"\" returntype=\"xml\"><arguments><string>4</string><string></string>"
         L"</arguments></invoke>",
         L""},
        // A name that would move what the handler reads as the form id is not dispatched.
        {L"<invoke name=\"a<string>0</string>\"><arguments><string>4</string></arguments>", false,
         L"", L""},
    };
    for (const CCase& testCase : cases)
    {
        std::wstring strRebuilt;
        std::wstring strClaimed;
        EXPECT_EQ(CPlayerBridge::RebuildRequest(testCase.pszRequest, L"4", strRebuilt, strClaimed),
                  testCase.bDispatched);
        if (testCase.bDispatched)
        {
            EXPECT_EQ(strRebuilt, testCase.pszRebuilt);
            EXPECT_EQ(strClaimed, testCase.pszClaimed);
        }
    }
}

TEST(PlayerBridge, TheHandlersResultEscapingIsUndone)
{
    struct CCase
    {
        const wchar_t* pszAnswer;
        // True while the handler still doubles backslashes, which is until the form has called
        // qov.flash9ready.
        bool bDoubled;
        const wchar_t* pszText;
    };
    // With doubling, three backslashes become two: the first pair gives one and the third has no
    // partner. "&amp;" is not among the entities undone, so "&amp;lt;" stays whole, and so does
    // "&quot" without its semicolon. The @q@ marks are left as they are.
    const CCase cases[] = {
        {L"&quot;say @q@hi@q@&quot;", true, L"\"say @q@hi@q@\""},
        {L"[&quot;a&quot;,&quot;b&quot;]", true, L"[\"a\",\"b\"]"},
        {L"a&lt;b&gt;c", true, L"a<b>c"},
        {L"a\\\\b", true, L"a\\b"},
        {L"a\\\\b", false, L"a\\\\b"},  // after qov.flash9ready
        {L"a\\\\\\b", true, L"a\\\\b"}, // an odd backslash stays
        {L"&amp;lt; &quot", true, L"&amp;lt; &quot"},
        {L"&&lt;&", true, L"&<&"},
        {L"", true, L""},
    };
    for (const CCase& testCase : cases)
    {
        EXPECT_EQ(CPlayerBridge::UndoResultEscaping(testCase.pszAnswer, testCase.bDoubled),
                  testCase.pszText)
            << testCase.pszAnswer;
    }
    // Events reach the page as one script; line separators stay escaped.
    EXPECT_EQ(CPlayerBridge::EventScript(12, L"onX", L"a!}}v{}!\"\u2028"),
              "qovPlayer.deliver(12,\"onX\",\"a!}}v{}!\\\"\\u2028\");");
}

// Wraps one body as plain, zlib and LZMA files and expects the same stage size from each, then
// goes through headers that must be refused, each with its exact message.
TEST(PlayerMovie, HeadersOfEachKind)
{
    // FWS, version 10, a 240 x 120 stage (nbits 15: 0, 4800, 0, 2400 twips).
    const std::string strRect("\x78\x00\x02\x58\x00\x00\x04\xb0\x00", 9);
    // The frame rate and the frame count follow the stage rectangle. Both texts hold zero bytes,
    // so their lengths are given; without them the strings would end at the first zero.
    const std::string strBody = strRect + std::string("\x00\x1e\x01\x00", 4);
    std::string strPlain = "FWS\x0a" + std::string(4, '\0') + strBody;
    // The length field counts the whole file, 8 header bytes and 13 of body. 21 fits into the
    // lowest byte, which comes first, and the other three stay zero.
    strPlain[4] = static_cast<char>(strPlain.size());
    CPlayerMovieInfo info;
    std::string strError;
    ASSERT_TRUE(CPlayerMovie::ParseHeader(strPlain, info, strError)) << strError;
    EXPECT_EQ(info.nVersion, 10);
    // A pixel is 20 twips, so 4800 by 2400 twips gives 240 by 120.
    EXPECT_EQ(info.nWidth, 240);
    EXPECT_EQ(info.nHeight, 120);

    // The same body compressed with zlib.
    std::string strPacked(compressBound(strBody.size()), '\0');
    // Goes in as the room available and comes back as the bytes written; the resize below then
    // cuts off the unused rest.
    uLongf nPacked = strPacked.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(strPacked.data()), &nPacked,
                       reinterpret_cast<const Bytef*>(strBody.data()), strBody.size()),
              Z_OK);
    strPacked.resize(nPacked);
    // Only the body is compressed. The first 8 bytes stay readable, and the length field keeps the
    // size of the uncompressed file.
    std::string strZlib = "CWS\x0a" + strPlain.substr(4, 4) + strPacked;
    // Cleared so that the values of the previous parse cannot pass for those of this one.
    info = {};
    ASSERT_TRUE(CPlayerMovie::ParseHeader(strZlib, info, strError)) << strError;
    EXPECT_EQ(info.nWidth, 240);
    EXPECT_EQ(info.nHeight, 120);

    // The same body compressed with LZMA, as a ZWS file: its props are followed by raw LZMA
    // data. The props claim a 4 GiB dictionary, which the reader must not try to allocate.
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_options_lzma lzmaOptions;
    // This liblzma call returns true on failure, hence the expectation of false.
    ASSERT_FALSE(lzma_lzma_preset(&lzmaOptions, 6));
    ASSERT_EQ(lzma_alone_encoder(&stream, &lzmaOptions), LZMA_OK);
    // Ample room for a body of 13 bytes, so one lzma_code call with LZMA_FINISH can write
    // everything and report the end of the stream.
    std::string strAlone(4096, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(strBody.data());
    stream.avail_in = strBody.size();
    stream.next_out = reinterpret_cast<uint8_t*>(strAlone.data());
    stream.avail_out = strAlone.size();
    ASSERT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    // avail_out is the room left over, so the difference is what the encoder wrote.
    strAlone.resize(strAlone.size() - stream.avail_out);
    lzma_end(&stream);
    // .lzma: 5 props, 8 size bytes, data; ZWS: 4 compressed-size bytes, 5 props, data.
    std::string strProps = strAlone.substr(0, 5);
    // The first props byte stays, since decoding depends on it; only the four bytes of the
    // dictionary size are raised to their maximum.
    strProps.replace(1, 4, "\xff\xff\xff\xff");
    // Skipping 13 bytes drops the props and the size field of the .lzma header. The compressed
    // size is left at zero, so the parse has to succeed without relying on it.
    const std::string strLzma =
        "ZWS\x0d" + strPlain.substr(4, 4) + std::string(4, '\0') + strProps + strAlone.substr(13);
    info = {};
    ASSERT_TRUE(CPlayerMovie::ParseHeader(strLzma, info, strError)) << strError;
    EXPECT_EQ(info.nVersion, 13);
    EXPECT_EQ(info.nWidth, 240);
    EXPECT_EQ(info.nHeight, 120);

    struct CBad
    {
        std::string strBytes;
        const char* pszError;
    };
    // Four bytes are too few even with the right letters and give the first message. In the row
    // ending in \xff the top five bits announce 31 bits for each of four values, 129 bits or 17
    // bytes in all, but only one byte is there: cut short. Lengths are given where a text holds
    // zero bytes.
    const CBad bad[] = {
        {"", "not a SWF file (it does not begin with FWS, CWS or ZWS)"},
        {"GIF89a....", "not a SWF file (it does not begin with FWS, CWS or ZWS)"},
        {"FWS\x0a", "not a SWF file (it does not begin with FWS, CWS or ZWS)"},
        {std::string("FWS\x0a\x10\0\0\0", 8), "not a SWF file (its header is damaged)"},
        {std::string("FWS\x0a\x10\0\0\0\xff", 9), "not a SWF file (its header is cut short)"},
        {std::string("CWS\x0a\x10\0\0\0garbage", 15), "not a SWF file (its header is damaged)"},
        {std::string("ZWS\x0a\x10\0\0\0\0\0\0\0\x5d\0\0\x10\0garbage", 24),
         "not a SWF file (its header is damaged)"},
    };
    for (const CBad& testCase : bad)
    {
        // Emptied so that a message left by the row before cannot match.
        strError.clear();
        EXPECT_FALSE(CPlayerMovie::ParseHeader(testCase.strBytes, info, strError));
        EXPECT_EQ(strError, testCase.pszError);
    }
}

// A tag is made from the language and the region; the character set after the dot and the modifier
// after "@" fall away. Names without a language, such as "C" or an empty text, give "en-US". A
// region in small letters is dropped instead of being corrected: "de_ch" gives "de".
TEST(PlayerLanguage, TagsFromLocales)
{
    const std::pair<const char*, const char*> table[] = {
        {"de_CH.UTF-8", "de-CH"},
        {"en_US.UTF-8", "en-US"},
        {"fr_FR@euro", "fr-FR"},
        {"es_419.UTF-8", "es-419"},
        {"ja", "ja"},
        {"C.UTF-8", "en-US"}, // Ruffle would refuse "C"
        {"C", "en-US"},
        {"POSIX", "en-US"},
        {"", "en-US"},
        {"de_ch", "de"},
        {"EN_us", "en-US"},
    };
    for (const auto& row : table)
    {
        EXPECT_EQ(PlayerLanguageTag(row.first), row.second) << row.first;
    }
}

TEST(PlayerBridge, TheNextReplyRepeatsTheEventsSentAsScript)
{
    // The handler's own calls need no bundle and no form.
    std::vector<std::pair<int, std::string>> vScripts;
    // The callback stands in for the page and records each script with its form. It refers to
    // vScripts, which is declared first and so outlives the bridge.
    CPlayerBridge bridge(CCommandsHandler::GetSingleton(),
                         [&](int nFormID, const std::string& strScript)
                         { vScripts.emplace_back(nFormID, strScript); });
    // Events are numbered across all forms: form 4 gets 1 and 3, form 5 gets 2.
    bridge.RaiseEvent(4, L"onA", L"x");
    bridge.RaiseEvent(5, L"onB", L"y");
    bridge.RaiseEvent(4, L"onC", L"z");
    // Each event has gone out as a script by the time RaiseEvent returns, before any call has been
    // made.
    ASSERT_EQ(vScripts.size(), 3u);
    EXPECT_EQ(vScripts[0], std::make_pair(4, std::string("qovPlayer.deliver(1,\"onA\",\"x\");")));
    EXPECT_EQ(vScripts[1], std::make_pair(5, std::string("qovPlayer.deliver(2,\"onB\",\"y\");")));
    // The text names form 4 but is also sent for form 5 below; the first argument of Call decides
    // whose events come back.
    const std::string strRequest = "<invoke name=\"qov.hasEI\" returntype=\"xml\"><arguments>"
                                   "<string>4</string><string></string></arguments></invoke>";
    // The reply repeats events under the numbers they had as scripts, so a receiver can recognise
    // those it already has. The gap between 1 and 3 is the event of form 5.
    EXPECT_EQ(bridge.Call(4, strRequest),
              R"({"answer":"yes","events":[[1,"onA","x"],[3,"onC","z"]]})");
    // Once repeated, they are not repeated again; form 5's wait for its own next reply.
    EXPECT_EQ(bridge.Call(4, strRequest), R"({"answer":"yes","events":[]})");
    // The two replies to form 4 did not use up this event, so what is still to be repeated is kept
    // for each form separately.
    EXPECT_EQ(bridge.Call(5, strRequest), R"({"answer":"yes","events":[[2,"onB","y"]]})");
    // With all calls answered, the bridge no longer counts as busy.
    EXPECT_FALSE(bridge.Busy());
}
