/*
 * Keeps a module's commands in a map from method name to object and owns them from AddCommand
 * until Release deletes them. GetCommand is the lookup side and hands out borrowed pointers.
 * Commands shape their answers through the qov helpers, which all forward to the one
 * CCommandReturn object. Events go the other way, through m_pCommandsHandler, which starts out
 * null and so has to be set before RaiseEvent is called.
 */
#include "qov/CommandsPlugin.h"

#include "SysAssert.h"
#include "qov/CommandReturn.h"
#include "qov/CommandsHandler.h"

#include <cstddef>

CCommandsPlugin::CCommandsPlugin(const std::wstring& strAuthor, const std::wstring& strVersion,
                                 const std::wstring& strName, bool /*bFlag*/)
    : m_strAuthor(strAuthor), m_strVersion(strVersion), m_strName(strName),
      m_pCommandsHandler(nullptr), m_bFlag(true)
{
}

CCommandsPlugin::~CCommandsPlugin()
{
    // The derived part is gone by now, so only the base clean-up can run.
    CCommandsPlugin::Release();
}

void CCommandsPlugin::Release()
{
    for (auto& entry : m_mapCommands)
    {
        delete entry.second;
    }
    // Dropping the deleted pointers makes a repeated call harmless: the destructor's run after an
    // explicit Release finds an empty map.
    m_mapCommands.clear();
}

// Takes ownership of the command. The first object under a name wins: if two different objects
// both answer "greet", the second is deleted here, so the caller must not use its pointer
// afterwards.
void CCommandsPlugin::AddCommand(CCommand* pCommand)
{
    QOV_ASSERT(pCommand != NULL);
    // The name is read once, as the key. On a duplicate, try_emplace leaves the old entry alone
    // and returns its position, which the comparison below relies on.
    const auto [it, bInserted] = m_mapCommands.try_emplace(pCommand->GetMethodName(), pCommand);
    // The same object entered twice must stay alive: the map still points to it.
    if (!bInserted && it->second != pCommand)
    {
        delete pCommand;
    }
}

// Returns null for an unknown name. The map keeps ownership, so the pointer must not be deleted or
// used after Release.
CCommand* CCommandsPlugin::GetCommand(const std::wstring& strMethodName) const
{
    const auto it = m_mapCommands.find(strMethodName);
    return it == m_mapCommands.end() ? nullptr : it->second;
}

CCommand::CCommand() = default;

CCommand::~CCommand() = default;

// The helpers return by value, so a command has to store the result, as in m_strReturn, before it
// hands out a c_str() pointer.
std::wstring CCommand::qovString(const std::wstring& strValue) const
{
    return CCommandReturn::GetSingleton()->qovString(strValue);
}

std::wstring CCommand::qovNumber(const std::wstring& strValue) const
{
    return CCommandReturn::GetSingleton()->qovNumber(strValue);
}

std::wstring CCommand::qovBoolean(const std::wstring& strValue) const
{
    return CCommandReturn::GetSingleton()->qovBoolean(strValue);
}

std::wstring CCommand::qovObject(const std::wstring& strValue) const
{
    return CCommandReturn::GetSingleton()->qovObject(strValue);
}

std::wstring CCommand::qovDate(const std::wstring& strValue) const
{
    return CCommandReturn::GetSingleton()->qovDate(strValue);
}

std::wstring CCommand::qovXML(const std::wstring& strValue) const
{
    return CCommandReturn::GetSingleton()->qovXML(strValue);
}

std::wstring CCommand::qovArray(const std::wstring& strValue,
                                const std::wstring& strDelimiter) const
{
    return CCommandReturn::GetSingleton()->qovArray(strValue, strDelimiter);
}

std::wstring CCommand::qovArrayStr(const std::wstring& strValue,
                                   const std::wstring& strDelimiter) const
{
    return CCommandReturn::GetSingleton()->qovArrayStr(strValue, strDelimiter);
}

std::wstring CCommand::qovArrayStr2D(const std::wstring& strValue,
                                     const std::wstring& strRowDelimiter,
                                     const std::wstring& strColumnDelimiter) const
{
    return CCommandReturn::GetSingleton()->qovArrayStr2D(strValue, strRowDelimiter,
                                                         strColumnDelimiter);
}

// A virtual call: the handler's code is reached through its object, so a bundle links this
// library alone.
bool CCommandsPlugin::RaiseEvent(int nFormID, const std::wstring& strEventName,
                                 const std::wstring& strArgs, const std::wstring& strDelimiter)
{
    QOV_ASSERT(m_pCommandsHandler != NULL);
    return m_pCommandsHandler->RaiseModuleEvent(nFormID, strEventName, strArgs, strDelimiter);
}
