#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"

#include <cstddef>

bool CCommandsHandler::RaiseModuleEvent(int nFormID, const std::wstring& strEventName,
                                        const std::wstring& strArgs,
                                        const std::wstring& strDelimiter)
{
    CCommandsHandlerForm* pForm = FindOutsideForm(nFormID);
    if (pForm == NULL)
    {
        return false;
    }
    return pForm->RaiseEvent(strEventName, strArgs, strDelimiter);
}
