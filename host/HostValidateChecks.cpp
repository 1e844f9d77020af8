/*
 * Exercises a bundle's code inside a child process and reports each step through CChildReport:
 * Start names a check before the bundle's code runs, Result closes it, and Data passes on names
 * found. CheckEntryPoints yields the module names, CheckModule takes one module through its life
 * and yields its commands, and CheckCommand calls one command with each argument case. The first
 * two open the bundle directly, while the last registers it with the handler. IsolateChild has to
 * run before them. ArgumentCaseNames gives the caller the same case names, so that it can tell
 * which cases a child did not reach.
 */
#include "HostValidateChecks.h"

#include "CommandsPluginLoader.h"
#include "HostAlert.h"
#include "HostForm.h"
#include "PlatformBundle.h"
#include "qov/CommandsHandler.h"
#include "qov/CommandsPlugin.h"
#include "qov/SysStringHelper.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <map>
#include <vector>

namespace
{

// Above this, a count is not believed: the entry points are read no further.
constexpr int kMaxModules = 4096;

std::string UTF8(const std::wstring& strText)
{
    return CSysStringHelper::GetSingleton()->ToUTF8(strText);
}

// Call it only from inside a catch block: the bare throw raises the current exception again to
// learn its type, and without one it would end the process.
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

// The bundle registered with the handler, as a host registers it; the loader's modules.
CCommandsPluginLoader* RegisterInChild(const std::string& strFolder, CChildReport& report,
                                       const std::string& strCheck)
{
    CCommandsHandler* pHandler = CCommandsHandler::GetSingleton();
    if (!pHandler->RegisterPlugin(CSysStringHelper::GetSingleton()->FromUTF8(strFolder), nullptr) ||
        pHandler->m_vPluginLoaders.empty())
    {
        // A SKIP and not a failure, since the cause belongs to the earlier checks. Callers must
        // test for the null that follows.
        report.Result('S', strCheck, "the bundle does not register (see the checks above)");
        return nullptr;
    }
    // The loader at the end of the list is taken as the one just registered.
    return pHandler->m_vPluginLoaders.back();
}

struct CArgumentCase
{
    // Becomes part of the check's name, by which the parent matches results to cases. It has to be
    // unique and free of tabs and newlines, which divide the report.
    const char* pszName;
    std::vector<std::wstring> vArgs;
};

std::vector<CArgumentCase> ArgumentCases()
{
    // The values sit at or beyond limits: 2147483648 is one more than a 32-bit int holds, 1e999
    // exceeds a double, and 1 << 20 makes 1,048,576 characters. 0xD800 and 0xDFFF are halves of
    // surrogate pairs, and 0x110000 is one past the last Unicode code point, which needs a wchar_t
    // of 32 bits.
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

} // namespace

// Commands run with junk arguments must not reach the user's desktop, buses or sound: the
// child's environment points them nowhere, and message boxes go to standard error.
void IsolateChild()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Set to a path that does not exist rather than removed, because a D-Bus library without an
    // address looks for a default one. The last argument replaces a value already present.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qov-validate", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qov-validate", 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/qov-validate", 1);
    // Names the command "false", which only exits with a failure, for programs that open links
    // through this variable.
    setenv("BROWSER", "false", 1);
    // A command that reads standard input gets the end of the data at once instead of waiting at
    // the user's terminal until the time limit.
    const int nNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nNull >= 0)
    {
        dup2(nNull, STDIN_FILENO);
        close(nNull);
    }
    CHostAlert::InstallConsolePresenter();
}

void CheckEntryPoints(const std::string& strFolder, CChildReport& report)
{
    const std::string strCheck = "entry points";
    // Comes before the bundle is opened, since loading a shared object runs its static
    // constructors; a crash there is then put down to this check. The whole function is one check,
    // and the first fault ends it.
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
    // A symbol carries no type, so only its presence is tested here. A function with another
    // signature would show up when it is called.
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
        // The host may ask more than once, so the count must stay the same. It is also the upper
        // bound for the loop and the first index outside the list.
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
        // Each module with the index that gave it first, so that a repeated pointer can be
        // reported with both indexes.
        std::map<CCommandsPlugin*, int> mapSeen;
        // Bounded so that a nonsense count does not keep the loop going until the time limit; the
        // count itself is reported as a failure after the loop.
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
            // A bundle that created a new object on each call would leave the host with several
            // copies of one module, each with its own state.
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
            // Sent at once and not at the end, so the parent learns the modules found before a
            // later failure or crash.
            report.Data("module", UTF8(pModule->m_strName));
        }
        if (nCount > kMaxModules)
        {
            report.Result('F', strCheck,
                          "GetNumPlugins returned " + std::to_string(nCount) +
                              ", more modules than any bundle holds");
            return;
        }
        // With a count of 3 this tries -1 and 3, the nearest indexes outside the list; both must
        // give null.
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
        // A SKIP, because CheckEntryPoints reports the same fault as its own failure. strError is
        // filled by whichever step failed.
        report.Result('S', "module", strError);
        return;
    }
    // The result is not needed; the call keeps the host's order, count before instance, for a
    // bundle that fills its list on the first call. nModule must be an index that CheckEntryPoints
    // reported, as the pointer is used below without a test.
    pfnCount();
    CCommandsPlugin* pModule = pfnInstance(nModule);
    const std::string strName = UTF8(pModule->m_strName);
    const std::string strPrefix = "module \"" + strName + "\": ";

    std::string strCheck = strPrefix + "name";
    report.Start(strCheck);
    // "qov.Foo" passes. "qov." has no more than 4 characters, and "qov.Foo." ends in a dot, so
    // both fail. A failure here does not end the function; the remaining checks still run.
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

    // Runs one check whose function returns the reason for a failure, or an empty string for a
    // pass. An exception becomes a failure too. The result lets the caller stop when later checks
    // depend on this one.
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
    // Fills vNames with the method names in the map's order and returns the first fault, or an
    // empty string. After a fault the list is incomplete and must not be used.
    auto ReadCommands = [&](std::vector<std::string>& vNames) -> std::string
    {
        vNames.clear();
        for (const auto& entry : pModule->m_mapCommands)
        {
            const std::string strMethod = UTF8(entry.first);
            // Has to come first, because the next test calls the command.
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
            // The dot separates the parts of "qov.<Module>.<method>", so a method name that
            // contained one could not be told from a longer module name.
            if (strMethod.empty() || strMethod.find('.') != std::string::npos)
            {
                return "command \"" + strMethod +
                       "\" cannot be called: a method name is not empty and holds no \".\"";
            }
            vNames.push_back(strMethod);
        }
        return std::string();
    };

    // Ends the function on failure, since without Initialise there are no commands to read or
    // release.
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
    // Sent before OnUpdate and Release are tried, so that the parent can still test the commands
    // when one of those crashes.
    for (const std::string& strCommand : vCommands)
    {
        report.Data("command", strCommand);
    }
    // There is no result to compare: the check passes when the call returns without an exception.
    // Its outcome is ignored, and the next check runs either way.
    Run("OnUpdate",
        [&]
        {
            pModule->OnUpdate();
            return std::string();
        });
    // Release has to bear a second call and leave the map empty, and Initialise has to build the
    // same commands again. vCommands holds copies of the names, so it is still valid for the
    // comparison after Release. On success the module is left released.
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
        // Must remain the last line of the report in this case: the parent sees the SKIP and does
        // not add a line for each argument case.
        report.Result('S', strPrefix + "calls", "the command is not registered after Initialise");
        return;
    }
    CHostForm form(0, L"main", false,
                   [](int, const std::wstring&, const std::wstring&) { return true; });
    // The handler gets the address of a local object, so the form must be removed again before the
    // function returns.
    CCommandsHandler::GetSingleton()->Add_Form(0, &form);
    // All cases use the same command object in the same process, so a later case meets whatever
    // state the earlier ones left behind.
    for (const CArgumentCase& c : ArgumentCases())
    {
        const std::string strCheck = strPrefix + c.pszName;
        report.Start(strCheck);
        std::string strReason;
        try
        {
            const wchar_t* pszResult = pCommand->OnExecute(form, c.vArgs);
            // Text in a loaded object (a literal such as L"") lives as long as the bundle.
            Dl_info info;
            // Accepts null, the text of m_strReturn, and an address inside a loaded object, for
            // which dladdr gives nonzero. Returning std::wstring(L"x").c_str() gives a stack or
            // heap address, where dladdr gives 0, and fails. The pointer is only compared and not
            // read, as its text may be gone.
            if (pszResult != nullptr && pszResult != pCommand->m_strReturn.c_str() &&
                dladdr(pszResult, &info) == 0)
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
    // Reached after exceptions as well, because each case catches its own; the handler is not left
    // with a pointer to the dead form.
    CCommandsHandler::GetSingleton()->Delete_Form(0);
}

// Derived from the table that CheckCommand runs through, so names and order agree with the reports
// without a second list to maintain.
std::vector<std::string> ArgumentCaseNames()
{
    std::vector<std::string> vNames;
    for (const CArgumentCase& c : ArgumentCases())
    {
        vNames.push_back(c.pszName);
    }
    return vNames;
}
