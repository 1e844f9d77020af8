#pragma once

// One form's window: a GTK window holding a web view that plays the form's movie, sized to
// the movie's stage and titled with the form's name. A transparent form is undecorated, with
// an RGBA visual, and the movie's background is not drawn. The view may show only its own
// page: other navigations and new windows are refused. Host thread only.

#include "PlayerMovie.h"
#include "PlayerOptions.h"

#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _GdkEventAny GdkEventAny;

class CPlayerWindow
{
public:
    // The user asked to close the window (or its web process ended): the app decides when.
    using CCloseRequest = std::function<void(CPlayerWindow&)>;

    CPlayerWindow(const CPlayerFormEntry& entry, const CPlayerMovieInfo& info,
                  WebKitWebContext* pContext, CCloseRequest fnClose);
    // Destroys the window and its view.
    ~CPlayerWindow();

    // Shows the window and loads the page.
    void Open();
    // Loads the page again, from the start.
    void Reload();
    // Runs script in the page, without waiting for it.
    void RunScript(const std::string& strScript);

    int FormID() const { return m_nFormID; }
    GtkWindow* Window() const;
    WebKitWebView* View() const { return m_pView; }

    CPlayerWindow(const CPlayerWindow&) = delete;
    CPlayerWindow& operator=(const CPlayerWindow&) = delete;

private:
    static int OnDelete(GtkWidget* pWidget, GdkEventAny* pEvent, void* pData);
    static int OnDecidePolicy(WebKitWebView* pView, WebKitPolicyDecision* pDecision, int nType,
                              void* pData);
    static GtkWidget* OnCreate(WebKitWebView* pView, WebKitNavigationAction* pAction, void* pData);
    static void OnProcessEnded(WebKitWebView* pView, int nReason, void* pData);

    int m_nFormID;
    GtkWidget* m_pWindow;
    WebKitWebView* m_pView;
    CCloseRequest m_fnClose;
};
