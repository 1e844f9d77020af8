#pragma once

// The size of the screen as the display server reports it now.

#include "PlatformExport.h"

class QOV_PLATFORM_EXPORT CPlatformScreen
{
public:
    // Pixels of the primary output, else of the first connected one, else of the whole root
    // window. False, with both left alone, when no display can be reached. Any thread; each
    // call opens its own connection, so a mode switch shows at once.
    static bool GetSize(int& nWidth, int& nHeight);
};
