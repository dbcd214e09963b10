/*
 * Provides a serial line carried over TCP, either as plain bytes or through Telnet with RFC 2217
 * com-port control. Open parses the path, and Connect tries each resolved address with a
 * non-blocking connect under one shared deadline. For Telnet, NegotiateComPort then sends the
 * settings and checks the server's answer. Sends run under sendMutex_ and receives under
 * receiveMutex_; a receive that decodes Telnet replies takes sendMutex_ while holding
 * receiveMutex_, so that is the lock order. dead_ records a broken connection for later calls, and
 * a loopback wake socket lets InterruptWait end a poll in WaitForInput.
 */
#include "platform/netline.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#if _WIN32_WINNT < 0x0600
#error "the network line needs WSAPoll (Windows Vista or later)"
#endif
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <cctype>
#include <memory>

namespace krn::platform {
namespace {

using Clock = std::chrono::steady_clock;
using Native = NetSocket::Native;

#ifdef _WIN32
using PollFd = WSAPOLLFD;
constexpr int kSendFlags = 0;
int SocketError() {
    return ::WSAGetLastError();
}
bool WouldBlock(int e) {
    return e == WSAEWOULDBLOCK;
}
bool InProgress(int e) {
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS;
}
bool Interrupted(int e) {
    return e == WSAEINTR;
}
int PollSockets(PollFd* fds, unsigned count, int ms) {
    return ::WSAPoll(fds, count, ms);
}
void CloseNative(Native s) {
    ::closesocket(static_cast<SOCKET>(s));
}
// False when the mode cannot be set; Connect then skips that address.
bool MakeNonBlocking(Native s) {
    u_long on = 1;
    return ::ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on) == 0;
}
Native NewSocket(int family, int type, int protocol) {
    return static_cast<Native>(::socket(family, type, protocol));
}
// The resolver's words for a failed lookup (the narrow form: the program is built for UNICODE).
std::string GaiErrorText(int code) {
    return ::gai_strerrorA(code);
}
std::string ErrorText(int e) {
    return "Winsock error " + std::to_string(e);
}
OpenFailure ConnectFailure(int e) {
    if (e == WSAECONNREFUSED) {
        return OpenFailure::kRefused;
    }
    if (e == WSAETIMEDOUT || e == WSAEHOSTUNREACH || e == WSAENETUNREACH) {
        return OpenFailure::kNoAnswer;
    }
    return OpenFailure::kOther;
}
// Waits for a connect to finish: 1 done (successfully or not: SO_ERROR says), 0 timed out.
// select, not WSAPoll: older WSAPoll never reports a refused connection.
int WaitConnected(Native s, int ms) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(static_cast<SOCKET>(s), &writable);
    FD_SET(static_cast<SOCKET>(s), &failed);
    // The milliseconds split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
    timeval timeout{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument; a socket in the failed set means the connect failed, and
    // the caller reads the cause through SO_ERROR.
    return ::select(0, nullptr, &writable, &failed, &timeout) > 0 ? 1 : 0;
}
#else
using PollFd = pollfd;
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed connection is an error, not SIGPIPE
int SocketError() {
    return errno;
}
bool WouldBlock(int e) {
    return e == EAGAIN || e == EWOULDBLOCK;
}
bool InProgress(int e) {
    return e == EINPROGRESS;
}
bool Interrupted(int e) {
    return e == EINTR;
}
int PollSockets(PollFd* fds, unsigned count, int ms) {
    return ::poll(fds, count, ms);
}
void CloseNative(Native s) {
    ::close(s);
}
bool MakeNonBlocking(Native s) {
    const int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
Native NewSocket(int family, int type, int protocol) {
    // SOCK_CLOEXEC keeps the socket out of child processes started with exec.
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}
std::string GaiErrorText(int code) {
    return ::gai_strerror(code);
}
std::string ErrorText(int e) {
    return std::strerror(e);
}
OpenFailure ConnectFailure(int e) {
    if (e == ECONNREFUSED) {
        return OpenFailure::kRefused;
    }
    if (e == ETIMEDOUT || e == EHOSTUNREACH || e == ENETUNREACH) {
        return OpenFailure::kNoAnswer;
    }
    return OpenFailure::kOther;
}
int WaitConnected(Native s, int ms) {
    pollfd pfd{s, POLLOUT, 0};
    for (;;) {
        const int r = ::poll(&pfd, 1, ms);
        if (r < 0 && errno == EINTR) {
            continue;  // a signal: wait again (a little longer at worst)
        }
        // Writable and error both count as done; SO_ERROR tells which of the two it was.
        return r > 0 ? 1 : 0;
    }
}
#endif

// Of the failures of several addresses, the one that tells the user most: no answer, then
// refused, then anything else.
int Rank(OpenFailure reason) {
    switch (reason) {
        case OpenFailure::kNoAnswer:
            return 2;
        case OpenFailure::kRefused:
            return 1;
        default:
            return 0;
    }
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

int MillisecondsUntil(Clock::time_point deadline) {
    // Rounded up, so a deadline 0.3 ms away gives 1 ms, not a zero that would turn a wait into a
    // mere look; a deadline already passed gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    if (text.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Only the text is lowered, so each prefix must be given in lower case.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Keeps a dead connection from going unnoticed for hours: the system probes an idle connection
// and reports it broken when the server stays silent.
void TuneConnection(Native s) {
    int on = 1;
    const auto* flag = reinterpret_cast<const char*>(&on);
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, flag, sizeof on);  // a frame goes out at once
    ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, flag, sizeof on);
#if defined(TCP_KEEPIDLE) && !defined(_WIN32)
    // With these values an idle connection whose server has gone is reported broken after about 10
    // + 3 × 2 = 16 seconds.
    constexpr int kIdleSeconds = 10;
    constexpr int kIntervalSeconds = 2;
    constexpr int kProbes = 3;
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &kIdleSeconds, sizeof kIdleSeconds);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &kIntervalSeconds, sizeof kIntervalSeconds);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &kProbes, sizeof kProbes);
#endif
}

// A loopback datagram socket that sends to itself: readable once InterruptWait sent it a byte.
// Portable where eventfd is not, and waited on with the connection in one poll.
NetSocket MakeWakeSocket() {
    NetSocket s(NewSocket(AF_INET, SOCK_DGRAM, 0));
    if (!s.Valid()) {
        return s;
    }
    // The zeroed port lets the system pick a free one, which getsockname reads back so that
    // connect can aim the socket at itself.
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof self;
    if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&self), &size) != 0 ||
        ::connect(s.Get(), reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        !MakeNonBlocking(s.Get())) {
        // Any failed step leaves the socket invalid, which Open reports as no sockets available.
        s.Reset();
    }
    return s;
}

void ConsumeWake(Native s) {
    char sink[64];
    // Drains every pending byte, so several InterruptWait calls made before one wait end only that
    // wait.
    while (::recv(s, sink, sizeof sink, 0) > 0) {
    }
}

struct AddrInfoFree {
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

}  // namespace

#ifdef _WIN32
const NetSocket::Native NetSocket::kInvalid = static_cast<NetSocket::Native>(INVALID_SOCKET);
#else
const NetSocket::Native NetSocket::kInvalid = -1;
#endif

NetSocket& NetSocket::operator=(NetSocket&& other) noexcept {
    // The self-check keeps a self-move from closing the socket it would keep.
    if (this != &other) {
        Reset(other.Release());
    }
    return *this;
}

NetSocket::Native NetSocket::Release() {
    const Native s = s_;
    s_ = kInvalid;
    return s;
}

void NetSocket::Reset(Native s) {
    if (s_ != kInvalid) {
        CloseNative(s_);
    }
    s_ = s;
}

bool IsNetworkLinePath(const std::string& path) {
    return StartsWithNoCase(path, kTcpLinePrefix) || StartsWithNoCase(path, kRfc2217LinePrefix);
}

bool ParseNetworkLinePath(const std::string& path, NetworkAddress* address) {
    NetworkAddress a;
    std::string rest;
    if (StartsWithNoCase(path, kTcpLinePrefix)) {
        rest = path.substr(std::char_traits<char>::length(kTcpLinePrefix));
    } else if (StartsWithNoCase(path, kRfc2217LinePrefix)) {
        a.telnet = true;
        rest = path.substr(std::char_traits<char>::length(kRfc2217LinePrefix));
    } else {
        return false;
    }
    std::size_t colon = std::string::npos;
    // A host in brackets may hold colons (an IPv6 address); the port must follow the closing
    // bracket at once.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return false;
        }
        // With rest "[::1]:0502", close is 4, so the host is "::1" and the colon sits at 5.
        a.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.find(':');
        if (colon == std::string::npos || rest.find(':', colon + 1) != std::string::npos) {
            return false;  // no port, or an IPv6 address without its brackets
        }
        a.host = rest.substr(0, colon);
    }
    a.port = rest.substr(colon + 1);
    // Five digits at most keep stol within range; 65535 is the highest TCP port.
    constexpr std::size_t kMaxPortDigits = 5;
    constexpr long kMaxPort = 65535;
    if (a.host.empty() || a.port.empty() || a.port.size() > kMaxPortDigits ||
        !std::all_of(a.port.begin(), a.port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const long port = std::stol(a.port);
    if (port < 1 || port > kMaxPort) {
        return false;
    }
    // Rewritten without leading zeros: "0502" becomes "502", while "00000" parses to 0 and was
    // refused above.
    a.port = std::to_string(port);
    if (a.host.find_first_of(" \t/") != std::string::npos) {
        return false;
    }
    // address is written only on success and may be null when only the check is wanted.
    if (address != nullptr) {
        *address = std::move(a);
    }
    return true;
}

NetworkLine::NetworkLine() {
#ifdef _WIN32
    WSADATA data{};
    wsaStarted_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
    wsaStarted_ = true;
#endif
    // Without a started Winsock no socket can be made, so the wake socket stays invalid and every
    // Open fails.
    if (wsaStarted_) {
        wakeSocket_ = MakeWakeSocket();
    }
}

NetworkLine::~NetworkLine() {
    Close();
    // The wake socket closes before WSACleanup, while Winsock can still close it.
    wakeSocket_.Reset();
#ifdef _WIN32
    if (wsaStarted_) {
        ::WSACleanup();
    }
#endif
}

bool NetworkLine::Open(const std::string& path, const LineSettings& settings, std::string* error) {
    if (IsOpen()) {
        SetError(error, "the line is already open");
        return false;
    }
    failure_ = {};
    dead_ = false;
    // A line without a wake socket could not have its waits interrupted, so it is not opened.
    if (!wakeSocket_.Valid()) {
        failure_.reason = OpenFailure::kOther;
        SetError(error, "no sockets available");
        return false;
    }
    NetworkAddress address;
    if (!ParseNetworkLinePath(path, &address)) {
        failure_.reason = OpenFailure::kBadAddress;
        SetError(error, path + ": not tcp://HOST:PORT or rfc2217://HOST:PORT");
        return false;
    }
    if (!Connect(address, error)) {
        return false;
    }
    // Drops wakes sent before the connection existed, so a stale InterruptWait does not end the
    // first wait on it.
    ConsumeWake(wakeSocket_.Get());
    telnet_ = address.telnet;
    // A fresh codec for each connection, so no Telnet state carries over from the last one.
    codec_ = TelnetCodec();
    if (telnet_ && !NegotiateComPort(settings, error)) {
        Close();
        // Refusals and mismatches set no reason of their own; they are reported as
        // kServerSettings.
        if (failure_.reason == OpenFailure::kNone) {
            failure_.reason = OpenFailure::kServerSettings;
        }
        return false;
    }
    return true;
}

bool NetworkLine::Connect(const NetworkAddress& address, std::string* error) {
    const std::string where = address.host + ":" + address.port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is known to be digits, so the resolver is told not to look it up as a service name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
    // Owns the list from here on and frees it on every return.
    std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    if (resolved != 0 || found == nullptr) {
        failure_.reason = OpenFailure::kHostNotFound;
        SetError(error, address.host + ": " + GaiErrorText(resolved));
        return false;
    }
    // Every address of the host in turn ("localhost" may be ::1 and 127.0.0.1, the server
    // listening on one only), all within one connect time.
    const auto deadline = Clock::now() + kConnectTimeout;
    OpenFailure reason = OpenFailure::kOther;
    std::string text = where + ": cannot connect";
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        NetSocket s(NewSocket(a->ai_family, a->ai_socktype, a->ai_protocol));
        if (!s.Valid() || !MakeNonBlocking(s.Get())) {
            continue;
        }
        int code = 0;
        // A connect can also succeed at once, leaving code at 0.
        if (::connect(s.Get(), a->ai_addr, static_cast<socklen_t>(a->ai_addrlen)) != 0) {
            code = SocketError();
            if (InProgress(code)) {
                if (WaitConnected(s.Get(), MillisecondsUntil(deadline)) == 0) {
                    reason = OpenFailure::kNoAnswer;
                    text = where + ": no answer within " + std::to_string(kConnectTimeout.count()) +
                           " ms";
                    break;  // the time is up for every further address too
                }
                // The outcome of the finished connect is read from SO_ERROR: 0 when connected,
                // otherwise the error.
                socklen_t size = sizeof code;
                code = 0;
                if (::getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code),
                                 &size) != 0) {
                    code = SocketError();
                }
            }
        }
        if (code == 0) {
            // A socket that failed is closed when s goes out of scope at the end of its turn; this
            // one moves into socket_.
            TuneConnection(s.Get());
            socket_ = std::move(s);
            return true;
        }
        if (Rank(ConnectFailure(code)) >= Rank(reason)) {
            reason = ConnectFailure(code);
            text = where + ": " + ErrorText(code);
        }
    }
    failure_.reason = reason;
    SetError(error, text);
    return false;
}

bool NetworkLine::NegotiateComPort(const LineSettings& settings, std::string* error) {
    // One deadline covers the greeting, the wait for com-port acceptance, the settings and their
    // answer.
    const auto deadline = Clock::now() + kNegotiationTimeout;
    {
        const std::vector<std::uint8_t> greeting = codec_.Greeting();
        std::lock_guard lock(sendMutex_);
        if (!SendLocked(greeting.data(), greeting.size(), deadline)) {
            failure_.reason = OpenFailure::kRefused;
            SetError(error, "the server closed the connection");
            return false;
        }
    }
    bool settingsSent = false;
    std::uint8_t sink[1024];
    constexpr std::size_t kMostSaid = 120;
    std::string said;
    for (;;) {
        // The com-port state changes only as ReceiveLocked, further down, decodes the server's
        // bytes.
        if (codec_.ComPortState() == TelnetCodec::ComPort::kRefused) {
            SetError(error, "the server refuses com-port control (RFC 2217)");
            return false;
        }
        // The settings go out once, as soon as the server accepts com-port control.
        if (codec_.ComPortState() == TelnetCodec::ComPort::kAccepted && !settingsSent) {
            const std::vector<std::uint8_t> request = TelnetCodec::SettingsRequest(settings);
            std::lock_guard lock(sendMutex_);
            if (!SendLocked(request.data(), request.size(), deadline)) {
                failure_.reason = OpenFailure::kRefused;
                SetError(error, "the server closed the connection");
                return false;
            }
            settingsSent = true;
        }
        if (settingsSent && codec_.SettingsAnswered()) {
            const std::string mismatch = codec_.SettingsMismatch(settings);
            if (!mismatch.empty()) {
                SetError(error, "the server set " + mismatch);
                return false;
            }
            return true;
        }
        PollFd pfd{socket_.Get(), POLLIN, 0};
        const int r = PollSockets(&pfd, 1, MillisecondsUntil(deadline));
        if (r == 0) {
            SetError(error, settingsSent ? "the server does not answer the line settings"
                                         : "the server does not answer com-port control");
            return false;
        }
        // A poll interrupted by a signal just goes round again, keeping the same deadline.
        if (r < 0 && !Interrupted(SocketError())) {
            SetError(error, ErrorText(SocketError()));
            return false;
        }
        // Reads everything the server has sent so far. Decoded data bytes go no further; only
        // printable ASCII is kept, at most 120 characters of it.
        std::lock_guard lock(receiveMutex_);
        long n = 0;
        while ((n = ReceiveLocked(sink, sizeof sink)) > 0) {
            // Text before the line is set up is the server's own word (ser2net: "Port's device
            // already in use"): kept for the message.
            for (long i = 0; i < n && said.size() < kMostSaid; ++i) {
                if (sink[i] >= 0x20 && sink[i] < 0x7F) {
                    said.push_back(static_cast<char>(sink[i]));
                }
            }
        }
        if (dead_) {
            // Taken and let go again: the server refuses this client (its serial port is busy,
            // say), whatever it thinks of the settings.
            failure_.reason = OpenFailure::kRefused;
            SetError(error, said.empty() ? "the server closed the connection"
                                         : "the server closed the connection: " + said);
            return false;
        }
    }
}

void NetworkLine::Close() {
    // Leaves the wake socket alone, since it lives as long as the line.
    socket_.Reset();
    dead_ = false;
    telnet_ = false;
}

bool NetworkLine::SendLocked(const std::uint8_t* bytes, std::size_t count,
                             Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < count) {
        const auto n =
            ::send(socket_.Get(), reinterpret_cast<const char*>(bytes + done),
                   static_cast<int>(std::min<std::size_t>(count - done, 1 << 20)), kSendFlags);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int e = SocketError();
        if (n < 0 && Interrupted(e)) {
            continue;
        }
        if (n < 0 && !WouldBlock(e)) {
            dead_ = true;  // reset or broken: nothing sent now would arrive
            return false;
        }
        // Reached on a full send buffer or on a send that took nothing.
        const int left = MillisecondsUntil(deadline);
        if (left <= 0) {
            // Part of an escaped stream cannot be taken back without confusing the server (a
            // lone 0xFF starts a command): such a connection is given up.
            if (telnet_ && done > 0) {
                dead_ = true;
            }
            return false;
        }
        PollFd pfd{socket_.Get(), POLLOUT, 0};
        // A poll that ends without room, by timeout or by a signal, loops back to retry the send
        // and check the deadline again.
        const int r = PollSockets(&pfd, 1, left);
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            dead_ = true;
            return false;
        }
    }
    return true;
}

bool NetworkLine::WriteAll(const std::uint8_t* data, std::size_t count,
                           Clock::time_point deadline) {
    std::lock_guard lock(sendMutex_);
    if (!socket_.Valid() || dead_) {
        return false;
    }
    if (!telnet_) {
        return SendLocked(data, count, deadline);
    }
    // sendBuffer_ is reused under sendMutex_ to hold the escaped bytes.
    sendBuffer_.clear();
    TelnetCodec::Escape(data, count, &sendBuffer_);
    return SendLocked(sendBuffer_.data(), sendBuffer_.size(), deadline);
}

long NetworkLine::ReceiveLocked(std::uint8_t* data, std::size_t capacity) {
    // The bytes of one receive decode into at most as many data bytes.
    std::uint8_t raw[4096];
    // With capacity 100, at most 100 raw bytes are read; with capacity 10000, at most 4096.
    const std::size_t want = std::min(capacity, sizeof raw);
    for (;;) {
        // Plain TCP reads straight into the caller's buffer; Telnet reads into raw for decoding.
        const auto n = ::recv(socket_.Get(), reinterpret_cast<char*>(telnet_ ? raw : data),
                              static_cast<int>(want), 0);
        if (n > 0) {
            if (!telnet_) {
                return static_cast<long>(n);
            }
            std::vector<std::uint8_t> answers;
            const std::size_t produced =
                codec_.Decode(raw, static_cast<std::size_t>(n), data, &answers);
            // Replies to the server's Telnet options go out at once, taking sendMutex_ while
            // receiveMutex_ is held, each within one second.
            if (!answers.empty()) {
                std::lock_guard lock(sendMutex_);
                constexpr std::chrono::seconds kAnswerTime{1};
                SendLocked(answers.data(), answers.size(), Clock::now() + kAnswerTime);
            }
            // Only Telnet commands arrived: report them as a byte taken, none delivered, so
            // that the caller tries again.
            return produced > 0 ? static_cast<long>(produced) : 0;
        }
        const int e = SocketError();
        if (n < 0 && Interrupted(e)) {
            continue;
        }
        if (n < 0 && WouldBlock(e)) {
            return 0;
        }
        dead_ = true;  // closed by the server (0) or broken
        return -1;
    }
}

long NetworkLine::ReadAvailable(std::uint8_t* data, std::size_t capacity) {
    std::lock_guard lock(receiveMutex_);
    // -1 for a closed or broken line, whereas 0 means nothing is there for now.
    if (!socket_.Valid() || dead_) {
        return -1;
    }
    return ReceiveLocked(data, capacity);
}

void NetworkLine::DiscardInput() {
    std::lock_guard lock(receiveMutex_);
    if (!socket_.Valid() || dead_) {
        return;
    }
    // What the connection holds now; a server that never stops sending is not followed for ever.
    constexpr std::size_t kMostDiscarded = 64 * 1024;
    std::uint8_t sink[1024];
    std::size_t taken = 0;
    while (taken < kMostDiscarded) {
        PollFd pfd{socket_.Get(), POLLIN, 0};
        // Stops as soon as nothing is waiting, without waiting at all.
        if (PollSockets(&pfd, 1, 0) <= 0) {
            return;
        }
        if (ReceiveLocked(sink, sizeof sink) < 0) {
            return;
        }
        // Counts a full sink per round, so at most 64 receives run, whatever each one returned.
        taken += sizeof sink;
    }
}

bool NetworkLine::WaitForInput(Clock::time_point deadline) {
    // Read once. When not connected, the loop below polls only the wake socket, so InterruptWait
    // still ends the wait.
    const bool connected = socket_.Valid() && !dead_;
    if (deadline <= Clock::now()) {
        // Only a look at the connection; a pending wake stays for the next wait.
        PollFd pfd{socket_.Get(), POLLIN, 0};
        return connected && PollSockets(&pfd, 1, 0) > 0 && pfd.revents != 0;
    }
    for (;;) {
        // The wake socket comes first, so it is polled even when the connection is left out.
        PollFd fds[2] = {{wakeSocket_.Get(), POLLIN, 0}, {socket_.Get(), POLLIN, 0}};
        const int ready = PollSockets(fds, connected ? 2 : 1, PollTimeoutMs(deadline));
        if (ready < 0) {
            if (Interrupted(SocketError())) {
                continue;
            }
            return false;
        }
        // A wake wins over waiting data and is used up here, so it ends this one wait only.
        if (fds[0].revents != 0) {
            ConsumeWake(wakeSocket_.Get());
            return false;
        }
        // Any event counts, hangup and error too; the caller's next ReadAvailable then reports -1
        // for them.
        if (connected && fds[1].revents != 0) {
            return true;
        }
        // A poll that timed out before the deadline waits again.
        if (ready == 0 && Clock::now() >= deadline) {
            return false;
        }
    }
}

void NetworkLine::InterruptWait() {
    const char one = 1;
    // A full buffer (never reached) still leaves the socket readable.
    [[maybe_unused]] const auto n = ::send(wakeSocket_.Get(), &one, 1, 0);
}

}  // namespace krn::platform
