// qovplayer: plays Flash movies in Ruffle inside WebKitGTK, one window per form, and connects
// their ExternalInterface calls and events to the commands handler.

#include "PlayerApp.h"
#include "PlayerOptions.h"

#include <clocale>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // The C library's multibyte conversions and the page's language follow the environment.
    std::setlocale(LC_ALL, "");

    CPlayerOptions options;
    std::string strError;
    if (!options.Parse(argc, argv, strError))
    {
        std::fprintf(stderr, "qovplayer: %s\n%s", strError.c_str(),
                     CPlayerOptions::Usage().c_str());
        return 2;
    }
    if (options.m_bHelp)
    {
        std::fputs(CPlayerOptions::Usage().c_str(), stdout);
        return 0;
    }
    return CPlayerApp::Run(options);
}
