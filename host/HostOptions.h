#pragma once

// The command line of qovhost:
//   qovhost [OPTIONS] call [--form-id N] [--value] NAME [ARG...]
//   qovhost [OPTIONS] serve
//   qovhost [OPTIONS] demo
// Host options may stand before or after the subcommand (for call, before NAME); everything
// after NAME, or after "--", is an argument of the call.

#include <string>
#include <vector>

// One form to register: --form ID:NAME[:transparent].
struct CHostFormEntry
{
    int nID;
    std::string strName;
    bool bTransparent;
};

class CHostOptions
{
public:
    CHostOptions();

    // False on a usage error, with strError saying what is wrong. Arguments are taken as
    // given (UTF-8 is checked where they become wide text).
    bool Parse(int argc, const char* const* argv, std::string& strError);

    // The help text of the host (empty command) or of one subcommand.
    static std::string Usage(const std::string& strCommand);

    // --base DIR, or empty.
    std::string m_strBase;
    // The folders that hold extensions/, in the order to register them: the --base folder
    // alone, else CHostBases::Default().
    std::vector<std::string> m_vBases;
    std::vector<CHostFormEntry> m_vForms;
    bool m_bNoGui;
    bool m_bHelp;
    // "call", "serve" or "demo"; empty when none was given.
    std::string m_strCommand;
    // call: the calling form, the output wanted, the call name and its arguments.
    int m_nCallFormID;
    bool m_bValue;
    bool m_bJson;
    std::string m_strCallName;
    std::vector<std::string> m_vCallArgs;
    // serve: add the decoded value to every answer line.
    bool m_bServeValues;
    // validate: the bundle folders and the time a check may take.
    std::vector<std::string> m_vValidatePaths;
    int m_nValidateTimeout = 20;
    // validate: --sanitizer-kit DIR, the kit whose qovhost runs the command calls (empty: the
    // conventional place, see HostValidate.h).
    std::string m_strSanitizerKit;
    // validate, between a validator and the qovhost of a sanitizer kit (not in the help):
    // --report-kit writes the kit's version and sanitizers on descriptor 3; --report-calls
    // N:COMMAND runs one command's argument cases of module N and reports them there.
    bool m_bReportKit = false;
    int m_nReportModule = -1;
    std::string m_strReportCommand;
};
