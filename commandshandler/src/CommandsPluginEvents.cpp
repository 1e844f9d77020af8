#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"

#include <cstddef>

bool CCommandsHandler::RaiseModuleEvent(int nFormID, const std::wstring& strEventName,
                                        const std::wstring& strArgs,
                                        const std::wstring& strDelimiter)
{
    // Held while the event is delivered: a Delete_Form on another thread waits for it.
    const CFormUse form(*this, nFormID);
    if (form.Get() == NULL)
    {
        return false;
    }
    return form.Get()->RaiseEvent(strEventName, strArgs, strDelimiter);
}
