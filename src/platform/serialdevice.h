// A serial device on POSIX termios: open and configure a terminal device, drive its modem lines,
// write with a deadline, wait for and read what has arrived. It knows nothing about frames; the
// serial line (CSerial) builds its receive buffer and its RTS timing on top of it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <linux/serial.h>

#include "platform/serialport.h"

namespace krn::platform {

// One open file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// A counter that wakes a thread blocked in poll(): Signal() makes the descriptor readable until
// Consume() reads the count back.
class WakeUpFd {
public:
    WakeUpFd();
    bool Valid() const { return fd_.Valid(); }
    int Fd() const { return fd_.Get(); }
    void Signal();
    void Consume();

private:
    UniqueFd fd_;
};

class SerialDevice final : public SerialPort {
public:
    SerialDevice() = default;
    ~SerialDevice() override { Close(); }
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens `path` for exclusive use in raw mode with `settings`. Fails, leaving nothing open, when
    // the device is missing, in use by another program or another copy of this one, not a
    // terminal, or refuses the settings; `error` then says why.
    bool Open(const std::string& path, const LineSettings& settings, std::string* error) override;
    void Close() override;
    bool IsOpen() const override { return fd_.Valid(); }
    int Fd() const { return fd_.Get(); }

    // True when the device is a pseudo-terminal (which carries no parity and no modem lines).
    bool IsPseudoTerminal() const { return pseudoTerminal_; }
    bool HasWire() const override { return !pseudoTerminal_; }

    // Raises or drops RTS / DTR. False when the device has no such line (a pseudo-terminal, or an
    // adapter that switches direction in hardware); that is not an error.
    bool SetRts(bool on) override;
    bool SetDtr(bool on) override;

    // Hands RTS switching to the driver's RS-485 mode: RTS high while sending and for
    // `delayAfterSendMs` after. False when the driver has no RS-485 mode.
    bool EnableKernelRs485(int delayAfterSendMs) override;

    // Writes all bytes, waiting for room until `deadline`. False on an error or when the deadline
    // passed before the last byte was handed to the driver.
    bool WriteAll(const std::uint8_t* data, std::size_t count,
                  std::chrono::steady_clock::time_point deadline) override;

    // Waits until every written byte has left the port.
    void Drain() override;

    void DiscardInput() override;
    void DiscardOutput() override;
    void DiscardBoth() override;

    // poll() on the device and a wake-up counter. After a hang-up (the far end went away) only
    // the wake-up is waited for: the hang-up would report readiness for ever.
    bool WaitForInput(std::chrono::steady_clock::time_point deadline) override;
    void InterruptWait() override { wake_.Signal(); }

    // Reads what has arrived without waiting: the number of bytes read (0 when nothing is there),
    // or -1 when the device failed (EIO) and will deliver nothing more. A line whose other end
    // went away reads 0 like an empty one: poll() tells the two apart (POLLHUP).
    long ReadAvailable(std::uint8_t* data, std::size_t capacity) override;

    // EIO on a read or write, a hang-up, or a removed node: see SerialPort::Gone.
    bool Gone() const override { return dead_.load(); }

private:
    bool Configure(const LineSettings& settings, std::string* error);
    bool ModemIoctl(unsigned long request, int bits);

    UniqueFd fd_;
    WakeUpFd wake_;
    bool hungUp_ = false;  // the last poll() saw a hang-up; a read of nothing then means gone
    std::atomic<bool> dead_{false};  // the device is gone: no more system calls on it
    bool pseudoTerminal_ = false;
    bool exclusive_ = false;
    bool rs485Changed_ = false;  // EnableKernelRs485 switched the driver's RS-485 mode on
    serial_rs485 savedRs485_{};  // the driver's RS-485 settings before, restored on Close
};

}  // namespace krn::platform
