#pragma once

// The handler's side of the boundary with bundle code: whatever a bundle throws out of an
// entry point, Initialise, OnExecute, OnUpdate or Release is caught where the handler calls
// it and reported with the module's name, so that no bundle ends the host.

#include <string>

// Inside a catch block: the text of the exception being handled (what() of a std::exception,
// cut to a few hundred bytes and made one line), or a fixed text for anything else thrown.
std::string CurrentExceptionText();

// Reports an exception that left a module's OnUpdate on standard error, once per module and
// text: a module that throws on every pass does not flood the output. Any thread.
void ReportUpdateFailure(const std::wstring& strModule, const std::string& strText);

// Writes one line to standard error; control characters of the text are shown as \xNN so
// that a report stays on one line whatever a path or an exception text holds.
void ReportLine(const std::string& strText);
