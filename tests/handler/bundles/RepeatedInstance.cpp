// A bundle that claims INT_MAX modules and hands out the same one at every index.
#include "TestModule.h"

#include <climits>

extern "C" __attribute__((visibility("default"))) int GetNumPlugins()
{
    return INT_MAX;
}

extern "C" __attribute__((visibility("default"))) CCommandsPlugin* GetPluginInstance(int)
{
    static CTestModule s_module(L"test.Repeated", L"RepeatedInstance", true);
    return &s_module;
}
