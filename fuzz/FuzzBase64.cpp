// Base64: decoding arbitrary text stays in bounds, and decode(encode(x)) == x for every list.
#include "FuzzCheck.h"
#include "FuzzHost.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"

#include <cstddef>
#include <cstdint>

namespace
{

class CCodecCommand : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"codec"; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CCodecCommand command;
    std::vector<unsigned char> vBytes(pData, pData + nSize);
    const std::vector<unsigned char> vOriginal = vBytes;
    const std::wstring strText = command.encodeToByteArray(vBytes);
    QOV_FUZZ_CHECK(vBytes.empty() && command.decodeFromByteArray(strText) == vOriginal);
    if (nSize > 0)
    {
        command.decodeFromByteArray(qovfuzz::WideFromBytes(pData + 1, nSize - 1, pData[0] & 1));
    }
    return 0;
}
