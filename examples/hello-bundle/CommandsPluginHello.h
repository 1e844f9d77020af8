#pragma once

// The "qov.Extensions.Hello" module. A movie calls
//   qov.Extensions.Hello.greet(name)       -> the string "Hello, <name>!"
//   qov.Extensions.Hello.ping(text...)     -> raises "onPing" into the calling form with the
//                                             arguments as the event's pieces (cut at "|");
//                                             answers whether the form took it: true, false
// Because its name begins with "qov.Extensions.", the runtime description lists it as the
// class Extensions.Hello.

#include "qov/CommandsPlugin.h"

class CCommandsPluginHello : public CCommandsPlugin
{
public:
    // The one instance, created on first use; the bundle's entry points hand it out.
    static CCommandsPluginHello* GetSingleton();

    bool Initialise() override;
    void OnUpdate() override;

private:
    CCommandsPluginHello();
};

class CHello_greet : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm& form,
                             const std::vector<std::wstring>& vParams) override;
    std::wstring GetMethodName() const override { return L"greet"; }
};

class CHello_ping : public CCommand
{
public:
    explicit CHello_ping(CCommandsPlugin& module) : m_module(module) {}

    const wchar_t* OnExecute(CCommandsHandlerForm& form,
                             const std::vector<std::wstring>& vParams) override;
    std::wstring GetMethodName() const override { return L"ping"; }

private:
    // Events are raised through the module that the handler registered.
    CCommandsPlugin& m_module;
};
