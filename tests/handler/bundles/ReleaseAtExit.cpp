// A bundle whose module tells on standard error whether Release reached it before or after its
// destruction at process exit.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

#include <cstdio>

namespace
{

bool g_bDestroyed = false;

class CExitModule : public CTestModule
{
public:
    CExitModule() : CTestModule(L"test.ReleaseAtExit", L"ReleaseAtExit", true) {}
    ~CExitModule() override { g_bDestroyed = true; }

    void Release() override
    {
        std::fputs(g_bDestroyed ? "released after destruction\n" : "released while alive\n",
                   stderr);
        CTestModule::Release();
    }
};

} // namespace

static CCommandsPlugin* GetModule()
{
    static CExitModule s_module;
    return &s_module;
}

QOV_BUNDLE_ENTRY_POINTS(GetModule())
