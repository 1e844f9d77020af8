// A bundle that reports no module at all.
#include "qov/CommandsPluginEntry.h"

QOV_BUNDLE_ENTRY_POINTS()
