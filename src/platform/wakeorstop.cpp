/*
 * Lets a command-line loop wait for a wake-up from another thread, a stop request, or a time
 * limit. On Windows a process-wide manual-reset stop event, set by the console control handler, is
 * waited on together with the object's own auto-reset wake event. On POSIX an eventfd carries
 * wake-ups and a signalfd carries SIGINT and SIGTERM, which the constructor blocks on the calling
 * thread. In both forms Wait checks stop before wake, so a stop wins when both are ready.
 */
#include "platform/wakeorstop.h"

#ifdef _WIN32

#include <windows.h>

#include <atomic>

namespace krn::platform {
namespace {

// The console's control handler runs on a thread of its own and can only reach a global.
HANDLE StopEvent() {
    // Manual reset, so once set it stays set and every later Wait returns kStop; the
    // function-local static is created once.
    static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Returning TRUE marks the event handled, so the default ending of the process does not follow;
// other event types are passed on.
BOOL WINAPI OnConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            ::SetEvent(StopEvent());
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

WakeOrStop::WakeOrStop() : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    // Creates the stop event before the handler can run.
    StopEvent();
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

WakeOrStop::~WakeOrStop() {
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    // wake_ is null when CreateEventW failed.
    if (wake_ != nullptr) {
        ::CloseHandle(static_cast<HANDLE>(wake_));
    }
}

bool WakeOrStop::Valid() const {
    return wake_ != nullptr && StopEvent() != nullptr;
}

void WakeOrStop::Wake() {
    ::SetEvent(static_cast<HANDLE>(wake_));
}

WakeOrStop::Result WakeOrStop::Wait(int timeoutMs) {
    // Stop comes first because a wait for any object reports the lowest signalled index; the
    // auto-reset wake event is consumed by the wait that ends on it.
    const HANDLE events[2] = {StopEvent(), static_cast<HANDLE>(wake_)};
    const DWORD r = ::WaitForMultipleObjects(
        2, events, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (r == WAIT_OBJECT_0) {
        return Result::kStop;
    }
    // A timeout and a failed wait both come back as kTimeout.
    return r == WAIT_OBJECT_0 + 1 ? Result::kWoken : Result::kTimeout;
}

}  // namespace krn::platform

#else

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace krn::platform {

WakeOrStop::WakeOrStop() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked signals get no default action; they stay pending and are seen through the signalfd
    // instead.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signals_ = ::signalfd(-1, &stop, SFD_CLOEXEC);
}

WakeOrStop::~WakeOrStop() {
    if (signals_ >= 0) {
        ::close(signals_);
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

bool WakeOrStop::Valid() const {
    return wake_ >= 0;
}

void WakeOrStop::Wake() {
    const std::uint64_t one = 1;
    // Adds 1 to the counter; several Wake calls before a Wait add up to a single wake-up.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

WakeOrStop::Result WakeOrStop::Wait(int timeoutMs) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {signals_, POLLIN, 0}};
    // Without a signalfd only the wake descriptor is polled.
    const int n = ::poll(fds, signals_ >= 0 ? 2 : 1, timeoutMs);
    // On EINTR the revents fields stay at the zero they were given, so the call ends as a timeout.
    if (n < 0 && errno != EINTR) {
        return Result::kStop;  // nothing to wait on any more
    }
    // The signalfd is never read, so the signal stays pending and every later Wait also reports
    // kStop.
    if (signals_ >= 0 && (fds[1].revents & POLLIN) != 0) {
        return Result::kStop;
    }
    if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        // Reading an eventfd resets its counter to zero, which uses up all pending wake-ups at
        // once.
        [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
        return Result::kWoken;
    }
    return Result::kTimeout;
}

}  // namespace krn::platform

#endif
