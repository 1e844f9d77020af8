#pragma once

#include "qov/SysExport.h"

// Writes "<file>:<line>: failed assertion `<condition>'" to standard error and aborts.
// The file is the source's path in the tree without its extension (system/src/SysFile).
[[noreturn]] QOV_EXPORT void SysAssertFailed(const char* pszFile, unsigned int nLine,
                                             const char* pszCondition);

// Guards preconditions that only an error of our own code can break. Input from a movie or a
// file must never reach one. The condition is expanded before it is quoted, so NULL shows as
// the compiler's __null.
#define QOV_ASSERT(condition) QOV_ASSERT_EXPANDED(condition)
#define QOV_ASSERT_EXPANDED(condition)                                                             \
    ((condition) ? static_cast<void>(0) : SysAssertFailed(__FILE__, __LINE__, #condition))
