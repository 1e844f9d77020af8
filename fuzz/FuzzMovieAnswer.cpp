// Reading an answer by its shape (CMovieText::Decode), as qovhost call --json and the test kit
// do with whatever a bundle answers. Invariants: the shape found fits the text (a string's
// frame, "[" and "]" around an array, a number's digits), nesting stays bounded, and an array
// made of quoted elements by the encoder reads back element for element.
#include "FuzzCheck.h"
#include "qov/CommandReturn.h"
#include "qov/MovieText.h"
#include "qov/SysStringHelper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

int Depth(const CMovieValue& value)
{
    int nDepth = 0;
    for (const CMovieValue& element : value.m_vElements)
    {
        nDepth = std::max(nDepth, Depth(element));
    }
    return value.m_eKind == CMovieValue::kArray ? nDepth + 1 : nDepth;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    const std::wstring strAnswer =
        pHelper->FromUTF8(std::string(reinterpret_cast<const char*>(pData), nSize));
    for (const bool bFlash9Ready : {false, true})
    {
        const CMovieValue value = CMovieText::Decode(strAnswer, bFlash9Ready);
        const std::wstring strText = CMovieText::AnswerText(strAnswer, bFlash9Ready);
        QOV_FUZZ_CHECK(Depth(value) <= 64);
        switch (value.m_eKind)
        {
        case CMovieValue::kArray:
            QOV_FUZZ_CHECK(strText.size() >= 2 && strText.front() == L'[' &&
                           strText.back() == L']');
            break;
        case CMovieValue::kText:
            QOV_FUZZ_CHECK(value.m_strText == strText);
            break;
        case CMovieValue::kNumber:
            QOV_FUZZ_CHECK(value.m_strText == strText && !strText.empty());
            break;
        default:
            break;
        }
        CMovieText::ValueText(strAnswer, bFlash9Ready);
    }

    // Pieces without the encoder's delimiter, quotes or escapes read back as the same strings.
    std::vector<std::wstring> vPieces;
    pHelper->SplitByDelimiter(strAnswer, L"|", vPieces);
    std::wstring strJoined;
    std::vector<std::wstring> vWanted;
    for (std::size_t i = 0; i < vPieces.size(); ++i)
    {
        // No double quote and none of the characters that start an escape.
        std::wstring strPiece;
        for (const wchar_t c : vPieces[i])
        {
            if (c != L'"' && c != L'&' && c != L'@')
            {
                strPiece += c;
            }
        }
        strJoined += (i ? L"|" : L"") + strPiece;
        vWanted.push_back(strPiece);
    }
    // What the handler would send: quotes as "&quot;", brackets as entities.
    std::wstring strSent = CCommandReturn::GetSingleton()->qovArrayStr(strJoined, L"|");
    pHelper->Replace(strSent, L"\"", L"&quot;");
    pHelper->Replace(strSent, L"<", L"&lt;");
    pHelper->Replace(strSent, L">", L"&gt;");
    const CMovieValue array = CMovieText::Decode(strSent, true);
    QOV_FUZZ_CHECK(array.m_eKind == CMovieValue::kArray);
    if (!strJoined.empty())
    {
        QOV_FUZZ_CHECK(array.m_vElements.size() == vWanted.size());
        for (std::size_t i = 0; i < vWanted.size(); ++i)
        {
            QOV_FUZZ_CHECK(array.m_vElements[i].m_eKind == CMovieValue::kString);
            QOV_FUZZ_CHECK(array.m_vElements[i].m_strText == vWanted[i]);
        }
    }
    return 0;
}
