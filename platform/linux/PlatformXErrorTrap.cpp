/*
 * Swaps Xlib's error handler for a counting one between constructor and destructor. The state is
 * static because Xlib passes the handler no user data, and m_lock gives it to one trap at a time;
 * a thread must not nest two traps, as the mutex is not recursive.
 */
#include "PlatformXErrorTrap.h"

namespace
{

std::mutex s_mutex;
// Guarded by s_mutex, read by OnError, which Xlib calls on the thread that holds it.
Display* s_pDisplay = nullptr;
int s_nErrors = 0;
XErrorHandler s_pfnPrevious = nullptr;

} // namespace

CPlatformXErrorTrap::CPlatformXErrorTrap() : m_lock(s_mutex)
{
    s_pDisplay = nullptr;
    s_nErrors = 0;
    s_pfnPrevious = XSetErrorHandler(&CPlatformXErrorTrap::OnError);
}

CPlatformXErrorTrap::~CPlatformXErrorTrap()
{
    // The previous handler is back before m_lock, a member, is released after this body.
    XSetErrorHandler(s_pfnPrevious);
    s_pDisplay = nullptr;
}

void CPlatformXErrorTrap::Watch(Display* pDisplay)
{
    s_pDisplay = pDisplay;
}

bool CPlatformXErrorTrap::Failed(Display* pDisplay)
{
    XSync(pDisplay, False);
    const bool bFailed = s_nErrors != 0;
    s_nErrors = 0;
    return bFailed;
}

int CPlatformXErrorTrap::OnError(Display* pDisplay, XErrorEvent* pEvent)
{
    if (pDisplay == s_pDisplay)
    {
        ++s_nErrors;
        return 0;
    }
    return s_pfnPrevious ? s_pfnPrevious(pDisplay, pEvent) : 0;
}
