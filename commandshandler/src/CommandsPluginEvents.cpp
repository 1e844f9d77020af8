#include "SysAssert.h"
#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"

#include <cstddef>

bool CCommandsPlugin::RaiseEvent(int nFormID, const std::wstring& strEventName,
                                 const std::wstring& strArgs, const std::wstring& strDelimiter)
{
    QOV_ASSERT(m_pCommandsHandler != NULL);
    CCommandsHandlerForm* pForm = m_pCommandsHandler->FindOutsideForm(nFormID);
    if (pForm == NULL)
    {
        return false;
    }
    return pForm->RaiseEvent(strEventName, strArgs, strDelimiter);
}
