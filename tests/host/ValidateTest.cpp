// qovhost validate against the handler tests' fault bundles, one fault each: every one is
// caught with its reason, and the System and hello bundles pass.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using qovtest::Lines;
using qovtest::RunHost;

namespace
{

// Each case folder under QOV_HANDLER_EXT_DIR holds an extensions folder with its bundles, so
// Fault("ext-good", "qovTestGoodA") ends in /ext-good/extensions/qovTestGoodA.bundle. The tests
// pass this text to validate and also look for it in the report, so both must keep the same
// spelling.
std::string Fault(const char* pszCase, const char* pszBundle)
{
    return std::string(QOV_HANDLER_EXT_DIR) + "/" + pszCase + "/extensions/" + pszBundle +
           ".bundle";
}

// True when one single line both begins with strStart and contains strPart. Asking for both on the
// same line keeps a reason printed for another check or bundle from satisfying the test. An empty
// strPart accepts every line with the right start.
bool HasLine(const std::string& strOut, const std::string& strStart, const std::string& strPart)
{
    for (const std::string& strLine : Lines(strOut))
    {
        // rfind from position 0 can match only at the start of the line, while find searches the
        // whole line, the start included.
        if (strLine.rfind(strStart, 0) == 0 && strLine.find(strPart) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

} // namespace

// Each row gets a run of its own with a single bundle, so the exit status belongs to that bundle
// alone. A row asks only that its failure is among the lines; a bundle may fail several checks, as
// qovTestNoRecord does with "ABI record" and "exports", one row for each.
TEST(HostValidate, EachFaultBundleIsCaughtWithItsReason)
{
    const struct
    {
        const char* pszCase;
        const char* pszBundle;
        const char* pszCheck; // the check that fails, after "<bundle>: "
        // Matched anywhere in the line, so a part of the reason is enough: "also exports " leaves
        // the names that follow it open.
        const char* pszReason;
    } aRows[] = {
        {"ext-no-object", "X", "layout", "X.so: No such file or directory"},
        {"ext-other-abi", "qovTestOtherAbi", "ABI record",
         "built for qov ABI 2, this host has ABI 1"},
        {"ext-no-record", "qovTestNoRecord", "ABI record", "none"},
        {"ext-no-record", "qovTestNoRecord", "exports", "also exports "},
        {"ext-no-instance", "qovTestNoInstance", "exports", "missing GetPluginInstance"},
        {"ext-borrowed-instance", "qovTestBorrowedInstance", "entry points",
         "GetPluginInstance is not exported by the bundle itself"},
        {"ext-count-minus-one", "qovTestCountMinusOne", "entry points",
         "GetNumPlugins returned -1"},
        {"ext-count-minus-two", "qovTestCountMinusTwo", "entry points",
         "undefined symbol: GetPluginInstance"},
        {"ext-zero-modules", "qovTestZeroModules", "entry points", "GetNumPlugins returned 0"},
        {"ext-null-instance", "qovTestNullInstance", "entry points",
         "GetPluginInstance(1) returned null below the count 2"},
        {"ext-huge-count", "qovTestHugeCount", "entry points",
         "GetPluginInstance(1) returned null below the count 2147483647"},
        {"ext-repeated-instance", "qovTestRepeatedInstance", "entry points",
         "GetPluginInstance(1) returned the module of index 0 again"},
        {"ext-good", "qovTestGoodA", "module \"test.Zeta\": name", "does not start with \"qov.\""},
        {"ext-second-init-fails", "qovTestSecondInitFails", "module \"test.Second\": Initialise",
         "returned false"},
        {"ext-initialise-throws", "qovTestInitialiseThrows",
         "module \"test.InitialiseThrows\": Initialise", "threw: no configuration"},
        {"ext-update-throws", "qovTestUpdateThrows", "module \"test.UpdateThrows\": OnUpdate",
         "threw: tick failed"},
        {"ext-release-throws", "qovTestReleaseThrows",
         "module \"test.ReleaseThrows\": Release twice, then Initialise", "threw: release failed"},
        {"ext-command-throws", "qovTestCommandThrows", "test.Throwing.fail: no argument",
         "threw: disk full"},
        {"ext-command-throws", "qovTestCommandThrows", "test.Throwing.odd: one argument",
         "threw an exception that is not a std::exception"},
        {"ext-dangling-result", "qovTestDanglingResult", "qov.Test.Dangling.list: no argument",
         "returned a pointer that is not its m_strReturn's text"},
    };
    for (const auto& row : aRows)
    {
        // The expectations below do not stop the loop, so the trace tells which row failed.
        SCOPED_TRACE(std::string(row.pszCase) + " " + row.pszCheck);
        const std::string strBundle = Fault(row.pszCase, row.pszBundle);
        const qovtest::CHostRun run = RunHost({"validate", strBundle});
        EXPECT_EQ(run.nStatus, 1) << run.strOut;
        // The start is built as "FAIL  <bundle>: <check>: ", with two spaces after FAIL. The
        // closing colon ends the check's name, so a longer name that merely begins the same way
        // does not match.
        EXPECT_TRUE(
            HasLine(run.strOut, "FAIL  " + strBundle + ": " + row.pszCheck + ": ", row.pszReason))
            << run.strOut;
    }
}

// The child that runs a command dies or is stopped; the parent reports it and goes on.
TEST(HostValidate, ACrashOrAHangIsReportedNotSuffered)
{
    const std::string strCrash = Fault("ext-command-crashes", "qovTestCommandCrashes");
    const std::string strHang = Fault("ext-command-hangs", "qovTestCommandHangs");
    // The crashing bundle comes first, so lines about the hanging one show that the run outlived
    // the crash. The short limit keeps the endless command from holding up the test.
    const qovtest::CHostRun run = RunHost({"validate", "--timeout", "2", strCrash, strHang});
    EXPECT_EQ(run.nStatus, 1) << run.strOut;
    EXPECT_TRUE(HasLine(run.strOut, "FAIL  " + strCrash + ": qov.Test.Crash.now: no argument: ",
                        "crashed (signal ")) // SIGSEGV, or SIGABRT under ASan
        << run.strOut;
    // The 2 in this reason repeats the value given to --timeout, so the two have to change
    // together.
    EXPECT_TRUE(HasLine(run.strOut, "FAIL  " + strHang + ": qov.Test.Hang.forever: no argument: ",
                        "did not return within 2 s"))
        << run.strOut;
    // The cases after the one that crashed did not run, and say so.
    EXPECT_TRUE(HasLine(run.strOut,
                        "SKIP  " + strCrash + ": qov.Test.Crash.now: one argument: ", "not run"))
        << run.strOut;
    // The module's own checks, in children of their own, passed before.
    EXPECT_TRUE(
        HasLine(run.strOut, "PASS  " + strHang + ": module \"qov.Test.Hang\": OnUpdate", ""))
        << run.strOut;
}

// A clash of names shows only when both bundles are given to one run.
TEST(HostValidate, TwoBundlesWithOneModuleNameAreCaught)
{
    const std::string strFirst = Fault("ext-same-name", "qovTestSameNameFirst");
    const std::string strSecond = Fault("ext-same-name", "qovTestSameNameSecond");
    const qovtest::CHostRun run = RunHost({"validate", strFirst, strSecond});
    EXPECT_EQ(run.nStatus, 1);
    // The order of the arguments decides the blame: the later bundle fails, and its reason names
    // the earlier one.
    EXPECT_TRUE(HasLine(run.strOut, "FAIL  " + strSecond + ": module \"test.Same\": name: ",
                        "also the name of a module of " + strFirst))
        << run.strOut;
}

// A FIFO exists under the right name, but opening it for reading would block until a writer came.
// The expected reason shows that it is refused for its file type.
TEST(HostValidate, AFifoInPlaceOfTheCodeIsALayoutFault)
{
    // The code file carries the bundle's own name, P.so within P.bundle, so that the file type is
    // the fault under test.
    const std::filesystem::path bundle =
        std::filesystem::path(QOV_BINARY_DIR) / "validate-fifo" / "P.bundle";
    // A folder left by an earlier run would make mkfifo fail, because the path would already
    // exist. The parent is removed, so the whole validate-fifo folder goes.
    std::filesystem::remove_all(bundle.parent_path());
    std::filesystem::create_directories(bundle / "Contents" / "Linux");
    // Without the FIFO the bundle would fail for a missing file instead, so the test stops here.
    ASSERT_EQ(mkfifo((bundle / "Contents" / "Linux" / "P.so").c_str(), 0600), 0);
    const qovtest::CHostRun run = RunHost({"validate", bundle.string()});
    EXPECT_EQ(run.nStatus, 1);
    EXPECT_TRUE(
        HasLine(run.strOut, "FAIL  " + bundle.string() + ": layout: ", "not a regular file"))
        << run.strOut;
    std::filesystem::remove_all(bundle.parent_path());
}

TEST(HostValidate, TheSystemHelloAndShapesBundlesPass)
{
    const std::string strSystem = std::string(QOV_BINARY_DIR) + "/extensions/qovSystem.bundle";
    const std::string strHello = std::string(QOV_HOST_TEST_BASE) + "/extensions/qovHello.bundle";
    // The shapes bundle's "literal" returns static text, which is no dangling pointer.
    const std::string strShapes =
        std::string(QOV_HOST_TEST_BASE) + "/extensions/qovTestShapes.bundle";
    // All three share one run, so status 0 also means that no module name clashes between them.
    const qovtest::CHostRun run = RunHost({"validate", strSystem, strHello, strShapes});
    EXPECT_EQ(run.nStatus, 0) << run.strOut;
    // Every command of both was called with every argument case.
    for (const char* pszCall :
         {"qov.System.execStdOut: lone surrogates", "qov.System.shutDown: a huge argument",
          "qov.Extensions.Hello.ping: many arguments"})
    {
        // Only "PASS  " is fixed at the start; the call is looked for anywhere in the line, which
        // spares the table the bundle paths.
        EXPECT_TRUE(HasLine(run.strOut, "PASS  ", pszCall)) << pszCall << "\n" << run.strOut;
    }
    // The summary has to be the last line of the output, after the results of all three bundles.
    EXPECT_EQ(Lines(run.strOut).back(), "0 check(s) failed");
}

// Heap errors that a plain run survives: a qovhost built with the sanitizers catches them
// itself; a plain one without a sanitizer kit says that its calls ran without sanitizers (the
// kit's own run is the host_sanitizer_kit test).
TEST(HostValidate, MemoryErrorsNeedTheSanitizers)
{
    const std::string strMemory = Fault("ext-memory-errors", "qovTestMemoryErrors");
    // The command is the same in both builds; only the expected report depends on
    // QOV_TEST_SANITIZED_HOST.
    const qovtest::CHostRun run = RunHost({"validate", strMemory});
#ifdef QOV_TEST_SANITIZED_HOST
    EXPECT_EQ(run.nStatus, 1) << run.strOut;
    EXPECT_TRUE(HasLine(run.strOut, "PASS  " + strMemory + ": sanitizer run: ",
                        "the calls run in this qovhost, built with AddressSanitizer"))
        << run.strOut;
    // The start stops before the argument case, so the error may be reported for whichever case
    // meets it.
    EXPECT_TRUE(HasLine(run.strOut, "FAIL  " + strMemory + ": qov.Test.Memory.readFreed: ",
                        "AddressSanitizer: heap-use-after-free"))
        << run.strOut;
    EXPECT_TRUE(HasLine(run.strOut, "FAIL  " + strMemory + ": qov.Test.Memory.overflow: ",
                        "AddressSanitizer: heap-buffer-overflow"))
        << run.strOut;
#else
    // A check that is skipped does not count as failed, so the status stays 0.
    EXPECT_EQ(run.nStatus, 0) << run.strOut;
    // The default kit is looked for in the build folder, so this expectation holds only while no
    // kit is installed there.
    EXPECT_TRUE(HasLine(run.strOut, "SKIP  " + strMemory + ": sanitizer run: ",
                        "no sanitizer kit installed (none at " + std::string(QOV_BINARY_DIR) +
                            "/sanitizer-kit); the calls run without sanitizers"))
        << run.strOut;
    // "beyond Unicode" names an argument case; its PASS shows that the calls were made despite the
    // skipped sanitizer run.
    EXPECT_TRUE(HasLine(run.strOut,
                        "PASS  " + strMemory + ": qov.Test.Memory.readFreed: ", "beyond Unicode"))
        << run.strOut;

    // A kit named that is not there fails, and the calls still run.
    const qovtest::CHostRun missing =
        RunHost({"validate", "--sanitizer-kit", "/nonexistent/qov-kit", strMemory});
    // A kit missing from the default place is only skipped, but one asked for by option and not
    // found is a failure.
    EXPECT_EQ(missing.nStatus, 1) << missing.strOut;
    EXPECT_TRUE(HasLine(missing.strOut, "FAIL  " + strMemory + ": sanitizer run: ",
                        "/nonexistent/qov-kit/bin/qovhost: No such file or directory; the calls "
                        "run without sanitizers"))
        << missing.strOut;
    // The overflow still passes in this run, so status 1 comes from the kit's line and not from
    // the command.
    EXPECT_TRUE(HasLine(missing.strOut,
                        "PASS  " + strMemory + ": qov.Test.Memory.overflow: ", "one argument"))
        << missing.strOut;
#endif
}
