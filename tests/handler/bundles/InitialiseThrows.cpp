// A module whose Initialise throws instead of answering false.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

#include <stdexcept>

namespace
{

class CInitialiseThrowsModule : public CTestModule
{
public:
    CInitialiseThrowsModule() : CTestModule(L"test.InitialiseThrows", L"InitialiseThrows", true) {}
    bool Initialise() override { throw std::runtime_error("no configuration"); }
};

CCommandsPlugin* GetModule()
{
    static CInitialiseThrowsModule s_module;
    return &s_module;
}

} // namespace

QOV_BUNDLE_ENTRY_POINTS(GetModule())
