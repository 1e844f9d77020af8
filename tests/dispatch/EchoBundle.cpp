// A module whose commands show what the dispatcher handed them, so that a test can see the
// decoded arguments and choose the exact result text.
//
//   qov.Test.Echo.args  the argument list in the form of EchoCodec.h.
//   qov.Test.Echo.ret   the first argument, unescaped as in EchoCodec.h, as the result.
//   qov.Test.Echo.runs  how many commands of the module ran before this one, in decimal.
//   qov.Test.Echo.fill  as many "x" as its first argument says, in one exact allocation.
#include "EchoCodec.h"
#include "qov/CommandsPlugin.h"
#include "qov/CommandsPluginEntry.h"

#include <cwchar>
#include <string>
#include <vector>

namespace
{

int g_nRuns = 0;

enum class EEcho
{
    Args,
    Ret,
    Runs,
    Fill
};

class CEchoCommand : public CCommand
{
public:
    CEchoCommand(const wchar_t* pszName, EEcho kind) : m_strName(pszName), m_kind(kind) {}

    const wchar_t* OnExecute(CCommandsHandlerForm& /*form*/,
                             const std::vector<std::wstring>& vParams) override
    {
        switch (m_kind)
        {
        case EEcho::Args:
            m_strReturn = qovecho::EncodeList(vParams);
            break;
        case EEcho::Ret:
            m_strReturn = vParams.empty() ? L"" : qovecho::Unescape(vParams[0]);
            break;
        case EEcho::Runs:
            m_strReturn = std::to_wstring(g_nRuns);
            break;
        case EEcho::Fill:
            m_strReturn = std::wstring();
            m_strReturn.assign(vParams.empty() ? 0 : std::wcstoul(vParams[0].c_str(), nullptr, 10),
                               L'x');
            break;
        }
        ++g_nRuns;
        return m_strReturn.c_str();
    }

    std::wstring GetMethodName() const override { return m_strName; }

private:
    std::wstring m_strName;
    EEcho m_kind;
};

class CEchoModule : public CCommandsPlugin
{
public:
    static CEchoModule* GetSingleton()
    {
        static CEchoModule module;
        return &module;
    }

    bool Initialise() override
    {
        AddCommand(new CEchoCommand(L"args", EEcho::Args));
        AddCommand(new CEchoCommand(L"ret", EEcho::Ret));
        AddCommand(new CEchoCommand(L"fill", EEcho::Fill));
        AddCommand(new CEchoCommand(L"runs", EEcho::Runs));
        return true;
    }

    void OnUpdate() override {}

private:
    CEchoModule() : CCommandsPlugin(L"qov", L"1.0.0", L"qov.Test.Echo", true) {}
};

} // namespace

QOV_BUNDLE_ENTRY_POINTS(CEchoModule::GetSingleton())
