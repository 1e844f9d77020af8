#pragma once

// The build's extensions (the real qovSystem.bundle) loaded through the handler with a test
// form as form 0, and commands called as a movie calls them: argument texts in the movie's
// format, answers decoded as the movie reads them.

#include "RecordingForm.h"
#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qovtest
{

// Registers every bundle of the build's extensions folder and the form as form 0; false when
// a bundle did not register. The handler releases the modules from its own exit hook, before
// the bundles' module objects are gone, unless Release has come first.
inline bool LoadBuildBundles(CCommandsHandlerForm& form)
{
    CCommandsHandler* pHandler = CCommandsHandler::GetSingleton();
    const bool bOk =
        pHandler->Initialise(CSysStringHelper::GetSingleton()->FromUTF8(QOV_BINARY_DIR));
    pHandler->Add_Form(0, &form);
    return bOk;
}

// Calls strName (a module's command or one of the handler's own, such as qov.initialise)
// from form 0 with the argument text as given. The build's bundles are loaded on the first
// call and stay for the process; no message box is ever shown.
inline std::wstring CallHandler(const std::wstring& strName, const std::wstring& strArgText)
{
    CCommandsHandler* pHandler = CCommandsHandler::GetSingleton();
    static const bool bLoaded = []
    {
        static CRecordingForm form(0);
        // A missing module or method is reported in a message box; never show one.
        CSystem::GetSingleton()->SetAlertPresenter([](const CSysAlert&) { return 0; });
        return LoadBuildBundles(form);
    }();
    EXPECT_TRUE(bLoaded) << "the bundles of " << QOV_BINARY_DIR << " did not all register";
    return pHandler->OnExecuteCommand(strName, L"0", strArgText);
}

// The argument text of a call from arguments already in the movie's format, such as "1,2".
inline std::wstring ArgumentText(const std::wstring& strArguments)
{
    return L"<{vard}>" + strArguments;
}

// One argument as a movie writes it: "&" "<" ">" "," and double quotes escaped, in
// &quot; quotes. (An "@" cannot be written; the cases avoid it.)
inline std::wstring MovieArgument(std::wstring strArgument)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    pHelper->Replace(strArgument, L"&", L"@amp@");
    pHelper->Replace(strArgument, L"<", L"&lt;");
    pHelper->Replace(strArgument, L">", L"&gt;");
    pHelper->Replace(strArgument, L",", L"@c@");
    pHelper->Replace(strArgument, L"\"", L"@q@");
    return L"&quot;" + strArgument + L"&quot;";
}

// The argument text of a call; no arguments give a text without the start marker.
inline std::wstring MovieArguments(const std::vector<std::wstring>& vArguments)
{
    if (vArguments.empty())
    {
        return std::wstring();
    }
    std::wstring strText;
    for (std::size_t i = 0; i < vArguments.size(); ++i)
    {
        strText += (i ? L"," : L"") + MovieArgument(vArguments[i]);
    }
    return ArgumentText(strText);
}

// A string answer as the movie reads it: the outer &quot; pair removed (false when it is not
// there), the inner quotes and angle brackets restored.
inline bool MovieString(std::wstring strAnswer, std::wstring& strValue)
{
    const std::wstring strQuote = L"&quot;";
    if (strAnswer.size() < 2 * strQuote.size() || strAnswer.rfind(strQuote, 0) != 0 ||
        strAnswer.compare(strAnswer.size() - strQuote.size(), strQuote.size(), strQuote) != 0)
    {
        return false;
    }
    strAnswer = strAnswer.substr(strQuote.size(), strAnswer.size() - 2 * strQuote.size());
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    pHelper->Replace(strAnswer, L"@q@", L"\"");
    pHelper->Replace(strAnswer, L"&lt;", L"<");
    pHelper->Replace(strAnswer, L"&gt;", L">");
    strValue = strAnswer;
    return true;
}

// The whole answer with the handler's "&quot;" read back as a double quote, the outer pair of
// a string included.
inline std::wstring Unescaped(std::wstring strAnswer)
{
    CSysStringHelper::GetSingleton()->Replace(strAnswer, L"&quot;", L"\"");
    return strAnswer;
}

inline std::string Narrow(const std::wstring& strText)
{
    return CSysStringHelper::GetSingleton()->ToUTF8(strText);
}

} // namespace qovtest
