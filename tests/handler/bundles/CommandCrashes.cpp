// A command that dies of a segmentation fault (raised, so that no undefined behaviour is
// needed to get it).
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

#include <csignal>

namespace
{

class CCrash_now : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        std::raise(SIGSEGV);
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"now"; }
};

class CCrashModule : public CTestModule
{
public:
    CCrashModule() : CTestModule(L"qov.Test.Crash", L"CommandCrashes", true) {}
    bool Initialise() override
    {
        AddCommand(new CCrash_now());
        return CTestModule::Initialise();
    }
};

CCommandsPlugin* GetModule()
{
    static CCrashModule s_module;
    return &s_module;
}

} // namespace

QOV_BUNDLE_ENTRY_POINTS(GetModule())
