/*
 * Keeps a form's id and passes an event raised into the form, tagged with that id, to a sink that
 * may be empty.
 */
#include "HostForm.h"

#include <utility>

CHostForm::CHostForm(int nID, const std::wstring& strName, bool bTransparent, CHostEventSink fnSink)
    : m_nID(nID), m_fnSink(std::move(fnSink))
{
    m_strFormName = strName;
    m_bTransparent = bTransparent;
}

int CHostForm::GetFormID() const
{
    return m_nID;
}

bool CHostForm::OnRaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs)
{
    return m_fnSink ? m_fnSink(m_nID, strEventName, strArgs) : false;
}
