#pragma once

// The player's life cycle, making the host's calls in their order: GetSingleton and
// Initialise, Add_Form for each window, the calls, SendModuleUpdate every 40 ms on the GTK
// main loop (never while a call runs, so calls, passes and events never overlap),
// Delete_Form when a window closes, Release at the end. The last window closing, SIGINT and
// SIGTERM end the player. Host thread only.

#include "PlayerOptions.h"

class CPlayerApp
{
public:
    // Plays the forms until the end; the exit status (0, or 1 when a movie cannot be played,
    // the display cannot be opened or Ruffle is missing).
    static int Run(const CPlayerOptions& options);
};
