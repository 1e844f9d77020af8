#include "SysStringHelper.h"

#include "ConvertUTF.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string_view>

namespace
{

// Output is gathered in a small block on the stack and appended in one go, so the result string
// grows by whole blocks rather than by characters.
constexpr size_t QOV_UTF_BLOCK = 4096;
// Characters checked at once by the ASCII fast paths.
constexpr size_t QOV_ASCII_RUN = 16;
// Largest result Format builds, in wide characters; longer results give the empty text.
constexpr size_t QOV_FORMAT_MAX = size_t(1) << 24;

// True when every one of the QOV_ASCII_RUN characters lies in U+0001..U+007F.
inline bool IsAsciiRun(const wchar_t* p)
{
    uint32_t nOr = 0;
    uint32_t nZero = 0;
    for (size_t i = 0; i < QOV_ASCII_RUN; ++i)
    {
        const uint32_t c = static_cast<uint32_t>(p[i]);
        nOr |= c;
        nZero |= (c == 0);
    }
    return nOr < 0x80 && nZero == 0;
}

// True when every one of the QOV_ASCII_RUN bytes lies in 0x01..0x7F.
inline bool IsAsciiRun(const unsigned char* p)
{
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    constexpr uint64_t nOnes = 0x0101010101010101ULL;
    constexpr uint64_t nHigh = 0x8080808080808080ULL;
    // A byte of zero or with its top bit set shows in the top bit of the lane.
    const uint64_t nBad = (a | b | ((a - nOnes) & ~a) | ((b - nOnes) & ~b)) & nHigh;
    return nBad == 0;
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
    const size_t nPattern = strPattern.size();
    if (nPattern == 0)
    {
        return;
    }
    const size_t nReplacement = strReplacement.size();
    size_t nMatch = strText.find(strPattern);
    if (nMatch == std::wstring::npos)
    {
        return;
    }

    if (nReplacement <= nPattern)
    {
        // The text does not grow: compact it in place, the write position never passing the
        // read position.
        wchar_t* const pText = strText.data();
        size_t nRead = 0;
        size_t nWrite = 0;
        while (nMatch != std::wstring::npos)
        {
            const size_t nKeep = nMatch - nRead;
            if (nWrite != nRead && nKeep > 0)
            {
                std::wmemmove(pText + nWrite, pText + nRead, nKeep);
            }
            nWrite += nKeep;
            if (nReplacement > 0)
            {
                std::wmemcpy(pText + nWrite, strReplacement.data(), nReplacement);
            }
            nWrite += nReplacement;
            nRead = nMatch + nPattern;
            nMatch = strText.find(strPattern, nRead);
        }
        const size_t nRest = strText.size() - nRead;
        if (nWrite != nRead && nRest > 0)
        {
            std::wmemmove(pText + nWrite, pText + nRead, nRest);
        }
        strText.resize(nWrite + nRest);
        return;
    }

    // The text grows: build the result in one pass into a new string.
    std::wstring strResult;
    strResult.reserve(strText.size() + (nReplacement - nPattern) * 16);
    size_t nRead = 0;
    while (nMatch != std::wstring::npos)
    {
        strResult.append(strText, nRead, nMatch - nRead);
        strResult.append(strReplacement);
        nRead = nMatch + nPattern;
        nMatch = strText.find(strPattern, nRead);
    }
    strResult.append(strText, nRead, std::wstring::npos);
    strText.swap(strResult);
}

bool CSysStringHelper::NativeToUTF8(const std::wstring& strText, std::string& strOut) const
{
    // Valid text needs at least one byte per character (U+0000 aside).
    strOut.reserve(strOut.size() + strText.size());

    unsigned char aBlock[QOV_UTF_BLOCK];
    size_t nBlock = 0;
    const wchar_t* p = strText.data();
    const wchar_t* const pEnd = p + strText.size();
    bool bComplete = true;

    while (p < pEnd)
    {
        if (nBlock > QOV_UTF_BLOCK - QOV_ASCII_RUN * 4)
        {
            strOut.append(reinterpret_cast<const char*>(aBlock), nBlock);
            nBlock = 0;
        }
        if (pEnd - p >= static_cast<std::ptrdiff_t>(QOV_ASCII_RUN) && IsAsciiRun(p))
        {
            for (size_t i = 0; i < QOV_ASCII_RUN; ++i)
            {
                aBlock[nBlock + i] = static_cast<unsigned char>(p[i]);
            }
            nBlock += QOV_ASCII_RUN;
            p += QOV_ASCII_RUN;
            continue;
        }
        // One character at a time until the next run.
        const wchar_t* const pStop = p + QOV_ASCII_RUN < pEnd ? p + QOV_ASCII_RUN : pEnd;
        while (p < pStop)
        {
            const uint32_t c = static_cast<uint32_t>(*p);
            if (c < 0x80)
            {
                aBlock[nBlock] = static_cast<unsigned char>(c);
                nBlock += (c != 0);
            }
            else if (c < 0x800)
            {
                aBlock[nBlock] = static_cast<unsigned char>(0xC0 | (c >> 6));
                aBlock[nBlock + 1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
                nBlock += 2;
            }
            else if (c < 0x10000)
            {
                if (c >= 0xD800 && c <= 0xDFFF)
                {
                    bComplete = false;
                    break;
                }
                aBlock[nBlock] = static_cast<unsigned char>(0xE0 | (c >> 12));
                aBlock[nBlock + 1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                aBlock[nBlock + 2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
                nBlock += 3;
            }
            else if (c <= 0x10FFFF)
            {
                aBlock[nBlock] = static_cast<unsigned char>(0xF0 | (c >> 18));
                aBlock[nBlock + 1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                aBlock[nBlock + 2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                aBlock[nBlock + 3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
                nBlock += 4;
            }
            else
            {
                bComplete = false;
                break;
            }
            ++p;
        }
        if (!bComplete)
        {
            break;
        }
    }
    strOut.append(reinterpret_cast<const char*>(aBlock), nBlock);
    return bComplete;
}

std::string CSysStringHelper::ToUTF8(const std::wstring& strText) const
{
    std::string strOut;
    NativeToUTF8(strText, strOut);
    return strOut;
}

std::wstring CSysStringHelper::FromUTF8(const std::string& strBytes) const
{
    std::wstring strOut;
    UTF8ToNative(strBytes, strOut);
    return strOut;
}

bool CSysStringHelper::UTF8ToNative(const std::string& strBytes, std::wstring& strOut) const
{
    strOut.clear();
    // Each byte gives at most one character, so the string never grows again.
    strOut.reserve(strBytes.size());

    wchar_t aBlock[QOV_UTF_BLOCK];
    size_t nBlock = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(strBytes.data());
    const unsigned char* const pEnd = p + strBytes.size();

    while (p < pEnd)
    {
        if (nBlock > QOV_UTF_BLOCK - QOV_ASCII_RUN)
        {
            strOut.append(aBlock, nBlock);
            nBlock = 0;
        }
        if (pEnd - p >= static_cast<std::ptrdiff_t>(QOV_ASCII_RUN) && IsAsciiRun(p))
        {
            for (size_t i = 0; i < QOV_ASCII_RUN; ++i)
            {
                aBlock[nBlock + i] = static_cast<wchar_t>(p[i]);
            }
            nBlock += QOV_ASCII_RUN;
            p += QOV_ASCII_RUN;
            continue;
        }
        const unsigned char c = *p;
        if (c < 0x80)
        {
            aBlock[nBlock] = static_cast<wchar_t>(c);
            nBlock += (c != 0);
            ++p;
            continue;
        }
        const int nLength = trailingBytesForUTF8[c] + 1;
        if (nLength > pEnd - p || !isLegalUTF8(p, nLength))
        {
            break;
        }
        uint32_t ch = c & (0x7F >> nLength);
        for (int i = 1; i < nLength; ++i)
        {
            ch = (ch << 6) | (p[i] & 0x3F);
        }
        aBlock[nBlock++] = static_cast<wchar_t>(ch);
        p += nLength;
    }
    strOut.append(aBlock, nBlock);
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
