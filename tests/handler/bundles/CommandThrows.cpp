// A module whose commands throw: "fail" a std::runtime_error, "odd" an int.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

#include <stdexcept>

namespace
{

// The exception derives from std::exception, so a catch of that type can read the text "disk full"
// through what().
class CThrowing_fail : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        throw std::runtime_error("disk full");
    }
    std::wstring GetMethodName() const override { return L"fail"; }
};

class CThrowing_odd : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        // An int has no what() and slips past a handler for std::exception; only a catch for int
        // or for everything stops it.
        throw 42;
    }
    std::wstring GetMethodName() const override { return L"odd"; }
};

class CThrowingModule : public CTestModule
{
public:
    CThrowingModule() : CTestModule(L"test.Throwing", L"CommandThrows", true) {}
    bool Initialise() override
    {
        AddCommand(new CThrowing_fail());
        AddCommand(new CThrowing_odd());
        return CTestModule::Initialise();
    }
};

CCommandsPlugin* GetModule()
{
    // Created on the first call and shared by later ones, so callers get the same module.
    static CThrowingModule s_module;
    return &s_module;
}

} // namespace

QOV_BUNDLE_ENTRY_POINTS(GetModule())
