/*
 * Turns the command line into the list of forms, the renderer and the base folders, and locates
 * the Ruffle folder. Parse reads the arguments in one pass, storing each form entry as it comes,
 * and afterwards does what needs the whole line: placing the bare movie, refusing an empty list or
 * repeated ids, and settling the bases. It stops at the first error, and fields filled by then
 * keep their values, so the options are complete only after it returns true.
 */
#include "PlayerOptions.h"

#include "HostBases.h"
#include "HostFormSpec.h"
#include "HostOptionArg.h"

#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <filesystem>

namespace
{

// ID:NAME[:transparent]=MOVIE. The movie follows the first "=", so a name cannot hold one but a
// path can (a name may hold colons, as with qovhost).
bool ParseFormEntry(const std::string& strEntry, CPlayerFormEntry& entry, std::string& strError)
{
    // Both searches take the first match. For 2:menu=/films/a=b.swf the colon is at 1 and the
    // equals sign at 6, which gives 2:menu as the form and /films/a=b.swf as the movie. In 2=x:y
    // the first colon comes after the equals sign, so it belongs to the path and the entry is
    // refused.
    const std::string::size_type nEquals = strEntry.find('=');
    const std::string::size_type nColon = strEntry.find(':');
    if (nEquals == std::string::npos || nColon == std::string::npos || nColon > nEquals)
    {
        strError = "--form wants ID:NAME[:transparent]=MOVIE, not '" + strEntry + "'";
        return false;
    }
    CHostFormSpec spec;
    if (!ParseHostFormSpec(strEntry.substr(0, nEquals), "ID:NAME[:transparent]=MOVIE", spec,
                           strError))
    {
        return false;
    }
    entry.nID = spec.nID;
    entry.strName = spec.strName;
    entry.bTransparent = spec.bTransparent;
    entry.strMovie = strEntry.substr(nEquals + 1);
    if (entry.strMovie.empty())
    {
        strError = "--form " + strEntry + ": no movie given after '='";
        return false;
    }
    return true;
}

} // namespace

CPlayerOptions::CPlayerOptions() : m_strRenderer("canvas"), m_bHelp(false) {}

bool CPlayerOptions::Parse(int argc, const char* const* argv, std::string& strError)
{
    std::string strMovie;
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i];
        // A lone "-" is too short to be an option and counts as a movie path; after "--", so does
        // an argument like -a.swf.
        if (!bOptionsEnded && strArg.size() > 1 && strArg[0] == '-')
        {
            CHostOptionArg option(argc, argv, i);
            const std::string& strName = option.Name();
            // The option's value, once TakeValue has taken it.
            const std::string& strValue = option.Value();
            const bool bFlag = strName == "--" || strName == "--help" || strName == "-h";
            if (bFlag && !option.TakeNoValue(strError))
            {
                return false;
            }
            if (strName == "--")
            {
                bOptionsEnded = true;
            }
            else if (strName == "--help" || strName == "-h")
            {
                // Reading goes on after the help flag, so a mistake later on the line is still
                // reported as an error.
                m_bHelp = true;
            }
            else if (strName == "--base")
            {
                if (!option.TakeValue(strError))
                {
                    return false;
                }
                if (strValue.empty())
                {
                    strError = "--base needs a folder";
                    return false;
                }
                // The last --base wins, as m_vBases is worked out only after the loop.
                m_strBase = strValue;
            }
            else if (strName == "--renderer")
            {
                if (!option.TakeValue(strError))
                {
                    return false;
                }
                if (strValue != "canvas" && strValue != "webgl" && strValue != "wgpu-webgl")
                {
                    strError = "--renderer: canvas, webgl or wgpu-webgl, not '" + strValue + "'";
                    return false;
                }
                m_strRenderer = strValue;
            }
            else if (strName == "--form")
            {
                CPlayerFormEntry entry;
                if (!option.TakeValue(strError) || !ParseFormEntry(strValue, entry, strError))
                {
                    return false;
                }
                m_vForms.push_back(entry);
            }
            else
            {
                strError = "unknown option " + strArg;
                return false;
            }
            continue;
        }
        if (!strMovie.empty())
        {
            strError =
                "only one bare movie may be given; use --form for more, not '" + strArg + "'";
            return false;
        }
        // An empty strMovie means that no bare movie was seen, so an empty path must be refused
        // here or it would pass unnoticed.
        if (strArg.empty())
        {
            strError = "the movie path is empty";
            return false;
        }
        strMovie = strArg;
    }
    // Help needs no movie, so it returns before the checks below and leaves m_vBases unfilled.
    if (m_bHelp)
    {
        return true;
    }
    if (!strMovie.empty())
    {
        // The bare movie goes to the front wherever it stood on the line; the --form entries keep
        // their order behind it.
        m_vForms.insert(m_vForms.begin(), CPlayerFormEntry{0, "main", false, strMovie});
    }
    if (m_vForms.empty())
    {
        strError = "no movie given";
        return false;
    }
    for (std::size_t i = 0; i < m_vForms.size(); ++i)
    {
        // Each form is compared with the ones before it, the bare movie included: a.swf together
        // with --form 0:x=b.swf fails on id 0.
        for (std::size_t j = 0; j < i; ++j)
        {
            if (m_vForms[i].nID == m_vForms[j].nID)
            {
                strError = "the form id " + std::to_string(m_vForms[i].nID) +
                           " is given twice (a bare movie takes id 0)";
                return false;
            }
        }
    }
    // A given base replaces the default folders and is not added to them.
    m_vBases = m_strBase.empty() ? CHostBases::Default() : std::vector<std::string>{m_strBase};
    return true;
}

std::string CPlayerOptions::Usage()
{
    // The renderer names and the default repeat what Parse accepts and the constructor sets, so a
    // change there needs one here.
    return "usage: qovplayer [OPTIONS] [MOVIE.swf]\n"
           "\n"
           "Plays Flash movies, each in a window of its own (a form), and connects their\n"
           "ExternalInterface calls to the extension bundles. A bare MOVIE.swf plays in\n"
           "form 0 named main.\n"
           "\n"
           "Options:\n"
           "  --base DIR      the folder that holds extensions/ (default: the executable's\n"
           "                  folder when it has extensions/, else the installed folder,\n"
           "                  then the user's $XDG_DATA_HOME/qov when it has extensions/)\n"
           "  --form ID:NAME[:transparent]=MOVIE.swf\n"
           "                  a form playing MOVIE.swf; repeatable; ID 0 to 2147483647,\n"
           "                  each once; a trailing :transparent gives an undecorated window\n"
           "                  without the movie's background\n"
           "  --renderer NAME Ruffle's renderer: canvas (default; the cheapest without a\n"
           "                  GPU), webgl or wgpu-webgl (closer to Flash, more processor\n"
           "                  time under software rendering)\n"
           "  -h, --help      this text\n"
           "\n"
           "The player ends with status 0 when its last window closes or on SIGINT or\n"
           "SIGTERM, 1 when a movie cannot be played, 2 on a usage error.\n";
}

std::string CPlayerOptions::RuffleFolder()
{
    const std::filesystem::path exeFolder =
        CSysStringHelper::GetSingleton()->ToUTF8(CSystem::GetSingleton()->GetCWD());
    std::error_code ec;
    // With an error_code the test gives false on failure and does not throw, so a folder that
    // cannot be examined leads to the installed one.
    if (std::filesystem::is_directory(exeFolder / "ruffle", ec))
    {
        return (exeFolder / "ruffle").string();
    }
    // A relative installed path is joined to exeFolder, while an absolute one would replace it.
    // lexically_normal folds ".." by text alone without touching the disk, so a returned path is
    // no proof that the folder exists.
    return (exeFolder / QOV_INSTALLED_RUFFLE).lexically_normal().string();
}
