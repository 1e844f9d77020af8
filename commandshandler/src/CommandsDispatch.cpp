#include "qov/CommandsHandler.h"

#include "CommandsBoundary.h"
#include "UnicodeScalars.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"
#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr uint32_t kRuntimeErrorFlags = QOV_MSGBOX_TYPE_OK | QOV_MSGBOX_ICON_WARNING;

// The longest name from a movie that a report shows whole; a million characters once made the
// box's X request fail.
constexpr size_t QOV_RUNTIME_ERROR_NAME_MAX = 256;

void ReportRuntimeError(const std::wstring& strMessage)
{
    CSystem::GetSingleton()->ShowMessageBox(strMessage, L"RUNTIME ERROR", kRuntimeErrorFlags,
                                            nullptr);
}

// Texts a call takes apart are kept per thread, so that a call allocates none once the thread
// has made one call of that size. A command may call the handler again on the same thread:
// while a command runs (SInCommand), calls take texts of their own, since the call that runs
// the command still uses its texts.
thread_local int t_nInCommand = 0;

struct SInCommand
{
    SInCommand() { ++t_nInCommand; }
    ~SInCommand() { --t_nInCommand; }
    SInCommand(const SInCommand&) = delete;
    SInCommand& operator=(const SInCommand&) = delete;
};

// A command's answer keeps at most this many characters of room once it is encoded.
constexpr size_t QOV_SCRATCH_KEPT_ANSWER = 256;

// Scratch texts keep at most this many characters of room between calls.
constexpr size_t QOV_SCRATCH_KEPT = size_t(1) << 14;

// A text to fill for this call: the thread's kept one (slot nSlot) unless the call is nested.
class CScratchText
{
public:
    explicit CScratchText(size_t nSlot) : m_pText(t_nInCommand == 0 ? &t_aKept[nSlot] : &m_strOwn)
    {
    }
    ~CScratchText()
    {
        if (m_pText->capacity() > QOV_SCRATCH_KEPT)
        {
            std::wstring().swap(*m_pText);
        }
    }
    CScratchText(const CScratchText&) = delete;
    CScratchText& operator=(const CScratchText&) = delete;
    std::wstring& Get() { return *m_pText; }

private:
    static constexpr size_t QOV_SCRATCH_SLOTS = 5;
    static thread_local std::wstring t_aKept[QOV_SCRATCH_SLOTS];
    std::wstring m_strOwn;
    std::wstring* m_pText;
};

thread_local std::wstring CScratchText::t_aKept[CScratchText::QOV_SCRATCH_SLOTS];

// The slots of CScratchText.
enum EScratch : size_t
{
    QOV_SCRATCH_MODULE,
    QOV_SCRATCH_METHOD,
    QOV_SCRATCH_COMMAND,
    QOV_SCRATCH_FORM_ID,
    QOV_SCRATCH_ARGS
};

// A module or method name as a report shows it: cut after QOV_RUNTIME_ERROR_NAME_MAX
// characters, with an ellipsis to say so.
std::wstring ShownName(const std::wstring& strName)
{
    if (strName.size() <= QOV_RUNTIME_ERROR_NAME_MAX)
    {
        return strName;
    }
    return strName.substr(0, QOV_RUNTIME_ERROR_NAME_MAX) + L"\u2026";
}

bool StartsWith(const std::wstring& strText, std::wstring_view strPrefix)
{
    return strText.size() >= strPrefix.size() &&
           strText.compare(0, strPrefix.size(), strPrefix) == 0;
}

bool EndsWith(const std::wstring& strText, std::wstring_view strSuffix)
{
    return strText.size() >= strSuffix.size() &&
           strText.compare(strText.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0;
}

// The handler's part of an argument's decoding, after CollectParams: a backslash-quote pair
// is cut from either end, then "&lt;", "&gt;" and "@amp@" are undone. The three tokens cannot
// overlap one another and none of them holds a character that another one produces, so one
// left-to-right pass gives what three passes in that order give: "@amp@lt;" ends as "&lt;".
void DecodeArgument(std::wstring& strArg, std::wstring& strScratch)
{
    constexpr std::wstring_view kQuotePair = L"\\\"";
    if (StartsWith(strArg, kQuotePair))
    {
        strArg.erase(0, kQuotePair.size());
    }
    if (EndsWith(strArg, kQuotePair))
    {
        strArg.erase(strArg.size() - kQuotePair.size());
    }

    size_t nNext = strArg.find_first_of(L"&@");
    if (nNext == std::wstring::npos)
    {
        return;
    }
    strScratch.assign(strArg, 0, nNext);
    const std::wstring_view strText(strArg);
    while (nNext < strText.size())
    {
        const std::wstring_view strTail = strText.substr(nNext);
        if (strTail.starts_with(L"&lt;"))
        {
            strScratch += L'<';
            nNext += 4;
        }
        else if (strTail.starts_with(L"&gt;"))
        {
            strScratch += L'>';
            nNext += 4;
        }
        else if (strTail.starts_with(L"@amp@"))
        {
            strScratch += L'&';
            nNext += 5;
        }
        else
        {
            strScratch += strText[nNext];
            ++nNext;
        }
        const size_t nPlain = strText.find_first_of(L"&@", nNext);
        const size_t nEnd = nPlain == std::wstring_view::npos ? strText.size() : nPlain;
        strScratch.append(strText.substr(nNext, nEnd - nNext));
        nNext = nEnd;
    }
    strArg.swap(strScratch);
}

// The escaping of an answer for a form's movie (see CCommandsHandler::EncodeResult).
std::wstring EncodeAnswer(std::wstring_view strAnswer, bool bDoubleBackslashes);

// A call that names a module: everything but the handler's own commands. Gives the answer
// encoded for the calling form.
std::wstring RunModuleCall(const CCommandsHandler& handler, const std::wstring& strCommand,
                           int nFormID, const std::wstring& strArgs)
{
    const size_t nDot = strCommand.rfind(L'.');
    if (nDot == std::wstring::npos)
    {
        return L"";
    }
    CScratchText module(QOV_SCRATCH_MODULE);
    CScratchText method(QOV_SCRATCH_METHOD);
    std::wstring& strModule = module.Get();
    std::wstring& strMethod = method.Get();
    // clear and append: assign would check for a source inside the text.
    strModule.clear();
    strModule.append(strCommand.data(), nDot);
    strMethod.clear();
    strMethod.append(strCommand.data() + nDot + 1, strCommand.size() - nDot - 1);

    const auto it = handler.m_mapPlugins.find(strModule);
    if (it == handler.m_mapPlugins.end())
    {
        ReportRuntimeError(L"Error: couldn't locate runtime module: " + ShownName(strModule));
        return L"";
    }
    if (!it->second)
    {
        return L"";
    }
    CCommand* pCommand = it->second->GetCommand(strMethod);
    if (!pCommand)
    {
        ReportRuntimeError(L"Error: couldn't locate method '" + ShownName(strMethod) +
                           L"' in runtime module: " + ShownName(strModule));
        return L"";
    }

    // The form id comes from the movie: an id with no registered form (a negative one
    // included) gets the empty answer and the command does not run.
    // Held until the command has run: a Delete_Form on another thread waits for it.
    const CCommandsHandler::CFormUse form(handler, nFormID);
    CCommandsHandlerForm* pForm = form.Get();
    if (!pForm)
    {
        return L"";
    }

    std::vector<std::wstring> vParams;
    handler.CollectParams(strArgs, vParams);
    std::wstring strScratch;
    for (std::wstring& strArg : vParams)
    {
        DecodeArgument(strArg, strScratch);
    }

    // The command's text lives until it executes again: it is encoded before anything else
    // runs, for the form the call still holds. What the command throws ends this call only:
    // it answers the empty text and the box names the call and the exception (by strCommand:
    // a call nested in the command may have reused the scratch names).
    const wchar_t* pszResult = nullptr;
    std::string strThrown;
    try
    {
        const SInCommand inCommand;
        pszResult = pCommand->OnExecute(*pForm, vParams);
    }
    catch (...)
    {
        strThrown = CurrentExceptionText();
        ReportRuntimeError(L"Error: " + strCommand + L" threw: " +
                           CSysStringHelper::GetSingleton()->FromUTF8(strThrown));
        return L"";
    }
    if (!pszResult)
    {
        return std::wstring();
    }
    std::wstring strAnswer = EncodeAnswer(pszResult, !pForm->m_bFlash9Ready);
    // Encoded, the command's own text is not needed any more; a long one (a command's output)
    // would otherwise stay until the command runs again. A short one keeps its room, so that
    // the command's next answer takes no allocation.
    if (pszResult == pCommand->m_strReturn.c_str())
    {
        if (pCommand->m_strReturn.capacity() > QOV_SCRATCH_KEPT_ANSWER)
        {
            std::wstring().swap(pCommand->m_strReturn);
        }
        else
        {
            pCommand->m_strReturn.clear();
        }
    }
    return strAnswer;
}

// Sets strOut to the characters between the first strOpen at or after nFrom and the first
// strClose after it; nFrom is moved past strClose. Empty, with nFrom at npos, when either is
// missing.
void Between(const std::wstring& strText, std::wstring_view strOpen, std::wstring_view strClose,
             size_t& nFrom, std::wstring& strOut)
{
    strOut.clear();
    const size_t nOpen = nFrom == std::wstring::npos ? nFrom : strText.find(strOpen, nFrom);
    if (nOpen == std::wstring::npos)
    {
        nFrom = std::wstring::npos;
        return;
    }
    const size_t nBegin = nOpen + strOpen.size();
    const size_t nClose = strText.find(strClose, nBegin);
    if (nClose == std::wstring::npos)
    {
        nFrom = std::wstring::npos;
        return;
    }
    nFrom = nClose + strClose.size();
    strOut.append(strText.data() + nBegin, nClose - nBegin);
}

} // namespace

std::wstring CCommandsHandler::OnExecuteCommand(const std::wstring& strCommand,
                                                const std::wstring& strFormID,
                                                const std::wstring& strArgs)
{
    // Running out of memory while serving one call (a huge answer, say) ends that call only: it
    // answers the empty text and the host goes on. So does a size beyond what a string holds.
    try
    {
        const int nFormID = CSysStringHelper::GetSingleton()->ToInt(strFormID);

        using namespace std::literals;
        // Compared as views: a length first, and no length of the literal taken at run time.
        std::wstring strAnswer;
        if (strCommand == L"qov.hasEI"sv)
        {
            strAnswer = L"yes";
        }
        else if (strCommand == L"qov.initialise"sv)
        {
            strAnswer = InitialiseStr();
        }
        else if (strCommand == L"qov.initforms"sv)
        {
            strAnswer = InitForms(nFormID);
        }
        else if (strCommand == L"qov.initppsv"sv)
        {
            strAnswer = L"invalid";
        }
        else if (strCommand == L"qov.flash9ready"sv)
        {
            const CFormUse form(*this, nFormID);
            if (form.Get() != NULL)
            {
                form.Get()->m_bFlash9Ready = true;
            }
        }
        else
        {
            return RunModuleCall(*this, strCommand, nFormID, strArgs);
        }
        return EncodeResult(strAnswer, nFormID);
    }
    catch (const std::bad_alloc&)
    {
    }
    catch (const std::length_error&)
    {
    }
    return std::wstring();
}

std::wstring CCommandsHandler::OnExecuteCommandEI(const std::wstring& strRequest)
{
    // As OnExecuteCommand: out of memory, the call answers the empty text.
    try
    {
        // Plain searching, no XML parsing and no entities undone: the first double quote must be
        // the one that opens the name attribute.
        CScratchText command(QOV_SCRATCH_COMMAND);
        CScratchText formID(QOV_SCRATCH_FORM_ID);
        CScratchText args(QOV_SCRATCH_ARGS);
        std::wstring& strCommand = command.Get();
        strCommand.clear();
        const size_t nFirstQuote = strRequest.find(L'"');
        if (nFirstQuote != std::wstring::npos)
        {
            const size_t nSecondQuote = strRequest.find(L'"', nFirstQuote + 1);
            if (nSecondQuote != std::wstring::npos)
            {
                strCommand.append(strRequest.data() + nFirstQuote + 1,
                                  nSecondQuote - nFirstQuote - 1);
            }
        }

        size_t nFrom = 0;
        Between(strRequest, L"<string>", L"</string>", nFrom, formID.Get());
        Between(strRequest, L"<string>", L"</string>", nFrom, args.Get());
        return OnExecuteCommand(strCommand, formID.Get(), args.Get());
    }
    catch (const std::bad_alloc&)
    {
    }
    catch (const std::length_error&)
    {
    }
    return std::wstring();
}

std::wstring CCommandsHandler::OnExecuteCommandFS(const std::wstring& /*strCommand*/,
                                                  const std::wstring& /*strArgs*/)
{
    return OnExecuteCommand(L"", L"", L"");
}

std::wstring CCommandsHandler::EncodeResult(const std::wstring& strAnswer, int nFormID) const
{
    if (strAnswer.empty())
    {
        return strAnswer;
    }
    // A form id with no registered form (a negative one included) keeps backslashes single.
    const CFormUse form(*this, nFormID);
    return EncodeAnswer(strAnswer, form.Get() != NULL && !form.Get()->m_bFlash9Ready);
}

namespace
{

std::wstring EncodeAnswer(std::wstring_view strAnswer, bool bDoubleBackslashes)
{
    using namespace std::literals;
    if (strAnswer.empty())
    {
        return std::wstring();
    }
    // Outer double quotes travel as "&quot;". The answer is a string unless it is shaped as
    // an array ("[" first or "]" last, judged after the outer quotes are rewritten); the
    // inner quotes of a string become "@q@", those of an array "&quot;".
    std::wstring_view strBody = strAnswer;
    const bool bOpeningQuote = strBody.front() == L'"';
    if (bOpeningQuote)
    {
        strBody.remove_prefix(1);
    }
    const bool bClosingQuote = !strBody.empty() && strBody.back() == L'"';
    if (bClosingQuote)
    {
        strBody.remove_suffix(1);
    }
    const wchar_t cFirst = bOpeningQuote ? L'&' : strBody.front();
    const wchar_t cLast = bClosingQuote || strBody.empty() ? L';' : strBody.back();
    const bool bString = cFirst != L'[' && cLast != L']';

    // The remaining rewrites touch distinct characters, and no text they write holds one of
    // those characters, so a single pass gives what one pass per rewrite would.
    std::wstring strResult;
    strResult.reserve(strAnswer.size() + strAnswer.size() / 8 + 16);
    if (bOpeningQuote)
    {
        strResult += L"&quot;"sv;
    }
    // Runs of characters that stay as they are are appended whole.
    const auto fnPlain = [](wchar_t c)
    { return c != L'"' && c != L'<' && c != L'>' && c != L'\\' && qovscalars::IsScalar(c); };
    const wchar_t* p = strBody.data();
    const wchar_t* const pEnd = p + strBody.size();
    while (p < pEnd)
    {
        const wchar_t* const pRun = p;
        while (p < pEnd && fnPlain(*p))
        {
            ++p;
        }
        strResult.append(pRun, static_cast<size_t>(p - pRun));
        if (p == pEnd)
        {
            break;
        }
        const wchar_t c = *p++;
        switch (c)
        {
        case L'"':
            strResult += bString ? L"@q@"sv : L"&quot;"sv;
            break;
        case L'<':
            strResult += L"&lt;"sv;
            break;
        case L'>':
            strResult += L"&gt;"sv;
            break;
        case L'\\':
            strResult += c;
            if (bDoubleBackslashes)
            {
                strResult += c;
            }
            break;
        default:
            strResult += qovscalars::QOV_REPLACEMENT_CHARACTER;
            break;
        }
    }
    if (bClosingQuote)
    {
        strResult += L"&quot;"sv;
    }
    return strResult;
}

} // namespace
