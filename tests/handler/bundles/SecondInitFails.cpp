// Two modules; the second one's Initialise fails.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

static CCommandsPlugin* GetFirst()
{
    static CTestModule s_module(L"test.First", L"SecondInitFails", true);
    return &s_module;
}

static CCommandsPlugin* GetSecond()
{
    // The false makes CTestModule::Initialise return before it adds the ping command, so this
    // module fails without a command of its own.
    static CTestModule s_module(L"test.Second", L"SecondInitFails", false);
    return &s_module;
}

QOV_BUNDLE_ENTRY_POINTS(GetFirst(), GetSecond())
