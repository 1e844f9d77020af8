// CollectParams alone. Invariant: a comma inside an argument can only come from an escape,
// because the text was split at every bare comma before the escapes were undone.
#include "FuzzCheck.h"
#include "FuzzHost.h"
#include "qov/CommandsHandler.h"
#include "qov/SysStringHelper.h"

#include <cstddef>
#include <cstdint>

namespace
{

size_t CountOverlapping(const std::wstring& strText, const std::wstring& strPattern)
{
    size_t nCount = 0;
    for (size_t nAt = strText.find(strPattern); nAt != std::wstring::npos;
         nAt = strText.find(strPattern, nAt + 1))
    {
        ++nCount;
    }
    return nCount;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
    {
        return 0;
    }
    const std::wstring strArgs = qovfuzz::WideFromBytes(pData + 1, nSize - 1, pData[0] & 1);
    std::vector<std::wstring> vParams;
    CCommandsHandler::GetSingleton()->CollectParams(strArgs, vParams);

    size_t nCommas = 0;
    for (const std::wstring& strParam : vParams)
    {
        nCommas += CountOverlapping(strParam, L",");
    }
    if (nCommas == 0)
    {
        return 0;
    }
    // Every escape that yields a comma ("@c@", "@co@", "@c@q@c@") starts with "@c"; dropping
    // "&quot;" can join one together, so count in the text without them.
    std::wstring strJoined = strArgs;
    CSysStringHelper::GetSingleton()->Replace(strJoined, L"&quot;", L"");
    QOV_FUZZ_CHECK(nCommas <= CountOverlapping(strJoined, L"@c"));
    return 0;
}
