#pragma once

// The form a test passes to OnExecute; the commands under test never use it.

#include "qov/CommandsHandlerForm.h"

class CContractForm : public CCommandsHandlerForm
{
public:
    int GetFormID() const override { return 1; }
    bool OnRaiseEvent(const std::wstring&, const std::wstring&) override { return false; }
};
