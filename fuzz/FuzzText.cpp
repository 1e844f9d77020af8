// Replace, SplitByDelimiter and Join on arbitrary text, compared with plain implementations of
// the same rules. The first two bytes choose the lengths of the pattern and the replacement,
// which come from the front of the text, so that matches are common.
#include "FuzzCheck.h"
#include "qov/SysStringHelper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// ASCII bytes stay themselves; the others become characters outside the BMP, so that the
// fast paths meet wide characters too.
std::wstring WideFromBytes(const uint8_t* pData, size_t nSize)
{
    std::wstring strText;
    strText.reserve(nSize);
    for (size_t i = 0; i < nSize; ++i)
    {
        strText.push_back(pData[i] < 0x80 ? static_cast<wchar_t>(pData[i])
                                          : static_cast<wchar_t>(0x1F600 + pData[i]));
    }
    return strText;
}

std::wstring ReferenceReplace(const std::wstring& strText, const std::wstring& strPattern,
                              const std::wstring& strReplacement)
{
    if (strPattern.empty())
    {
        return strText;
    }
    std::wstring strOut;
    size_t nAt = 0;
    for (size_t nFound = strText.find(strPattern); nFound != std::wstring::npos;
         nFound = strText.find(strPattern, nAt))
    {
        strOut.append(strText, nAt, nFound - nAt).append(strReplacement);
        nAt = nFound + strPattern.size();
    }
    return strOut.append(strText, nAt, std::wstring::npos);
}

std::vector<std::wstring> ReferenceSplit(const std::wstring& strText,
                                         const std::wstring& strDelimiter)
{
    if (strDelimiter.empty())
    {
        return {strText};
    }
    std::vector<std::wstring> vPieces;
    size_t nAt = 0;
    for (size_t nFound = strText.find(strDelimiter); nFound != std::wstring::npos;
         nFound = strText.find(strDelimiter, nAt))
    {
        vPieces.push_back(strText.substr(nAt, nFound - nAt));
        nAt = nFound + strDelimiter.size();
    }
    vPieces.push_back(strText.substr(nAt));
    return vPieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 2)
    {
        return 0;
    }
    const std::wstring strAll = WideFromBytes(pData + 2, nSize - 2);
    const size_t nPattern = std::min<size_t>(pData[0] % 5, strAll.size());
    const size_t nReplacement = std::min<size_t>(pData[1] % 7, strAll.size() - nPattern);
    const std::wstring strPattern = strAll.substr(0, nPattern);
    const std::wstring strReplacement = strAll.substr(nPattern, nReplacement);
    const std::wstring strText = strAll.substr(nPattern + nReplacement);
    const CSysStringHelper& helper = *CSysStringHelper::GetSingleton();

    std::wstring strReplaced = strText;
    helper.Replace(strReplaced, strPattern, strReplacement);
    QOV_FUZZ_CHECK(strReplaced == ReferenceReplace(strText, strPattern, strReplacement));

    // The list is appended to, and its earlier entries count for the result.
    const std::vector<std::wstring> vReference = ReferenceSplit(strText, strPattern);
    std::vector<std::wstring> vPieces{L"kept"};
    const bool bMore = helper.SplitByDelimiter(strText, strPattern, vPieces);
    QOV_FUZZ_CHECK(bMore);
    QOV_FUZZ_CHECK(vPieces.size() == vReference.size() + 1 && vPieces[0] == L"kept");
    QOV_FUZZ_CHECK(std::equal(vReference.begin(), vReference.end(), vPieces.begin() + 1));
    if (strPattern.size() == 1)
    {
        std::vector<std::wstring> vByCharacter;
        QOV_FUZZ_CHECK(helper.SplitByDelimiter(strText, strPattern[0], vByCharacter) ==
                       (vReference.size() > 1));
        QOV_FUZZ_CHECK(vByCharacter == vReference);
    }

    // Joining the pieces with their delimiter gives the text back.
    vPieces.erase(vPieces.begin());
    if (!strPattern.empty())
    {
        QOV_FUZZ_CHECK(helper.Join(vPieces, strPattern) == strText);
    }
    return 0;
}
