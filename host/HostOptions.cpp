/*
 * Reads the qovhost command line into one options object and holds the usage texts. Parse walks
 * the arguments once, left to right: options fill members, the first plain word chooses the
 * command, and later plain words are the call name with its arguments or the bundle paths. The
 * order matters, because an option that belongs to one command is known only after that command's
 * word. Checks that need the whole line, and the defaults for forms and bases, come after the
 * walk. A false return leaves the object partly filled, and main still uses its command to pick
 * the usage text.
 */
#include "HostOptions.h"

#include "HostBases.h"
#include "HostFormSpec.h"
#include "HostOptionArg.h"

#include "qov/SysStringHelper.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace
{

// Fills the entry only once the whole text was accepted, so a refused --form leaves it as it was.
bool ParseFormEntry(const std::string& strEntry, CHostFormEntry& entry, std::string& strError)
{
    CHostFormSpec spec;
    if (!ParseHostFormSpec(strEntry, "ID:NAME[:transparent]", spec, strError))
    {
        return false;
    }
    entry.nID = spec.nID;
    entry.strName = spec.strName;
    entry.bTransparent = spec.bTransparent;
    return true;
}

} // namespace

CHostOptions::CHostOptions()
    : m_bNoGui(false), m_bHelp(false), m_nCallFormID(0), m_bValue(false), m_bJson(false),
      m_bServeValues(false)
{
}

// True means that the options are complete or that help was asked for; false comes with strError
// set. Meant for a fresh object, since members are added to and not reset.
bool CHostOptions::Parse(int argc, const char* const* argv, std::string& strError)
{
    bool bFormsGiven = false;
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i];
        // Everything after the call name belongs to the call.
        if (!m_strCallName.empty())
        {
            // Options are not read here either: in call NAME --json the text --json is an argument
            // of the call, so an option of call must stand before NAME.
            m_vCallArgs.push_back(strArg);
            continue;
        }
        // A lone - is a plain word, and after -- so is whatever begins with a dash.
        if (!bOptionsEnded && strArg.size() > 1 && strArg[0] == '-')
        {
            // The option shares i, so the loop goes on behind a value that TakeValue took: for
            // --base DIR, i moves to DIR and ++i passes it.
            CHostOptionArg option(argc, argv, i);
            const std::string& strName = option.Name();
            // The option's value, once TakeValue has taken it.
            const std::string& strValue = option.Value();
            // Flags are checked for a stray value before the command is considered, so --json=1
            // fails with "takes no value" under serve too. A new flag must join this list, or a
            // value after its = would be silently dropped.
            const bool bFlag = strName == "--" || strName == "--help" || strName == "-h" ||
                               strName == "--no-gui" || strName == "--value" ||
                               strName == "--json" || strName == "--values" ||
                               strName == "--report-kit";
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
                // The walk goes on, so a command named after --help still selects its own help,
                // and a later mistake still fails.
                m_bHelp = true;
            }
            else if (strName == "--no-gui")
            {
                m_bNoGui = true;
            }
            else if (strName == "--base")
            {
                if (!option.TakeValue(strError))
                {
                    return false;
                }
                // An empty m_strBase means that no folder was given, so accepting --base= would
                // quietly bring back the default bases.
                if (strValue.empty())
                {
                    strError = "--base needs a folder";
                    return false;
                }
                m_strBase = strValue;
            }
            else if (strName == "--form")
            {
                CHostFormEntry entry;
                // The value must be taken before strValue holds it, and strError comes from
                // whichever step failed.
                if (!option.TakeValue(strError) || !ParseFormEntry(strValue, entry, strError))
                {
                    return false;
                }
                for (const CHostFormEntry& other : m_vForms)
                {
                    // Ids are compared as numbers, so 1:a and 01:b clash; names may repeat.
                    if (other.nID == entry.nID)
                    {
                        strError =
                            "--form: the id " + std::to_string(entry.nID) + " is given twice";
                        return false;
                    }
                }
                m_vForms.push_back(entry);
                bFormsGiven = true;
            }
            else if (m_strCommand == "validate" && strName == "--timeout")
            {
                // One message covers a missing value, a non-number and 0, replacing what TakeValue
                // wrote. The number parser admits 0, hence the separate lower bound.
                if (!option.TakeValue(strError) ||
                    !ParseHostWholeNumber(strValue, m_nValidateTimeout) || m_nValidateTimeout < 1)
                {
                    strError = "--timeout: a whole number of seconds, 1 or more";
                    return false;
                }
            }
            else if (m_strCommand == "validate" && strName == "--sanitizer-kit")
            {
                if (!option.TakeValue(strError))
                {
                    return false;
                }
                if (strValue.empty())
                {
                    strError = "--sanitizer-kit needs a folder";
                    return false;
                }
                m_strSanitizerKit = strValue;
            }
            else if (m_strCommand == "validate" && strName == "--report-kit")
            {
                m_bReportKit = true;
            }
            else if (m_strCommand == "validate" && strName == "--report-calls")
            {
                if (!option.TakeValue(strError))
                {
                    return false;
                }
                const std::size_t nColon = strValue.find(':');
                // For 3:Run, nColon is 1, the module is 3 and the command is Run. An empty module
                // fails in the number parser; 3: fails because nColon + 1 equals the size, 2.
                if (nColon == std::string::npos ||
                    !ParseHostWholeNumber(strValue.substr(0, nColon), m_nReportModule) ||
                    nColon + 1 == strValue.size())
                {
                    strError = "--report-calls: MODULE:COMMAND";
                    return false;
                }
                m_strReportCommand = strValue.substr(nColon + 1);
            }
            else if (m_strCommand == "call" && strName == "--form-id")
            {
                if (!option.TakeValue(strError))
                {
                    return false;
                }
                // Tested apart from TakeValue, so that a missing value keeps its own message and
                // only a bad number gets the range message.
                if (!ParseHostWholeNumber(strValue, m_nCallFormID))
                {
                    strError = "--form-id: a whole number from 0 to " + std::to_string(INT_MAX) +
                               ", not '" + strValue + "'";
                    return false;
                }
            }
            else if (m_strCommand == "call" && strName == "--value")
            {
                m_bValue = true;
            }
            else if (m_strCommand == "call" && strName == "--json")
            {
                m_bJson = true;
            }
            else if (m_strCommand == "serve" && strName == "--values")
            {
                m_bServeValues = true;
            }
            else
            {
                // An option of another command ends here, as does one placed before its command
                // word: --json call NAME is refused. strArg still holds the text as typed, with
                // its =value.
                strError = "unknown option " + strArg;
                return false;
            }
            continue;
        }

        if (m_strCommand.empty())
        {
            // A word accepted here must also be handled in main, which runs the demo for a command
            // that none of its tests match.
            if (strArg != "call" && strArg != "serve" && strArg != "demo" && strArg != "validate")
            {
                strError = "unknown command '" + strArg + "'";
                return false;
            }
            m_strCommand = strArg;
            // The command word cancels an earlier --, so -- call --value NAME still reads --value
            // as an option. A call name that begins with a dash needs a -- after call.
            bOptionsEnded = false;
        }
        else if (m_strCommand == "call")
        {
            // An empty m_strCallName means that the name is still awaited, so storing an empty one
            // would make the next argument the name.
            if (strArg.empty())
            {
                strError = "call: the call name is empty";
                return false;
            }
            m_strCallName = strArg;
        }
        else if (m_strCommand == "validate")
        {
            m_vValidatePaths.push_back(strArg);
        }
        else
        {
            strError = m_strCommand + " takes no arguments, not '" + strArg + "'";
            return false;
        }
    }

    // Help comes before the completeness checks, so --help alone is enough. This return also skips
    // the defaults below, so m_vBases is not filled and the object is not ready for a session.
    if (m_bHelp)
    {
        return true;
    }
    if (m_strCommand.empty())
    {
        strError = "no command given";
        return false;
    }
    if (m_strCommand == "call" && m_strCallName.empty())
    {
        strError = "call: no call name given";
        return false;
    }
    if (m_strCommand == "call" && m_bValue && m_bJson)
    {
        strError = "call: --value and --json exclude each other";
        return false;
    }
    // A module of 0 or more marks --report-calls as given. This test stands before the one for
    // missing paths, so without a path its message is the one shown.
    if (m_strCommand == "validate" && m_nReportModule >= 0 && m_vValidatePaths.size() != 1)
    {
        strError = "validate: --report-calls takes one bundle";
        return false;
    }
    // --report-kit needs no bundle, so it alone lifts the demand for a path.
    if (m_strCommand == "validate" && m_vValidatePaths.empty() && !m_bReportKit)
    {
        strError = "validate: no bundle given";
        return false;
    }
    if (!bFormsGiven)
    {
        // Id 0 matches the default of --form-id, so a plain call comes from this form. With only
        // --form 1:x given, form 0 is absent and call needs --form-id 1 to come from a listed
        // form.
        m_vForms.push_back({0, "main", false});
    }
    // A given base replaces the default list and is not added to it.
    m_vBases = m_strBase.empty() ? CHostBases::Default() : std::vector<std::string>{m_strBase};
    return true;
}

// An empty command, as when parsing failed before any command word, falls through to the general
// text. The texts repeat option names, defaults and exit statuses that are set elsewhere, so a
// change there must be made here too.
std::string CHostOptions::Usage(const std::string& strCommand)
{
    if (strCommand == "call")
    {
        // Each text ends with its own newline, because main prints it without adding one.
        return "usage: qovhost [OPTIONS] call [--form-id N] [--value | --json] NAME [ARG...]\n"
               "\n"
               "Makes one call as a movie's script does and prints the answer, as the\n"
               "handler returned it, on one line. NAME is a call name such as\n"
               "qov.System.getlocalTime or one of the handler's own (qov.initialise, ...).\n"
               "Each ARG is sent as one string argument; with no ARG the argument text is\n"
               "empty.\n"
               "\n"
               "  --form-id N   call from form N (default 0)\n"
               "  --value       print the value as the movie evaluates it: the handler's\n"
               "                escaping undone, a string without its quotes\n"
               "  --json        print the answer read by its shape as one JSON value: a\n"
               "                string, a number, true/false, an array, {\"xml\": ...} or\n"
               "                {\"date\": ...}; an answer of no shape is a string\n"
               "\n"
               "Exit status 0 when the call was dispatched, 2 on a usage error.\n";
    }
    if (strCommand == "serve")
    {
        return "usage: qovhost [OPTIONS] serve [--values]\n"
               "\n"
               "Serves calls line by line from standard input until its end. A line that\n"
               "begins with \"<invoke\" is an ExternalInterface request; any other line is a\n"
               "JSON object {\"name\": \"qov.System.getlocalTime\", \"form\": \"0\", \"args\": "
               "\"\"}\n"
               "(form: the form id text or a number, default \"0\"; args: the raw argument\n"
               "text, default empty). Every request answers one line {\"answer\": \"...\"};\n"
               "every event raised into a form writes\n"
               "{\"event\": {\"form\": ID, \"name\": \"...\", \"args\": \"...\"}}; a line that "
               "cannot\n"
               "be read writes {\"error\": \"...\"} and serving goes on. Lines are UTF-8. The\n"
               "module update runs every 40 ms while serving. --values adds a \"value\"\n"
               "member beside \"answer\": the answer read by its shape, as call --json\n"
               "prints it.\n"
               "\n"
               "Exit status 0 at the end of input, 1 when standard input or output fails,\n"
               "128 + N after signal N (SIGINT or SIGTERM, taken between two requests).\n";
    }
    if (strCommand == "validate")
    {
        return "usage: qovhost [OPTIONS] validate PATH.bundle...\n"
               "\n"
               "Checks each bundle as a careful host would, every check in a child process\n"
               "so that a crash is reported, not suffered: the layout and the file, the ABI\n"
               "record, the exports, the entry points at and around their bounds, each\n"
               "module's Initialise, name, commands, Release and OnUpdate, and every command\n"
               "called with no, one, many and hostile arguments. Commands run without the\n"
               "display, the session and system buses and the sound server, and message\n"
               "boxes go to standard error. Prints one line per check (PASS, FAIL with the\n"
               "reason, SKIP).\n"
               "\n"
               "The command calls run under AddressSanitizer and UndefinedBehaviorSanitizer\n"
               "when a sanitizer kit of the same version is installed: its qovhost runs\n"
               "them. The kit is DIR of --sanitizer-kit, else sanitizer-kit/ in the host's\n"
               "base, beside its extensions/ (KIT/sanitizer-kit for a kit installed at KIT,\n"
               "DIR/sanitizer-kit with --base DIR); without one, a SKIP line says that the\n"
               "calls run without sanitizers.\n"
               "\n"
               "  --timeout S          seconds a check may take (default 20)\n"
               "  --sanitizer-kit DIR  the installed sanitizer kit that runs the calls\n"
               "\n"
               "Exit status 0 when every check passed, 1 when one failed, 2 on a usage error.\n";
    }
    if (strCommand == "demo")
    {
        return "usage: qovhost [OPTIONS] demo\n"
               "\n"
               "A short narrated session as a movie would run it: the runtime description,\n"
               "the forms, the display, the volumes and their space, the audio volume, the\n"
               "time and a shell command. Each call is printed with its raw answer and its\n"
               "value. Works without a display or a sound server and says so.\n";
    }
    // The options listed here are the ones that Parse accepts before a command word as well as
    // after it.
    return "usage: qovhost [OPTIONS] COMMAND [...]\n"
           "\n"
           "The reference host: loads the extension bundles, registers its forms and hands\n"
           "movie calls to the commands handler.\n"
           "\n"
           "Commands:\n"
           "  call NAME [ARG...]  make one call and print its answer\n"
           "  serve               serve calls line by line on standard input and output\n"
           "  demo                a short narrated session\n"
           "  validate PATH...    check extension bundles as a careful host would\n"
           "\n"
           "Options:\n"
           "  --base DIR               the folder that holds extensions/ (default: the\n"
           "                           executable's folder when it has extensions/, else\n"
           "                           the installed folder, then the user's\n"
           "                           $XDG_DATA_HOME/qov when it has extensions/)\n"
           "  --form ID:NAME[:transparent]\n"
           "                           register a form; repeatable; replaces the default\n"
           "                           form 0 named main\n"
           "  --no-gui                 message boxes go to standard error instead of the\n"
           "                           screen and are answered as if no one could see them\n"
           "  -h, --help               this text; after a command, that command's help\n";
}
