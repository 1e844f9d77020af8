#pragma once

// The two text conversions a movie's script makes around a call: building the argument text
// from the movie's values, and turning the handler's answer back into a value.

#include <string>
#include <vector>

class CHostCall
{
public:
    // "<{vard}>" and the arguments joined by ",", each written as a string between "&quot;"
    // and "&quot;" with "&" as "@amp@", "," as "@c@", a double quote as "@q@", "'" as
    // "&apos;", "<" as "&lt;" and ">" as "&gt;". No arguments give the empty text (a marker
    // alone would send one empty argument).
    static std::wstring BuildArgs(const std::vector<std::wstring>& vArgs);

    // The handler's escaping undone: doubled backslashes (only for a form without
    // flash9ready), "&lt;", "&gt;", "&quot;" and "@q@". A string value, between double
    // quotes, comes without them; any other shape (number, array, XML, date) stays as text.
    static std::wstring DecodeValue(const std::wstring& strAnswer, bool bFlash9Ready);
};
