// What a movie's page and a movie file hand the player: the SWF header reader, the bridge's
// reading of a call request and its undoing of the handler's escaping, and the policy's
// decoding of a page's path. Each input is one of them, picked by its first byte.
#include "FuzzCheck.h"
#include "PlayerBridge.h"
#include "PlayerMovie.h"
#include "PlayerPolicy.h"

#include "qov/SysStringHelper.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
    {
        return 0;
    }
    const std::string strBytes(reinterpret_cast<const char*>(pData) + 1, nSize - 1);
    switch (pData[0] % 4)
    {
    case 0:
    {
        CPlayerMovieInfo info;
        std::string strError;
        const bool bMovie = CPlayerMovie::ParseHeader(strBytes, info, strError);
        QOV_FUZZ_CHECK(bMovie == strError.empty());
        QOV_FUZZ_CHECK(info.nWidth >= 0 && info.nHeight >= 0);
        break;
    }
    case 1:
    {
        // Rebuilt with the window's id, a request reads back with that id and rebuilds the same.
        const std::wstring strRequest = CSysStringHelper::GetSingleton()->FromUTF8(strBytes);
        std::wstring strRebuilt;
        std::wstring strClaimed;
        if (CPlayerBridge::RebuildRequest(strRequest, L"7", strRebuilt, strClaimed))
        {
            std::wstring strAgain;
            std::wstring strSeen;
            QOV_FUZZ_CHECK(CPlayerBridge::RebuildRequest(strRebuilt, L"7", strAgain, strSeen));
            QOV_FUZZ_CHECK(strSeen == L"7");
            QOV_FUZZ_CHECK(strAgain == strRebuilt);
        }
        break;
    }
    case 2:
    {
        const std::wstring strAnswer = CSysStringHelper::GetSingleton()->FromUTF8(strBytes);
        for (const bool bDoubled : {false, true})
        {
            QOV_FUZZ_CHECK(CPlayerBridge::UndoResultEscaping(strAnswer, bDoubled).size() <=
                           strAnswer.size());
        }
        break;
    }
    default:
    {
        std::string strDecoded;
        if (CPlayerPolicy::DecodePath(strBytes, strDecoded))
        {
            QOV_FUZZ_CHECK(strDecoded.size() <= strBytes.size());
            QOV_FUZZ_CHECK(strDecoded.find('\0') == std::string::npos);
        }
        break;
    }
    }
    return 0;
}
