// A bundle that reports no module at all.
#include "CommandsPluginEntry.h"

QOV_BUNDLE_ENTRY_POINTS()
