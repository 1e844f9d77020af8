// Audio volume. The level packs two channels: the low 16 bits are the left channel, the high
// 16 bits the right, 0x0100 full volume. A channel value v is the PulseAudio volume v * 256,
// so 0x0100 is PA_VOLUME_NORM and a level that was set reads back unchanged.
#include "SystemAPI.h"

#include "PlatformAudio.h"
#include "SysAssert.h"
#include "qov/SysStringHelper.h"

#include <cstdint>

namespace
{

constexpr uint32_t QOV_AUDIO_CHANNEL_SCALE = 256;
constexpr uint32_t QOV_AUDIO_CHANNEL_MAX = 0xFFFF;

// Rounded; louder than a 16-bit channel can say reads as its maximum.
uint32_t ToChannel(uint32_t nPulseVolume)
{
    const uint64_t nChannel =
        (uint64_t{nPulseVolume} + QOV_AUDIO_CHANNEL_SCALE / 2) / QOV_AUDIO_CHANNEL_SCALE;
    return nChannel > QOV_AUDIO_CHANNEL_MAX ? QOV_AUDIO_CHANNEL_MAX
                                            : static_cast<uint32_t>(nChannel);
}

} // namespace

std::wstring CSystemAPI::onGetMasterVolume()
{
    return L"0";
}

void CSystemAPI::onSetMasterVolume(const std::vector<std::wstring>& vParams)
{
    QOV_ASSERT(vParams.size() == 1);
}

// "0" when no sound server answers.
std::wstring CSystemAPI::onGetWaveVolume()
{
    uint32_t nLeft = 0;
    uint32_t nRight = 0;
    if (!CPlatformAudio::GetOutputVolume(nLeft, nRight))
    {
        return L"0";
    }
    const uint32_t nLevel = (ToChannel(nRight) << 16) | ToChannel(nLeft);
    return CSysStringHelper::GetSingleton()->FromInt(static_cast<int32_t>(nLevel));
}

// Every 32-bit level is split into its two channels, negative ones too; each channel is cut
// to the loudest volume a settings panel offers, so that a stray value (-1 would be 0xFFFF,
// 25,600 %) cannot deafen the user. Nothing happens when no sound server answers.
void CSystemAPI::onSetWaveVolume(const std::vector<std::wstring>& vParams)
{
    QOV_ASSERT(vParams.size() == 1);
    const auto nLevel = static_cast<uint32_t>(CSysStringHelper::GetSingleton()->ToInt(vParams[0]));
    const uint32_t nMax = CPlatformAudio::UserInterfaceMax();
    auto toPulse = [nMax](uint32_t nChannel)
    {
        const uint32_t nVolume = nChannel * QOV_AUDIO_CHANNEL_SCALE;
        return nVolume > nMax ? nMax : nVolume;
    };
    CPlatformAudio::SetOutputVolume(toPulse(nLevel & QOV_AUDIO_CHANNEL_MAX), toPulse(nLevel >> 16));
}
