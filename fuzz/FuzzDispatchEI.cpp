// OnExecuteCommandEI on arbitrary text. The first byte picks how the rest becomes wide text.
// The answer must be the one OnExecuteCommand gives for the three texts that plain searching
// reads from the request (System module calls aside: their answers may change between two
// calls, the clock's for one).
#include "FuzzCheck.h"
#include "FuzzHost.h"
#include "qov/CommandsHandler.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

// The characters between the first strOpen at or after nFrom and the first strClose after it;
// nFrom is moved past strClose, or to npos when either is missing.
std::wstring Between(const std::wstring& strText, const std::wstring& strOpen,
                     const std::wstring& strClose, size_t& nFrom)
{
    const size_t nOpen = nFrom == std::wstring::npos ? nFrom : strText.find(strOpen, nFrom);
    const size_t nClose =
        nOpen == std::wstring::npos ? nOpen : strText.find(strClose, nOpen + strOpen.size());
    if (nClose == std::wstring::npos)
    {
        nFrom = std::wstring::npos;
        return L"";
    }
    nFrom = nClose + strClose.size();
    return strText.substr(nOpen + strOpen.size(), nClose - nOpen - strOpen.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qovfuzz::SetUpHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
    {
        return 0;
    }
    const std::wstring strRequest = qovfuzz::WideFromBytes(pData + 1, nSize - 1, pData[0] & 1);
    const std::wstring strName = qovfuzz::CallNameOfRequest(strRequest);
    if (!qovfuzz::IsHarmlessCall(strName))
    {
        return 0;
    }
    CCommandsHandler* pHandler = CCommandsHandler::GetSingleton();
    const std::wstring strAnswer = pHandler->OnExecuteCommandEI(strRequest);
    if (strName.starts_with(L"qov.System."))
    {
        return 0;
    }
    size_t nFrom = 0;
    const std::wstring strFormID = Between(strRequest, L"<string>", L"</string>", nFrom);
    const std::wstring strArgs = Between(strRequest, L"<string>", L"</string>", nFrom);
    QOV_FUZZ_CHECK(strAnswer == pHandler->OnExecuteCommand(strName, strFormID, strArgs));
    return 0;
}
