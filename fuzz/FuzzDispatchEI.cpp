// OnExecuteCommandEI on arbitrary text. The first byte picks how the rest becomes wide text.
#include "FuzzHost.h"
#include "qov/CommandsHandler.h"

#include <cstddef>
#include <cstdint>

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
    if (!qovfuzz::IsHarmlessCall(qovfuzz::CallNameOfRequest(strRequest)))
    {
        return 0;
    }
    CCommandsHandler::GetSingleton()->OnExecuteCommandEI(strRequest);
    return 0;
}
