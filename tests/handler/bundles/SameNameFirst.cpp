// The first of two bundles whose modules share the name "test.Same".
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

static CCommandsPlugin* GetModule()
{
    static CTestModule s_module(L"test.Same", L"SameNameFirst", true);
    return &s_module;
}

QOV_BUNDLE_ENTRY_POINTS(GetModule())
