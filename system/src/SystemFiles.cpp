#include "qov/System.h"

#include "DirEnumerator.h"
#include "SysFile.h"
#include "SysPath.h"
#include "qov/SysStringHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr size_t QOV_COPY_STEP = 65536;

// The path as the system names it; empty when it has no such name (see SysPathToNative),
// which every caller refuses like a missing path.
fs::path PathOf(const std::wstring& strPath)
{
    std::string strNative;
    return SysPathToNative(strPath, strNative) ? fs::path(strNative) : fs::path();
}

// The last component of a path, ignoring trailing "/" as cp does ("a/b/" gives "b").
fs::path LastComponent(const fs::path& path)
{
    std::string strPath = path.string();
    while (strPath.size() > 1 && strPath.back() == '/')
    {
        strPath.pop_back();
    }
    return fs::path(strPath).filename();
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Closes a descriptor when it goes out of scope.
class CFd
{
public:
    explicit CFd(int nFd) : m_nFd(nFd) {}
    ~CFd()
    {
        if (m_nFd >= 0)
        {
            close(m_nFd);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;

    int Get() const { return m_nFd; }

private:
    int m_nFd;
};

// Copies the bytes of one open file to another; stops at the first failing write.
void CopyContent(int nSource, int nDestination)
{
    std::unique_ptr<char[]> pBuffer(new (std::nothrow) char[QOV_COPY_STEP]);
    if (!pBuffer)
    {
        return;
    }
    for (;;)
    {
        const ssize_t nRead = read(nSource, pBuffer.get(), QOV_COPY_STEP);
        if (nRead < 0 && errno == EINTR)
        {
            continue;
        }
        if (nRead <= 0)
        {
            return;
        }
        for (ssize_t nDone = 0; nDone < nRead;)
        {
            const ssize_t nWritten = write(nDestination, pBuffer.get() + nDone, nRead - nDone);
            if (nWritten < 0 && errno == EINTR)
            {
                continue;
            }
            if (nWritten <= 0)
            {
                return;
            }
            nDone += nWritten;
        }
    }
}

// Writes the open source's bytes to the destination, named relative to nFolder. The
// destination is opened without emptying it and checked first: when it is the source itself
// (a name, a link or a hard link to it) it is left alone, so a file is never emptied onto
// itself. A new file gets nMode less the file-creation mask, an existing one keeps its own
// bits (as cp does; filesystem::copy_file would give the source's bits unmasked, and so could
// open up a private file). nFlags adds O_NOFOLLOW where the destination must not be a link.
void CopyOpenFile(int nSource, const struct stat& source, int nFolder, const char* pszDestination,
                  mode_t nMode, int nFlags)
{
    const CFd destination(
        openat(nFolder, pszDestination, O_WRONLY | O_CREAT | O_CLOEXEC | nFlags, nMode & 0777));
    struct stat info
    {
    };
    if (destination.Get() < 0 || fstat(destination.Get(), &info) != 0 || SameFile(info, source))
    {
        return;
    }
    if (S_ISREG(info.st_mode) && ftruncate(destination.Get(), 0) != 0)
    {
        return;
    }
    CopyContent(nSource, destination.Get());
}

// One step of cp -r over descriptors, so that what is checked is what is read: each entry is
// examined without following a link (fstatat with AT_SYMLINK_NOFOLLOW) and opened with
// O_NOFOLLOW, and what was opened must be what was examined. A link swapped in meanwhile then
// fails to open instead of being followed. Links are copied as links, folders entry by entry,
// regular files by content. A failing entry is passed over and the rest still copied.
// Sockets, FIFOs and devices are passed over too: reading a FIFO would block forever. Inside
// the copy, destination entries are not followed either: a link there is left as it is.
void CopyEntry(int nSourceFolder, const char* pszSource, int nDestinationFolder,
               const char* pszDestination, int nDestinationFlags);

// False when the entry changed between its examination and its opening; nothing is copied
// then.
bool CopyEntryOnce(int nSourceFolder, const char* pszSource, int nDestinationFolder,
                   const char* pszDestination, int nDestinationFlags)
{
    struct stat info
    {
    };
    if (fstatat(nSourceFolder, pszSource, &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        return true;
    }
    if (S_ISLNK(info.st_mode))
    {
        std::string strTarget(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t nLength =
            readlinkat(nSourceFolder, pszSource, strTarget.data(), strTarget.size());
        if (nLength < 0 || static_cast<size_t>(nLength) >= strTarget.size())
        {
            return nLength >= 0 || errno != EINVAL; // EINVAL: no longer a link
        }
        strTarget.resize(static_cast<size_t>(nLength));
        // A link that cannot be made is passed over, as is any entry that cannot be copied.
        if (symlinkat(strTarget.c_str(), nDestinationFolder, pszDestination) != 0)
        {
            return true;
        }
    }
    else if (S_ISDIR(info.st_mode))
    {
        const CFd folder(
            openat(nSourceFolder, pszSource, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened
        {
        };
        if (folder.Get() < 0 || fstat(folder.Get(), &opened) != 0 || !SameFile(opened, info))
        {
            return folder.Get() < 0 && errno != ELOOP && errno != ENOTDIR;
        }
        // A new folder, like a new file, gets the source's bits less the file-creation mask,
        // but stays open to its owner until it is filled, as with cp.
        const mode_t nMode = info.st_mode & 0777;
        const bool bMade = mkdirat(nDestinationFolder, pszDestination, nMode | S_IRWXU) == 0;
        const CFd copy(openat(nDestinationFolder, pszDestination,
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC | nDestinationFlags));
        if (copy.Get() < 0)
        {
            return true;
        }
        const int nList = dup(folder.Get());
        DIR* pList = nList >= 0 ? fdopendir(nList) : nullptr;
        if (!pList)
        {
            if (nList >= 0)
            {
                close(nList);
            }
            return true;
        }
        std::vector<std::string> vNames;
        while (const dirent* pEntry = readdir(pList))
        {
            const std::string strName = pEntry->d_name;
            if (strName != "." && strName != "..")
            {
                vNames.push_back(strName);
            }
        }
        closedir(pList);
        for (const std::string& strName : vNames)
        {
            CopyEntry(folder.Get(), strName.c_str(), copy.Get(), strName.c_str(), O_NOFOLLOW);
        }
        struct stat made
        {
        };
        if (bMade && (nMode & S_IRWXU) != S_IRWXU && fstat(copy.Get(), &made) == 0)
        {
            fchmod(copy.Get(), (made.st_mode & 0777) & ~(S_IRWXU & ~nMode));
        }
    }
    else if (S_ISREG(info.st_mode))
    {
        // O_NONBLOCK: a FIFO swapped in would otherwise block the open.
        const CFd file(
            openat(nSourceFolder, pszSource, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened
        {
        };
        if (file.Get() < 0 || fstat(file.Get(), &opened) != 0 || !SameFile(opened, info) ||
            !S_ISREG(opened.st_mode))
        {
            return file.Get() < 0 && errno != ELOOP;
        }
        fcntl(file.Get(), F_SETFL, 0);
        CopyOpenFile(file.Get(), opened, nDestinationFolder, pszDestination, info.st_mode,
                     nDestinationFlags);
    }
    return true;
}

void CopyEntry(int nSourceFolder, const char* pszSource, int nDestinationFolder,
               const char* pszDestination, int nDestinationFlags)
{
    // An entry swapped meanwhile is examined again; one that keeps changing is passed over.
    for (int nTry = 0; nTry < 8; ++nTry)
    {
        if (CopyEntryOnce(nSourceFolder, pszSource, nDestinationFolder, pszDestination,
                          nDestinationFlags))
        {
            return;
        }
    }
}

// True when the folder named by the path, or any folder above it, is the folder source
// (device and inode, so a link or another spelling of the name changes nothing). The path
// need not exist: the search starts at the nearest folder that does, as a copy there would
// be made below it.
bool IsAtOrBelow(const fs::path& path, const struct stat& source)
{
    fs::path existing = path;
    int nFolder = -1;
    for (;;)
    {
        nFolder =
            open(existing.empty() ? "." : existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (nFolder >= 0 || existing.empty() || existing == existing.root_path())
        {
            break;
        }
        existing = existing.parent_path();
    }
    if (nFolder < 0)
    {
        return false;
    }
    for (;;)
    {
        struct stat info
        {
        };
        if (fstat(nFolder, &info) != 0)
        {
            close(nFolder);
            return false;
        }
        if (SameFile(info, source))
        {
            close(nFolder);
            return true;
        }
        const int nParent = openat(nFolder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(nFolder);
        struct stat parent
        {
        };
        if (nParent < 0 || fstat(nParent, &parent) != 0 || SameFile(parent, info))
        {
            // The root: its ".." is itself.
            if (nParent >= 0)
            {
                close(nParent);
            }
            return false;
        }
        nFolder = nParent;
    }
}

} // namespace

void CSystem::CopyFile(const std::wstring& strSource, const std::wstring& strDestination)
{
    std::string strFrom;
    std::string strTo;
    if (!SysPathToNative(strSource, strFrom) || !SysPathToNative(strDestination, strTo))
    {
        return;
    }
    const CFd source(open(strFrom.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info
    {
    };
    if (source.Get() < 0 || fstat(source.Get(), &info) != 0)
    {
        return;
    }
    CopyOpenFile(source.Get(), info, AT_FDCWD, strTo.c_str(), 0666, 0);
}

bool CSystem::FileExists(const std::wstring& strPath)
{
    CSysFile file;
    if (!file.Open(strPath, L"r"))
    {
        return false;
    }
    file.Close();
    return true;
}

int CSystem::GetFileSize(const std::wstring& strPath)
{
    CSysFile file;
    if (!file.Open(strPath, L"rb"))
    {
        return -1;
    }
    return file.Seek(0, QOV_SEEK_END);
}

void CSystem::GetDirSize(const std::wstring&) {}

void CSystem::GetFileListRecursive(const std::wstring&, const std::wstring&,
                                   std::vector<std::wstring>&)
{
}

std::wstring CSystem::BrowseFolderPrompt(const std::wstring&, const std::wstring&)
{
    return L"";
}

bool CSystem::GetFileList(const std::wstring& strPattern, std::vector<std::wstring>& vList)
{
    const size_t nSlash = strPattern.rfind(L'/');
    const std::wstring strFolder =
        nSlash == std::wstring::npos ? strPattern : strPattern.substr(0, nSlash);
    std::wstring strName =
        nSlash == std::wstring::npos ? strPattern : strPattern.substr(nSlash + 1);
    // Neither says which extension is wanted.
    if (strName.empty() || strName == L"*")
    {
        return false;
    }
    if (strName.rfind(L"*.", 0) == 0)
    {
        strName.erase(0, 2);
    }
    return CDirEnumerator::GetSingleton()->FindFiles(strFolder, strName, vList);
}

void CSystem::MakeDir(const std::wstring& strPath)
{
    std::string strNative;
    if (SysPathToNative(strPath, strNative))
    {
        mkdir(strNative.c_str(), 0750);
    }
}

void CSystem::SetCWD(const std::wstring& strPath)
{
    std::string strNative;
    if (SysPathToNative(strPath, strNative) && chdir(strNative.c_str()) != 0)
    {
        return;
    }
}

void CSystem::DeleteFile(const std::wstring& strPath)
{
    std::string strNative;
    if (SysPathToNative(strPath, strNative))
    {
        unlink(strNative.c_str());
    }
}

bool CSystem::DirExists(const std::wstring& strPath)
{
    // The C string would end at a U+0000 and name a shorter path.
    if (strPath.find(L'\0') != std::wstring::npos)
    {
        return false;
    }
    std::unique_ptr<char[]> pszPath(WideCharStrToCharStr(strPath.c_str()));
    if (!pszPath)
    {
        return false;
    }
    struct stat info
    {
    };
    return stat(pszPath.get(), &info) == 0;
}

void CSystem::CopyDir(const std::wstring& strSource, const std::wstring& strDestination)
{
    const fs::path source = PathOf(strSource);
    fs::path destination = PathOf(strDestination);
    struct stat info
    {
    };
    if (source.empty() || destination.empty() ||
        fstatat(AT_FDCWD, source.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        return;
    }
    std::error_code error;
    if (fs::is_directory(destination, error))
    {
        destination /= LastComponent(source);
    }
    // As cp refuses it: a folder copied into itself or below itself would copy its own copy
    // without end. (A file copied onto itself is refused where its destination is opened.)
    if (S_ISDIR(info.st_mode) && IsAtOrBelow(destination, info))
    {
        return;
    }
    CopyEntry(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), 0);
}

void CSystem::DeleteDir(const std::wstring& strPath)
{
    // The existence test goes by the UTF-8 path that is removed, not by DirExists: under the
    // C locale DirExists cannot represent a non-ASCII path, and stat misses a dangling link.
    const fs::path path = PathOf(strPath);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (path.empty() || !fs::exists(status))
    {
        return;
    }
    // As rm refuses them: a last component "." or "..", and the root folder (a link to it is
    // only a link).
    const fs::path last = LastComponent(path);
    if (last == "." || last == "..")
    {
        return;
    }
    if (!fs::is_symlink(status) && fs::canonical(path, error) == "/")
    {
        return;
    }
    fs::remove_all(path, error);
}

bool CSystem::GetDirList(const std::wstring& strFolder, std::vector<std::wstring>& vList)
{
    if (strFolder.find(L'\0') != std::wstring::npos)
    {
        return true;
    }
    std::unique_ptr<char[]> pszFolder(WideCharStrToCharStr(strFolder.c_str()));
    if (pszFolder)
    {
        scanDir(pszFolder.get(), vList);
    }
    return true;
}

int scanDir(const char* pszFolder, std::vector<std::wstring>& vList)
{
    if (!pszFolder || pszFolder[0] == '\0')
    {
        return -2;
    }
    std::error_code error;
    fs::directory_iterator it(pszFolder, error);
    if (error)
    {
        return -1;
    }
    CSystem* pSystem = CSystem::GetSingleton();
    for (; !error && it != fs::directory_iterator(); it.increment(error))
    {
        // status() follows links, so a link to a folder counts as a folder.
        std::error_code statusError;
        if (!fs::is_directory(it->status(statusError)) || statusError)
        {
            continue;
        }
        std::unique_ptr<wchar_t[]> pszName(
            pSystem->CharStrToWideCharStr(it->path().filename().c_str()));
        if (pszName)
        {
            vList.push_back(pszName.get());
        }
    }
    return 0;
}
