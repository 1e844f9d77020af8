/*
 * Reports a failed assertion on standard error, with the source path cut before its extension, and
 * ends the process.
 */
#include "SysAssert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void SysAssertFailed(const char* pszFile, unsigned int nLine, const char* pszCondition)
{
    // __FILE__ is relative to the tree (see -fmacro-prefix-map); drop the extension.
    const char* pszBase = std::strrchr(pszFile, '/');
    pszBase = pszBase ? pszBase + 1 : pszFile;
    // Searching from the base name keeps a dot in a folder's name from counting:
    // "system/src/SysFile.cpp" gives a length of 18.
    const char* pszDot = std::strrchr(pszBase, '.');
    const int nLength =
        pszDot ? static_cast<int>(pszDot - pszFile) : static_cast<int>(std::strlen(pszFile));
    std::fprintf(stderr, "%.*s:%u: failed assertion `%s'\n", nLength, pszFile, nLine, pszCondition);
    std::fflush(stderr);
    std::abort();
}
