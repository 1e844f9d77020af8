/*
 * Finds the size of the screen in pixels by asking the X server over a connection of its own,
 * opened and closed within each call. RandR is asked first: the primary output, then the first
 * connected output that yields a size. The root window's size is the fallback when RandR is too
 * old or names no usable output. Replies from Xlib are held in unique_ptrs whose deleters call the
 * matching free function.
 */
#include "PlatformScreen.h"

#include "PlatformXErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace
{

struct CDisplayCloser
{
    void operator()(Display* pDisplay) const { XCloseDisplay(pDisplay); }
};
struct CResourcesFree
{
    void operator()(XRRScreenResources* pResources) const { XRRFreeScreenResources(pResources); }
};
struct COutputFree
{
    void operator()(XRROutputInfo* pInfo) const { XRRFreeOutputInfo(pInfo); }
};
struct CCrtcFree
{
    void operator()(XRRCrtcInfo* pInfo) const { XRRFreeCrtcInfo(pInfo); }
};

using CDisplayPtr = std::unique_ptr<Display, CDisplayCloser>;
using CResourcesPtr = std::unique_ptr<XRRScreenResources, CResourcesFree>;
using COutputPtr = std::unique_ptr<XRROutputInfo, COutputFree>;
using CCrtcPtr = std::unique_ptr<XRRCrtcInfo, CCrtcFree>;

// The size of the output's CRTC when it drives one.
bool GetOutputSize(Display* pDisplay, XRRScreenResources* pResources, RROutput output,
                   bool bNeedConnected, int& nWidth, int& nHeight)
{
    COutputPtr pOutput(XRRGetOutputInfo(pDisplay, pResources, output));
    // An output that is switched off has no CRTC and so no size. The references are written only
    // on success, so a caller can go on to the next output.
    if (!pOutput || pOutput->crtc == None)
    {
        return false;
    }
    if (bNeedConnected && pOutput->connection != RR_Connected)
    {
        return false;
    }
    CCrtcPtr pCrtc(XRRGetCrtcInfo(pDisplay, pResources, pOutput->crtc));
    if (!pCrtc || pCrtc->width == 0 || pCrtc->height == 0)
    {
        return false;
    }
    nWidth = static_cast<int>(pCrtc->width);
    nHeight = static_cast<int>(pCrtc->height);
    return true;
}

bool GetRandRSize(Display* pDisplay, Window root, int& nWidth, int& nHeight)
{
    int nEventBase = 0;
    int nErrorBase = 0;
    int nMajor = 0;
    int nMinor = 0;
    // The two calls below need RandR 1.3: version 1.2 is refused, 1.3 and 2.0 pass.
    if (!XRRQueryExtension(pDisplay, &nEventBase, &nErrorBase) ||
        !XRRQueryVersion(pDisplay, &nMajor, &nMinor) || nMajor < 1 || (nMajor == 1 && nMinor < 3))
    {
        return false;
    }
    // The "Current" call returns what the server already knows; XRRGetScreenResources could make
    // it probe the outputs, which is slow.
    CResourcesPtr pResources(XRRGetScreenResourcesCurrent(pDisplay, root));
    if (!pResources)
    {
        return false;
    }
    const RROutput primary = XRRGetOutputPrimary(pDisplay, root);
    if (primary != None &&
        GetOutputSize(pDisplay, pResources.get(), primary, false, nWidth, nHeight))
    {
        return true;
    }
    for (int i = 0; i < pResources->noutput; ++i)
    {
        if (GetOutputSize(pDisplay, pResources.get(), pResources->outputs[i], true, nWidth,
                          nHeight))
        {
            return true;
        }
    }
    return false;
}

} // namespace

bool CPlatformScreen::GetSize(int& nWidth, int& nHeight)
{
    // Declared before the connection and so destroyed after it: XCloseDisplay still runs under the
    // trap's lock and handler.
    CPlatformXErrorTrap errors;
    CDisplayPtr pDisplay(XOpenDisplay(nullptr));
    if (!pDisplay)
    {
        return false;
    }
    errors.Watch(pDisplay.get());
    const Window root = DefaultRootWindow(pDisplay.get());
    if (GetRandRSize(pDisplay.get(), root, nWidth, nHeight))
    {
        return true;
    }
    // Asked of the server: DisplayWidth is the size cached at connection time.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(pDisplay.get(), root, &attributes))
    {
        return false;
    }
    nWidth = attributes.width;
    nHeight = attributes.height;
    return true;
}
