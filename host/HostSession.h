#pragma once

// One run of the host against the commands handler, making the host's calls in their order:
// GetSingleton and Initialise (Open), Add_Form for each form (Open), the calls and module
// updates, Delete_Form for each form and Release (Close, or the destructor). Host thread only.

#include "HostForm.h"
#include "HostOptions.h"

#include <memory>
#include <string>
#include <vector>

class CCommandsHandler;

class CHostSession
{
public:
    CHostSession();
    // Closes the session if Close was not called.
    ~CHostSession();

    // Loads the bundles under BASE/extensions for each base in order (the first module of a
    // name keeps it) and registers the forms, each delivering its events to fnSink. A failing
    // Initialise is reported on standard error and the session goes on with what registered.
    // False (with strError) when a base is not valid UTF-8.
    bool Open(const std::vector<std::string>& vBases, const std::vector<CHostFormEntry>& vForms,
              CHostEventSink fnSink, std::string& strError);
    // Removes every form from the handler, then releases the handler. Safe to call twice.
    void Close();

    // The two hand-offs of a movie call; the answer is given back unchanged.
    std::wstring Call(const std::wstring& strName, const std::wstring& strFormID,
                      const std::wstring& strArgs);
    std::wstring CallEI(const std::wstring& strRequest);
    // One module update pass.
    void Update();

    // The form registered under the id by this session, or null.
    CHostForm* FindForm(int nID) const;
    // The names of the registered modules, in name order.
    std::vector<std::wstring> ModuleNames() const;
    bool Initialised() const { return m_bInitialised; }

    CHostSession(const CHostSession&) = delete;
    CHostSession& operator=(const CHostSession&) = delete;

private:
    CCommandsHandler* m_pHandler;
    std::vector<std::unique_ptr<CHostForm>> m_vForms;
    bool m_bInitialised;
    bool m_bOpen;
};
