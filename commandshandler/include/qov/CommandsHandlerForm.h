#pragma once

// The base class of the host's form objects. A form is one of the host's windows with the
// movie that plays in it. The host derives its form class from this one, implements
// GetFormID and OnRaiseEvent, sets the name and kind, and registers the form with
// CCommandsHandler::Add_Form. The system keeps plain pointers to forms and never creates,
// copies or deletes one; the host removes a form with Delete_Form before destroying it.
// Host thread, except OnRaiseEvent (and RaiseEvent), which also runs on the update thread for
// events raised from OnUpdate; the handler holds the form meanwhile, so Delete_Form waits.

#include "qov/SysExport.h"

#include <string>

class QOV_EXPORT CCommandsHandlerForm
{
public:
    CCommandsHandlerForm();
    // Does not unregister the form. Inline, so that the class has no key function: a bundle
    // that only receives forms gets their type information (which sanitizer checks of a
    // form reference need) without linking the handler library.
    virtual ~CCommandsHandlerForm() = default;

    // The id under which the host registered this form.
    virtual int GetFormID() const = 0;
    // Delivers an event to the form's movie. strArgs holds the event's argument pieces
    // separated by "!}}v{}!". True when the movie received the event.
    virtual bool OnRaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs) = 0;

    // Cuts strArgs at strDelimiter (an empty delimiter keeps it whole; empty pieces stay),
    // joins the pieces with "!}}v{}!" and hands the event to OnRaiseEvent; returns its result.
    // A surrogate or a value above U+10FFFF in the name or the arguments arrives as U+FFFD.
    bool RaiseEvent(const std::wstring& strEventName, const std::wstring& strArgs,
                    const std::wstring& strDelimiter);

    // Places a control inside a parent of nParentWidth x nParentHeight. Sizes are pixels
    // ("120") or percentages of the parent ("50%", 0 when not above 0 and at most 100).
    // Positions are pixels or anchors: "c" centres, "l"/"r" for x, "t"/"b" for y. Every
    // output is written; text without a number counts as 0, and results beyond the int range
    // are clamped to it. Reads no field of the form.
    void CalcCtrlPosition(int nParentWidth, int nParentHeight, std::wstring strWidth,
                          std::wstring strHeight, std::wstring strX, std::wstring strY, int& nX,
                          int& nY, int& nWidth, int& nHeight);

    CCommandsHandlerForm(const CCommandsHandlerForm&) = delete;
    CCommandsHandlerForm& operator=(const CCommandsHandlerForm&) = delete;

    // Set when the movie called "qov.flash9ready"; until then the handler doubles every
    // backslash in the results it returns for this form.
    bool m_bFlash9Ready;
    // The form's kind in the forms list: "transparent" when true, "standard" when false.
    bool m_bTransparent;
    std::wstring m_strFormName;
    // For the host's own use; the system never reads or changes them.
    std::wstring m_strState;
    std::wstring m_strExtra;
};
