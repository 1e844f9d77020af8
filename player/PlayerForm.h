#pragma once

// A form of the player as the commands handler sees it: its id, name and kind, and the event
// delivery into its movie through the bridge. Host thread only.

#include "qov/CommandsHandlerForm.h"

class CPlayerBridge;

class CPlayerForm : public CCommandsHandlerForm
{
public:
    CPlayerForm(int nID, const std::wstring& strName, bool bTransparent, CPlayerBridge& bridge);

    int GetFormID() const override;
    // Hands the event to the bridge; false (nothing sent) until the page reports the movie
    // running, and after it stopped.
    bool OnRaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs) override;

    void SetMovieRunning(bool bRunning) { m_bMovieRunning = bRunning; }

private:
    int m_nID;
    CPlayerBridge& m_bridge;
    bool m_bMovieRunning;
};
