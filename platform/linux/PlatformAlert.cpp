#include "PlatformAlert.h"

#include <SDL.h>

int CPlatformAlert::Show(const std::string& strHeader, const std::string& strMessage,
                         const std::vector<std::string>& vButtons, CPlatformAlertLevel nLevel)
{
    Uint32 nFlags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    switch (nLevel)
    {
    case QOV_PLATFORM_ALERT_ERROR:
        nFlags |= SDL_MESSAGEBOX_ERROR;
        break;
    case QOV_PLATFORM_ALERT_WARNING:
        nFlags |= SDL_MESSAGEBOX_WARNING;
        break;
    case QOV_PLATFORM_ALERT_INFO:
        nFlags |= SDL_MESSAGEBOX_INFORMATION;
        break;
    case QOV_PLATFORM_ALERT_PLAIN:
        break;
    }

    std::vector<SDL_MessageBoxButtonData> vData;
    if (vButtons.empty())
    {
        vData.push_back(
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0,
             "OK"});
    }
    else
    {
        for (size_t i = 0; i < vButtons.size(); ++i)
        {
            Uint32 nButtonFlags = 0;
            if (i == 0)
            {
                nButtonFlags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            }
            else if (i == 1)
            {
                nButtonFlags = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            }
            vData.push_back({nButtonFlags, static_cast<int>(i), vButtons[i].c_str()});
        }
    }

    SDL_MessageBoxData box{};
    box.flags = nFlags;
    box.window = nullptr;
    box.title = strHeader.c_str();
    box.message = strMessage.c_str();
    box.numbuttons = static_cast<int>(vData.size());
    box.buttons = vData.data();
    box.colorScheme = nullptr;

    // No SDL_Init: the box opens and closes its own connection to the display.
    int nButton = -1;
    const int nStatus = SDL_ShowMessageBox(&box, &nButton);
    // SDL frees its per-thread data (the error text) only for threads it started itself; on
    // the caller's thread it would stay until the process ends, once for every such thread.
    SDL_TLSCleanup();
    if (nStatus != 0)
    {
        return QOV_PLATFORM_ALERT_FAILED;
    }
    return nButton < 0 ? QOV_PLATFORM_ALERT_DISMISSED : nButton;
}
