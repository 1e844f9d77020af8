#pragma once
// Xlib's default error handler ends the process. While a trap lives, errors on the connection
// it watches are counted instead; errors on other connections go to the handler that was
// installed before. The handler is process-wide, and Xlib's calls on connections of their own
// in several threads at once are not safe everywhere (libxcb has been seen to corrupt its heap
// on a parallel XCloseDisplay), so every trap of the platform layer takes one lock: open, use
// and close each connection inside a trap.
#include <X11/Xlib.h>

#include <mutex>

class CPlatformXErrorTrap
{
public:
    CPlatformXErrorTrap();
    ~CPlatformXErrorTrap();
    CPlatformXErrorTrap(const CPlatformXErrorTrap&) = delete;
    CPlatformXErrorTrap& operator=(const CPlatformXErrorTrap&) = delete;

    void Watch(Display* pDisplay);

    // Waits for the server to handle every request sent so far; true when one failed. The
    // count starts again afterwards.
    bool Failed(Display* pDisplay);

private:
    static int OnError(Display* pDisplay, XErrorEvent* pEvent);

    std::lock_guard<std::mutex> m_lock;
};
