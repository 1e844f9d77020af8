#include "qov/CommandsHandler.h"

#include "CommandsBoundary.h"
#include "CommandsPluginLoader.h"
#include "SysAssert.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"
#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

// The update flags are read by a host's update thread; they must never fall back on a lock.
static_assert(std::atomic<bool>::is_always_lock_free);

namespace
{

std::string UTF8(const std::wstring& strText)
{
    return CSysStringHelper::GetSingleton()->ToUTF8(strText);
}

std::string Quoted(const std::wstring& strPath)
{
    // Appended in place: GCC 12 at -O3 misreads "\"" + std::string as an overlapping copy.
    std::string strQuoted(1, '"');
    strQuoted += UTF8(strPath);
    strQuoted += '"';
    return strQuoted;
}

// Extension authors need to see why their bundle did not load: one line on standard error.
void ReportBundleFailure(const std::wstring& strPath, const std::string& strReason,
                         const std::string& strNotLoaded = std::string())
{
    ReportLine("bundle " + Quoted(strPath) + " not registered: " +
               (strReason.empty() ? "unknown reason" : strReason) + strNotLoaded);
}

// The process that registered the latest bundle, or 0. A child forked without exec (the desktop
// alert's drawing process, say) shares the exit hooks and statics: if it ends through exit, they
// must not run the modules' Release there, where events would reach the parent's output.
pid_t g_nRegisteringProcess = 0;

bool InRegisteringProcess()
{
    return g_nRegisteringProcess == 0 || getpid() == g_nRegisteringProcess;
}

void ReleaseAtExit()
{
    if (InRegisteringProcess())
    {
        CCommandsHandler::GetSingleton()->Release();
    }
}

} // namespace

CCommandsHandler* CCommandsHandler::GetSingleton()
{
    static CCommandsHandler s_handler;
    return &s_handler;
}

CCommandsHandler::CCommandsHandler() : m_bStopModuleUpdate(false), m_bModuleUpdateEnabled(false) {}

CCommandsHandler::~CCommandsHandler()
{
    if (InRegisteringProcess())
    {
        Release();
    }
}

bool CCommandsHandler::Initialise(const std::wstring& strBasePath)
{
    std::vector<std::wstring> vNames;
    if (!CSystem::GetSingleton()->GetFileList(strBasePath + L"/extensions/*.bundle", vNames))
    {
        return false;
    }
    for (std::size_t i = 0; i < vNames.size(); ++i)
    {
        const std::wstring strPath = strBasePath + L"/extensions/" + vNames[i];
        std::string strReason;
        if (!RegisterBundle(strPath, strReason))
        {
            // The first failure ends the registration: say which bundles that leaves out, so
            // that an author whose bundle sorts after a broken one knows why it is missing.
            std::string strNotLoaded;
            for (std::size_t j = i + 1; j < vNames.size(); ++j)
            {
                strNotLoaded += (j == i + 1 ? "; therefore not loaded: " : ", ") +
                                Quoted(strBasePath + L"/extensions/" + vNames[j]);
            }
            ReportBundleFailure(strPath, strReason, strNotLoaded);
            return false;
        }
    }
    return true;
}

bool CCommandsHandler::Initialise(const std::vector<unsigned char*>& vBundles)
{
    for (unsigned char* pData : vBundles)
    {
        if (!RegisterPlugin(std::wstring(), pData))
        {
            return false;
        }
    }
    return true;
}

bool CCommandsHandler::RegisterPlugin(const std::wstring& strPath, unsigned char* /*pData*/)
{
    const std::lock_guard<std::recursive_mutex> pass(m_mutexModules);
    std::string strReason;
    if (!RegisterBundle(strPath, strReason))
    {
        ReportBundleFailure(strPath, strReason);
        return false;
    }
    return true;
}

bool CCommandsHandler::RegisterBundle(const std::wstring& strPath, std::string& strReason)
{
    std::unique_ptr<CCommandsPluginLoader> pLoader(new CCommandsPluginLoader());
    if (!pLoader->CheckAbi(strPath) || !pLoader->Open(strPath))
    {
        strReason = pLoader->m_strError;
        return false;
    }
    // Everything below runs the bundle's code: whatever it throws fails this bundle alone.
    CCommandsPlugin* pPlugin = NULL;
    try
    {
        if (pLoader->ReadPlugins() == -1)
        {
            strReason =
                pLoader->m_strError.empty() ? "GetNumPlugins returned -1" : pLoader->m_strError;
            return false;
        }
        for (int i = 0; i < pLoader->GetNumPlugins(); ++i)
        {
            pPlugin = pLoader->GetPlugin(i);
            // Modules of lower indexes stay registered, but without their loader Release will
            // not reach them. A null module fails the bundle just as a failing Initialise does.
            if (pPlugin == NULL)
            {
                strReason = "GetPluginInstance(" + std::to_string(i) + ") returned no module";
                return false;
            }
            if (!pPlugin->Initialise())
            {
                strReason = "module \"" + UTF8(pPlugin->m_strName) + "\" failed to initialise";
                return false;
            }
            pPlugin->m_pCommandsHandler = this;
            const auto itTaken = m_mapPluginBundles.find(pPlugin->m_strName);
            if (itTaken != m_mapPluginBundles.end() && m_mapPlugins.count(pPlugin->m_strName))
            {
                ReportLine("bundle " + Quoted(strPath) + ": module name \"" +
                           UTF8(pPlugin->m_strName) + "\" is already taken by bundle " +
                           Quoted(itTaken->second) +
                           ", which keeps it; calls never reach this bundle's module");
            }
            else
            {
                m_mapPluginBundles[pPlugin->m_strName] = strPath;
            }
            AddPluginLookup(std::wstring(pPlugin->m_strName), pPlugin);
        }
    }
    catch (...)
    {
        const std::string strText = CurrentExceptionText();
        strReason = pPlugin == NULL ? "its entry points threw: " + strText
                                    : "module \"" + UTF8(pPlugin->m_strName) +
                                          "\" Initialise threw: " + strText;
        return false;
    }
    m_vPluginLoaders.push_back(pLoader.release());
    // A bundle's module is often a function-local static, built during its registration and so
    // destroyed at exit before this handler. Releasing from a hook registered now runs before
    // that, also for a host that never calls Release; the destructor's Release is then a no-op.
    g_nRegisteringProcess = getpid();
    std::atexit(ReleaseAtExit);
    return true;
}

void CCommandsHandler::AddPluginLookup(const std::wstring& strName, CCommandsPlugin* pPlugin)
{
    const std::lock_guard<std::recursive_mutex> pass(m_mutexModules);
    m_mapPlugins.try_emplace(strName, pPlugin);
}

void CCommandsHandler::Release()
{
    const std::lock_guard<std::recursive_mutex> pass(m_mutexModules);
    for (CCommandsPluginLoader* pLoader : m_vPluginLoaders)
    {
        for (int i = 0; i < pLoader->GetNumPlugins(); ++i)
        {
            CCommandsPlugin* pPlugin = pLoader->GetPlugin(i);
            if (pPlugin == NULL)
            {
                continue;
            }
            try
            {
                pPlugin->Release();
            }
            catch (...)
            {
                ReportLine("module \"" + UTF8(pPlugin->m_strName) +
                           "\" Release threw: " + CurrentExceptionText());
            }
        }
        pLoader->Close();
        delete pLoader;
    }
    m_vPluginLoaders.clear();
    m_mapPlugins.clear();
    m_mapPluginBundles.clear();
    std::unique_lock<CFormsLock> lock(m_lockForms);
    m_mapForms.clear();
    WaitForOtherUses(lock, [](const CFormUse&) { return true; });
}

bool CCommandsHandler::InitialiseThread()
{
    return true;
}

void CCommandsHandler::ReleaseThread() {}

void CCommandsHandler::StopModuleUpdate() {}

void CCommandsHandler::SendModuleUpdate()
{
    CCommandsHandler* pHandler = GetSingleton();
    const std::lock_guard<std::recursive_mutex> pass(pHandler->m_mutexModules);
    for (const auto& entry : pHandler->m_mapPlugins)
    {
        if (entry.second == NULL)
        {
            continue;
        }
        try
        {
            entry.second->OnUpdate();
        }
        catch (...)
        {
            ReportUpdateFailure(entry.first, CurrentExceptionText());
        }
    }
}

void* CCommandsHandler::ThreadFunc(void* /*pArg*/)
{
    CCommandsHandler* pHandler = GetSingleton();
    while (!pHandler->m_bStopModuleUpdate)
    {
        if (pHandler->m_bModuleUpdateEnabled)
        {
            SendModuleUpdate();
        }
        usleep(40000);
    }
    return NULL;
}

void CCommandsHandler::Add_Form(int id, CCommandsHandlerForm* pForm)
{
    QOV_ASSERT(id >= 0);
    QOV_ASSERT(pForm != NULL);
    const std::lock_guard<CFormsLock> lock(m_lockForms);
    m_mapForms.try_emplace(id, pForm);
}

bool CCommandsHandler::Delete_Form(int id)
{
    QOV_ASSERT(id >= 0);
    std::unique_lock<CFormsLock> lock(m_lockForms);
    const auto it = m_mapForms.find(id);
    const bool bFound = it != m_mapForms.end();
    if (bFound)
    {
        m_mapForms.erase(it);
    }
    // Nothing new can reach a form under the id now; what already runs on one ends before we
    // return, also when an event on another thread removed its form a moment before.
    WaitForOtherUses(lock, [id](const CFormUse& use) { return use.m_nID == id; });
    return bFound;
}

CCommandsHandlerForm* CCommandsHandler::FindForm(int id) const
{
    QOV_ASSERT(id >= 0);
    const std::lock_guard<CFormsLock> lock(m_lockForms);
    const auto it = m_mapForms.find(id);
    return it == m_mapForms.end() ? NULL : it->second;
}

CCommandsHandlerForm* CCommandsHandler::FindForm(const std::wstring& strName) const
{
    const std::lock_guard<CFormsLock> lock(m_lockForms);
    for (const auto& entry : m_mapForms)
    {
        if (entry.second->m_strFormName == strName)
        {
            return entry.second;
        }
    }
    return NULL;
}

CCommandsHandlerForm* CCommandsHandler::FindOutsideForm(int nID) const
{
    return nID < 0 ? NULL : FindForm(nID);
}

std::vector<int> CCommandsHandler::FormIDs() const
{
    const std::lock_guard<CFormsLock> lock(m_lockForms);
    std::vector<int> vIDs;
    vIDs.reserve(m_mapForms.size());
    for (const auto& entry : m_mapForms)
    {
        vIDs.push_back(entry.first);
    }
    return vIDs;
}

void CCommandsHandler::CFormsLock::LockHeld(int nState)
{
    // The state is tested and slept on under m_mutexSleep, and WakeOne takes it too: a lock let
    // go after the test wakes the sleeper.
    std::unique_lock<std::mutex> sleep(m_mutexSleep);
    if (nState != QOV_FORMS_WAITED)
    {
        nState = m_nState.exchange(QOV_FORMS_WAITED, std::memory_order_acquire);
    }
    while (nState != QOV_FORMS_FREE)
    {
        m_condSleep.wait(sleep, [this]
                         { return m_nState.load(std::memory_order_relaxed) != QOV_FORMS_WAITED; });
        // Taken as waited for: other threads may still sleep, and this one's unlock wakes one.
        nState = m_nState.exchange(QOV_FORMS_WAITED, std::memory_order_acquire);
    }
}

void CCommandsHandler::CFormsLock::WakeOne()
{
    const std::lock_guard<std::mutex> sleep(m_mutexSleep);
    m_condSleep.notify_one();
}

template <typename TMatch>
void CCommandsHandler::WaitForOtherUses(std::unique_lock<CFormsLock>& lock, TMatch bMatches) const
{
    const std::thread::id self = std::this_thread::get_id();
    ++m_nFormWaiters;
    m_condFormsInUse.wait(lock,
                          [&]
                          {
                              for (const CFormUse* pUse = m_pFirstUse; pUse != NULL;
                                   pUse = pUse->m_pNextUse)
                              {
                                  if (pUse->m_thread != self && bMatches(*pUse))
                                  {
                                      return false;
                                  }
                              }
                              return true;
                          });
    --m_nFormWaiters;
}

CCommandsHandler::CFormUse::CFormUse(const CCommandsHandler& handler, int nID)
    : m_handler(handler), m_nID(nID), m_pForm(NULL), m_pPrevUse(NULL), m_pNextUse(NULL)
{
    if (nID < 0)
    {
        return;
    }
    m_thread = std::this_thread::get_id();
    const std::lock_guard<CFormsLock> lock(handler.m_lockForms);
    const auto it = handler.m_mapForms.find(nID);
    if (it != handler.m_mapForms.end())
    {
        m_pForm = it->second;
        m_pNextUse = handler.m_pFirstUse;
        if (m_pNextUse != NULL)
        {
            m_pNextUse->m_pPrevUse = this;
        }
        handler.m_pFirstUse = this;
    }
}

CCommandsHandler::CFormUse::~CFormUse()
{
    if (m_pForm == NULL)
    {
        return;
    }
    bool bWaiters = false;
    {
        const std::lock_guard<CFormsLock> lock(m_handler.m_lockForms);
        (m_pPrevUse != NULL ? m_pPrevUse->m_pNextUse : m_handler.m_pFirstUse) = m_pNextUse;
        if (m_pNextUse != NULL)
        {
            m_pNextUse->m_pPrevUse = m_pPrevUse;
        }
        bWaiters = m_handler.m_nFormWaiters != 0;
    }
    if (bWaiters)
    {
        m_handler.m_condFormsInUse.notify_all();
    }
}
