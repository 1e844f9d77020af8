#pragma once

// Paths on their way to the operating system.

#include <string>

// The UTF-8 form of the whole path. False when the text has none, or holds U+0000: a lone
// surrogate or a value above U+10FFFF would end the conversion early and a dropped U+0000
// would join the pieces around it, and either would name another, existing path. Every
// operation that hands a path to the system refuses such a path with its failure value.
bool SysPathToNative(const std::wstring& strPath, std::string& strOut);
