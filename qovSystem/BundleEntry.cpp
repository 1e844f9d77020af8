// The bundle's entry points: one module, "qov.System".
#include "CommandsPluginSystem.h"
#include "qov/CommandsPluginEntry.h"

QOV_BUNDLE_ENTRY_POINTS(CCommandsPluginSystem::GetSingleton())
