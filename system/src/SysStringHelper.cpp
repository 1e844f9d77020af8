#include "qov/SysStringHelper.h"

#include "TextKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string_view>
#include <vector>

using namespace qov::text;

namespace
{

// Largest result Format builds, in wide characters; longer results give the empty text.
constexpr size_t QOV_FORMAT_MAX = size_t(1) << 24;

// The UTF-8 size of a text of nCharacters, estimated from the nDoneBytes that its first
// nDone characters gave, with an eighth more for text that changes further on; never above the
// most it can take, four bytes a character.
size_t EstimateUTF8Size(size_t nCharacters, size_t nDone, size_t nDoneBytes)
{
    const double dPerCharacter = static_cast<double>(nDoneBytes) / static_cast<double>(nDone);
    const size_t nEstimate = static_cast<size_t>(dPerCharacter * static_cast<double>(nCharacters));
    return std::min(nEstimate + nEstimate / 8, 4 * nCharacters);
}

} // namespace

CSysStringHelper* CSysStringHelper::GetSingleton()
{
    static CSysStringHelper s_helper;
    return &s_helper;
}

std::wstring CSysStringHelper::FromInt(int nValue) const
{
    wchar_t szBuffer[1024];
    std::swprintf(szBuffer, 1024, L"%d", nValue);
    return szBuffer;
}

std::wstring CSysStringHelper::FromFloat(float fValue) const
{
    // The largest float has 39 digits before the point, well inside the buffer.
    wchar_t szBuffer[1024];
    std::swprintf(szBuffer, 1024, L"%f", static_cast<double>(fValue));
    return szBuffer;
}

int CSysStringHelper::ToInt(const std::wstring& strText) const
{
    // Up to nine plain digits (the usual form id) cannot overflow: read them directly, as
    // wcstol would.
    if (!strText.empty() && strText.size() <= 9)
    {
        int nValue = 0;
        bool bDigits = true;
        for (const wchar_t c : strText)
        {
            if (c < L'0' || c > L'9')
            {
                bDigits = false;
                break;
            }
            nValue = nValue * 10 + static_cast<int>(c - L'0');
        }
        if (bDigits)
        {
            return nValue;
        }
    }
    const long nValue = std::wcstol(strText.c_str(), nullptr, 10);
    if (nValue > std::numeric_limits<int>::max())
    {
        return std::numeric_limits<int>::max();
    }
    if (nValue < std::numeric_limits<int>::min())
    {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(nValue);
}

float CSysStringHelper::ToFloat(const std::wstring& strText) const
{
    const double dValue = std::wcstod(strText.c_str(), nullptr);
    // Narrowing a finite double beyond the float range is undefined; give the infinity that
    // the hardware would.
    if (std::isfinite(dValue) && std::fabs(dValue) > std::numeric_limits<float>::max())
    {
        return dValue > 0 ? std::numeric_limits<float>::infinity()
                          : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(dValue);
}

void CSysStringHelper::Replace(std::wstring& strText, const std::wstring& strPattern,
                               const std::wstring& strReplacement) const
{
    if (strPattern.empty())
    {
        return;
    }
    if (&strPattern == &strText || &strReplacement == &strText)
    {
        // The text changes under the search: work from copies.
        const std::wstring strPatternCopy = strPattern;
        const std::wstring strReplacementCopy = strReplacement;
        Replace(strText, strPatternCopy, strReplacementCopy);
        return;
    }
    ReplaceText(strText, strPattern, strReplacement);
}

namespace
{

// Encodes the text into the block, calling fnFull with the position reached to make room
// whenever the block is full; false at the first refused character, which ends the conversion.
template <typename FnFull>
bool EncodeAll(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock, size_t& nBlock,
               FnFull&& fnFull)
{
    while (p < pEnd)
    {
        if (nBlock > QOV_UTF_BLOCK_FILL)
        {
            fnFull(p);
        }
        p = EncodeRun(p, pEnd, pBlock, nBlock);
        if (nBlock > QOV_UTF_BLOCK_FILL || p == pEnd)
        {
            continue;
        }
        // What the fast run left: a few characters one at a time, exactly by the rules.
        const wchar_t* const pStop = pEnd - p > static_cast<std::ptrdiff_t>(QOV_UTF_CAREFUL_STEP)
                                         ? p + QOV_UTF_CAREFUL_STEP
                                         : pEnd;
        if (!EncodeCarefully(p, pStop, pBlock, nBlock))
        {
            return false;
        }
    }
    return true;
}

// Out of line, so that the registers its loop needs are not saved on the wide path's way too.
__attribute__((noinline)) bool EncodeShortPortable(const wchar_t* p, const wchar_t* pEnd,
                                                   unsigned char* pBlock, size_t& nBlock)
{
    return EncodeAll(p, pEnd, pBlock, nBlock, [](const wchar_t*) {});
}

// A text of at most QOV_UTF_SHORT characters into a block of QOV_UTF_SHORT_BLOCK bytes; with
// bAsciiAside, a text of U+0001..U+007F alone may be left to the caller.
inline EShortResult EncodeShort(const std::wstring& strText, unsigned char* pBlock, size_t& nBlock,
                                bool bAsciiAside)
{
    const wchar_t* const p = strText.data();
    const wchar_t* const pEnd = p + strText.size();
#if defined(QOV_X86_KERNELS)
    const ETextKernels eKernels = TextKernels();
    if (eKernels == QOV_TEXT_AVX512)
    {
        return EncodeShortAvx512(p, pEnd, pBlock, nBlock, bAsciiAside);
    }
    if (eKernels == QOV_TEXT_AVX2)
    {
        return EncodeShortAvx2(p, pEnd, pBlock, nBlock, bAsciiAside);
    }
#endif
    (void)bAsciiAside;
    return EncodeShortPortable(p, pEnd, pBlock, nBlock) ? QOV_SHORT_COMPLETE : QOV_SHORT_STOPPED;
}

// Room at the start of a short text's block that is zeroed before the conversion, so that
// ShortResult may copy it whole.
constexpr size_t QOV_UTF_SHORT_CLEARED = 64;

// The first nBytes (at most nCopied) of the block as a string: nCopied bytes copied, a fixed
// size the compiler turns into a few moves, and cut to nBytes.
template <size_t nCopied>
std::string CopiedAndCut(const unsigned char* pBlock, size_t nBytes)
{
    static_assert(nCopied <= QOV_UTF_SHORT_CLEARED);
    std::string strOut(reinterpret_cast<const char*>(pBlock), nCopied);
    strOut.resize(nBytes);
    return strOut;
}

// The first nBytes of a short text of nChars characters as a string. Only a result sure to fit
// in libstdc++'s inline room (15 bytes: at most three characters) goes there; any other one
// gets a heap block, even one that would fit. Choosing by the converted length is a branch,
// here and in the caller's destructor, that mispredicts whenever result lengths vary around
// 15 bytes, and costs more than the allocation (on 16-byte slices of mixed text, 15.8 ns
// against 12.4). Results of up to 64 bytes are copied with a fixed size and cut to their
// length, where a copy of the exact size is a call whose path changes with the length.
std::string ShortResult(const unsigned char* pBlock, size_t nBytes, size_t nChars)
{
    if (nChars <= 3)
    {
        return CopiedAndCut<15>(pBlock, nBytes);
    }
    if (nBytes <= 31)
    {
        return CopiedAndCut<31>(pBlock, nBytes);
    }
    if (nBytes <= 64)
    {
        return CopiedAndCut<64>(pBlock, nBytes);
    }
    return std::string(reinterpret_cast<const char*>(pBlock), nBytes);
}

} // namespace

bool CSysStringHelper::NativeToUTF8(const std::wstring& strText, std::string& strOut) const
{
    if (strText.size() <= QOV_UTF_SHORT)
    {
        // Short text (the usual argument, path or name): on the stack, appended once.
        unsigned char aBytes[QOV_UTF_SHORT_BLOCK];
        size_t nBytes = 0;
        const bool bComplete = EncodeShort(strText, aBytes, nBytes, false) == QOV_SHORT_COMPLETE;
        strOut.append(reinterpret_cast<const char*>(aBytes), nBytes);
        return bComplete;
    }
    // How many bytes the text needs is not known before it is converted: the output is
    // gathered in a block on the stack and appended block by block. A text whose bytes fit in
    // one block is appended once, at its exact size; a longer one reserves room at the first
    // full block, estimated from what that block took.
    unsigned char aBlock[QOV_UTF_BLOCK];
    size_t nBlock = 0;
    const wchar_t* const pBegin = strText.data();
    const wchar_t* const pEnd = pBegin + strText.size();
    bool bReserved = false;
    const bool bComplete =
        EncodeAll(pBegin, pEnd, aBlock, nBlock,
                  [&](const wchar_t* p)
                  {
                      if (!bReserved)
                      {
                          bReserved = true;
                          strOut.reserve(strOut.size() +
                                         EstimateUTF8Size(strText.size(),
                                                          static_cast<size_t>(p - pBegin), nBlock));
                      }
                      strOut.append(reinterpret_cast<const char*>(aBlock), nBlock);
                      nBlock = 0;
                  });
    strOut.append(reinterpret_cast<const char*>(aBlock), nBlock);
    return bComplete;
}

std::string CSysStringHelper::ToUTF8(const std::wstring& strText) const
{
    if (strText.size() <= QOV_UTF_SHORT)
    {
        unsigned char aBytes[QOV_UTF_SHORT_BLOCK];
        std::memset(aBytes, 0, QOV_UTF_SHORT_CLEARED);
        size_t nBytes = 0;
        if (EncodeShort(strText, aBytes, nBytes, true) == QOV_SHORT_ASCII)
        {
            // Its characters are its bytes: narrowed straight into the result, with no copy
            // through the block.
            return std::string(strText.begin(), strText.end());
        }
        return ShortResult(aBytes, nBytes, strText.size());
    }
    std::string strOut;
    NativeToUTF8(strText, strOut);
    return strOut;
}

bool CSysStringHelper::FromExactUTF8(const std::string& strBytes, std::wstring& strOut) const
{
    strOut = FromUTF8(strBytes);
    return ToUTF8(strOut) == strBytes;
}

std::wstring CSysStringHelper::FromUTF8(const std::string& strBytes) const
{
    std::wstring strOut;
    UTF8ToNative(strBytes, strOut);
    return strOut;
}

namespace
{

// Decodes all the bytes into the block, calling fnFull to make room whenever the block is
// full; the first refused or cut-off sequence ends the conversion.
template <typename FnFull>
void DecodeAll(const unsigned char* p, const unsigned char* pEnd, wchar_t*& pBlock, size_t& nBlock,
               FnFull&& fnFull)
{
    const unsigned char* const pStart = p;
    while (p < pEnd)
    {
        if (nBlock > QOV_UTF_BLOCK_FILL)
        {
            fnFull();
        }
        p = DecodeRun(pStart, p, pEnd, pBlock, nBlock);
        if (nBlock > QOV_UTF_BLOCK_FILL || p == pEnd)
        {
            continue;
        }
        // What the fast run left: the sequences that start in the next few bytes, exactly by
        // the sequence rules.
        const unsigned char* const pStop =
            pEnd - p > static_cast<std::ptrdiff_t>(QOV_UTF_CAREFUL_STEP) ? p + QOV_UTF_CAREFUL_STEP
                                                                         : pEnd;
        if (!DecodeCarefully(p, pStop, pEnd, pBlock, nBlock))
        {
            return;
        }
    }
}

// Room at the start of a short text's wide block that is zeroed before the conversion, so that
// AssignDecoded may copy it whole.
constexpr size_t QOV_WIDE_SHORT_CLEARED = 16;

// The first nChars characters of a short text's wide block into strOut. Four to sixteen are
// copied with a fixed size and cut to their length, as ShortResult does with bytes; fewer fit
// in the string's inline room, and more are copied at their size.
void AssignDecoded(std::wstring& strOut, const wchar_t* pBlock, size_t nChars)
{
    if (nChars > 3 && nChars <= QOV_WIDE_SHORT_CLEARED)
    {
        strOut.assign(pBlock, QOV_WIDE_SHORT_CLEARED);
        strOut.resize(nChars);
        return;
    }
    strOut.assign(pBlock, nChars);
}

} // namespace

bool CSysStringHelper::UTF8ToNative(const std::string& strBytes, std::wstring& strOut) const
{
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(strBytes.data());
    const unsigned char* const pEnd = p + strBytes.size();
    size_t nBlock = 0;
    if (strBytes.size() <= QOV_UTF_BLOCK_FILL)
    {
        // Short text (paths, names, arguments): on the stack, then into a string of its size.
        wchar_t aBlock[QOV_UTF_BLOCK];
        std::memset(aBlock, 0, QOV_WIDE_SHORT_CLEARED * sizeof(wchar_t));
        wchar_t* pBlock = aBlock;
        DecodeAll(p, pEnd, pBlock, nBlock, [] {});
        AssignDecoded(strOut, aBlock, nBlock);
        return true;
    }
    // Long text goes straight into the string, through a window of QOV_UTF_BLOCK characters past
    // what is done. Each byte gives at most one character, so the string never moves.
    strOut.clear();
    strOut.reserve(strBytes.size() + QOV_UTF_BLOCK);
    strOut.resize(QOV_UTF_BLOCK);
    size_t nBase = 0;
    wchar_t* pBlock = strOut.data();
    DecodeAll(p, pEnd, pBlock, nBlock,
              [&]
              {
                  nBase += nBlock;
                  nBlock = 0;
                  strOut.resize(nBase + QOV_UTF_BLOCK);
                  pBlock = strOut.data() + nBase;
              });
    strOut.resize(nBase + nBlock);
    return true;
}

bool CSysStringHelper::SplitByDelimiter(const std::wstring& strText,
                                        const std::wstring& strDelimiter,
                                        std::vector<std::wstring>& vPieces) const
{
    if (strDelimiter.empty())
    {
        vPieces.push_back(strText);
        return vPieces.size() > 1;
    }
    const std::wstring_view text(strText);
    size_t nStart = 0;
    for (;;)
    {
        const size_t nFound = text.find(strDelimiter, nStart);
        if (nFound == std::wstring_view::npos)
        {
            vPieces.emplace_back(text.substr(nStart));
            break;
        }
        vPieces.emplace_back(text.substr(nStart, nFound - nStart));
        nStart = nFound + strDelimiter.size();
    }
    return vPieces.size() > 1;
}

bool CSysStringHelper::SplitByDelimiter(const std::wstring& strText, wchar_t cDelimiter,
                                        std::vector<std::wstring>& vPieces) const
{
    return SplitByDelimiter(strText, std::wstring(1, cDelimiter), vPieces);
}

std::wstring CSysStringHelper::Join(const std::vector<std::wstring>& vPieces,
                                    const std::wstring& strSeparator) const
{
    std::wstring strResult;
    if (vPieces.empty())
    {
        return strResult;
    }
    size_t nTotal = strSeparator.size() * (vPieces.size() - 1);
    for (const std::wstring& strPiece : vPieces)
    {
        nTotal += strPiece.size();
    }
    strResult.reserve(nTotal);
    for (size_t i = 0; i < vPieces.size(); ++i)
    {
        if (i > 0)
        {
            strResult += strSeparator;
        }
        strResult += vPieces[i];
    }
    return strResult;
}

std::wstring CSysStringHelper::Format(const wchar_t* pszFormat, ...) const
{
    if (pszFormat == nullptr)
    {
        return std::wstring();
    }
    std::wstring strBuffer(256, L'\0');
    for (;;)
    {
        va_list args;
        va_start(args, pszFormat);
        const int nWritten = std::vswprintf(strBuffer.data(), strBuffer.size(), pszFormat, args);
        va_end(args);
        if (nWritten >= 0)
        {
            strBuffer.resize(static_cast<size_t>(nWritten));
            return strBuffer;
        }
        // vswprintf gives -1 both when the buffer is too small and on a format or encoding
        // error. A full buffer means the former; anything shorter is an error that a larger
        // buffer would not cure.
        const size_t nFilled = std::wcslen(strBuffer.c_str());
        if (nFilled + 1 < strBuffer.size() || strBuffer.size() >= QOV_FORMAT_MAX)
        {
            return std::wstring();
        }
        strBuffer.assign(strBuffer.size() * 2, L'\0');
    }
}
