#pragma once

// A host's form as the handler tests need it: it records the events it receives and answers
// them with a result the test chooses.

#include "qov/CommandsHandlerForm.h"

#include <atomic>
#include <string>

class CTestForm : public CCommandsHandlerForm
{
public:
    explicit CTestForm(int nID, const std::wstring& strName = L"", bool bDelivers = true)
        : m_nID(nID), m_bDelivers(bDelivers)
    {
        m_strFormName = strName;
    }

    int GetFormID() const override { return m_nID; }
    bool OnRaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs) override
    {
        ++m_nEvents;
        m_strLastEvent = strEventName;
        m_strLastArgs = strArgs;
        return m_bDelivers;
    }

    int m_nID;
    bool m_bDelivers;
    std::atomic<int> m_nEvents{0};
    std::wstring m_strLastEvent;
    std::wstring m_strLastArgs;
};
