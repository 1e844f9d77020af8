// A module for the movie library's tests, named as an extension so that it also appears in the
// runtime description.
//
//   qov.Extensions.KitTest.args    the decoded arguments as an array of strings: the hex digits
//                                  of their UTF-8 bytes, which no escaping on the way changes.
//   qov.Extensions.KitTest.encode  (encoder, value, delimiter, delimiter): the value through
//                                  the result encoder of that name, as a command would answer.
#include "qov/CommandsPlugin.h"
#include "qov/CommandsPluginEntry.h"
#include "qov/SysStringHelper.h"

#include <string>
#include <vector>

namespace
{

using CParams = std::vector<std::wstring>;

std::wstring Hex(const std::wstring& strText)
{
    static const wchar_t* const s_pszDigits = L"0123456789abcdef";
    std::wstring strHex;
    for (const unsigned char c : CSysStringHelper::GetSingleton()->ToUTF8(strText))
    {
        strHex += s_pszDigits[c >> 4];
        strHex += s_pszDigits[c & 15];
    }
    return strHex;
}

class CKitTest_args : public CCommand
{
public:
    std::wstring GetMethodName() const override { return L"args"; }

    const wchar_t* OnExecute(CCommandsHandlerForm&, const CParams& vParams) override
    {
        m_strReturn = L"[";
        for (std::size_t i = 0; i < vParams.size(); ++i)
        {
            m_strReturn += (i ? L",\"" : L"\"") + Hex(vParams[i]) + L"\"";
        }
        m_strReturn += L"]";
        return m_strReturn.c_str();
    }
};

class CKitTest_encode : public CCommand
{
public:
    std::wstring GetMethodName() const override { return L"encode"; }

    const wchar_t* OnExecute(CCommandsHandlerForm&, const CParams& vParams) override
    {
        m_strReturn.clear();
        if (vParams.size() < 4)
        {
            return m_strReturn.c_str();
        }
        const std::wstring& strKind = vParams[0];
        const std::wstring& strValue = vParams[1];
        if (strKind == L"qovString")
            m_strReturn = qovString(strValue);
        else if (strKind == L"qovNumber")
            m_strReturn = qovNumber(strValue);
        else if (strKind == L"qovBoolean")
            m_strReturn = qovBoolean(strValue);
        else if (strKind == L"qovXML")
            m_strReturn = qovXML(strValue);
        else if (strKind == L"qovObject")
            m_strReturn = qovObject(strValue);
        else if (strKind == L"qovDate")
            m_strReturn = qovDate(strValue);
        else if (strKind == L"qovArrayStr")
            m_strReturn = qovArrayStr(strValue, vParams[2]);
        else if (strKind == L"qovArrayStr2D")
            m_strReturn = qovArrayStr2D(strValue, vParams[2], vParams[3]);
        else if (strKind == L"qovArray")
            m_strReturn = qovArray(strValue, vParams[2]);
        else if (strKind == L"raw")
            m_strReturn = strValue;
        return m_strReturn.c_str();
    }
};

class CKitTestModule : public CCommandsPlugin
{
public:
    static CKitTestModule* GetSingleton()
    {
        static CKitTestModule s_module;
        return &s_module;
    }

    bool Initialise() override
    {
        AddCommand(new CKitTest_args);
        AddCommand(new CKitTest_encode);
        return true;
    }

    void OnUpdate() override {}

private:
    CKitTestModule() : CCommandsPlugin(L"qov tests", L"1.0.0", L"qov.Extensions.KitTest", true) {}
};

} // namespace

QOV_BUNDLE_ENTRY_POINTS(CKitTestModule::GetSingleton())
