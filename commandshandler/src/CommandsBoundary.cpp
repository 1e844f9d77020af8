/*
 * Turns a caught exception into bounded text and writes reports to standard error as single lines.
 * ReportUpdateFailure filters out repeats before it prints through ReportLine, sharing one
 * mutex-guarded set of module and text pairs between threads.
 */
#include "CommandsBoundary.h"

#include "qov/SysStringHelper.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <typeinfo>
#include <utility>

namespace
{

// Enough for any sensible message; a bundle's megabyte-long what() stays a bundle's problem.
constexpr std::size_t kMaxExceptionText = 400;

} // namespace

std::string CurrentExceptionText()
{
    std::string strText;
    try
    {
        // Rethrows the exception being handled so the handlers below can sort it by type; with
        // none in flight this ends in std::terminate.
        throw;
    }
    catch (const std::exception& e)
    {
        const char* pszWhat = e.what();
        strText = pszWhat ? pszWhat : "";
        if (strText.empty())
        {
            strText = "an exception of type " + std::string(typeid(e).name());
        }
    }
    catch (...)
    {
        strText = "an exception that is not a std::exception";
    }
    if (strText.size() > kMaxExceptionText)
    {
        // Cut at a character boundary: never inside a UTF-8 sequence.
        std::size_t nCut = kMaxExceptionText;
        // With a two-byte character at 399 and 400, byte 400 is a continuation, so the cut moves
        // to 399 and drops the character whole.
        while (nCut > 0 && (static_cast<unsigned char>(strText[nCut]) & 0xC0) == 0x80)
        {
            --nCut;
        }
        strText.resize(nCut);
        strText += "...";
    }
    return strText;
}

void ReportLine(const std::string& strText)
{
    std::string strLine;
    strLine.reserve(strText.size() + 1);
    for (const char c : strText)
    {
        const unsigned char uc = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 readable; a newline becomes \x0A.
        if (uc < 0x20 || uc == 0x7F)
        {
            char szEscape[5];
            std::snprintf(szEscape, sizeof(szEscape), "\\x%02X", uc);
            strLine += szEscape;
        }
        else
        {
            strLine += c;
        }
    }
    strLine += '\n';
    std::fputs(strLine.c_str(), stderr);
    std::fflush(stderr);
}

void ReportUpdateFailure(const std::wstring& strModule, const std::string& strText)
{
    static std::mutex s_mutex;
    static std::set<std::pair<std::wstring, std::string>> s_setReported;
    {
        // Covers only the set, so no thread waits here for another's output.
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_setReported.emplace(strModule, strText).second)
        {
            return;
        }
    }
    ReportLine("module \"" + CSysStringHelper::GetSingleton()->ToUTF8(strModule) +
               "\" OnUpdate threw: " + strText + " (reported once; later passes go on)");
}
