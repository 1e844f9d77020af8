/*
 * Answers questions about the screen, the executable's place, the standard folders and the system
 * version as wide text. Nothing is cached here: a call asks the platform layer again, and byte
 * paths are decoded with FromUTF8. Failure shows only in the text, as "0" for the screen sizes and
 * as empty text for the system version. The version takes two steps: GetOSVersion picks a release
 * file, then GetOSVersionFrom parses it.
 */
#include "CocoaHelper.h"

#include "PlatformLocations.h"
#include "PlatformScreen.h"
#include "SysFile.h"
#include "qov/SysStringHelper.h"

namespace
{

std::wstring ScreenSize(bool bWidth)
{
    int nWidth = 0;
    int nHeight = 0;
    if (!CPlatformScreen::GetSize(nWidth, nHeight))
    {
        return L"0";
    }
    return CSysStringHelper::GetSingleton()->FromInt(bWidth ? nWidth : nHeight);
}

std::wstring Folder(CPlatformFolder nFolder)
{
    return CSysStringHelper::GetSingleton()->FromUTF8(
        CPlatformLocations::FindFolder(nFolder, true));
}

// The value of a shell-style assignment: "..." with backslash escapes, '...' literally, or
// the bare word.
std::wstring Unquote(const std::wstring& strValue)
{
    // The length test keeps a lone quote, which is both first and last character, from counting as
    // a quoted pair; it is returned as it stands.
    if (strValue.size() >= 2 && strValue.front() == L'\'' && strValue.back() == L'\'')
    {
        return strValue.substr(1, strValue.size() - 2);
    }
    if (strValue.size() >= 2 && strValue.front() == L'"' && strValue.back() == L'"')
    {
        std::wstring strResult;
        for (size_t i = 1; i + 1 < strValue.size(); ++i)
        {
            // A backslash escapes only when a character stands between it and the closing quote:
            // "a\"b" gives a"b, while in "a\" the backslash is kept.
            if (strValue[i] == L'\\' && i + 2 < strValue.size())
            {
                ++i;
            }
            strResult += strValue[i];
        }
        return strResult;
    }
    return strValue;
}

} // namespace

CCocoaHelper* CCocoaHelper::GetSingleton()
{
    static CCocoaHelper s_helper;
    return &s_helper;
}

std::wstring CCocoaHelper::GetScreenWidth()
{
    return ScreenSize(true);
}

std::wstring CCocoaHelper::GetScreenHeight()
{
    return ScreenSize(false);
}

std::wstring CCocoaHelper::GetResourcePath()
{
    const std::string strExecutable = CPlatformLocations::GetExecutablePath();
    const size_t nSlash = strExecutable.rfind('/');
    if (nSlash == std::string::npos)
    {
        // Without a slash there is no folder to stand beside. Otherwise /opt/app/run gives
        // /opt/app/resources, whether or not that folder exists.
        return L"";
    }
    return CSysStringHelper::GetSingleton()->FromUTF8(strExecutable.substr(0, nSlash) +
                                                      "/resources");
}

std::wstring CCocoaHelper::GetAppBundle()
{
    const std::string strExecutable = CPlatformLocations::GetExecutablePath();
    // When there is no slash, npos + 1 wraps to 0 and the whole path is the name.
    return CSysStringHelper::GetSingleton()->FromUTF8(
        strExecutable.substr(strExecutable.rfind('/') + 1));
}

std::wstring CCocoaHelper::GetDirFonts()
{
    return Folder(QOV_PLATFORM_FOLDER_FONTS);
}

std::wstring CCocoaHelper::GetDirDesktop()
{
    return Folder(QOV_PLATFORM_FOLDER_DESKTOP);
}

std::wstring CCocoaHelper::GetDirTemp()
{
    return Folder(QOV_PLATFORM_FOLDER_TEMP);
}

std::wstring CCocoaHelper::GetDirPrefs()
{
    return Folder(QOV_PLATFORM_FOLDER_PREFS);
}

std::wstring CCocoaHelper::GetOSVersion()
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    // The first file that opens decides, even if it holds no version; later ones are then not
    // tried.
    for (const std::string& strPath : CPlatformLocations::GetReleaseFiles())
    {
        CSysFile file;
        if (file.Open(pHelper->FromUTF8(strPath), L"r"))
        {
            file.Close();
            return GetOSVersionFrom(pHelper->FromUTF8(strPath));
        }
    }
    return L"";
}

std::wstring CCocoaHelper::GetOSVersionFrom(const std::wstring& strPath)
{
    CSysFile file;
    if (!file.Open(strPath, L"r"))
    {
        return L"";
    }
    const std::wstring strKey = L"VERSION_ID=";
    std::wstring strResult;
    std::wstring strLine;
    std::wstring strPiece;
    // Reads one piece ahead, so that a last line without a newline is still handled once bMore
    // turns false.
    bool bMore = file.ReadStringTextMode(strPiece);
    while (bMore)
    {
        // A read stops after 2047 characters; a line is whole once its newline is in.
        strLine += strPiece;
        bMore = file.ReadStringTextMode(strPiece);
        if (bMore && (strLine.empty() || strLine.back() != L'\n'))
        {
            continue;
        }
        while (!strLine.empty() && (strLine.back() == L'\n' || strLine.back() == L'\r'))
        {
            strLine.pop_back();
        }
        // The key must start the line. A shorter line compares unequal, so substr is reached only
        // when the key is there.
        if (strLine.compare(0, strKey.size(), strKey) == 0)
        {
            // As in the shell, a later assignment overrides an earlier one.
            strResult = Unquote(strLine.substr(strKey.size()));
        }
        strLine.clear();
    }
    file.Close();
    return strResult;
}

void CCocoaHelper::AddLineToLog(const std::wstring&) {}
