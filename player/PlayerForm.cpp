/*
 * Passes events on to the bridge under the form's own id while its movie runs, and refuses them
 * otherwise.
 */
#include "PlayerForm.h"

#include "PlayerBridge.h"

CPlayerForm::CPlayerForm(int nID, const std::wstring& strName, bool bTransparent,
                         CPlayerBridge& bridge)
    : m_nID(nID), m_bridge(bridge), m_bMovieRunning(false)
{
    // Inherited fields, so they are assigned here and cannot stand in the initialiser list.
    m_strFormName = strName;
    m_bTransparent = bTransparent;
}

int CPlayerForm::GetFormID() const
{
    return m_nID;
}

bool CPlayerForm::OnRaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs)
{
    if (!m_bMovieRunning)
    {
        return false;
    }
    m_bridge.RaiseEvent(m_nID, strEventName, strArgs);
    return true;
}
