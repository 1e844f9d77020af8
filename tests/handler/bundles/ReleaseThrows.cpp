// A module whose Release throws after the base clean-up.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

#include <stdexcept>

namespace
{

class CReleaseThrowsModule : public CTestModule
{
public:
    CReleaseThrowsModule() : CTestModule(L"test.ReleaseThrows", L"ReleaseThrows", true) {}
    void Release() override
    {
        // Runs before the throw because nothing after it would be reached: the caller gets the
        // exception from a module whose base Release has already returned.
        CTestModule::Release();
        throw std::runtime_error("release failed");
    }
};

CCommandsPlugin* GetModule()
{
    static CReleaseThrowsModule s_module;
    return &s_module;
}

} // namespace

QOV_BUNDLE_ENTRY_POINTS(GetModule())
