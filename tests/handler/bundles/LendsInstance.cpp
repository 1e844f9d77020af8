// A plain shared library that happens to export a GetPluginInstance; BorrowedInstance.cpp links
// it.
#include "TestModule.h"

extern "C" __attribute__((visibility("default"))) int GetPluginInstanceOfLender()
{
    return 0;
}

extern "C" __attribute__((visibility("default"))) CCommandsPlugin* GetPluginInstance(int)
{
    static CTestModule s_module(L"test.Lent", L"LendsInstance", true);
    return &s_module;
}
