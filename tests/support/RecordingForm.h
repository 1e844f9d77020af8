#pragma once

// The one host form of the tests: registered under an id of the test's choosing, it records
// the events it receives (count, last name and arguments) and answers them with m_bDelivers.

#include "qov/CommandsHandlerForm.h"

#include <atomic>
#include <mutex>
#include <string>

class CRecordingForm : public CCommandsHandlerForm
{
public:
    explicit CRecordingForm(int nID = 0, const std::wstring& strName = L"",
                            bool bTransparent = false)
        : m_nID(nID)
    {
        m_strFormName = strName;
        m_bTransparent = bTransparent;
    }

    int GetFormID() const override { return m_nID; }
    // May come from an update thread: the texts are written under a lock.
    bool OnRaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_strLastEvent = strEventName;
            m_strLastArgs = strArgs;
        }
        ++m_nEvents;
        return m_bDelivers;
    }

    // What GetFormID reports; a test may make it differ from the registered id.
    int m_nID;
    // The answer to every event.
    bool m_bDelivers = true;
    std::atomic<int> m_nEvents{0};
    std::wstring m_strLastEvent;
    std::wstring m_strLastArgs;

private:
    std::mutex m_mutex;
};
