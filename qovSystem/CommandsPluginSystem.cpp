/*
 * Registers one command object per System operation and runs each operation when its command is
 * executed. Initialise creates the commands, and Release signals the processes that were started
 * before the base class releases its part. An OnExecute method does no checking itself: it passes
 * Answer the number of arguments it needs and a lambda that makes the call. Answer compares the
 * counts, runs the lambda only if enough arguments came, keeps the text in m_strReturn and returns
 * a pointer into it. The lambdas may therefore index vParams without a check of their own.
 */
#include "CommandsPluginSystem.h"

#include "PlatformProcess.h"
#include "SystemAPI.h"
#include "qov/SysStringHelper.h"

#include <csignal>
#include <cstddef>
#include <exception>

namespace
{

using CParams = std::vector<std::wstring>;

// The first nCount arguments: all that the operation is given.
CParams First(const CParams& vParams, std::size_t nCount)
{
    // nCount must not exceed vParams.size(), or the end iterator would lie past the list. The
    // callers keep to this by calling it inside the lambda, which Answer runs only after its count
    // check.
    return CParams(vParams.begin(), vParams.begin() + static_cast<std::ptrdiff_t>(nCount));
}

// restart and shutDown read the mode, and the message after "ask".
std::size_t PowerArgumentCount(const CParams& vParams)
{
    // An empty list gives 1, so Answer turns the call down. {"ask"} gives 2 and is turned down as
    // well, {"ask", "Sure?"} passes with 2, and {"now", "x"} gives 1, which drops the "x".
    return !vParams.empty() && vParams[0] == L"ask" ? 2 : 1;
}

// In place when the text has room for the two quotes (execStdOut leaves it): a long output
// is then not copied.
std::wstring Quoted(std::wstring strText)
{
    // An empty text becomes two quote characters, not an empty result.
    strText.insert(strText.begin(), L'"');
    strText.push_back(L'"');
    return strText;
}

// Stores the result of fnResult, or the empty text when the call lacks an argument it needs.
// No exception leaves a command: one (out of memory, say) also leaves the empty text.
template <typename CFunction>
const wchar_t* Answer(std::wstring& strReturn, const CParams& vParams, std::size_t nNeeded,
                      CFunction fnResult)
{
    // The string still holds the answer of the previous call; without this, a call with too few
    // arguments would return that old answer.
    strReturn.clear();
    if (vParams.size() >= nNeeded)
    {
        try
        {
            strReturn = fnResult();
        }
        catch (const std::exception&)
        {
            strReturn.clear();
        }
    }
    // The pointer refers to strReturn's own buffer, so it holds only until that string is next
    // changed, which the next execution of the same command does.
    return strReturn.c_str();
}

} // namespace

// --- The module --------------------------------------------------------------------------------

CCommandsPluginSystem* CCommandsPluginSystem::GetSingleton()
{
    // Built on the first call and the same object from then on; the commands are not added until
    // Initialise runs.
    static CCommandsPluginSystem s_module;
    return &s_module;
}

CCommandsPluginSystem::CCommandsPluginSystem()
    : CCommandsPlugin(L"qov", L"1.0.0", L"qov.System", true)
{
}

CCommandsPluginSystem::~CCommandsPluginSystem() = default;

// Meant to run once per module: it does not look for commands added earlier, so a second call
// would create a second set.
bool CCommandsPluginSystem::Initialise()
{
    AddCommand(new CSystem_getVolumeName);
    AddCommand(new CSystem_getNumberOfVolumes);
    AddCommand(new CSystem_execStdOut);
    AddCommand(new CSystem_setWaveVolume);
    AddCommand(new CSystem_getWaveVolume);
    AddCommand(new CSystem_getFreeSpace);
    AddCommand(new CSystem_getTotalSpace);
    AddCommand(new CSystem_getDisplayModes);
    AddCommand(new CSystem_getResolution);
    AddCommand(new CSystem_setResolution);
    AddCommand(new CSystem_restart);
    AddCommand(new CSystem_shutDown);
    AddCommand(new CSystem_setMasterVolume);
    AddCommand(new CSystem_getMasterVolume);
    AddCommand(new CSystem_exec);
    AddCommand(new CSystem_execUnicode);
    AddCommand(new CSystem_getlocalTime);
    return true;
}

void CCommandsPluginSystem::Release()
{
    // What execStdOut's command lines left running in the background ends with the module.
    CPlatformProcess::SignalStarted(SIGTERM);
    CCommandsPlugin::Release();
}

void CCommandsPluginSystem::OnUpdate() {}

// --- Storage volumes ---------------------------------------------------------------------------

std::wstring CSystem_getVolumeName::GetMethodName() const
{
    return L"getVolumeName";
}
const wchar_t* CSystem_getVolumeName::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    return Answer(m_strReturn, vParams, 1,
                  [&] {
                      // The index arrives as text and is converted here, because the operation
                      // takes an int.
                      return CSystemAPI().onGetVolumeName(
                          CSysStringHelper::GetSingleton()->ToInt(vParams[0]));
                  });
}

std::wstring CSystem_getNumberOfVolumes::GetMethodName() const
{
    return L"getNumberOfVolumes";
}
const wchar_t* CSystem_getNumberOfVolumes::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    // A need of 0 is met by an empty list too, so this operation runs however many arguments are
    // given.
    return Answer(m_strReturn, vParams, 0, [] { return CSystemAPI().onGetNumberOfVolumes(); });
}

std::wstring CSystem_getFreeSpace::GetMethodName() const
{
    return L"getFreeSpace";
}
const wchar_t* CSystem_getFreeSpace::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    return Answer(m_strReturn, vParams, 1, [&] { return CSystemAPI().onGetFreeSpace(vParams[0]); });
}

std::wstring CSystem_getTotalSpace::GetMethodName() const
{
    return L"getTotalSpace";
}
const wchar_t* CSystem_getTotalSpace::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    return Answer(m_strReturn, vParams, 1,
                  [&] { return CSystemAPI().onGetTotalSpace(vParams[0]); });
}

// --- Audio volume ------------------------------------------------------------------------------

std::wstring CSystem_setWaveVolume::GetMethodName() const
{
    return L"setWaveVolume";
}
const wchar_t* CSystem_setWaveVolume::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    return Answer(m_strReturn, vParams, 1,
                  [&]
                  {
                      // The operation asserts exactly one entry, so an extra argument has to be
                      // cut off here. For example "16777472" is 0x01000100, full volume on both
                      // channels, while "256" is full volume on the left and silence on the right.
                      CSystemAPI().onSetWaveVolume(First(vParams, 1));
                      return std::wstring();
                  });
}

std::wstring CSystem_getWaveVolume::GetMethodName() const
{
    return L"getWaveVolume";
}
const wchar_t* CSystem_getWaveVolume::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    // The packed level is written as a signed number, so a right channel of 0x8000 or more gives a
    // negative text.
    return Answer(m_strReturn, vParams, 0, [] { return CSystemAPI().onGetWaveVolume(); });
}

std::wstring CSystem_setMasterVolume::GetMethodName() const
{
    return L"setMasterVolume";
}
const wchar_t* CSystem_setMasterVolume::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    return Answer(m_strReturn, vParams, 1,
                  [&]
                  {
                      CSystemAPI().onSetMasterVolume(First(vParams, 1));
                      return std::wstring();
                  });
}

// Its one argument is not read, so none is needed.
std::wstring CSystem_getMasterVolume::GetMethodName() const
{
    return L"getMasterVolume";
}
const wchar_t* CSystem_getMasterVolume::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    return Answer(m_strReturn, vParams, 0, [] { return CSystemAPI().onGetMasterVolume(); });
}

// --- Display -----------------------------------------------------------------------------------

std::wstring CSystem_getDisplayModes::GetMethodName() const
{
    return L"getDisplayModes";
}
const wchar_t* CSystem_getDisplayModes::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    // The operation already puts the outer brackets around its list, so none are added here,
    // unlike in getResolution.
    return Answer(m_strReturn, vParams, 0, [] { return CSystemAPI().onGetDisplayModes(); });
}

std::wstring CSystem_getResolution::GetMethodName() const
{
    return L"getResolution";
}
const wchar_t* CSystem_getResolution::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    // "1920,1080,24" becomes "[1920,1080,24]"; without a display the operation's empty text
    // becomes "[]".
    return Answer(m_strReturn, vParams, 0,
                  [] { return L"[" + CSystemAPI().onGetResolution() + L"]"; });
}

// The success flag is not reported.
std::wstring CSystem_setResolution::GetMethodName() const
{
    return L"setResolution";
}
const wchar_t* CSystem_setResolution::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    return Answer(m_strReturn, vParams, 2,
                  [&]
                  {
                      // {"1024", "768", "32"} asks for 1024 by 768; the third entry never reaches
                      // the operation.
                      CSystemAPI().onSetResolution(First(vParams, 2));
                      return std::wstring();
                  });
}

// --- Power -------------------------------------------------------------------------------------

std::wstring CSystem_restart::GetMethodName() const
{
    return L"restart";
}
const wchar_t* CSystem_restart::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    // Worked out once, so that the check in Answer and the cut in First use the same count. A lone
    // "ask" then stops in Answer instead of reaching the operation, which asserts that a message
    // follows.
    const std::size_t nNeeded = PowerArgumentCount(vParams);
    return Answer(m_strReturn, vParams, nNeeded,
                  [&]
                  {
                      CSystemAPI().onRestart(First(vParams, nNeeded));
                      return std::wstring();
                  });
}

std::wstring CSystem_shutDown::GetMethodName() const
{
    return L"shutDown";
}
const wchar_t* CSystem_shutDown::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    const std::size_t nNeeded = PowerArgumentCount(vParams);
    return Answer(m_strReturn, vParams, nNeeded,
                  [&]
                  {
                      // With "ask" this call does not return until the user has answered the box.
                      CSystemAPI().onShutdown(First(vParams, nNeeded));
                      return std::wstring();
                  });
}

// --- Processes and clock -----------------------------------------------------------------------

std::wstring CSystem_execStdOut::GetMethodName() const
{
    return L"execStdOut";
}
const wchar_t* CSystem_execStdOut::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    // A command without output, or an empty command line, answers with two quote characters; only
    // a missing argument or an exception gives the empty text.
    return Answer(m_strReturn, vParams, 1,
                  [&] { return Quoted(CSystemAPI().onExecuteStdOut(First(vParams, 1))); });
}

std::wstring CSystem_exec::GetMethodName() const
{
    return L"exec";
}
const wchar_t* CSystem_exec::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    return Answer(m_strReturn, vParams, 1,
                  [&]
                  {
                      // A path that cannot be converted whole to UTF-8 is not opened, and the
                      // caller gets the same empty text as after a success.
                      CSystemAPI().onExecute(First(vParams, 1));
                      return std::wstring();
                  });
}

std::wstring CSystem_execUnicode::GetMethodName() const
{
    return L"execUnicode";
}
const wchar_t* CSystem_execUnicode::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    return Answer(m_strReturn, vParams, 1,
                  [&]
                  {
                      // Ends in the same opening routine as exec, so a change to that routine
                      // affects both commands.
                      CSystemAPI().onExecuteUnicode(First(vParams, 1));
                      return std::wstring();
                  });
}

std::wstring CSystem_getlocalTime::GetMethodName() const
{
    return L"getlocalTime";
}
const wchar_t* CSystem_getlocalTime::OnExecute(CCommandsHandlerForm&, const CParams& vParams)
{
    // The padding space of an early hour stays inside the quotes: 9:05 gives " 9:05", seven
    // characters with the quotes.
    return Answer(m_strReturn, vParams, 0, [] { return Quoted(CSystemAPI().onGetLocalTime()); });
}
