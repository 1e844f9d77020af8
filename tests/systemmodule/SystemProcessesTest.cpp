// execStdOut, exec and execUnicode through the loaded bundle: captured output and its
// decoding, and the opener started without a shell, both a recording stand-in for xdg-open
// and the real one with a private handler.
#include "SystemModuleFixture.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

using qovtest::CEnvScope;
using qovtest::CScratch;
using qovtest::CSystemModuleTest;
using qovtest::MovieString;
using qovtest::Narrow;
using qovtest::WaitUntil;
using CArgs = std::vector<std::wstring>;
namespace fs = std::filesystem;

namespace
{

// While it lives, the process ignores SIGPIPE and blocks SIGUSR2, as a host may; a child must
// start with neither.
class CHostSignals
{
public:
    CHostSignals()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR2);
        m_bSet = sigaction(SIGPIPE, &ignore, &m_oldAction) == 0 &&
                 pthread_sigmask(SIG_BLOCK, &block, &m_oldMask) == 0;
    }
    ~CHostSignals()
    {
        pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
        sigaction(SIGPIPE, &m_oldAction, nullptr);
    }
    CHostSignals(const CHostSignals&) = delete;
    CHostSignals& operator=(const CHostSignals&) = delete;

    bool IsSet() const { return m_bSet; }

private:
    struct sigaction m_oldAction = {};
    sigset_t m_oldMask = {};
    bool m_bSet = false;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& strContent, bool bExecutable = false)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << strContent;
    if (bExecutable)
    {
        chmod(path.c_str(), 0755);
    }
}

// A program that records its argument vector in RECORD/call.<pid> (each argument followed by
// a NUL byte), then waits for RECORD/release for at most 20 s and writes RECORD/done.<pid>
// with "released" or "timeout".
const char* const g_pszRecorder = R"(#!/bin/sh
record="$QOV_OPENER_RECORD"
printf '%s\0' "$@" >"$record/tmp.$$"
mv "$record/tmp.$$" "$record/call.$$"
i=0
while [ ! -e "$record/release" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
if [ -e "$record/release" ]; then state=released; else state=timeout; fi
printf '%s' "$state" >"$record/tmp.$$"
mv "$record/tmp.$$" "$record/done.$$"
)";

struct CCall
{
    pid_t nPid;
    std::vector<std::string> vArgv;
};

// The recorded calls, in no particular order.
std::vector<CCall> RecordedCalls(const fs::path& record)
{
    std::vector<CCall> vCalls;
    for (const fs::directory_entry& entry : fs::directory_iterator(record))
    {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind("call.", 0) != 0)
        {
            continue;
        }
        CCall call{static_cast<pid_t>(std::stol(strName.substr(5))), {}};
        const std::string strData = ReadFile(entry.path());
        for (std::size_t nStart = 0; nStart < strData.size();)
        {
            const std::size_t nEnd = strData.find('\0', nStart);
            call.vArgv.push_back(strData.substr(nStart, nEnd - nStart));
            nStart = nEnd + 1;
        }
        vCalls.push_back(call);
    }
    return vCalls;
}

// True while the process is our child and not yet reaped (a zombie included).
bool ProcessExists(pid_t nPid)
{
    return fs::exists("/proc/" + std::to_string(nPid));
}

// The stand-in xdg-open first on PATH, recording into a private folder. The working folder is
// a private one too, so that a command smuggled into a path would leave its file there.
class CSystemOpenerTest : public CSystemModuleTest
{
protected:
    void SetUp() override
    {
        CSystemModuleTest::SetUp();
        ASSERT_FALSE(m_scratch.Path().empty());
        m_record = m_scratch.Path() / "record";
        m_work = m_scratch.Path() / "work";
        fs::create_directories(m_record);
        fs::create_directories(m_work);
        WriteFile(m_scratch.Path() / "bin/xdg-open", g_pszRecorder, true);
        WriteFile(m_record / "release", "");
        m_env.Set("PATH", (m_scratch.Path() / "bin").string() + ":" + qovtest::Env("PATH"));
        m_env.Set("QOV_OPENER_RECORD", m_record.string());
        m_oldWork = fs::current_path();
        fs::current_path(m_work);
    }
    void TearDown() override
    {
        // Every opener has ended before the folder goes.
        WaitUntil([this] { return !HasRunningOpener(); });
        fs::current_path(m_oldWork);
        CSystemModuleTest::TearDown();
    }

    bool HasRunningOpener()
    {
        for (const CCall& call : RecordedCalls(m_record))
        {
            if (!fs::exists(m_record / ("done." + std::to_string(call.nPid))))
            {
                return true;
            }
        }
        return false;
    }

    // Waits for the next call of the opener and returns its arguments (argv[0] left out);
    // clears the record for the next one. Fails the test when none comes.
    std::vector<std::string> NextCall()
    {
        std::vector<CCall> vCalls;
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                vCalls = RecordedCalls(m_record);
                return !vCalls.empty();
            }))
            << "xdg-open was not started";
        if (vCalls.empty())
        {
            return {};
        }
        EXPECT_EQ(vCalls.size(), 1u) << "more than one opener was started";
        const CCall call = vCalls.front();
        EXPECT_TRUE(WaitUntil(
            [&] { return fs::exists(m_record / ("done." + std::to_string(call.nPid))); }));
        fs::remove(m_record / ("call." + std::to_string(call.nPid)));
        fs::remove(m_record / ("done." + std::to_string(call.nPid)));
        return call.vArgv;
    }

    // The marker path ends a case: a call that should have started nothing is followed by
    // one that does, and the one recorded must be the marker's.
    void ExpectNothingStarted(const std::string& strWhat)
    {
        EXPECT_EQ(Call(L"exec", {L"/qov-marker"}), L"");
        EXPECT_EQ(NextCall(), std::vector<std::string>{"/qov-marker"}) << strWhat;
    }

    CScratch m_scratch;
    CEnvScope m_env;
    fs::path m_record;
    fs::path m_work;
    fs::path m_oldWork;
};

} // namespace

TEST_F(CSystemModuleTest, ExecStdOutCapturesTheWholeOutput)
{
    struct CCase
    {
        const char* pszWhat;
        std::wstring strLine;
        std::wstring strExpected;
    };
    const std::wstring strLong(3000, L'x');
    const std::wstring strLongLine = L"printf %s " + std::wstring(4990, L'a') + L"; printf ' END'";
    // The test runs under the C locale, which the output's decoding does not depend on.
    const CCase cases[] = {
        {"two lines, nothing trimmed", L"printf 'one\\ntwo\\n'", L"one\ntwo\n"},
        {"standard error is not captured", L"echo only-error >&2", L""},
        {"a 3000-byte line", L"printf '%3000s\\n' '' | tr ' ' x", strLong + L"\n"},
        {"a character across the old 2 KiB pieces", L"printf '%2047s\\303\\251\\n' '' | tr ' ' x",
         std::wstring(2047, L'x') + L"\u00e9\n"},
        {"a 5000-byte command line runs whole", strLongLine, std::wstring(4990, L'a') + L" END"},
        {"non-ASCII", L"printf 'h\\303\\251llo \\342\\202\\254 \\360\\237\\230\\200'",
         L"h\u00e9llo \u20ac \U0001F600"},
        {"an empty line runs nothing", L"", L""},
    };
    ASSERT_GT(Narrow(strLongLine).size(), 5000u);
    for (const CCase& c : cases)
    {
        std::wstring strValue;
        ASSERT_TRUE(MovieString(Call(L"execStdOut", {c.strLine}), strValue)) << c.pszWhat;
        EXPECT_EQ(strValue, c.strExpected) << c.pszWhat;
    }
}

TEST_F(CSystemModuleTest, ExecStdOutReplacesIllFormedUTF8)
{
    const wchar_t cBad = 0xFFFD;
    struct CCase
    {
        const char* pszWhat;
        const wchar_t* pszLine;
        std::wstring strExpected;
    };
    const CCase cases[] = {
        {"a byte that never starts a character", L"printf 'a\\377b'",
         std::wstring(L"a") + cBad + L"b"},
        {"a lone continuation byte", L"printf '\\200z'", std::wstring(1, cBad) + L"z"},
        {"a sequence cut by the end", L"printf 'cut \\303'", std::wstring(L"cut ") + cBad},
        {"a sequence cut by an ASCII byte", L"printf '\\342\\202x'", std::wstring(1, cBad) + L"x"},
        {"an overlong form", L"printf '\\300\\257'", std::wstring(2, cBad)},
        {"a surrogate", L"printf '\\355\\240\\200'", std::wstring(3, cBad)},
        {"above U+10FFFF", L"printf '\\364\\220\\200\\200'", std::wstring(4, cBad)},
        {"good around bad", L"printf '\\303\\251\\377\\303\\251'",
         std::wstring(L"\u00e9") + cBad + L"\u00e9"},
    };
    for (const CCase& c : cases)
    {
        std::wstring strValue;
        ASSERT_TRUE(MovieString(Call(L"execStdOut", {c.pszLine}), strValue)) << c.pszWhat;
        EXPECT_EQ(strValue, c.strExpected) << c.pszWhat;
    }
}

// What the host holds must not reach the command: its standard input (under serve the next
// requests), the signals it ignores (a pipeline whose reader ends would never end) or blocks,
// and a line that begins with "-" is a command, not an option of the shell.
TEST_F(CSystemModuleTest, ExecStdOutStartsTheCommandClean)
{
    CScratch scratch;
    ASSERT_FALSE(scratch.Path().empty());
    WriteFile(scratch.Path() / "bin/-qov-dash", "#!/bin/sh\nprintf 'dash ran'\n", true);
    CEnvScope env;
    env.Set("PATH", (scratch.Path() / "bin").string() + ":" + qovtest::Env("PATH"));

    // The host's standard input holds a line, it ignores SIGPIPE and blocks SIGUSR2 while the
    // commands run.
    int fdsInput[2];
    ASSERT_EQ(pipe(fdsInput), 0);
    ASSERT_EQ(write(fdsInput[1], "host input\n", 11), 11);
    close(fdsInput[1]);
    const int nOldInput = dup(STDIN_FILENO);
    ASSERT_GE(nOldInput, 0);
    ASSERT_EQ(dup2(fdsInput[0], STDIN_FILENO), STDIN_FILENO);
    close(fdsInput[0]);
    const CHostSignals signals;
    ASSERT_TRUE(signals.IsSet());

    struct CCase
    {
        const char* pszWhat;
        const wchar_t* pszLine;
        std::wstring strExpected;
    };
    const CCase cases[] = {
        {"standard input is /dev/null", L"readlink /proc/self/fd/0", L"/dev/null\n"},
        {"the host's input is not read", L"cat", L""},
        {"a reader that ends stops the writer", L"while :; do echo y; done | head -n 1", L"y\n"},
        {"a line that begins with -", L"-qov-dash", L"dash ran"},
    };
    for (const CCase& c : cases)
    {
        std::wstring strValue;
        EXPECT_TRUE(MovieString(Call(L"execStdOut", {c.pszLine}), strValue)) << c.pszWhat;
        EXPECT_EQ(strValue, c.strExpected) << c.pszWhat;
    }

    // The blocked and the ignored signals, in hexadecimal. The C library reserves the
    // numbers between 31 and SIGRTMIN for itself (and leaves them ignored in every child
    // that it starts); no other signal may be set.
    std::wstring strMasks;
    ASSERT_TRUE(MovieString(
        Call(L"execStdOut", {L"sed -n 's/^Sig\\(Blk\\|Ign\\):\\t//p' /proc/self/status"}),
        strMasks));
    std::uint64_t nReserved = 0;
    for (int nSignal = 32; nSignal < SIGRTMIN; ++nSignal)
    {
        nReserved |= std::uint64_t{1} << (nSignal - 1);
    }
    std::vector<std::string> vMasks;
    std::istringstream masks(Narrow(strMasks));
    for (std::string strMask; std::getline(masks, strMask);)
    {
        vMasks.push_back(strMask);
    }
    ASSERT_EQ(vMasks.size(), 2u) << Narrow(strMasks);
    EXPECT_EQ(std::stoull(vMasks[0], nullptr, 16) & ~nReserved, 0u) << "blocked " << vMasks[0];
    EXPECT_EQ(std::stoull(vMasks[1], nullptr, 16) & ~nReserved, 0u) << "ignored " << vMasks[1];

    dup2(nOldInput, STDIN_FILENO);
    close(nOldInput);
}

// The output is decoded as it arrives and kept up to 64 MiB; the rest is read and dropped so
// that the command ends, and a character that the limit cuts is left out whole.
TEST_F(CSystemModuleTest, ExecStdOutKeepsTheFirst64MiBAtACharacterBoundary)
{
    const std::size_t nLimit = 64u * 1024u * 1024u;
    std::wstring strValue;
    ASSERT_TRUE(MovieString(
        Call(L"execStdOut",
             {L"head -c " + std::to_wstring(nLimit - 1) +
              L" /dev/zero | tr '\\0' x; printf '\\303\\251'; head -c 1000000 /dev/zero"}),
        strValue));
    EXPECT_EQ(strValue.size(), nLimit - 1);
    EXPECT_EQ(strValue.find_first_not_of(L'x'), std::wstring::npos);
}

TEST_F(CSystemOpenerTest, PathArrivesAsTheOpenersOneArgument)
{
    struct CCase
    {
        std::wstring strPath;
        std::string strArgument;
    };
    const CCase cases[] = {
        // A shell would run the commands; the opener gets the text. Relative: "./" first.
        {L"a\"; touch PWNED; \"b $(id)", "./a\"; touch PWNED; \"b $(id)"},
        {L"/x/`touch PWNED`/$(touch PWNED)'; touch PWNED; '",
         "/x/`touch PWNED`/$(touch PWNED)'; touch PWNED; '"},
        {L"/tmp/with blanks/file name.txt", "/tmp/with blanks/file name.txt"},
        // An option would be read as one; behind "./" it is a file name.
        {L"-h", "./-h"},
        {L"--help", "./--help"},
        {L"docs/r\u00e9sum\u00e9 \u20ac.txt", "./docs/r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac.txt"},
        // A URL is passed as it is.
        {L"https://example.invalid/a b?c=1", "https://example.invalid/a b?c=1"},
    };
    for (const wchar_t* pszMethod : {L"exec", L"execUnicode"})
    {
        for (const CCase& c : cases)
        {
            EXPECT_EQ(Call(pszMethod, {c.strPath}), L"");
            EXPECT_EQ(NextCall(), std::vector<std::string>{c.strArgument})
                << Narrow(pszMethod) << " " << Narrow(c.strPath);
        }
    }
    EXPECT_FALSE(fs::exists(m_work / "PWNED"));
}

// The opener, like a command, reads /dev/null and starts with no signal ignored or blocked;
// it runs in a session of its own, so what it opens is not the host's. (Each tool reads its
// own state: the shell's mask changes while it waits for a child.)
TEST_F(CSystemOpenerTest, TheOpenerStartsCleanInASessionOfItsOwn)
{
    WriteFile(m_scratch.Path() / "bin/xdg-open",
              "#!/bin/sh\n"
              "{ readlink /proc/self/fd/0; sed -n 's/^Sig\\(Blk\\|Ign\\):\\t//p' /proc/self/status;"
              "  cut -d' ' -f6 /proc/self/stat; } >\"$QOV_OPENER_RECORD/state.tmp\"\n"
              "mv \"$QOV_OPENER_RECORD/state.tmp\" \"$QOV_OPENER_RECORD/state\"\n",
              true);
    {
        const CHostSignals signals;
        ASSERT_TRUE(signals.IsSet());
        EXPECT_EQ(Call(L"exec", {L"/doc"}), L"");
    }

    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_record / "state"); }));
    std::istringstream state(ReadFile(m_record / "state"));
    std::string strInput;
    std::string strBlocked;
    std::string strIgnored;
    long nSession = 0;
    state >> strInput >> strBlocked >> strIgnored >> nSession;
    EXPECT_EQ(strInput, "/dev/null");
    std::uint64_t nReserved = 0;
    for (int nSignal = 32; nSignal < SIGRTMIN; ++nSignal)
    {
        nReserved |= std::uint64_t{1} << (nSignal - 1);
    }
    EXPECT_EQ(std::stoull(strBlocked, nullptr, 16) & ~nReserved, 0u) << "blocked " << strBlocked;
    EXPECT_EQ(std::stoull(strIgnored, nullptr, 16) & ~nReserved, 0u) << "ignored " << strIgnored;
    EXPECT_GT(nSession, 0);
    EXPECT_NE(nSession, static_cast<long>(getsid(0)));
}

TEST_F(CSystemOpenerTest, ArgumentCounts)
{
    for (const wchar_t* pszMethod : {L"exec", L"execUnicode"})
    {
        // No path: the empty answer, and no opener.
        EXPECT_EQ(Call(pszMethod, {}), L"");
        ExpectNothingStarted(Narrow(pszMethod) + " without arguments");
        // An empty path opens nothing either.
        EXPECT_EQ(Call(pszMethod, {L""}), L"");
        ExpectNothingStarted(Narrow(pszMethod) + " with an empty path");
        // Arguments after the path are not passed on.
        EXPECT_EQ(Call(pszMethod, {L"/first", L"/second", L"-x"}), L"");
        EXPECT_EQ(NextCall(), std::vector<std::string>{"/first"}) << Narrow(pszMethod);
    }
}

TEST_F(CSystemOpenerTest, DoesNotWaitForTheOpenerAndReapsIt)
{
    // The opener now waits for the release file, as xdg-open waits for the handler it runs.
    fs::remove(m_record / "release");
    EXPECT_EQ(Call(L"exec", {L"/qov-waiting"}), L"");
    std::vector<CCall> vCalls;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            vCalls = RecordedCalls(m_record);
            return !vCalls.empty();
        }));
    // The call returned while the opener still runs; releasing it now lets it end normally.
    const pid_t nPid = vCalls.front().nPid;
    WriteFile(m_record / "release", "");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_record / ("done." + std::to_string(nPid))); }));
    EXPECT_EQ(ReadFile(m_record / ("done." + std::to_string(nPid))), "released");
    // Once it has exited nothing of it is left, not even a zombie.
    EXPECT_TRUE(WaitUntil([&] { return !ProcessExists(nPid); }))
        << "process " << nPid << " was not reaped";
}

// The real xdg-open, outside any desktop, with private XDG folders: a .desktop handler for
// text/plain and a mimeapps.list that makes it the default. The handler is the recorder.
TEST_F(CSystemModuleTest, RealOpenerStartsTheDefaultHandler)
{
    // xdg-open looks for a handler only when a display is set; the harness's Xvfb.
    QOV_REQUIRE_DISPLAY();
    CScratch scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const fs::path root = scratch.Path();
    const fs::path record = root / "record";
    fs::create_directories(record);
    WriteFile(record / "release", "");
    WriteFile(root / "bin/qov-handler", g_pszRecorder, true);
    WriteFile(root / "data/applications/qovtest-handler.desktop",
              "[Desktop Entry]\nType=Application\nName=qov test handler\nExec=" +
                  (root / "bin/qov-handler").string() +
                  " %f\nMimeType=text/plain;\nNoDisplay=true\n");
    WriteFile(root / "config/mimeapps.list",
              "[Default Applications]\ntext/plain=qovtest-handler.desktop\n");
    const fs::path document = root / "docs/note one.txt";
    WriteFile(document, "hello\n");

    CEnvScope env;
    env.Set("QOV_OPENER_RECORD", record.string());
    env.Set("XDG_DATA_HOME", (root / "data").string());
    env.Set("XDG_DATA_DIRS", (root / "data").string());
    env.Set("XDG_CONFIG_HOME", (root / "config").string());
    env.Set("XDG_CONFIG_DIRS", (root / "config").string());
    for (const char* pszName : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
    {
        env.Set(pszName, std::nullopt);
    }
    // Should the handler not be found, no browser of the machine is tried.
    env.Set("BROWSER", (root / "no-browser").string());

    EXPECT_EQ(Call(L"exec", {CSysStringHelper::GetSingleton()->FromUTF8(document.string())}), L"");
    std::vector<CCall> vCalls;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            vCalls = RecordedCalls(record);
            return !vCalls.empty();
        }))
        << "the handler was not started";
    EXPECT_EQ(vCalls.size(), 1u);
    EXPECT_EQ(vCalls.front().vArgv, std::vector<std::string>{document.string()});
    // The folder goes only after the handler, and xdg-open behind it, have ended.
    EXPECT_TRUE(WaitUntil(
        [&] { return fs::exists(record / ("done." + std::to_string(vCalls.front().nPid))); }));
}
