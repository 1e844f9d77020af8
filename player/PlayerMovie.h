#pragma once

// The header of a SWF file: enough to tell a movie from another file and to size its window.
// Plain (FWS), zlib (CWS) and LZMA (ZWS) files are read.

#include <string>

struct CPlayerMovieInfo
{
    int nVersion = 0;
    // The stage size in pixels (the frame rectangle, twips / 20, rounded up).
    int nWidth = 0;
    int nHeight = 0;
};

class CPlayerMovie
{
public:
    // Reads the header of the file at strPath. False with strError ("not a SWF file: ...",
    // "cannot be read: ...") when it is no movie that can be played.
    static bool ReadInfo(const std::string& strPath, CPlayerMovieInfo& info, std::string& strError);
    // The same for the first bytes of a file (the whole file need not be there).
    static bool ParseHeader(const std::string& strBytes, CPlayerMovieInfo& info,
                            std::string& strError);
};
