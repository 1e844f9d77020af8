// Preconditions that only an error of our own code can break stop the process.
#include "CommandsPluginLoader.h"
#include "RecordingForm.h"
#include "qov/CommandsHandler.h"
#include "qov/CommandsPlugin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

// Built on its own and never handed to the handler, so nothing sets its m_pCommandsHandler. The
// last table case relies on that pointer still being null.
class CUnregisteredModule : public CCommandsPlugin
{
public:
    CUnregisteredModule() : CCommandsPlugin(L"test", L"1.0.0", L"test.Unregistered", true) {}
    bool Initialise() override { return true; }
    void OnUpdate() override {}
};

// The assertion message for the source and condition, as an extended regular expression.
std::string AssertionPattern(const std::string& strSource, const std::string& strCondition)
{
    // The line number matches as digits, so moving code in the source does not break the test. The
    // source goes in unescaped and so must hold no character special to a regular expression.
    std::string strPattern = "^" + strSource + ":[0-9]+: failed assertion `";
    for (char c : strCondition)
    {
        // Special characters get a backslash so that they match as plain text: "m_vPlugins.size()"
        // becomes "m_vPlugins\.size\(\)".
        if (std::string(".[]{}()\\*+?|^$").find(c) != std::string::npos)
        {
            strPattern += '\\';
        }
        strPattern += c;
    }
    // The closing quote and newline pin the end, so a longer condition with the same beginning
    // does not match.
    return strPattern + "'\n";
}

struct SAssertionCase
{
    const char* pszName;
    // Runs in the child process of the death test, so its effect on the singleton does not reach
    // the next case.
    std::function<void()> fnViolate;
    const char* pszSource;
    // The condition as it reads after macro expansion, where GCC and Clang headers turn NULL into
    // __null.
    const char* pszCondition;
};

const SAssertionCase g_aAssertionCases[] = {
    {"function lookup in an unopened bundle",
     [] { CSysPluginLoader().GetFunction("GetNumPlugins"); }, "system/src/SysPluginLoader",
     "m_Handle != __null"},
    {"module count of an unopened bundle", [] { CCommandsPluginLoader().ReadPlugins(); },
     "commandshandler/src/CommandsPluginLoader", "IsLoaded() != __null"},
    {"module of an unopened bundle", [] { CCommandsPluginLoader().ReadPlugin(0); },
     "commandshandler/src/CommandsPluginLoader", "IsLoaded() != __null"},
    {"module index past the list", [] { CCommandsPluginLoader().GetPlugin(0); },
     "commandshandler/src/CommandsPluginLoader", "index >= 0 && index < int( m_vPlugins.size() )"},
    {"host registers a negative id",
     []
     {
         CRecordingForm form(-1);
         CCommandsHandler::GetSingleton()->Add_Form(-1, &form);
     },
     "commandshandler/src/CommandsHandler", "id >= 0"},
    {"host registers a null form", [] { CCommandsHandler::GetSingleton()->Add_Form(1, nullptr); },
     "commandshandler/src/CommandsHandler", "pForm != __null"},
    {"host removes a negative id", [] { CCommandsHandler::GetSingleton()->Delete_Form(-1); },
     "commandshandler/src/CommandsHandler", "id >= 0"},
    {"host looks up a negative id", [] { CCommandsHandler::GetSingleton()->FindForm(-1); },
     "commandshandler/src/CommandsHandler", "id >= 0"},
    {"event from an unregistered module",
     [] { CUnregisteredModule().RaiseEvent(0, L"onTick", L"", L","); },
     "commandsplugin/src/CommandsPlugin", "m_pCommandsHandler != __null"},
};

TEST(HandlerDeathTest, OwnPreconditions)
{
    // This style starts the test binary afresh for the child instead of only forking, so locks
    // held by other threads cannot hang it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const SAssertionCase& c : g_aAssertionCases)
    {
        SCOPED_TRACE(c.pszName);
        EXPECT_DEATH(c.fnViolate(), AssertionPattern(c.pszSource, c.pszCondition));
    }
}

} // namespace
