#pragma once

// The command line of qovplayer:
//   qovplayer [--base DIR] [--renderer NAME] [--form ID:NAME[:transparent]=MOVIE ...] [MOVIE]
// A bare MOVIE plays in form 0 named "main" (standard); it may stand beside --form entries as
// long as none of them takes id 0.

#include <string>
#include <vector>

// One form and the movie it plays.
struct CPlayerFormEntry
{
    int nID;
    std::string strName;
    bool bTransparent;
    std::string strMovie;
};

class CPlayerOptions
{
public:
    CPlayerOptions();

    // False on a usage error, with strError saying what is wrong. Names and paths are taken as
    // given; the movies are checked when they are opened.
    bool Parse(int argc, const char* const* argv, std::string& strError);

    static std::string Usage();

    // Ruffle's files: the executable's ruffle/ in a build tree, else the installed folder
    // (QOV_INSTALLED_RUFFLE relative to the executable's folder: P/share/qov/ruffle).
    static std::string RuffleFolder();

    // --base DIR, or empty.
    std::string m_strBase;
    // The folders that hold extensions/, in the order to register them: the --base folder
    // alone, else CHostBases::Default() (as qovhost).
    std::vector<std::string> m_vBases;
    std::vector<CPlayerFormEntry> m_vForms;
    // Ruffle's renderer: "canvas" (the default; the cheapest without a GPU), "webgl" or
    // "wgpu-webgl".
    std::string m_strRenderer;
    bool m_bHelp;
};
