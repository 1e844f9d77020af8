// The bundle's two C entry points, GetNumPlugins and GetPluginInstance.
#include "CommandsPluginEntry.h"
#include "CommandsPluginHello.h"

QOV_BUNDLE_ENTRY_POINTS(CCommandsPluginHello::GetSingleton())
