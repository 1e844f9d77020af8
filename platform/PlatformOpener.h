#pragma once

// Opening a document, folder, application or URL with the desktop's default handler.

#include "PlatformExport.h"

#include <string>

class QOV_PLATFORM_EXPORT CPlatformOpener
{
public:
    // Starts "xdg-open" (found on PATH) with the UTF-8 path as its one argument; no shell is
    // involved, so nothing in the path is interpreted. A path that is neither absolute nor a
    // URL ("scheme:...") gets "./" in front, so that it cannot be read as an option; it is
    // relative to the working directory. Returns at once: xdg-open may wait for the handler
    // to exit, so a detached thread reaps the child and no zombie is left. It runs in a
    // session of its own, reads /dev/null and starts with the default signal dispositions and
    // an empty mask, so what it opens outlives the host. False when the
    // path is empty or the process cannot be started. Any thread.
    static bool Open(const std::string& strPath);

    // The argument Open passes to xdg-open for the path.
    static std::string Argument(const std::string& strPath);
};
