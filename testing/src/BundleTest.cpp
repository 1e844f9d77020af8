/*
 * Drives the process-wide commands handler from a test, standing in for both the host and its
 * forms. Loading goes through one routine that diverts standard error around the handler's
 * registration, so its report can be read back as text. Calls build the argument text, run the
 * command and decode the answer according to the calling form's flag. Events and message boxes
 * arrive through callbacks into two lists behind one mutex, and a test drains them by taking them.
 */
#include "qov/BundleTest.h"

#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <cstdio>
#include <unistd.h>

class CBundleTestHost::CForm : public CCommandsHandlerForm
{
public:
    CForm(CBundleTestHost& host, int nID, const std::wstring& strName, bool bTransparent)
        : m_host(host), m_nID(nID)
    {
        m_strFormName = strName;
        m_bTransparent = bTransparent;
    }

    int GetFormID() const override { return m_nID; }

    // May come from an update pass; the list is locked.
    bool OnRaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs) override
    {
        // The record is built and split before the lock is taken, so the mutex is held only for
        // the push. Arguments "a!}}v{}!b" are kept whole and also as the pieces "a" and "b".
        CBundleTestEvent event;
        event.m_nFormID = m_nID;
        event.m_strName = strEventName;
        event.m_strArgs = strArgs;
        CSysStringHelper::GetSingleton()->SplitByDelimiter(strArgs, L"!}}v{}!", event.m_vArgs);
        const std::lock_guard<std::mutex> lock(m_host.m_mutex);
        m_host.m_vEvents.push_back(std::move(event));
        return true;
    }

private:
    CBundleTestHost& m_host;
    int m_nID;
};

CBundleTestHost::CBundleTestHost() : m_pHandler(CCommandsHandler::GetSingleton())
{
    m_pHandler->Release();
    CSystem::GetSingleton()->SetAlertPresenter(
        [this](const CSysAlert& alert)
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_vMessages.push_back(alert.strHeader + L": " + alert.strMessage);
            return 0;
        });
}

CBundleTestHost::~CBundleTestHost()
{
    // The handler was given raw pointers to these forms, so they are deregistered here, before
    // m_vForms destroys them after this body.
    for (const std::unique_ptr<CForm>& pForm : m_vForms)
    {
        m_pHandler->Delete_Form(pForm->GetFormID());
    }
    m_pHandler->Release();
    // The presenter set in the constructor captures this, so it must be replaced before the host's
    // members are gone.
    CSystem::GetSingleton()->SetAlertPresenter({});
}

bool CBundleTestHost::Register(const std::string& strPath, bool bBase)
{
    // The handler reports a failed bundle on standard error: catch that line for LoadError.
    m_strLoadError.clear();
    // Pushes out text buffered earlier, which would otherwise land in the capture and look like
    // part of this load's report.
    std::fflush(stderr);
    std::FILE* pCapture = std::tmpfile();
    // Stays -1 when there is no temporary file or dup fails; the load then still runs, with
    // standard error left alone.
    const int nSaved = pCapture ? dup(STDERR_FILENO) : -1;
    if (nSaved >= 0)
    {
        dup2(fileno(pCapture), STDERR_FILENO);
    }
    const std::wstring strWide = CSysStringHelper::GetSingleton()->FromUTF8(strPath);
    const bool bLoaded =
        bBase ? m_pHandler->Initialise(strWide) : m_pHandler->RegisterPlugin(strWide, nullptr);
    // Must come before the descriptor is restored, or text still buffered would miss the capture.
    std::fflush(stderr);
    if (nSaved >= 0)
    {
        dup2(nSaved, STDERR_FILENO);
        close(nSaved);
        // The duplicated descriptor shares its file position with pCapture, which stands at the
        // end after the writes; without the rewind nothing would be read.
        std::rewind(pCapture);
        char szBuffer[4096];
        std::size_t nRead = 0;
        while ((nRead = std::fread(szBuffer, 1, sizeof(szBuffer), pCapture)) > 0)
        {
            m_strLoadError.append(szBuffer, nRead);
        }
        // Shown as well, so that a failing test's log has it.
        std::fputs(m_strLoadError.c_str(), stderr);
    }
    if (pCapture)
    {
        std::fclose(pCapture);
    }
    // Trims only trailing line ends: "a\nb\n\n" becomes "a\nb". This runs after a successful load
    // too, so LoadError can hold text although true is returned.
    while (!m_strLoadError.empty() && m_strLoadError.back() == '\n')
    {
        m_strLoadError.pop_back();
    }
    if (!bLoaded && m_strLoadError.empty())
    {
        m_strLoadError = "no bundle registered from \"" + strPath + "\"";
    }
    return bLoaded;
}

bool CBundleTestHost::Load(const std::string& strBundleFolder)
{
    return Register(strBundleFolder, false);
}

bool CBundleTestHost::LoadBase(const std::string& strBaseFolder)
{
    return Register(strBaseFolder, true);
}

const std::string& CBundleTestHost::LoadError() const
{
    return m_strLoadError;
}

void CBundleTestHost::AddForm(int nID, const std::wstring& strName, bool bTransparent)
{
    m_vForms.push_back(std::make_unique<CForm>(*this, nID, strName, bTransparent));
    // The handler gets the form's own address, which stays valid when m_vForms grows because the
    // vector moves only the owning pointers.
    m_pHandler->Add_Form(nID, m_vForms.back().get());
}

void CBundleTestHost::RemoveForm(int nID)
{
    // Deregisters first, since the erase below destroys the form. An ID without a form in the list
    // leaves the list as it is.
    m_pHandler->Delete_Form(nID);
    for (auto it = m_vForms.begin(); it != m_vForms.end(); ++it)
    {
        if ((*it)->GetFormID() == nID)
        {
            m_vForms.erase(it);
            return;
        }
    }
}

bool CBundleTestHost::Flash9Ready(int nFormID) const
{
    for (const std::unique_ptr<CForm>& pForm : m_vForms)
    {
        if (pForm->GetFormID() == nFormID)
        {
            return pForm->m_bFlash9Ready;
        }
    }
    // An ID that was never added, or was removed, counts as ready.
    return true;
}

std::wstring CBundleTestHost::CallAnswer(const std::wstring& strName,
                                         const std::vector<std::wstring>& vArgs, int nFormID)
{
    return m_pHandler->OnExecuteCommand(strName, std::to_wstring(nFormID),
                                        CMovieText::BuildArgs(vArgs));
}

CMovieValue CBundleTestHost::Call(const std::wstring& strName,
                                  const std::vector<std::wstring>& vArgs, int nFormID)
{
    return CMovieText::Decode(CallAnswer(strName, vArgs, nFormID), Flash9Ready(nFormID));
}

std::wstring CBundleTestHost::CallValue(const std::wstring& strName,
                                        const std::vector<std::wstring>& vArgs, int nFormID)
{
    return CMovieText::ValueText(CallAnswer(strName, vArgs, nFormID), Flash9Ready(nFormID));
}

void CBundleTestHost::Update(int nPasses)
{
    for (int i = 0; i < nPasses; ++i)
    {
        CCommandsHandler::SendModuleUpdate();
    }
}

std::vector<CBundleTestEvent> CBundleTestHost::TakeEvents()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CBundleTestEvent> vEvents;
    // Swapping with an empty list under the lock hands over the events and clears the member in
    // one step, so none raised meanwhile is lost.
    vEvents.swap(m_vEvents);
    return vEvents;
}

std::vector<std::wstring> CBundleTestHost::TakeMessages()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::wstring> vMessages;
    vMessages.swap(m_vMessages);
    return vMessages;
}

CCommandsHandler* CBundleTestHost::Handler() const
{
    return m_pHandler;
}
