/*
 * Builds two marker-separated texts for the movie-side runtime: a description of its classes with
 * their properties, and a list of the current forms. The description goes through a small writer
 * that appends to one string, so the order of the calls is the order of the text. Fixed classes
 * come from literal property tables, while folders, screen size and system version are read from
 * the host on each call. Extension classes come from the names in the handler's module map. Both
 * methods are const and build a new string each time, so a caller sees later changes only by
 * asking again.
 */
#include "qov/CommandsHandler.h"

#include "CocoaHelper.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"
#include "qov/System.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace
{

// The markers between the movie-side runtime and this text.
constexpr std::wstring_view kField = L"<{z}>";
// This marker and the two after it differ only in the exclamation marks around the z: one and one,
// two and two, one and two. No marker contains another, so a search for one cannot match inside a
// different one. InitForms writes this same text as a literal, so a change here must be made there
// too.
constexpr std::wstring_view kPropertyEnd = L"<{!z!}>";
constexpr std::wstring_view kClassName = L"<{!!z!!}>";
constexpr std::wstring_view kClassEnd = L"<{!z!!}>";

// The prefix is 14 characters long and leaves out the dot that follows it. The cut below is a
// separate number, not computed from this text, so the two must change together.
constexpr std::wstring_view kModulePrefix = L"qov.Extensions";
// The module's class is named after what follows "qov.Extensions" and one more character.
constexpr size_t kModuleNameCut = 15;

// A property entry. A null value writes the three-field form, with no value field at all.
struct CProperty
{
    const wchar_t* pszName;
    const wchar_t* pszType;
    const wchar_t* pszAccess;
    const wchar_t* pszValue;
};

// Appends to a string it does not own and keeps no other state, so nothing checks that Begin and
// End are paired; the caller must keep that order.
class CDescriptionWriter
{
public:
    // The string must outlive the writer. The views given to the methods must not point into that
    // string, because an append may move its buffer and leave them dangling before the next append
    // reads them.
    explicit CDescriptionWriter(std::wstring& strText) : m_strText(strText) {}

    // Writes four fields, such as "width<{z}>integer<{z}>getset<{z}>300<{!z!}>". The parentheses
    // matter: += groups from the right, so each append must be closed before the next one can act
    // on the same string. An empty value still leaves its field marker in place, unlike the
    // three-field form.
    void Property(std::wstring_view strName, std::wstring_view strType, std::wstring_view strAccess,
                  std::wstring_view strValue)
    {
        (((m_strText += strName) += kField) += strType) += kField;
        (((m_strText += strAccess) += kField) += strValue) += kPropertyEnd;
    }

    void PropertyWithoutValue(std::wstring_view strName, std::wstring_view strType,
                              std::wstring_view strAccess)
    {
        (((m_strText += strName) += kField) += strType) += kField;
        (m_strText += strAccess) += kPropertyEnd;
    }

    // Writes a whole class from a table, in table order. The table holds plain character pointers,
    // so it suits literals; classes whose values are computed strings use Begin, Property and End
    // directly.
    void Class(std::wstring_view strName, std::initializer_list<CProperty> properties)
    {
        Begin(strName);
        for (const CProperty& property : properties)
        {
            // The test must come before the call to Property, since a string view cannot be made
            // from a null pointer. Only the value may be null; name, type and access are converted
            // unchecked.
            if (property.pszValue)
            {
                Property(property.pszName, property.pszType, property.pszAccess, property.pszValue);
            }
            else
            {
                PropertyWithoutValue(property.pszName, property.pszType, property.pszAccess);
            }
        }
        End();
    }

    // Opens a class: property entries follow until End closes it.
    void Begin(std::wstring_view strName) { (m_strText += strName) += kClassName; }
    void End() { m_strText += kClassEnd; }
    // Gives the same text as Begin followed directly by End, for example
    // "Process<{!!z!!}><{!z!!}>".
    void Empty(std::wstring_view strName) { ((m_strText += strName) += kClassName) += kClassEnd; }
    // Leaves out the class-name marker that Empty writes, so "Network.UDP.Socket" becomes
    // "Network.UDP.Socket<{!z!!}>".
    void Bare(std::wstring_view strName) { (m_strText += strName) += kClassEnd; }

private:
    std::wstring& m_strText;
};

// A folder as the movie expects it: with a trailing "/"; "/" alone when it cannot be found.
std::wstring Folder(const std::wstring& strPath)
{
    // The slash is added without looking at the end of the path: "/tmp" becomes "/tmp/", and an
    // empty path becomes "/".
    return strPath + L"/";
}

constexpr const wchar_t* kSpace = L" ";

} // namespace

std::wstring CCommandsHandler::InitialiseStr() const
{
    std::wstring strText;
    // This only sets aside room so that the many small appends rarely reallocate; a longer text
    // still grows as needed.
    strText.reserve(8192);
    CDescriptionWriter writer(strText);
    CCocoaHelper& cocoa = *CCocoaHelper::GetSingleton();

    writer.Empty(L"Extensions");
    for (const auto& [strName, pPlugin] : m_mapPlugins)
    {
        // Other modules, such as "qov.System", get no entry in the description.
        if (strName.starts_with(kModulePrefix))
        {
            // The length test keeps substr from throwing when the name is just the 14-character
            // prefix, because 15 would lie past its end; the class part is then empty.
            // "qov.Extensions.Hello" gives "Hello", written below as "Extensions.Hello".
            const std::wstring_view strClass =
                strName.size() > kModuleNameCut ? std::wstring_view(strName).substr(kModuleNameCut)
                                                : std::wstring_view();
            writer.Empty(L"Extensions." + std::wstring(strClass));
        }
    }

    // Live values are read while the entry that shows them is written, in this order.
    {
        // Each folder is read once per block, so a plain entry and its Unix twin always show the
        // same text.
        const std::wstring strAppFolder = Folder(CSystem::GetSingleton()->GetCWD());
        const std::wstring strResources = Folder(cocoa.GetResourcePath());
        const std::wstring strTemp = Folder(cocoa.GetDirTemp());
        const std::wstring strBundle = cocoa.GetAppBundle();
        writer.Begin(L"Application");
        writer.Property(L"title", L"string", L"getset", kSpace);
        writer.Property(L"path", L"string", L"ppsv", strAppFolder);
        writer.Property(L"pathUnix", L"string", L"ppsv", strAppFolder);
        writer.Property(L"resourcePath", L"string", L"ppsv", strResources);
        writer.Property(L"tempPath", L"string", L"ppsv", strTemp);
        // The value here is empty text, not null, so the entry keeps its fourth field:
        // "openedFilename<{z}>string<{z}>get<{z}><{!z!}>".
        writer.Property(L"openedFilename", L"string", L"get", L"");
        writer.Property(L"openedFilenameUnix", L"string", L"get", L"");
        writer.Property(L"filename", L"string", L"ppsv", strBundle);
        writer.Property(L"filenameUnix", L"string", L"ppsv", strBundle);
        writer.End();
    }
    {
        const std::wstring strWidth = cocoa.GetScreenWidth();
        const std::wstring strHeight = cocoa.GetScreenHeight();
        const std::wstring strVersion = cocoa.GetOSVersion();
        writer.Begin(L"System");
        writer.Property(L"screenWidth", L"string", L"ppsv", strWidth);
        writer.Property(L"screenHeight", L"string", L"ppsv", strHeight);
        writer.Property(L"localTime", L"string", L"get", L"");
        writer.Property(L"macVerString", L"string", L"ppsv", strVersion);
        writer.End();
    }
    {
        // Four reads serve eight entries, each folder appearing under a plain name and a Unix
        // name.
        const std::wstring strFonts = Folder(cocoa.GetDirFonts());
        const std::wstring strDesktop = Folder(cocoa.GetDirDesktop());
        const std::wstring strTemp = Folder(cocoa.GetDirTemp());
        const std::wstring strPrefs = Folder(cocoa.GetDirPrefs());
        writer.Begin(L"System.Paths");
        writer.Property(L"fonts", L"string", L"ppsv", strFonts);
        writer.Property(L"desktop", L"string", L"ppsv", strDesktop);
        writer.Property(L"temp", L"string", L"ppsv", strTemp);
        writer.Property(L"desktopUnix", L"string", L"ppsv", strDesktop);
        writer.Property(L"tempUnix", L"string", L"ppsv", strTemp);
        writer.Property(L"fontsUnix", L"string", L"ppsv", strFonts);
        writer.Property(L"preferences", L"string", L"ppsv", strPrefs);
        writer.Property(L"preferencesUnix", L"string", L"ppsv", strPrefs);
        writer.End();
    }

    writer.Bare(L"Network.UDP.Socket");
    writer.Bare(L"Network.TCP.Socket");
    // The single space is a real value: these entries have four fields, the last holding one
    // blank.
    writer.Class(L"MacShell", {
                                  {L"exitCode", L"string", L"get", kSpace},
                                  {L"output", L"string", L"get", kSpace},
                                  {L"isRunning", L"boolean", L"get", kSpace},
                              });
    // These classes are announced by name alone, with no properties.
    for (const wchar_t* pszName :
         {L"Process", L"AppleScript", L"Application.Library", L"Encryption", L"Network.Mail",
          L"Image", L"Dialogs", L"Image.ScreenCapture", L"Database", L"Database.MySQL",
          L"Database.SQLite", L"Exception", L"Input", L"Input.Mouse"})
    {
        writer.Empty(pszName);
    }
    writer.Class(L"Dialogs.BrowseFolder", {
                                              {L"defaultDirectory", L"string", L"getset", kSpace},
                                              {L"title", L"string", L"getset", kSpace},
                                          });
    writer.Class(L"Dialogs.BrowseFile", {
                                            {L"defaultDirectory", L"string", L"getset", kSpace},
                                            {L"filterList", L"string", L"getset", kSpace},
                                            {L"title", L"string", L"getset", kSpace},
                                            {L"creatorCode", L"string", L"getset", kSpace},
                                            {L"buttonText", L"string", L"getset", kSpace},
                                            {L"dialogText", L"string", L"getset", kSpace},
                                            {L"allowMultiple", L"boolean", L"getset", kSpace},
                                        });
    writer.Class(L"Dialogs.BrowseFileToSave",
                 {
                     {L"defaultDirectory", L"string", L"getset", kSpace},
                     {L"title", L"string", L"getset", kSpace},
                     {L"creatorCode", L"string", L"getset", kSpace},
                 });
    writer.Class(L"Menu.Main", {
                                   {L"menuType", L"string", L"getset", kSpace},
                               });
    writer.Class(L"Network", {
                                 {L"IPAddress", L"string", L"getset", kSpace},
                                 {L"isPresent", L"string", L"ppsv", L"true"},
                             });
    writer.Empty(L"FileSystem");
    writer.Bare(L"FileSystem.BinaryFile");

    // Named because the same table is written twice, before "@Browser" and after "@Forms". The
    // array behind a named initializer list lives as long as the list itself, so both uses read
    // valid entries.
    const std::initializer_list<CProperty> httpProperties = {
        {L"id", L"integer", L"set", L"-1"},
    };
    writer.Class(L"@HTTP", httpProperties);
    // The values are fixed texts, not read from a running browser: 300 by 200 at position 0, 0,
    // with an id of -1.
    writer.Class(L"@Browser", {
                                  {L"id", L"integer", L"set", L"-1"},
                                  {L"width", L"integer", L"getset", L"300"},
                                  {L"height", L"integer", L"getset", L"200"},
                                  {L"x", L"integer", L"getset", L"0"},
                                  {L"y", L"integer", L"getset", L"0"},
                                  {L"url", L"string", L"getset", L"0"},
                                  {L"visible", L"boolean", L"getset", L"true"},
                                  {L"source", L"string", L"getset", L"0"},
                                  {L"title", L"string", L"get", L"0"},
                                  {L"isBusy", L"boolean", L"get", L"false"},
                                  {L"favorites", L"array", L"get", L"[]"},
                                  {L"userAgent", L"string", L"set", L"0"},
                              });
    // Only id and type carry a value. The null entries take the three-field form, so isCreated
    // becomes "isCreated<{z}>string<{z}>getset<{!z!}>".
    writer.Class(L"@Forms", {
                                {L"id", L"string", L"@set", L"0"},
                                {L"type", L"string", L"@set", L"standard"},
                                {L"isCreated", L"string", L"getset", nullptr},
                                {L"x", L"string", L"getset", nullptr},
                                {L"y", L"string", L"getset", nullptr},
                                {L"width", L"string", L"getset", nullptr},
                                {L"height", L"string", L"getset", nullptr},
                                {L"title", L"string", L"getset", nullptr},
                                {L"visible", L"boolean", L"getset", nullptr},
                            });
    writer.Class(L"@HTTP", httpProperties);
    writer.Class(L"@FTP", {
                              {L"id", L"integer", L"set", L"-1"},
                              {L"initialDir", L"string", L"getset", kSpace},
                              {L"currentDir", L"string", L"getset", kSpace},
                              {L"isConnected", L"boolean", L"getset", kSpace},
                              {L"account", L"string", L"getset", kSpace},
                              {L"async", L"boolean", L"getset", kSpace},
                              {L"error", L"string", L"getset", kSpace},
                              {L"success", L"boolean", L"getset", kSpace},
                              {L"loggerData", L"string", L"getset", kSpace},
                              {L"logger", L"string", L"set", kSpace},
                              {L"isBusy", L"boolean", L"getset", kSpace},
                              {L"lastReply", L"string", L"getset", kSpace},
                              {L"noop", L"string", L"getset", kSpace},
                              {L"passive", L"string", L"getset", kSpace},
                              {L"serverType", L"string", L"getset", kSpace},
                              {L"supportsResume", L"boolean", L"getset", kSpace},
                              {L"timeout", L"string", L"getset", kSpace},
                              {L"transferMode", L"string", L"getset", kSpace},
                              {L"transferTime", L"string", L"getset", kSpace},
                              {L"bytesTransferred", L"string", L"getset", kSpace},
                          });
    writer.Class(L"@QuickTime", {
                                    {L"id", L"integer", L"set", L"-1"},
                                    {L"width", L"integer", L"getset", L"300"},
                                    {L"height", L"integer", L"getset", L"200"},
                                    {L"x", L"integer", L"getset", L"0"},
                                    {L"y", L"integer", L"getset", L"0"},
                                    {L"visible", L"boolean", L"getset", L"0"},
                                    {L"duration", L"string", L"getset", L"0"},
                                    {L"position", L"string", L"getset", L"0"},
                                    {L"isInstalled", L"boolean", L"getset", L"0"},
                                });
    return strText;
}

// Each form gives its name, its kind, an optional mark and the class-end marker. A standard form
// named "main" that reports the asked id gives "main<{!z!}>standard<{!z!}>thisForm<{!z!!}>". With
// no forms the text is empty.
std::wstring CCommandsHandler::InitForms(int nFormID) const
{
    // The asking form is the one whose host object reports the id, whatever its table key.
    // Each form is held while the host's GetFormID runs; one removed meanwhile is left out.
    std::wstring strText;
    for (const int nID : FormIDs())
    {
        // Declared inside the loop, so each form is held for one pass only and let go before the
        // next id is looked up.
        const CFormUse form(*this, nID);
        const CCommandsHandlerForm* pForm = form.Get();
        if (pForm == NULL)
        {
            continue;
        }
        strText += pForm->m_strFormName;
        strText += pForm->m_bTransparent ? L"<{!z!}>transparent" : L"<{!z!}>standard";
        // The loop does not stop at a match, since the remaining forms must still be listed. When
        // no form reports the id, the list simply carries no mark.
        if (pForm->GetFormID() == nFormID)
        {
            strText += L"<{!z!}>thisForm";
        }
        strText += kClassEnd;
    }
    return strText;
}
