#pragma once

// The movie's side of the wire, for hosts, tools and tests: the argument text a movie's
// script builds from its values, and the value it reads from the handler's answer. qovhost's
// call, the test kit and the tests all use these, so that they build and read exactly what a
// movie does. Stateless: any thread may call.

#include "qov/SysExport.h"

#include <string>
#include <vector>

// An answer read as a value, by the shape of its text (CommandReturn.h makes the shapes).
class QOV_EXPORT CMovieValue
{
public:
    enum EKind
    {
        // Between double quotes (or "@q@" marks), its "@q@" turned back into double quotes.
        // qovObject's shape is the same text, so an object's text arrives as a string too.
        kString,
        // A bare number: optional "-", digits, optional fraction and exponent.
        kNumber,
        // Exactly "true" or "false".
        kBoolean,
        // Between "<*>" and "</*>": the document, its "@q@" turned back into double quotes.
        kXML,
        // Between two "#" marks: the date text as the command wrote it.
        kDate,
        // Between "[" and "]": quoted strings, nested arrays or bare values.
        kArray,
        // Any other answer (the empty answer of a failed call included), unchanged: nothing is
        // guessed from it.
        kText,
    };

    EKind m_eKind = kText;
    // The text of every kind but kArray (for kNumber and kBoolean, as written).
    std::wstring m_strText;
    double m_dNumber = 0;
    bool m_bFlag = false;
    std::vector<CMovieValue> m_vElements;
};

class QOV_EXPORT CMovieText
{
public:
    // "<{vard}>" and the arguments joined by ",", each between "&quot;" and "&quot;" with "&"
    // as "@amp@", "," as "@c@", a double quote as "@q@", "'" as "&apos;", "<" as "&lt;" and
    // ">" as "&gt;". No arguments give the empty text (a marker alone would send one empty
    // argument).
    static std::wstring BuildArgs(const std::vector<std::wstring>& vArgs);

    // The text the movie evaluates: the handler's escaping undone (doubled backslashes, only
    // for a form without flash9ready; "&quot;", "&gt;", "&lt;"). "@q@" stays.
    static std::wstring AnswerText(const std::wstring& strAnswer, bool bFlash9Ready);

    // The answer read by its shape. The shapes are tried in a fixed order (string, "@q@"
    // string, XML, date, array, boolean, number) and each must fit the whole text; an answer
    // that fits none, or an array whose inside cannot be read, is kText. One ambiguity is the
    // wire format's own: a string that held the characters "@q@" comes back with a double
    // quote in their place.
    static CMovieValue Decode(const std::wstring& strAnswer, bool bFlash9Ready);

    // The value as "qovhost call --value" prints it: AnswerText with "@q@" undone, and a
    // string without its outer quotes. Element boundaries of an array are lost; use Decode.
    static std::wstring ValueText(const std::wstring& strAnswer, bool bFlash9Ready);
};
