#pragma once

// Display modes of the main output through X11 RandR: the primary output, or the first
// connected one when none is primary. Each call opens its own connection to $DISPLAY and
// reads everything from the server, so the answers follow changes made by anyone.
// Under Wayland only XWayland's view is visible, and switching does not take effect.

#include "PlatformExport.h"

#include <vector>

struct CPlatformDisplayMode
{
    int nWidth = 0;
    int nHeight = 0;
    // Of the root window's depth (depth 24 gives 32).
    int nBitsPerPixel = 0;

    bool operator==(const CPlatformDisplayMode&) const = default;
};

enum CPlatformDisplaySwitch
{
    QOV_DISPLAY_SWITCHED = 0,     // the output now shows the mode
    QOV_DISPLAY_NO_MODE = 1,      // no display, or the output has no mode of that size
    QOV_DISPLAY_SWITCH_FAILED = 2 // the server refused; the previous set-up was put back
};

class QOV_PLATFORM_EXPORT CPlatformDisplay
{
public:
    // The output's current size. False, with the mode left alone, when there is no display
    // or no connected output that shows a picture.
    static bool GetCurrentMode(CPlatformDisplayMode& mode);

    // The output's modes in the server's order; modes that differ only in timing give equal
    // entries. Appends nothing when there is no display.
    static void GetModes(std::vector<CPlatformDisplayMode>& vModes);

    // Switches the output to its mode of exactly nWidth x nHeight, the highest refresh rate
    // among several. The screen is resized to fit every output that stays on. The server is
    // grabbed for the switch, so no other client sees a half-made change.
    static CPlatformDisplaySwitch SwitchMode(int nWidth, int nHeight);
};
