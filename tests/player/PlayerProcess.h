#pragma once

// Runs qovplayer as a child process under the harness and reads what its movies report
// through qov.Extensions.PlayerTest.report.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qovtest
{

// One report: the form that sent it and its text (decoded).
struct CPlayerReport
{
    int nFormID;
    std::string strText;
    bool operator==(const CPlayerReport& other) const
    {
        return nFormID == other.nFormID && strText == other.strText;
    }
};

class CPlayerProcess
{
public:
    CPlayerProcess();
    // Stops the player if it still runs.
    ~CPlayerProcess();

    // Starts QOV_BINARY_DIR/qovplayer with the arguments and the report file in its
    // environment. Fails the test (false) outside the harness.
    bool Start(const std::vector<std::string>& vArgs);
    // The same with another qovplayer (a copy beside a Ruffle folder of the test's own).
    bool Start(const std::string& strPlayer, const std::vector<std::string>& vArgs);
    // Waits until nForms reports say "done" or the player has exited. False when neither
    // happened within 120 s: a guard against a hang, not a measure of speed.
    bool WaitForDone(int nForms);
    // Waits until a report satisfies the test, the same guard.
    bool WaitForReport(const std::string& strText);
    // Sends the signal (0 for none) and waits for the exit; the exit status, or -1 when the
    // player did not exit normally (killed after 60 s).
    int Stop(int nSignal);

    // The X window of this player titled exactly strTitle, once it is mapped; 0 when none
    // appeared within 60 s. (xdotool's own --sync search can fail while other tests' windows
    // come and go, so the search is repeated.)
    unsigned long FindWindow(const std::string& strTitle) const;

    std::vector<CPlayerReport> Reports() const;
    // The texts that form nFormID reported, in order.
    std::vector<std::string> Texts(int nFormID) const;
    std::string Stderr() const;

    CPlayerProcess(const CPlayerProcess&) = delete;
    CPlayerProcess& operator=(const CPlayerProcess&) = delete;

private:
    bool Exited();

    pid_t m_nPid;
    int m_nStatus;
    std::string m_strReport;
    std::string m_strErr;
};

// The base folder of the player tests: extensions/ with the System bundle and the fixture.
std::string PlayerTestBase();
// A test movie built into the test folder.
std::string PlayerTestMovie(const std::string& strName);
// Percent-decoding of a report (as encodeURIComponent and escape() write it).
std::string PercentDecode(const std::string& strText);

} // namespace qovtest
