// A bundle that claims INT_MAX modules and hands out one: null from index 1 on.
#include "TestModule.h"

#include <climits>

extern "C" __attribute__((visibility("default"))) int GetNumPlugins()
{
    return INT_MAX;
}

extern "C" __attribute__((visibility("default"))) CCommandsPlugin* GetPluginInstance(int nIndex)
{
    static CTestModule s_module(L"test.OnlyOne", L"HugeCount", true);
    return nIndex == 0 ? &s_module : nullptr;
}
