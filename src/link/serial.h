// CSerial: the PC end of the RS-485 bus. It opens and configures a serial port, writes frames with
// RTS raised as the transmit enable of the line driver, and keeps what arrives in a 1024-byte
// receive buffer with purge, peek and take. There is no receive thread: the thread that talks on
// the line (the link's) moves arriving bytes into the buffer itself, waiting for them in WaitRx
// (or WatchIdle while it has nothing to do), and the count and peeks take in what the driver
// already holds. A reply therefore wakes the one thread that waits for it, and nothing else.
#pragma once

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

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

    // Opens the port (a COM name or a device path, see DevicePathForPort). 0, -1 (missing, busy, not a serial line, settings refused; nothing is left open) or
    // -2 (already open; the open port is untouched).
    int Open(const QString& portName, const OpenOptions& options);
    // The same on a port of the caller's making (a test's line); `portName` only names it.
    int Open(std::unique_ptr<platform::SerialPort> device, const QString& portName,
             const OpenOptions& options);
    // Closes the port: 0, or -3 when it was not open. Not while another thread waits on it.
    int Close();
    bool IsOpen() const { return open_.load(); }
    // True once the device went away while open (see SerialPort::Gone): from then on nothing
    // reaches the device any more, writes fail, and WaitRx returns at once, until Close.
    bool Gone() const { return gone_.load(); }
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
    // The bytes in the receive buffer, after taking in what the driver holds already.
    int GetRxCount() const;
    // The bytes in the receive buffer as it stands, without a look at the driver.
    int BufferedCount() const;
    // Byte `index` of the receive buffer, 0 outside 0..count-1.
    std::uint8_t PeekRx(int index) const;
    // Takes min(count, receive count) bytes from the front; the rest moves up in order.
    int Read(std::uint8_t* destination, int count);
    // Bytes dropped since the port opened because their chunk did not fit the buffer (after
    // taking in what the driver holds).
    long long DroppedBytes() const;
    void SetRts(bool on);

    // Waits until more than `seen` bytes are in the receive buffer, `deadline` passes, the
    // line is cancelled or its device is gone; returns the receive count then. One thread
    // waits on the line at a time (WaitRx or WatchIdle).
    int WaitRx(int seen, std::chrono::steady_clock::time_point deadline) const;
    // The wait of a line that is open with nothing to do: returns when bytes arrived (kept in
    // the buffer), the device went away (Gone), the line was cancelled, or Wake was called.
    void WatchIdle() const;
    // Ends the current WatchIdle, or else the next wait on the line (which then just waits
    // again). Any thread.
    void Wake() const;

    // Cuts every wait of the line short, now and until the next Open: WaitRx, WatchIdle, Rest and
    // the enable wait of Write return at once. Any thread; the owner closes the line afterwards.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }
    // Waits `ms` unless the line is cancelled meanwhile: false when it was.
    bool Rest(int ms) const;

private:
    // Moves what the driver holds into the buffer, waiting for it until `deadline` (a deadline
    // already passed only looks). `mutex_` is held on entry and on return, not while waiting.
    void TakeInLocked(std::unique_lock<std::mutex>& lock,
                      std::chrono::steady_clock::time_point deadline) const;
    // Notes that the device is gone and wakes every wait. `mutex_` held.
    void MarkGoneLocked() const;

    std::unique_ptr<platform::SerialPort> device_;  // while open
    std::atomic<bool> open_{false};
    std::atomic<bool> writing_{false};
    std::atomic<bool> cancelled_{false};
    mutable std::atomic<bool> gone_{false};
    bool rs485Switching_ = false;
    bool kernelRs485_ = false;
    bool lineHasRts_ = false;  // a line without RTS (a pseudo-terminal) is not switched
    int enableWaitMs_ = 0;
    QString lastError_;
    platform::OpenFailureInfo lastFailure_;
    QString lastPath_;

    // Guards the receive buffer and its count. The buffer is filled by whichever call takes in
    // bytes (the waits, the count), on the thread that asked: it is "mutable" as a cache of the
    // driver's input is.
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;  // Rest's wait, ended by Cancel
    mutable int rxCount_ = 0;
    mutable long long dropped_ = 0;
    mutable std::uint8_t rxBuffer_[kRxBufferSize] = {};
};

}  // namespace krn
