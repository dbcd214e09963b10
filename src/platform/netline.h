// A serial line reached over the network: the serial port of an Ethernet device server, which
// carries the RS-485 bus and switches its direction itself. "tcp://HOST:PORT" is the server's raw
// byte stream (its line settings are made in the server); "rfc2217://HOST:PORT" is Telnet with
// com-port control, where this end sets the server's line when it opens and every 0xFF travels
// doubled. To the link it is one more serial port: no modem lines, no parity of its own, and a
// connection that ends is a device that went away.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serialport.h"
#include "platform/telnetcodec.h"

namespace krn::platform {

inline constexpr char kTcpLinePrefix[] = "tcp://";
inline constexpr char kRfc2217LinePrefix[] = "rfc2217://";

// Where a network line leads. `host` is a name or an address ([...] around an IPv6 one is taken
// off); `port` is 1..65535.
struct NetworkAddress {
    bool telnet = false;  // rfc2217://
    std::string host;
    std::string port;
};

// Whether `path` names a network line (by its prefix, whether or not the rest is well formed).
bool IsNetworkLinePath(const std::string& path);
// Splits a network line's name; false when it is not one or not well formed.
bool ParseNetworkLinePath(const std::string& path, NetworkAddress* address);

// A socket handle of the system (an int on POSIX, a SOCKET on Windows), closed by its owner.
class NetSocket {
public:
#ifdef _WIN32
    using Native = std::uintptr_t;
#else
    using Native = int;
#endif
    static const Native kInvalid;

    NetSocket() = default;
    explicit NetSocket(Native s) : s_(s) {}
    ~NetSocket() {
        Reset();
    }
    NetSocket(NetSocket&& other) noexcept : s_(other.Release()) {}
    NetSocket& operator=(NetSocket&& other) noexcept;
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    Native Get() const {
        return s_;
    }
    bool Valid() const {
        return s_ != kInvalid;
    }
    Native Release();
    void Reset(Native s = kInvalid);

private:
    Native s_ = kInvalid;
};

class NetworkLine final : public SerialPort {
public:
    // The longest a connection is tried for, over every address of the host; a host that does
    // not answer by then is reported as not answering.
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};
    // The longest an RFC 2217 server may take to agree to com-port control and answer the line
    // settings.
    static constexpr std::chrono::milliseconds kNegotiationTimeout{3000};

    NetworkLine();
    ~NetworkLine() override;
    NetworkLine(const NetworkLine&) = delete;
    NetworkLine& operator=(const NetworkLine&) = delete;

    bool Open(const std::string& path, const LineSettings& settings, std::string* error) override;
    void Close() override;
    bool IsOpen() const override { return socket_.Valid(); }
    // The wire is the server's: a write is done once the server has the bytes.
    bool HasWire() const override { return false; }
    // The server drives the bus direction; the program has no RTS or DTR to switch.
    bool SetRts(bool) override { return false; }
    bool SetDtr(bool) override { return false; }
    bool EnableKernelRs485(int) override { return false; }

    bool WriteAll(const std::uint8_t* data, std::size_t count,
                  std::chrono::steady_clock::time_point deadline) override;
    void Drain() override {}
    // Takes what the connection holds now and drops its data (the Telnet commands among it are
    // still answered).
    void DiscardInput() override;
    void DiscardOutput() override {}  // what the server has cannot be called back
    void DiscardBoth() override { DiscardInput(); }
    bool WaitForInput(std::chrono::steady_clock::time_point deadline) override;
    void InterruptWait() override;
    long ReadAvailable(std::uint8_t* data, std::size_t capacity) override;
    // The server closed the connection or it broke.
    bool Gone() const override { return dead_.load(); }

    // Telnet with com-port control (rfc2217://) rather than the raw stream.
    bool IsTelnet() const { return telnet_; }

private:
    bool Connect(const NetworkAddress& address, std::string* error);
    bool NegotiateComPort(const LineSettings& settings, std::string* error);
    // Sends all of `bytes` until `deadline`; `sendMutex_` held.
    bool SendLocked(const std::uint8_t* bytes, std::size_t count,
                    std::chrono::steady_clock::time_point deadline);
    // One non-blocking receive, decoded: data bytes, 0 for none now, -1 when the connection
    // ended. `receiveMutex_` held.
    long ReceiveLocked(std::uint8_t* data, std::size_t capacity);

    bool wsaStarted_ = false;  // Windows: this line holds a reference on Winsock
    NetSocket socket_;
    NetSocket wakeSocket_;  // a loopback datagram socket connected to itself: the wake-up
    std::atomic<bool> dead_{false};
    bool telnet_ = false;
    std::mutex sendMutex_;     // one sender at a time: a write and a Telnet answer never mix
    std::mutex receiveMutex_;  // the receive side and the Telnet decoder
    TelnetCodec codec_;
    std::vector<std::uint8_t> sendBuffer_;  // escaped output, `sendMutex_`
};

}  // namespace krn::platform
