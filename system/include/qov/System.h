#pragma once

// File-system operations, C-string conversions, the application's folder and name, and the
// modal message box. Paths go to the system as UTF-8. A path that has no exact UTF-8 form (a
// lone surrogate, a value above U+10FFFF) or that holds U+0000 would name another path; every
// operation refuses it as it does a missing path (nothing happens, false, -1, nothing listed).
// Host thread, except where noted.

#include "qov/SysExport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Message-box flags: exactly one icon and exactly one button set, or-ed together.
constexpr uint32_t QOV_MSGBOX_ICON_MASK = 0x00FF;
constexpr uint32_t QOV_MSGBOX_ICON_QUESTION = 0x0001;
constexpr uint32_t QOV_MSGBOX_ICON_ERROR = 0x0002;
constexpr uint32_t QOV_MSGBOX_ICON_INFO = 0x0004;
constexpr uint32_t QOV_MSGBOX_ICON_WARNING = 0x0008;
constexpr uint32_t QOV_MSGBOX_TYPE_MASK = 0xFF00;
constexpr uint32_t QOV_MSGBOX_TYPE_OK = 0x0100;
constexpr uint32_t QOV_MSGBOX_TYPE_OKCANCEL = 0x0200;
constexpr uint32_t QOV_MSGBOX_TYPE_RETRYCANCEL = 0x0400;
constexpr uint32_t QOV_MSGBOX_TYPE_YESNO = 0x0800;
constexpr uint32_t QOV_MSGBOX_TYPE_YESNOCANCEL = 0x1000;
constexpr uint32_t QOV_MSGBOX_TYPE_ABORTIGNORE = 0x2000;

// Message-box results.
constexpr uint32_t QOV_MSGBOX_RESULT_ABORT = 1;
constexpr uint32_t QOV_MSGBOX_RESULT_CANCEL = 2;
constexpr uint32_t QOV_MSGBOX_RESULT_IGNORE = 4;
constexpr uint32_t QOV_MSGBOX_RESULT_NO = 8;
constexpr uint32_t QOV_MSGBOX_RESULT_OK = 16;
constexpr uint32_t QOV_MSGBOX_RESULT_RETRY = 32;
constexpr uint32_t QOV_MSGBOX_RESULT_YES = 64;
constexpr uint32_t QOV_MSGBOX_RESULT_NONE = 128;

// Alert levels of a message box, from its icon.
enum CSysAlertLevel
{
    QOV_ALERT_STOP = 0,    // error
    QOV_ALERT_NOTE = 1,    // question, information
    QOV_ALERT_CAUTION = 2, // warning
    QOV_ALERT_PLAIN = 3    // no icon
};

// One box as a presenter receives it. vButtons holds the default button's title first, then
// the alternate's, then the other's; it is empty for the single standard button.
struct CSysAlert
{
    std::wstring strHeader;
    std::wstring strMessage;
    std::vector<std::wstring> vButtons;
    CSysAlertLevel nLevel;
    uint32_t nFlags;
};

// Shows the box and answers which button was pressed: 0 default, 1 alternate, 2 other, or -1
// when no box could be shown.
using CSysAlertPresenter = std::function<int(const CSysAlert&)>;

class QOV_EXPORT CSystem
{
public:
    static CSystem* GetSingleton();

    // Copies the file's bytes; nothing happens when the source cannot be opened, or when the
    // destination is the source itself (the same device and inode: another name for it, a
    // link or a hard link to it), which is never emptied. A new destination gets mode 0666
    // less the file-creation mask, an existing one keeps its own.
    void CopyFile(const std::wstring& strSource, const std::wstring& strDestination);
    // True when the path can be opened for reading.
    bool FileExists(const std::wstring& strPath);
    // Size in bytes, or -1 when it cannot be opened or does not fit 32 bits.
    int GetFileSize(const std::wstring& strPath);
    // No work on this platform.
    void GetDirSize(const std::wstring& strPath);
    void GetFileListRecursive(const std::wstring& strFolder, const std::wstring& strPattern,
                              std::vector<std::wstring>& vList);
    std::wstring BrowseFolderPrompt(const std::wstring& strTitle, const std::wstring& strFolder);

    // New C strings the caller releases with delete[]; null when the text cannot be converted.
    char* WideCharStrToCharStr(const wchar_t* pszText);
    wchar_t* CharStrToWideCharStr(const char* pszText);

    // The running application's name (the executable's file name).
    std::wstring GetApplicationName();

    // Pattern "folder/*.ext": appends the paths, relative to the folder, of every entry at any
    // depth whose extension is ext. True when the list is non-empty afterwards. An empty name
    // pattern or "*" is refused with false.
    bool GetFileList(const std::wstring& strPattern, std::vector<std::wstring>& vList);

    void MakeDir(const std::wstring& strPath);
    void SetCWD(const std::wstring& strPath);
    void DeleteFile(const std::wstring& strPath);

    // Modal: blocks until the user answers. Returns a QOV_MSGBOX_RESULT_* value. When no box
    // can be shown, title and message go to standard error and the answer is the one for
    // "any other answer" (an OK/Cancel box counts as Cancel). pParent is ignored.
    uint32_t ShowMessageBox(const std::wstring& strMessage, const std::wstring& strTitle,
                            uint32_t nFlags, void* pParent) const;
    // Replaces the platform's box (an empty function restores it). For hosts with their own
    // interface, and for tests. Not for use while a box is showing.
    void SetAlertPresenter(CSysAlertPresenter presenter);

    // True when anything exists at the path.
    bool DirExists(const std::wstring& strPath);
    // A recursive copy: into an existing destination folder under the source's last
    // component, else to the destination path. Links are copied as links, always: the source
    // is walked with descriptors, each entry opened without following a link and checked to
    // be what was examined, so a folder swapped for a link meanwhile is not followed. Inside
    // the copy a link already at a destination name is left as it is. Nothing is copied when
    // the destination is the source folder or lies below it, or a file is copied onto itself
    // (compared by device and inode). FIFOs, sockets and devices are passed over.
    void CopyDir(const std::wstring& strSource, const std::wstring& strDestination);
    // Removes the tree; a missing path does nothing. Links are removed, not followed. As with
    // rm, a path ending in "." or "..", and the root folder, are left alone.
    void DeleteDir(const std::wstring& strPath);

    // The folder that holds the running application, without a trailing "/".
    std::wstring GetCWD() const;
    // Appends the names of the sub-folders (links to folders count); always true.
    bool GetDirList(const std::wstring& strFolder, std::vector<std::wstring>& vList);

    CSystem(const CSystem&) = delete;
    CSystem& operator=(const CSystem&) = delete;

private:
    CSystem() = default;

    CSysAlertPresenter m_fnPresenter;
};

// 0 done, -1 the folder cannot be opened, -2 empty path.
QOV_EXPORT int scanDir(const char* pszFolder, std::vector<std::wstring>& vList);
