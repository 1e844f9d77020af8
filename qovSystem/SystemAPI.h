#pragma once

// The platform work behind the System module's commands. One object per command execution;
// no state. Each subject has its own source file: SystemAPIAudio, SystemAPIDisplay,
// SystemAPIVolumes, SystemAPIProcesses, SystemAPIPower and SystemAPIClock.
//
// Lists are the command's arguments, already cut to what the operation reads (see
// CommandsPluginSystem.h); the sizes stated below are asserted, since only our own code can
// break them. Host thread; several operations block it, as noted.

#include <cstddef>
#include <string>
#include <vector>

// Bytes of a command's output that execStdOut keeps.
constexpr std::size_t QOV_EXEC_OUTPUT_LIMIT = 64u * 1024u * 1024u;

class CSystemAPI
{
public:
    CSystemAPI() = default;
    ~CSystemAPI() = default;

    // Audio volume: the default output's level, low 16 bits left, high 16 bits right,
    // 0x0100 full volume per channel. Setters take exactly one entry, the level in decimal.
    std::wstring onGetMasterVolume();
    void onSetMasterVolume(const std::vector<std::wstring>& vParams);
    std::wstring onGetWaveVolume();
    void onSetWaveVolume(const std::vector<std::wstring>& vParams);

    // Display: "width,height,bpp" of the main display; the modes as an array text.
    // onSetResolution takes at least two entries, width and height.
    std::wstring onGetResolution();
    bool onSetResolution(const std::vector<std::wstring>& vParams);
    std::wstring onGetDisplayModes();

    // Storage volumes, in mount-table order.
    std::wstring onGetNumberOfVolumes();
    std::wstring onGetVolumeName(int nIndex);
    std::wstring onGetFreeSpace(const std::wstring& strDrive);
    std::wstring onGetTotalSpace(const std::wstring& strDrive);

    // Processes. Each takes at least one entry and reads only the first.
    //
    // Opens the path (document, folder, application or URL) with the desktop's default
    // handler, without a shell; returns once the opener has started. Nothing is reported.
    void onExecute(const std::vector<std::wstring>& vParams);
    // The same as onExecute.
    void onExecuteUnicode(const std::vector<std::wstring>& vParams);
    // Runs the shell command line and returns what it wrote to standard output, decoded as
    // UTF-8 with U+FFFD for each ill-formed sequence (and U+0000 left out): everything, up to
    // QOV_EXEC_OUTPUT_LIMIT bytes; of a longer output the whole characters within the limit
    // (the rest is read and dropped). The command reads /dev/null. Blocks until it ends. An empty
    // line runs nothing; a line that cannot be given to the shell as it stands (a lone surrogate,
    // U+0000) runs nothing either. Both, and a shell that cannot be started, give the empty text.
    std::wstring onExecuteStdOut(const std::vector<std::wstring>& vParams);

    // Power: asks logind to power off or reboot. The first entry is the mode: exactly "ask"
    // first shows an OK/Cancel box with the second entry (then required) as its message and
    // blocks until it is answered; only OK sends the request. Any other mode sends at once.
    // Failures are silent.
    void onShutdown(const std::vector<std::wstring>& vParams);
    void onRestart(const std::vector<std::wstring>& vParams);

    // The local time of day as "%k:%M": always five characters, " 9:05", "23:59".
    std::wstring onGetLocalTime();
    // Always the empty text.
    std::wstring onGetRAMSize();
};
