#include "qov/System.h"

#include "DirEnumerator.h"
#include "SysFile.h"
#include "qov/SysStringHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{

constexpr int QOV_COPY_STEP = 2048;

fs::path PathOf(const std::wstring& strPath)
{
    return fs::path(CSysStringHelper::GetSingleton()->ToUTF8(strPath));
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

// A regular file's content as cp writes it: a new file gets the source's permission bits less
// the file-creation mask, an existing one keeps its own. (filesystem::copy_file would give
// either the source's bits unmasked, and so could open up a private file.)
void CopyRegularFile(const fs::path& source, const fs::path& destination, mode_t nMode)
{
    const int nSource = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (nSource < 0)
    {
        return;
    }
    const int nDestination =
        open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, nMode & 0777);
    if (nDestination >= 0)
    {
        char buffer[65536];
        bool bFailed = false;
        while (!bFailed)
        {
            const ssize_t nRead = read(nSource, buffer, sizeof buffer);
            if (nRead < 0 && errno == EINTR)
            {
                continue;
            }
            if (nRead <= 0)
            {
                break;
            }
            for (ssize_t nDone = 0; nDone < nRead && !bFailed;)
            {
                const ssize_t nWritten = write(nDestination, buffer + nDone, nRead - nDone);
                if (nWritten < 0 && errno != EINTR)
                {
                    bFailed = true;
                }
                nDone += nWritten > 0 ? nWritten : 0;
            }
        }
        close(nDestination);
    }
    close(nSource);
}

// One step of cp -r: links are copied as links, folders entry by entry, regular files by
// content. A failing entry is passed over and the rest still copied. Sockets, FIFOs and
// devices are passed over too: reading a FIFO would block forever.
void CopyEntry(const fs::path& source, const fs::path& destination)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(source, error);
    if (error)
    {
        return;
    }
    if (fs::is_symlink(status))
    {
        fs::copy_symlink(source, destination, error);
    }
    else if (fs::is_directory(status))
    {
        // A new folder, like a new file, gets the source's bits less the file-creation mask,
        // but stays open to its owner until it is filled, as with cp.
        const mode_t nMode = static_cast<mode_t>(status.permissions()) & 0777;
        bool bMade = false;
        if (!fs::is_directory(destination, error))
        {
            if (mkdir(destination.c_str(), nMode | S_IRWXU) != 0)
            {
                return;
            }
            bMade = true;
        }
        fs::directory_iterator it(source, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error))
        {
            CopyEntry(it->path(), destination / it->path().filename());
        }
        struct stat info
        {
        };
        if (bMade && (nMode & S_IRWXU) != S_IRWXU && stat(destination.c_str(), &info) == 0)
        {
            chmod(destination.c_str(), (info.st_mode & 0777) & ~(S_IRWXU & ~nMode));
        }
    }
    else if (fs::is_regular_file(status))
    {
        CopyRegularFile(source, destination, static_cast<mode_t>(status.permissions()));
    }
}

// True when the destination lies inside the source folder or is the folder itself: a copy
// there would copy its own output without end.
bool IsInside(const fs::path& destination, const fs::path& source)
{
    std::error_code error;
    const fs::path sourceReal = fs::canonical(source, error);
    if (error)
    {
        return false;
    }
    const fs::path destinationReal = fs::weakly_canonical(destination, error);
    if (error)
    {
        return false;
    }
    auto itSource = sourceReal.begin();
    auto itDestination = destinationReal.begin();
    for (; itSource != sourceReal.end(); ++itSource, ++itDestination)
    {
        if (itDestination == destinationReal.end() || *itSource != *itDestination)
        {
            return false;
        }
    }
    return true;
}

} // namespace

void CSystem::CopyFile(const std::wstring& strSource, const std::wstring& strDestination)
{
    CSysFile source;
    if (!source.Open(strSource, L"rb"))
    {
        return;
    }
    CSysFile destination;
    if (!destination.Open(strDestination, L"wb"))
    {
        return;
    }
    unsigned char buffer[QOV_COPY_STEP];
    for (int nRead = source.Read(buffer, QOV_COPY_STEP); nRead > 0;
         nRead = source.Read(buffer, QOV_COPY_STEP))
    {
        destination.Write(buffer, nRead);
    }
    destination.Close();
    source.Close();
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
    mkdir(CSysStringHelper::GetSingleton()->ToUTF8(strPath).c_str(), 0750);
}

void CSystem::SetCWD(const std::wstring& strPath)
{
    if (chdir(CSysStringHelper::GetSingleton()->ToUTF8(strPath).c_str()) != 0)
    {
        return;
    }
}

void CSystem::DeleteFile(const std::wstring& strPath)
{
    unlink(CSysStringHelper::GetSingleton()->ToUTF8(strPath).c_str());
}

bool CSystem::DirExists(const std::wstring& strPath)
{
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
    std::error_code error;
    if (source.empty() || destination.empty() || !fs::exists(fs::symlink_status(source, error)))
    {
        return;
    }
    if (fs::is_directory(destination, error))
    {
        destination /= LastComponent(source);
    }
    if (fs::is_directory(fs::symlink_status(source, error)) && IsInside(destination, source))
    {
        return;
    }
    CopyEntry(source, destination);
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
