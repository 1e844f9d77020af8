#pragma once

// The player's URI scheme: serves each form's page from an explicit list (the page, its
// style and script, the form's start-up values, Ruffle's files as listed at start) and the
// files that CPlayerPolicy lets it reach below the movie's folder; carries bridge requests
// to the app. Every response carries the policy's Content-Security-Policy. Host thread only.
//
// A bridge request that arrives while a call is being dispatched (a message box of another
// form's call is showing) waits and is answered once that call has returned, in the order of
// arrival.

#include <deque>
#include <functional>
#include <map>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

// What the scheme serves to one form's view.
struct CPlayerSite
{
    int nFormID = 0;
    // The real path of the movie and of its folder.
    std::string strMovieFile;
    std::string strMovieFolder;
    // The script that gives the page its form (window.qovForm = {...}).
    std::string strFormScript;
};

class CPlayerScheme
{
public:
    // Bridge calls: the reply for a request body of the form.
    using CCall = std::function<std::string(int nFormID, const std::string& strBody)>;
    // The page says its movie runs (bRunning) or could not be started (strMessage says why).
    using CStatus = std::function<void(int nFormID, bool bRunning, const std::string& strMessage)>;
    // True while a call is being dispatched.
    using CBusy = std::function<bool()>;

    CPlayerScheme(const std::string& strRuffleFolder, CCall fnCall, CStatus fnStatus, CBusy fnBusy);
    ~CPlayerScheme();

    // Lists Ruffle's files. False with strError when the folder holds no ruffle.js.
    bool ListRuffle(std::string& strError);
    // Registers the scheme with the context: secure and CORS-enabled.
    void Register(WebKitWebContext* pContext);

    void AddSite(WebKitWebView* pView, const CPlayerSite& site);
    // Drops the view; requests of it still waiting are refused.
    void RemoveSite(WebKitWebView* pView);
    // Answers the bridge requests that waited for a call to return.
    void ServeWaiting();

    CPlayerScheme(const CPlayerScheme&) = delete;
    CPlayerScheme& operator=(const CPlayerScheme&) = delete;

private:
    struct CWaiting
    {
        WebKitURISchemeRequest* pRequest;
        WebKitWebView* pView;
        int nFormID;
        std::string strBody;
        bool bReady;
        bool bFailed;
    };

    static void OnRequest(WebKitURISchemeRequest* pRequest, void* pData);
    void Serve(WebKitURISchemeRequest* pRequest);
    void ServeBridge(WebKitURISchemeRequest* pRequest, WebKitWebView* pView,
                     const CPlayerSite& site, const std::string& strHost,
                     const std::string& strEndpoint);
    void AnswerBridge(const CWaiting& waiting);

    std::string m_strRuffleFolder;
    // Ruffle's files by name.
    std::map<std::string, std::string> m_mapRuffle;
    std::map<WebKitWebView*, CPlayerSite> m_mapSites;
    std::deque<CWaiting> m_dWaiting;
    CCall m_fnCall;
    CStatus m_fnStatus;
    CBusy m_fnBusy;
};
