#pragma once

// The handler set up as a host would for the dispatch fuzzers: the System bundle and the echo
// bundle registered, forms 0, 1 (transparent) and 7 (flash9ready), a message-box presenter
// that answers without showing anything, and no display or sound server to reach.

#include <string>

namespace qovfuzz
{

void SetUpHost();

// False for calls that would change the machine (run programs, power off, switch the display,
// change the volume): the fuzzers skip them.
bool IsHarmlessCall(const std::wstring& strName);

// The call name as the handler reads it from an ExternalInterface text.
std::wstring CallNameOfRequest(const std::wstring& strRequest);

// Bytes as wide text: decoded as UTF-8, or taken raw as 32-bit units (surrogates and values
// above U+10FFFF included).
std::wstring WideFromBytes(const unsigned char* pData, size_t nSize, bool bRaw);

} // namespace qovfuzz
