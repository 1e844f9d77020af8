// The bundle's two C entry points, GetNumPlugins and GetPluginInstance.
#include "CommandsPluginHello.h"
#include "qov/CommandsPluginEntry.h"

QOV_BUNDLE_ENTRY_POINTS(CCommandsPluginHello::GetSingleton())
