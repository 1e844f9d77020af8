// A bundle recorded for another framework ABI (the build defines QOV_BUNDLE_ABI_VERSION=2).
// Its code must never run in this host: loading it would end the process at once.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

#include <cstdlib>

namespace
{

[[maybe_unused]] const bool g_bLoaded = []
{
    std::abort();
    return true;
}();

CCommandsPlugin* GetModule()
{
    static CTestModule s_module(L"test.OtherAbi", L"OtherAbi", true);
    return &s_module;
}

} // namespace

QOV_BUNDLE_ENTRY_POINTS(GetModule())
