#pragma once

// The commands handler: the one object through which a host reaches the extensions.
//
// A host, on its own thread:
//   1. CCommandsHandler::GetSingleton()->Initialise(base) loads every bundle under
//      base/extensions (false: none, or not all, could be registered; what did stays).
//   2. Registers each form with Add_Form under an id of 0 or greater.
//   3. Hands each movie call to OnExecuteCommand (or OnExecuteCommandEI) and gives the
//      returned text to the movie unchanged.
//   4. Drives the module update: SendModuleUpdate at intervals of its choice, or ThreadFunc
//      on a thread of its own with m_bModuleUpdateEnabled set (m_bStopModuleUpdate ends it).
//   5. Delete_Form before destroying a form; Release at shut-down.
//
// Threads: the host's calls come from one thread at a time. The update pass may run on
// another thread beside them; the form table is locked, and a form is held while a call or an
// event uses it: Delete_Form and Release return only once no other thread uses the form, so
// after Delete_Form returns no event reaches it. Registration and Release wait for a running
// pass. Locks are never held while module or host code runs, but a form's OnRaiseEvent that
// runs on the update thread must not wait for the host's thread: that thread may be waiting
// in Delete_Form for the event to end. Everything a movie sends (names, form id texts,
// argument texts) is outside input: bad input gets the empty answer.
//
// Ownership: the handler owns its bundle loaders; it only points to modules (the bundles own
// them) and to forms (the host owns them). Bundles, once opened, stay loaded until the
// process exits, so module pointers stay valid for the life of the process.

#include "qov/SysExport.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CCommandsPlugin;
class CCommandsPluginLoader;
class CCommandsHandlerForm;

class QOV_EXPORT CCommandsHandler
{
public:
    // The one handler, made on the first call (safe if two threads make it at once) and
    // destroyed at process exit; the destructor runs Release. A host that never calls Release
    // still has its modules released at exit, before the bundles' own statics are destroyed.
    // Any thread.
    static CCommandsHandler* GetSingleton();

    // --- Bundles and modules ---------------------------------------------------------------

    // Host thread, at start-up. Registers every entry named *.bundle at any depth below
    // strBasePath/extensions (the folder's entries in byte order of their names), stopping at
    // the first bundle that fails; what earlier bundles registered stays. False when the
    // folder is missing, holds no bundle, or a bundle failed; the failure's line on standard
    // error then also names the bundles that were therefore not loaded.
    bool Initialise(const std::wstring& strBasePath);
    // One registration attempt per element, at the empty path (the bytes are not used); true
    // for an empty vector.
    bool Initialise(const std::vector<unsigned char*>& vBundles);
    // Opens the bundle folder strPath (its code: strPath/Contents/Linux/<Name>.so, a regular
    // file), reads its modules, and for each in index order calls Initialise, sets
    // m_pCommandsHandler and registers it by name (a name already taken is reported on
    // standard error and keeps its first module). Fails, with one line naming the bundle and
    // the reason on standard error, when the bundle cannot be opened, lacks an entry point,
    // hands out a null module, or a module's Initialise fails or throws (so does an entry
    // point that throws). The bundle's loader is then dropped (the bundle stays
    // loaded); modules of lower indexes stay registered but Release will not reach them.
    // pData is not used. Host thread.
    bool RegisterPlugin(const std::wstring& strPath, unsigned char* pData);
    // Enters the module under the name unless the name is taken (the first one keeps it). The
    // module is not owned, not initialised, not given the handler and not released here.
    void AddPluginLookup(const std::wstring& strName, CCommandsPlugin* pPlugin);
    // Host thread, at shut-down. Releases every module of every loader (in registration, then
    // index order; an exception from a module's Release is reported on standard error and the
    // others go on), drops the loaders, empties the module map and the form table (forms are
    // not deleted; modules and bundles stay alive). Safe to call twice. Waits for a running
    // update pass to end first, then for every other thread's use of a form.
    void Release();

    // No thread is started anywhere: these keep their names for hosts and do nothing.
    bool InitialiseThread();
    void ReleaseThread();
    void StopModuleUpdate();
    // One update pass on the singleton: OnUpdate on every registered module, in name order,
    // on the calling thread. Ignores both flags. An exception from OnUpdate is reported on
    // standard error once per module and text; that module's later passes go on. Any thread;
    // registration and Release wait until the pass has ended (and a pass waits for them).
    static void SendModuleUpdate();
    // The update loop, for a thread of the host's own (pArg is not used): tests
    // m_bStopModuleUpdate before every cycle, the first included; makes a pass when
    // m_bModuleUpdateEnabled, then sleeps 40 ms. Returns null once the stop flag is seen.
    static void* ThreadFunc(void* pArg);

    // --- Forms -----------------------------------------------------------------------------

    // The host's calls; the table is locked, so the update thread may use it meanwhile. nID
    // must be 0 or greater and pForm not null: a violation is a host error and stops the
    // process with an assertion. The form stays the host's; it must stay valid until
    // Delete_Form or Release. An id already taken keeps its first form.
    void Add_Form(int nID, CCommandsHandlerForm* pForm);
    // Call before destroying the form. True when a form was registered under the id and has
    // been removed (not deleted); false when none was. Either way it returns once no other
    // thread runs a call or an event on a form under the id (those of the calling thread,
    // further up its stack, go on); from then on none reaches it.
    bool Delete_Form(int nID);
    // The form under the id, or null. nID must be 0 or greater (an assertion otherwise). The
    // pointer is the host's own: use it on the thread that would delete the form, or through
    // CFormUse.
    CCommandsHandlerForm* FindForm(int nID) const;
    // The first form in ascending id order whose name equals strName exactly (case matters),
    // or null.
    CCommandsHandlerForm* FindForm(const std::wstring& strName) const;
    // For ids that come from a movie or a module, which may be anything: a negative id finds
    // no form and trips nothing; otherwise as FindForm.
    CCommandsHandlerForm* FindOutsideForm(int nID) const;

    // The event a module raises with CCommandsPlugin::RaiseEvent: to the form under nFormID
    // (any id; a negative one finds none), its argument text cut at strDelimiter. False when
    // no form is registered under the id, else what the form's delivery returned. Virtual so
    // that the contract library reaches it without linking this one.
    virtual bool RaiseModuleEvent(int nFormID, const std::wstring& strEventName,
                                  const std::wstring& strArgs, const std::wstring& strDelimiter);

    // Holds the form registered under an id (found as FindOutsideForm finds it) for as long as
    // it lives: Delete_Form and Release, on other threads, wait until it is gone. Made and
    // dropped on one thread; the handler's calls and events use one each.
    class QOV_EXPORT CFormUse
    {
    public:
        CFormUse(const CCommandsHandler& handler, int nID);
        ~CFormUse();
        // The form, or null when none was registered under the id.
        CCommandsHandlerForm* Get() const { return m_pForm; }

        CFormUse(const CFormUse&) = delete;
        CFormUse& operator=(const CFormUse&) = delete;

    private:
        friend class CCommandsHandler;

        const CCommandsHandler& m_handler;
        int m_nID;
        CCommandsHandlerForm* m_pForm;
        std::thread::id m_thread;
        // The handler's list of the uses under way (only while m_pForm is set).
        CFormUse* m_pPrevUse;
        CFormUse* m_pNextUse;
    };

    // --- Calls from movies -----------------------------------------------------------------

    // Dispatches one call: the call name ("qov.System.getlocalTime" or one of the handler's
    // own: qov.hasEI, qov.initialise, qov.initforms, qov.initppsv, qov.flash9ready), the
    // calling form's id as decimal text and the argument text. Returns the answer encoded for
    // the movie. Unknown modules and methods, and an exception that leaves the command's
    // OnExecute ("<module>.<method> threw: <text>"), are reported in a "RUNTIME ERROR" box
    // and answer the empty text, as does a module call from a form id with no registered form.
    std::wstring OnExecuteCommand(const std::wstring& strCommand, const std::wstring& strFormID,
                                  const std::wstring& strArgs);
    // The same call given as the XML text of an ExternalInterface request.
    std::wstring OnExecuteCommandEI(const std::wstring& strRequest);
    // Dispatches nothing; always the empty text.
    std::wstring OnExecuteCommandFS(const std::wstring& strCommand, const std::wstring& strArgs);

    // Decodes an argument text into vParams (appended to): everything through the first
    // "&lt;{vard}&gt;" (or, when there is none, "<{vard}>") is dropped, every "&quot;" removed,
    // the rest split at every comma and the escapes of each piece undone. Without a marker
    // nothing is appended. Any text is accepted; linear in its length.
    void CollectParams(const std::wstring& strArgs, std::vector<std::wstring>& vParams) const;
    // The runtime description a movie asks for with "qov.initialise".
    std::wstring InitialiseStr() const;
    // The forms list, marking the form whose GetFormID equals nFormID.
    std::wstring InitForms(int nFormID) const;

    CCommandsHandler(const CCommandsHandler&) = delete;
    CCommandsHandler& operator=(const CCommandsHandler&) = delete;

    // One loader per bundle registered in full, in registration order; owned.
    std::vector<CCommandsPluginLoader*> m_vPluginLoaders;
    // Registered modules by name; not owned.
    std::map<std::wstring, CCommandsPlugin*> m_mapPlugins;
    // Registered forms by id; not owned. Guarded by m_lockForms: changed only by Add_Form,
    // Delete_Form and Release.
    std::map<int, CCommandsHandlerForm*> m_mapForms;
    // Read by the update loop, which may run on another thread; false after construction.
    // Nothing in the system sets them: whoever runs ThreadFunc does.
    std::atomic<bool> m_bStopModuleUpdate;
    std::atomic<bool> m_bModuleUpdateEnabled;

private:
    CCommandsHandler();
    ~CCommandsHandler();

    // RegisterPlugin without the report: false with the reason in strReason.
    bool RegisterBundle(const std::wstring& strPath, std::string& strReason);

    // The bundle path that registered each name of m_mapPlugins, for the report of a name
    // that a later bundle also uses.
    std::map<std::wstring, std::wstring> m_mapPluginBundles;

    // The lock of the form table. Every module call takes it twice (to hold its form and to
    // let it go), so a lock that no other thread holds costs one atomic operation each way; a
    // thread that finds it held sleeps (on a condition variable) until it is let go.
    class CFormsLock
    {
    public:
        void lock()
        {
            int nState = QOV_FORMS_FREE;
            if (!m_nState.compare_exchange_strong(nState, QOV_FORMS_HELD,
                                                  std::memory_order_acquire))
            {
                LockHeld(nState);
            }
        }
        void unlock()
        {
            if (m_nState.exchange(QOV_FORMS_FREE, std::memory_order_release) == QOV_FORMS_WAITED)
            {
                WakeOne();
            }
        }

    private:
        // lock() when the state was nState, not free: marks the lock waited for and sleeps
        // until it is free.
        void LockHeld(int nState);
        // unlock() when a thread may sleep in LockHeld.
        void WakeOne();

        static constexpr int QOV_FORMS_FREE = 0;
        static constexpr int QOV_FORMS_HELD = 1;
        static constexpr int QOV_FORMS_WAITED = 2; // held, and another thread may be waiting
        std::atomic<int> m_nState{QOV_FORMS_FREE};
        std::mutex m_mutexSleep;
        std::condition_variable m_condSleep;
    };

    // Waits, with m_lockForms held through lock, until no thread but the calling one holds a
    // form for which bMatches is true.
    template <typename TMatch>
    void WaitForOtherUses(std::unique_lock<CFormsLock>& lock, TMatch bMatches) const;
    // The ids of the registered forms, ascending.
    std::vector<int> FormIDs() const;
    // OnExecuteCommand with the call name and argument text read in place (OnExecuteCommandEI's
    // are parts of the request).
    std::wstring Dispatch(std::wstring_view strCommand, const std::wstring& strFormID,
                          std::wstring_view strArgs);

    // Guards m_mapForms, the list of uses and m_nFormWaiters; never held while module or host
    // code runs.
    mutable CFormsLock m_lockForms;
    mutable std::condition_variable_any m_condFormsInUse;
    // The forms held by CFormUse objects, on any thread; a thread may hold the same form
    // several times over.
    mutable CFormUse* m_pFirstUse = nullptr;
    // Threads in WaitForOtherUses: a use that ends wakes them only when there are any.
    mutable int m_nFormWaiters = 0;
    // Held by an update pass, by registration and by Release, so that none of them overlaps
    // another. Recursive, so that a thread never waits for itself: a module that ends the
    // process inside OnUpdate runs the exit hook's Release on the same thread.
    std::recursive_mutex m_mutexModules;

    // The escaping of an answer for the calling form's movie.
    std::wstring EncodeResult(const std::wstring& strAnswer, int nFormID) const;
};
