#include "HostStop.h"

#include "PlatformProcess.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace
{

constexpr int QOV_HOST_STOP_KILL_MS = 400;
constexpr int QOV_HOST_STOP_GIVE_UP_MS = 500;

struct CStopState
{
    int nSignalFd = -1;
    int fdsWake[2] = {-1, -1};
    int fdsDone[2] = {-1, -1};
    std::atomic<int> nSignal{0};
    std::thread watcher;
    sigset_t oldMask;
};

CStopState& State()
{
    static CStopState s_state;
    return s_state;
}

// SIGTERM or SIGINT when one is pending, else 0.
int PendingStop()
{
    sigset_t pending;
    if (sigpending(&pending) == 0)
    {
        for (const int nSignal : {SIGTERM, SIGINT})
        {
            if (sigismember(&pending, nSignal) == 1)
            {
                return nSignal;
            }
        }
    }
    return 0;
}

// Waits for the done pipe at most nMilliseconds; true when it became readable.
bool WaitDone(int nMilliseconds)
{
    pollfd fd{State().fdsDone[0], POLLIN, 0};
    for (;;)
    {
        const int nReady = poll(&fd, 1, nMilliseconds);
        if (nReady < 0 && errno == EINTR)
        {
            continue;
        }
        return nReady > 0;
    }
}

void Watch()
{
    CStopState& state = State();
    pollfd fds[2] = {{state.nSignalFd, POLLIN, 0}, {state.fdsDone[0], POLLIN, 0}};
    for (;;)
    {
        const int nReady = poll(fds, 2, -1);
        if (nReady < 0 && errno == EINTR)
        {
            continue;
        }
        if (nReady < 0 || (fds[1].revents & (POLLIN | POLLHUP)) != 0)
        {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0)
        {
            break;
        }
    }
    // Recorded while still pending, and only then taken: the host thread, which looks at the
    // pending signals too, never misses it in between.
    int nSignal = PendingStop();
    state.nSignal = nSignal;
    signalfd_siginfo info{};
    if (read(state.nSignalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
    {
        return;
    }
    if (nSignal == 0)
    {
        nSignal = static_cast<int>(info.ssi_signo);
        state.nSignal = nSignal;
    }
    const char cWake = 1;
    (void)!write(state.fdsWake[1], &cWake, 1);

    CPlatformProcess::SignalRunning(SIGTERM);
    CPlatformProcess::SignalOwnGroupChildren(SIGKILL);
    if (WaitDone(QOV_HOST_STOP_KILL_MS))
    {
        return;
    }
    CPlatformProcess::SignalRunning(SIGKILL);
    CPlatformProcess::SignalOwnGroupChildren(SIGKILL);
    if (WaitDone(QOV_HOST_STOP_GIVE_UP_MS))
    {
        return;
    }
    CPlatformProcess::SignalStarted(SIGKILL);
    std::fprintf(stderr,
                 "qovhost: the running call did not end after signal %d; leaving without "
                 "releasing the handler\n",
                 nSignal);
    _exit(128 + nSignal);
}

} // namespace

bool CHostStop::Start()
{
    CStopState& state = State();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stop, &state.oldMask) != 0)
    {
        return false;
    }
    state.nSignalFd = signalfd(-1, &stop, SFD_CLOEXEC);
    if (state.nSignalFd < 0 || pipe2(state.fdsWake, O_CLOEXEC | O_NONBLOCK) != 0 ||
        pipe2(state.fdsDone, O_CLOEXEC) != 0)
    {
        pthread_sigmask(SIG_SETMASK, &state.oldMask, nullptr);
        return false;
    }
    try
    {
        state.watcher = std::thread(Watch);
    }
    catch (...)
    {
        pthread_sigmask(SIG_SETMASK, &state.oldMask, nullptr);
        return false;
    }
    return true;
}

int CHostStop::WakeFd()
{
    return State().fdsWake[0];
}

int CHostStop::Signal()
{
    CStopState& state = State();
    if (state.nSignal != 0 || state.nSignalFd < 0)
    {
        return state.nSignal;
    }
    // Sent but not yet taken by the watch: it counts already, so that a stop sent before the
    // end of input wins over it as it would with a handler.
    return PendingStop();
}

void CHostStop::Stopping()
{
    CStopState& state = State();
    if (state.fdsDone[1] >= 0)
    {
        close(state.fdsDone[1]);
        state.fdsDone[1] = -1;
    }
}

void CHostStop::Finish()
{
    CStopState& state = State();
    Stopping();
    if (state.watcher.joinable())
    {
        state.watcher.join();
        // After a stop the host is ending: neither a second signal nor one that the watch has
        // not taken yet (the host thread saw it pending) may cut its exit short.
        if (Signal() == 0)
        {
            pthread_sigmask(SIG_SETMASK, &state.oldMask, nullptr);
        }
    }
}
