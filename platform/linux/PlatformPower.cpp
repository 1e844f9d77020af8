#include "PlatformPower.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <ctime>
#include <memory>

namespace
{

struct CBusCloser
{
    void operator()(sd_bus* pBus) const { sd_bus_close_unref(pBus); }
};
struct CMessageUnref
{
    void operator()(sd_bus_message* pMessage) const { sd_bus_message_unref(pMessage); }
};

using CBusPtr = std::unique_ptr<sd_bus, CBusCloser>;
using CMessagePtr = std::unique_ptr<sd_bus_message, CMessageUnref>;

// Room for a bus and a machine under load (at one second, requests were lost while many
// programs ran), far short of the 90 s a silent peer would cost.
constexpr uint64_t QOV_FLUSH_LIMIT_USEC = 5000000;

uint64_t MonotonicUsec()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

// sd_bus_flush would wait up to the bus's 90 s method timeout for a peer that never reads;
// this drives the connection until the write queue is empty or the limit has passed.
bool FlushBounded(sd_bus* pBus)
{
    const uint64_t nDeadline = MonotonicUsec() + QOV_FLUSH_LIMIT_USEC;
    for (;;)
    {
        uint64_t nQueued = 0;
        if (sd_bus_get_n_queued_write(pBus, &nQueued) < 0)
        {
            return false;
        }
        if (nQueued == 0)
        {
            return true;
        }
        const int nProcessed = sd_bus_process(pBus, nullptr);
        if (nProcessed < 0)
        {
            return false;
        }
        if (nProcessed > 0)
        {
            continue;
        }
        const uint64_t nNow = MonotonicUsec();
        if (nNow >= nDeadline)
        {
            return false;
        }
        if (sd_bus_wait(pBus, nDeadline - nNow) < 0)
        {
            return false;
        }
    }
}

} // namespace

bool CPlatformPower::Request(CPlatformPowerAction nAction)
{
    sd_bus* pRawBus = nullptr;
    if (sd_bus_open_system(&pRawBus) < 0)
    {
        return false;
    }
    CBusPtr bus(pRawBus);

    const char* pszMethod = nAction == QOV_PLATFORM_POWER_REBOOT ? "Reboot" : "PowerOff";
    sd_bus_message* pRawMessage = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &pRawMessage, "org.freedesktop.login1",
                                       "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       pszMethod) < 0)
    {
        return false;
    }
    CMessagePtr message(pRawMessage);
    // interactive: logind may ask the user (through polkit) for authorisation.
    if (sd_bus_message_append(message.get(), "b", 1) < 0 ||
        sd_bus_message_set_expect_reply(message.get(), 0) < 0 ||
        sd_bus_send(bus.get(), message.get(), nullptr) < 0)
    {
        return false;
    }
    return FlushBounded(bus.get());
}
