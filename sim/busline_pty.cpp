#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "busline.h"
#include "simfd.h"

namespace krnsim {
namespace {

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

class PtyBusLine final : public BusLine {
public:
    PtyBusLine(UniqueFd master, UniqueFd slave, UniqueFd wake, std::string path)
        : master_(std::move(master)),
          slave_(std::move(slave)),
          wake_(std::move(wake)),
          path_(std::move(path)) {}

    std::string Path() const override { return path_; }

    std::size_t Read(std::uint8_t* buffer, std::size_t capacity,
                     Clock::time_point deadline) override {
        const auto wait = std::max(std::chrono::nanoseconds(0), deadline - Clock::now());
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
        pollfd fds[2] = {{master_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
        if (::ppoll(fds, 2, &timeout, nullptr) <= 0) {
            return 0;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_.Get(), &count, sizeof count);
            return 0;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t n = ::read(master_.Get(), buffer, capacity);
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            // Cannot happen while the bus holds its own slave fd; never spin if it does.
            pollfd wakeOnly = {wake_.Get(), POLLIN, 0};
            ::poll(&wakeOnly, 1, 20);
        }
        return 0;
    }

    void Write(const std::uint8_t* bytes, std::size_t count) override {
        bool flushed = false;
        while (count > 0) {
            const ssize_t n = ::write(master_.Get(), bytes, count);
            if (n > 0) {
                bytes += n;
                count -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN && !flushed) {
                // Nobody has read the line for a long time and its buffer is full: what was sent
                // then is lost, as on a real bus with nobody listening.
                ::tcflush(slave_.Get(), TCIFLUSH);
                flushed = true;
                continue;
            }
            return;  // the rest cannot be delivered
        }
    }

    void Wake() override {
        const std::uint64_t one = 1;
        while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

private:
    UniqueFd master_;
    UniqueFd slave_;  // kept open so that the master never reads EIO while the program is away
    UniqueFd wake_;
    std::string path_;
};

}  // namespace

std::unique_ptr<BusLine> OpenPtyLine(std::string* error) {
    const auto fail = [error](std::string message) -> std::unique_ptr<BusLine> {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return nullptr;
    };
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.Valid()) {
        return fail(SystemError("posix_openpt"));
    }
    if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
        return fail(SystemError("grantpt/unlockpt"));
    }
    char name[256] = {};
    if (::ptsname_r(master.Get(), name, sizeof name) != 0) {
        return fail(SystemError("ptsname_r"));
    }
    const int flags = ::fcntl(master.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(SystemError("fcntl"));
    }
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!slave.Valid()) {
        return fail(SystemError("open slave"));
    }
    termios tio{};
    if (::tcgetattr(slave.Get(), &tio) != 0) {
        return fail(SystemError("tcgetattr"));
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave.Get(), TCSANOW, &tio) != 0) {
        return fail(SystemError("tcsetattr"));
    }
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.Valid()) {
        return fail(SystemError("eventfd"));
    }
    return std::make_unique<PtyBusLine>(std::move(master), std::move(slave), std::move(wake), name);
}

}  // namespace krnsim
