// PulseAudio client for the default sink's volume: one connection per call, driven by our
// own loop so that every wait is bounded.
#include "PlatformAudio.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>

namespace
{

// The whole call, connection included, ends within this time, so that even a server that
// accepts and never answers costs a command less than a second. A working server answers
// in milliseconds.
constexpr std::chrono::milliseconds QOV_PULSE_TIMEOUT{800};
// The server resolves this special name for each request, so no sink name or index has to be
// looked up or remembered here.
constexpr const char* QOV_PULSE_SINK = "@DEFAULT_SINK@";

// Disconnecting before dropping the reference ends the link at once, even if something else still
// holds the context.
struct CContextRelease
{
    void operator()(pa_context* pContext) const
    {
        pa_context_disconnect(pContext);
        pa_context_unref(pContext);
    }
};

// An operation abandoned at the deadline is cancelled before its reference goes, so its callback
// can no longer write into the caller's result, which lives on the stack.
struct COperationRelease
{
    void operator()(pa_operation* pOperation) const
    {
        if (pa_operation_get_state(pOperation) == PA_OPERATION_RUNNING)
        {
            pa_operation_cancel(pOperation);
        }
        pa_operation_unref(pOperation);
    }
};

using CMainloopPtr = std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)>;
using CContextPtr = std::unique_ptr<pa_context, CContextRelease>;
using COperationPtr = std::unique_ptr<pa_operation, COperationRelease>;

// Filled by OnSinkInfo. bDone means the answer has ended, bFound that a sink was in it; an error
// sets bDone alone.
struct CSinkVolume
{
    bool bDone = false;
    bool bFound = false;
    pa_cvolume volume{};
    pa_channel_map map{};
};

struct CSuccess
{
    bool bDone = false;
    bool bSuccess = false;
};

// Called once per sink and then once more with nEol nonzero: positive at the end of the list,
// negative on an error. The info belongs to the library and lasts only for the call, so the needed
// parts are copied.
void OnSinkInfo(pa_context*, const pa_sink_info* pInfo, int nEol, void* pUser)
{
    auto* pResult = static_cast<CSinkVolume*>(pUser);
    if (nEol != 0)
    {
        pResult->bDone = true;
        return;
    }
    if (pInfo && !pResult->bFound)
    {
        pResult->bFound = true;
        pResult->volume = pInfo->volume;
        pResult->map = pInfo->channel_map;
    }
}

void OnSuccess(pa_context*, int nSuccess, void* pUser)
{
    auto* pResult = static_cast<CSuccess*>(pUser);
    pResult->bDone = true;
    pResult->bSuccess = nSuccess != 0;
}

// One connection to the server named by the environment (PULSE_SERVER) or the client
// configuration. The members are declared so that the context goes before its loop.
class CPulseSession
{
public:
    // The deadline is fixed here and shared by everything the session does: if connecting takes
    // 300 ms, 500 ms remain for all requests together.
    CPulseSession()
        : m_deadline(std::chrono::steady_clock::now() + QOV_PULSE_TIMEOUT),
          m_pMainloop(pa_mainloop_new(), &pa_mainloop_free)
    {
    }

    bool Connect()
    {
        if (!m_pMainloop)
        {
            return false;
        }
        m_pContext.reset(pa_context_new(pa_mainloop_get_api(m_pMainloop.get()), "qov"));
        if (!m_pContext ||
            pa_context_connect(m_pContext.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        {
            return false;
        }
        // The state changes only while the loop runs, so each state between start and ready costs
        // one Iterate, until the deadline ends it.
        for (;;)
        {
            switch (pa_context_get_state(m_pContext.get()))
            {
            case PA_CONTEXT_READY:
                return true;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                return false;
            default:
                if (!Iterate())
                {
                    return false;
                }
            }
        }
    }

    pa_context* Context() const { return m_pContext.get(); }

    // Runs the loop until bDone is set; false on a lost connection or at the deadline.
    bool WaitFor(pa_operation* pOperation, const bool& bDone)
    {
        // Takes over the reference to the operation, so it is released on every return. Null means
        // the request could not be issued.
        COperationPtr pHeld(pOperation);
        if (!pHeld)
        {
            return false;
        }
        while (!bDone)
        {
            if (pa_operation_get_state(pHeld.get()) != PA_OPERATION_RUNNING || !Iterate())
            {
                // The callback may have run before the operation left the running state, so the
                // flag decides, not the way the loop ended.
                return bDone;
            }
        }
        return true;
    }

    bool GetSinkVolume(CSinkVolume& sink)
    {
        pa_operation* pOperation =
            pa_context_get_sink_info_by_name(Context(), QOV_PULSE_SINK, &OnSinkInfo, &sink);
        // The volume is used only if it is valid and has as many channels as the map, because
        // callers index one with positions found in the other.
        return WaitFor(pOperation, sink.bDone) && sink.bFound && pa_cvolume_valid(&sink.volume) &&
               sink.volume.channels == sink.map.channels;
    }

private:
    // One poll of the loop, never past the deadline.
    bool Iterate()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_deadline)
        {
            return false;
        }
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - now);
        pa_mainloop* pLoop = m_pMainloop.get();
        // The three steps are called separately because prepare accepts a timeout. The conversion
        // to microseconds rounds down, so one is added: with under a microsecond left it still
        // waits 1, not 0.
        return pa_mainloop_prepare(pLoop, static_cast<int>(us.count()) + 1) >= 0 &&
               pa_mainloop_poll(pLoop) >= 0 && pa_mainloop_dispatch(pLoop) >= 0;
    }

    std::chrono::steady_clock::time_point m_deadline;
    // Must stay above m_pContext: members are destroyed in reverse order, and the context uses
    // this loop's API while it disconnects.
    CMainloopPtr m_pMainloop;
    CContextPtr m_pContext;
};

int FindPosition(const pa_channel_map& map, pa_channel_position_t position)
{
    for (unsigned i = 0; i < map.channels; ++i)
    {
        if (map.map[i] == position)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// For a sink with only rear channels at 0x8000 and 0x10000, both sides come out as 0xC000.
uint32_t SideVolume(const CSinkVolume& sink, pa_channel_position_t position)
{
    const int nIndex = FindPosition(sink.map, position);
    return nIndex >= 0 ? sink.volume.values[nIndex] : pa_cvolume_avg(&sink.volume);
}

} // namespace

bool CPlatformAudio::GetOutputVolume(uint32_t& nLeft, uint32_t& nRight)
{
    CPulseSession session;
    CSinkVolume sink;
    if (!session.Connect() || !session.GetSinkVolume(sink))
    {
        return false;
    }
    if (sink.volume.channels == 1)
    {
        nLeft = nRight = sink.volume.values[0];
        return true;
    }
    nLeft = SideVolume(sink, PA_CHANNEL_POSITION_FRONT_LEFT);
    nRight = SideVolume(sink, PA_CHANNEL_POSITION_FRONT_RIGHT);
    return true;
}

bool CPlatformAudio::SetOutputVolume(uint32_t nLeft, uint32_t nRight)
{
    // The sink is read first because the new volume needs its channel count and positions.
    CPulseSession session;
    CSinkVolume sink;
    if (!session.Connect() || !session.GetSinkVolume(sink))
    {
        return false;
    }
    // The server rejects a volume above this limit, so larger values are cut before the mean is
    // formed.
    const uint32_t nMax = PA_VOLUME_MAX;
    nLeft = nLeft > nMax ? nMax : nLeft;
    nRight = nRight > nMax ? nMax : nRight;
    // For example, 0x10000 and 0x8000 give 0xC000 for a centre or rear channel.
    const auto nMean = static_cast<uint32_t>((uint64_t{nLeft} + nRight) / 2);

    pa_cvolume volume{};
    volume.channels = sink.map.channels;
    for (unsigned i = 0; i < volume.channels; ++i)
    {
        const pa_channel_position_t position = sink.map.map[i];
        // The channel count is tested first because a single channel is normally marked mono, not
        // front-left, and would otherwise get the mean.
        if (volume.channels == 1 || position == PA_CHANNEL_POSITION_FRONT_LEFT)
        {
            volume.values[i] = nLeft;
        }
        else if (position == PA_CHANNEL_POSITION_FRONT_RIGHT)
        {
            volume.values[i] = nRight;
        }
        else
        {
            volume.values[i] = nMean;
        }
    }

    CSuccess result;
    pa_operation* pOperation = pa_context_set_sink_volume_by_name(session.Context(), QOV_PULSE_SINK,
                                                                  &volume, &OnSuccess, &result);
    // An answer alone is not enough: OnSuccess also records whether the server accepted the
    // change.
    return session.WaitFor(pOperation, result.bDone) && result.bSuccess;
}

uint32_t CPlatformAudio::UserInterfaceMax()
{
    return PA_VOLUME_UI_MAX;
}
