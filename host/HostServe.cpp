#include "HostServe.h"

#include "HostCall.h"
#include "HostOptions.h"
#include "HostServeRequest.h"
#include "HostSession.h"
#include "HostStop.h"
#include "qov/SysStringHelper.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace
{

using CJson = nlohmann::ordered_json;
using CClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds QOV_HOST_UPDATE_INTERVAL(40);

class CServeLoop
{
public:
    CServeLoop() : m_nLine(0), m_bWriteFailed(false) {}

    int Run(const CHostOptions& options)
    {
        m_bValues = options.m_bServeValues;
        std::string strError;
        if (!m_session.Open(
                options.m_vBases, options.m_vForms,
                [this](int nFormID, const std::wstring& strName, const std::wstring& strArgs)
                { return WriteEvent(nFormID, strName, strArgs); },
                strError))
        {
            std::fprintf(stderr, "qovhost: %s\n", strError.c_str());
            return 1;
        }
        const int nStatus = Loop();
        CHostStop::Stopping();
        m_session.Close();
        return nStatus;
    }

private:
    int Loop()
    {
        std::string strPending;
        bool bSkipping = false;
        CClock::time_point next = CClock::now() + QOV_HOST_UPDATE_INTERVAL;
        char buffer[65536];
        for (;;)
        {
            // Checked at least every 40 ms, and at once after a call: poll wakes for the update
            // or for the stop.
            if (CHostStop::Signal() != 0)
            {
                return 128 + CHostStop::Signal();
            }
            const CClock::time_point now = CClock::now();
            if (now >= next)
            {
                m_session.Update();
                next += QOV_HOST_UPDATE_INTERVAL;
                if (next <= now)
                {
                    next = now + QOV_HOST_UPDATE_INTERVAL;
                }
                continue;
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {CHostStop::WakeFd(), POLLIN, 0}};
            const int nReady =
                poll(fds, CHostStop::WakeFd() >= 0 ? 2 : 1, static_cast<int>(wait.count()) + 1);
            if (nReady < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                std::fprintf(stderr, "qovhost: serve: poll: %s\n", std::strerror(errno));
                return 1;
            }
            if (nReady == 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            {
                continue;
            }
            const ssize_t nRead = read(STDIN_FILENO, buffer, sizeof(buffer));
            if (nRead < 0)
            {
                if (errno == EINTR || errno == EAGAIN)
                {
                    continue;
                }
                std::fprintf(stderr, "qovhost: serve: reading standard input: %s\n",
                             std::strerror(errno));
                return 1;
            }
            if (nRead == 0)
            {
                if (CHostStop::Signal() != 0)
                {
                    return 128 + CHostStop::Signal();
                }
                // A last line without its "\n" still counts.
                if (!strPending.empty() && !bSkipping)
                {
                    HandleLine(strPending);
                }
                return m_bWriteFailed ? 1 : 0;
            }
            // The limit holds for every line exactly, wherever the reads happen to cut it.
            std::size_t nStart = 0;
            for (std::size_t i = 0; i < static_cast<std::size_t>(nRead); ++i)
            {
                if (buffer[i] != '\n')
                {
                    continue;
                }
                if (!bSkipping && AppendToLine(strPending, buffer + nStart, i - nStart))
                {
                    HandleLine(strPending);
                }
                bSkipping = false;
                strPending.clear();
                nStart = i + 1;
            }
            if (!bSkipping && !AppendToLine(strPending, buffer + nStart,
                                            static_cast<std::size_t>(nRead) - nStart))
            {
                bSkipping = true;
            }
            if (m_bWriteFailed)
            {
                return 1;
            }
        }
    }

    // Appends a piece of the current line; a line that grows past the limit is answered with
    // an error at once, emptied, and false is returned (the caller skips the rest of it).
    bool AppendToLine(std::string& strLine, const char* pBytes, std::size_t nBytes)
    {
        if (nBytes > QOV_HOST_SERVE_MAX_LINE - strLine.size())
        {
            ++m_nLine;
            WriteError("longer than " + std::to_string(QOV_HOST_SERVE_MAX_LINE) +
                       " bytes; skipped");
            strLine.clear();
            return false;
        }
        strLine.append(pBytes, nBytes);
        return true;
    }

    void HandleLine(std::string strLine)
    {
        ++m_nLine;
        if (!strLine.empty() && strLine.back() == '\r')
        {
            strLine.pop_back();
        }
        const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
        if (strLine.rfind("<invoke", 0) == 0)
        {
            std::wstring strRequest;
            if (!pHelper->FromExactUTF8(strLine, strRequest))
            {
                WriteError("not valid UTF-8 (or holds a NUL byte)");
                return;
            }
            // The form id is the request's first <string>, as the handler reads it.
            std::wstring strFormID;
            const std::size_t nOpen = strRequest.find(L"<string>");
            const std::size_t nClose =
                nOpen == std::wstring::npos ? nOpen : strRequest.find(L"</string>", nOpen + 8);
            if (nClose != std::wstring::npos)
            {
                strFormID = strRequest.substr(nOpen + 8, nClose - nOpen - 8);
            }
            Answer([&] { return m_session.CallEI(strRequest); }, strFormID);
            return;
        }

        CServeRequest request;
        std::string strError;
        if (!CServeRequestReader::Read(strLine, request, strError))
        {
            WriteError(strError);
            return;
        }
        const std::wstring strFormID = pHelper->FromUTF8(request.strForm);
        Answer(
            [&]
            {
                return m_session.Call(pHelper->FromUTF8(request.strName), strFormID,
                                      pHelper->FromUTF8(request.strArgs));
            },
            strFormID);
    }

    // Writes the answer of one call. Out of memory while it is made or written, the call
    // answers the empty text and serving goes on. (WriteAnswer builds the whole line before
    // it writes, so a failure leaves nothing half written.)
    template <typename TCall>
    void Answer(TCall call, const std::wstring& strFormID)
    {
        try
        {
            WriteAnswer(call(), strFormID);
            return;
        }
        catch (const std::bad_alloc&)
        {
        }
        catch (const std::length_error&)
        {
        }
        WriteAnswer(std::wstring(), strFormID);
    }

    void WriteAnswer(const std::wstring& strAnswer, const std::wstring& strFormID)
    {
        const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
        CJson line;
        line["answer"] = pHelper->ToUTF8(strAnswer);
        if (m_bValues)
        {
            // Backslashes are doubled only for a registered form without flash9ready.
            const CHostForm* pForm = m_session.FindForm(pHelper->ToInt(strFormID));
            line["value"] = CHostCall::Json(
                CMovieText::Decode(strAnswer, pForm ? pForm->m_bFlash9Ready : true));
        }
        WriteLine(line);
    }

    bool WriteEvent(int nFormID, const std::wstring& strName, const std::wstring& strArgs)
    {
        const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
        CJson event;
        event["form"] = nFormID;
        event["name"] = pHelper->ToUTF8(strName);
        event["args"] = pHelper->ToUTF8(strArgs);
        CJson line;
        line["event"] = event;
        return WriteLine(line);
    }

    void WriteError(const std::string& strMessage)
    {
        CJson line;
        line["error"] = "line " + std::to_string(m_nLine) + ": " + strMessage;
        WriteLine(line);
    }

    bool WriteLine(const CJson& line)
    {
        const std::string strText =
            line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (std::fwrite(strText.data(), 1, strText.size(), stdout) != strText.size() ||
            std::fflush(stdout) != 0)
        {
            m_bWriteFailed = true;
            return false;
        }
        return true;
    }

    CHostSession m_session;
    bool m_bValues = false;
    unsigned long m_nLine;
    bool m_bWriteFailed;
};

} // namespace

int CHostServe::Run(const CHostOptions& options)
{
    // A reader that goes away makes writes fail with EPIPE instead of ending the process.
    // (Commands start with the default disposition whatever the host's.)
    std::signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM end serving as the end of input does (forms removed, handler
    // released), also during a request: the watch ends what blocks it (see HostStop.h).
    CHostStop::Start();
    CServeLoop loop;
    const int nStatus = loop.Run(options);
    CHostStop::Finish();
    return nStatus;
}
