// Display resolution and modes. (Until the RandR backend lands: the failure values.)
#include "SystemAPI.h"

std::wstring CSystemAPI::onGetResolution() { return L""; }
bool CSystemAPI::onSetResolution(const std::vector<std::wstring>&) { return false; }
std::wstring CSystemAPI::onGetDisplayModes() { return L"[]"; }
