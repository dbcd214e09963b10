// One serial line as the link uses it, whatever carries it: the system's serial device (a POSIX
// terminal or a Win32 COM port) or the in-memory line that joins the program to a virtual
// controller in the same process. The serial line (CSerial) builds its receive buffer and its RTS
// timing on top of this; nothing here knows about frames.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace krn::platform {

// Line settings of one open device.
struct LineSettings {
    int baud = 9600;
    int dataBits = 8;   // 5..8
    char parity = 'E';  // 'N', 'E' or 'O'
    int stopBits = 1;   // 1 or 2
    bool parityCheck = true;
};

// Why an opening failed, as far as the system tells.
enum class OpenFailure {
    kNone,
    kMissing,       // no such device (or no hardware behind its node)
    kInUse,         // another program (or another copy of this one) holds it
    kNotPermitted,  // this user may not open it
    kNotSerial,     // it is not a serial line
    kSettings,      // it refuses the line settings
    // A network line (netline.h):
    kBadAddress,      // not of the form tcp://HOST:PORT or rfc2217://HOST:PORT
    kHostNotFound,    // the name of the host does not resolve
    kRefused,         // the host answers, but nothing listens at that port
    kNoAnswer,        // the host does not answer within the connect time (or is unreachable)
    kServerSettings,  // the device server refused com-port control or the line settings
    kOther,
};

struct OpenFailureInfo {
    OpenFailure reason = OpenFailure::kNone;
    std::string group;  // kNotPermitted: the group that owns the device, when known
    // kNotPermitted: whether joining that group would help, i.e. the group may read and write
    // the device and is not root's (a device of mode 0600, or of group root, it does not).
    bool groupMayOpen = true;
};

#ifndef _WIN32
// The reason for an errno of open() or of taking the line for ourselves.
OpenFailure OpenFailureFromErrno(int error);
// A refused opening of a device with permission bits `mode`, owned by group `gid` named `group`.
OpenFailureInfo NotPermittedFailure(unsigned mode, unsigned gid, std::string group);
#endif

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens `path` for exclusive use with `settings`. Fails, leaving nothing open, when the device
    // is missing, in use, not a serial line or refuses the settings; `error` then says why.
    virtual bool Open(const std::string& path, const LineSettings& settings,
                      std::string* error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Why the last Open failed; kNone after one that succeeded.
    virtual OpenFailureInfo LastOpenFailure() const { return failure_; }

    // False for a line without a wire (a pseudo-terminal, the in-memory line): its writes are
    // delivered at once, with no parity and no modem lines.
    virtual bool HasWire() const = 0;

    // Raises or drops RTS / DTR. False when the line has no such signal (a pseudo-terminal, or an
    // adapter that switches direction in hardware); that is not an error.
    virtual bool SetRts(bool on) = 0;
    virtual bool SetDtr(bool on) = 0;

    // Hands RTS switching to the driver's RS-485 mode: RTS high while sending and for
    // `delayAfterSendMs` after. False when the driver has no RS-485 mode.
    virtual bool EnableKernelRs485(int delayAfterSendMs) = 0;

    // Writes all bytes, waiting for room until `deadline`. False on an error or when the deadline
    // passed before the last byte was handed to the driver.
    virtual bool WriteAll(const std::uint8_t* data, std::size_t count,
                          std::chrono::steady_clock::time_point deadline) = 0;

    // Waits until every written byte has left the port.
    virtual void Drain() = 0;

    // Input that arrived before a discard is gone, including what a pending wait already took
    // from the driver; input that arrives after it is kept.
    virtual void DiscardInput() = 0;
    virtual void DiscardOutput() = 0;
    virtual void DiscardBoth() = 0;

    // Blocks until input may be there (true), `deadline` passes or InterruptWait() was called
    // (false). A line that failed or whose far end went away waits for the interruption or the
    // deadline only. With a deadline already passed it only looks: it neither waits nor uses up
    // an interruption. One thread waits.
    virtual bool WaitForInput(std::chrono::steady_clock::time_point deadline) = 0;
    // Makes the current (or else the next) WaitForInput return false. Any thread.
    virtual void InterruptWait() = 0;

    // Takes what has arrived without waiting: the number of bytes (0 when nothing is there), or
    // -1 when the line failed and will deliver nothing more.
    virtual long ReadAvailable(std::uint8_t* data, std::size_t capacity) = 0;

    // True once the device has gone away while open (an adapter pulled out, the far end of a
    // pseudo-terminal closed, the node removed): it takes and delivers nothing more, and every
    // further call on it would only fail again. Only Close is left. Any thread.
    virtual bool Gone() const { return false; }

protected:
    OpenFailureInfo failure_;
};

// The poll() timeout that waits until `deadline`: -1 for no deadline (time_point::max()), else
// the milliseconds left rounded up, at most a minute (the caller waits again after that).
inline int PollTimeoutMs(std::chrono::steady_clock::time_point deadline) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

// The port for `path`: the in-memory line of that name when `path` names one (see
// memoryline.h), a network line for tcp:// and rfc2217:// (see netline.h), otherwise the
// system's serial device.
std::unique_ptr<SerialPort> MakeSerialPort(const std::string& path);

}  // namespace krn::platform
