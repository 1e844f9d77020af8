// Audio volume. (Until the PulseAudio backend lands: the failure values.)
#include "SystemAPI.h"

std::wstring CSystemAPI::onGetMasterVolume() { return L"0"; }
void CSystemAPI::onSetMasterVolume(const std::vector<std::wstring>&) {}
std::wstring CSystemAPI::onGetWaveVolume() { return L"0"; }
void CSystemAPI::onSetWaveVolume(const std::vector<std::wstring>&) {}
