/*
 * Opens a session on the given bases and forms, makes a fixed series of calls and prints each with
 * its raw answer and its value. The sections run in turn on one shared session and form number,
 * and send their calls through one helper, whose return value they examine. The start-up section
 * runs even without qov.System; the others need that module, so the run ends early when it is not
 * registered. Failure values are explained from the environment and do not change the exit status.
 */
#include "HostDemo.h"

#include "HostOptions.h"
#include "HostSession.h"
#include "qov/MovieText.h"
#include "qov/SysStringHelper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// The space commands address a volume by one digit.
constexpr int QOV_DEMO_MAX_VOLUMES = 10;

// An unset variable and an empty one give the same result, so callers test only for empty text.
std::string Env(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz ? psz : "";
}

std::string U8(const std::wstring& strText)
{
    return CSysStringHelper::GetSingleton()->ToUTF8(strText);
}

// Splits at every occurrence of the delimiter; empty pieces stay.
std::vector<std::wstring> Split(const std::wstring& strText, const std::wstring& strDelimiter)
{
    std::vector<std::wstring> vPieces;
    CSysStringHelper::GetSingleton()->SplitByDelimiter(strText, strDelimiter, vPieces);
    return vPieces;
}

class CDemo
{
public:
    explicit CDemo(const CHostOptions& options) : m_options(options), m_nFormID(0) {}

    // Returns 1 when the session does not open or qov.System is not registered, and 0 once all
    // sections have run, whatever the calls answered.
    int Run()
    {
        std::string strError;
        if (!m_session.Open(
                m_options.m_vBases, m_options.m_vForms,
                [](int nFormID, const std::wstring& strName, const std::wstring& strArgs)
                {
                    // An event is only printed, indented so that it reads as part of the
                    // narration; returning true ends its handling here.
                    std::printf("  event into form %d: %s (%s)\n", nFormID, U8(strName).c_str(),
                                U8(strArgs).c_str());
                    return true;
                },
                strError))
        {
            std::fprintf(stderr, "qovhost: %s\n", strError.c_str());
            return 1;
        }
        // All calls are made from the first form given, or from form 0 when there is none.
        m_nFormID = m_options.m_vForms.empty() ? 0 : m_options.m_vForms.front().nID;

        std::string strFolders;
        for (const std::string& strBase : m_options.m_vBases)
        {
            strFolders += (strFolders.empty() ? "" : ", ") + strBase + "/extensions";
        }
        std::printf("qovhost demo: extensions from %s, calls from form %d\n\n", strFolders.c_str(),
                    m_nFormID);
        const std::vector<std::wstring> vModules = m_session.ModuleNames();
        std::string strModules;
        for (const std::wstring& strName : vModules)
        {
            strModules += (strModules.empty() ? "" : ", ") + U8(strName);
        }
        std::printf("Registered modules: %s\n\n", strModules.empty() ? "none" : strModules.c_str());

        // Comes before the module check, so that the runtime description is shown even when the
        // demo has to stop.
        StartUp();
        if (std::find(vModules.begin(), vModules.end(), L"qov.System") == vModules.end())
        {
            std::printf("The System module (qov.System) is not registered, so the demo stops "
                        "here.\nBuild the project (tools/demo does) or give --base the folder "
                        "that holds extensions/qovSystem.bundle.\n");
            m_session.Close();
            return 1;
        }
        Display();
        Volumes();
        Audio();
        Clock();
        m_session.Close();
        return 0;
    }

private:
    // One call, narrated; returns the value.
    std::wstring Call(const std::wstring& strName, const std::vector<std::wstring>& vArgs = {},
                      bool bSummarise = false)
    {
        // The shown text quotes each argument, as in name("0", "x"), and is for the reader only;
        // the session gets the arguments as BuildArgs encodes them.
        std::string strShown = U8(strName) + "(";
        for (std::size_t i = 0; i < vArgs.size(); ++i)
        {
            strShown += (i ? ", \"" : "\"") + U8(vArgs[i]) + "\"";
        }
        strShown += ")";
        const std::wstring strAnswer =
            m_session.Call(strName, CSysStringHelper::GetSingleton()->FromInt(m_nFormID),
                           CMovieText::BuildArgs(vArgs));
        // The form is looked up after the call, so its flag is read as the call left it. Without
        // such a form the answer is read as if the flag were set.
        const CHostForm* pForm = m_session.FindForm(m_nFormID);
        const std::wstring strValue =
            CMovieText::ValueText(strAnswer, pForm ? pForm->m_bFlash9Ready : true);
        std::printf("%s\n", strShown.c_str());
        if (bSummarise)
        {
            // An answer shorter than 60 characters is printed whole, still followed by the dots.
            // The count is of wide characters, not of UTF-8 bytes.
            std::printf("  answer: %s... (%zu characters)\n", U8(strAnswer.substr(0, 60)).c_str(),
                        strAnswer.size());
        }
        else
        {
            std::printf("  answer: %s\n", U8(strAnswer).c_str());
            std::printf("  value:  %s\n", U8(strValue).c_str());
        }
        // Callers get the decoded value, not the raw answer printed above it.
        return strValue;
    }

    static void Note(const std::string& strText) { std::printf("  note:   %s\n", strText.c_str()); }

    // Takes the description apart on three levels: class entries, the properties of an entry, and
    // the fields of a property. Only four values are kept for the summary; one that is not found
    // stays empty and prints as nothing.
    void StartUp()
    {
        std::printf("-- Start-up: what a movie asks first --\n");
        const std::wstring strDescription = Call(L"qov.initialise", {}, true);
        // Class entries end with "<{!z!!}>"; a class name ends with "<{!!z!!}>".
        std::vector<std::wstring> vClasses;
        std::wstring strAppPath, strWidth, strHeight, strVersion;
        for (const std::wstring& strEntry : Split(strDescription, L"<{!z!!}>"))
        {
            // Entries end with their delimiter, so the split leaves an empty piece after the last
            // one.
            if (strEntry.empty())
            {
                continue;
            }
            const std::wstring::size_type nEnd = strEntry.find(L"<{!!z!!}>");
            // Without the end marker nEnd is npos and the whole entry is taken as the class name.
            // Such a class still counts, but has no properties to read.
            const std::wstring strClass = strEntry.substr(0, nEnd);
            vClasses.push_back(strClass);
            if (nEnd == std::wstring::npos)
            {
                continue;
            }
            // The 9 is the length of the marker "<{!!z!!}>". In "System<{!!z!!}>..." nEnd is 6, so
            // the properties start at 15.
            for (const std::wstring& strProperty : Split(strEntry.substr(nEnd + 9), L"<{!z!}>"))
            {
                const std::vector<std::wstring> vFields = Split(strProperty, L"<{z}>");
                // The value is the fourth field, so a shorter piece, such as the empty one after a
                // final delimiter, must be skipped before vFields[3] is read.
                if (vFields.size() < 4)
                {
                    continue;
                }
                if (strClass == L"Application" && vFields[0] == L"path")
                {
                    strAppPath = vFields[3];
                }
                else if (strClass == L"System" && vFields[0] == L"screenWidth")
                {
                    strWidth = vFields[3];
                }
                else if (strClass == L"System" && vFields[0] == L"screenHeight")
                {
                    strHeight = vFields[3];
                }
                else if (strClass == L"System" && vFields[0] == L"macVerString")
                {
                    strVersion = vFields[3];
                }
            }
        }
        std::string strExtensions;
        for (const std::wstring& strClass : vClasses)
        {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (strClass.rfind(L"Extensions.", 0) == 0)
            {
                strExtensions += (strExtensions.empty() ? "" : ", ") + U8(strClass);
            }
        }
        std::printf("  value:  the runtime description: %zu class entries; extension classes: "
                    "%s;\n          application folder %s, screen %sx%s, system %s\n",
                    vClasses.size(), strExtensions.empty() ? "none" : strExtensions.c_str(),
                    U8(strAppPath).c_str(), U8(strWidth).c_str(), U8(strHeight).c_str(),
                    U8(strVersion).c_str());
        // Compares text, so sizes that were missing from the description, and are empty here, do
        // not bring up the note.
        if (strWidth == L"0" && strHeight == L"0")
        {
            Note("a screen of 0x0 means no X display could be asked for its size.");
        }
        Call(L"qov.initforms");
        std::printf("\n");
    }

    void Display()
    {
        std::printf("-- Display (X11 RandR) --\n");
        const std::wstring strResolution = Call(L"qov.System.getResolution");
        const std::wstring strModes = Call(L"qov.System.getDisplayModes");
        // One failure value is enough for the note, which tells an unset DISPLAY from one that is
        // set but gave no answer.
        if (strResolution == L"[]" || strModes == L"[]")
        {
            const std::string strDisplay = Env("DISPLAY");
            if (strDisplay.empty())
            {
                Note("[] is the failure value: DISPLAY is not set, so there is no X display "
                     "to ask (a headless machine).");
            }
            else
            {
                Note("[] is the failure value: the X display " + strDisplay +
                     " could not be opened or does not offer RandR.");
            }
        }
        if (!Env("WAYLAND_DISPLAY").empty())
        {
            Note("under Wayland these are XWayland's view of the screen; setResolution "
                 "cannot switch the mode there.");
        }
        std::printf("\n");
    }

    void Volumes()
    {
        std::printf("-- Storage volumes (mount table and statvfs) --\n");
        const std::wstring strCount = Call(L"qov.System.getNumberOfVolumes");
        const int nCount = CSysStringHelper::GetSingleton()->ToInt(strCount);
        // With 12 volumes, 0 to 9 are shown and the note below reports 2 more. A count of zero or
        // less skips both the loop and that note.
        const int nShown = std::min(nCount, QOV_DEMO_MAX_VOLUMES);
        for (int i = 0; i < nShown; ++i)
        {
            const std::wstring strIndex = CSysStringHelper::GetSingleton()->FromInt(i);
            // Called for its printed narration alone; the two space values are also needed for the
            // note.
            Call(L"qov.System.getVolumeName", {strIndex});
            const std::wstring strFree = Call(L"qov.System.getFreeSpace", {strIndex});
            const std::wstring strTotal = Call(L"qov.System.getTotalSpace", {strIndex});
            Note("free " + Size(strFree) + " of " + Size(strTotal) + " (the answers count KiB).");
        }
        if (nCount > nShown)
        {
            Note(std::to_string(nCount - nShown) +
                 " more volume(s) not shown: the space commands address volumes 0 to 9 by one "
                 "digit.");
        }
        std::printf("\n");
    }

    void Audio()
    {
        std::printf("-- Audio (PulseAudio default sink) --\n");
        const std::wstring strVolume = Call(L"qov.System.getWaveVolume");
        const int nLevel = CSysStringHelper::GetSingleton()->ToInt(strVolume);
        if (nLevel != 0)
        {
            // Unsigned, so that the shift below brings in no sign bits. For 0x00800100 the low
            // half is 0x0100, giving left 100%, and the high half is 0x0080, giving 128 * 100 /
            // 256 = 50% on the right.
            const unsigned nBits = static_cast<unsigned>(nLevel);
            Note("left " + std::to_string((nBits & 0xFFFFu) * 100u / 0x0100u) + "%, right " +
                 std::to_string((nBits >> 16) * 100u / 0x0100u) +
                 "% (low and high 16 bits, 0x0100 is full volume).");
        }
        else
        {
            // Zero can be real silence or a failed read, so the text is chosen by looking for the
            // server's socket.
            Note(PulseWhy());
        }
        std::printf("\n");
    }

    void Clock()
    {
        std::printf("-- Clock and processes --\n");
        Call(L"qov.System.getlocalTime");
        Call(L"qov.System.execStdOut", {L"uname -sr"});
    }

    // Why getWaveVolume may have read 0: the server's socket is missing, or it is there and
    // the sink is silent or did not answer. Without PULSE_SERVER the client library looks in
    // the runtime folders, then at the system-wide socket.
    static std::string PulseWhy()
    {
        const std::string strServer = Env("PULSE_SERVER");
        std::vector<std::string> vSockets;
        if (!strServer.empty())
        {
            // "unix:/run/a" becomes "/run/a"; a value without the prefix is kept whole.
            const std::string strPath =
                strServer.rfind("unix:", 0) == 0 ? strServer.substr(5) : strServer;
            // Only an absolute path can be looked up as a socket file. Anything else, such as a
            // host name, gets the general answer.
            if (strPath.empty() || strPath[0] != '/')
            {
                return "0: the sink is silent, or the PulseAudio server " + strServer +
                       " did not answer (0 is also the failure value).";
            }
            vSockets.push_back(strPath);
        }
        else
        {
            if (!Env("PULSE_RUNTIME_PATH").empty())
            {
                vSockets.push_back(Env("PULSE_RUNTIME_PATH") + "/native");
            }
            if (!Env("XDG_RUNTIME_DIR").empty())
            {
                vSockets.push_back(Env("XDG_RUNTIME_DIR") + "/pulse/native");
            }
            vSockets.push_back("/run/pulse/native");
        }
        std::string strTried;
        for (const std::string& strSocket : vSockets)
        {
            struct stat info;
            // Shows only that something exists at the path, not that a server answers there, hence
            // the careful wording. The first path found decides.
            if (stat(strSocket.c_str(), &info) == 0)
            {
                return "0: the sink is silent, or the PulseAudio server at " + strSocket +
                       " did not answer (0 is also the failure value).";
            }
            strTried += (strTried.empty() ? "" : ", ") + strSocket;
        }
        // Reached only when none of the candidate paths exists; all of them are named in the
        // message.
        return "0 is the failure value: no PulseAudio server (" +
               std::string(strServer.empty() ? "PULSE_SERVER is not set and " : "") +
               "there is no socket at " + strTried + "), so there is no sink to read.";
    }

    static std::string Size(const std::wstring& strKiB)
    {
        // Text that does not start with a number reads as 0 and comes out as "0.0 MiB".
        const double fKiB = std::wcstod(strKiB.c_str(), nullptr);
        char buffer[64];
        // The input counts KiB, so 1024 * 1024 of them make one GiB: 1572864 gives "1.5 GiB" and
        // 524288 gives "512.0 MiB".
        if (fKiB >= 1024.0 * 1024.0)
        {
            std::snprintf(buffer, sizeof(buffer), "%.1f GiB", fKiB / (1024.0 * 1024.0));
        }
        else
        {
            std::snprintf(buffer, sizeof(buffer), "%.1f MiB", fKiB / 1024.0);
        }
        return buffer;
    }

    // Held by reference, so the options must outlive the demo; the caller's object does, as the
    // demo is a local of CHostDemo::Run.
    const CHostOptions& m_options;
    CHostSession m_session;
    int m_nFormID;
};

} // namespace

int CHostDemo::Run(const CHostOptions& options)
{
    CDemo demo(options);
    const int nStatus = demo.Run();
    // The narration goes through buffered standard output, so it is pushed out before the status
    // is handed back.
    std::fflush(stdout);
    return nStatus;
}
