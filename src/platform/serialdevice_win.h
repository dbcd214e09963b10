// A serial device on Win32: a COM port opened for exclusive use with overlapped I/O. Every wait
// is on an event: a one-byte read stays pending while the line is quiet, and when it completes,
// whatever else the driver holds is taken with it. An interruption or a close wakes every wait.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/serialport.h"

namespace krn::platform {

// One Win32 handle that closes itself.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Release() {
        HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }
    void Reset(HANDLE handle = nullptr) {
        if (Valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

class Win32SerialDevice final : public SerialPort {
public:
    Win32SerialDevice();
    ~Win32SerialDevice() override { Close(); }
    Win32SerialDevice(const Win32SerialDevice&) = delete;
    Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

    // `path` is a COM name ("COM5") or the device itself ("\\.\COM5").
    bool Open(const std::string& path, const LineSettings& settings, std::string* error) override;
    void Close() override;
    bool IsOpen() const override { return port_.Valid(); }
    bool HasWire() const override { return hasWire_; }
    // EscapeCommFunction; a line without RTS (a pseudo-terminal under a compatibility layer)
    // answers ERROR_NOT_SUPPORTED, which is no error.
    bool SetRts(bool on) override;
    bool SetDtr(bool on) override;
    bool EnableKernelRs485(int) override { return false; }
    bool WriteAll(const std::uint8_t* data, std::size_t count,
                  std::chrono::steady_clock::time_point deadline) override;
    void Drain() override;  // FlushFileBuffers: returns once the driver has sent everything
    void DiscardInput() override;
    void DiscardOutput() override;
    void DiscardBoth() override;
    bool WaitForInput(std::chrono::steady_clock::time_point deadline) override;
    void InterruptWait() override;
    long ReadAvailable(std::uint8_t* data, std::size_t capacity) override;
    // A read or write failed as a handle does whose device went away (see DeviceGoneCode).
    bool Gone() const override { return gone_.load(); }

    // The device path of a port name: "COM12" -> "\\.\COM12"; a path is kept as it is.
    static std::string DevicePath(const std::string& name);

private:
    void IssueReadLocked();
    void CancelReadLocked();

    UniqueHandle port_;
    UniqueHandle readEvent_;   // manual reset: the pending one-byte read
    UniqueHandle writeEvent_;  // manual reset: the write in progress
    UniqueHandle restEvent_;   // manual reset: taking the rest of what has arrived
    UniqueHandle wakeEvent_;   // auto reset: InterruptWait
    bool hasWire_ = true;

    std::mutex mutex_;  // guards the pending read below
    OVERLAPPED readOverlapped_{};
    bool readPending_ = false;
    bool dead_ = false;  // the device failed (unplugged): wait for the interruption only
    std::atomic<bool> gone_{false};  // the device went away: no more calls on the handle
    std::uint8_t firstByte_ = 0;
};

}  // namespace krn::platform
