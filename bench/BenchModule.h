// What the call benchmarks share: a count of the heap allocations that operator new makes on
// this thread (BenchAllocations.cpp replaces it), and a module "qov.Bench" with one command,
// "hello", registered with form 0 as a host would set them up.
#pragma once

#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qovbench
{

// Heap allocations made on this thread so far.
size_t Allocations();

class CBenchForm : public CCommandsHandlerForm
{
public:
    int GetFormID() const override { return 0; }
    bool OnRaiseEvent(const std::wstring&, const std::wstring&) override { return true; }
};

class CHelloCommand : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        m_strReturn = L"\"hello\"";
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"hello"; }
};

class CBenchModule : public CCommandsPlugin
{
public:
    CBenchModule() : CCommandsPlugin(L"qov", L"1.0.0", L"qov.Bench", true) {}
    bool Initialise() override
    {
        AddCommand(new CHelloCommand());
        return true;
    }
    void OnUpdate() override {}
};

// The handler with the module and form 0, set up on the first call.
inline CCommandsHandler* BenchHandler()
{
    static CBenchModule s_module;
    static CBenchForm s_form;
    CCommandsHandler* pHandler = CCommandsHandler::GetSingleton();
    if (pHandler->m_mapPlugins.empty())
    {
        s_module.Initialise();
        pHandler->AddPluginLookup(s_module.m_strName, &s_module);
        pHandler->Add_Form(0, &s_form);
    }
    return pHandler;
}

} // namespace qovbench
