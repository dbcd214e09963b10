// CSerial: the PC end of the RS-485 bus. It opens and configures a serial port, runs a receive
// thread that moves arriving bytes into a 1024-byte buffer, writes frames from the caller's thread
// with RTS raised as the transmit enable of the line driver, and offers purge, peek and take on the
// receive buffer. Callers wait for input with WaitRx instead of polling the count.
#pragma once

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/serialport.h"

namespace krn {

// Purge flags: abort and clear, in each direction.
inline constexpr unsigned kPurgeTxAbort = 0x0001;
inline constexpr unsigned kPurgeRxAbort = 0x0002;
inline constexpr unsigned kPurgeTxClear = 0x0004;
inline constexpr unsigned kPurgeRxClear = 0x0008;
inline constexpr unsigned kPurgeAll = kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;

// Results of CSerial.
inline constexpr int kSerialOk = 0;
inline constexpr int kSerialOpenFailed = -1;
inline constexpr int kSerialAlreadyOpen = -2;
inline constexpr int kSerialNotOpen = -3;
inline constexpr int kSerialWriteTimeout = -5;

// The second line of "通信ポート … が開けません。": why `device` did not open, in the user's words;
// empty when the system gave no reason worth saying.
QString OpenFailureText(const platform::OpenFailureInfo& failure, const QString& device);

class CSerial {
public:
    static constexpr int kRxBufferSize = 1024;
    // Without a send timeout a write may take this long per byte to reach the driver.
    static constexpr std::chrono::milliseconds kWriteTimePerByte{100};
    // The longest the driver stays enabled after a write, whatever the setting says: the setting
    // is typed in freely, and the link thread must not sleep for minutes or days on a slip.
    static constexpr int kMaxEnableWaitMs = 1000;
    // The enable wait the line applies for a setting of `ms`: 0..kMaxEnableWaitMs.
    static int AppliedEnableWait(int ms) { return ms < 0 ? 0 : std::min(ms, kMaxEnableWaitMs); }

    struct OpenOptions {
        platform::LineSettings line;  // 8E1, parity checked, at 9600 bit/s unless changed
        bool rs485Switching = true;   // raise RTS around each write
        int enableWaitMs = 0;         // RTS stays up this long after the write has left the port
        bool kernelRs485 = false;     // let the driver switch RTS where it can
    };

    CSerial() = default;
    ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // Opens the port (a COM name or a device path, see DevicePathForPort) and starts the receive
    // thread. 0, -1 (missing, busy, not a serial line, settings refused; nothing is left open) or
    // -2 (already open; the open port is untouched).
    int Open(const QString& portName, const OpenOptions& options);
    // The same on a port of the caller's making (a test's line); `portName` only names it.
    int Open(std::unique_ptr<platform::SerialPort> device, const QString& portName,
             const OpenOptions& options);
    // Stops the receive thread and closes the port: 0, or -3 when it was not open.
    int Close();
    bool IsOpen() const { return open_.load(); }
    // True once the device went away while open (see SerialPort::Gone): from then on nothing
    // reaches the device any more, writes fail, and WaitRx returns at once, until Close.
    bool Gone() const { return gone_.load(); }
    // Called on the receive thread when it finds the device gone, so that an owner that is not
    // waiting on this line hears of it too. Set while the port is closed; it must not block.
    void SetOnGone(std::function<void()> handler) { onGone_ = std::move(handler); }
    // Why the last Open failed.
    QString LastError() const { return lastError_; }
    // Why the last Open failed, and that as the user reads it (see OpenFailureText).
    platform::OpenFailureInfo LastOpenFailure() const { return lastFailure_; }
    QString LastOpenFailureText() const;
    // Whether the driver switches RTS itself (its RS-485 mode took over).
    bool KernelRs485Active() const { return kernelRs485_; }
    // Whether this program raises RTS around each write and holds it for the enable wait: the line
    // has RTS and the driver's RS-485 mode does not do it.
    bool SwitchesRts() const { return rs485Switching_ && !kernelRs485_ && lineHasRts_; }

    // Writes a whole frame: RTS up, write, wait until the frame has left the port, hold RTS for
    // the enable wait, RTS down. A line without RTS is written without the switching and the wait.
    // 0, or -5 when the driver did not take the frame within the send timeout (or kWriteTimePerByte
    // per byte when that is 0) or failed. Not open: 0, nothing done.
    int Write(const std::uint8_t* data, int count, int sendTimeoutMs);

    void Purge(unsigned flags);
    int GetRxCount() const;
    // Byte `index` of the receive buffer, 0 outside 0..count-1.
    std::uint8_t PeekRx(int index) const;
    // Takes min(count, receive count) bytes from the front; the rest moves up in order.
    int Read(std::uint8_t* destination, int count);
    // Bytes dropped since the port opened because their chunk did not fit the buffer.
    long long DroppedBytes() const;
    void SetRts(bool on);

    // Waits until more than `seen` bytes are in the receive buffer, `deadline` passes, the
    // line is cancelled or its device is gone; returns the receive count then.
    int WaitRx(int seen, std::chrono::steady_clock::time_point deadline) const;

    // Cuts every wait of the line short, now and until the next Open: WaitRx, Rest and the enable
    // wait of Write return at once. Any thread; the owner closes the line afterwards.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }
    // Waits `ms` unless the line is cancelled meanwhile: false when it was.
    bool Rest(int ms) const;

private:
    void ReceiveLoop();
    // Notes that the device is gone and wakes every wait. `mutex_` held.
    void MarkGoneLocked();

    std::unique_ptr<platform::SerialPort> device_;  // while open
    std::thread receiveThread_;
    std::atomic<bool> open_{false};
    std::atomic<bool> run_{false};
    std::atomic<bool> writing_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> gone_{false};
    std::function<void()> onGone_;
    bool rs485Switching_ = false;
    bool kernelRs485_ = false;
    bool lineHasRts_ = false;  // a line without RTS (a pseudo-terminal) is not switched
    int enableWaitMs_ = 0;
    QString lastError_;
    platform::OpenFailureInfo lastFailure_;
    QString lastPath_;

    mutable std::mutex mutex_;  // guards the receive buffer and its count
    mutable std::condition_variable arrived_;
    int rxCount_ = 0;
    long long dropped_ = 0;
    std::uint8_t rxBuffer_[kRxBufferSize] = {};
};

}  // namespace krn
