/*
 * Implements BusLine over a pseudo-terminal, optionally mirrored to one TCP client. OpenPtyLine
 * opens and unlocks a master, opens the slave path in raw mode and keeps it open, creates an
 * eventfd for Wake and, when asked, a listening socket through SplitHostPort and Listen. The bus
 * thread then calls Read, which polls the master, the eventfd, the listener and the client and
 * serves one source per call, and Write, which copies bytes to the client first and then to the
 * master. Wake may come from any thread; it only writes the eventfd that Read polls.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "busline.h"
#include "simfd.h"

namespace krnsim {
namespace {

// Appends strerror(errno), so it must run right after the failing call, before anything else can
// change errno.
std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// "HOST:PORT" (an IPv6 host in brackets) into its two parts.
bool SplitHostPort(const std::string& text, std::string* host, std::string* port) {
    // Splits at the last colon so an IPv6 address keeps its own colons: '[::1]:4001' gives host
    // '::1' and port '4001'. An empty host or port is refused, as is a port with any non-digit;
    // brackets are removed only when both are present.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) {
        return false;
    }
    *host = text.substr(0, colon);
    *port = text.substr(colon + 1);
    if (host->size() > 2 && host->front() == '[' && host->back() == ']') {
        *host = host->substr(1, host->size() - 2);
    }
    return port->find_first_not_of("0123456789") == std::string::npos;
}

// A listening TCP socket at `wanted`, and the address it is bound to ("127.0.0.1:40123").
UniqueFd Listen(const std::string& wanted, std::string* bound, std::string* error) {
    std::string host;
    std::string port;
    if (!SplitHostPort(wanted, &host, &port)) {
        *error = "--listen takes HOST:PORT, not '" + wanted + "'";
        return UniqueFd();
    }
    // AF_UNSPEC lets the host resolve to IPv4 or IPv6; AI_NUMERICSERV matches the digits-only port
    // that SplitHostPort has checked.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int r = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); r != 0) {
        *error = wanted + ": " + ::gai_strerror(r);
        return UniqueFd();
    }
    UniqueFd fd;
    // Tries each resolved address until one socket binds and listens. A failure at any step
    // discards that socket and records its errno, so when none works, error holds the last
    // failure.
    for (const addrinfo* a = found; a != nullptr && !fd.Valid(); a = a->ai_next) {
        UniqueFd s(
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        const int on = 1;
        if (s.Valid() && ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            ::bind(s.Get(), a->ai_addr, a->ai_addrlen) == 0 && ::listen(s.Get(), 4) == 0) {
            fd = std::move(s);
        } else {
            *error = wanted + ": " + std::strerror(errno);
        }
    }
    ::freeaddrinfo(found);
    if (!fd.Valid()) {
        return fd;
    }
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    char name[INET6_ADDRSTRLEN] = {};
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size);
    if (address.ss_family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &a6->sin6_addr, name, sizeof name);
        *bound = "[" + std::string(name) + "]:" + std::to_string(ntohs(a6->sin6_port));
    } else {
        const auto* a4 = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &a4->sin_addr, name, sizeof name);
        *bound = std::string(name) + ":" + std::to_string(ntohs(a4->sin_port));
    }
    return fd;
}

class PtyBusLine final : public BusLine {
public:
    PtyBusLine(UniqueFd master, UniqueFd slave, UniqueFd wake, std::string path, UniqueFd listener,
               std::string listenAddress)
        : master_(std::move(master)),
          slave_(std::move(slave)),
          wake_(std::move(wake)),
          path_(std::move(path)),
          listener_(std::move(listener)),
          listenAddress_(std::move(listenAddress)) {}

    std::string Path() const override { return path_; }
    std::string ListenAddress() const override { return listenAddress_; }

    std::size_t Read(std::uint8_t* buffer, std::size_t capacity,
                     Clock::time_point deadline) override {
        // Converts the time left into a timespec, clamped at zero so a passed deadline polls
        // without waiting: 1.5 s left gives tv_sec 1 and tv_nsec 500000000.
        const auto wait = std::max(std::chrono::nanoseconds(0), deadline - Clock::now());
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
        // The pty, the wake-up, and where there is one, the listener and its client.
        pollfd fds[4] = {{master_.Get(), POLLIN, 0},
                         {wake_.Get(), POLLIN, 0},
                         {listener_.Get(), POLLIN, 0},
                         {client_.Get(), POLLIN, 0}};
        // The entries are ordered so that a prefix of the array is polled: 2 with no listener, 3
        // with a listener but no client, 4 with a client. A client exists only after the listener
        // accepted it, so 4 also covers the listener.
        const nfds_t count = client_.Valid() ? 4 : listener_.Valid() ? 3 : 2;
        if (::ppoll(fds, count, &timeout, nullptr) <= 0) {
            return 0;
        }
        // A pending connection is accepted and the call goes on. After that only one source is
        // served, in this order: client bytes, then the wake-up, then the pty; whatever else is
        // ready waits for the next Read.
        if (count >= 3 && fds[2].revents != 0) {
            Accept();
        }
        // Client bytes take this call; the pty's bytes are left for the next one.
        if (count == 4 && fds[3].revents != 0) {
            const ssize_t n = ::recv(client_.Get(), buffer, capacity, 0);
            if (n > 0) {
                return static_cast<std::size_t>(n);
            }
            // 0 means the client closed. Any error other than would-block or an interrupt also
            // ends the connection, so a new client can be accepted.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                client_.Reset();  // the client went: the next one may come
            }
            return 0;
        }
        // Reading the eventfd resets its counter so the next ppoll does not fire again at once;
        // several Wake calls fold into one empty Read.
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

    // The TCP client gets the bytes first, without blocking; then the master is written until it
    // has taken them all. On the first EAGAIN the slave's unread input is flushed once to make
    // room. A second EAGAIN, or any other error, gives up on the rest.
    void Write(const std::uint8_t* bytes, std::size_t count) override {
        SendToClient(bytes, count);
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

    // Adds 1 to the eventfd counter, retrying only on EINTR, so a Read waiting in ppoll, or the
    // next Read, returns 0.
    void Wake() override {
        const std::uint64_t one = 1;
        while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

private:
    // One client at a time: a second one is closed at once, as a device server turns away a
    // second user of its port.
    void Accept() {
        // The connection is accepted even while a client is connected, so it leaves the listener's
        // queue and stops making ppoll report the listener. The new socket is kept only when no
        // client exists.
        UniqueFd s(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!s.Valid() || client_.Valid()) {
            return;
        }
        // TCP_NODELAY sends each short reply at once instead of holding it back to batch small
        // writes.
        const int on = 1;
        ::setsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        client_ = std::move(s);
    }

    // The bus thread never blocks on the client: what its socket cannot take now is lost, as on
    // a bus with nobody listening.
    void SendToClient(const std::uint8_t* bytes, std::size_t count) {
        // Partial sends advance through the bytes. Any error other than EINTR or EAGAIN resets the
        // client, which also ends the loop.
        while (client_.Valid() && count > 0) {
            const ssize_t n = ::send(client_.Get(), bytes, count, MSG_NOSIGNAL);
            if (n > 0) {
                bytes += n;
                count -= static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                return;
            } else {
                client_.Reset();
            }
        }
    }

    UniqueFd master_;
    UniqueFd slave_;  // kept open so that the master never reads EIO while the program is away
    UniqueFd wake_;
    std::string path_;
    UniqueFd listener_;  // --listen, or none
    std::string listenAddress_;
    UniqueFd client_;  // the network client while one is connected
};

}  // namespace

// Each failure returns nullptr through fail, with a message naming the call that failed.
// Descriptors opened before the failure are held by UniqueFd locals.
std::unique_ptr<BusLine> OpenPtyLine(std::string* error, const std::string& listen) {
    const auto fail = [error](std::string message) -> std::unique_ptr<BusLine> {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return nullptr;
    };
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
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
    // The master is made non-blocking so Write never stalls and instead sees EAGAIN when the
    // program has not been reading.
    const int flags = ::fcntl(master.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(SystemError("fcntl"));
    }
    // The slave is opened here and kept for the line's life. cfmakeraw below turns off echo, line
    // editing and character translation, so bytes pass through unchanged.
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
    UniqueFd listener;
    std::string bound;
    // The listener is optional; a bad or unbindable address fails the whole open rather than
    // leaving out the TCP side.
    if (!listen.empty()) {
        std::string listenError;
        listener = Listen(listen, &bound, &listenError);
        if (!listener.Valid()) {
            return fail(listenError);
        }
    }
    // name is the slave device path, which Path reports for the program to open as its serial
    // port.
    return std::make_unique<PtyBusLine>(std::move(master), std::move(slave), std::move(wake), name,
                                        std::move(listener), bound);
}

}  // namespace krnsim
