// The UTF-8 helpers and the six conversion functions. Invariants: positions stay within their
// buffers; a stop for lack of room leaves the source on a character boundary; strict round
// trips of well-formed input are exact; the helper's fast paths give what converting one
// character at a time with the conversion functions gives.
#include "ConvertUTF.h"
#include "FuzzCheck.h"
#include "qov/SysStringHelper.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

template <typename TSource, typename TTarget, typename TFunction>
ConversionResult Convert(TFunction function, const std::vector<TSource>& vSource,
                         std::vector<TTarget>& vTarget, size_t nRoom, ConversionFlags flags,
                         size_t& nConsumed)
{
    vTarget.assign(nRoom, 0);
    const TSource* pSource = vSource.data();
    const TSource* const pSourceEnd = pSource + vSource.size();
    TTarget* pTarget = vTarget.data();
    TTarget* const pTargetEnd = pTarget + nRoom;
    const ConversionResult result = function(&pSource, pSourceEnd, &pTarget, pTargetEnd, flags);
    QOV_FUZZ_CHECK(pSource >= vSource.data() && pSource <= pSourceEnd);
    QOV_FUZZ_CHECK(pTarget >= vTarget.data() && pTarget <= pTargetEnd);
    nConsumed = static_cast<size_t>(pSource - vSource.data());
    vTarget.resize(static_cast<size_t>(pTarget - vTarget.data()));
    return result;
}

template <typename T>
std::vector<T> UnitsOf(const uint8_t* pData, size_t nSize)
{
    std::vector<T> vUnits(nSize / sizeof(T));
    if (!vUnits.empty())
    {
        std::memcpy(vUnits.data(), pData, vUnits.size() * sizeof(T));
    }
    return vUnits;
}

bool IsUTF8Boundary(const std::vector<UTF8>& vSource, size_t nAt)
{
    return nAt == vSource.size() || (vSource[nAt] & 0xC0) != 0x80;
}

bool IsUTF16Boundary(const std::vector<UTF16>& vSource, size_t nAt)
{
    return nAt == vSource.size() || vSource[nAt] < 0xDC00 || vSource[nAt] > 0xDFFF || nAt == 0 ||
           vSource[nAt - 1] < 0xD800 || vSource[nAt - 1] > 0xDBFF;
}

// Wide text to UTF-8 one character at a time: stop at the first refused character, U+0000
// adds nothing.
std::string ReferenceToUTF8(const std::wstring& strText, bool& bComplete)
{
    std::string strOut;
    bComplete = true;
    for (const wchar_t c : strText)
    {
        const UTF32 source = static_cast<UTF32>(c);
        const UTF32* pSource = &source;
        UTF8 aScratch[8] = {};
        UTF8* pTarget = aScratch;
        if (ConvertUTF32toUTF8(&pSource, pSource + 1, &pTarget, aScratch + 7, strictConversion) !=
            conversionOK)
        {
            bComplete = false;
            break;
        }
        strOut.append(reinterpret_cast<const char*>(aScratch));
    }
    return strOut;
}

// UTF-8 to wide text one sequence at a time: stop at a sequence cut off by the end or refused,
// 0x00 adds nothing.
std::wstring ReferenceFromUTF8(const std::string& strBytes)
{
    std::wstring strOut;
    size_t nAt = 0;
    while (nAt < strBytes.size())
    {
        const UTF8 lead = static_cast<UTF8>(strBytes[nAt]);
        const size_t nLength = static_cast<size_t>(trailingBytesForUTF8[lead]) + 1;
        if (nLength > strBytes.size() - nAt)
        {
            break;
        }
        UTF8 aScratch[9] = {};
        std::memcpy(aScratch, strBytes.data() + nAt, nLength);
        const UTF8* pSource = aScratch;
        UTF32 aSlot[2] = {};
        UTF32* pTarget = aSlot;
        if (ConvertUTF8toUTF32(&pSource, aScratch + nLength, &pTarget, aSlot + 1,
                               strictConversion) != conversionOK)
        {
            break;
        }
        if (aSlot[0] != 0)
        {
            strOut.push_back(static_cast<wchar_t>(aSlot[0]));
        }
        nAt += nLength;
    }
    return strOut;
}

// UTF-8 made of whole characters, one for each byte of the input, so that the decoder's runs of
// one kind (ASCII, two-byte, three-byte characters) are long and meet every other kind; with
// bFaults, some bytes give an ill-formed or cut-off piece instead.
std::string CharactersFromBytes(const uint8_t* pData, size_t nSize, bool bFaults)
{
    static const char* const s_apFaults[] = {
        "\x80",     "\xC3",     "\xED\xA0\x80", "\xE0\x9F\xBF", "\xF4\x90\x80\x80",
        "\xC0\xAF", "\xE3\x81", "\xFF"};
    std::string strBytes;
    for (size_t i = 0; i < nSize; ++i)
    {
        const uint8_t b = pData[i];
        if (bFaults && b >= 0xF8)
        {
            strBytes += s_apFaults[b - 0xF8];
            continue;
        }
        if (bFaults && b == 0xF7)
        {
            strBytes += '\0';
            continue;
        }
        UTF32 c = 0;
        if (b < 0x40)
        {
            c = static_cast<UTF32>(0x20 + b);
        }
        else if (b < 0x80)
        {
            c = static_cast<UTF32>(0x80 + (b - 0x40) * 31); // U+0080..U+07E1
        }
        else if (b < 0xE0)
        {
            c = static_cast<UTF32>(0x3041 + (b - 0x80)); // kana
        }
        else if (b < 0xF0)
        {
            // The edges of the three-byte forms: E0, ED and EF leads.
            const UTF32 aEdges[] = {0x800, 0xFFF, 0xD000, 0xD7FF, 0xE000, 0xFFFF, 0x4E2D, 0xAC00};
            c = aEdges[b % 8];
        }
        else
        {
            const UTF32 aFour[] = {0x10000, 0x1F600, 0x10FFFF, 0x20000};
            c = aFour[b % 4];
        }
        UTF8 aScratch[8] = {};
        const UTF32* pSource = &c;
        UTF8* pTarget = aScratch;
        ConvertUTF32toUTF8(&pSource, pSource + 1, &pTarget, aScratch + 7, strictConversion);
        strBytes += reinterpret_cast<const char*>(aScratch);
    }
    return strBytes;
}

} // namespace

// The replacing decoder of program output on the bytes whole, and in pieces of nPiece bytes
// with what a piece leaves handed over again: the same text, at most one character per byte,
// no U+0000, no surrogate, nothing above U+10FFFF.
std::wstring DecodeReplacing(const std::vector<UTF8>& vBytes, size_t nPiece)
{
    std::wstring strText;
    std::vector<UTF8> vPending;
    for (size_t nFrom = 0; nFrom < vBytes.size() || nFrom == 0; nFrom += nPiece)
    {
        const size_t nEnd = nFrom + nPiece < vBytes.size() ? nFrom + nPiece : vBytes.size();
        vPending.insert(vPending.end(), vBytes.begin() + static_cast<std::ptrdiff_t>(nFrom),
                        vBytes.begin() + static_cast<std::ptrdiff_t>(nEnd));
        const bool bFinal = nEnd == vBytes.size();
        std::vector<wchar_t> vTarget(vPending.size());
        const UTF8* pSource = vPending.data();
        const size_t nWritten =
            ConvertUTF8toWideReplacing(&pSource, pSource + vPending.size(), vTarget.data(), bFinal);
        QOV_FUZZ_CHECK(nWritten <= vPending.size());
        const size_t nTaken = static_cast<size_t>(pSource - vPending.data());
        QOV_FUZZ_CHECK(nTaken <= vPending.size() && (!bFinal || nTaken == vPending.size()));
        QOV_FUZZ_CHECK(vPending.size() - nTaken < 4);
        strText.append(vTarget.data(), nWritten);
        vPending.erase(vPending.begin(), vPending.begin() + static_cast<std::ptrdiff_t>(nTaken));
        if (bFinal)
        {
            break;
        }
    }
    for (const wchar_t c : strText)
    {
        QOV_FUZZ_CHECK(c != 0 && (c < 0xD800 || c > 0xDFFF) && static_cast<UTF32>(c) <= 0x10FFFF);
    }
    return strText;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 2)
    {
        return 0;
    }
    const ConversionFlags flags = (pData[0] & 1) ? lenientConversion : strictConversion;
    const bool bFaults = (pData[0] & 2) != 0;
    const size_t nRoom = pData[1];
    pData += 2;
    nSize -= 2;

    const std::vector<UTF8> v8 = UnitsOf<UTF8>(pData, nSize);
    const std::vector<UTF16> v16 = UnitsOf<UTF16>(pData, nSize);
    const std::vector<UTF32> v32 = UnitsOf<UTF32>(pData, nSize);
    size_t nConsumed = 0;

    std::vector<UTF32> vOut32;
    std::vector<UTF16> vOut16;
    std::vector<UTF8> vOut8;

    // UTF-8 sources.
    ConversionResult result = Convert(ConvertUTF8toUTF32, v8, vOut32, nRoom, flags, nConsumed);
    QOV_FUZZ_CHECK(result != targetExhausted || IsUTF8Boundary(v8, nConsumed));
    result = Convert(ConvertUTF8toUTF16, v8, vOut16, nRoom, flags, nConsumed);
    QOV_FUZZ_CHECK(result != targetExhausted || IsUTF8Boundary(v8, nConsumed));

    // Well-formed UTF-8 survives a strict round trip through UTF-32 and UTF-16 exactly.
    result = Convert(ConvertUTF8toUTF32, v8, vOut32, v8.size(), strictConversion, nConsumed);
    if (result == conversionOK)
    {
        std::vector<UTF8> vBack;
        QOV_FUZZ_CHECK(Convert(ConvertUTF32toUTF8, vOut32, vBack, v8.size(), strictConversion,
                               nConsumed) == conversionOK);
        QOV_FUZZ_CHECK(vBack == v8);
        QOV_FUZZ_CHECK(Convert(ConvertUTF8toUTF16, v8, vOut16, 2 * v8.size(), strictConversion,
                               nConsumed) == conversionOK);
        QOV_FUZZ_CHECK(Convert(ConvertUTF16toUTF8, vOut16, vBack, v8.size(), strictConversion,
                               nConsumed) == conversionOK);
        QOV_FUZZ_CHECK(vBack == v8);

        // The helper agrees with the conversion functions on well-formed text without U+0000.
        const std::string strBytes(reinterpret_cast<const char*>(v8.data()), v8.size());
        if (strBytes.find('\0') == std::string::npos)
        {
            const std::wstring strWide = CSysStringHelper::GetSingleton()->FromUTF8(strBytes);
            QOV_FUZZ_CHECK(CSysStringHelper::GetSingleton()->ToUTF8(strWide) == strBytes);
        }
    }

    // UTF-16 sources.
    result = Convert(ConvertUTF16toUTF32, v16, vOut32, nRoom, flags, nConsumed);
    QOV_FUZZ_CHECK(result != targetExhausted || IsUTF16Boundary(v16, nConsumed));
    result = Convert(ConvertUTF16toUTF8, v16, vOut8, nRoom, flags, nConsumed);
    QOV_FUZZ_CHECK(result != targetExhausted || IsUTF16Boundary(v16, nConsumed));

    // UTF-32 sources: every unit is a character.
    Convert(ConvertUTF32toUTF16, v32, vOut16, nRoom, flags, nConsumed);
    Convert(ConvertUTF32toUTF8, v32, vOut8, nRoom, flags, nConsumed);

    // The helper on arbitrary bytes and arbitrary wide text.
    const std::string strBytes(reinterpret_cast<const char*>(pData), nSize);
    const std::wstring strWide = CSysStringHelper::GetSingleton()->FromUTF8(strBytes);
    std::string strUTF8;
    CSysStringHelper::GetSingleton()->NativeToUTF8(strWide, strUTF8);
    std::wstring strRaw(nSize / sizeof(wchar_t), L'\0');
    std::memcpy(strRaw.data(), pData, strRaw.size() * sizeof(wchar_t));
    std::string strFromRaw = "kept";
    const bool bRawComplete = CSysStringHelper::GetSingleton()->NativeToUTF8(strRaw, strFromRaw);
    bool bReferenceComplete = false;
    const std::string strReference = ReferenceToUTF8(strRaw, bReferenceComplete);
    QOV_FUZZ_CHECK(bRawComplete == bReferenceComplete);
    QOV_FUZZ_CHECK(strFromRaw == "kept" + strReference);
    QOV_FUZZ_CHECK(CSysStringHelper::GetSingleton()->ToUTF8(strRaw) == strReference);
    QOV_FUZZ_CHECK(strWide == ReferenceFromUTF8(strBytes));

    // 16-bit units taken as code points reach the ASCII runs, the BMP and the surrogates.
    const std::wstring strBMP(v16.begin(), v16.end());
    const std::string strBMPUTF8 = CSysStringHelper::GetSingleton()->ToUTF8(strBMP);
    QOV_FUZZ_CHECK(strBMPUTF8 == ReferenceToUTF8(strBMP, bReferenceComplete));
    // The replacing decoder: the same text in pieces as whole, and on well-formed text without
    // U+0000 the strict decoding.
    const std::wstring strReplacing = DecodeReplacing(v8, v8.size() + 1);
    QOV_FUZZ_CHECK(DecodeReplacing(v8, nRoom % 7 + 1) == strReplacing);
    if (strBytes.find('\0') == std::string::npos &&
        CSysStringHelper::GetSingleton()->ToUTF8(strWide) == strBytes)
    {
        QOV_FUZZ_CHECK(strReplacing == strWide);
    }

    const std::string strCharacters = CharactersFromBytes(pData, nSize, bFaults);
    QOV_FUZZ_CHECK(CSysStringHelper::GetSingleton()->FromUTF8(strCharacters) ==
                   ReferenceFromUTF8(strCharacters));

    std::wstring strReplaced = L"old";
    QOV_FUZZ_CHECK(CSysStringHelper::GetSingleton()->UTF8ToNative(strBytes, strReplaced));
    QOV_FUZZ_CHECK(strReplaced == strWide);
    return 0;
}
