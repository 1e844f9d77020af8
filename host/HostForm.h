#pragma once

// The reference host's form: no window and no movie. What a movie would receive as an event
// goes to the sink that the session gives every form.

#include "qov/CommandsHandlerForm.h"

#include <functional>
#include <string>

// Receives an event raised into a form: the form's id, the event name and the argument
// pieces separated by "!}}v{}!". Returns true when the event was delivered.
using CHostEventSink =
    std::function<bool(int nFormID, const std::wstring& strName, const std::wstring& strArgs)>;

class CHostForm : public CCommandsHandlerForm
{
public:
    // nID is the id under which the session registers the form (0 or greater).
    CHostForm(int nID, const std::wstring& strName, bool bTransparent, CHostEventSink fnSink);

    int GetFormID() const override;
    // Hands the event to the sink; false without one.
    bool OnRaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs) override;

private:
    int m_nID;
    CHostEventSink m_fnSink;
};
