#pragma once

// The mounted volumes a user would see, from the mount table of this process's mount
// namespace, and their sizes. Text is UTF-8 as the system gives it.

#include "PlatformExport.h"

#include <cstdint>
#include <string>
#include <vector>

struct CPlatformVolume
{
    // The file system's label; without one, the mount point's last component ("/" for the
    // root).
    std::string strName;
    std::string strMountPoint;
};

class QOV_PLATFORM_EXPORT CPlatformVolumes
{
public:
    // Appends the volumes in mount-table order. Left out: pseudo file systems (proc, sysfs,
    // tmpfs, devtmpfs, cgroup, ...) except network ones, swap, and every further mount of a
    // device already listed (bind mounts). Appends nothing when the table cannot be read.
    // Labels are probed on the device, which needs read access to it. Any thread.
    static void List(std::vector<CPlatformVolume>& vVolumes);

    // Sizes of the file system mounted at the path: nFree what an unprivileged user may
    // still write (the root reserve left out), nTotal its capacity. False when it cannot be
    // asked. A network file system that does not answer blocks the call.
    static bool GetSpace(const std::string& strMountPoint, uint64_t& nFree, uint64_t& nTotal);
};
