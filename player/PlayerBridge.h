#pragma once

// Carries calls from the movies to the commands handler and events back. Knows forms by id
// only: the window that received a request names its form, and events leave through the
// delivery function as script for that form's page. Host thread only.
//
// A call is the ExternalInterface request text that the page built from the movie's
// ExternalInterface.call(NAME, FORMIDTEXT, ARGTEXT). The reply, a JSON object, holds the
// answer with the handler's result escaping undone ("answer") and events ("events",
// [number, name, args] in the order raised): the ones that the call raised into the calling
// form, after the ones sent to the page as script since the form's previous reply. Every
// event carries a number that grows with each event raised; the page hands each number to the
// movie once, in order, so that an event sent as script while the page was waiting for a call
// cannot reach the movie after the call's own events.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CCommandsHandler;

// Runs script in the page of form nFormID (asynchronously; nothing is returned).
using CPlayerDeliver = std::function<void(int nFormID, const std::string& strScript)>;

class CPlayerBridge
{
public:
    CPlayerBridge(CCommandsHandler* pHandler, CPlayerDeliver fnDeliver);

    // One call from the page of form nFormID, strRequest its body (UTF-8). Returns the reply.
    // The form id in the request is replaced by nFormID (with one warning per form on
    // standard error when the movie named another); a request that is not UTF-8 or whose call
    // name holds "<" or ">" is not dispatched and answers the empty text.
    std::string Call(int nFormID, const std::string& strRequest);
    // True while a call is being dispatched (a message box may be showing): nothing else may
    // reach the handler until it returns.
    bool Busy() const { return m_nCallingForm >= 0; }
    // The form whose call is being dispatched, or -1.
    int CallingForm() const { return m_nCallingForm; }

    // An event raised into form nFormID whose movie runs: kept for the call's reply when that
    // form is calling, else delivered at once.
    void RaiseEvent(int nFormID, const std::wstring& strName, const std::wstring& strArgs);

    // The request as the handler reads it (name between the first two double quotes, then
    // the first two <string> elements), rebuilt with strFormText as the form id text.
    // strClaimed receives the form id text that the request carried. False when the call name
    // holds "<" or ">", which could move what the handler reads.
    static bool RebuildRequest(const std::wstring& strRequest, const std::wstring& strFormText,
                               std::wstring& strRebuilt, std::wstring& strClaimed);
    // The handler's result escaping undone: doubled backslashes halved (only when
    // bBackslashesDoubled), then "&quot;", "&lt;" and "&gt;" back to their characters.
    static std::wstring UndoResultEscaping(const std::wstring& strAnswer, bool bBackslashesDoubled);
    // The script that hands one event, numbered nNumber, to the page.
    static std::string EventScript(uint64_t nNumber, const std::wstring& strName,
                                   const std::wstring& strArgs);

    CPlayerBridge(const CPlayerBridge&) = delete;
    CPlayerBridge& operator=(const CPlayerBridge&) = delete;

private:
    struct CEvent
    {
        uint64_t nNumber;
        std::wstring strName;
        std::wstring strArgs;
    };

    CCommandsHandler* m_pHandler;
    CPlayerDeliver m_fnDeliver;
    int m_nCallingForm;
    uint64_t m_nLastNumber;
    std::vector<CEvent> m_vCallEvents;
    // Per form, the events sent as script since its last reply (the latest ones only).
    std::map<int, std::deque<CEvent>> m_mapSent;
    std::set<int> m_setWarnedForms;
};
