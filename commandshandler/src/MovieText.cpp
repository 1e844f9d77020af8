/*
 * Builds the argument text of a movie call from a list of strings, and turns an encoded answer
 * back into plain text or a typed value. Decoding runs in two stages: the answer-wide escapes are
 * undone first, then the frame around the text decides the kind. Quotes that belong to a value
 * stay written as "@q@" until its frame has been recognised, so they cannot be mistaken for
 * delimiters. Array answers go through a recursive reader that accepts the text as a whole or not
 * at all.
 */
#include "qov/MovieText.h"

#include "qov/SysStringHelper.h"

#include <charconv>
#include <cstddef>
#include <string_view>

namespace
{

// The length test keeps the two marks from sharing characters: a lone quote is not an empty
// string, and "@q@q@" (5 characters, 6 needed) is not framed. Callers rely on it when they
// subtract both mark lengths from the size.
bool Framed(std::wstring_view strText, std::wstring_view strOpen, std::wstring_view strClose)
{
    return strText.size() >= strOpen.size() + strClose.size() && strText.starts_with(strOpen) &&
           strText.ends_with(strClose);
}

std::wstring Unquote(std::wstring_view strText)
{
    std::wstring strOut(strText);
    CSysStringHelper::GetSingleton()->Replace(strOut, L"@q@", L"\"");
    return strOut;
}

// Takes ASCII digits only, which is what lets Bare narrow a number's characters one by one.
bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// -?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?
bool IsNumber(std::wstring_view strText)
{
    std::size_t i = 0;
    auto digits = [&]
    {
        const std::size_t nStart = i;
        while (i < strText.size() && IsDigit(strText[i]))
        {
            ++i;
        }
        // At least one digit is required at each place, so "5.", ".5" and "1e" are refused, while
        // leading zeros pass.
        return i > nStart;
    };
    if (i < strText.size() && strText[i] == L'-')
    {
        ++i;
    }
    if (!digits())
    {
        return false;
    }
    if (i < strText.size() && strText[i] == L'.')
    {
        ++i;
        if (!digits())
        {
            return false;
        }
    }
    if (i < strText.size() && (strText[i] == L'e' || strText[i] == L'E'))
    {
        ++i;
        if (i < strText.size() && (strText[i] == L'-' || strText[i] == L'+'))
        {
            ++i;
        }
        if (!digits())
        {
            return false;
        }
    }
    // Anything left over disqualifies the text: "12px" stops at index 2 of 4 and stays plain text.
    return i == strText.size();
}

// The text is kept for every kind; one that is neither a boolean nor a number keeps the kind a new
// CMovieValue starts with.
CMovieValue Bare(std::wstring_view strText)
{
    CMovieValue value;
    value.m_strText = strText;
    if (strText == L"true" || strText == L"false")
    {
        value.m_eKind = CMovieValue::kBoolean;
        value.m_bFlag = strText == L"true";
    }
    else if (IsNumber(strText))
    {
        // The text is ASCII by now; from_chars reads it without the locale.
        const std::string strNarrow(strText.begin(), strText.end());
        value.m_eKind = CMovieValue::kNumber;
        std::from_chars(strNarrow.data(), strNarrow.data() + strNarrow.size(), value.m_dNumber);
    }
    return value;
}

// One array text, "[" to its matching "]"; false when it is not one. Nesting is bounded, so
// that a hostile answer of a million "[" cannot exhaust the stack.
class CArrayReader
{
public:
    explicit CArrayReader(std::wstring_view strText) : m_strText(strText) {}

    bool Read(std::vector<CMovieValue>& vElements)
    {
        // The closing bracket must also be the last character: "[1][2]" looks framed to Decode,
        // but reading ends at 3 of 6 and fails.
        return Array(vElements, 0) && m_nAt == m_strText.size();
    }

private:
    // The outermost array is level 0, so 64 nested arrays are read and a 65th fails the whole
    // text.
    static constexpr int kMaxDepth = 64;

    wchar_t Peek() const { return m_nAt < m_strText.size() ? m_strText[m_nAt] : L'\0'; }

    // Must be entered with m_nAt on the "[". On success m_nAt is just past the matching "]"; on
    // failure vElements may hold the elements read so far.
    bool Array(std::vector<CMovieValue>& vElements, int nDepth)
    {
        if (nDepth >= kMaxDepth)
        {
            return false;
        }
        ++m_nAt;
        // Only "[]" gives no elements. After a comma an element is always read, so "[1,]" gives
        // two, the second with empty text.
        if (Peek() == L']')
        {
            ++m_nAt;
            return true;
        }
        while (true)
        {
            CMovieValue element;
            if (!Element(element, nDepth))
            {
                return false;
            }
            vElements.push_back(std::move(element));
            const wchar_t cNext = Peek();
            // The position is tested, not cNext, because Peek's end value could also be a real
            // null character in the text.
            if (m_nAt >= m_strText.size())
            {
                return false;
            }
            ++m_nAt;
            if (cNext == L']')
            {
                return true;
            }
            // Reached by text following a closed element, such as "a"b or [1]2.
            if (cNext != L',')
            {
                return false;
            }
        }
    }

    bool Element(CMovieValue& element, int nDepth)
    {
        if (Peek() == L'"')
        {
            // Quotes inside an element travel as "@q@", so the next quote closes it.
            const std::size_t nClose = m_strText.find(L'"', m_nAt + 1);
            if (nClose == std::wstring_view::npos)
            {
                return false;
            }
            element.m_eKind = CMovieValue::kString;
            element.m_strText = Unquote(m_strText.substr(m_nAt + 1, nClose - m_nAt - 1));
            m_nAt = nClose + 1;
            return true;
        }
        if (Peek() == L'[')
        {
            element.m_eKind = CMovieValue::kArray;
            return Array(element.m_vElements, nDepth + 1);
        }
        const std::size_t nStart = m_nAt;
        // Blanks are not trimmed: in "[1, 2]" the second element is " 2", which is not a number.
        while (m_nAt < m_strText.size() && Peek() != L',' && Peek() != L']')
        {
            ++m_nAt;
        }
        element = Bare(m_strText.substr(nStart, m_nAt - nStart));
        return true;
    }

    std::wstring_view m_strText;
    std::size_t m_nAt = 0;
};

} // namespace

std::wstring CMovieText::BuildArgs(const std::vector<std::wstring>& vArgs)
{
    // No arguments must give no marker: CollectParamsOf reads a marker with nothing after it as
    // one empty argument.
    if (vArgs.empty())
    {
        return std::wstring();
    }
    std::wstring strText = L"<{vard}>";
    for (std::size_t i = 0; i < vArgs.size(); ++i)
    {
        if (i > 0)
        {
            strText += L',';
        }
        // CollectParamsOf drops these quotes before it splits at commas, so they protect nothing;
        // a comma inside an argument has to travel as "@c@".
        strText += L"&quot;";
        for (const wchar_t c : vArgs[i])
        {
            switch (c)
            {
            case L'&':
                strText += L"@amp@";
                break;
            case L',':
                strText += L"@c@";
                break;
            case L'"':
                strText += L"@q@";
                break;
            case L'\'':
                strText += L"&apos;";
                break;
            case L'<':
                strText += L"&lt;";
                break;
            case L'>':
                strText += L"&gt;";
                break;
            default:
                strText += c;
                break;
            }
        }
        strText += L"&quot;";
    }
    return strText;
}

// bFlash9Ready must match the state the answer was encoded under, since it alone decides whether
// pairs of backslashes are halved.
std::wstring CMovieText::AnswerText(const std::wstring& strAnswer, bool bFlash9Ready)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    std::wstring strValue = strAnswer;
    // The handler's steps in reverse: backslashes were doubled last.
    if (!bFlash9Ready)
    {
        pHelper->Replace(strValue, L"\\\\", L"\\");
    }
    pHelper->Replace(strValue, L"&quot;", L"\"");
    pHelper->Replace(strValue, L"&gt;", L">");
    pHelper->Replace(strValue, L"&lt;", L"<");
    return strValue;
}

CMovieValue CMovieText::Decode(const std::wstring& strAnswer, bool bFlash9Ready)
{
    const std::wstring strText = AnswerText(strAnswer, bFlash9Ready);
    const std::wstring_view strView(strText);
    CMovieValue value;
    // The opening marks all start with different characters, so at most one frame fits and the
    // order of these tests does not matter.
    if (Framed(strView, L"\"", L"\""))
    {
        value.m_eKind = CMovieValue::kString;
        value.m_strText = Unquote(strView.substr(1, strView.size() - 2));
    }
    else if (Framed(strView, L"@q@", L"@q@"))
    {
        value.m_eKind = CMovieValue::kString;
        value.m_strText = Unquote(strView.substr(3, strView.size() - 6));
    }
    else if (Framed(strView, L"<*>", L"</*>"))
    {
        value.m_eKind = CMovieValue::kXML;
        value.m_strText = Unquote(strView.substr(3, strView.size() - 7));
    }
    else if (Framed(strView, L"#", L"#"))
    {
        value.m_eKind = CMovieValue::kDate;
        value.m_strText = Unquote(strView.substr(1, strView.size() - 2));
    }
    else if (Framed(strView, L"[", L"]"))
    {
        // The reader gets the text with its "@q@" still in place, because it finds the end of a
        // string element by the next real quote.
        CArrayReader reader(strView);
        if (reader.Read(value.m_vElements))
        {
            value.m_eKind = CMovieValue::kArray;
        }
        else
        {
            // Drops the elements read before the failure, so a malformed array comes back as its
            // whole text and never as a partial list.
            value.m_vElements.clear();
            value.m_strText = strText;
        }
    }
    else
    {
        value = Bare(strView);
    }
    return value;
}

std::wstring CMovieText::ValueText(const std::wstring& strAnswer, bool bFlash9Ready)
{
    std::wstring strValue = AnswerText(strAnswer, bFlash9Ready);
    // Unlike in Decode, this comes before the quotes are stripped, so @q@a@q@ and "a" both give a.
    // Just one outer pair is removed, and other frames stay in the text.
    CSysStringHelper::GetSingleton()->Replace(strValue, L"@q@", L"\"");
    if (strValue.size() >= 2 && strValue.front() == L'"' && strValue.back() == L'"')
    {
        strValue = strValue.substr(1, strValue.size() - 2);
    }
    return strValue;
}
