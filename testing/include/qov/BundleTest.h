#pragma once

// The test kit for bundles (CMake: qov::testing; pkg-config: add -lqovtesting): loads a bundle
// folder into the handler the way a host does, registers forms, calls commands as a movie does
// and reads the answers by their shapes, collects the events raised and the message boxes
// shown, and runs module update passes. No display, sound server or host is needed for the
// kit itself; a command that uses one still does.
//
//     CBundleTestHost host;
//     ASSERT_TRUE(host.Load("build/qovHello.bundle")) << host.LoadError();
//     host.AddForm(0);
//     CMovieValue value = host.Call(L"qov.Extensions.Hello.greet", {L"Ada"});
//     EXPECT_EQ(value.m_eKind, CMovieValue::kString);
//     EXPECT_EQ(value.m_strText, L"Hello, Ada!");
//
// The handler is one per process: one CBundleTestHost at a time, on one thread. It starts from
// a released handler and releases it again when destroyed (the bundles stay loaded, so the
// next test host finds the same module objects, initialised anew).

#include "qov/MovieText.h"
#include "qov/SysExport.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CCommandsHandler;

// One event as the form received it.
class QOV_EXPORT CBundleTestEvent
{
public:
    int m_nFormID = 0;
    std::wstring m_strName;
    // As delivered: the pieces joined by "!}}v{}!".
    std::wstring m_strArgs;
    // The same pieces, split.
    std::vector<std::wstring> m_vArgs;
};

class QOV_EXPORT CBundleTestHost
{
public:
    // Releases the handler and records message boxes instead of showing them.
    CBundleTestHost();
    // Removes the forms, releases the handler, shows message boxes again.
    ~CBundleTestHost();

    // Registers one bundle folder (Name.bundle, UTF-8 path) as the host's start-up does. False
    // when it did not register; LoadError then holds the handler's report line.
    bool Load(const std::string& strBundleFolder);
    // Registers every bundle below base/extensions, as a host's Initialise(base) does.
    bool LoadBase(const std::string& strBaseFolder);
    const std::string& LoadError() const;

    // A form as the host registers it; its events are recorded.
    void AddForm(int nID, const std::wstring& strName = L"main", bool bTransparent = false);
    void RemoveForm(int nID);

    // One call from form nFormID with the arguments as plain values (built into the argument
    // text as a movie's script builds it). CallAnswer is the handler's answer unchanged, Call
    // the answer read by its shape, CallValue the value as "qovhost call --value" prints it.
    std::wstring CallAnswer(const std::wstring& strName, const std::vector<std::wstring>& vArgs,
                            int nFormID = 0);
    CMovieValue Call(const std::wstring& strName, const std::vector<std::wstring>& vArgs = {},
                     int nFormID = 0);
    std::wstring CallValue(const std::wstring& strName, const std::vector<std::wstring>& vArgs,
                           int nFormID = 0);

    // Module update passes, as the host's loop makes them.
    void Update(int nPasses = 1);

    // The events raised into the forms since the last call, in order; the list is emptied.
    std::vector<CBundleTestEvent> TakeEvents();
    // The message boxes shown since the last call ("TITLE: MESSAGE"), answered as a box nobody
    // saw; the list is emptied. An exception that leaves a command shows up here.
    std::vector<std::wstring> TakeMessages();

    CCommandsHandler* Handler() const;

    CBundleTestHost(const CBundleTestHost&) = delete;
    CBundleTestHost& operator=(const CBundleTestHost&) = delete;

private:
    class CForm;
    friend class CForm;

    bool Register(const std::string& strPath, bool bBase);
    bool Flash9Ready(int nFormID) const;

    CCommandsHandler* m_pHandler;
    std::vector<std::unique_ptr<CForm>> m_vForms;
    std::mutex m_mutex;
    std::vector<CBundleTestEvent> m_vEvents;
    std::vector<std::wstring> m_vMessages;
    std::string m_strLoadError;
};
