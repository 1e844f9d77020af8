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
//      Registration and Release must not overlap an update pass.
//   5. Delete_Form before destroying a form; Release at shut-down.
//
// Calls come from one thread at a time; nothing is locked. Everything a movie sends (names,
// form id texts, argument texts) is outside input: bad input gets the empty answer.

#include "SysExport.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

class CCommandsPlugin;
class CCommandsPluginLoader;
class CCommandsHandlerForm;

class QOV_EXPORT CCommandsHandler
{
public:
    static CCommandsHandler* GetSingleton();

    // --- Bundles and modules ---------------------------------------------------------------

    // Registers every entry named *.bundle below strBasePath/extensions, in sorted order,
    // stopping at the first bundle that fails. False when there is none or one failed.
    bool Initialise(const std::wstring& strBasePath);
    // One registration attempt per element, at the empty path (the bytes are not used); true
    // for an empty vector.
    bool Initialise(const std::vector<unsigned char*>& vBundles);
    // Opens the bundle folder, initialises its modules and registers them by name. On any
    // failure the bundle's loader is dropped (the bundle stays loaded) and false is returned;
    // one line naming the bundle and the reason goes to standard error.
    bool RegisterPlugin(const std::wstring& strPath, unsigned char* pData);
    // Enters the module under the name unless the name is taken (the first one keeps it).
    void AddPluginLookup(const std::wstring& strName, CCommandsPlugin* pPlugin);
    // Releases every module of every loader, drops the loaders, empties the module map and
    // the form table (forms are not deleted). Safe to call twice.
    void Release();

    // No thread is started anywhere: these keep their names for hosts and do nothing.
    bool InitialiseThread();
    void ReleaseThread();
    void StopModuleUpdate();
    // One update pass: OnUpdate on every registered module, in name order.
    static void SendModuleUpdate();
    // The update loop for a host thread: until m_bStopModuleUpdate, a pass when
    // m_bModuleUpdateEnabled, then 40 ms of sleep. Returns null.
    static void* ThreadFunc(void* pArg);

    // --- Forms -----------------------------------------------------------------------------

    // The host's calls: nID must be 0 or greater and pForm not null. An id already taken
    // keeps its first form.
    void Add_Form(int nID, CCommandsHandlerForm* pForm);
    // True when a form was registered under the id and has been removed (not deleted).
    bool Delete_Form(int nID);
    // The form under the id, or null. nID must be 0 or greater (FindOutsideForm takes any).
    CCommandsHandlerForm* FindForm(int nID) const;
    // The first form in ascending id order whose name equals strName exactly, or null.
    CCommandsHandlerForm* FindForm(const std::wstring& strName) const;
    // For ids that come from a movie or a module: a negative id finds no form.
    CCommandsHandlerForm* FindOutsideForm(int nID) const;

    // --- Calls from movies -----------------------------------------------------------------

    // Dispatches one call: the call name ("qov.System.getlocalTime" or one of the handler's
    // own: qov.hasEI, qov.initialise, qov.initforms, qov.initppsv, qov.flash9ready), the
    // calling form's id as decimal text and the argument text. Returns the answer encoded for
    // the movie. Unknown modules and methods are reported in a "RUNTIME ERROR" box and answer
    // the empty text, as does a module call from a form id with no registered form.
    std::wstring OnExecuteCommand(const std::wstring& strCommand, const std::wstring& strFormID,
                                  const std::wstring& strArgs);
    // The same call given as the XML text of an ExternalInterface request.
    std::wstring OnExecuteCommandEI(const std::wstring& strRequest);
    // Dispatches nothing; always the empty text.
    std::wstring OnExecuteCommandFS(const std::wstring& strCommand, const std::wstring& strArgs);

    // Decodes an argument text into vParams (appended to).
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
    // Registered forms by id; not owned.
    std::map<int, CCommandsHandlerForm*> m_mapForms;
    // Read by the update loop, which may run on another thread.
    std::atomic<bool> m_bStopModuleUpdate;
    std::atomic<bool> m_bModuleUpdateEnabled;

private:
    CCommandsHandler();
    ~CCommandsHandler();

    // The escaping of an answer for the calling form's movie.
    std::wstring EncodeResult(const std::wstring& strAnswer, int nFormID) const;
};
