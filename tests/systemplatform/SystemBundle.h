#pragma once

// What the System module's platform tests share: the module's commands called through the
// loaded bundle as a movie calls them, and the output of the command-line tools that check
// the services independently.

#include "CommandsHandler.h"
#include "CommandsHandlerForm.h"
#include "SysStringHelper.h"
#include "System.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qovtest
{

class CSystemTestForm : public CCommandsHandlerForm
{
public:
    int GetFormID() const override { return 0; }
    bool OnRaiseEvent(const std::wstring&, const std::wstring&) override { return true; }
};

// Calls strName (a module's command or one of the handler's own, such as qov.initialise)
// from form 0 with the argument text as given. The build's bundles are registered on the
// first call and stay for the process.
inline std::wstring CallHandler(const std::wstring& strName, const std::wstring& strArgText)
{
    CCommandsHandler* pHandler = CCommandsHandler::GetSingleton();
    static const bool bLoaded = [pHandler]
    {
        static CSystemTestForm form;
        // A missing module or method is reported in a message box; never show one.
        CSystem::GetSingleton()->SetAlertPresenter([](const CSysAlert&) { return 0; });
        const bool bOk =
            pHandler->Initialise(CSysStringHelper::GetSingleton()->FromUTF8(QOV_BINARY_DIR));
        pHandler->Add_Form(0, &form);
        // As a host does before it ends: the modules live in the bundles' own statics, which
        // are gone by the time the handler's destructor runs.
        std::atexit([] { CCommandsHandler::GetSingleton()->Release(); });
        return bOk;
    }();
    EXPECT_TRUE(bLoaded) << "the bundles of " << QOV_BINARY_DIR << " did not all register";
    return pHandler->OnExecuteCommand(strName, L"0", strArgText);
}

// Calls qov.System.<strMethod> with the argument text, which is given without its "<{vard}>"
// marker; bNoArgs sends no marker at all, so the command gets no arguments.
inline std::wstring CallSystem(const std::wstring& strMethod, const std::wstring& strArgs,
                               bool bNoArgs = false)
{
    return CallHandler(L"qov.System." + strMethod, bNoArgs ? L"" : L"<{vard}>" + strArgs);
}

// The answer as the movie reads it: the handler writes a double quote as "&quot;".
inline std::wstring Unescaped(std::wstring strAnswer)
{
    CSysStringHelper::GetSingleton()->Replace(strAnswer, L"&quot;", L"\"");
    return strAnswer;
}

inline std::string Narrow(const std::wstring& strText)
{
    return CSysStringHelper::GetSingleton()->ToUTF8(strText);
}

// Standard output of a shell command line; empty when it cannot be started.
inline std::string RunOutput(const std::string& strCommand)
{
    std::string strOutput;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
    {
        return strOutput;
    }
    char szBuffer[4096];
    size_t nRead = 0;
    while ((nRead = fread(szBuffer, 1, sizeof(szBuffer), pPipe)) > 0)
    {
        strOutput.append(szBuffer, nRead);
    }
    pclose(pPipe);
    return strOutput;
}

inline bool RunOk(const std::string& strCommand)
{
    return std::system(strCommand.c_str()) == 0;
}

} // namespace qovtest
