#include "qov/CommandsHandler.h"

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

// Control characters of a file name (a line break above all) shown as \xNN, so that the
// report stays on one line.
std::string OneLine(const std::string& strText)
{
    std::string strLine;
    for (const char c : strText)
    {
        const unsigned char uc = static_cast<unsigned char>(c);
        if (uc < 0x20 || uc == 0x7F)
        {
            char szEscape[5];
            std::snprintf(szEscape, sizeof(szEscape), "\\x%02X", uc);
            strLine += szEscape;
        }
        else
        {
            strLine += c;
        }
    }
    return strLine;
}

// Extension authors need to see why their bundle did not load: one line on standard error.
void ReportBundleFailure(const std::wstring& strPath, const std::string& strReason)
{
    const std::string strUTF8 = CSysStringHelper::GetSingleton()->ToUTF8(strPath);
    const std::string strLine = "bundle \"" + OneLine(strUTF8) + "\" not registered: " +
                                OneLine(strReason.empty() ? "unknown reason" : strReason) + "\n";
    std::fputs(strLine.c_str(), stderr);
    std::fflush(stderr);
}

void ReleaseAtExit()
{
    CCommandsHandler::GetSingleton()->Release();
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
    Release();
}

bool CCommandsHandler::Initialise(const std::wstring& strBasePath)
{
    std::vector<std::wstring> vNames;
    if (!CSystem::GetSingleton()->GetFileList(strBasePath + L"/extensions/*.bundle", vNames))
    {
        return false;
    }
    for (const std::wstring& strName : vNames)
    {
        if (!RegisterPlugin(strBasePath + L"/extensions/" + strName, NULL))
        {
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
    std::unique_ptr<CCommandsPluginLoader> pLoader(new CCommandsPluginLoader());
    if (!pLoader->Open(strPath))
    {
        ReportBundleFailure(strPath, pLoader->m_strError);
        return false;
    }
    if (pLoader->ReadPlugins() == -1)
    {
        ReportBundleFailure(strPath, pLoader->m_strError.empty() ? "GetNumPlugins returned -1"
                                                                 : pLoader->m_strError);
        return false;
    }
    for (int i = 0; i < pLoader->GetNumPlugins(); ++i)
    {
        CCommandsPlugin* pPlugin = pLoader->GetPlugin(i);
        // Modules of lower indexes stay registered, but without their loader Release will not
        // reach them. A null module fails the bundle just as a failing Initialise does.
        if (pPlugin == NULL)
        {
            ReportBundleFailure(strPath,
                                "GetPluginInstance(" + std::to_string(i) + ") returned no module");
            return false;
        }
        if (!pPlugin->Initialise())
        {
            ReportBundleFailure(strPath,
                                "module \"" +
                                    CSysStringHelper::GetSingleton()->ToUTF8(pPlugin->m_strName) +
                                    "\" failed to initialise");
            return false;
        }
        pPlugin->m_pCommandsHandler = this;
        AddPluginLookup(std::wstring(pPlugin->m_strName), pPlugin);
    }
    m_vPluginLoaders.push_back(pLoader.release());
    // A bundle's module is often a function-local static, built during its registration and so
    // destroyed at exit before this handler. Releasing from a hook registered now runs before
    // that, also for a host that never calls Release; the destructor's Release is then a no-op.
    std::atexit(ReleaseAtExit);
    return true;
}

void CCommandsHandler::AddPluginLookup(const std::wstring& strName, CCommandsPlugin* pPlugin)
{
    m_mapPlugins.try_emplace(strName, pPlugin);
}

void CCommandsHandler::Release()
{
    for (CCommandsPluginLoader* pLoader : m_vPluginLoaders)
    {
        for (int i = 0; i < pLoader->GetNumPlugins(); ++i)
        {
            CCommandsPlugin* pPlugin = pLoader->GetPlugin(i);
            if (pPlugin != NULL)
            {
                pPlugin->Release();
            }
        }
        pLoader->Close();
        delete pLoader;
    }
    m_vPluginLoaders.clear();
    m_mapPlugins.clear();
    m_mapForms.clear();
}

bool CCommandsHandler::InitialiseThread()
{
    return true;
}

void CCommandsHandler::ReleaseThread() {}

void CCommandsHandler::StopModuleUpdate() {}

void CCommandsHandler::SendModuleUpdate()
{
    for (const auto& entry : GetSingleton()->m_mapPlugins)
    {
        if (entry.second != NULL)
        {
            entry.second->OnUpdate();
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
    m_mapForms.try_emplace(id, pForm);
}

bool CCommandsHandler::Delete_Form(int id)
{
    QOV_ASSERT(id >= 0);
    return m_mapForms.erase(id) != 0;
}

CCommandsHandlerForm* CCommandsHandler::FindForm(int id) const
{
    QOV_ASSERT(id >= 0);
    const auto it = m_mapForms.find(id);
    return it == m_mapForms.end() ? NULL : it->second;
}

CCommandsHandlerForm* CCommandsHandler::FindForm(const std::wstring& strName) const
{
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
