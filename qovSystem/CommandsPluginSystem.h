#pragma once

// The "qov.System" module (version "1.0.0") and its seventeen commands.
//
// Every command reads its arguments, calls one CSystemAPI operation and shapes the result:
// quoted (execStdOut, getlocalTime), an array between "[" and "]" (getResolution), the
// operation's text unchanged (the other getters) or the empty text (the commands that change
// the machine).
//
// Argument counts come from the movie, so they are checked, never asserted. The arguments a
// command needs are the ones it reads: the first for getVolumeName, getFreeSpace,
// getTotalSpace, execStdOut, exec, execUnicode, setWaveVolume, setMasterVolume, restart and
// shutDown (and the second, the message, when restart or shutDown gets "ask"); the first two
// for setResolution; none for the rest. A call that lacks one answers with the empty text and
// runs nothing. Arguments beyond those read are ignored: the operation receives only the
// ones it reads.

#include "qov/CommandsPlugin.h"

class CCommandsPluginSystem : public CCommandsPlugin
{
public:
    static CCommandsPluginSystem* GetSingleton();

    ~CCommandsPluginSystem() override;
    // Creates the seventeen commands; always true.
    bool Initialise() override;
    void Release() override;
    // Nothing to update.
    void OnUpdate() override;

private:
    CCommandsPluginSystem();
};

#define QOV_SYSTEM_COMMAND(ClassName)                                                              \
    class ClassName : public CCommand                                                              \
    {                                                                                              \
    public:                                                                                        \
        ~ClassName() override = default;                                                           \
        const wchar_t* OnExecute(CCommandsHandlerForm& form,                                       \
                                 const std::vector<std::wstring>& vParams) override;               \
        std::wstring GetMethodName() const override;                                               \
    }

QOV_SYSTEM_COMMAND(CSystem_getVolumeName);
QOV_SYSTEM_COMMAND(CSystem_getNumberOfVolumes);
QOV_SYSTEM_COMMAND(CSystem_execStdOut);
QOV_SYSTEM_COMMAND(CSystem_setWaveVolume);
QOV_SYSTEM_COMMAND(CSystem_getWaveVolume);
QOV_SYSTEM_COMMAND(CSystem_getFreeSpace);
QOV_SYSTEM_COMMAND(CSystem_getTotalSpace);
QOV_SYSTEM_COMMAND(CSystem_getDisplayModes);
QOV_SYSTEM_COMMAND(CSystem_getResolution);
QOV_SYSTEM_COMMAND(CSystem_setResolution);
QOV_SYSTEM_COMMAND(CSystem_restart);
QOV_SYSTEM_COMMAND(CSystem_shutDown);
QOV_SYSTEM_COMMAND(CSystem_setMasterVolume);
QOV_SYSTEM_COMMAND(CSystem_getMasterVolume);
QOV_SYSTEM_COMMAND(CSystem_exec);
QOV_SYSTEM_COMMAND(CSystem_execUnicode);
QOV_SYSTEM_COMMAND(CSystem_getlocalTime);

#undef QOV_SYSTEM_COMMAND
