/*
 * Takes the commands handler through one run: Open registers bundles and forms, the calls and
 * updates are passed on, and Close undoes the registration. The session owns the forms while the
 * handler is given raw pointers to them, so the order of teardown matters. Call and CallEI need an
 * earlier Open, which sets the handler pointer.
 */
#include "HostSession.h"

#include "qov/CommandsHandler.h"
#include "qov/SysStringHelper.h"

#include <cstdio>

CHostSession::CHostSession() : m_pHandler(nullptr), m_bInitialised(false), m_bOpen(false) {}

CHostSession::~CHostSession()
{
    Close();
}

bool CHostSession::Open(const std::vector<std::string>& vBases,
                        const std::vector<CHostFormEntry>& vForms, CHostEventSink fnSink,
                        std::string& strError)
{
    // All texts are converted before the handler is touched, so a bad one returns false with
    // nothing to undo.
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    std::vector<std::wstring> vWideBases;
    for (const std::string& strBase : vBases)
    {
        vWideBases.emplace_back();
        if (!pHelper->FromExactUTF8(strBase, vWideBases.back()))
        {
            strError = "the base folder " + strBase + " is not valid UTF-8";
            return false;
        }
    }
    std::vector<std::wstring> vNames;
    for (const CHostFormEntry& entry : vForms)
    {
        vNames.emplace_back();
        if (!pHelper->FromExactUTF8(entry.strName, vNames.back()))
        {
            strError = "the name of form " + std::to_string(entry.nID) + " is not valid UTF-8";
            return false;
        }
    }

    m_pHandler = CCommandsHandler::GetSingleton();
    // Set before any registration, so that Close also cleans up if a later step throws.
    m_bOpen = true;
    m_bInitialised = true;
    for (std::size_t i = 0; i < vBases.size(); ++i)
    {
        if (!m_pHandler->Initialise(vWideBases[i]))
        {
            // One failing base is enough; a later base that succeeds does not set it back to true.
            m_bInitialised = false;
            std::fprintf(stderr,
                         "qovhost: Initialise failed: no bundle, or not every bundle, under "
                         "%s/extensions could be registered; going on with %zu module(s)\n",
                         vBases[i].c_str(), m_pHandler->m_mapPlugins.size());
            std::fflush(stderr);
        }
    }
    for (std::size_t i = 0; i < vForms.size(); ++i)
    {
        // The form is owned before the handler learns of it, and its address stays the same when
        // the vector grows.
        m_vForms.push_back(
            std::make_unique<CHostForm>(vForms[i].nID, vNames[i], vForms[i].bTransparent, fnSink));
        m_pHandler->Add_Form(vForms[i].nID, m_vForms.back().get());
    }
    return true;
}

void CHostSession::Close()
{
    if (!m_bOpen)
    {
        return;
    }
    // Cleared first, which turns a second Close, such as the destructor's, into a no-op.
    m_bOpen = false;
    for (const std::unique_ptr<CHostForm>& pForm : m_vForms)
    {
        m_pHandler->Delete_Form(pForm->GetFormID());
    }
    m_pHandler->Release();
    // Destroyed last, after the handler has been told to drop each form and has been released.
    m_vForms.clear();
}

std::wstring CHostSession::Call(const std::wstring& strName, const std::wstring& strFormID,
                                const std::wstring& strArgs)
{
    return m_pHandler->OnExecuteCommand(strName, strFormID, strArgs);
}

std::wstring CHostSession::CallEI(const std::wstring& strRequest)
{
    return m_pHandler->OnExecuteCommandEI(strRequest);
}

void CHostSession::Update()
{
    CCommandsHandler::SendModuleUpdate();
}

CHostForm* CHostSession::FindForm(int nID) const
{
    // With a duplicate id the first form wins. The pointer is valid until Close, after which the
    // list is empty and the result null.
    for (const std::unique_ptr<CHostForm>& pForm : m_vForms)
    {
        if (pForm->GetFormID() == nID)
        {
            return pForm.get();
        }
    }
    return nullptr;
}

std::vector<std::wstring> CHostSession::ModuleNames() const
{
    std::vector<std::wstring> vNames;
    // Before a successful Open there is no handler, and the list is empty.
    if (m_pHandler)
    {
        for (const auto& entry : m_pHandler->m_mapPlugins)
        {
            vNames.push_back(entry.first);
        }
    }
    return vNames;
}
