// qovhost end to end: call, serve, events, message boxes without a screen, the command line.
#include "HarnessCheck.h"
#include "HostProcess.h"
#include "ProcFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the built qovhost as child processes and judges them from outside: by exit status, by the
// text on standard output and error and, where processes must end or survive, by /proc. Host and
// Hello build the argument list, RunHost feeds the input and returns a CHostRun once the child has
// ended, and the checks read that result. Where timing matters, an input piece names a ready
// predicate, so that its pause and signal start from a known state. The stop tests take process
// ids that shell commands print to standard error and follow them with Running and Gone, since
// those processes are not children of the test.
extern char** environ;

using qovtest::CHostInput;
using qovtest::ErrHas;
using qovtest::Lines;
using qovtest::OutLines;
using qovtest::RunHost;

namespace
{

// Every run answers message boxes on standard error: a real box on the harness's display
// would wait for a click.
std::vector<std::string> Host(std::vector<std::string> vArgs)
{
    // Goes in front because qovhost's general options stand before the command. With an empty list
    // only --no-gui is left, which is how the "no command given" row is made.
    vArgs.insert(vArgs.begin(), "--no-gui");
    return vArgs;
}

// Like Host, but the bundles come from the test base folder, which the Hello, Shapes and Updates
// calls need. A test's own general options, such as --form, follow these and still precede the
// command.
std::vector<std::string> Hello(std::vector<std::string> vArgs)
{
    vArgs.insert(vArgs.begin(), {"--no-gui", "--base", QOV_HOST_TEST_BASE});
    return vArgs;
}

// One run of qovhost and the exact standard output it must give, final newline included; pszWhat
// only labels a failure.
struct CCallRow
{
    const char* pszWhat;
    std::vector<std::string> vArgs;
    std::string strOut;
};

} // namespace

// --- call ------------------------------------------------------------------------------------

TEST(HostCall, PrintsTheAnswerOrTheValue)
{
    // Backslashes pass through several readers. "printf 'a\\\\b'" in C++ hands the shell printf
    // 'a\\b', which prints a\b. The raw answer doubles that backslash and writes the quotes as
    // &quot;, while --value undoes both and gives a\b again. Count the C++ level separately when
    // adding a row.
    const std::vector<CCallRow> vRows = {
        // The handler's own calls.
        {"hasEI", Host({"call", "qov.hasEI"}), "yes\n"},
        {"initppsv", Host({"call", "qov.initppsv"}), "invalid\n"},
        {"forms list from form 2",
         Host({"--form", "0:main", "--form", "2:popup:transparent", "call", "--form-id", "2",
               "qov.initforms"}),
         "main&lt;{!z!}&gt;standard&lt;{!z!!}&gt;popup&lt;{!z!}&gt;transparent&lt;{!z!}&gt;"
         "thisForm&lt;{!z!!}&gt;\n"},
        {"forms list as the movie reads it", Host({"call", "--value", "qov.initforms"}),
         "main<{!z!}>standard<{!z!}>thisForm<{!z!!}>\n"},
        {"name without a dot", Host({"call", "getlocalTime"}), "\n"},
        // The System bundle of the build tree, found without --base.
        {"backslash doubled for a form without flash9ready",
         Host({"call", "qov.System.execStdOut", "printf 'a\\\\b'"}), "&quot;a\\\\b&quot;\n"},
        {"backslash as the movie reads it",
         Host({"call", "--value", "qov.System.execStdOut", "printf 'a\\\\b'"}), "a\\b\n"},
        // The hello bundle: each character the movie's script escapes, there and back.
        {"greet raw", Hello({"call", "qov.Extensions.Hello.greet", "Ada"}),
         "&quot;Hello, Ada!&quot;\n"},
        {"comma", Hello({"call", "--value", "qov.Extensions.Hello.greet", "a,b"}), "Hello, a,b!\n"},
        {"double quotes", Hello({"call", "--value", "qov.Extensions.Hello.greet", "say \"hi\""}),
         "Hello, say \"hi\"!\n"},
        {"apostrophe", Hello({"call", "--value", "qov.Extensions.Hello.greet", "it's"}),
         "Hello, it's!\n"},
        {"angle brackets and ampersand",
         Hello({"call", "--value", "qov.Extensions.Hello.greet", "<b>&amp;</b>"}),
         "Hello, <b>&amp;</b>!\n"},
        {"backslash", Hello({"call", "--value", "qov.Extensions.Hello.greet", "C:\\dir"}),
         "Hello, C:\\dir!\n"},
        {"non-ASCII", Hello({"call", "--value", "qov.Extensions.Hello.greet", "Grüße ✓"}),
         "Hello, Grüße ✓!\n"},
        {"empty argument", Hello({"call", "--value", "qov.Extensions.Hello.greet", ""}),
         "Hello, world!\n"},
        {"no argument", Hello({"call", "--value", "qov.Extensions.Hello.greet"}),
         "Hello, world!\n"},
        {"options end at the call name",
         Hello({"call", "--value", "qov.Extensions.Hello.greet", "--value"}), "Hello, --value!\n"},
        {"a form without a registration answers empty",
         Hello({"call", "--form-id", "7", "qov.Extensions.Hello.greet", "Ada"}), "\n"},
    };
    // A new process for each row, so no row depends on what an earlier one registered or loaded.
    // EXPECT rather than ASSERT lets the remaining rows run after a failure.
    for (const CCallRow& row : vRows)
    {
        const qovtest::CHostRun run = RunHost(row.vArgs);
        EXPECT_EQ(run.nStatus, 0) << row.pszWhat << "\n" << run.strErr;
        EXPECT_EQ(run.strOut, row.strOut) << row.pszWhat << "\n" << run.strErr;
    }
}

// Every result shape, as the handler sends it, read back by its shape. Element boundaries
// survive where --value loses them.
TEST(HostCall, JsonReadsEachResultShape)
{
    // pszCommand is the method of qov.Test.Shapes that sends the result, pszArg its one argument,
    // pszJson the expected line without its newline. The shape decides the reading: "1024|768|x"
    // sent by array gives two numbers and a string, and "a|b;c" sent by arrayStr2D gives two rows,
    // split at ";" and then at "|".
    const struct
    {
        const char* pszCommand;
        const char* pszArg;
        const char* pszJson;
    } aRows[] = {
        {"string", "\"abc\"", "\"abc\""},
        {"quoted", "say \"hi\" & <c>", "\"say \\\"hi\\\" & <c>\""},
        {"number", "42", "42"},
        {"number", "-3.5e2", "-350"},
        {"number", "2.5", "2.5"},
        {"number", "1e3x", "\"1e3x\""}, // no shape: a string, nothing guessed
        {"boolean", "true", "true"},
        {"boolean", "yes", "\"yes\""},
        {"xml", "<a b=\"1\"/>", "{\"xml\":\"<a b=\\\"1\\\"/>\"}"},
        {"date", "2008/12/31", "{\"date\":\"2008/12/31\"}"},
        // An object's text has a string's shape on the wire.
        {"object", "{x:1}", "\"{x:1}\""},
        {"array", "1024|768|x", "[1024,768,\"x\"]"},
        {"arrayStr", "quoted|h\u00e9llo|a, b & <c> \"d\"",
         "[\"quoted\",\"h\u00e9llo\",\"a, b & <c> \\\"d\\\"\"]"},
        {"arrayStr", "", "[]"},
        {"arrayStr2D", "a|b;c", "[[\"a\",\"b\"],[\"c\"]]"},
        {"raw", "[1,\"a", "\"[1,\\\"a\""}, // an array that cannot be read: a string
        {"raw", "", "\"\""},               // the empty answer of a failed call
    };
    for (const auto& row : aRows)
    {
        const qovtest::CHostRun run = RunHost(Hello(
            {"call", "--json", std::string("qov.Test.Shapes.") + row.pszCommand, row.pszArg}));
        EXPECT_EQ(run.nStatus, 0) << row.pszCommand << " " << row.pszArg << "\n" << run.strErr;
        EXPECT_EQ(run.strOut, std::string(row.pszJson) + "\n")
            << row.pszCommand << " " << row.pszArg;
    }
}

TEST(HostServe, ValuesAddsTheDecodedValue)
{
    // The same kind of call in both request forms. In the JSON line @c@ stands for a comma inside
    // an argument, so "a@c@b|c" arrives as one argument "a,b|c" and comes back as the two elements
    // "a,b" and "c". In the XML line the first string is the form and the second the arguments,
    // whose markup is escaped once more for XML.
    const std::string strInput =
        R"({"name":"qov.Test.Shapes.arrayStr","args":"<{vard}>&quot;a@c@b|c&quot;"})"
        "\n"
        R"(<invoke name="qov.Test.Shapes.number" returntype="xml"><arguments>)"
        R"(<string>0</string><string>&lt;{vard}&gt;&quot;7&quot;</string></arguments></invoke>)"
        "\n";
    const qovtest::CHostRun run = RunHost(Hello({"serve", "--values"}), {CHostInput{strInput}});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    // "answer" keeps the text as sent, with &quot; for each quote; "value" holds the same result
    // as real JSON, here an array and an unquoted number.
    const std::vector<std::string> vWant = {
        R"({"answer":"[&quot;a,b&quot;,&quot;c&quot;]","value":["a,b","c"]})",
        R"({"answer":"7","value":7})",
    };
    EXPECT_EQ(Lines(run.strOut), vWant) << run.strOut;
}

// Standard output of call must hold the answer alone so that a script can use it, hence the exact
// comparison there. The event is searched for within standard error, where other lines may stand.
// Its args show the two arguments a and b joined by the separator !}}v{}!.
TEST(HostCall, EventsOfACallGoToStandardError)
{
    const qovtest::CHostRun run = RunHost(Hello({"call", "qov.Extensions.Hello.ping", "a", "b"}));
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_EQ(run.strOut, "true\n");
    EXPECT_NE(run.strErr.find(R"({"event":{"form":0,"name":"onPing","args":"a!}}v{}!b"}})"),
              std::string::npos)
        << run.strErr;
}

// An error the handler shows in a box is not a failure of the host: the status stays 0 and the
// answer is an empty line. With --no-gui the box text lands on standard error, where both its
// heading and its message are looked for.
TEST(HostCall, UnknownModuleOrMethodWritesTheBoxToStandardError)
{
    const std::vector<std::pair<std::string, std::string>> vRows = {
        {"qov.Nothing.x", "Error: couldn't locate runtime module: qov.Nothing"},
        {"qov.System.nosuch", "Error: couldn't locate method 'nosuch' in runtime module: "
                              "qov.System"},
    };
    for (const auto& row : vRows)
    {
        const qovtest::CHostRun run = RunHost(Host({"call", row.first}));
        EXPECT_EQ(run.nStatus, 0) << row.first;
        EXPECT_EQ(run.strOut, "\n") << row.first;
        EXPECT_NE(run.strErr.find("RUNTIME ERROR"), std::string::npos) << run.strErr;
        EXPECT_NE(run.strErr.find(row.second), std::string::npos) << run.strErr;
    }
}

TEST(HostCall, AFailingInitialiseIsReportedAndTheHostGoesOn)
{
    // qov.hasEI is answered by the handler itself and needs no bundle, so it can still say yes
    // when the base folder gives it nothing to work with.
    const qovtest::CHostRun run =
        RunHost(Host({"--base", std::string(QOV_HOST_TEST_BASE) + "/none", "call", "qov.hasEI"}));
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_EQ(run.strOut, "yes\n");
    EXPECT_NE(run.strErr.find("Initialise failed"), std::string::npos) << run.strErr;
}

// Spawns the child directly, because RunHost sends standard output to a file and a write there
// would not meet a missing reader.
TEST(HostCall, AClosedStandardOutputExitsWithOne)
{
    // Standard output is a pipe whose reader is gone; the child starts with SIGPIPE's
    // default action, as from a shell.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The read end must be closed before the child starts. With a reader left, the few bytes of
    // the answer would fit into the pipe's buffer and the write would succeed.
    close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added: first the write end becomes
    // standard output, then the spare descriptor is closed. The other order would leave nothing to
    // duplicate.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this reset the child would inherit
    // whatever the test process does with SIGPIPE. With the default action in place, a host that
    // does not deal with the signal is killed by it, and the WIFEXITED check below catches that.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const std::string strHost = std::string(QOV_BINARY_DIR) + "/qovhost";
    std::vector<std::string> vArgs = {strHost, "--no-gui", "call", "qov.hasEI"};
    // Holds pointers into the strings of vArgs, so vArgs must stay alive and unchanged until the
    // spawn is done.
    std::vector<char*> vArgv;
    for (std::string& strArg : vArgs)
    {
        vArgv.push_back(strArg.data());
    }
    // The argument array has to end with a null pointer.
    vArgv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, 0 for success. The result is kept and checked
    // only after the actions, the attributes and the write end are released, so a failed spawn
    // does not leak them.
    const int nSpawn = posix_spawn(&pid, strHost.c_str(), &actions, &attr, vArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    ASSERT_EQ(nSpawn, 0);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    // An exit code exists only after a normal exit, so this must hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(nStatus)) << "ended by signal " << WTERMSIG(nStatus);
    EXPECT_EQ(WEXITSTATUS(nStatus), 1);
}

// --- serve -----------------------------------------------------------------------------------

TEST(HostServe, AnswersRequestsEventsAndMalformedLines)
{
    const std::string strInput =
        // 1: JSON request
        R"({"name":"qov.hasEI","form":"0","args":""})"
        "\n"
        // 2: ExternalInterface request
        R"(<invoke name="qov.Extensions.Hello.greet" returntype="xml"><arguments>)"
        R"(<string>0</string><string>&lt;{vard}&gt;&quot;Bob&quot;</string></arguments></invoke>)"
        "\n"
        // 3: an event, then the answer; the form as a number
        R"({"name":"qov.Extensions.Hello.ping","form":0,"args":"<{vard}>x,y"})"
        "\n"
        // 4 to 11: malformed
        "garbage\n"
        "\n"
        "[1]\n"
        R"({"name":1})"
        "\n"
        R"({"name":"qov.hasEI","args":5})"
        "\n"
        R"({"name":"qov.hasEI","form":true})"
        "\n"
        "{\"name\":\"\xff\"}\n"
        "<invoke name=\"\xff\">\n"
        // 12: an unknown module, with a CR before the LF
        "{\"name\":\"qov.Nothing.x\"}\r\n"
        // 13: the last line has no LF
        R"({"name":"qov.hasEI"})";
    const qovtest::CHostRun run = RunHost(Hello({"serve"}), {CHostInput{strInput}});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    const std::vector<std::string> vOut = Lines(run.strOut);
    const std::vector<std::string> vWant = {
        R"({"answer":"yes"})",
        R"({"answer":"&quot;Hello, Bob!&quot;"})",
        R"({"event":{"form":0,"name":"onPing","args":"x!}}v{}!y"}})",
        R"({"answer":"true"})",
        R"({"error":"line 4: )",
        R"({"error":"line 5: )",
        R"({"error":"line 6: )",
        R"({"error":"line 7: )",
        R"({"error":"line 8: )",
        R"({"error":"line 9: )",
        R"({"error":"line 10: )",
        R"({"error":"line 11: )",
        R"({"answer":""})",
        R"({"answer":"yes"})",
    };
    // Must stop the test on a mismatch, since the loop below indexes vOut by the size of vWant.
    ASSERT_EQ(vOut.size(), vWant.size()) << run.strOut;
    for (std::size_t i = 0; i < vWant.size(); ++i)
    {
        // rfind with position 0 can match only at the start, so this is a prefix test. The error
        // rows end after the line number and leave the wording of the message open.
        EXPECT_EQ(vOut[i].rfind(vWant[i], 0), 0u) << "line " << i + 1 << ": " << vOut[i];
    }
    EXPECT_NE(run.strErr.find("couldn't locate runtime module: qov.Nothing"), std::string::npos)
        << run.strErr;
}

TEST(HostServe, RefusesDeepNestingAndNulsAndServesOn)
{
    // Builds {"x":[[...]],"name":"qov.hasEI"}. The object adds one level to the arrays, so
    // Nested(127) is 128 deep and passes while Nested(128) is 129 deep and is refused. "name"
    // comes after the nested member, so the answer "yes" also shows that reading went on past it.
    const auto Nested = [](int nLevels)
    {
        return R"({"x":)" + std::string(nLevels, '[') + std::string(nLevels, ']') +
               R"(,"name":"qov.hasEI"})";
    };
    struct CRow
    {
        const char* pszWhat;
        std::string strLine;
        std::string strOut; // the whole answer line, or the start of the error line
    };
    const std::vector<CRow> vRows = {
        // The top object is level 1: 127 arrays below it are the deepest line read.
        {"deepest allowed", Nested(127), R"({"answer":"yes"})"},
        {"one level more", Nested(128), R"({"error":"line 3: nested deeper than 128 levels"})"},
        // Once copied member by member, recursively: a stack overflow.
        {"60000 levels", Nested(60000), R"({"error":"line 4: nested deeper than 128 levels"})"},
        {"NUL in name", R"({"name":"qov.System.getlocal\u0000Time"})",
         R"({"error":"line 5: \"name\" holds a NUL)"},
        {"NUL in form", R"({"name":"qov.hasEI","form":"0\u0000"})",
         R"({"error":"line 6: \"form\" holds a NUL)"},
        {"NUL in args", R"({"name":"qov.Extensions.Hello.greet","args":"<{vard}>a\u0000b"})",
         R"({"error":"line 7: \"args\" holds a NUL)"},
        // The last of two members counts, as in any JSON object.
        {"name twice", R"({"name":5,"name":"qov.hasEI"})", R"({"answer":"yes"})"},
        {"after them", R"({"name":"qov.hasEI"})", R"({"answer":"yes"})"},
    };
    std::string strInput = R"({"name":"qov.hasEI"})"
                           "\n";
    for (const CRow& row : vRows)
    {
        strInput += row.strLine + "\n";
    }
    const qovtest::CHostRun run = RunHost(Hello({"serve"}), {CHostInput{strInput}});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    const std::vector<std::string> vOut = Lines(run.strOut);
    // The output is cut to 2000 characters in the message, as a wrong answer could repeat the
    // 60000 levels.
    ASSERT_EQ(vOut.size(), vRows.size() + 1) << run.strOut.substr(0, 2000);
    for (std::size_t i = 0; i < vRows.size(); ++i)
    {
        EXPECT_EQ(vOut[i + 1].rfind(vRows[i].strOut, 0), 0u)
            << vRows[i].pszWhat << ": " << vOut[i + 1];
    }
}

TEST(HostServe, TheLineLimitIsExact)
{
    // 16 MiB before the "\n" is the longest line read, wherever the reads cut it.
    const std::size_t nLimit = 16u * 1024u * 1024u;
    const std::string strRequest = R"({"name":"qov.hasEI"})";
    // Spaces after the closing brace are legal JSON, so the request stays valid while it grows to
    // the limit: 20 bytes of request and 16777196 spaces make 16777216.
    const std::string strLongest = strRequest + std::string(nLimit - strRequest.size(), ' ');
    // Exactly the limit, one byte over, two bytes over, then a short request. The last one shows
    // that a line that is too long is skipped up to its newline and that no rest of it is taken
    // for a request.
    const std::string strInput =
        strLongest + "\n" + strLongest + " \n" + strLongest + "  \n" + strRequest + "\n";
    const qovtest::CHostRun run = RunHost(Hello({"serve"}), {CHostInput{strInput}});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    const std::vector<std::string> vOut = Lines(run.strOut);
    const std::vector<std::string> vWant = {
        R"({"answer":"yes"})",
        R"({"error":"line 2: longer than 16777216 bytes; skipped"})",
        R"({"error":"line 3: longer than 16777216 bytes; skipped"})",
        R"({"answer":"yes"})",
    };
    EXPECT_EQ(vOut, vWant) << run.strOut;
}

TEST(HostServe, RunsTheModuleUpdateEvery40ms)
{
    const std::string strCount = "{\"name\":\"qov.Test.Updates.count\"}\n";
    // The 400 ms start only when the first count has been answered, so the time the child takes to
    // start is not measured. The second count is then sent to the same process.
    const qovtest::CHostRun run = RunHost(
        Hello({"serve"}), {CHostInput{strCount, std::chrono::milliseconds(400), 0, OutLines(1)},
                           CHostInput{strCount}});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    const std::vector<std::string> vOut = Lines(run.strOut);
    ASSERT_EQ(vOut.size(), 2u) << run.strOut;
    const std::string strPrefix = R"({"answer":")";
    // These checks also make the offset used below valid: it lies within the string only when the
    // prefix is there.
    ASSERT_EQ(vOut[0].rfind(strPrefix, 0), 0u) << vOut[0];
    ASSERT_EQ(vOut[1].rfind(strPrefix, 0), 0u) << vOut[1];
    // atoi stops at the closing quote, so {"answer":"17"} gives 17.
    const int nFirst = std::atoi(vOut[0].c_str() + strPrefix.size());
    const int nSecond = std::atoi(vOut[1].c_str() + strPrefix.size());
    // 400 ms hold 10 passes; a slow machine may lose some, a loop without a pause gains many.
    EXPECT_GE(nSecond - nFirst, 4) << nFirst << " then " << nSecond;
    EXPECT_LE(nSecond - nFirst, 12) << nFirst << " then " << nSecond;
}

TEST(HostServe, AnEventRaisedInAnUpdateIsWrittenBetweenAnswers)
{
    // Waiting for two output lines, the answer and then the event, keeps the second request back
    // until the update has run. Sent at once, it could be answered before the event and the order
    // below would not be certain. The form has to be registered with --form for its id 3 to be
    // known.
    const qovtest::CHostRun run =
        RunHost(Hello({"--form", "3:main", "serve"}),
                {CHostInput{R"({"name":"qov.Test.Updates.raiseOnNextUpdate","form":"3"})"
                            "\n",
                            std::chrono::milliseconds(0), 0, OutLines(2)},
                 CHostInput{R"({"name":"qov.hasEI","form":"3"})"
                            "\n"}});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    const std::vector<std::string> vOut = Lines(run.strOut);
    ASSERT_EQ(vOut.size(), 3u) << run.strOut;
    EXPECT_EQ(vOut[0], R"({"answer":""})");
    // Only the start of the event is compared; what the fixture puts into args is left open.
    EXPECT_EQ(vOut[1].rfind(R"({"event":{"form":3,"name":"onUpdate","args":")", 0), 0u) << vOut[1];
    EXPECT_EQ(vOut[2], R"({"answer":"yes"})");
}

// The requests after a command are the host's: a command that reads its standard input gets
// nothing, and every request is answered.
TEST(HostServe, ACommandDoesNotReadTheRequests)
{
    // One command that wants a single line and one that reads to the end of its input. Had either
    // inherited the host's standard input, it could take the second request or wait for more, and
    // its output would not be empty.
    for (const char* pszCommand : {"head -n 1", "cat"})
    {
        const std::string strInput = std::string(R"({"name":"qov.System.execStdOut","args":")") +
                                     "<{vard}>&quot;" + pszCommand + "&quot;\"}\n" +
                                     R"({"name":"qov.hasEI"})" + "\n";
        const qovtest::CHostRun run = RunHost(Host({"serve"}), {CHostInput{strInput}});
        EXPECT_EQ(run.nStatus, 0) << pszCommand << "\n" << run.strErr;
        EXPECT_EQ(Lines(run.strOut),
                  (std::vector<std::string>{R"({"answer":"&quot;&quot;"})", R"({"answer":"yes"})"}))
            << pszCommand;
    }
}

TEST(HostServe, EndOfInputOrAStopSignalReleasesTheHandler)
{
    // nSignal 0 stands for no signal, so that standard input simply closes; nStatus is the exit
    // status, by the shell's convention 128 plus the signal number when a signal ended the
    // serving.
    struct CRow
    {
        const char* pszWhat;
        int nSignal;
        int nStatus;
    };
    const std::vector<CRow> vRows = {
        {"end of input", 0, 0},
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGINT", SIGINT, 128 + SIGINT},
    };
    for (const CRow& row : vRows)
    {
        // Standard input stays open while the signal arrives; updates run meanwhile.
        const qovtest::CHostRun run = RunHost(
            Hello({"serve"}), {CHostInput{"", std::chrono::milliseconds(200), row.nSignal},
                               CHostInput{"", std::chrono::milliseconds(row.nSignal ? 200 : 0)}});
        EXPECT_EQ(run.nStatus, row.nStatus) << row.pszWhat << "\n" << run.strErr;
        EXPECT_EQ(run.strOut, "") << row.pszWhat;
        EXPECT_NE(run.strErr.find("qov.Test.Updates: Release after "), std::string::npos)
            << row.pszWhat << "\n"
            << run.strErr;
        // The fixture would write this text if an update still reached it after its release, so
        // its absence proves the order of shutdown.
        EXPECT_EQ(run.strErr.find("OnUpdate after Release"), std::string::npos)
            << row.pszWhat << "\n"
            << run.strErr;
    }
}

namespace
{

// The number after "pid " in the text, or 0.
pid_t PidAfter(const std::string& strText, const std::string& strMark = "pid ")
{
    // atol reads digits up to the first other character, so "pid 4711\n" gives 4711. Callers must
    // rule out 0 before passing the result on, because Running takes 0 as a process group, not as
    // a process.
    const std::size_t nAt = strText.find(strMark);
    return nAt == std::string::npos
               ? 0
               : static_cast<pid_t>(std::atol(strText.c_str() + nAt + strMark.size()));
}

// True when a process that is not a zombie has the pid (or, for -N, the process group N). A
// zombie counts as ended: this machine's init may be slow to reap what it inherits.
bool Running(pid_t nWhich)
{
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator("/proc"))
    {
        const std::string strName = entry.path().filename().string();
        // /proc also holds entries such as "self" and "meminfo"; only names made of digits are
        // processes, and only those can go through stol below.
        if (strName.find_first_not_of("0123456789") != std::string::npos)
        {
            continue;
        }
        const std::string strStat = qovtest::ReadProcFile(entry.path() / "stat");
        // The second field of stat is the program name in parentheses, which may itself hold
        // spaces or ")". Cutting at the last ")" keeps the fields after it in place: "812 (a) b) S
        // 790 812" leaves S, 790 and 812, the state, the parent and the process group.
        const std::size_t nClose = strStat.rfind(')');
        // Without this test npos + 1 would wrap to 0 and the fields would be read from the start
        // of the text.
        if (nClose == std::string::npos)
        {
            continue;
        }
        std::istringstream fields(strStat.substr(nClose + 1));
        char cState = 0;
        long nParent = 0;
        long nGroup = 0;
        fields >> cState >> nParent >> nGroup;
        // A positive argument is compared with the pid, a negative one with the group:
        // Running(-812) is true while any member of group 812 lives, even after its leader has
        // ended.
        const bool bMatch = nWhich > 0 ? std::stol(strName) == nWhich : nGroup == -nWhich;
        if (bMatch && cState != 'Z')
        {
            return true;
        }
    }
    return false;
}

// True once nothing of the process (or with -N the process group N) runs any more.
bool Gone(pid_t nWhich)
{
    // Up to 500 looks 20 ms apart, so about 10 s. Polling is needed because a killed process takes
    // a moment to end and the test cannot wait for one that is not its child.
    for (int i = 0; i < 500; ++i)
    {
        if (!Running(nWhich))
        {
            return true;
        }
        usleep(20000);
    }
    return false;
}

// A base folder holding the System bundle and the fixture that reports its Release, both
// linked from the build; removed with the object.
class CSystemBase
{
public:
    // If the folder cannot be made, the path stays empty, and tests check Path() before using it.
    CSystemBase()
    {
        // An array rather than a pointer to a literal, because mkdtemp writes the final name over
        // the X's.
        char szBase[] = "/tmp/qov-base.XXXXXX";
        if (!mkdtemp(szBase))
        {
            return;
        }
        // Has to be set before the calls to Link, which build their paths from it.
        m_strBase = szBase;
        Link(std::string(QOV_BINARY_DIR) + "/extensions", "qovSystem");
        Link(std::string(QOV_HOST_TEST_BASE) + "/extensions", "qovTestUpdates");
    }
    // remove_all deletes the symbolic links themselves and does not follow them, so the bundles in
    // the build tree stay. The error_code form keeps the destructor from throwing.
    ~CSystemBase()
    {
        if (!m_strBase.empty())
        {
            std::error_code error;
            std::filesystem::remove_all(m_strBase, error);
        }
    }
    // A copy would remove the same folder a second time, and while the other object still uses it.
    CSystemBase(const CSystemBase&) = delete;
    CSystemBase& operator=(const CSystemBase&) = delete;

    const std::string& Path() const { return m_strBase; }

private:
    // Creates real folders and links only the library file. The part of the path below the
    // extensions folder is the same on both sides, so for qovSystem it is
    // /qovSystem.bundle/Contents/Linux/qovSystem.so in the base and in the build.
    void Link(const std::string& strFrom, const std::string& strName)
    {
        const std::string strFolder =
            m_strBase + "/extensions/" + strName + ".bundle/Contents/Linux";
        std::error_code error;
        std::filesystem::create_directories(strFolder, error);
        const std::string strShared = "/" + strName + ".bundle/Contents/Linux/" + strName + ".so";
        std::filesystem::create_symlink(strFrom + strShared, m_strBase + "/extensions" + strShared,
                                        error);
    }

    std::string m_strBase;
};

// A serve request that runs strLine as a shell command. The text goes in as it is, so it must not
// hold double quotes or backslashes, which would end or change the JSON string, and a comma would
// have to be written as @c@.
std::string ExecStdOut(const std::string& strLine)
{
    return R"({"name":"qov.System.execStdOut","args":"<{vard}>&quot;)" + strLine + "&quot;\"}\n";
}

} // namespace

// SIGINT and SIGTERM end serving while a command runs: its process group is ended, the forms
// removed and the handler released, with status 128 + N. (Without it the command would hold
// the host for 30 s, and the harness's limit of 60 s is far from that.)
TEST(HostServe, AStopSignalEndsARunningCommand)
{
    const CSystemBase base;
    ASSERT_FALSE(base.Path().empty());
    for (const int nSignal : {SIGTERM, SIGINT})
    {
        // $$ is the shell's own pid, printed to standard error so that the answer does not carry
        // it. Waiting for "pid " makes sure the signal meets a running command. The pipeline puts
        // further processes beside the shell, so ending the shell alone would not be enough.
        const qovtest::CHostRun run =
            RunHost(Host({"--base", base.Path(), "serve"}),
                    {CHostInput{ExecStdOut("echo pid $$ >&2; sleep 30 | cat; echo late"),
                                std::chrono::milliseconds(200), nSignal, ErrHas("pid ")}});
        EXPECT_EQ(run.nStatus, 128 + nSignal) << run.strErr;
        const pid_t nShell = PidAfter(run.strErr);
        ASSERT_GT(nShell, 0) << run.strErr;
        // The negative pid asks for the whole process group, which works because the shell's pid
        // is also the id of its group.
        EXPECT_TRUE(Gone(-nShell)) << "the command's process group outlived the host";
        // An empty answer is still written for the interrupted command, and "late" must not
        // appear: nothing after the pipeline may run.
        EXPECT_EQ(run.strOut, "{\"answer\":\"&quot;&quot;\"}\n");
        EXPECT_NE(run.strErr.find("qov.Test.Updates: Release after "), std::string::npos)
            << run.strErr;
    }
}

// call ends its running command the same way.
TEST(HostCall, AStopSignalEndsTheRunningCommand)
{
    const CSystemBase base;
    ASSERT_FALSE(base.Path().empty());
    // call needs nothing from standard input; the empty piece serves only to carry the wait, the
    // pause and the signal.
    const qovtest::CHostRun run =
        RunHost(Host({"--base", base.Path(), "call", "qov.System.execStdOut",
                      "echo pid $$ >&2; sleep 30 | cat"}),
                {CHostInput{"", std::chrono::milliseconds(200), SIGTERM, ErrHas("pid ")}});
    EXPECT_EQ(run.nStatus, 128 + SIGTERM) << run.strErr;
    const pid_t nShell = PidAfter(run.strErr);
    ASSERT_GT(nShell, 0) << run.strErr;
    EXPECT_TRUE(Gone(-nShell)) << "the command's process group outlived the host";
    EXPECT_NE(run.strErr.find("qov.Test.Updates: Release after "), std::string::npos) << run.strErr;
}

// A message box open on the harness's display does not hold the host either: its drawing
// process is ended and the box counts as unanswered.
TEST(HostServe, AStopSignalClosesAnOpenMessageBox)
{
    QOV_REQUIRE_DISPLAY();
    // The arguments are written out without Host or Hello, since their --no-gui would keep the box
    // off the screen. The unknown module raises the box, and HasChild waits until its drawing
    // process exists before the 300 ms and the signal.
    const qovtest::CHostRun run =
        RunHost({"--base", QOV_HOST_TEST_BASE, "serve"},
                {CHostInput{R"({"name":"qov.Nothing.x"})"
                            "\n",
                            std::chrono::milliseconds(300), SIGTERM, qovtest::HasChild()}});
    EXPECT_EQ(run.nStatus, 128 + SIGTERM) << run.strErr;
    EXPECT_NE(run.strErr.find("qov.Test.Updates: Release after "), std::string::npos) << run.strErr;
}

// What a command leaves running in the background ends with the host; what exec opened is
// the user's and stays.
TEST(HostServe, CommandsEndWithTheHostWhatExecOpenedDoesNot)
{
    char szBin[] = "/tmp/qov-opener.XXXXXX";
    ASSERT_NE(mkdtemp(szBin), nullptr);
    const std::string strBin = szBin;
    {
        std::FILE* fp = std::fopen((strBin + "/xdg-open").c_str(), "w");
        ASSERT_NE(fp, nullptr);
        // The opener may start after the host has ended: it leaves its pid in a file.
        std::fprintf(fp, "#!/bin/sh\necho $$ >%s/pid.tmp\nmv %s/pid.tmp %s/pid\nexec sleep 30\n",
                     szBin, szBin, szBin);
        std::fclose(fp);
        // A file made by fopen has no execute permission, and without it the script could not be
        // started.
        chmod((strBin + "/xdg-open").c_str(), 0755);
    }
    // The folder comes first so that this xdg-open is found before an installed one. The string
    // must outlive the runs, as the environment list holds only a pointer to its text.
    const std::string strPath = strBin + ":" + std::getenv("PATH");
    for (const int nSignal : {0, SIGTERM})
    {
        // $! is the pid of the background sleep. Its output goes to /dev/null so that it does not
        // keep the command's standard output open. OutLines(2) waits until both the command and
        // exec have been answered before the signal is sent or the input is closed.
        const qovtest::CHostRun run = RunHost(
            Host({"serve"}),
            {CHostInput{ExecStdOut("sleep 30 >/dev/null & echo pid $! >&2") +
                            R"({"name":"qov.System.exec","args":"<{vard}>&quot;/doc&quot;"})" +
                            "\n",
                        std::chrono::milliseconds(200), nSignal, OutLines(2)}},
            {{"PATH", strPath.c_str()}});
        EXPECT_EQ(run.nStatus, nSignal ? 128 + nSignal : 0) << run.strErr;
        const pid_t nLeftover = PidAfter(run.strErr);
        ASSERT_GT(nLeftover, 0) << run.strErr;
        EXPECT_TRUE(Gone(nLeftover)) << "a background command outlived the host";
        pid_t nOpener = 0;
        // Looks for the pid file for about 10 s. A file that is missing or does not yield a number
        // leaves nOpener at 0 and leads to another try.
        for (int i = 0; i < 500 && nOpener <= 0; ++i)
        {
            if (std::FILE* fp = std::fopen((strBin + "/pid").c_str(), "r"))
            {
                long nPid = 0;
                nOpener = std::fscanf(fp, "%ld", &nPid) == 1 ? static_cast<pid_t>(nPid) : 0;
                std::fclose(fp);
            }
            if (nOpener <= 0)
            {
                usleep(20000);
            }
        }
        ASSERT_GT(nOpener, 0) << "the opener did not start";
        EXPECT_TRUE(Running(nOpener)) << "what exec opened ended with the host";
        // The opener survives the host by design, so the test ends it. The pid file has to go as
        // well, or the next pass would read this old number before the new opener has written its
        // own.
        kill(nOpener, SIGKILL);
        std::remove((strBin + "/pid").c_str());
    }
    // rmdir removes only an empty folder, so the script is deleted first; the pid file is already
    // gone after each pass.
    std::remove((strBin + "/xdg-open").c_str());
    rmdir(szBin);
}

// --- command line ----------------------------------------------------------------------------

TEST(HostCommandLine, HelpAndUsageErrors)
{
    struct CRow
    {
        std::vector<std::string> vArgs;
        int nStatus;
        std::string strIn; // expected in standard output (status 0) or error
    };
    // Host puts --no-gui before every row, so {} means options without a command, and the
    // --no-gui=yes row comes as a second --no-gui. The last rows show that an option belongs to
    // its command: --value is known to call and unknown to serve.
    const std::vector<CRow> vRows = {
        {{"--help"}, 0, "usage: qovhost [OPTIONS] COMMAND"},
        {{"call", "--help"}, 0, "usage: qovhost [OPTIONS] call"},
        {{"serve", "--help"}, 0, "usage: qovhost [OPTIONS] serve"},
        {{"demo", "-h"}, 0, "usage: qovhost [OPTIONS] demo"},
        {{}, 2, "no command given"},
        {{"play"}, 2, "unknown command 'play'"},
        {{"call"}, 2, "no call name given"},
        {{"serve", "extra"}, 2, "serve takes no arguments"},
        {{"--form", "x", "serve"}, 2, "--form wants ID:NAME"},
        {{"--form", "-1:a", "serve"}, 2, "--form: the id must be a whole number"},
        {{"--form", "1:a", "--form", "1:b", "serve"}, 2, "the id 1 is given twice"},
        {{"call", "--form-id", "x", "qov.hasEI"}, 2, "--form-id"},
        {{"--base"}, 2, "--base needs a value"},
        {{"--frobnicate", "serve"}, 2, "unknown option --frobnicate"},
        {{"--no-gui=yes", "serve"}, 2, "--no-gui takes no value"},
        {{"call", "--value=1", "qov.hasEI"}, 2, "--value takes no value"},
        {{"serve", "--value"}, 2, "unknown option --value"},
        {{"call", "\xff"}, 2, "not valid UTF-8"},
    };
    for (const CRow& row : vRows)
    {
        const qovtest::CHostRun run = RunHost(Host(row.vArgs));
        EXPECT_EQ(run.nStatus, row.nStatus) << row.vArgs.size() << ": " << run.strErr;
        // Help that was asked for is a result and goes to standard output with status 0; a usage
        // error goes to standard error with status 2. Looking in the wrong stream would hide a
        // message that was sent to the other one.
        const std::string& strText = row.nStatus == 0 ? run.strOut : run.strErr;
        EXPECT_NE(strText.find(row.strIn), std::string::npos) << strText;
    }
}
