// A bundle whose module raises an event into every form id from 0 to 7 on each update pass,
// and whose "ping" raises one into the calling form before it answers.
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"
#include "qov/CommandsPluginEntry.h"

namespace
{

class CEventsPing : public CCommand
{
public:
    explicit CEventsPing(CCommandsPlugin& module) : m_module(module) {}
    const wchar_t* OnExecute(CCommandsHandlerForm& form, const std::vector<std::wstring>&) override
    {
        m_module.RaiseEvent(form.GetFormID(), L"onPing", L"a,b", L",");
        m_strReturn = L"pong";
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"ping"; }

private:
    CCommandsPlugin& m_module;
};

class CEventsModule : public CCommandsPlugin
{
public:
    CEventsModule() : CCommandsPlugin(L"EventEveryPass", L"1.0.0", L"test.Events", true) {}
    bool Initialise() override
    {
        AddCommand(new CEventsPing(*this));
        return true;
    }
    void OnUpdate() override
    {
        for (int nID = 0; nID < 8; ++nID)
        {
            RaiseEvent(nID, L"onPass", L"", L"");
        }
    }
};

} // namespace

static CCommandsPlugin* GetModule()
{
    static CEventsModule s_module;
    return &s_module;
}

QOV_BUNDLE_ENTRY_POINTS(GetModule())
