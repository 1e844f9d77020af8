/*
 * Watches for stop signals on a private main context whose loop runs on m_thread; each signal ends
 * the running command from there and passes the stop on to the default context.
 */
#include "PlayerStop.h"

#include "PlatformProcess.h"

#include <glib-unix.h>

#include <csignal>

namespace
{

constexpr guint QOV_PLAYER_STOP_KILL_MS = 400;

} // namespace

CPlayerStop::CPlayerStop(GSourceFunc fnStop, gpointer pData)
    : m_fnStop(fnStop), m_pData(pData), m_pContext(g_main_context_new()),
      m_pLoop(g_main_loop_new(m_pContext, FALSE))
{
    for (const int nSignal : {SIGINT, SIGTERM})
    {
        GSource* pSource = g_unix_signal_source_new(nSignal);
        g_source_set_callback(pSource, OnSignal, this, nullptr);
        g_source_attach(pSource, m_pContext);
        g_source_unref(pSource);
    }
    // Started last, when both sources are attached and the members the thread uses are set.
    m_thread = std::thread([this]() { g_main_loop_run(m_pLoop); });
}

CPlayerStop::~CPlayerStop()
{
    g_main_loop_quit(m_pLoop);
    // The loop and context may be released only after the thread has left them.
    m_thread.join();
    g_main_loop_unref(m_pLoop);
    g_main_context_unref(m_pContext);
}

gboolean CPlayerStop::OnSignal(gpointer pData)
{
    CPlayerStop* pThis = static_cast<CPlayerStop*>(pData);
    CPlatformProcess::SignalRunning(SIGTERM);
    GSource* pKill = g_timeout_source_new(QOV_PLAYER_STOP_KILL_MS);
    g_source_set_callback(pKill, OnKill, pThis, nullptr);
    g_source_attach(pKill, pThis->m_pContext);
    g_source_unref(pKill);
    g_main_context_invoke(nullptr, pThis->m_fnStop, pThis->m_pData);
    // Keeps the source attached, so a further signal is handled the same way.
    return G_SOURCE_CONTINUE;
}

gboolean CPlayerStop::OnKill(gpointer)
{
    CPlatformProcess::SignalRunning(SIGKILL);
    return G_SOURCE_REMOVE;
}
