#pragma once

// Message boxes as GTK message dialogs, modal to the window of the form whose call asks.

#include <functional>

typedef struct _GtkWindow GtkWindow;

class CPlayerAlert
{
public:
    // The window of the form whose call is running, or null.
    using CParent = std::function<GtkWindow*()>;

    // Installs the presenter. The dialog has the set's buttons (the default one rightmost and
    // focused, Return presses it), the icon of the level, and answers 0 (default), 1
    // (alternate) or 2 (other). Escape and closing the dialog answer as the alternate button
    // when there is one, else as the one button.
    static void Install(CParent fnParent);
    // Ends the dialog that is showing, if any, as a box nobody answered ("any other answer");
    // for the end of the player.
    static void Dismiss();
};
