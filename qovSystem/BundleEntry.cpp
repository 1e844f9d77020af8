// The bundle's entry points: one module, "qov.System".
#include "CommandsPluginEntry.h"
#include "CommandsPluginSystem.h"

QOV_BUNDLE_ENTRY_POINTS(CCommandsPluginSystem::GetSingleton())
