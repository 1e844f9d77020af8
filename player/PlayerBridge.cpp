/*
 * Turns each page request into at most one handler call and one JSON reply, and numbers the events
 * that travel back. A call runs through rebuilding the request, the dispatch and undoing the
 * escaping. While the dispatch runs, m_nCallingForm is set, and it decides whether a raised event
 * waits for the reply or leaves at once as script. Events that left as script are also kept per
 * form and repeated in that form's next reply, even when the request was refused.
 */
#include "PlayerBridge.h"

#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/SysStringHelper.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace
{

// The text between strOpen (searched from nFrom) and the first strClose after it; npos in
// nNext when there is no such pair.
std::wstring Between(const std::wstring& strText, const std::wstring& strOpen,
                     const std::wstring& strClose, std::size_t nFrom, std::size_t& nNext)
{
    nNext = std::wstring::npos;
    const std::size_t nOpen = strText.find(strOpen, nFrom);
    if (nOpen == std::wstring::npos)
    {
        return {};
    }
    const std::size_t nStart = nOpen + strOpen.size();
    const std::size_t nClose = strText.find(strClose, nStart);
    if (nClose == std::wstring::npos)
    {
        return {};
    }
    nNext = nClose + strClose.size();
    return strText.substr(nStart, nClose - nStart);
}

std::string Utf8(const std::wstring& str)
{
    return CSysStringHelper::GetSingleton()->ToUTF8(str);
}

} // namespace

CPlayerBridge::CPlayerBridge(CCommandsHandler* pHandler, CPlayerDeliver fnDeliver)
    : m_pHandler(pHandler), m_fnDeliver(std::move(fnDeliver)), m_nCallingForm(-1), m_nLastNumber(0)
{
}

// Cuts the parts out by plain text search without decoding them, so their escaping passes through
// as it came. For form 2, a request that calls Go with the strings 7 and x becomes a call of Go
// with 2 and x, and strClaimed is 7. Missing parts become empty text and the result is still true.
bool CPlayerBridge::RebuildRequest(const std::wstring& strRequest, const std::wstring& strFormText,
                                   std::wstring& strRebuilt, std::wstring& strClaimed)
{
    std::wstring strName;
    const std::size_t nFirst = strRequest.find(L'"');
    if (nFirst != std::wstring::npos)
    {
        const std::size_t nSecond = strRequest.find(L'"', nFirst + 1);
        if (nSecond != std::wstring::npos)
        {
            strName = strRequest.substr(nFirst + 1, nSecond - nFirst - 1);
        }
    }
    if (strName.find_first_of(L"<>") != std::wstring::npos)
    {
        return false;
    }
    std::size_t nNext = 0;
    strClaimed = Between(strRequest, L"<string>", L"</string>", 0, nNext);
    std::wstring strArgs;
    if (nNext != std::wstring::npos)
    {
        std::size_t nAfter = 0;
        strArgs = Between(strRequest, L"<string>", L"</string>", nNext, nAfter);
    }
    strRebuilt = L"<invoke name=\"" + strName + L"\" returntype=\"xml\"><arguments><string>" +
                 strFormText + L"</string><string>" + strArgs + L"</string></arguments></invoke>";
    return true;
}

std::wstring CPlayerBridge::UndoResultEscaping(const std::wstring& strAnswer,
                                               bool bBackslashesDoubled)
{
    std::wstring strHalved;
    const std::wstring* pText = &strAnswer;
    if (bBackslashesDoubled)
    {
        // Pairs are taken from the left: three backslashes become two, as the third has no
        // partner.
        strHalved.reserve(strAnswer.size());
        for (std::size_t i = 0; i < strAnswer.size(); ++i)
        {
            strHalved += strAnswer[i];
            if (strAnswer[i] == L'\\' && i + 1 < strAnswer.size() && strAnswer[i + 1] == L'\\')
            {
                ++i;
            }
        }
        pText = &strHalved;
    }
    const std::wstring& strText = *pText;
    std::wstring strOut;
    strOut.reserve(strText.size());
    // One pass, and replaced text is not read again. compare stops at the end of the text, so an
    // entity cut off there is copied unchanged.
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        if (strText[i] == L'&')
        {
            if (strText.compare(i, 6, L"&quot;") == 0)
            {
                strOut += L'"';
                i += 5;
                continue;
            }
            if (strText.compare(i, 4, L"&lt;") == 0)
            {
                strOut += L'<';
                i += 3;
                continue;
            }
            if (strText.compare(i, 4, L"&gt;") == 0)
            {
                strOut += L'>';
                i += 3;
                continue;
            }
        }
        strOut += strText[i];
    }
    return strOut;
}

std::string CPlayerBridge::EventScript(uint64_t nNumber, const std::wstring& strName,
                                       const std::wstring& strArgs)
{
    // ASCII JSON: U+2028 and U+2029 are then escapes too, never raw line ends in the script.
    const nlohmann::json name = Utf8(strName);
    const nlohmann::json args = Utf8(strArgs);
    // The replace handler puts U+FFFD in place of bytes that are not UTF-8, where dump would
    // otherwise throw.
    return "qovPlayer.deliver(" + std::to_string(nNumber) + "," +
           name.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "," +
           args.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
}

std::string CPlayerBridge::Call(int nFormID, const std::string& strRequest)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    std::wstring strWide;
    const bool bExact = pHelper->FromExactUTF8(strRequest, strWide);
    std::wstring strAnswer;
    std::vector<CEvent> vEvents;
    std::wstring strRebuilt;
    std::wstring strClaimed;
    const std::wstring strOwn = pHelper->FromInt(nFormID);
    if (!bExact)
    {
        std::fprintf(stderr, "qovplayer: form %d sent a call that is not UTF-8; not dispatched\n",
                     nFormID);
    }
    else if (!RebuildRequest(strWide, strOwn, strRebuilt, strClaimed))
    {
        std::fprintf(stderr,
                     "qovplayer: form %d sent a call whose name holds '<' or '>'; not "
                     "dispatched\n",
                     nFormID);
    }
    else
    {
        // The ids are compared as text, so "02" from form 2 counts as another form, and so does a
        // missing id. The insert runs only on a mismatch and succeeds once per form.
        if (strClaimed != strOwn && m_setWarnedForms.insert(nFormID).second)
        {
            std::fprintf(stderr,
                         "qovplayer: the movie of form %d named form '%s' in a call; its own id "
                         "is used (said once per form)\n",
                         nFormID, Utf8(strClaimed).c_str());
        }
        // Set before the dispatch, because events raised into this form while the handler runs
        // must find it in RaiseEvent.
        m_nCallingForm = nFormID;
        m_vCallEvents.clear();
        const std::wstring strEncoded = m_pHandler->OnExecuteCommandEI(strRebuilt);
        // Looked up after the call, so the flag is as the call left it; when no form is found,
        // backslashes are taken as not doubled.
        const CCommandsHandlerForm* pForm = m_pHandler->FindOutsideForm(nFormID);
        strAnswer = UndoResultEscaping(strEncoded, pForm && !pForm->m_bFlash9Ready);
        m_nCallingForm = -1;
    }
    // The events already sent as script go again, first: the page keeps each number once.
    const auto itSent = m_mapSent.find(nFormID);
    if (itSent != m_mapSent.end())
    {
        vEvents.assign(itSent->second.begin(), itSent->second.end());
        m_mapSent.erase(itSent);
    }
    // The sent events were numbered before this call began, so appending the call's own keeps the
    // numbers rising.
    vEvents.insert(vEvents.end(), m_vCallEvents.begin(), m_vCallEvents.end());
    m_vCallEvents.clear();
    std::fflush(stderr);

    nlohmann::json reply;
    reply["answer"] = Utf8(strAnswer);
    // An explicit array, so that a reply without events holds [] and not null.
    nlohmann::json events = nlohmann::json::array();
    for (const auto& event : vEvents)
    {
        events.push_back({event.nNumber, Utf8(event.strName), Utf8(event.strArgs)});
    }
    reply["events"] = events;
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void CPlayerBridge::RaiseEvent(int nFormID, const std::wstring& strName,
                               const std::wstring& strArgs)
{
    // Counting up before use makes the first number 1. All forms share the sequence, so a single
    // form can see gaps in it.
    const CEvent event{++m_nLastNumber, strName, strArgs};
    if (nFormID == m_nCallingForm)
    {
        m_vCallEvents.push_back(event);
        return;
    }
    // Only events sent just before a call can be overtaken by it; a form that never calls
    // keeps no more than these.
    constexpr std::size_t QOV_PLAYER_SENT_KEPT = 256;
    std::deque<CEvent>& dSent = m_mapSent[nFormID];
    dSent.push_back(event);
    // At 257 held events the oldest is dropped; it still goes out as script, and only its repeat
    // in the reply is lost.
    if (dSent.size() > QOV_PLAYER_SENT_KEPT)
    {
        dSent.pop_front();
    }
    m_fnDeliver(nFormID, EventScript(event.nNumber, strName, strArgs));
}
