// A stand-in for logind on the harness's private system bus. It owns
// org.freedesktop.login1, serves PowerOff(b) and Reboot(b) on
// /org/freedesktop/login1 (org.freedesktop.login1.Manager), and appends one line per call to
// the log file:
//
//     <method> interactive=<true|false> reply=<expected|none>
//
// Usage: qovfakelogin1 LOG READY. READY is created once the name is owned. It runs until
// killed or the bus goes away.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

const char* g_pszLog = nullptr;

int OnPowerCall(sd_bus_message* pMessage, void*, sd_bus_error*)
{
    int nInteractive = 0;
    const int nRead = sd_bus_message_read(pMessage, "b", &nInteractive);
    if (nRead < 0)
    {
        return nRead;
    }
    const bool bExpectsReply = sd_bus_message_get_expect_reply(pMessage) > 0;
    if (FILE* fp = std::fopen(g_pszLog, "a"))
    {
        std::fprintf(fp, "%s interactive=%s reply=%s\n", sd_bus_message_get_member(pMessage),
                     nInteractive ? "true" : "false", bExpectsReply ? "expected" : "none");
        std::fclose(fp);
    }
    return sd_bus_reply_method_return(pMessage, "");
}

const sd_bus_vtable g_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("PowerOff", "b", "", OnPowerCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Reboot", "b", "", OnPowerCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

struct CBusUnref
{
    void operator()(sd_bus* pBus) const { sd_bus_flush_close_unref(pBus); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s LOG READY\n", argv[0]);
        return 2;
    }
    g_pszLog = argv[1];

    sd_bus* pRawBus = nullptr;
    int r = sd_bus_open_system(&pRawBus);
    if (r < 0)
    {
        std::fprintf(stderr, "fakelogin1: cannot connect: %s\n", std::strerror(-r));
        return 1;
    }
    std::unique_ptr<sd_bus, CBusUnref> bus(pRawBus);
    r = sd_bus_add_object_vtable(bus.get(), nullptr, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", g_vtable, nullptr);
    if (r >= 0)
    {
        r = sd_bus_request_name(bus.get(), "org.freedesktop.login1", 0);
    }
    if (r < 0)
    {
        std::fprintf(stderr, "fakelogin1: cannot serve: %s\n", std::strerror(-r));
        return 1;
    }
    if (FILE* fp = std::fopen(argv[2], "w"))
    {
        std::fclose(fp);
    }
    for (;;)
    {
        r = sd_bus_process(bus.get(), nullptr);
        if (r < 0)
        {
            return 0;
        }
        if (r == 0 && sd_bus_wait(bus.get(), UINT64_MAX) < 0)
        {
            return 0;
        }
    }
}
