// A good bundle. Its module name sorts after GoodB's, so that the order of loaders (by bundle
// name) and the order of modules (by module name) differ.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

static CCommandsPlugin* GetModule()
{
    static CTestModule s_module(L"test.Zeta", L"GoodA", true);
    return &s_module;
}

QOV_BUNDLE_ENTRY_POINTS(GetModule())
