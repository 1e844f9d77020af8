// A module whose OnUpdate throws on every pass; "passes" answers how many passes reached it.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

#include <stdexcept>
#include <string>

namespace
{

int g_nPasses = 0;

class CUpdate_passes : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        // Kept in a member because the returned pointer must stay valid after this call; a local
        // string would leave it dangling.
        m_strReturn = std::to_wstring(g_nPasses);
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"passes"; }
};

class CUpdateThrowsModule : public CTestModule
{
public:
    CUpdateThrowsModule() : CTestModule(L"test.UpdateThrows", L"UpdateThrows", true) {}
    bool Initialise() override
    {
        AddCommand(new CUpdate_passes());
        return CTestModule::Initialise();
    }
    void OnUpdate() override
    {
        // Counted before the throw, so a pass that ends in the exception is still included: after
        // three calls of OnUpdate, the command answers "3".
        ++g_nPasses;
        throw std::runtime_error("tick failed");
    }
};

CCommandsPlugin* GetModule()
{
    static CUpdateThrowsModule s_module;
    return &s_module;
}

} // namespace

QOV_BUNDLE_ENTRY_POINTS(GetModule())
