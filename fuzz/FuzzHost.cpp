/*
 * Prepares the process for fuzzed dispatch calls and supplies the helpers that the targets share.
 * SetUpHost changes the environment first, then installs the alert presenter, initialises the
 * handler and registers three forms. A dispatch target turns its bytes into text with
 * WideFromBytes and asks IsHarmlessCall about the call name before it runs the call.
 */
#include "FuzzHost.h"

#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <cstdlib>
#include <cstring>

namespace qovfuzz
{
namespace
{

class CFuzzForm : public CCommandsHandlerForm
{
public:
    explicit CFuzzForm(int nID) : m_nID(nID) {}
    int GetFormID() const override { return m_nID; }
    bool OnRaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs) override
    {
        // Refuses an event only when name and arguments are both empty, so fuzzed calls can meet
        // either outcome.
        return !strEventName.empty() || !strArgs.empty();
    }

private:
    int m_nID;
};

} // namespace

void SetUpHost()
{
    // Nothing a fuzzed call does may reach a real display or sound server.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("PULSE_SERVER", "unix:/nonexistent/qov-fuzz-pulse", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qov-fuzz-bus", 1);

    CSystem::GetSingleton()->SetAlertPresenter([](const CSysAlert& alert)
                                               { return alert.vButtons.empty() ? 0 : 1; });

    CCommandsHandler* pHandler = CCommandsHandler::GetSingleton();
    pHandler->Initialise(CSysStringHelper::GetSingleton()->FromUTF8(QOV_BINARY_DIR));

    // Static because the handler is given their addresses, which must stay valid after this
    // function returns.
    static CFuzzForm form0(0), form1(1), form7(7);
    form1.m_bTransparent = true;
    form1.m_strFormName = L"popup";
    form7.m_bFlash9Ready = true;
    pHandler->Add_Form(0, &form0);
    pHandler->Add_Form(1, &form1);
    pHandler->Add_Form(7, &form7);
}

bool IsHarmlessCall(const std::wstring& strName)
{
    static const wchar_t* const apszChanging[] = {L"exec",         L"execUnicode", L"execStdOut",
                                                  L"shutDown",     L"restart",     L"setResolution",
                                                  L"setWaveVolume"};
    // The last dot separates module from method: "qov.System.exec" splits into "qov.System" and
    // "exec". A name without a dot, or of another module, counts as harmless.
    const size_t nDot = strName.rfind(L'.');
    if (nDot == std::wstring::npos || strName.compare(0, nDot, L"qov.System") != 0)
    {
        return true;
    }
    const std::wstring strMethod = strName.substr(nDot + 1);
    for (const wchar_t* pszChanging : apszChanging)
    {
        if (strMethod == pszChanging)
        {
            return false;
        }
    }
    return true;
}

std::wstring CallNameOfRequest(const std::wstring& strRequest)
{
    // The name is whatever stands between the first two double quotes; with fewer than two the
    // result is empty.
    const size_t nFirst = strRequest.find(L'"');
    if (nFirst == std::wstring::npos)
    {
        return L"";
    }
    const size_t nSecond = strRequest.find(L'"', nFirst + 1);
    if (nSecond == std::wstring::npos)
    {
        return L"";
    }
    return strRequest.substr(nFirst + 1, nSecond - nFirst - 1);
}

std::wstring WideFromBytes(const unsigned char* pData, size_t nSize, bool bRaw)
{
    if (!bRaw)
    {
        return CSysStringHelper::GetSingleton()->FromUTF8(
            std::string(reinterpret_cast<const char*>(pData), nSize));
    }
    // The division drops leftover bytes: with a four-byte wchar_t, ten bytes give two characters
    // and the last two are ignored.
    std::wstring strText(nSize / sizeof(wchar_t), L'\0');
    // Copied rather than cast, because callers pass pData + 1, which need not be aligned for
    // wchar_t.
    std::memcpy(strText.data(), pData, strText.size() * sizeof(wchar_t));
    return strText;
}

} // namespace qovfuzz
