#pragma once

// The command line of qovplayer:
//   qovplayer [--base DIR] [--form ID:NAME[:transparent]=MOVIE ...] [MOVIE]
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

    // The folder that holds "extensions" when --base is not given: the executable's folder
    // when it has one (a build tree), else its parent (an installed bin/ next to extensions/),
    // else the executable's folder.
    static std::string DefaultBase();

    std::string m_strBase;
    std::vector<CPlayerFormEntry> m_vForms;
    bool m_bHelp;
};
