// A good bundle listed after SecondInitFails: registration must never reach it.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

static CCommandsPlugin* GetModule()
{
    static CTestModule s_module(L"test.Later", L"SecondInitFailsLater", true);
    return &s_module;
}

QOV_BUNDLE_ENTRY_POINTS(GetModule())
