// A command that never returns.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

#include <unistd.h>

namespace
{

class CHang_forever : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        // A signal whose handler returns also ends pause, so the loop is needed to keep the
        // command from returning.
        while (true)
        {
            pause();
        }
    }
    std::wstring GetMethodName() const override { return L"forever"; }
};

class CHangModule : public CTestModule
{
public:
    CHangModule() : CTestModule(L"qov.Test.Hang", L"CommandHangs", true) {}
    bool Initialise() override
    {
        // Added before the base class initialises, so the command is already in place by then.
        AddCommand(new CHang_forever());
        return CTestModule::Initialise();
    }
};

CCommandsPlugin* GetModule()
{
    // A static local outlives the call, so the returned pointer stays valid.
    static CHangModule s_module;
    return &s_module;
}

} // namespace

QOV_BUNDLE_ENTRY_POINTS(GetModule())
