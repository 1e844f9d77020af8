#pragma once

// The shapes in which a command's result reaches the movie. The movie tells a value's type by
// its shape: a string with its double quotes written "@q@", a bare number or boolean, XML
// between "<*>" and "</*>", an object between double quotes, a date between "#" marks, an
// array between "[" and "]". "Unwrapping" below removes one pair of double quotes when the
// value both begins and ends with one. Stateless: any thread may call.

#include "qov/SysExport.h"

#include <string>

class QOV_EXPORT CCommandReturn
{
public:
    static CCommandReturn* GetSingleton();

    // "abc" in quotes: every double quote, the outer ones included, becomes "@q@"; a value
    // that is not in quotes is returned unchanged.
    std::wstring qovString(const std::wstring& strValue) const;
    // The value, unwrapped; no check that it is a number.
    std::wstring qovNumber(const std::wstring& strValue) const;
    // The value, unwrapped; any text passes.
    std::wstring qovBoolean(const std::wstring& strValue) const;
    // "<*>", the unwrapped value with every "@q@" turned back into a double quote, "</*>".
    std::wstring qovXML(const std::wstring& strValue) const;
    // The value between double quotes, neither unwrapped nor escaped.
    std::wstring qovObject(const std::wstring& strValue) const;
    // "#", the unwrapped value, "#".
    std::wstring qovDate(const std::wstring& strValue) const;
    // ["a","b"]: the unwrapped value split at the delimiter, each piece quoted.
    std::wstring qovArrayStr(const std::wstring& strValue, const std::wstring& strDelimiter) const;
    // [["a","b"],["c"]]: rows at the row delimiter, cells at the column delimiter.
    std::wstring qovArrayStr2D(const std::wstring& strValue, const std::wstring& strRowDelimiter,
                               const std::wstring& strColumnDelimiter) const;
    // [1,2]: the unwrapped value split at the delimiter, pieces as they are.
    std::wstring qovArray(const std::wstring& strValue, const std::wstring& strDelimiter) const;

    CCommandReturn(const CCommandReturn&) = delete;
    CCommandReturn& operator=(const CCommandReturn&) = delete;

private:
    CCommandReturn() = default;
};
