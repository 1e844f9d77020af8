// Volumes from libmount's reading of /proc/self/mountinfo; sizes from statvfs.
#include "PlatformVolumes.h"

#include <libmount/libmount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace
{

using CTablePtr = std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)>;
using CIterPtr = std::unique_ptr<libmnt_iter, decltype(&mnt_free_iter)>;
using CCachePtr = std::unique_ptr<libmnt_cache, decltype(&mnt_unref_cache)>;

// Swap is ruled out first; the netfs test then overrides the pseudo test.
bool IsVolume(libmnt_fs* pFs)
{
    if (mnt_fs_is_swaparea(pFs))
    {
        return false;
    }
    // A network share is a volume to the user, whatever libmount's pseudo list says.
    return mnt_fs_is_netfs(pFs) || !mnt_fs_is_pseudofs(pFs);
}

// What identifies the file system behind a mount: its device number, else its source.
std::string DeviceKey(libmnt_fs* pFs)
{
    // Zero means that no device number is known. The prefixes keep the two kinds of key apart:
    // device 8:1 is the number 2049 and gives "dev:2049".
    const dev_t device = mnt_fs_get_devno(pFs);
    if (device != 0)
    {
        return "dev:" + std::to_string(static_cast<unsigned long long>(device));
    }
    const char* pszSource = mnt_fs_get_source(pFs);
    return std::string("src:") + (pszSource ? pszSource : "");
}

// Trailing slashes go first, so "/mnt/data/" gives "data". The root stays "/", as the loop keeps
// at least one character, and a text without a slash comes back whole.
std::string LastComponent(const std::string& strPath)
{
    std::string strTrimmed = strPath;
    while (strTrimmed.size() > 1 && strTrimmed.back() == '/')
    {
        strTrimmed.pop_back();
    }
    if (strTrimmed == "/")
    {
        return strTrimmed;
    }
    const size_t nSlash = strTrimmed.rfind('/');
    return nSlash == std::string::npos ? strTrimmed : strTrimmed.substr(nSlash + 1);
}

// The label of a block device, probed through the cache; empty without one.
std::string Label(libmnt_cache* pCache, libmnt_fs* pFs)
{
    const char* pszDevice = mnt_fs_get_srcpath(pFs);
    struct stat info = {};
    // The tests run from left to right, so stat sees only a path under /dev/, and only a block
    // device gets probed.
    if (!pCache || !pszDevice || std::strncmp(pszDevice, "/dev/", 5) != 0 ||
        stat(pszDevice, &info) != 0 || !S_ISBLK(info.st_mode))
    {
        return {};
    }
    // The cache owns the returned text; it is copied into the result and must not be freed here.
    const char* pszLabel = mnt_cache_find_tag_value(pCache, pszDevice, "LABEL");
    return pszLabel ? pszLabel : "";
}

} // namespace

// Appends to the vector without clearing it, and leaves it as it was when the mount table cannot
// be read. Entries come in table order.
void CPlatformVolumes::List(std::vector<CPlatformVolume>& vVolumes)
{
    CTablePtr pTable(mnt_new_table(), &mnt_unref_table);
    CIterPtr pIter(mnt_new_iter(MNT_ITER_FORWARD), &mnt_free_iter);
    if (!pTable || !pIter || mnt_table_parse_file(pTable.get(), "/proc/self/mountinfo") != 0)
    {
        return;
    }
    // A null cache is tolerated: Label then returns nothing and the names come from the mount
    // points.
    CCachePtr pCache(mnt_new_cache(), &mnt_unref_cache);

    std::set<std::string> setDevices;
    libmnt_fs* pFs = nullptr;
    while (mnt_table_next_fs(pTable.get(), pIter.get(), &pFs) == 0)
    {
        const char* pszTarget = mnt_fs_get_target(pFs);
        // The insert comes last, so that an entry skipped for another reason does not claim its
        // device. A file system mounted twice, as with a bind mount, is listed once, at its first
        // mount point.
        if (!pszTarget || !IsVolume(pFs) || !setDevices.insert(DeviceKey(pFs)).second)
        {
            continue;
        }
        CPlatformVolume volume;
        volume.strMountPoint = pszTarget;
        volume.strName = Label(pCache.get(), pFs);
        if (volume.strName.empty())
        {
            volume.strName = LastComponent(volume.strMountPoint);
        }
        vVolumes.push_back(std::move(volume));
    }
}

bool CPlatformVolumes::GetSpace(const std::string& strMountPoint, uint64_t& nFree, uint64_t& nTotal)
{
    struct statvfs info = {};
    if (strMountPoint.empty() || statvfs(strMountPoint.c_str(), &info) != 0)
    {
        return false;
    }
    // f_bavail leaves out the blocks reserved for root, so free and used space need not add up to
    // the total. Both counts are in units of f_frsize: 1000 blocks of 4096 make 4096000 bytes. The
    // cast makes the product 64 bits wide.
    nFree = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    nTotal = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    return true;
}
