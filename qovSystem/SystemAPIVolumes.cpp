// Storage volumes, addressed by their zero-based position in the platform's volume list.
// Every operation reads the list again, so positions follow mounts made between calls.
#include "SystemAPI.h"

#include "PlatformVolumes.h"
#include "qov/SysStringHelper.h"

#include <cstdint>

namespace
{

std::vector<CPlatformVolume> Volumes()
{
    std::vector<CPlatformVolume> vVolumes;
    CPlatformVolumes::List(vVolumes);
    return vVolumes;
}

// The drive text is one character; a digit addresses the positions 0 to 9, any other
// character position 0. -1 for a text of another length.
int DrivePosition(const std::wstring& strDrive)
{
    if (strDrive.length() != 1)
    {
        return -1;
    }
    return CSysStringHelper::GetSingleton()->ToInt(strDrive);
}

// In units of 1024 bytes; "0" when the drive names no volume or its sizes cannot be read.
std::wstring SpaceText(const std::wstring& strDrive, bool bFree)
{
    const int nPosition = DrivePosition(strDrive);
    const std::vector<CPlatformVolume> vVolumes = Volumes();
    uint64_t nFree = 0;
    uint64_t nTotal = 0;
    if (nPosition < 0 || static_cast<size_t>(nPosition) >= vVolumes.size() ||
        !CPlatformVolumes::GetSpace(vVolumes[nPosition].strMountPoint, nFree, nTotal))
    {
        return L"0";
    }
    const uint64_t nBytes = bFree ? nFree : nTotal;
    return CSysStringHelper::GetSingleton()->Format(L"%llu",
                                                    static_cast<unsigned long long>(nBytes >> 10));
}

} // namespace

std::wstring CSystemAPI::onGetNumberOfVolumes()
{
    return CSysStringHelper::GetSingleton()->FromInt(static_cast<int>(Volumes().size()));
}

// The name in double quotes; empty text for a position with no volume. Names are decoded as
// UTF-8; one that is not well-formed UTF-8 comes back as two quotes with nothing between.
std::wstring CSystemAPI::onGetVolumeName(int nIndex)
{
    const std::vector<CPlatformVolume> vVolumes = Volumes();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= vVolumes.size())
    {
        return L"";
    }
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    const std::string& strBytes = vVolumes[nIndex].strName;
    std::wstring strName;
    if (!pHelper->FromExactUTF8(strBytes, strName))
    {
        strName.clear();
    }
    return L"\"" + strName + L"\"";
}

std::wstring CSystemAPI::onGetFreeSpace(const std::wstring& strDrive)
{
    return SpaceText(strDrive, true);
}

// A drive text that is not one character long answers "0", as for the free space.
std::wstring CSystemAPI::onGetTotalSpace(const std::wstring& strDrive)
{
    return SpaceText(strDrive, false);
}
