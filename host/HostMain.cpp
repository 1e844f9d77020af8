// qovhost: the reference host. It makes the host's calls into the commands handler in their
// order and offers three ways to drive it: one call, a line protocol, a narrated demo.

#include "HostAlert.h"
#include "HostCall.h"
#include "HostDemo.h"
#include "HostOptions.h"
#include "HostServe.h"
#include "HostSession.h"
#include "HostStop.h"
#include "HostValidate.h"
#include "qov/SysStringHelper.h"

#include <nlohmann/json.hpp>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Wide text from a UTF-8 argument; false when it is not valid UTF-8.
bool FromArgument(const std::string& strArg, std::wstring& strOut)
{
    return CSysStringHelper::GetSingleton()->FromExactUTF8(strArg, strOut);
}

// Events of a single call go to standard error, so that standard output holds the answer only.
bool WriteEventToStderr(int nFormID, const std::wstring& strName, const std::wstring& strArgs)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    nlohmann::ordered_json event;
    event["form"] = nFormID;
    event["name"] = pHelper->ToUTF8(strName);
    event["args"] = pHelper->ToUTF8(strArgs);
    nlohmann::ordered_json line;
    line["event"] = event;
    std::fprintf(stderr, "%s\n",
                 line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stderr);
    return true;
}

int RunCall(const CHostOptions& options)
{
    std::wstring strName;
    if (!FromArgument(options.m_strCallName, strName))
    {
        std::fprintf(stderr, "qovhost: call: the call name is not valid UTF-8\n");
        return 2;
    }
    std::vector<std::wstring> vArgs(options.m_vCallArgs.size());
    for (std::size_t i = 0; i < vArgs.size(); ++i)
    {
        if (!FromArgument(options.m_vCallArgs[i], vArgs[i]))
        {
            std::fprintf(stderr, "qovhost: call: argument %zu is not valid UTF-8\n", i + 1);
            return 2;
        }
    }

    CHostSession session;
    std::string strError;
    if (!session.Open(options.m_vBases, options.m_vForms, WriteEventToStderr, strError))
    {
        std::fprintf(stderr, "qovhost: %s\n", strError.c_str());
        return 2;
    }
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    // Out of memory while the answer is made or converted, the call answers the empty text.
    std::string strText;
    try
    {
        const std::wstring strAnswer = session.Call(
            strName, pHelper->FromInt(options.m_nCallFormID), CMovieText::BuildArgs(vArgs));
        // The handler doubles backslashes only for a registered form without flash9ready.
        const CHostForm* pForm = session.FindForm(options.m_nCallFormID);
        const bool bFlash9Ready = pForm ? pForm->m_bFlash9Ready : true;
        if (options.m_bJson)
        {
            strText = CHostCall::Json(CMovieText::Decode(strAnswer, bFlash9Ready))
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        else
        {
            strText = pHelper->ToUTF8(
                options.m_bValue ? CMovieText::ValueText(strAnswer, bFlash9Ready) : strAnswer);
        }
    }
    catch (const std::bad_alloc&)
    {
        strText.clear();
    }
    catch (const std::length_error&)
    {
        strText.clear();
    }
    strText += "\n";
    session.Close();
    // A reader that has gone away is a failed write (status 1), not the end of the process.
    // Only now: the children that commands started must not inherit the ignored signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::fwrite(strText.data(), 1, strText.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The C library's multibyte conversions (used for command output) follow the environment.
    std::setlocale(LC_ALL, "");

    CHostOptions options;
    std::string strError;
    if (!options.Parse(argc, argv, strError))
    {
        std::fprintf(stderr, "qovhost: %s\n%s", strError.c_str(),
                     CHostOptions::Usage(options.m_strCommand).c_str());
        return 2;
    }
    if (options.m_bHelp)
    {
        std::fputs(CHostOptions::Usage(options.m_strCommand).c_str(), stdout);
        return 0;
    }
    if (options.m_bNoGui)
    {
        CHostAlert::InstallConsolePresenter();
    }
    if (options.m_strCommand == "call" || options.m_strCommand == "demo")
    {
        // SIGINT and SIGTERM end a running command with the host (see HostStop.h).
        CHostStop::Start();
        const int nStatus =
            options.m_strCommand == "call" ? RunCall(options) : CHostDemo::Run(options);
        CHostStop::Finish();
        return CHostStop::Signal() != 0 ? 128 + CHostStop::Signal() : nStatus;
    }
    if (options.m_strCommand == "serve")
    {
        return CHostServe::Run(options);
    }
    if (options.m_strCommand == "validate")
    {
        return CHostValidate::Run(options);
    }
    return CHostDemo::Run(options);
}
