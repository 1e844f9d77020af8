#pragma once

// The module of the handler's test bundles: a name, an author that tells bundles apart, and
// one command, "ping", so that a test can see whether the module was released.

#include "qov/CommandsPlugin.h"

class CTestPing : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        m_strReturn = L"pong";
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"ping"; }
};

class CTestModule : public CCommandsPlugin
{
public:
    CTestModule(const std::wstring& strName, const std::wstring& strAuthor, bool bInitialises)
        : CCommandsPlugin(strAuthor, L"1.0.0", strName, true), m_bInitialises(bInitialises)
    {
    }

    bool Initialise() override
    {
        if (!m_bInitialises)
        {
            return false;
        }
        AddCommand(new CTestPing());
        return true;
    }
    void OnUpdate() override {}

private:
    bool m_bInitialises;
};
