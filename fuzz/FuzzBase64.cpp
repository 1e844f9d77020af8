// Base64: decoding arbitrary text stays in bounds, decode(encode(x)) == x for every list, and
// the vector runs (AVX2, and AVX-512 where the processor has it) give byte for byte what the
// plain loops give (the codec's kernels are built into this target for that).
#include "Base64Kernels.h"
#include "FuzzCheck.h"
#include "FuzzHost.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/CommandsPlugin.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
        const std::wstring strNoisy = qovfuzz::WideFromBytes(pData + 1, nSize - 1, pData[0] & 1);
        command.decodeFromByteArray(strNoisy);
        if (qov::base64::WideKernels() != qov::base64::QOV_BASE64_PLAIN)
        {
            for (const std::wstring* pText : {&strText, &strNoisy})
            {
                std::vector<unsigned char> vWide(qov::base64::DecodeRoom(pText->size()));
                std::vector<unsigned char> vPlain(vWide.size());
                vWide.resize(qov::base64::Decode(pText->data(), pText->size(), vWide.data(),
                                                 qov::base64::QOV_BASE64_AVX2));
                vPlain.resize(qov::base64::Decode(pText->data(), pText->size(), vPlain.data(),
                                                  qov::base64::QOV_BASE64_PLAIN));
                QOV_FUZZ_CHECK(vWide == vPlain);
            }
        }
    }
    // Every level the processor runs, below the one the codec chose too.
    std::wstring strPlain((nSize + 2) / 3 * 4, L'\0');
    qov::base64::Encode(pData, nSize, strPlain.data(), qov::base64::QOV_BASE64_PLAIN);
    QOV_FUZZ_CHECK(strPlain == strText);
    for (const qov::base64::EKernels eKernels :
         {qov::base64::QOV_BASE64_AVX2, qov::base64::QOV_BASE64_AVX512})
    {
        if (eKernels <= qov::base64::WideKernels())
        {
            std::wstring strWide(strPlain.size(), L'\0');
            qov::base64::Encode(pData, nSize, strWide.data(), eKernels);
            QOV_FUZZ_CHECK(strWide == strPlain);
        }
    }
    return 0;
}
