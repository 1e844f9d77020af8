// The module and command base classes: the command map, ownership of commands, the release
// cycle and a command's result text.
#include "RecordingForm.h"
#include "qov/CommandsPlugin.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{

// Counts how often each name's command was destroyed, so a test sees every delete.
using CDeathLog = std::map<std::wstring, int>;

class CEchoCommand : public CCommand
{
public:
    CEchoCommand(const std::wstring& strName, CDeathLog& log, const std::wstring& strTag = L"")
        : m_strName(strName), m_strTag(strTag), m_log(log)
    {
    }
    ~CEchoCommand() override { ++m_log[m_strName + m_strTag]; }

    // Answers the tag, then the arguments joined.
    const wchar_t* OnExecute(CCommandsHandlerForm&,
                             const std::vector<std::wstring>& vParams) override
    {
        m_strReturn = m_strTag;
        for (const std::wstring& strParam : vParams)
        {
            m_strReturn += strParam;
        }
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return m_strName; }

    std::wstring m_strName;
    std::wstring m_strTag;
    CDeathLog& m_log;
};

class CTestModule : public CCommandsPlugin
{
public:
    CTestModule(std::vector<std::wstring> vNames, CDeathLog& log, bool bFlag = true)
        : CCommandsPlugin(L"author", L"2.3.4", L"qov.Test", bFlag), m_vNames(std::move(vNames)),
          m_log(log)
    {
    }

    bool Initialise() override
    {
        for (const std::wstring& strName : m_vNames)
        {
            AddCommand(new CEchoCommand(strName, m_log));
        }
        return true;
    }
    void OnUpdate() override {}

    std::vector<std::wstring> m_vNames;
    CDeathLog& m_log;
};

std::vector<std::wstring> MapKeys(const CCommandsPlugin& module)
{
    std::vector<std::wstring> vKeys;
    for (const auto& entry : module.m_mapCommands)
    {
        vKeys.push_back(entry.first);
    }
    return vKeys;
}

TEST(ContractModule, ConstructorCopiesTheTextsAndIgnoresTheFlag)
{
    CDeathLog log;
    CTestModule module({}, log, false);
    EXPECT_EQ(module.m_strAuthor, L"author");
    EXPECT_EQ(module.m_strVersion, L"2.3.4");
    EXPECT_EQ(module.m_strName, L"qov.Test");
    EXPECT_TRUE(module.m_mapCommands.empty());
    EXPECT_EQ(module.m_pCommandsHandler, nullptr);
    EXPECT_TRUE(module.m_bFlag);
}

TEST(ContractModule, MapVisitsNamesInCharacterCodeOrder)
{
    struct SCase
    {
        const char* pszWhat;
        std::vector<std::wstring> vAdded;
        std::vector<std::wstring> vOrder;
    };
    const SCase aCases[] = {
        // a prefix comes before the longer name
        {"prefix", {L"execStdOut", L"exec"}, {L"exec", L"execStdOut"}},
        // capitals (0x41..) before small letters (0x61..), not dictionary order
        {"case", {L"getlocalTime", L"getDisplayModes"}, {L"getDisplayModes", L"getlocalTime"}},
        // the empty name first, a non-ASCII name after every ASCII one
        {"empty and non-ASCII", {L"\u00e9t\u00e9", L"z", L""}, {L"", L"z", L"\u00e9t\u00e9"}},
        // insertion order does not matter
        {"reverse insertion", {L"c", L"b", L"a"}, {L"a", L"b", L"c"}},
    };
    for (const SCase& c : aCases)
    {
        CDeathLog log;
        CTestModule module(c.vAdded, log);
        ASSERT_TRUE(module.Initialise());
        EXPECT_EQ(MapKeys(module), c.vOrder) << c.pszWhat;
    }
}

TEST(ContractModule, GetCommandMatchesTheExactName)
{
    CDeathLog log;
    CTestModule module({L"getlocalTime", L"exec"}, log);
    module.Initialise();
    struct SCase
    {
        const wchar_t* pszName;
        bool bFound;
    };
    const SCase aCases[] = {
        {L"getlocalTime", true},   // as entered
        {L"exec", true},           // a name that is a prefix of no other
        {L"GetLocalTime", false},  // case counts
        {L"getlocaltime", false},  // one letter's case counts
        {L"getlocalTime ", false}, // a trailing blank counts
        {L"execStdOut", false},    // longer name with a known prefix
        {L"", false},              // the empty name
    };
    for (const SCase& c : aCases)
    {
        CCommand* pCommand = module.GetCommand(c.pszName);
        EXPECT_EQ(pCommand != nullptr, c.bFound) << "'" << c.pszName << "'";
        if (pCommand != nullptr)
        {
            EXPECT_EQ(pCommand->GetMethodName(), c.pszName);
        }
    }
}

TEST(ContractModule, FirstCommandWinsOnADuplicateName)
{
    CDeathLog log;
    CTestModule module({}, log);
    auto* pFirst = new CEchoCommand(L"dup", log, L"first");
    auto* pSecond = new CEchoCommand(L"dup", log, L"second");
    module.AddCommand(pFirst);
    module.AddCommand(pSecond);

    EXPECT_EQ(module.GetCommand(L"dup"), pFirst);
    EXPECT_EQ(module.m_mapCommands.size(), 1U);
    // The rejected command was handed over and is deleted at once; the first is untouched.
    EXPECT_EQ(log[L"dupsecond"], 1);
    EXPECT_EQ(log[L"dupfirst"], 0);

    // Entering the command already in force again keeps it alive.
    module.AddCommand(pFirst);
    EXPECT_EQ(log[L"dupfirst"], 0);
    EXPECT_EQ(module.GetCommand(L"dup"), pFirst);

    module.Release();
    EXPECT_EQ(log[L"dupfirst"], 1);
    EXPECT_EQ(log[L"dupsecond"], 1);
}

TEST(ContractModule, ReleaseTwiceThenInitialiseAgain)
{
    const std::vector<std::wstring> vNames = {L"a", L"b", L"c"};
    CDeathLog log;
    CTestModule module(vNames, log);
    module.m_pCommandsHandler = reinterpret_cast<CCommandsHandler*>(&log);
    ASSERT_TRUE(module.Initialise());

    module.Release();
    module.Release();
    for (const std::wstring& strName : vNames)
    {
        EXPECT_EQ(log[strName], 1) << "each command deleted exactly once";
        EXPECT_EQ(module.GetCommand(strName), nullptr);
    }
    EXPECT_TRUE(module.m_mapCommands.empty());
    // Name, version, author and handler survive a release.
    EXPECT_EQ(module.m_strName, L"qov.Test");
    EXPECT_EQ(module.m_strVersion, L"2.3.4");
    EXPECT_EQ(module.m_strAuthor, L"author");
    EXPECT_EQ(module.m_pCommandsHandler, reinterpret_cast<CCommandsHandler*>(&log));

    ASSERT_TRUE(module.Initialise());
    for (const std::wstring& strName : vNames)
    {
        ASSERT_NE(module.GetCommand(strName), nullptr) << "fresh set after Release";
    }
    EXPECT_EQ(MapKeys(module), vNames);
}

TEST(ContractModule, DestructorReleasesTheCommands)
{
    CDeathLog log;
    {
        CTestModule module({L"x", L"y"}, log);
        module.Initialise();
    }
    EXPECT_EQ(log[L"x"], 1);
    EXPECT_EQ(log[L"y"], 1);
}

TEST(ContractModule, ResultTextIsTheLatestExecution)
{
    CDeathLog log;
    CTestModule module({L"echo"}, log);
    module.Initialise();
    CRecordingForm form(1);
    CCommand* pCommand = module.GetCommand(L"echo");
    ASSERT_NE(pCommand, nullptr);
    EXPECT_TRUE(pCommand->m_strReturn.empty()) << "empty before the first execution";

    const std::wstring strFirst = pCommand->OnExecute(form, {L"one", L"two"});
    EXPECT_EQ(strFirst, L"onetwo");
    const wchar_t* pszSecond = pCommand->OnExecute(form, {L"three"});
    EXPECT_EQ(std::wstring(pszSecond), L"three");
    EXPECT_EQ(pszSecond, pCommand->m_strReturn.c_str());
    EXPECT_EQ(std::wstring(pCommand->OnExecute(form, {})), L"") << "no result: the empty text";
}

TEST(ContractModuleDeathTest, AddCommandWithNullStops)
{
    CDeathLog log;
    CTestModule module({}, log);
    EXPECT_DEATH(module.AddCommand(nullptr),
                 "commandsplugin/src/CommandsPlugin:[0-9]+: failed assertion `pCommand != __null'");
}

} // namespace
