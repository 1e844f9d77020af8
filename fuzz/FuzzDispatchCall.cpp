// OnExecuteCommand with three independent texts: call name, form id text, argument text.
#include "FuzzHost.h"
#include "qov/CommandsHandler.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs once, before the first input; the handler is a singleton, so all inputs share its forms
    // and modules.
    qovfuzz::SetUpHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzedDataProvider provider(pData, nSize);
    // One choice covers all three texts: raw units or UTF-8.
    const bool bRaw = provider.ConsumeBool();
    std::wstring astrTexts[3];
    for (std::wstring& strText : astrTexts)
    {
        const std::string strBytes = provider.ConsumeRandomLengthString(4096);
        strText = qovfuzz::WideFromBytes(reinterpret_cast<const unsigned char*>(strBytes.data()),
                                         strBytes.size(), bRaw);
    }
    // Must come before the dispatch, which would really carry out a call such as
    // "qov.System.shutDown".
    if (!qovfuzz::IsHarmlessCall(astrTexts[0]))
    {
        return 0;
    }
    CCommandsHandler::GetSingleton()->OnExecuteCommand(astrTexts[0], astrTexts[1], astrTexts[2]);
    return 0;
}
