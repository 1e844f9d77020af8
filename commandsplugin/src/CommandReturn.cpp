/*
 * Turns result text into the literal forms of the different value types: plain, quoted, tagged,
 * dated or bracketed. The methods keep no state and share the helpers above them, which mostly
 * strip one outer pair of quotes, then split, quote and join. A double quote inside a quoted
 * element travels as the token @q@, which the XML form turns back into a quote.
 */
#include "qov/CommandReturn.h"

#include "qov/SysStringHelper.h"

#include <utility>
#include <vector>

namespace
{

constexpr wchar_t QOV_QUOTE[] = L"\"";
constexpr wchar_t QOV_QUOTE_TOKEN[] = L"@q@";

// One pair of surrounding double quotes removed; a lone double quote becomes empty.
std::wstring Unwrap(const std::wstring& strValue)
{
    // A lone quote passes this test as both front and back, so its size is checked before size() -
    // 2 could wrap around.
    if (!strValue.empty() && strValue.front() == L'"' && strValue.back() == L'"')
    {
        return strValue.size() == 1 ? std::wstring() : strValue.substr(1, strValue.size() - 2);
    }
    return strValue;
}

std::wstring QuoteElement(std::wstring strElement)
{
    // Replacing comes before wrapping, or the outer quotes would become tokens too.
    CSysStringHelper::GetSingleton()->Replace(strElement, QOV_QUOTE, QOV_QUOTE_TOKEN);
    return QOV_QUOTE + strElement + QOV_QUOTE;
}

std::vector<std::wstring> Split(const std::wstring& strText, const std::wstring& strDelimiter)
{
    std::vector<std::wstring> vPieces;
    CSysStringHelper::GetSingleton()->SplitByDelimiter(strText, strDelimiter, vPieces);
    return vPieces;
}

std::wstring Bracket(const std::vector<std::wstring>& vElements)
{
    return L"[" + CSysStringHelper::GetSingleton()->Join(vElements, L",") + L"]";
}

// ["a","b"] from the pieces of one split, each piece quoted.
std::wstring QuotedArray(const std::wstring& strText, const std::wstring& strDelimiter)
{
    std::vector<std::wstring> vPieces = Split(strText, strDelimiter);
    for (std::wstring& strPiece : vPieces)
    {
        strPiece = QuoteElement(std::move(strPiece));
    }
    return Bracket(vPieces);
}

} // namespace

CCommandReturn* CCommandReturn::GetSingleton()
{
    // The static object owns itself; callers must not delete the pointer.
    static CCommandReturn s_instance;
    return &s_instance;
}

std::wstring CCommandReturn::qovString(const std::wstring& strValue) const
{
    // Only a value with a quote at both ends is changed, its outer quotes included: "a" becomes
    // @q@a@q@.
    if (strValue.empty() || strValue.front() != L'"' || strValue.back() != L'"')
    {
        return strValue;
    }
    std::wstring strResult = strValue;
    CSysStringHelper::GetSingleton()->Replace(strResult, QOV_QUOTE, QOV_QUOTE_TOKEN);
    return strResult;
}

std::wstring CCommandReturn::qovNumber(const std::wstring& strValue) const
{
    return Unwrap(strValue);
}

std::wstring CCommandReturn::qovBoolean(const std::wstring& strValue) const
{
    return Unwrap(strValue);
}

std::wstring CCommandReturn::qovXML(const std::wstring& strValue) const
{
    if (strValue.empty())
    {
        return std::wstring();
    }
    // Unwrapping comes first, so that outer quotes restored from tokens stay in the text.
    std::wstring strText = Unwrap(strValue);
    CSysStringHelper::GetSingleton()->Replace(strText, QOV_QUOTE_TOKEN, QOV_QUOTE);
    return L"<*>" + strText + L"</*>";
}

std::wstring CCommandReturn::qovObject(const std::wstring& strValue) const
{
    return QOV_QUOTE + strValue + QOV_QUOTE;
}

std::wstring CCommandReturn::qovDate(const std::wstring& strValue) const
{
    // The test sees the value before unwrapping: an empty one gives empty text, but a bare pair of
    // quotes gives ##.
    if (strValue.empty())
    {
        return std::wstring();
    }
    return L"#" + Unwrap(strValue) + L"#";
}

std::wstring CCommandReturn::qovArrayStr(const std::wstring& strValue,
                                         const std::wstring& strDelimiter) const
{
    if (strValue.empty())
    {
        return L"[]";
    }
    // Unwrapped before the split, or the outer quotes would cling to the first and last elements.
    return QuotedArray(Unwrap(strValue), strDelimiter);
}

std::wstring CCommandReturn::qovArrayStr2D(const std::wstring& strValue,
                                           const std::wstring& strRowDelimiter,
                                           const std::wstring& strColumnDelimiter) const
{
    if (strValue.empty())
    {
        return L"[]";
    }
    // Only the whole text is unwrapped; quotes around a single row become tokens in its elements.
    // With ; and , as delimiters, 1,2;3,4 gives [["1","2"],["3","4"]].
    std::vector<std::wstring> vRows = Split(Unwrap(strValue), strRowDelimiter);
    for (std::wstring& strRow : vRows)
    {
        strRow = QuotedArray(strRow, strColumnDelimiter);
    }
    return Bracket(vRows);
}

std::wstring CCommandReturn::qovArray(const std::wstring& strValue,
                                      const std::wstring& strDelimiter) const
{
    if (strValue.empty())
    {
        return L"[]";
    }
    // Elements go in unquoted, so 1,2 split at the comma gives [1,2].
    return Bracket(Split(Unwrap(strValue), strDelimiter));
}
