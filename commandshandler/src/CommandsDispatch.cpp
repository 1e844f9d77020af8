#include "qov/CommandsHandler.h"

#include "CommandsBoundary.h"
#include "CommandsParams.h"
#include "UnicodeScalars.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"
#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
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
// the command still uses its texts. The texts are reached through ThreadTexts once per call:
// each reach of a thread-local of a shared library costs a call into the dynamic linker (and
// the compiler would rather repeat it than keep the address).
constexpr size_t QOV_SCRATCH_SLOTS = 3;

struct SThreadTexts
{
    int nInCommand = 0;
    std::wstring aKept[QOV_SCRATCH_SLOTS];
};

// The thread's texts, reached through a plain pointer: a thread-local with a destructor would be
// checked for its first use at every reach. The owner, made on the thread's first call, frees
// them when the thread ends.
thread_local SThreadTexts* t_pTexts = nullptr;

struct SThreadTextsOwner
{
    std::unique_ptr<SThreadTexts> pTexts = std::make_unique<SThreadTexts>();
    ~SThreadTextsOwner() { t_pTexts = nullptr; }
};

SThreadTexts& ThreadTexts()
{
    if (t_pTexts == nullptr)
    {
        thread_local SThreadTextsOwner t_owner;
        t_pTexts = t_owner.pTexts.get();
    }
    return *t_pTexts;
}

struct SInCommand
{
    explicit SInCommand(SThreadTexts& texts) : m_texts(texts) { ++m_texts.nInCommand; }
    ~SInCommand() { --m_texts.nInCommand; }
    SInCommand(const SInCommand&) = delete;
    SInCommand& operator=(const SInCommand&) = delete;

private:
    SThreadTexts& m_texts;
};

// A command's answer keeps at most this many characters of room once it is encoded.
constexpr size_t QOV_SCRATCH_KEPT_ANSWER = 256;

// Scratch texts keep at most this many characters of room between calls.
constexpr size_t QOV_SCRATCH_KEPT = size_t(1) << 14;

// A text to fill for this call: the thread's kept one (slot nSlot) unless the call is nested.
class CScratchText
{
public:
    CScratchText(SThreadTexts& texts, size_t nSlot)
        : m_pText(texts.nInCommand == 0 ? &texts.aKept[nSlot] : &m_strOwn)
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
    std::wstring m_strOwn;
    std::wstring* m_pText;
};

// The slots of CScratchText.
enum EScratch : size_t
{
    QOV_SCRATCH_MODULE,
    QOV_SCRATCH_METHOD,
    QOV_SCRATCH_FORM_ID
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

// The escaping of an answer for a form's movie (see CCommandsHandler::EncodeResult). With
// bToFirstNul, only the characters before the first NUL of strAnswer count (a command's answer
// is its text up to the NUL, as a C string), found on the way, without a pass of its own.
std::wstring EncodeAnswer(std::wstring_view strAnswer, bool bDoubleBackslashes,
                          bool bToFirstNul = false);

// A call that names a module: everything but the handler's own commands. Gives the answer
// encoded for the calling form.
std::wstring RunModuleCall(const CCommandsHandler& handler, std::wstring_view strCommand,
                           int nFormID, std::wstring_view strArgs)
{
    const size_t nDot = strCommand.rfind(L'.');
    if (nDot == std::wstring_view::npos)
    {
        return L"";
    }
    SThreadTexts& texts = ThreadTexts();
    CScratchText module(texts, QOV_SCRATCH_MODULE);
    CScratchText method(texts, QOV_SCRATCH_METHOD);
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
    CollectParamsOf(strArgs, vParams);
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
        const SInCommand inCommand(texts);
        pszResult = pCommand->OnExecute(*pForm, vParams);
    }
    catch (...)
    {
        strThrown = CurrentExceptionText();
        std::wstring strMessage = L"Error: ";
        strMessage += strCommand;
        strMessage += L" threw: ";
        strMessage += CSysStringHelper::GetSingleton()->FromUTF8(strThrown);
        ReportRuntimeError(strMessage);
        return L"";
    }
    if (!pszResult)
    {
        return std::wstring();
    }
    const bool bOwnText = pszResult == pCommand->m_strReturn.c_str();
    std::wstring strAnswer = bOwnText
                                 ? EncodeAnswer(pCommand->m_strReturn, !pForm->m_bFlash9Ready, true)
                                 : EncodeAnswer(pszResult, !pForm->m_bFlash9Ready);
    // Encoded, the command's own text is not needed any more; a long one (a command's output)
    // would otherwise stay until the command runs again. A short one keeps its room, so that
    // the command's next answer takes no allocation.
    if (bOwnText)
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

// The position of the first aTag at or after nFrom in strText, or npos. The tag starts with
// "<": every "<" of the text is a candidate, found with wmemchr, and the rest of the tag is
// compared in place (a compare of a known size, which the compiler writes out).
constexpr size_t QOV_NEAR_TAG = 4;

template <size_t N>
size_t FindTag(std::wstring_view strText, size_t nFrom, const wchar_t (&aTag)[N])
{
    constexpr size_t nTag = N - 1;
    static_assert(nTag > 1);
    if (strText.size() < nTag)
    {
        return std::wstring_view::npos;
    }
    const wchar_t* const pBegin = strText.data();
    // The last place where the tag fits.
    const wchar_t* const pLast = pBegin + (strText.size() - nTag);
    const wchar_t* p = pBegin + nFrom;
    while (p <= pLast)
    {
        // The tags of a request stand close together: the next few characters are looked at
        // before wmemchr is called.
        const wchar_t* const pNear = p + std::min(QOV_NEAR_TAG, static_cast<size_t>(pLast - p));
        while (p < pNear && *p != aTag[0])
        {
            ++p;
        }
        if (*p != aTag[0])
        {
            p = std::wmemchr(p, aTag[0], static_cast<size_t>(pLast - p) + 1);
            if (p == nullptr)
            {
                return std::wstring_view::npos;
            }
        }
        if (std::memcmp(p + 1, aTag + 1, (nTag - 1) * sizeof(wchar_t)) == 0)
        {
            return static_cast<size_t>(p - pBegin);
        }
        ++p;
    }
    return std::wstring_view::npos;
}

// The characters between the first "<string>" at or after nFrom and the first "</string>"
// after it; nFrom is moved past the "</string>". Empty, with nFrom at npos, when either is
// missing.
std::wstring_view StringElement(std::wstring_view strText, size_t& nFrom)
{
    const size_t nOpen =
        nFrom == std::wstring_view::npos ? nFrom : FindTag(strText, nFrom, L"<string>");
    if (nOpen == std::wstring_view::npos)
    {
        nFrom = std::wstring_view::npos;
        return {};
    }
    const size_t nBegin = nOpen + std::size(L"<string>") - 1;
    const size_t nClose = FindTag(strText, nBegin, L"</string>");
    if (nClose == std::wstring_view::npos)
    {
        nFrom = std::wstring_view::npos;
        return {};
    }
    nFrom = nClose + std::size(L"</string>") - 1;
    return std::wstring_view(strText.data() + nBegin, nClose - nBegin);
}

// True when strText is the handler's own call name aName. The last characters are compared
// first: a module call has the length of one of them now and then, and shares their "qov.".
template <size_t N>
bool IsOwnCall(std::wstring_view strText, const wchar_t (&aName)[N])
{
    return strText.size() == N - 1 && strText.back() == aName[N - 2] &&
           strText.compare(0, N - 2, std::wstring_view(aName, N - 2)) == 0;
}

} // namespace

std::wstring CCommandsHandler::OnExecuteCommand(const std::wstring& strCommand,
                                                const std::wstring& strFormID,
                                                const std::wstring& strArgs)
{
    return Dispatch(strCommand, strFormID, strArgs);
}

std::wstring CCommandsHandler::Dispatch(std::wstring_view strCommand, const std::wstring& strFormID,
                                        std::wstring_view strArgs)
{
    // Running out of memory while serving one call (a huge answer, say) ends that call only: it
    // answers the empty text and the host goes on. So does a size beyond what a string holds.
    try
    {
        const int nFormID = CSysStringHelper::GetSingleton()->ToInt(strFormID);

        std::wstring strAnswer;
        if (IsOwnCall(strCommand, L"qov.hasEI"))
        {
            strAnswer = L"yes";
        }
        else if (IsOwnCall(strCommand, L"qov.initialise"))
        {
            strAnswer = InitialiseStr();
        }
        else if (IsOwnCall(strCommand, L"qov.initforms"))
        {
            strAnswer = InitForms(nFormID);
        }
        else if (IsOwnCall(strCommand, L"qov.initppsv"))
        {
            strAnswer = L"invalid";
        }
        else if (IsOwnCall(strCommand, L"qov.flash9ready"))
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
        // the one that opens the name attribute. The name and the argument text are read in
        // place; the form id text is copied (ToInt reads a text).
        std::wstring_view strCommand;
        const size_t nFirstQuote = strRequest.find(L'"');
        if (nFirstQuote != std::wstring::npos)
        {
            const size_t nSecondQuote = strRequest.find(L'"', nFirstQuote + 1);
            if (nSecondQuote != std::wstring::npos)
            {
                strCommand = std::wstring_view(strRequest)
                                 .substr(nFirstQuote + 1, nSecondQuote - nFirstQuote - 1);
            }
        }

        const size_t nShortFormID = std::wstring().capacity();
        size_t nFrom = 0;
        const std::wstring_view strFormID = StringElement(strRequest, nFrom);
        const std::wstring_view strArgs = StringElement(strRequest, nFrom);
        // A short id fits in the text object itself; a longer one goes to the thread's text.
        if (strFormID.size() <= nShortFormID)
        {
            return Dispatch(strCommand, std::wstring(strFormID), strArgs);
        }
        CScratchText formID(ThreadTexts(), QOV_SCRATCH_FORM_ID);
        // clear and append: assign would check for a source inside the text.
        formID.Get().clear();
        formID.Get().append(strFormID.data(), strFormID.size());
        return Dispatch(strCommand, formID.Get(), strArgs);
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

// Characters below U+0040 that the encoding rewrites, one bit each: '"', '<' and '>', and the
// NUL, which may end the answer.
constexpr uint64_t QOV_REWRITTEN_LOW =
    (uint64_t(1) << L'\0') | (uint64_t(1) << L'"') | (uint64_t(1) << L'<') | (uint64_t(1) << L'>');

// A character that the encoding writes as it is: not '"', '<', '>' or '\\', and a Unicode
// scalar value. False also for the NUL, which may end the answer. Most characters are decided
// by the first test.
bool IsPlain(wchar_t c)
{
    const auto nCode = static_cast<uint32_t>(c);
    // From ']' to U+D7FF: lower-case letters and most other scripts.
    if (nCode - 0x5D < 0xD800 - 0x5D)
    {
        return true;
    }
    if (nCode < 0x40)
    {
        return ((QOV_REWRITTEN_LOW >> nCode) & 1) == 0;
    }
    return nCode != L'\\' && qovscalars::IsScalar(c);
}

// The longest text that one character of an answer becomes ("&quot;").
constexpr size_t QOV_ENCODED_MAX = 6;

std::wstring EncodeAnswer(std::wstring_view strAnswer, bool bDoubleBackslashes, bool bToFirstNul)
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
    const std::wstring_view strQuote = bString ? L"@q@"sv : L"&quot;"sv;

    // The remaining rewrites touch distinct characters, and no text they write holds one of
    // those characters, so a single pass gives what one pass per rewrite would. The pass
    // writes into a block on the stack, in stretches that cannot overflow it; a short answer
    // (the usual one) is then allocated once, at its size, and a long one is appended to a
    // text sized for it a block at a time.
    constexpr size_t kBlock = 512;
    wchar_t aBlock[kBlock];
    wchar_t* pOut = aBlock;
    wchar_t* const pBlockEnd = aBlock + kBlock;
    std::wstring strResult;
    // The write position stays a plain local (the lambdas take and give it back), so that the
    // loop keeps it in a register.
    const auto fnFlush = [&](wchar_t* pTo)
    {
        if (strResult.empty())
        {
            strResult.reserve(strAnswer.size() + strAnswer.size() / 8 + 16);
        }
        strResult.append(aBlock, static_cast<size_t>(pTo - aBlock));
        return aBlock;
    };
    const auto fnPut = [](wchar_t* pTo, std::wstring_view strText)
    { return std::copy(strText.begin(), strText.end(), pTo); };
    if (bOpeningQuote)
    {
        pOut = fnPut(pOut, L"&quot;"sv);
    }
    const wchar_t* p = strBody.data();
    const wchar_t* const pEnd = p + strBody.size();
    while (p < pEnd)
    {
        if (pBlockEnd - pOut < static_cast<ptrdiff_t>(8 * QOV_ENCODED_MAX))
        {
            pOut = fnFlush(pOut);
        }
        // Characters that fit whatever each becomes.
        const size_t nStretch = std::min(static_cast<size_t>(pEnd - p),
                                         static_cast<size_t>(pBlockEnd - pOut) / QOV_ENCODED_MAX);
        const wchar_t* const pStretchEnd = p + nStretch;
        for (; p < pStretchEnd; ++p)
        {
            const wchar_t c = *p;
            if (IsPlain(c)) [[likely]]
            {
                *pOut++ = c;
                continue;
            }
            switch (c)
            {
            case L'"':
                pOut = fnPut(pOut, strQuote);
                break;
            case L'<':
                pOut = fnPut(pOut, L"&lt;"sv);
                break;
            case L'>':
                pOut = fnPut(pOut, L"&gt;"sv);
                break;
            case L'\\':
                *pOut++ = c;
                if (bDoubleBackslashes)
                {
                    *pOut++ = c;
                }
                break;
            case L'\0':
                if (bToFirstNul)
                {
                    return EncodeAnswer(
                        strAnswer.substr(0, static_cast<size_t>(p - strAnswer.data())),
                        bDoubleBackslashes);
                }
                *pOut++ = c;
                break;
            default:
                *pOut++ = qovscalars::QOV_REPLACEMENT_CHARACTER;
                break;
            }
        }
    }
    if (pBlockEnd - pOut < static_cast<ptrdiff_t>(QOV_ENCODED_MAX))
    {
        pOut = fnFlush(pOut);
    }
    if (bClosingQuote)
    {
        pOut = fnPut(pOut, L"&quot;"sv);
    }
    const size_t nUsed = static_cast<size_t>(pOut - aBlock);
    if (strResult.empty())
    {
        return std::wstring(aBlock, nUsed);
    }
    strResult.append(aBlock, nUsed);
    return strResult;
}

} // namespace
