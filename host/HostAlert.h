#pragma once

// Message boxes for runs without a screen (--no-gui).

class CHostAlert
{
public:
    // Replaces the desktop's box by one that writes the box to standard error and answers as
    // a box that nobody saw: the result for "any other answer" (OK for a one-button box,
    // Cancel, No or Ignore otherwise), so that a scripted run never blocks.
    static void InstallConsolePresenter();
};
