// A command that returns the text of a string that is gone when the host reads it.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

namespace
{

class CDangling_list : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        m_strReturn = L"[1,2]";
        // The mistake: the pointer of a copy that the next statement destroys.
        const std::wstring* pCopy = new std::wstring(m_strReturn + L" ");
        const wchar_t* pszText = pCopy->c_str();
        delete pCopy;
        return pszText;
    }
    std::wstring GetMethodName() const override { return L"list"; }
};

class CDanglingModule : public CTestModule
{
public:
    CDanglingModule() : CTestModule(L"qov.Test.Dangling", L"DanglingResult", true) {}
    bool Initialise() override
    {
        AddCommand(new CDangling_list());
        return CTestModule::Initialise();
    }
};

CCommandsPlugin* GetModule()
{
    static CDanglingModule s_module;
    return &s_module;
}

} // namespace

QOV_BUNDLE_ENTRY_POINTS(GetModule())
