// The test side of the line: the pseudo-terminal's slave opened in raw mode, frames built here
// with their own checksum, and reads bounded by a deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// Default deadline for the reads below; ReadFrame hands it to each of its two Read calls, so one
// frame may take up to twice this long.
inline constexpr milliseconds kReplyTimeout{3000};

// Adds the first `count` bytes and keeps the low eight bits, so the sum wraps at 256; for 04 01 51
// it is 0x56.
inline std::uint8_t Sum(const Bytes& bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(sum);
}

// A request frame: length, address, command, payload, checksum.
inline Bytes Frame(int address, int command, const Bytes& payload = {}) {
    // The length byte counts the whole frame: three header bytes, the payload and the checksum,
    // hence payload size plus 4. The checksum covers everything before it, so Frame(1, 0x51) gives
    // 04 01 51 56.
    Bytes frame = {static_cast<std::uint8_t>(payload.size() + 4),
                   static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(command)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(Sum(frame, frame.size()));
    return frame;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Shown by QCOMPARE on a mismatch.
inline QByteArray Hex(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()))
        .toHex(' ');
}

// Four bytes from `at`, lowest first, read as signed: d2 04 00 00 gives 1234 and 6a ff ff ff gives
// -150. at + 3 must lie inside `bytes`.
inline std::int32_t Int32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
                                     (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                                     (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                                     (static_cast<std::uint32_t>(bytes[at + 3]) << 24));
}

class RawLine {
public:
    explicit RawLine(const std::string& path) {
        // O_NOCTTY keeps the line from becoming the controlling terminal, and raw mode passes
        // frame bytes through unchanged. A failed open leaves fd_ at -1 for IsOpen; a failed raw
        // setup goes unreported.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~RawLine() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    // Discards whatever waits in the line, as the program does before each request.
    void Purge() { ::tcflush(fd_, TCIOFLUSH); }

    bool Send(const Bytes& bytes) {
        // A partial write counts as failure.
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads until `count` bytes have arrived or the timeout has passed.
    Bytes Read(std::size_t count, milliseconds timeout = kReplyTimeout) {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.size() < count) {
            // Recomputed on each pass, so all waits together stay within `timeout`; a poll that
            // times out or is interrupted just rechecks the deadline.
            const auto left = std::chrono::duration_cast<milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd fd = {fd_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            std::uint8_t buffer[512];
            // Asks only for what is still missing, so a following frame stays in the line; on
            // timeout fewer than `count` bytes come back.
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            }
        }
        return got;
    }

    // Reads until the bytes end with `tail`; returns everything read, tail included.
    Bytes ReadThrough(const Bytes& tail, milliseconds timeout = kReplyTimeout) {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The size test comes first so that got.end() minus the tail size stays inside the vector;
        // an empty tail ends the loop at once with nothing read.
        while (got.size() < tail.size() ||
               !std::equal(tail.begin(), tail.end(), got.end() - static_cast<long>(tail.size()))) {
            const auto left = std::chrono::duration_cast<milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            // One byte at a time, so nothing past the tail is consumed.
            const Bytes one = Read(1, left);
            got.insert(got.end(), one.begin(), one.end());
        }
        return got;
    }

    // One reply frame, as its length byte says.
    Bytes ReadFrame(milliseconds timeout = kReplyTimeout) {
        Bytes frame = Read(1, timeout);
        // A length below 2 announces no further bytes; an empty result means nothing came in time.
        if (frame.empty() || frame[0] < 2) {
            return frame;
        }
        // The length counts its own byte, so a length of 68 asks for 67 more.
        const Bytes rest = Read(frame[0] - 1u, timeout);
        frame.insert(frame.end(), rest.begin(), rest.end());
        return frame;
    }

    Bytes Exchange(const Bytes& request, milliseconds timeout = kReplyTimeout) {
        // Nothing is purged first, so bytes still waiting in the line would be read as this reply.
        if (!Send(request)) {
            return {};
        }
        return ReadFrame(timeout);
    }

private:
    int fd_ = -1;
};

}  // namespace simtest
