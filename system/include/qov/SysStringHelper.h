#pragma once

// Numbers to text and back, search and replace, split and join, and wide text <-> UTF-8.
// Stateless: every operation may run on any thread.

#include "qov/SysExport.h"

#include <string>
#include <vector>

class QOV_EXPORT CSysStringHelper
{
public:
    static CSysStringHelper* GetSingleton();

    // Decimal, no grouping: -42 gives "-42".
    std::wstring FromInt(int nValue) const;
    // Fixed notation with six decimals: 0.5 gives "0.500000".
    std::wstring FromFloat(float fValue) const;
    // Base 10 after leading blanks and an optional sign; stops at the first non-digit.
    // No digits give 0; values outside 32 bits saturate.
    int ToInt(const std::wstring& strText) const;
    // The C library's reading of a double, narrowed; no number gives 0.
    float ToFloat(const std::wstring& strText) const;

    // Replaces every occurrence, left to right, never rescanning inserted text.
    // An empty pattern leaves the text unchanged. Linear in the text's length.
    void Replace(std::wstring& strText, const std::wstring& strPattern,
                 const std::wstring& strReplacement) const;

    // Appends the UTF-8 form of the text to strOut. Stops at the first surrogate or value
    // above U+10FFFF and returns false, keeping the bytes converted before it. U+0000 adds
    // nothing.
    bool NativeToUTF8(const std::wstring& strText, std::string& strOut) const;
    // As NativeToUTF8; returns what was converted, with no signal of a stop.
    std::string ToUTF8(const std::wstring& strText) const;
    // Decodes UTF-8, stopping at the first ill-formed or cut-off sequence; 0x00 adds nothing.
    std::wstring FromUTF8(const std::string& strBytes) const;
    // Replaces strOut with FromUTF8 of the bytes; always true.
    bool UTF8ToNative(const std::string& strBytes, std::wstring& strOut) const;
    // Replaces strOut with FromUTF8 of the bytes; true only when the text is exactly those
    // bytes both ways: well-formed UTF-8 without a NUL byte, nothing cut or dropped.
    bool FromExactUTF8(const std::string& strBytes, std::wstring& strOut) const;

    // Appends the pieces between delimiters to vPieces (the list is not cleared); empty
    // pieces stay. An empty delimiter appends the whole text. True when the list holds more
    // than one entry afterwards.
    bool SplitByDelimiter(const std::wstring& strText, const std::wstring& strDelimiter,
                          std::vector<std::wstring>& vPieces) const;
    bool SplitByDelimiter(const std::wstring& strText, wchar_t cDelimiter,
                          std::vector<std::wstring>& vPieces) const;
    // The pieces with the separator between them; an empty list gives the empty text.
    std::wstring Join(const std::vector<std::wstring>& vPieces,
                      const std::wstring& strSeparator) const;

    // printf-style formatting into a buffer that grows as needed (vswprintf rules: %ls for a
    // wide string, %s for a narrow one). A format error gives the empty text.
    std::wstring Format(const wchar_t* pszFormat, ...) const;

    CSysStringHelper(const CSysStringHelper&) = delete;
    CSysStringHelper& operator=(const CSysStringHelper&) = delete;

private:
    CSysStringHelper() = default;
};
