/*
 * Answers the requests that web views make on the player's scheme and hands bridge requests to the
 * app's callbacks. Serve finds the form by the requesting view, checks the host against it and
 * picks the answer by path: built-in page text, a listed Ruffle file, a movie file or the bridge.
 * Bridge requests that cannot run at once wait in a queue, each with its own reference, until
 * ServeWaiting takes them. ListRuffle has to run before Ruffle's files can be served, and a view
 * needs AddSite before it loads, since an unknown view is refused.
 */
#include "PlayerScheme.h"

#include "PlayerPage.h"
#include "PlayerPolicy.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace
{

// A bridge request body larger than this is refused (the serve protocol's line limit).
constexpr gsize QOV_PLAYER_MAX_BODY = 16u << 20;

struct CGFree
{
    void operator()(void* p) const { g_free(p); }
};
// Lets a unique_ptr drop one GObject reference on whichever path a function returns.
struct CGUnref
{
    void operator()(void* p) const { g_object_unref(p); }
};

// Compares the last extension exactly, in lower case: "a.js.map" counts as ".map", while "A.PNG"
// falls through to application/octet-stream.
std::string ContentType(const std::string& strPath)
{
    static const std::pair<const char*, const char*> s_types[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".wasm", "application/wasm"},
        {".swf", "application/x-shockwave-flash"},
        {".xml", "text/xml; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".mp3", "audio/mpeg"},
    };
    const std::string strExtension = std::filesystem::path(strPath).extension().string();
    for (const auto& type : s_types)
    {
        if (strExtension == type.first)
        {
            return type.second;
        }
    }
    return "application/octet-stream";
}

// Finishes the request with a stream of nLength bytes (owned by the response afterwards).
void Respond(WebKitURISchemeRequest* pRequest, GInputStream* pStream, gint64 nLength,
             const std::string& strType)
{
    WebKitURISchemeResponse* pResponse = webkit_uri_scheme_response_new(pStream, nLength);
    webkit_uri_scheme_response_set_status(pResponse, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(pResponse, strType.c_str());
    SoupMessageHeaders* pHeaders = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Streaming WebAssembly compilation reads the type from the headers, not the response.
    soup_message_headers_append(pHeaders, "Content-Type", strType.c_str());
    soup_message_headers_append(pHeaders, "Content-Security-Policy",
                                CPlayerPolicy::ContentSecurityPolicy().c_str());
    // Keeps the engine from guessing another type from the bytes, so the type given here is the
    // one that counts.
    soup_message_headers_append(pHeaders, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(pHeaders, "Cache-Control", "no-store");
    // The response takes over pHeaders here, which is why only the response and the stream are
    // released below.
    webkit_uri_scheme_response_set_http_headers(pResponse, pHeaders);
    webkit_uri_scheme_request_finish_with_response(pRequest, pResponse);
    g_object_unref(pResponse);
    g_object_unref(pStream);
}

void RespondText(WebKitURISchemeRequest* pRequest, const std::string& strText,
                 const std::string& strType)
{
    // g_bytes_new copies the text, because WebKit may read the stream after this function has
    // returned and the caller's string is gone.
    GBytes* pBytes = g_bytes_new(strText.data(), strText.size());
    GInputStream* pStream = g_memory_input_stream_new_from_bytes(pBytes);
    g_bytes_unref(pBytes);
    Respond(pRequest, pStream, static_cast<gint64>(strText.size()), strType);
}

// On false the request has not been answered yet, and the caller must finish it; on true it is
// finished.
bool RespondFile(WebKitURISchemeRequest* pRequest, const std::string& strFile)
{
    std::unique_ptr<GFile, CGUnref> pFile(g_file_new_for_path(strFile.c_str()));
    GFileInputStream* pStream = g_file_read(pFile.get(), nullptr, nullptr);
    if (!pStream)
    {
        return false;
    }
    std::error_code ec;
    const auto nSize = std::filesystem::file_size(strFile, ec);
    // A length of -1 tells WebKit that the size is unknown, so a failed size query does not stop
    // the file from being served.
    Respond(pRequest, G_INPUT_STREAM(pStream), ec ? -1 : static_cast<gint64>(nSize),
            ContentType(strFile));
    return true;
}

// Finishes the request with an error instead of a response, so the page's load or fetch fails. The
// GError still belongs to this function afterwards and is freed here.
void Refuse(WebKitURISchemeRequest* pRequest, const char* pszWhy)
{
    GError* pError = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, pszWhy);
    webkit_uri_scheme_request_finish_error(pRequest, pError);
    g_error_free(pError);
}

void NotFound(WebKitURISchemeRequest* pRequest)
{
    GError* pError = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(pRequest, pError);
    g_error_free(pError);
}

// The request's body, at most QOV_PLAYER_MAX_BODY bytes; false when it is larger or unreadable.
bool ReadBody(WebKitURISchemeRequest* pRequest, std::string& strBody)
{
    strBody.clear();
    GInputStream* pStream = webkit_uri_scheme_request_get_http_body(pRequest);
    if (!pStream)
    {
        // No stream means a request without a body, which counts as read, with strBody empty.
        return true;
    }
    std::unique_ptr<GInputStream, CGUnref> pOwned(pStream);
    char buffer[65536];
    for (;;)
    {
        gsize nRead = 0;
        if (!g_input_stream_read_all(pStream, buffer, sizeof buffer, &nRead, nullptr, nullptr))
        {
            return false;
        }
        // Tested before appending, so strBody never grows past the limit: 256 full buffers of
        // 65536 bytes make exactly 16777216 and pass, and one more byte is refused.
        if (strBody.size() + nRead > QOV_PLAYER_MAX_BODY)
        {
            return false;
        }
        strBody.append(buffer, nRead);
        // g_input_stream_read_all fills the buffer unless the stream ends, so a short read marks
        // the end. A body that is an exact multiple of the buffer takes one more read of 0 bytes.
        if (nRead < sizeof buffer)
        {
            return true;
        }
    }
}

} // namespace

CPlayerScheme::CPlayerScheme(const std::string& strRuffleFolder, CCall fnCall, CStatus fnStatus,
                             CBusy fnBusy)
    : m_strRuffleFolder(strRuffleFolder), m_fnCall(std::move(fnCall)),
      m_fnStatus(std::move(fnStatus)), m_fnBusy(std::move(fnBusy))
{
}

CPlayerScheme::~CPlayerScheme()
{
    // The queue holds a reference on each request; each is finished before its reference is
    // dropped, so no page is left waiting for an answer.
    for (const CWaiting& waiting : m_dWaiting)
    {
        Refuse(waiting.pRequest, "the player is closing");
        g_object_unref(waiting.pRequest);
    }
}

bool CPlayerScheme::ListRuffle(std::string& strError)
{
    std::error_code ec;
    // A folder that cannot be opened gives an empty loop through ec instead of an exception, and
    // so ends in the ruffle.js error below.
    for (const auto& entry : std::filesystem::directory_iterator(m_strRuffleFolder, ec))
    {
        const std::string strName = entry.path().filename().string();
        if (entry.is_regular_file(ec) && CPlayerPolicy::IsServableName(strName))
        {
            // Serve later looks names up in this map and never builds a path from the address; a
            // file added after this listing is not served.
            m_mapRuffle[strName] = entry.path().string();
        }
    }
    if (m_mapRuffle.count("ruffle.js") == 0)
    {
        strError = "Ruffle's files are not in " + m_strRuffleFolder +
                   " (tools/setup fetches them with npm ci)";
        return false;
    }
    return true;
}

void CPlayerScheme::Register(WebKitWebContext* pContext)
{
    // The context keeps the bare this pointer, without a destroy notification, so this object must
    // outlive every request the context can still deliver.
    webkit_web_context_register_uri_scheme(pContext, QOV_PLAYER_SCHEME, OnRequest, this, nullptr);
    WebKitSecurityManager* pSecurity = webkit_web_context_get_security_manager(pContext);
    webkit_security_manager_register_uri_scheme_as_secure(pSecurity, QOV_PLAYER_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(pSecurity, QOV_PLAYER_SCHEME);
}

void CPlayerScheme::AddSite(WebKitWebView* pView, const CPlayerSite& site)
{
    m_mapSites[pView] = site;
}

void CPlayerScheme::RemoveSite(WebKitWebView* pView)
{
    m_mapSites.erase(pView);
    // AnswerBridge does not look at m_mapSites, so a request left in the queue would still reach
    // the callbacks for a form that has closed.
    for (auto it = m_dWaiting.begin(); it != m_dWaiting.end();)
    {
        if (it->pView == pView)
        {
            Refuse(it->pRequest, "the form has closed");
            g_object_unref(it->pRequest);
            it = m_dWaiting.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

void CPlayerScheme::OnRequest(WebKitURISchemeRequest* pRequest, void* pData)
{
    static_cast<CPlayerScheme*>(pData)->Serve(pRequest);
}

void CPlayerScheme::Serve(WebKitURISchemeRequest* pRequest)
{
    WebKitWebView* pView = webkit_uri_scheme_request_get_web_view(pRequest);
    // The view decides which form is asking; the address is only compared with it afterwards, so a
    // page cannot pick another form by naming its host.
    const auto itSite = m_mapSites.find(pView);
    if (itSite == m_mapSites.end())
    {
        Refuse(pRequest, "no form");
        return;
    }
    const CPlayerSite& site = itSite->second;
    // G_URI_FLAGS_ENCODED leaves the escapes in the path for DecodePath. Without it GLib would
    // decode them first, and "%2541" would end up decoded twice, as "A".
    std::unique_ptr<GUri, decltype(&g_uri_unref)> pUri(
        g_uri_parse(webkit_uri_scheme_request_get_uri(pRequest), G_URI_FLAGS_ENCODED, nullptr),
        g_uri_unref);
    const char* pszHost = pUri ? g_uri_get_host(pUri.get()) : nullptr;
    if (!pUri || !pszHost || std::string(pszHost) != CPlayerPolicy::HostOf(site.nFormID))
    {
        std::fprintf(stderr, "qovplayer: form %d: refused %s (another form's address)\n",
                     site.nFormID, webkit_uri_scheme_request_get_uri(pRequest));
        std::fflush(stderr);
        Refuse(pRequest, "another form's address");
        return;
    }
    std::string strPath;
    if (!CPlayerPolicy::DecodePath(g_uri_get_path(pUri.get()), strPath))
    {
        NotFound(pRequest);
        return;
    }
    const char* pszMethod = webkit_uri_scheme_request_get_http_method(pRequest);
    const std::string strMethod = pszMethod ? pszMethod : "GET";
    // Handled ahead of the GET test below, because the bridge accepts only POST. substr(5) drops
    // "/qov/", so "/qov/call" is passed on as "call".
    if (strPath == "/qov/call" || strPath == "/qov/ready" || strPath == "/qov/failed")
    {
        ServeBridge(pRequest, pView, site, pszHost, strPath.substr(5));
        return;
    }
    if (strMethod != "GET")
    {
        Refuse(pRequest, "read only");
        return;
    }
    if (strPath == "/")
    {
        RespondText(pRequest, QOV_PLAYER_PAGE_HTML, "text/html; charset=utf-8");
        return;
    }
    if (strPath == "/qov/page.css")
    {
        RespondText(pRequest, QOV_PLAYER_PAGE_CSS, "text/css; charset=utf-8");
        return;
    }
    if (strPath == "/qov/bridge.js")
    {
        RespondText(pRequest, QOV_PLAYER_PAGE_SCRIPT, "text/javascript; charset=utf-8");
        return;
    }
    if (strPath == "/qov/form.js")
    {
        RespondText(pRequest, site.strFormScript, "text/javascript; charset=utf-8");
        return;
    }
    const std::string strRuffle = "/qov/ruffle/";
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // path must equal a listed name as a whole.
    if (strPath.rfind(strRuffle, 0) == 0)
    {
        const auto it = m_mapRuffle.find(strPath.substr(strRuffle.size()));
        if (it == m_mapRuffle.end() || !RespondFile(pRequest, it->second))
        {
            NotFound(pRequest);
        }
        return;
    }
    const std::string strMovie = "/movie/";
    std::string strFile;
    // The order matters: ResolveMovieFile fills strFile, which RespondFile then opens. If any of
    // the three fails, the request is still unanswered and falls through to the log line and
    // NotFound.
    if (strPath.rfind(strMovie, 0) == 0 &&
        CPlayerPolicy::ResolveMovieFile(site.strMovieFolder, strPath.substr(strMovie.size()),
                                        strFile) &&
        RespondFile(pRequest, strFile))
    {
        return;
    }
    std::fprintf(stderr,
                 "qovplayer: form %d: refused %s (not the page, Ruffle or a file below the "
                 "movie's folder)\n",
                 site.nFormID, strPath.c_str());
    std::fflush(stderr);
    NotFound(pRequest);
}

void CPlayerScheme::ServeBridge(WebKitURISchemeRequest* pRequest, WebKitWebView* pView,
                                const CPlayerSite& site, const std::string& strHost,
                                const std::string& strEndpoint)
{
    const char* pszMethod = webkit_uri_scheme_request_get_http_method(pRequest);
    SoupMessageHeaders* pHeaders = webkit_uri_scheme_request_get_http_headers(pRequest);
    const char* pszOrigin = pHeaders ? soup_message_headers_get_one(pHeaders, "Origin") : nullptr;
    const std::string strOrigin = pszOrigin ? pszOrigin : "";
    // A request without an Origin header arrives here with an empty strOrigin, which equals no
    // form's origin and is therefore refused.
    if (!pszMethod || std::string(pszMethod) != "POST" ||
        !CPlayerPolicy::MayCallBridge(site.nFormID, strHost, strOrigin))
    {
        std::fprintf(stderr,
                     "qovplayer: form %d: refused a bridge request (method %s, origin '%s')\n",
                     site.nFormID, pszMethod ? pszMethod : "none", strOrigin.c_str());
        std::fflush(stderr);
        Refuse(pRequest, "not the form's own page");
        return;
    }
    // Holds its own copy of the form ID and body, as the site entry may be removed while the
    // request waits or its call runs.
    CWaiting waiting{
        pRequest, pView, site.nFormID, {}, strEndpoint == "ready", strEndpoint == "failed"};
    if (!ReadBody(pRequest, waiting.strBody))
    {
        std::fprintf(stderr, "qovplayer: form %d: refused a bridge request larger than %zu bytes\n",
                     site.nFormID, static_cast<std::size_t>(QOV_PLAYER_MAX_BODY));
        std::fflush(stderr);
        Refuse(pRequest, "too large");
        return;
    }
    // The queue is tested as well as the busy state, so that a new request cannot overtake older
    // ones still waiting. The added reference keeps the request alive after this handler returns;
    // ServeWaiting, RemoveSite or the destructor drops it.
    if (m_fnBusy() || !m_dWaiting.empty())
    {
        g_object_ref(pRequest);
        m_dWaiting.push_back(std::move(waiting));
        return;
    }
    AnswerBridge(waiting);
    // Requests that arrived while the call above was running were queued, so they are answered
    // now.
    ServeWaiting();
}

void CPlayerScheme::AnswerBridge(const CWaiting& waiting)
{
    if (waiting.bReady || waiting.bFailed)
    {
        // For "failed" bReady is false, so the callback gets bRunning false and the body as the
        // message. The page gets an empty reply either way.
        m_fnStatus(waiting.nFormID, waiting.bReady, waiting.strBody);
        RespondText(waiting.pRequest, "", "text/plain; charset=utf-8");
        return;
    }
    const std::string strReply = m_fnCall(waiting.nFormID, waiting.strBody);
    RespondText(waiting.pRequest, strReply, "application/json");
}

void CPlayerScheme::ServeWaiting()
{
    // The busy state is asked again before each request, since answering one may change it.
    while (!m_dWaiting.empty() && !m_fnBusy())
    {
        // Taken off the queue before it is answered, so that a nested ServeWaiting or RemoveSite
        // during the callback cannot finish the same request a second time. The queue's reference
        // passes to this loop, which drops it last.
        CWaiting waiting = std::move(m_dWaiting.front());
        m_dWaiting.pop_front();
        AnswerBridge(waiting);
        g_object_unref(waiting.pRequest);
    }
}
