#pragma once

// The module contract: what an extension bundle gives the host.
//
// A bundle is a shared object that holds one or more modules. A module is an object of a
// class derived from CCommandsPlugin; it owns a set of commands, each an object of a class
// derived from CCommand. A movie calls "<module name>.<method name>", such as
// "qov.System.getlocalTime"; the host finds the module by m_strName and the command by
// GetMethodName, runs it and hands its result text back to the movie.
//
// A minimal bundle:
//
//     class CHello_greet : public CCommand
//     {
//     public:
//         std::wstring GetMethodName() const override { return L"greet"; }
//         const wchar_t* OnExecute(CCommandsHandlerForm&,
//                                  const std::vector<std::wstring>& vParams) override
//         {
//             // Arguments come from a movie: check the count before reading one. A string
//             // answer is the value between double quotes; the handler sends them as
//             // "&quot;" and any quote inside as "@q@" (see README, "Writing a bundle").
//             m_strReturn = vParams.empty() ? L"" : L"\"Hello, " + vParams[0] + L"\"";
//             return m_strReturn.c_str();
//         }
//     };
//
//     class CCommandsPluginHello : public CCommandsPlugin
//     {
//     public:
//         static CCommandsPluginHello* GetSingleton()
//         {
//             static CCommandsPluginHello s_module;
//             return &s_module;
//         }
//         bool Initialise() override { AddCommand(new CHello_greet()); return true; }
//         void OnUpdate() override {}
//     private:
//         CCommandsPluginHello()
//             : CCommandsPlugin(L"me", L"1.0.0", L"qov.Extensions.Hello", true) {}
//     };
//
//     // In one source file of the bundle (CommandsPluginEntry.h):
//     QOV_BUNDLE_ENTRY_POINTS(CCommandsPluginHello::GetSingleton())
//
//     # CMakeLists.txt: exports the entry points and nothing else (QovBundle.cmake).
//     qov_add_bundle(qovHello SOURCES Hello.cpp)
//
// Ownership:
//   - The bundle owns its modules: each is a singleton of its class (a function-local static)
//     that lives until the process exits. The host never deletes a module.
//   - A module owns its commands: it creates them with new in Initialise, hands them to
//     AddCommand, and Release deletes them.
//   - A command owns its result text; the pointer OnExecute returns points into m_strReturn.
//   - m_pCommandsHandler and the form passed to OnExecute belong to the host.
//
// The host calls, in this order:
//   1. GetNumPlugins (the first call builds the module list), then GetPluginInstance for each
//      index from 0 to the count less one. Later calls give the same count and the same
//      objects; an index outside the list gives null.
//   2. Initialise on each module, in index order, before any other use of it.
//   3. It sets m_pCommandsHandler: from here on the module may raise events.
//   4. Calls: GetCommand with the method name, then OnExecute on the command found; the host
//      copies the result at once. OnUpdate periodically.
//   5. Release on each module at shut-down. Initialise may follow and starts again at 2; the
//      module keeps its name, version, author and handler pointer.
//
// Threads: every call comes from the host's thread, one at a time, except OnUpdate, which
// comes from whichever thread drives the module update (see CCommandsHandler::ThreadFunc).
// RaiseEvent may be called from OnUpdate on that thread: the handler holds the form while
// the event is delivered. Nothing else here takes a lock.
//
// Failure travels in results: no exception should leave any operation of a module or command.
// The host catches what does (a command's call answers the empty text and a "RUNTIME ERROR"
// box names "<module>.<method> threw: <text>"; a throwing Initialise fails the bundle), but
// that is a report of a bug, not a way to answer.
// A movie's arguments are outside input: a bad call is answered, usually with the empty text,
// never with a crash or an assertion.

#include "qov/SysExport.h"

#include <map>
#include <string>
#include <vector>

class CCommand;
class CCommandsHandler;
class CCommandsHandlerForm;

class QOV_EXPORT CCommandsPlugin
{
public:
    // The strings are copied; the flag is not stored (m_bFlag is always true).
    CCommandsPlugin(const std::wstring& strAuthor, const std::wstring& strVersion,
                    const std::wstring& strName, bool bFlag);
    // Runs the base Release.
    virtual ~CCommandsPlugin();

    // Creates every command with new and enters it with AddCommand. False fails the whole
    // bundle: the handler then drops it. Do not use m_pCommandsHandler here; it is not set yet.
    virtual bool Initialise() = 0;
    // Deletes every command in the map and empties it. Safe to call twice. An override must
    // call the base operation. Initialise may follow to create a fresh set of commands.
    virtual void Release();
    // The periodic module update; implement it empty when there is nothing to do.
    virtual void OnUpdate() = 0;

    // Enters the command under its GetMethodName and takes ownership of it. A name that is
    // already in the map keeps its first command; the new one is then deleted at once, so the
    // caller must not use it afterwards. pCommand must not be null.
    void AddCommand(CCommand* pCommand);
    // The command entered under exactly that name (case and every character count), or null.
    // The pointer stays valid until Release.
    CCommand* GetCommand(const std::wstring& strMethodName) const;

    // Raises an event into the movie of the form with that id: the argument text is cut at
    // strDelimiter and the pieces reach the form joined by "!}}v{}!". False when no form is
    // registered under the id (negative ids included), else what the form's delivery
    // returned. Only after registration: called while m_pCommandsHandler is null (inside
    // Initialise, say), it stops the process.
    bool RaiseEvent(int nFormID, const std::wstring& strEventName, const std::wstring& strArgs,
                    const std::wstring& strDelimiter);

    CCommandsPlugin(const CCommandsPlugin&) = delete;
    CCommandsPlugin& operator=(const CCommandsPlugin&) = delete;

    std::wstring m_strAuthor;
    std::wstring m_strVersion;
    // The module name, such as "qov.System": a movie calls "<m_strName>.<method>".
    std::wstring m_strName;
    // Method name -> command, in ascending order of character codes. Owned by the module.
    std::map<std::wstring, CCommand*> m_mapCommands;
    // The handler that registered the module; null until registration.
    CCommandsHandler* m_pCommandsHandler;
    bool m_bFlag;
};

class QOV_EXPORT CCommand
{
public:
    CCommand();
    virtual ~CCommand();

    // Runs the command for the calling form with the decoded argument list, stores the result
    // text in m_strReturn and returns its characters. The pointer stays valid until this
    // command executes again or is deleted; the caller copies the text at once. A command
    // with no result stores the empty text. The arguments come from a movie: check their
    // count before reading them, and answer a call that lacks them with the empty text.
    virtual const wchar_t* OnExecute(CCommandsHandlerForm& form,
                                     const std::vector<std::wstring>& vParams) = 0;
    // The name a movie writes after the module name, such as "getlocalTime"; constant.
    virtual std::wstring GetMethodName() const = 0;

    // The result shapes a movie evaluates (see CommandReturn.h for each one).
    std::wstring qovString(const std::wstring& strValue) const;
    std::wstring qovNumber(const std::wstring& strValue) const;
    std::wstring qovBoolean(const std::wstring& strValue) const;
    std::wstring qovObject(const std::wstring& strValue) const;
    std::wstring qovDate(const std::wstring& strValue) const;
    std::wstring qovXML(const std::wstring& strValue) const;
    std::wstring qovArray(const std::wstring& strValue, const std::wstring& strDelimiter) const;
    std::wstring qovArrayStr(const std::wstring& strValue, const std::wstring& strDelimiter) const;
    std::wstring qovArrayStr2D(const std::wstring& strValue, const std::wstring& strRowDelimiter,
                               const std::wstring& strColumnDelimiter) const;

    // Byte data to and from base64 text (standard alphabet, "=" padding, no line breaks).
    // Encoding consumes the list: it is empty afterwards.
    std::wstring encodeToByteArray(std::vector<unsigned char>& vBytes) const;
    // Characters outside the alphabet (line breaks, blanks, anything non-ASCII) are skipped;
    // well-formed text decodes to exactly the bytes that were encoded.
    std::vector<unsigned char> decodeFromByteArray(const std::wstring& strText) const;

    CCommand(const CCommand&) = delete;
    CCommand& operator=(const CCommand&) = delete;

    // The result text of the latest execution. When OnExecute returned its characters, the
    // handler empties it once it has encoded the answer, so that a long answer is not kept
    // until the command runs again.
    std::wstring m_strReturn;
};
