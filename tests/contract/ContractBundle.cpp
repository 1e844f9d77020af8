// A test bundle: modules named after their bundle, each with one command "name" that answers
// its module's name. Built twice: ContractTwo with two modules, ContractOne with one.
#include "qov/CommandsPlugin.h"
#include "qov/CommandsPluginEntry.h"

#ifdef QOV_CONTRACT_BUNDLE_TWO_MODULES
#define QOV_CONTRACT_PREFIX L"qov.Two."
#else
#define QOV_CONTRACT_PREFIX L"qov.One."
#endif

namespace
{

class CNameCommand : public CCommand
{
public:
    explicit CNameCommand(const std::wstring& strModule) : m_strModule(strModule) {}

    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        m_strReturn = m_strModule;
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"name"; }

private:
    std::wstring m_strModule;
};

template <int N>
class CContractModule : public CCommandsPlugin
{
public:
    static CContractModule* GetSingleton()
    {
        static CContractModule s_module;
        return &s_module;
    }

    bool Initialise() override
    {
        AddCommand(new CNameCommand(m_strName));
        return true;
    }
    void OnUpdate() override {}

private:
    CContractModule()
        : CCommandsPlugin(L"qov", L"1.0.0",
                          std::wstring(QOV_CONTRACT_PREFIX) + (N == 0 ? L"A" : L"B"), true)
    {
    }
};

} // namespace

#ifdef QOV_CONTRACT_BUNDLE_TWO_MODULES
QOV_BUNDLE_ENTRY_POINTS(CContractModule<0>::GetSingleton(), CContractModule<1>::GetSingleton())
#else
QOV_BUNDLE_ENTRY_POINTS(CContractModule<0>::GetSingleton())
#endif
