// Storage volumes. (Until the mount-table backend lands: the failure values.)
#include "SystemAPI.h"

std::wstring CSystemAPI::onGetNumberOfVolumes() { return L"0"; }
std::wstring CSystemAPI::onGetVolumeName(int) { return L""; }
std::wstring CSystemAPI::onGetFreeSpace(const std::wstring&) { return L"0"; }
std::wstring CSystemAPI::onGetTotalSpace(const std::wstring&) { return L"0"; }
