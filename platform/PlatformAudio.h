#pragma once

// The volume of the default sound output (PulseAudio's default sink, also served by
// pipewire-pulse). Volumes are PulseAudio units: 0x10000 is 100%, more amplifies.

#include "PlatformExport.h"

#include <cstdint>

class QOV_PLATFORM_EXPORT CPlatformAudio
{
public:
    // Left and right volume of the default sink. A mono sink reports its one channel as
    // both; a sink with more channels reports front-left and front-right (the mean of all
    // channels for a side it lacks). False, with both left alone, when no server answers.
    // Never starts a server; gives up after 0.8 s at most. Any thread.
    static bool GetOutputVolume(uint32_t& nLeft, uint32_t& nRight);

    // Sets the default sink's volume: a mono sink takes nLeft; otherwise front-left takes
    // nLeft, front-right nRight and every other channel their mean. Values above
    // PA_VOLUME_MAX are cut to it. False when no server answers or the server refused.
    // The same bound on the wait as GetOutputVolume.
    static bool SetOutputVolume(uint32_t nLeft, uint32_t nRight);

    // The loudest volume that a sound settings panel offers (PA_VOLUME_UI_MAX, +11 dB, about
    // 153%). Needs no server. Any thread.
    static uint32_t UserInterfaceMax();
};
