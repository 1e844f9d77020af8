#pragma once

// The platform work behind the System module's commands. One object per command execution;
// no state. Each subject has its own source file: SystemAPIAudio, SystemAPIDisplay,
// SystemAPIVolumes, SystemAPIProcesses, SystemAPIPower and SystemAPIClock.

#include <string>
#include <vector>

class CSystemAPI
{
public:
    CSystemAPI() = default;
    ~CSystemAPI() = default;

    // Audio volume: the default output's level, low 16 bits left, high 16 bits right,
    // 0x0100 full volume per channel.
    std::wstring onGetMasterVolume();
    void onSetMasterVolume(const std::vector<std::wstring>& vParams);
    std::wstring onGetWaveVolume();
    void onSetWaveVolume(const std::vector<std::wstring>& vParams);

    // Display: "width,height,bpp" of the main display; the modes as an array text.
    std::wstring onGetResolution();
    bool onSetResolution(const std::vector<std::wstring>& vParams);
    std::wstring onGetDisplayModes();

    // Storage volumes, in mount-table order.
    std::wstring onGetNumberOfVolumes();
    std::wstring onGetVolumeName(int nIndex);
    std::wstring onGetFreeSpace(const std::wstring& strDrive);
    std::wstring onGetTotalSpace(const std::wstring& strDrive);

    // Processes.
    void onExecute(const std::vector<std::wstring>& vParams);
    void onExecuteUnicode(const std::vector<std::wstring>& vParams);
    std::wstring onExecuteStdOut(const std::vector<std::wstring>& vParams);

    // Power: "ask" in the first argument asks first, with the second as the message.
    void onShutdown(const std::vector<std::wstring>& vParams);
    void onRestart(const std::vector<std::wstring>& vParams);

    // Clock and memory.
    std::wstring onGetLocalTime();
    std::wstring onGetRAMSize();
};
