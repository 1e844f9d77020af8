#pragma once

#include <glib.h>

#include <thread>

// SIGINT and SIGTERM while the player runs. A movie's call runs on the main loop, so a signal
// source there would wait for a long execStdOut. The signals are watched on a thread of its own
// instead: it ends the process group of a running command (SIGTERM, then SIGKILL 0.4 s later),
// so that the call returns, and hands the stop to the main loop, where fnStop runs.
class CPlayerStop
{
public:
    // fnStop(pData) runs on the default main context once per signal.
    CPlayerStop(GSourceFunc fnStop, gpointer pData);
    ~CPlayerStop();

    CPlayerStop(const CPlayerStop&) = delete;
    CPlayerStop& operator=(const CPlayerStop&) = delete;

private:
    static gboolean OnSignal(gpointer pData);
    static gboolean OnKill(gpointer pData);

    GSourceFunc m_fnStop;
    gpointer m_pData;
    GMainContext* m_pContext;
    GMainLoop* m_pLoop;
    std::thread m_thread;
};
