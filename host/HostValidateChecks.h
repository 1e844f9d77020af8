#pragma once

// The checks of qovhost validate that run bundle code, each in a child process of the
// validator's (HostValidate.cpp starts the children and reads their reports).

#include <algorithm>
#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

// What a check in the child writes to the parent, one line each:
//   "C <check>"            the check that starts now (the parent blames it for a crash)
//   "R <P|F|S> <check>\t<reason>"
//   "D <key>\t<value>"     data for the parent (module names, command names)
class CChildReport
{
public:
    explicit CChildReport(int nFD) : m_nFD(nFD) {}

    void Start(const std::string& strCheck) { Write("C " + strCheck); }
    void Result(char cOutcome, const std::string& strCheck, const std::string& strReason = "")
    {
        Write(std::string("R ") + cOutcome + " " + strCheck + "\t" + strReason);
    }
    void Data(const std::string& strKey, const std::string& strValue)
    {
        Write("D " + strKey + "\t" + strValue);
    }

private:
    void Write(std::string strLine)
    {
        std::replace(strLine.begin(), strLine.end(), '\n', ' ');
        strLine += '\n';
        const char* p = strLine.data();
        std::size_t n = strLine.size();
        while (n > 0)
        {
            const ssize_t nWritten = write(m_nFD, p, n);
            if (nWritten <= 0)
            {
                if (nWritten < 0 && errno == EINTR)
                {
                    continue;
                }
                _exit(3);
            }
            p += nWritten;
            n -= static_cast<std::size_t>(nWritten);
        }
    }

    int m_nFD;
};

// Points the child's desktop, buses and sound server nowhere and its standard input at
// /dev/null, so that commands called with junk reach none of them; message boxes go to
// standard error.
void IsolateChild();

// GetNumPlugins and GetPluginInstance at and around their bounds; reports each module's name
// as data ("module").
void CheckEntryPoints(const std::string& strFolder, CChildReport& report);

// One module in the order a host uses it: name, Initialise, commands (reported as data,
// "command"), OnUpdate, Release twice and Initialise again.
void CheckModule(const std::string& strFolder, int nModule, CChildReport& report);

// The names of the argument cases CheckCommand runs, in order.
std::vector<std::string> ArgumentCaseNames();

// Every argument case on one command, through a registered handler.
void CheckCommand(const std::string& strFolder, int nModule, const std::string& strCommand,
                  CChildReport& report);
