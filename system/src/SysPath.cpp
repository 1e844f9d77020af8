/*
 * Turns a wide path into UTF-8, refusing U+0000 first; strOut is cleared because NativeToUTF8
 * appends.
 */
#include "SysPath.h"

#include "qov/SysStringHelper.h"

bool SysPathToNative(const std::wstring& strPath, std::string& strOut)
{
    strOut.clear();
    if (strPath.find(L'\0') != std::wstring::npos)
    {
        return false;
    }
    return CSysStringHelper::GetSingleton()->NativeToUTF8(strPath, strOut);
}
