// CalcCtrlPosition with arbitrary texts and parent sizes: no undefined behaviour.
#include "FuzzHost.h"
#include "qov/CommandsHandlerForm.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace
{

// Gives CalcCtrlPosition a concrete object to run on; both overrides return constants.
class CPlainForm : public CCommandsHandlerForm
{
public:
    int GetFormID() const override { return 0; }
    bool OnRaiseEvent(const std::wstring&, const std::wstring&) override { return true; }
};

std::wstring ConsumeText(FuzzedDataProvider& provider)
{
    // The cap of 64 keeps one text from using up the input that the later ones need.
    const std::string strBytes = provider.ConsumeRandomLengthString(64);
    return qovfuzz::WideFromBytes(reinterpret_cast<const unsigned char*>(strBytes.data()),
                                  strBytes.size(), false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzedDataProvider provider(pData, nSize);
    // The whole int range is possible, so zero and negative parent sizes are tried too.
    const int nParentWidth = provider.ConsumeIntegral<int>();
    const int nParentHeight = provider.ConsumeIntegral<int>();
    // Separate statements fix the order in which the texts consume the input; as call arguments
    // their order would be unspecified, and a saved input could replay differently.
    const std::wstring strWidth = ConsumeText(provider);
    const std::wstring strHeight = ConsumeText(provider);
    const std::wstring strX = ConsumeText(provider);
    const std::wstring strY = ConsumeText(provider);
    int nX = 0, nY = 0, nWidth = 0, nHeight = 0;
    CPlainForm form;
    form.CalcCtrlPosition(nParentWidth, nParentHeight, strWidth, strHeight, strX, strY, nX, nY,
                          nWidth, nHeight);
    return 0;
}
