// A good bundle with a module name of its own.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

static CCommandsPlugin* GetModule()
{
    static CTestModule s_module(L"test.Alpha", L"GoodB", true);
    return &s_module;
}

QOV_BUNDLE_ENTRY_POINTS(GetModule())
