#pragma once

// What a page may reach. Each form's page lives at its own origin of the player's scheme,
// qovplayer://f<ID>/, and may load only: the page and its script (/), Ruffle's files
// (/qov/ruffle/NAME, from the list the player made at start), the bridge (/qov/call and
// /qov/ready, POST from its own origin), and the form's movie with the files below the movie's
// own folder (/movie/PATH: no "..", no link that leads outside, regular files only, read
// only). Navigation away from the page, new windows and every other origin are refused; the
// page's Content-Security-Policy says the same to the engine.

#include <string>

// The player's URI scheme.
constexpr const char* QOV_PLAYER_SCHEME = "qovplayer";

class CPlayerPolicy
{
public:
    // "f<ID>" and "qovplayer://f<ID>": the host and the origin of a form's page.
    static std::string HostOf(int nFormID);
    static std::string OriginOf(int nFormID);
    // The page's own address, "qovplayer://f<ID>/": the only one it may navigate to.
    static std::string PageUri(int nFormID);

    // A navigation of form nFormID's view to strUri: only its own page.
    static bool MayNavigate(int nFormID, const std::string& strUri);
    // A bridge request received by form nFormID's view for strHost with the Origin header
    // strOrigin (empty when it had none): the view, the address and the sender must all be the
    // form's own.
    static bool MayCallBridge(int nFormID, const std::string& strHost,
                              const std::string& strOrigin);

    // The Content-Security-Policy header of every response: scripts, styles, images, media,
    // fonts and connections from the page's own origin only (Ruffle compiles WebAssembly and
    // evaluates ExternalInterface call names, hence the two eval sources); no frames, no
    // objects, no forms, no base URI.
    static std::string ContentSecurityPolicy();

    // Percent-decodes a URI path. False for a malformed escape or an encoded NUL.
    static bool DecodePath(const std::string& strPath, std::string& strDecoded);
    // The file that a page asks for as strRelative (decoded, below /movie/) inside the movie's
    // folder strFolder (a real path, without links). False when a segment is empty, "." or
    // "..", when the real path leads outside the folder (a link), or when it is not a regular
    // file. strFile is the real path of the file.
    static bool ResolveMovieFile(const std::string& strFolder, const std::string& strRelative,
                                 std::string& strFile);
    // A name of Ruffle's folder that may be served: letters, digits, ".", "-", "_", not
    // beginning with ".".
    static bool IsServableName(const std::string& strName);
};
