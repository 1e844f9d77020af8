#include "HostValidate.h"

#include "CommandsPluginLoader.h"
#include "HostAlert.h"
#include "HostForm.h"
#include "HostOptions.h"
#include "PlatformBundle.h"
#include "qov/CommandsHandler.h"
#include "qov/CommandsPlugin.h"
#include "qov/SysStringHelper.h"
#include "qov/Version.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Above this, a count is not believed: the entry points are read no further.
constexpr int kMaxModules = 4096;

const std::vector<std::string> g_vEntrySymbols = {"GetNumPlugins", "GetPluginInstance",
                                                  "g_vPlugins", "initialised"};

std::string UTF8(const std::wstring& strText)
{
    return CSysStringHelper::GetSingleton()->ToUTF8(strText);
}

// One line of a check: what the child reports, and what the parent prints.
struct CCheckLine
{
    char cOutcome; // 'P', 'F', 'S'
    std::string strCheck;
    std::string strReason;
};

void PrintLine(const std::string& strBundle, const CCheckLine& line, int& nFailed)
{
    const char* pszOutcome = line.cOutcome == 'P' ? "PASS" : line.cOutcome == 'F' ? "FAIL" : "SKIP";
    if (line.cOutcome == 'F')
    {
        ++nFailed;
    }
    std::string strText = std::string(pszOutcome) + "  " + strBundle + ": " + line.strCheck;
    if (!line.strReason.empty())
    {
        strText += ": " + line.strReason;
    }
    // Reasons come from bundle code and file names: one line each.
    for (char& c : strText)
    {
        if (c == '\n' || c == '\r')
        {
            c = ' ';
        }
    }
    std::printf("%s\n", strText.c_str());
    std::fflush(stdout);
}

// --- The child's side --------------------------------------------------------------------------

// What a check in the child writes to the parent, one line each:
//   "C <check>"            the check that starts now (the parent blames it for a crash)
//   "R <P|F|S> <check>\t<reason>"
//   "D <key>\t<value>"     data for the parent (module names, command names)
class CChildReport
{
public:
    explicit CChildReport(int nFD) : m_nFD(nFD) {}

    void Start(const std::string& strCheck) { Write("C " + strCheck); }
    void Result(char cOutcome, const std::string& strCheck, const std::string& strReason = "")
    {
        Write(std::string("R ") + cOutcome + " " + strCheck + "\t" + strReason);
    }
    void Data(const std::string& strKey, const std::string& strValue)
    {
        Write("D " + strKey + "\t" + strValue);
    }

private:
    void Write(std::string strLine)
    {
        std::replace(strLine.begin(), strLine.end(), '\n', ' ');
        strLine += '\n';
        const char* p = strLine.data();
        std::size_t n = strLine.size();
        while (n > 0)
        {
            const ssize_t nWritten = write(m_nFD, p, n);
            if (nWritten <= 0)
            {
                if (nWritten < 0 && errno == EINTR)
                {
                    continue;
                }
                _exit(3);
            }
            p += nWritten;
            n -= static_cast<std::size_t>(nWritten);
        }
    }

    int m_nFD;
};

std::string ThrownText()
{
    try
    {
        throw;
    }
    catch (const std::exception& e)
    {
        return std::string("threw: ") + e.what();
    }
    catch (...)
    {
        return "threw an exception that is not a std::exception";
    }
}

// Commands run with junk arguments must not reach the user's desktop, buses or sound: the
// child's environment points them nowhere, and message boxes go to standard error.
void IsolateChild()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qov-validate", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qov-validate", 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/qov-validate", 1);
    setenv("BROWSER", "false", 1);
    const int nNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nNull >= 0)
    {
        dup2(nNull, STDIN_FILENO);
        close(nNull);
    }
    CHostAlert::InstallConsolePresenter();
}

// The bundle registered with the handler, as a host registers it; the loader's modules.
CCommandsPluginLoader* RegisterInChild(const std::string& strFolder, CChildReport& report,
                                       const std::string& strCheck)
{
    CCommandsHandler* pHandler = CCommandsHandler::GetSingleton();
    if (!pHandler->RegisterPlugin(CSysStringHelper::GetSingleton()->FromUTF8(strFolder), nullptr) ||
        pHandler->m_vPluginLoaders.empty())
    {
        report.Result('S', strCheck, "the bundle does not register (see the checks above)");
        return nullptr;
    }
    return pHandler->m_vPluginLoaders.back();
}

void CheckEntryPoints(const std::string& strFolder, CChildReport& report)
{
    const std::string strCheck = "entry points";
    report.Start(strCheck);
    std::string strError;
    void* pHandle = CPlatformBundle::Open(strFolder, strError);
    if (!pHandle)
    {
        report.Result('F', strCheck, "cannot be opened: " + strError);
        return;
    }
    using PFNGetNumPlugins = int (*)();
    using PFNGetPluginInstance = CCommandsPlugin* (*)(int);
    auto pfnCount = reinterpret_cast<PFNGetNumPlugins>(
        CPlatformBundle::GetFunction(pHandle, "GetNumPlugins", strError));
    if (!pfnCount)
    {
        report.Result('F', strCheck, strError);
        return;
    }
    auto pfnInstance = reinterpret_cast<PFNGetPluginInstance>(
        CPlatformBundle::GetFunction(pHandle, "GetPluginInstance", strError));
    if (!pfnInstance)
    {
        report.Result('F', strCheck, strError);
        return;
    }
    try
    {
        const int nCount = pfnCount();
        if (pfnCount() != nCount)
        {
            report.Result('F', strCheck, "GetNumPlugins gives another count on its second call");
            return;
        }
        if (nCount == -1)
        {
            report.Result('F', strCheck, "GetNumPlugins returned -1, the host's failure value");
            return;
        }
        if (nCount < 0)
        {
            report.Result('F', strCheck,
                          "GetNumPlugins returned " + std::to_string(nCount) +
                              ": a negative count (the host registers no module)");
            return;
        }
        if (nCount == 0)
        {
            report.Result('F', strCheck, "GetNumPlugins returned 0: the bundle has no module");
            return;
        }
        std::map<CCommandsPlugin*, int> mapSeen;
        for (int i = 0; i < std::min(nCount, kMaxModules); ++i)
        {
            CCommandsPlugin* pModule = pfnInstance(i);
            if (!pModule)
            {
                report.Result('F', strCheck,
                              "GetPluginInstance(" + std::to_string(i) +
                                  ") returned null below the count " + std::to_string(nCount));
                return;
            }
            if (pfnInstance(i) != pModule)
            {
                report.Result('F', strCheck,
                              "GetPluginInstance(" + std::to_string(i) +
                                  ") gives another module on its second call");
                return;
            }
            const auto [itSeen, bNew] = mapSeen.emplace(pModule, i);
            if (!bNew)
            {
                report.Result('F', strCheck,
                              "GetPluginInstance(" + std::to_string(i) +
                                  ") returned the module of index " +
                                  std::to_string(itSeen->second) + " again");
                return;
            }
            report.Data("module", UTF8(pModule->m_strName));
        }
        if (nCount > kMaxModules)
        {
            report.Result('F', strCheck,
                          "GetNumPlugins returned " + std::to_string(nCount) +
                              ", more modules than any bundle holds");
            return;
        }
        for (const int nOutside : {-1, nCount})
        {
            if (pfnInstance(nOutside) != nullptr)
            {
                report.Result('F', strCheck,
                              "GetPluginInstance(" + std::to_string(nOutside) +
                                  ") returned a module for an index outside the list");
                return;
            }
        }
        report.Result('P', strCheck, std::to_string(nCount) + " module(s)");
    }
    catch (...)
    {
        report.Result('F', strCheck, ThrownText());
    }
}

// The module's own checks, in the order a host uses it. Each is reported on its own line; the
// first that fails ends the list.
void CheckModule(const std::string& strFolder, int nModule, CChildReport& report)
{
    std::string strError;
    void* pHandle = CPlatformBundle::Open(strFolder, strError);
    auto pfnInstance = reinterpret_cast<CCommandsPlugin* (*)(int)>(
        pHandle ? CPlatformBundle::GetFunction(pHandle, "GetPluginInstance", strError) : nullptr);
    auto pfnCount = reinterpret_cast<int (*)()>(
        pHandle ? CPlatformBundle::GetFunction(pHandle, "GetNumPlugins", strError) : nullptr);
    if (!pfnInstance || !pfnCount)
    {
        report.Result('S', "module", strError);
        return;
    }
    pfnCount();
    CCommandsPlugin* pModule = pfnInstance(nModule);
    const std::string strName = UTF8(pModule->m_strName);
    const std::string strPrefix = "module \"" + strName + "\": ";

    std::string strCheck = strPrefix + "name";
    report.Start(strCheck);
    if (strName.rfind("qov.", 0) != 0 || strName.size() <= 4 || strName.back() == '.')
    {
        report.Result('F', strCheck,
                      "does not start with \"qov.\" and a name of its own (a movie calls "
                      "\"qov.<Module>.<method>\"; third parties use \"qov.Extensions.<Name>\")");
    }
    else
    {
        report.Result('P', strCheck);
    }

    auto Run = [&](const std::string& strWhat, const std::function<std::string()>& fnCheck)
    {
        strCheck = strPrefix + strWhat;
        report.Start(strCheck);
        std::string strReason;
        try
        {
            strReason = fnCheck();
        }
        catch (...)
        {
            strReason = ThrownText();
        }
        report.Result(strReason.empty() ? 'P' : 'F', strCheck, strReason);
        return strReason.empty();
    };

    std::vector<std::string> vCommands;
    auto ReadCommands = [&](std::vector<std::string>& vNames) -> std::string
    {
        vNames.clear();
        for (const auto& entry : pModule->m_mapCommands)
        {
            const std::string strMethod = UTF8(entry.first);
            if (!entry.second)
            {
                return "command \"" + strMethod + "\" is null";
            }
            if (entry.second->GetMethodName() != entry.first)
            {
                return "command \"" + strMethod +
                       "\" is entered under another name than its "
                       "GetMethodName";
            }
            if (strMethod.empty() || strMethod.find('.') != std::string::npos)
            {
                return "command \"" + strMethod +
                       "\" cannot be called: a method name is not empty and holds no \".\"";
            }
            vNames.push_back(strMethod);
        }
        return std::string();
    };

    if (!Run("Initialise", [&] { return pModule->Initialise() ? "" : "returned false"; }))
    {
        return;
    }
    // As a host does after Initialise: from here on the module may raise events.
    pModule->m_pCommandsHandler = CCommandsHandler::GetSingleton();
    if (!Run("commands",
             [&]
             {
                 const std::string strReason = ReadCommands(vCommands);
                 if (!strReason.empty())
                 {
                     return strReason;
                 }
                 return vCommands.empty() ? std::string("the module has no command")
                                          : std::string();
             }))
    {
        return;
    }
    for (const std::string& strCommand : vCommands)
    {
        report.Data("command", strCommand);
    }
    Run("OnUpdate",
        [&]
        {
            pModule->OnUpdate();
            return std::string();
        });
    Run("Release twice, then Initialise",
        [&]
        {
            pModule->Release();
            pModule->Release();
            if (!pModule->m_mapCommands.empty())
            {
                return std::string("commands are left after Release");
            }
            if (!pModule->Initialise())
            {
                return std::string("Initialise after Release returned false");
            }
            std::vector<std::string> vAgain;
            const std::string strReason = ReadCommands(vAgain);
            if (!strReason.empty())
            {
                return strReason;
            }
            if (vAgain != vCommands)
            {
                return std::string("Initialise after Release makes another set of commands");
            }
            pModule->Release();
            return std::string();
        });
}

struct CArgumentCase
{
    const char* pszName;
    std::vector<std::wstring> vArgs;
};

std::vector<CArgumentCase> ArgumentCases()
{
    return {
        {"no argument", {}},
        {"one argument", {L"1"}},
        {"many arguments", std::vector<std::wstring>(64, L"1")},
        {"empty arguments", {L"", L""}},
        {"numbers at the edges", {L"0", L"-1", L"2147483648", L"1e999"}},
        {"a huge argument", {std::wstring(1 << 20, L'x')}},
        {"escapes", {L"@q@&quot;&lt;{vard}&gt;\\\"'", L"@amp@@c@,!}}v{}!"}},
        {"text that is not UTF-8 on the way in", {L"\u00ff\u00fe\u00c3(\u0080", L"\ufffd"}},
        {"lone surrogates", {std::wstring(1, wchar_t(0xD800)), std::wstring(1, wchar_t(0xDFFF))}},
        {"beyond Unicode", {std::wstring(1, wchar_t(0x110000))}},
    };
}

// Every argument case on one command, through a registered handler as a host would (so that
// events reach a form), but calling OnExecute directly to see the pointer it returns.
void CheckCommand(const std::string& strFolder, int nModule, const std::string& strCommand,
                  CChildReport& report)
{
    CCommandsPluginLoader* pLoader = RegisterInChild(strFolder, report, strCommand);
    if (!pLoader || nModule >= pLoader->GetNumPlugins())
    {
        return;
    }
    CCommandsPlugin* pModule = pLoader->GetPlugin(nModule);
    CCommand* pCommand =
        pModule->GetCommand(CSysStringHelper::GetSingleton()->FromUTF8(strCommand));
    const std::string strPrefix = UTF8(pModule->m_strName) + "." + strCommand + ": ";
    if (!pCommand)
    {
        report.Result('S', strPrefix + "calls", "the command is not registered after Initialise");
        return;
    }
    CHostForm form(0, L"main", false,
                   [](int, const std::wstring&, const std::wstring&) { return true; });
    CCommandsHandler::GetSingleton()->Add_Form(0, &form);
    for (const CArgumentCase& c : ArgumentCases())
    {
        const std::string strCheck = strPrefix + c.pszName;
        report.Start(strCheck);
        std::string strReason;
        try
        {
            const wchar_t* pszResult = pCommand->OnExecute(form, c.vArgs);
            if (pszResult != nullptr && pszResult != pCommand->m_strReturn.c_str())
            {
                strReason = "returned a pointer that is not its m_strReturn's text (a temporary's "
                            "text is gone when the host reads it): store the result in "
                            "m_strReturn and return m_strReturn.c_str()";
            }
        }
        catch (...)
        {
            strReason = ThrownText();
        }
        report.Result(strReason.empty() ? 'P' : 'F', strCheck, strReason);
    }
    CCommandsHandler::GetSingleton()->Delete_Form(0);
}

// --- The parent's side -------------------------------------------------------------------------

struct CChildOutcome
{
    std::vector<CCheckLine> vLines;
    std::multimap<std::string, std::string> mapData;
};

std::string SignalText(int nSignal)
{
    const char* pszName = sigabbrev_np(nSignal);
    return "crashed (signal " + std::to_string(nSignal) +
           (pszName ? std::string(", SIG") + pszName : std::string()) + ")";
}

// Runs fnChild in a child process and gathers its report; a crash, an exit without a result or
// a check that outlasts the time limit becomes a FAIL line for the check in progress.
CChildOutcome RunChild(int nTimeout, const std::function<void(CChildReport&)>& fnChild)
{
    CChildOutcome outcome;
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0)
    {
        outcome.vLines.push_back({'F', "child process", std::strerror(errno)});
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t nChild = fork();
    if (nChild < 0)
    {
        outcome.vLines.push_back({'F', "child process", std::strerror(errno)});
        close(aPipe[0]);
        close(aPipe[1]);
        return outcome;
    }
    if (nChild == 0)
    {
        close(aPipe[0]);
        setpgid(0, 0);
        IsolateChild();
        CChildReport report(aPipe[1]);
        fnChild(report);
        std::fflush(stdout);
        std::fflush(stderr);
        // No exit hooks, no static destructors: the bundle's state is the child's to drop.
        _exit(0);
    }
    close(aPipe[1]);

    std::string strPending;
    std::string strCurrent;
    bool bTimedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nTimeout);
    auto HandleLine = [&](const std::string& strLine)
    {
        if (strLine.rfind("C ", 0) == 0)
        {
            strCurrent = strLine.substr(2);
        }
        else if (strLine.rfind("R ", 0) == 0 && strLine.size() > 4)
        {
            const std::size_t nTab = strLine.find('\t');
            const std::string strCheck =
                strLine.substr(4, nTab == std::string::npos ? std::string::npos : nTab - 4);
            outcome.vLines.push_back(
                {strLine[2], strCheck, nTab == std::string::npos ? "" : strLine.substr(nTab + 1)});
            strCurrent.clear();
        }
        else if (strLine.rfind("D ", 0) == 0)
        {
            const std::size_t nTab = strLine.find('\t');
            if (nTab != std::string::npos)
            {
                outcome.mapData.emplace(strLine.substr(2, nTab - 2), strLine.substr(nTab + 1));
            }
        }
    };
    while (true)
    {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
        if (nLeft <= 0)
        {
            bTimedOut = true;
            break;
        }
        pollfd poller = {aPipe[0], POLLIN, 0};
        const int nReady = poll(&poller, 1, static_cast<int>(std::min<long long>(nLeft, 1000)));
        if (nReady < 0 && errno != EINTR)
        {
            break;
        }
        if (nReady <= 0)
        {
            continue;
        }
        char szBuffer[4096];
        const ssize_t nRead = read(aPipe[0], szBuffer, sizeof(szBuffer));
        if (nRead < 0 && errno == EINTR)
        {
            continue;
        }
        if (nRead <= 0)
        {
            break;
        }
        strPending.append(szBuffer, static_cast<std::size_t>(nRead));
        std::size_t nEnd;
        while ((nEnd = strPending.find('\n')) != std::string::npos)
        {
            HandleLine(strPending.substr(0, nEnd));
            strPending.erase(0, nEnd + 1);
        }
    }
    close(aPipe[0]);
    if (bTimedOut)
    {
        kill(-nChild, SIGKILL);
        kill(nChild, SIGKILL);
    }
    int nStatus = 0;
    while (waitpid(nChild, &nStatus, 0) < 0 && errno == EINTR)
    {
    }
    // The child's process group (commands it started) goes with it.
    kill(-nChild, SIGKILL);
    if (!strCurrent.empty() || bTimedOut)
    {
        std::string strReason;
        if (bTimedOut)
        {
            strReason = "did not return within " + std::to_string(nTimeout) + " s";
        }
        else if (WIFSIGNALED(nStatus))
        {
            strReason = SignalText(WTERMSIG(nStatus));
        }
        else
        {
            strReason = "the process ended (status " + std::to_string(WEXITSTATUS(nStatus)) +
                        ") before the check returned";
        }
        outcome.vLines.push_back(
            {'F', strCurrent.empty() ? std::string("child process") : strCurrent, strReason});
    }
    return outcome;
}

// The checks that read the files only, in this process.
bool CheckFiles(const std::string& strFolder, std::vector<CCheckLine>& vLines)
{
    struct stat info = {};
    std::string strFolderName = strFolder;
    while (strFolderName.size() > 1 && strFolderName.back() == '/')
    {
        strFolderName.pop_back();
    }
    const std::string strObject = CPlatformBundle::SharedObjectPath(strFolder);
    const std::string strSuffix = ".bundle";
    if (strFolderName.size() <= strSuffix.size() ||
        strFolderName.compare(strFolderName.size() - strSuffix.size(), strSuffix.size(),
                              strSuffix) != 0 ||
        stat(strFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        vLines.push_back({'F', "layout", "not a folder named <Name>.bundle"});
        return false;
    }
    if (stat(strObject.c_str(), &info) != 0)
    {
        vLines.push_back({'F', "layout", strObject + ": " + std::strerror(errno)});
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        vLines.push_back({'F', "layout", strObject + ": not a regular file"});
        return false;
    }
    std::vector<std::string> vExports;
    if (!CPlatformBundle::ExportedNames(strObject, vExports))
    {
        vLines.push_back({'F', "layout", strObject + ": not an ELF shared object of this machine"});
        return false;
    }
    vLines.push_back({'P', "layout", ""});

    const long nAbi = CPlatformBundle::AbiRecord(strObject);
    bool bRunnable = true;
    if (nAbi < 0)
    {
        vLines.push_back({'F', "ABI record",
                          "none (the host loads the bundle unchecked); build it with "
                          "qov_add_bundle"});
    }
    else if (nAbi != QOV_ABI_VERSION)
    {
        vLines.push_back({'F', "ABI record",
                          "built for qov ABI " + std::to_string(nAbi) + ", this host has ABI " +
                              std::to_string(QOV_ABI_VERSION) + " (the host refuses it)"});
        bRunnable = false;
    }
    else
    {
        vLines.push_back({'P', "ABI record", "qov ABI " + std::to_string(nAbi)});
    }

    std::set<std::string> setExports(vExports.begin(), vExports.end());
    std::string strMissing;
    for (const std::string& strSymbol : g_vEntrySymbols)
    {
        if (!setExports.erase(strSymbol))
        {
            strMissing += (strMissing.empty() ? "" : ", ") + strSymbol;
        }
    }
    std::string strExtra;
    int nExtra = 0;
    for (const std::string& strSymbol : setExports)
    {
        if (++nExtra <= 5)
        {
            strExtra += (strExtra.empty() ? "" : ", ") + strSymbol;
        }
    }
    if (nExtra > 5)
    {
        strExtra += " and " + std::to_string(nExtra - 5) + " more";
    }
    if (strMissing.empty() && strExtra.empty())
    {
        vLines.push_back({'P', "exports", ""});
    }
    else
    {
        std::string strReason;
        if (!strMissing.empty())
        {
            strReason = "missing " + strMissing + " (QOV_BUNDLE_ENTRY_POINTS defines them)";
        }
        if (!strExtra.empty())
        {
            strReason += (strReason.empty() ? "" : "; ") + std::string("also exports ") + strExtra +
                         " (qov_add_bundle's version script keeps them local)";
        }
        vLines.push_back({'F', "exports", strReason});
    }
    return bRunnable;
}

} // namespace

int CHostValidate::Run(const CHostOptions& options)
{
    // Children write to the pipe; a parent that went away must not kill them silently.
    std::signal(SIGPIPE, SIG_IGN);
    int nFailed = 0;
    // Module name -> the bundle that holds it first, across the bundles given.
    std::map<std::string, std::string> mapNames;
    for (const std::string& strFolder : options.m_vValidatePaths)
    {
        std::vector<CCheckLine> vLines;
        const bool bRunnable = CheckFiles(strFolder, vLines);
        for (const CCheckLine& line : vLines)
        {
            PrintLine(strFolder, line, nFailed);
        }
        if (!bRunnable || vLines.size() < 2)
        {
            PrintLine(strFolder, {'S', "code", "not run (see the checks above)"}, nFailed);
            continue;
        }

        const CChildOutcome entries = RunChild(options.m_nValidateTimeout, [&](CChildReport& report)
                                               { CheckEntryPoints(strFolder, report); });
        for (const CCheckLine& line : entries.vLines)
        {
            PrintLine(strFolder, line, nFailed);
        }
        std::vector<std::string> vModules;
        for (auto [it, end] = entries.mapData.equal_range("module"); it != end; ++it)
        {
            vModules.push_back(it->second);
        }
        for (int nModule = 0; nModule < static_cast<int>(vModules.size()); ++nModule)
        {
            const std::string& strName = vModules[static_cast<std::size_t>(nModule)];
            const auto [itTaken, bNew] = mapNames.emplace(strName, strFolder);
            if (!bNew)
            {
                PrintLine(strFolder,
                          {'F', "module \"" + strName + "\": name",
                           "also the name of a module of " + itTaken->second +
                               ", which keeps it when both are installed (calls never reach "
                               "this one)"},
                          nFailed);
            }
            const CChildOutcome module =
                RunChild(options.m_nValidateTimeout,
                         [&](CChildReport& report) { CheckModule(strFolder, nModule, report); });
            for (const CCheckLine& line : module.vLines)
            {
                PrintLine(strFolder, line, nFailed);
            }
            for (auto [it, end] = module.mapData.equal_range("command"); it != end; ++it)
            {
                const std::string strCommand = it->second;
                const CChildOutcome calls =
                    RunChild(options.m_nValidateTimeout, [&](CChildReport& report)
                             { CheckCommand(strFolder, nModule, strCommand, report); });
                for (const CCheckLine& line : calls.vLines)
                {
                    PrintLine(strFolder, line, nFailed);
                }
            }
        }
    }
    std::printf("%d check(s) failed\n", nFailed);
    return nFailed == 0 ? 0 : 1;
}
