// A module for the dispatch fuzzers: every command hands its decoded arguments back in one of
// the result shapes, and one raises an event into the calling form.
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"
#include "qov/CommandsPluginEntry.h"
#include "qov/SysStringHelper.h"

namespace
{

// Arguments that hold "|" cannot be told apart afterwards: "a" and "b|c" become "a|b|c", the same
// text as three arguments give.
std::wstring JoinArgs(const std::vector<std::wstring>& vParams)
{
    return CSysStringHelper::GetSingleton()->Join(vParams, L"|");
}

enum class EShape
{
    Raw,
    String,
    Number,
    Xml,
    Object,
    Date,
    Array,
    ArrayStr,
    ArrayStr2D,
    Event
};

// One class serves every command of the module; the name and the shape given at construction are
// all that differ.
class CFuzzEchoCommand : public CCommand
{
public:
    CFuzzEchoCommand(const wchar_t* pszName, EShape shape) : m_strName(pszName), m_shape(shape) {}

    const wchar_t* OnExecute(CCommandsHandlerForm& form,
                             const std::vector<std::wstring>& vParams) override
    {
        const std::wstring strValue = JoinArgs(vParams);
        switch (m_shape)
        {
        case EShape::Raw:
            // Bypasses the shaping helpers, so the fuzzed text itself is the command's answer.
            m_strReturn = strValue;
            break;
        case EShape::String:
            // The frame of double quotes is added here, before the helper sees the text; quotes
            // inside the arguments are left as they are.
            m_strReturn = qovString(L"\"" + strValue + L"\"");
            break;
        case EShape::Number:
            m_strReturn = qovNumber(strValue);
            break;
        case EShape::Xml:
            m_strReturn = qovXML(strValue);
            break;
        case EShape::Object:
            m_strReturn = qovObject(strValue);
            break;
        case EShape::Date:
            m_strReturn = qovDate(strValue);
            break;
        case EShape::Array:
            m_strReturn = qovArray(strValue, L"|");
            break;
        case EShape::ArrayStr:
            m_strReturn = qovArrayStr(strValue, L"|");
            break;
        case EShape::ArrayStr2D:
            // Rows are cut at "|" and columns at ",", so the arguments "1,2" and "3,4" go in as
            // "1,2|3,4", meant as two rows of two.
            m_strReturn = qovArrayStr2D(strValue, L"|", L",");
            break;
        case EShape::Event:
            m_strReturn.clear();
            // The first argument names the event and also stays in the pieces: "onX" and "a" raise
            // "onX" with "onX|a". Without arguments both name and pieces are empty.
            form.RaiseEvent(vParams.empty() ? L"" : vParams.front(), strValue, L"|");
            break;
        }
        // The pointer leads into the member, so it holds only until this command runs again or is
        // deleted.
        return m_strReturn.c_str();
    }

    std::wstring GetMethodName() const override { return m_strName; }

private:
    std::wstring m_strName;
    EShape m_shape;
};

class CFuzzEchoModule : public CCommandsPlugin
{
public:
    static CFuzzEchoModule* GetSingleton()
    {
        static CFuzzEchoModule module;
        return &module;
    }

    bool Initialise() override
    {
        // Each name must be unique within the module, since AddCommand deletes a later command
        // whose name is taken.
        AddCommand(new CFuzzEchoCommand(L"raw", EShape::Raw));
        AddCommand(new CFuzzEchoCommand(L"string", EShape::String));
        AddCommand(new CFuzzEchoCommand(L"number", EShape::Number));
        AddCommand(new CFuzzEchoCommand(L"xml", EShape::Xml));
        AddCommand(new CFuzzEchoCommand(L"object", EShape::Object));
        AddCommand(new CFuzzEchoCommand(L"date", EShape::Date));
        AddCommand(new CFuzzEchoCommand(L"array", EShape::Array));
        AddCommand(new CFuzzEchoCommand(L"arrayStr", EShape::ArrayStr));
        AddCommand(new CFuzzEchoCommand(L"arrayStr2D", EShape::ArrayStr2D));
        AddCommand(new CFuzzEchoCommand(L"event", EShape::Event));
        return true;
    }

    void OnUpdate() override {}

private:
    CFuzzEchoModule() : CCommandsPlugin(L"qov", L"1.0.0", L"qov.Fuzz.Echo", true) {}
};

} // namespace

// The module is a function-local static, so each evaluation of this expression yields the same
// instance.
QOV_BUNDLE_ENTRY_POINTS(CFuzzEchoModule::GetSingleton())
