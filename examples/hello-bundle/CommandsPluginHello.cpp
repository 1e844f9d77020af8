#include "CommandsPluginHello.h"

#include "qov/CommandsHandlerForm.h"

CCommandsPluginHello* CCommandsPluginHello::GetSingleton()
{
    static CCommandsPluginHello s_module;
    return &s_module;
}

CCommandsPluginHello::CCommandsPluginHello()
    : CCommandsPlugin(L"hello-bundle example", L"1.0.0", L"qov.Extensions.Hello", true)
{
}

bool CCommandsPluginHello::Initialise()
{
    AddCommand(new CHello_greet());
    AddCommand(new CHello_ping(*this));
    return true;
}

void CCommandsPluginHello::OnUpdate() {}

const wchar_t* CHello_greet::OnExecute(CCommandsHandlerForm&,
                                       const std::vector<std::wstring>& vParams)
{
    // The arguments come from a movie: a missing name is answered, not assumed.
    const std::wstring strName = vParams.empty() || vParams[0].empty() ? L"world" : vParams[0];
    // A string result travels between double quotes.
    m_strReturn = L"\"Hello, " + strName + L"!\"";
    return m_strReturn.c_str();
}

const wchar_t* CHello_ping::OnExecute(CCommandsHandlerForm& form,
                                      const std::vector<std::wstring>& vParams)
{
    // The pieces go out joined by a delimiter of the module's choosing ("|" here, so an
    // argument holding "|" becomes two pieces); the form receives them separated by "!}}v{}!".
    std::wstring strArgs;
    for (std::size_t i = 0; i < vParams.size(); ++i)
    {
        strArgs += (i ? L"|" : L"") + vParams[i];
    }
    const bool bDelivered = m_module.RaiseEvent(form.GetFormID(), L"onPing", strArgs, L"|");
    m_strReturn = qovBoolean(bDelivered ? L"true" : L"false");
    return m_strReturn.c_str();
}
