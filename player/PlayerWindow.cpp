/*
 * Shows one form as a top-level GTK window around a WebKit view and holds that view to the form's
 * own page. The constructor builds the view and connects the signals; Open then shows the window
 * and loads the page, which Reload can repeat. The handlers get the object back through their data
 * pointer. Navigation is decided by CPlayerPolicy, while a close request and the end of the web
 * process both lead to m_fnClose instead of destroying the window here.
 */
#include "PlayerWindow.h"

#include "PlayerPolicy.h"

#include <webkit2/webkit2.h>

#include <cstdio>

CPlayerWindow::CPlayerWindow(const CPlayerFormEntry& entry, const CPlayerMovieInfo& info,
                             WebKitWebContext* pContext, CCloseRequest fnClose)
    : m_nFormID(entry.nID), m_pWindow(gtk_window_new(GTK_WINDOW_TOPLEVEL)), m_pView(nullptr),
      m_fnClose(std::move(fnClose))
{
    GtkWindow* pWindow = GTK_WINDOW(m_pWindow);
    gtk_window_set_title(pWindow, entry.strName.c_str());
    // A movie without a stage size still gets a window that can be seen and closed.
    const int nWidth = info.nWidth > 0 ? info.nWidth : 550;
    // Each side falls back on its own: a stage of 0 by 300 gives a window of 550 by 300.
    const int nHeight = info.nHeight > 0 ? info.nHeight : 400;
    // The stage's size, fixed through the hints: a window that is not resizable would take the
    // web view's own natural size instead (200 pixels high at least).
    gtk_window_set_default_size(pWindow, nWidth, nHeight);
    GdkGeometry hints{};
    hints.min_width = hints.max_width = nWidth;
    hints.min_height = hints.max_height = nHeight;
    gtk_window_set_geometry_hints(
        pWindow, nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));

    WebKitSettings* pSettings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(pSettings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(pSettings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(pSettings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(pSettings, FALSE);
    webkit_settings_set_enable_developer_extras(pSettings, FALSE);
    webkit_settings_set_enable_page_cache(pSettings, FALSE);
    // Setting the variable is enough, whatever its value; without it the page's console messages
    // are not written to stdout.
    webkit_settings_set_enable_write_console_messages_to_stdout(
        pSettings, g_getenv("QOV_PLAYER_CONSOLE") != nullptr);
    // The web context can be set only at construction, hence g_object_new. It has to be the one
    // the player's scheme is registered with, or the page's address cannot be loaded.
    m_pView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", pContext,
                                           "settings", pSettings, nullptr));
    g_object_unref(pSettings);

    if (entry.bTransparent)
    {
        gtk_window_set_decorated(pWindow, FALSE);
        gtk_widget_set_app_paintable(m_pWindow, TRUE);
        GdkScreen* pScreen = gtk_widget_get_screen(m_pWindow);
        // The visual must be chosen before the window is realized, which Open does by showing it.
        // A screen without an RGBA visual returns null, and the window keeps its default one.
        GdkVisual* pVisual = gdk_screen_get_rgba_visual(pScreen);
        if (pVisual)
        {
            gtk_widget_set_visual(m_pWindow, pVisual);
        }
        const GdkRGBA clear{0, 0, 0, 0};
        // The view paints a background of its own, so it has to be cleared as well as the window.
        webkit_web_view_set_background_color(m_pView, &clear);
    }
    gtk_container_add(GTK_CONTAINER(m_pWindow), GTK_WIDGET(m_pView));

    g_signal_connect(m_pWindow, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(m_pView, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(m_pView, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(m_pView, "web-process-terminated", G_CALLBACK(OnProcessEnded), this);
}

CPlayerWindow::~CPlayerWindow()
{
    // Disconnected before the window goes, so that no signal sent during destruction reaches this
    // object. The view is a child of the window and is destroyed with it, so its handlers must
    // come off first too.
    g_signal_handlers_disconnect_by_data(m_pWindow, this);
    g_signal_handlers_disconnect_by_data(m_pView, this);
    gtk_widget_destroy(m_pWindow);
}

void CPlayerWindow::Open()
{
    gtk_widget_show_all(m_pWindow);
    Reload();
}

void CPlayerWindow::Reload()
{
    // This load passes through OnDecidePolicy as well, which accepts it because MayNavigate
    // compares with the same PageUri.
    webkit_web_view_load_uri(m_pView, CPlayerPolicy::PageUri(m_nFormID).c_str());
}

void CPlayerWindow::RunScript(const std::string& strScript)
{
    // Runs asynchronously and without a callback, so neither a result nor a script error comes
    // back to the caller.
    webkit_web_view_evaluate_javascript(m_pView, strScript.data(),
                                        static_cast<gssize>(strScript.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

GtkWindow* CPlayerWindow::Window() const
{
    return GTK_WINDOW(m_pWindow);
}

int CPlayerWindow::OnDelete(GtkWidget*, GdkEventAny*, void* pData)
{
    CPlayerWindow* pThis = static_cast<CPlayerWindow*>(pData);
    pThis->m_fnClose(*pThis);
    // TRUE stops GTK's default handling, which would destroy the window while this object still
    // points to it.
    return TRUE;
}

int CPlayerWindow::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* pDecision, int nType,
                                  void* pData)
{
    const CPlayerWindow* pThis = static_cast<CPlayerWindow*>(pData);
    // Must come before the cast below, since a response decision is not a navigation decision.
    // FALSE leaves it to WebKit's default.
    if (nType == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        return FALSE;
    }
    WebKitNavigationAction* pAction = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(pDecision));
    const char* pszUri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(pAction));
    const std::string strUri = pszUri ? pszUri : "";
    // A new-window request fails the type test and is refused, even for the form's own address.
    if (nType == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        CPlayerPolicy::MayNavigate(pThis->m_nFormID, strUri))
    {
        webkit_policy_decision_use(pDecision);
        return TRUE;
    }
    std::fprintf(stderr, "qovplayer: form %d: refused to open %s\n", pThis->m_nFormID,
                 strUri.c_str());
    std::fflush(stderr);
    webkit_policy_decision_ignore(pDecision);
    return TRUE;
}

GtkWidget* CPlayerWindow::OnCreate(WebKitWebView*, WebKitNavigationAction*, void*)
{
    // Null tells WebKit that no new view is made, so a script's window.open opens nothing.
    return nullptr;
}

void CPlayerWindow::OnProcessEnded(WebKitWebView*, int nReason, void* pData)
{
    CPlayerWindow* pThis = static_cast<CPlayerWindow*>(pData);
    std::fprintf(stderr, "qovplayer: form %d: the movie's web process ended (%s); closing it\n",
                 pThis->m_nFormID,
                 nReason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                     : "it crashed");
    std::fflush(stderr);
    pThis->m_fnClose(*pThis);
}
