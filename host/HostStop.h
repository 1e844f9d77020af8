#pragma once

// SIGINT and SIGTERM while qovhost runs: the host ends soon, whatever it is doing, and takes
// the commands it started with it.
//
// Start blocks both signals in every thread (before any other thread exists) and watches for
// them on a thread of its own. On a signal it records it, wakes the host thread through
// WakeFd, ends the process group of a running execStdOut (SIGTERM, 0.4 s later SIGKILL) and
// the host's other children in its own process group (a message box's drawing process), so
// that a blocked call returns and the host can remove its forms and release the handler. A
// call that still has not returned 0.9 s after the signal (a bundle's command that ignores
// all this) is abandoned: the host leaves at once with 128 + the signal's number, without
// releasing. What exec opened runs in a session of its own and is not touched.

class CHostStop
{
public:
    // False when the watch cannot be set up (the signals then keep their default action).
    static bool Start();
    // A descriptor that becomes readable once a stop signal has arrived (for poll).
    static int WakeFd();
    // The signal that arrived (or is pending for the watch), or 0.
    static int Signal();
    // The host thread has left what it was doing and is releasing: no more deadline.
    static void Stopping();
    // Ends the watch. Without a stop the signals are unblocked again; after one they stay
    // blocked, so that a second signal cannot cut the host's exit short. Host thread.
    static void Finish();
};
