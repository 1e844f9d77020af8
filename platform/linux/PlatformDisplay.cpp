// RandR 1.2 on the default screen of $DISPLAY. Every call opens and closes its own
// connection, so nothing Xlib caches between calls can go stale.
#include "PlatformDisplay.h"

#include "PlatformXErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

// Lets CDisplayPtr close its connection on every way out of a function. unique_ptr skips a null
// pointer, so a failed XOpenDisplay never leads to XCloseDisplay.
struct CDisplayRelease
{
    void operator()(Display* pDisplay) const { XCloseDisplay(pDisplay); }
};

using CDisplayPtr = std::unique_ptr<Display, CDisplayRelease>;
using CResourcesPtr = std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)>;
using COutputPtr = std::unique_ptr<XRROutputInfo, decltype(&XRRFreeOutputInfo)>;
using CCrtcPtr = std::unique_ptr<XRRCrtcInfo, decltype(&XRRFreeCrtcInfo)>;

// An open connection with RandR 1.2 or later, or nothing.
CDisplayPtr OpenDisplay(CPlatformXErrorTrap& trap)
{
    CDisplayPtr pDisplay(XOpenDisplay(nullptr));
    if (!pDisplay)
    {
        return pDisplay;
    }
    // Watched before the first RandR request, so that the extension and version queries already
    // run under the trap.
    trap.Watch(pDisplay.get());
    int nEventBase = 0;
    int nErrorBase = 0;
    int nMajor = 0;
    int nMinor = 0;
    // Output and CRTC requests came with RandR 1.2, so 1.1 is turned away while 1.2 and 2.0 pass.
    if (!XRRQueryExtension(pDisplay.get(), &nEventBase, &nErrorBase) ||
        !XRRQueryVersion(pDisplay.get(), &nMajor, &nMinor) ||
        (nMajor < 1 || (nMajor == 1 && nMinor < 2)))
    {
        pDisplay.reset();
    }
    return pDisplay;
}

// The primary output when it is connected, else the first connected one.
COutputPtr FindOutput(Display* pDisplay, Window root, XRRScreenResources* pResources,
                      RROutput& output)
{
    // With no primary set this is None, so pass 0 matches nothing and pass 1 takes the first
    // connected output in the server's order. The same happens when the primary is disconnected.
    const RROutput primary = XRRGetOutputPrimary(pDisplay, root);
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        for (int i = 0; i < pResources->noutput; ++i)
        {
            const RROutput candidate = pResources->outputs[i];
            if (nPass == 0 && candidate != primary)
            {
                continue;
            }
            COutputPtr pInfo(XRRGetOutputInfo(pDisplay, pResources, candidate), &XRRFreeOutputInfo);
            if (pInfo && pInfo->connection == RR_Connected)
            {
                output = candidate;
                return pInfo;
            }
        }
    }
    return COutputPtr(nullptr, &XRRFreeOutputInfo);
}

// Outputs list their modes by id only; sizes and timings are in the resources. The returned
// pointer leads into pResources and must not outlive it. Null when the id is not listed.
const XRRModeInfo* FindModeInfo(const XRRScreenResources* pResources, RRMode mode)
{
    for (int i = 0; i < pResources->nmode; ++i)
    {
        if (pResources->modes[i].id == mode)
        {
            return &pResources->modes[i];
        }
    }
    return nullptr;
}

// Vertical refresh in Hz: the dot clock divided by the dots of one full scan, blanking included.
// With a clock of 148500000, hTotal 2200 and vTotal 1125 that is 148500000 / 2475000 = 60. Zero
// totals yield 0 instead of a division by zero.
double RefreshRate(const XRRModeInfo& mode)
{
    double fLines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan)
    {
        fLines *= 2;
    }
    // An interlaced field carries half the lines: 1125 becomes 562.5, which is why the count is a
    // double.
    if (mode.modeFlags & RR_Interlace)
    {
        fLines /= 2;
    }
    const double fDots = static_cast<double>(mode.hTotal) * fLines;
    return fDots > 0 ? static_cast<double>(mode.dotClock) / fDots : 0;
}

// Bits per pixel of the pixmap format that matches the root window's depth.
int RootBitsPerPixel(Display* pDisplay)
{
    const int nDepth = DefaultDepth(pDisplay, DefaultScreen(pDisplay));
    int nCount = 0;
    XPixmapFormatValues* pFormats = XListPixmapFormats(pDisplay, &nCount);
    // The depth itself is the fallback when no format matches. The two can differ: depth 24 is
    // commonly stored in 32 bits per pixel.
    int nBits = nDepth;
    for (int i = 0; pFormats && i < nCount; ++i)
    {
        if (pFormats[i].depth == nDepth)
        {
            nBits = pFormats[i].bits_per_pixel;
            break;
        }
    }
    if (pFormats)
    {
        XFree(pFormats);
    }
    return nBits;
}

bool IsSideways(Rotation rotation)
{
    return (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
}

} // namespace

// Goes from the output to its CRTC and takes the size from there, so the result is the area shown
// after rotation. On failure mode stays untouched, because the trap is asked before the first
// field is written.
bool CPlatformDisplay::GetCurrentMode(CPlatformDisplayMode& mode)
{
    // Declared before the connection and so destroyed after it: the trap still exists while
    // XCloseDisplay runs. The other two methods keep the same order.
    CPlatformXErrorTrap trap;
    CDisplayPtr pDisplay = OpenDisplay(trap);
    if (!pDisplay)
    {
        return false;
    }
    Display* pDpy = pDisplay.get();
    const Window root = DefaultRootWindow(pDpy);
    CResourcesPtr pResources(XRRGetScreenResourcesCurrent(pDpy, root), &XRRFreeScreenResources);
    if (!pResources)
    {
        return false;
    }
    RROutput output = None;
    COutputPtr pOutput = FindOutput(pDpy, root, pResources.get(), output);
    if (!pOutput || pOutput->crtc == None)
    {
        return false;
    }
    CCrtcPtr pCrtc(XRRGetCrtcInfo(pDpy, pResources.get(), pOutput->crtc), &XRRFreeCrtcInfo);
    if (!pCrtc || pCrtc->mode == None || trap.Failed(pDpy))
    {
        return false;
    }
    mode.nWidth = static_cast<int>(pCrtc->width);
    mode.nHeight = static_cast<int>(pCrtc->height);
    mode.nBitsPerPixel = RootBitsPerPixel(pDpy);
    return true;
}

// Appends to vModes without clearing it, and adds nothing on failure. A size offered at several
// refresh rates is added once for each such mode. Sizes are those of the mode itself, before
// rotation.
void CPlatformDisplay::GetModes(std::vector<CPlatformDisplayMode>& vModes)
{
    CPlatformXErrorTrap trap;
    CDisplayPtr pDisplay = OpenDisplay(trap);
    if (!pDisplay)
    {
        return;
    }
    Display* pDpy = pDisplay.get();
    const Window root = DefaultRootWindow(pDpy);
    CResourcesPtr pResources(XRRGetScreenResourcesCurrent(pDpy, root), &XRRFreeScreenResources);
    if (!pResources)
    {
        return;
    }
    RROutput output = None;
    COutputPtr pOutput = FindOutput(pDpy, root, pResources.get(), output);
    if (!pOutput || trap.Failed(pDpy))
    {
        return;
    }
    const int nBits = RootBitsPerPixel(pDpy);
    for (int i = 0; i < pOutput->nmode; ++i)
    {
        const XRRModeInfo* pMode = FindModeInfo(pResources.get(), pOutput->modes[i]);
        if (pMode)
        {
            vModes.push_back(
                {static_cast<int>(pMode->width), static_cast<int>(pMode->height), nBits});
        }
    }
}

// Picks a mode, works out the screen size it needs, then turns the CRTC off, resizes the screen
// and turns the CRTC on again. Failures before the first change return directly; later ones go
// through the restore at the end. The server grab keeps other clients from changing the layout in
// between.
CPlatformDisplaySwitch CPlatformDisplay::SwitchMode(int nWidth, int nHeight)
{
    CPlatformXErrorTrap trap;
    CDisplayPtr pDisplay = OpenDisplay(trap);
    if (!pDisplay || nWidth <= 0 || nHeight <= 0)
    {
        return QOV_DISPLAY_NO_MODE;
    }
    Display* pDpy = pDisplay.get();
    const Window root = DefaultRootWindow(pDpy);

    // Released by the server when the connection closes, should we leave early.
    XGrabServer(pDpy);
    // Declared after pDisplay, so it runs while the connection is still open. XSync waits until
    // the server has handled the ungrab.
    struct CUngrab
    {
        Display* pDpy;
        ~CUngrab()
        {
            XUngrabServer(pDpy);
            XSync(pDpy, False);
        }
    } ungrab{pDpy};

    CResourcesPtr pResources(XRRGetScreenResourcesCurrent(pDpy, root), &XRRFreeScreenResources);
    if (!pResources)
    {
        return QOV_DISPLAY_NO_MODE;
    }
    RROutput output = None;
    COutputPtr pOutput = FindOutput(pDpy, root, pResources.get(), output);
    if (!pOutput)
    {
        return QOV_DISPLAY_NO_MODE;
    }

    const XRRModeInfo* pTarget = nullptr;
    for (int i = 0; i < pOutput->nmode; ++i)
    {
        const XRRModeInfo* pMode = FindModeInfo(pResources.get(), pOutput->modes[i]);
        // Among modes of equal size the fastest wins: of 1920x1080 at 60 and 144 Hz it is the one
        // at 144. A tie keeps the mode listed first.
        if (pMode && pMode->width == static_cast<unsigned>(nWidth) &&
            pMode->height == static_cast<unsigned>(nHeight) &&
            (!pTarget || RefreshRate(*pMode) > RefreshRate(*pTarget)))
        {
            pTarget = pMode;
        }
    }
    if (!pTarget)
    {
        return QOV_DISPLAY_NO_MODE;
    }

    // The output's CRTC, or the first it can use when it is off.
    RRCrtc crtc = pOutput->crtc;
    if (crtc == None && pOutput->ncrtc > 0)
    {
        crtc = pOutput->crtcs[0];
    }
    if (crtc == None)
    {
        return QOV_DISPLAY_SWITCH_FAILED;
    }
    CCrtcPtr pOld(XRRGetCrtcInfo(pDpy, pResources.get(), crtc), &XRRFreeCrtcInfo);
    if (!pOld)
    {
        return QOV_DISPLAY_SWITCH_FAILED;
    }
    // A CRTC may drive several outputs at once; all of them are passed on, so clones stay clones.
    // An idle CRTC gets just the output found above.
    RROutput* pOutputs = pOld->noutput > 0 ? pOld->outputs : &output;
    const int nOutputs = pOld->noutput > 0 ? pOld->noutput : 1;
    const Rotation rotation = pOld->mode != None ? pOld->rotation : RR_Rotate_0;

    // The screen must hold this CRTC at its new size and every other CRTC that is on.
    const bool bSideways = IsSideways(rotation);
    // A 1920x1080 mode turned by 90 degrees at position 0,0 needs a screen of 1080x1920.
    int nScreenWidth = pOld->x + (bSideways ? nHeight : nWidth);
    int nScreenHeight = pOld->y + (bSideways ? nWidth : nHeight);
    for (int i = 0; i < pResources->ncrtc; ++i)
    {
        if (pResources->crtcs[i] == crtc)
        {
            continue;
        }
        CCrtcPtr pOther(XRRGetCrtcInfo(pDpy, pResources.get(), pResources->crtcs[i]),
                        &XRRFreeCrtcInfo);
        if (pOther && pOther->mode != None)
        {
            // The size of an active CRTC already reflects its rotation, so nothing is swapped
            // here. A neighbour at x 1920 that is 1280 wide keeps the screen 3200 wide even when
            // this CRTC shrinks to 1280.
            nScreenWidth = std::max(nScreenWidth, pOther->x + static_cast<int>(pOther->width));
            nScreenHeight = std::max(nScreenHeight, pOther->y + static_cast<int>(pOther->height));
        }
    }
    int nMinWidth = 0;
    int nMinHeight = 0;
    int nMaxWidth = 0;
    int nMaxHeight = 0;
    XRRGetScreenSizeRange(pDpy, root, &nMinWidth, &nMinHeight, &nMaxWidth, &nMaxHeight);
    // Nothing has been changed up to here, so leaving needs no restore.
    if (trap.Failed(pDpy) || nScreenWidth < nMinWidth || nScreenHeight < nMinHeight ||
        nScreenWidth > nMaxWidth || nScreenHeight > nMaxHeight)
    {
        return QOV_DISPLAY_SWITCH_FAILED;
    }

    // The screen's size as the server has it now; Xlib's copy dates from the connection.
    Window rootReturn = None;
    int nX = 0;
    int nY = 0;
    unsigned nOldWidth = 0;
    unsigned nOldHeight = 0;
    unsigned nBorder = 0;
    unsigned nDepth = 0;
    if (!XGetGeometry(pDpy, root, &rootReturn, &nX, &nY, &nOldWidth, &nOldHeight, &nBorder,
                      &nDepth) ||
        nOldWidth == 0 || nOldHeight == 0)
    {
        return QOV_DISPLAY_SWITCH_FAILED;
    }
    // Keep the physical resolution; a server that reports no size gets 96 dpi.
    const int nScreen = DefaultScreen(pDpy);
    const int nOldMMWidth = DisplayWidthMM(pDpy, nScreen);
    const int nOldMMHeight = DisplayHeightMM(pDpy, nScreen);
    auto ToMM = [](int nPixels, int nOldMM, unsigned nOldPixels)
    {
        // With 1920 pixels on 508 mm, 1280 pixels come to 338.67 and round to 339 mm. With no
        // known size, 1920 pixels give 1920 * 25.4 / 96 = 508 mm.
        const double fMM =
            nOldMM > 0 ? static_cast<double>(nPixels) * nOldMM / nOldPixels : nPixels * 25.4 / 96.0;
        return std::max(1, static_cast<int>(std::lround(fMM)));
    };
    const int nMMWidth = ToMM(nScreenWidth, nOldMMWidth, nOldWidth);
    const int nMMHeight = ToMM(nScreenHeight, nOldMMHeight, nOldHeight);

    // Without the CRTC off, a smaller screen would not hold it; without the new screen size
    // the root window would keep its old size.
    Status nStatus = XRRSetCrtcConfig(pDpy, pResources.get(), crtc, CurrentTime, 0, 0, None,
                                      RR_Rotate_0, nullptr, 0);
    bool bFailed = trap.Failed(pDpy) || nStatus != RRSetConfigSuccess;
    bool bResized = false;
    if (!bFailed)
    {
        XRRSetScreenSize(pDpy, root, nScreenWidth, nScreenHeight, nMMWidth, nMMHeight);
        // Set before the trap is asked, so that a resize that reports an error is undone as well.
        bResized = true;
        bFailed = trap.Failed(pDpy);
    }
    if (!bFailed)
    {
        nStatus = XRRSetCrtcConfig(pDpy, pResources.get(), crtc, CurrentTime, pOld->x, pOld->y,
                                   pTarget->id, rotation, pOutputs, nOutputs);
        bFailed = trap.Failed(pDpy) || nStatus != RRSetConfigSuccess;
    }
    if (!bFailed)
    {
        return QOV_DISPLAY_SWITCHED;
    }

    // Put back what was there; errors here can only be reported as the failure we return.
    if (bResized)
    {
        // Screen first, then CRTC: the old mode may not fit the screen size of the failed attempt.
        // An old size of 0 mm sends ToMM to its 96 dpi branch.
        XRRSetScreenSize(pDpy, root, static_cast<int>(nOldWidth), static_cast<int>(nOldHeight),
                         nOldMMWidth > 0 ? nOldMMWidth : ToMM(nOldWidth, 0, nOldWidth),
                         nOldMMHeight > 0 ? nOldMMHeight : ToMM(nOldHeight, 0, nOldHeight));
    }
    // A CRTC that was off had no mode and no outputs, and is set back to just that.
    XRRSetCrtcConfig(pDpy, pResources.get(), crtc, CurrentTime, pOld->x, pOld->y, pOld->mode,
                     pOld->rotation, pOld->noutput > 0 ? pOld->outputs : nullptr, pOld->noutput);
    trap.Failed(pDpy);
    return QOV_DISPLAY_SWITCH_FAILED;
}
