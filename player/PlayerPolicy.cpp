/*
 * Holds the stateless rules that decide which addresses, bridge requests and files a form's page
 * may reach. The address checks build on one host string per form ID, so a page's host, origin and
 * start address agree with each other. A file request needs two steps in order: DecodePath turns
 * the escaped path into plain bytes, then ResolveMovieFile checks the decoded segments and the
 * real path on disk.
 */
#include "PlayerPolicy.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

std::string CPlayerPolicy::HostOf(int nFormID)
{
    // Appended in place: GCC 12 at -O3 misreads "f" + std::string as an overlapping copy.
    std::string strHost(1, 'f');
    strHost += std::to_string(nFormID);
    return strHost;
}

std::string CPlayerPolicy::OriginOf(int nFormID)
{
    return std::string(QOV_PLAYER_SCHEME) + "://" + HostOf(nFormID);
}

std::string CPlayerPolicy::PageUri(int nFormID)
{
    return OriginOf(nFormID) + "/";
}

bool CPlayerPolicy::MayNavigate(int nFormID, const std::string& strUri)
{
    return strUri == PageUri(nFormID);
}

bool CPlayerPolicy::MayCallBridge(int nFormID, const std::string& strHost,
                                  const std::string& strOrigin)
{
    return strHost == HostOf(nFormID) && strOrigin == OriginOf(nFormID);
}

std::string CPlayerPolicy::ContentSecurityPolicy()
{
    return "default-src 'none'; "
           "script-src 'self' 'unsafe-eval' 'wasm-unsafe-eval'; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob:; "
           "media-src 'self' data: blob:; "
           "font-src 'self' data:; "
           "connect-src 'self'; "
           "worker-src 'self' blob:; "
           "frame-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'";
}

bool CPlayerPolicy::DecodePath(const std::string& strPath, std::string& strDecoded)
{
    strDecoded.clear();
    strDecoded.reserve(strPath.size());
    auto HexValue = [](char c) -> int
    {
        if (c >= '0' && c <= '9')
        {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f')
        {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F')
        {
            return c - 'A' + 10;
        }
        return -1;
    };
    for (std::size_t i = 0; i < strPath.size(); ++i)
    {
        char c = strPath[i];
        if (c == '%')
        {
            // Both digits must exist: "%4" has size 2 and i + 2 is 2, so it fails; "%41" has size
            // 3 and gives 4 * 16 + 1 = 65, 'A'.
            if (i + 2 >= strPath.size())
            {
                return false;
            }
            const int nHigh = HexValue(strPath[i + 1]);
            const int nLow = HexValue(strPath[i + 2]);
            if (nHigh < 0 || nLow < 0)
            {
                return false;
            }
            c = static_cast<char>(nHigh * 16 + nLow);
            // Steps over the two digits, so a decoded '%' is not decoded again: "%2541" becomes
            // "%41".
            i += 2;
        }
        // A NUL would cut the path short at c_str() in the file calls, after the checks had seen
        // all of it.
        if (c == '\0')
        {
            return false;
        }
        strDecoded += c;
    }
    return true;
}

bool CPlayerPolicy::ResolveMovieFile(const std::string& strFolder, const std::string& strRelative,
                                     std::string& strFile)
{
    if (strFolder.empty() || strFolder[0] != '/' || strRelative.empty())
    {
        return false;
    }
    std::size_t nStart = 0;
    // The bound is <= so that a trailing slash yields an empty last segment: for "a/" nStart
    // reaches 2, the size, and the path is refused.
    while (nStart <= strRelative.size())
    {
        std::size_t nEnd = strRelative.find('/', nStart);
        if (nEnd == std::string::npos)
        {
            nEnd = strRelative.size();
        }
        const std::string strSegment = strRelative.substr(nStart, nEnd - nStart);
        if (strSegment.empty() || strSegment == "." || strSegment == "..")
        {
            return false;
        }
        nStart = nEnd + 1;
    }
    const std::string strJoined = strFolder + "/" + strRelative;
    char* pszReal = realpath(strJoined.c_str(), nullptr);
    if (!pszReal)
    {
        return false;
    }
    const std::string strReal = pszReal;
    std::free(pszReal);
    // The closing slash keeps folder "/m/a" from matching "/m/ab/x".
    const std::string strPrefix = strFolder == "/" ? "/" : strFolder + "/";
    if (strReal.compare(0, strPrefix.size(), strPrefix) != 0 || strReal.size() == strPrefix.size())
    {
        return false;
    }
    struct stat st
    {
    };
    if (stat(strReal.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        return false;
    }
    strFile = strReal;
    return true;
}

bool CPlayerPolicy::IsServableName(const std::string& strName)
{
    // Also rules out "." and "..".
    if (strName.empty() || strName[0] == '.')
    {
        return false;
    }
    for (const char c : strName)
    {
        const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!bPlain)
        {
            return false;
        }
    }
    return true;
}
