/*
 * Plays a set of movies as forms, each in a web view window of its own, from checking the options
 * to the final clean-up. Run prepares everything and then stays in a GLib main loop. A page's call
 * comes in through the scheme and goes to the bridge; scripts go back through the bridge's
 * callback to the form's window. While the bridge is busy, a wish to close a form or to quit is
 * only noted, and AfterCall carries it out from an idle source. Slots stay in their vector to the
 * end; a null pWindow marks a closed form.
 */
#include "PlayerApp.h"

#include "PlayerAlert.h"
#include "PlayerBridge.h"
#include "PlayerForm.h"
#include "PlayerLanguage.h"
#include "PlayerMovie.h"
#include "PlayerScheme.h"
#include "PlayerStop.h"
#include "PlayerWindow.h"

#include "qov/CommandsHandler.h"
#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace
{

constexpr guint QOV_PLAYER_UPDATE_MS = 40;
// A page that has neither started its movie nor said it cannot within this time is loaded
// again, at most QOV_PLAYER_START_LOADS times in all. Ruffle now and then never finishes
// building its player (no error, nothing busy), and a new load starts it; a normal start
// takes about a second.
constexpr gint64 QOV_PLAYER_START_SECONDS = 15;
constexpr int QOV_PLAYER_START_LOADS = 3;

// One form with its movie, its form object and its window.
struct CPlayerSlot
{
    CPlayerFormEntry entry;
    CPlayerMovieInfo info;
    std::string strMovieFile;
    // Outlives the window: closing a form resets pWindow alone.
    std::unique_ptr<CPlayerForm> pForm;
    std::unique_ptr<CPlayerWindow> pWindow;
    // The player waits no more for its start: its page has said "ready" or "failed", its
    // movie has called, or the last load has had its time.
    bool bStartSettled = false;
    // Counts the first load too.
    int nLoads = 0;
    // Monotonic time of the latest load, in microseconds.
    gint64 nLoadedAt = 0;
};

// The callbacks and GLib sources hold a plain pointer to this object, so it must stay in place
// while the loop runs.
class CPlayerSession
{
public:
    CPlayerSession(const CPlayerOptions& options) : m_options(options) {}
    int Run();

private:
    bool CheckMovies();
    void OpenForms();
    void RequestClose(int nFormID);
    void CloseForm(int nFormID);
    void AfterCall();
    void CheckStarts();
    void Quit();
    CPlayerSlot* Find(int nFormID);

    static gboolean OnUpdate(gpointer pData);
    static gboolean OnSignal(gpointer pData);
    static gboolean OnAfterCall(gpointer pData);

    // A reference, so the options must outlive the session.
    const CPlayerOptions& m_options;
    std::vector<CPlayerSlot> m_vSlots;
    CCommandsHandler* m_pHandler = nullptr;
    std::unique_ptr<CPlayerBridge> m_pBridge;
    std::unique_ptr<CPlayerScheme> m_pScheme;
    WebKitWebContext* m_pContext = nullptr;
    GMainLoop* m_pLoop = nullptr;
    // Forms to close once the running call is over; as a set, it holds a form asked for twice only
    // once.
    std::set<int> m_setClosing;
    // Set by Quit and never cleared; it stops the updates and makes AfterCall end the loop.
    bool m_bQuitting = false;
    // True from the queuing of OnAfterCall until it runs, so that several calls in between queue
    // it once.
    bool m_bAfterCallQueued = false;
};

// Builds the script that tells the page, through window.qovForm, which form it is and where its
// movie lies.
std::string FormScript(const CPlayerSlot& slot, const std::string& strRenderer)
{
    nlohmann::json form;
    form["renderer"] = strRenderer;
    form["id"] = slot.entry.nID;
    form["name"] = slot.entry.strName;
    form["transparent"] = slot.entry.bTransparent;
    const std::string strName = std::filesystem::path(slot.strMovieFile).filename().string();
    // The name becomes part of a URL: "my film.swf" turns into "my%20film.swf". With FALSE, bytes
    // outside ASCII are escaped as well. The result belongs to the caller, hence the g_free.
    char* pszEscaped = g_uri_escape_string(strName.c_str(), nullptr, FALSE);
    form["movie"] = std::string("movie/") + pszEscaped;
    g_free(pszEscaped);
    // The arguments make the output plain ASCII and replace invalid UTF-8, on which dump would
    // otherwise throw.
    return "window.qovForm = " +
           form.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ";\n";
}

// Fills the slots in the order of the options and stops at the first bad entry, before GTK is
// started. The vector does not grow after this, so the pointers that Find returns stay valid.
bool CPlayerSession::CheckMovies()
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    for (const CPlayerFormEntry& entry : m_options.m_vForms)
    {
        std::wstring strWideName;
        if (!pHelper->FromExactUTF8(entry.strName, strWideName))
        {
            std::fprintf(stderr, "qovplayer: the name of form %d is not valid UTF-8\n", entry.nID);
            return false;
        }
        CPlayerSlot slot;
        slot.entry = entry;
        std::string strError;
        // Resolves symbolic links, so the movie folder given to the scheme later is that of the
        // real file, not of the link. The buffer comes from malloc.
        char* pszReal = realpath(entry.strMovie.c_str(), nullptr);
        if (!pszReal)
        {
            std::fprintf(stderr, "qovplayer: %s: no such movie\n", entry.strMovie.c_str());
            return false;
        }
        slot.strMovieFile = pszReal;
        std::free(pszReal);
        // ReadInfo is skipped when the path is no regular file; strError is then still empty,
        // which selects the "not a file" text.
        if (!std::filesystem::is_regular_file(slot.strMovieFile) ||
            !CPlayerMovie::ReadInfo(slot.strMovieFile, slot.info, strError))
        {
            std::fprintf(stderr, "qovplayer: %s: %s\n", entry.strMovie.c_str(),
                         strError.empty() ? "not a file" : strError.c_str());
            return false;
        }
        m_vSlots.push_back(std::move(slot));
    }
    return true;
}

CPlayerSlot* CPlayerSession::Find(int nFormID)
{
    for (CPlayerSlot& slot : m_vSlots)
    {
        // A closed form counts as not found, so late calls and scripts for it do not reach a
        // window that is gone.
        if (slot.entry.nID == nFormID && slot.pWindow)
        {
            return &slot;
        }
    }
    return nullptr;
}

// Works in two passes: every form is known to the handler and the scheme before the first page is
// opened, so an early movie does not run ahead of the other forms' registration.
void CPlayerSession::OpenForms()
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    for (CPlayerSlot& slot : m_vSlots)
    {
        slot.pForm =
            std::make_unique<CPlayerForm>(slot.entry.nID, pHelper->FromUTF8(slot.entry.strName),
                                          slot.entry.bTransparent, *m_pBridge);
        // The handler gets a plain pointer; the slot keeps ownership, and Delete_Form is called
        // when the form closes.
        m_pHandler->Add_Form(slot.entry.nID, slot.pForm.get());
        slot.pWindow = std::make_unique<CPlayerWindow>(slot.entry, slot.info, m_pContext,
                                                       [this](CPlayerWindow& window)
                                                       { RequestClose(window.FormID()); });
        CPlayerSite site;
        site.nFormID = slot.entry.nID;
        site.strMovieFile = slot.strMovieFile;
        site.strMovieFolder = std::filesystem::path(slot.strMovieFile).parent_path().string();
        site.strFormScript = FormScript(slot, m_options.m_strRenderer);
        m_pScheme->AddSite(slot.pWindow->View(), site);
    }
    for (CPlayerSlot& slot : m_vSlots)
    {
        slot.nLoads = 1;
        slot.nLoadedAt = g_get_monotonic_time();
        slot.pWindow->Open();
    }
}

// Reloads pages whose movie has not started. With loads at 0, 15 and 30 seconds, the form is given
// up at about 45, when nLoads is 3. Time spent in a call delays this, as OnUpdate skips the check
// while the bridge is busy.
void CPlayerSession::CheckStarts()
{
    const gint64 nNow = g_get_monotonic_time();
    for (CPlayerSlot& slot : m_vSlots)
    {
        if (!slot.pWindow || slot.bStartSettled ||
            nNow - slot.nLoadedAt < QOV_PLAYER_START_SECONDS * G_USEC_PER_SEC)
        {
            continue;
        }
        if (slot.nLoads >= QOV_PLAYER_START_LOADS)
        {
            std::fprintf(stderr,
                         "qovplayer: form %d: the movie has not started after %d loads of %d s; "
                         "its page is left as it is\n",
                         slot.entry.nID, slot.nLoads, static_cast<int>(QOV_PLAYER_START_SECONDS));
            std::fflush(stderr);
            // Also keeps the message from being printed again at each update.
            slot.bStartSettled = true;
            continue;
        }
        std::fprintf(stderr,
                     "qovplayer: form %d: the movie has not started within %d s; loading its "
                     "page again\n",
                     slot.entry.nID, static_cast<int>(QOV_PLAYER_START_SECONDS));
        std::fflush(stderr);
        ++slot.nLoads;
        slot.nLoadedAt = nNow;
        slot.pWindow->Reload();
    }
}

void CPlayerSession::RequestClose(int nFormID)
{
    if (m_pBridge->Busy())
    {
        // The call may be running on this very form: close it once the call has returned.
        m_setClosing.insert(nFormID);
        return;
    }
    CloseForm(nFormID);
}

// Does nothing for an unknown or already closed form, so a repeated request is harmless. The last
// window to go ends the player.
void CPlayerSession::CloseForm(int nFormID)
{
    CPlayerSlot* pSlot = Find(nFormID);
    if (!pSlot)
    {
        return;
    }
    // The order matters: the form and the scheme's site are taken out while the view still exists,
    // since RemoveSite needs it, and only then is the window destroyed.
    pSlot->pForm->SetMovieRunning(false);
    m_pHandler->Delete_Form(nFormID);
    m_pScheme->RemoveSite(pSlot->pWindow->View());
    pSlot->pWindow.reset();
    bool bAnyOpen = false;
    for (const CPlayerSlot& slot : m_vSlots)
    {
        bAnyOpen = bAnyOpen || slot.pWindow != nullptr;
    }
    if (!bAnyOpen)
    {
        Quit();
    }
}

void CPlayerSession::Quit()
{
    m_bQuitting = true;
    // During a call only the flag is set; AfterCall ends the loop later.
    if (!m_pBridge->Busy())
    {
        g_main_loop_quit(m_pLoop);
    }
}

void CPlayerSession::AfterCall()
{
    // Cleared before the busy test: if another call has begun meanwhile, this run does nothing,
    // and the scheme's callback can queue a new one when that call ends.
    m_bAfterCallQueued = false;
    if (m_pBridge->Busy())
    {
        return;
    }
    // Moved out first, so that the loop works on a set that nothing else changes. The clear is
    // needed because a moved-from set has no specified content.
    const std::set<int> setClosing = std::move(m_setClosing);
    m_setClosing.clear();
    for (const int nFormID : setClosing)
    {
        CloseForm(nFormID);
    }
    // Also true when the loop above has closed the last form.
    if (m_bQuitting)
    {
        g_main_loop_quit(m_pLoop);
        return;
    }
    m_pScheme->ServeWaiting();
}

gboolean CPlayerSession::OnAfterCall(gpointer pData)
{
    static_cast<CPlayerSession*>(pData)->AfterCall();
    return G_SOURCE_REMOVE;
}

gboolean CPlayerSession::OnUpdate(gpointer pData)
{
    CPlayerSession* pThis = static_cast<CPlayerSession*>(pData);
    // A message box inside a call runs a nested main loop, which fires this timer too; the modules
    // must not get an update in the middle of that call.
    if (!pThis->m_pBridge->Busy() && !pThis->m_bQuitting)
    {
        CCommandsHandler::SendModuleUpdate();
        pThis->CheckStarts();
    }
    return G_SOURCE_CONTINUE;
}

gboolean CPlayerSession::OnSignal(gpointer pData)
{
    CPlayerSession* pThis = static_cast<CPlayerSession*>(pData);
    // A box that is showing ends as one nobody answered; the call then returns and the
    // player ends after it.
    CPlayerAlert::Dismiss();
    // With a call running this only sets the flag, and the end of the call queues AfterCall.
    // Otherwise the loop ends at once.
    pThis->Quit();
    return G_SOURCE_REMOVE;
}

// Returns 1 when a movie is bad, the display cannot be opened or Ruffle cannot be listed, else 0.
// A failed Initialise is reported but does not change the status.
int CPlayerSession::Run()
{
    if (!CheckMovies())
    {
        return 1;
    }
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    const std::string strRuffle = CPlayerOptions::RuffleFolder();
    int nArgc = 0;
    // Unlike gtk_init, this returns on failure instead of ending the process, so the message below
    // can be printed.
    if (!gtk_init_check(&nArgc, nullptr))
    {
        const char* pszDisplay = std::getenv("DISPLAY");
        std::fprintf(stderr, "qovplayer: cannot open the display (DISPLAY=%s)\n",
                     pszDisplay ? pszDisplay : "not set");
        return 1;
    }

    m_pHandler = CCommandsHandler::GetSingleton();
    // One Initialise per base folder: the first module of a name keeps it.
    for (const std::string& strBase : m_options.m_vBases)
    {
        if (!m_pHandler->Initialise(pHelper->FromUTF8(strBase)))
        {
            std::fprintf(stderr,
                         "qovplayer: Initialise failed: no bundle, or not every bundle, under "
                         "%s/extensions could be registered; going on with %zu module(s)\n",
                         strBase.c_str(), m_pHandler->m_mapPlugins.size());
            std::fflush(stderr);
        }
    }

    m_pBridge = std::make_unique<CPlayerBridge>(m_pHandler,
                                                [this](int nFormID, const std::string& strScript)
                                                {
                                                    // A script for a form that has closed meanwhile is
                                                    // dropped.
                                                    if (CPlayerSlot* pSlot = Find(nFormID))
                                                    {
                                                        pSlot->pWindow->RunScript(strScript);
                                                    }
                                                });
    m_pScheme = std::make_unique<CPlayerScheme>(
        strRuffle,
        [this](int nFormID, const std::string& strBody)
        {
            // A movie that calls runs, even before its page has said so.
            if (CPlayerSlot* pSlot = Find(nFormID))
            {
                pSlot->bStartSettled = true;
                pSlot->pForm->SetMovieRunning(true);
            }
            std::string strReply = m_pBridge->Call(nFormID, strBody);
            // Queued rather than done here, because the request is still being answered and
            // closing the form would destroy the view it came from. The idle source runs after the
            // reply has been returned.
            if (!m_bAfterCallQueued && (!m_setClosing.empty() || m_bQuitting))
            {
                m_bAfterCallQueued = true;
                g_idle_add(OnAfterCall, this);
            }
            return strReply;
        },
        [this](int nFormID, bool bRunning, const std::string& strMessage)
        {
            CPlayerSlot* pSlot = Find(nFormID);
            if (!pSlot)
            {
                return;
            }
            // A failure settles the start as well, so a movie that cannot be played is not loaded
            // again.
            pSlot->bStartSettled = true;
            pSlot->pForm->SetMovieRunning(bRunning);
            if (!bRunning)
            {
                std::fprintf(stderr, "qovplayer: form %d: the movie could not be played: %s\n",
                             nFormID, strMessage.c_str());
                std::fflush(stderr);
            }
        },
        [this]() { return m_pBridge->Busy(); });
    std::string strError;
    int nStatus = 0;
    // Checked before a web context or window exists; on failure only the release steps at the end
    // remain.
    if (!m_pScheme->ListRuffle(strError))
    {
        std::fprintf(stderr, "qovplayer: %s\n", strError.c_str());
        nStatus = 1;
    }
    else
    {
        // Nothing is kept on disk: no cookies, caches or storage in the user's home.
        m_pContext = webkit_web_context_new_ephemeral();
        webkit_web_context_set_sandbox_enabled(m_pContext, TRUE);
        webkit_web_context_set_cache_model(m_pContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        // With a null second argument setlocale only reads the current locale; a null result
        // becomes an empty text.
        const std::string strLanguage = PlayerLanguageTag(
            std::setlocale(LC_MESSAGES, nullptr) ? std::setlocale(LC_MESSAGES, nullptr) : "");
        const gchar* vLanguages[] = {strLanguage.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(m_pContext, vLanguages);
        // Comes before OpenForms, whose windows load their pages through this context.
        m_pScheme->Register(m_pContext);

        CPlayerAlert::Install(
            [this]() -> GtkWindow*
            {
                for (const CPlayerSlot& slot : m_vSlots)
                {
                    // The parent is the window of the form whose call raised the box; outside a
                    // call, or once that window is closed, there is none.
                    if (slot.pWindow && m_pBridge->CallingForm() == slot.entry.nID)
                    {
                        return slot.pWindow->Window();
                    }
                }
                return nullptr;
            });
        m_pLoop = g_main_loop_new(nullptr, FALSE);
        OpenForms();
        const guint nUpdate = g_timeout_add(QOV_PLAYER_UPDATE_MS, OnUpdate, this);
        {
            // Lives in a block of its own, so the stop handling ends with the loop and cannot
            // reach the session during the clean-up.
            const CPlayerStop stop(OnSignal, this);
            g_main_loop_run(m_pLoop);
        }
        g_source_remove(nUpdate);
        for (CPlayerSlot& slot : m_vSlots)
        {
            // Windows are still open here when a signal ended the loop; after the user has closed
            // every form, this finds none.
            if (slot.pWindow)
            {
                slot.pForm->SetMovieRunning(false);
                m_pHandler->Delete_Form(slot.entry.nID);
                m_pScheme->RemoveSite(slot.pWindow->View());
                slot.pWindow.reset();
            }
        }
        // The callback installed for the parent window captures this session, so the presenter
        // must go before the session does.
        CSystem::GetSingleton()->SetAlertPresenter({});
        g_main_loop_unref(m_pLoop);
    }
    m_pHandler->Release();
    // The scheme was registered on the context, so it is dropped before the context's reference.
    // The context is null when Ruffle could not be listed.
    m_pScheme.reset();
    if (m_pContext)
    {
        g_object_unref(m_pContext);
    }
    return nStatus;
}

} // namespace

int CPlayerApp::Run(const CPlayerOptions& options)
{
    CPlayerSession session(options);
    return session.Run();
}
