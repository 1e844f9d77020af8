#pragma once

// Text that a module hands out (answers, event names and arguments) may hold any wchar_t. A
// surrogate code point or a value above U+10FFFF cannot be written as UTF-8: the conversion
// would stop there and cut the text. Such characters become U+FFFD on the way out, as ill-formed
// bytes do when command output is decoded.

#include <string>

namespace qovscalars
{

constexpr wchar_t QOV_REPLACEMENT_CHARACTER = 0xFFFD;

inline bool IsScalar(wchar_t c)
{
    const auto nCode = static_cast<unsigned long>(static_cast<unsigned int>(c));
    return nCode < 0xD800 || (nCode > 0xDFFF && nCode <= 0x10FFFF);
}

// Replaces, in place, every character that is not a Unicode scalar value.
inline void ReplaceNonScalars(std::wstring& strText)
{
    for (wchar_t& c : strText)
    {
        if (!IsScalar(c))
        {
            c = QOV_REPLACEMENT_CHARACTER;
        }
    }
}

} // namespace qovscalars
