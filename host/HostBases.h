#pragma once

// The folders that hold extensions/, for a host that is not given one with --base. qovhost
// and qovplayer both take their list from here, so that they load the same bundles.

#include <string>
#include <vector>

class CHostBases
{
public:
    // The folders in the order to register them (Initialise once each). The handler keeps the
    // first module of a name, so a bundle of an earlier folder wins over a later one:
    //  1. the executable's folder when it has extensions/ (a build tree): that folder alone;
    //  2. else the installed base, QOV_INSTALLED_BASE relative to the executable's folder
    //     (P for P/bin/qovhost of a kit installed with --prefix P, /usr/lib/<multiarch>/qov
    //     for /usr/bin/qovhost of the packages), then the user's base (UserBase) when its
    //     extensions/ exists. The installed base comes first even when it lacks extensions/,
    //     so that its absence is reported.
    static std::vector<std::string> Default();

    // The same choice from given facts: the executable's folder, the installed base relative
    // to it, and the values of XDG_DATA_HOME and HOME (null when unset).
    static std::vector<std::string> Choose(const std::string& strExeFolder,
                                           const std::string& strInstalledBase,
                                           const char* pszDataHome, const char* pszHome);

    // $XDG_DATA_HOME/qov, or $HOME/.local/share/qov when XDG_DATA_HOME is unset, empty or
    // relative (such a value is ignored, as the XDG rules say); empty when neither gives an
    // absolute folder.
    static std::string UserBase(const char* pszDataHome, const char* pszHome);
};
