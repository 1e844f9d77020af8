// Two modules; GetPluginInstance hands out null for the second.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

static CCommandsPlugin* GetFirst()
{
    static CTestModule s_module(L"test.BeforeNull", L"NullInstance", true);
    return &s_module;
}

QOV_BUNDLE_ENTRY_POINTS(GetFirst(), nullptr)
