/*
 * Implements CSerial over a platform::SerialPort: opening the port, writing frames with RTS
 * switching and an enable wait, and a receive buffer filled by whichever thread asks. Bytes move
 * from the driver only inside TakeInLocked, reached from WaitRx, WatchIdle, GetRxCount and
 * DroppedBytes, under mutex_, which guards rxBuffer_, rxCount_ and dropped_. Cancel and a lost
 * device (gone_) cut waits short and stop calls into the device, and Close resets the line state.
 * OpenFailureText turns an open failure into the message the user sees.
 */
#include "link/serial.h"

#include <algorithm>
#include <cstring>

#include "link/linksettings.h"

namespace krn {

QString OpenFailureText(const platform::OpenFailureInfo& failure, const QString& device) {
    using platform::OpenFailure;
    switch (failure.reason) {
        case OpenFailure::kMissing:
            return QStringLiteral(
                       "デバイス %1 "
                       "が見つかりません。アダプタの接続とポートの設定を確認して下さい。")
                .arg(device);
        case OpenFailure::kInUse:
            return QStringLiteral("デバイス %1 は他のプログラムが使用中です。").arg(device);
        case OpenFailure::kNotPermitted:
            // The owning group has no access either, so the text suggests granting a udev rule to
            // dialout rather than joining that group.
            if (!failure.groupMayOpen) {
                // Joining the owner's group would not help: the usual way instead.
                return QStringLiteral(
                           "デバイス %1 を開く権限がありません。所有グループにも権限がないため、"
                           "udevルールでグループ「dialout」に読み書きを許可し、このユーザーを"
                           "そのグループに加えてログインし直して下さい。")
                    .arg(device);
            }
            if (failure.group.empty()) {
                return QStringLiteral(
                           "デバイス %1 を開く権限がありません。デバイスを所有するグループに"
                           "このユーザーを加え、ログインし直して下さい。")
                    .arg(device);
            }
            return QStringLiteral(
                       "デバイス %1 を開く権限がありません。グループ「%2」にこのユーザーを加え、"
                       "ログインし直して下さい。")
                .arg(device, QString::fromStdString(failure.group));
        case OpenFailure::kNotSerial:
            return QStringLiteral("デバイス %1 はシリアルポートではありません。").arg(device);
        case OpenFailure::kSettings:
            return QStringLiteral("デバイス %1 が通信条件を受け付けません。").arg(device);
        case OpenFailure::kBadAddress:
            return QStringLiteral(
                       "%1 はネットワークポートの名前として正しくありません。"
                       "tcp://ホスト:ポート または rfc2217://ホスト:ポート の形で指定して下さい。")
                .arg(device);
        case OpenFailure::kHostNotFound:
            return QStringLiteral(
                       "デバイスサーバ %1 のホストが見つかりません。ホスト名とネットワークの設定を"
                       "確認して下さい。")
                .arg(device);
        case OpenFailure::kRefused:
            return QStringLiteral(
                       "デバイスサーバ %1 が接続を拒否しました。アドレスとポート番号、サーバの"
                       "設定を確認して下さい。")
                .arg(device);
        case OpenFailure::kNoAnswer:
            return QStringLiteral(
                       "デバイスサーバ %1 から応答がありません。電源、ネットワークの接続と"
                       "ファイアウォールを確認して下さい。")
                .arg(device);
        case OpenFailure::kServerSettings:
            return QStringLiteral(
                       "デバイスサーバ %1 が通信条件の設定（RFC 2217）を受け付けません。"
                       "サーバの設定を確認して下さい。")
                .arg(device);
        // No text for these: LastOpenFailureText then falls back to the system's error string.
        case OpenFailure::kNone:
        case OpenFailure::kOther:
            break;
    }
    return {};
}

CSerial::~CSerial() {
    Close();
}

// The IsOpen test comes before a device is made, so an open port is left as it is; the resolved
// device path, not the given name, is what failure texts show.
int CSerial::Open(const QString& portName, const OpenOptions& options) {
    if (IsOpen()) {
        return kSerialAlreadyOpen;
    }
    const std::string path = DevicePathForPort(portName).toStdString();
    return Open(platform::MakeSerialPort(path), QString::fromStdString(path), options);
}

int CSerial::Open(std::unique_ptr<platform::SerialPort> device, const QString& portName,
                  const OpenOptions& options) {
    if (IsOpen()) {
        return kSerialAlreadyOpen;
    }
    lastError_.clear();
    lastFailure_ = {};
    lastPath_ = portName;
    const std::string path = portName.toStdString();
    std::string error;
    if (!device->Open(path, options.line, &error)) {
        lastError_ = QString::fromStdString(error);
        lastFailure_ = device->LastOpenFailure();
        // A failed open always leaves a reason other than kNone, so callers can tell a failure
        // from no open attempt.
        if (lastFailure_.reason == platform::OpenFailure::kNone) {
            lastFailure_.reason = platform::OpenFailure::kOther;
        }
        return kSerialOpenFailed;
    }
    // The line driver is enabled from the open until the first write drops RTS; DTR stays up
    // while the port is open. Lines without these signals ignore the calls.
    device->SetDtr(true);
    // SetRts's result records whether the line has RTS at all; false turns off the program's
    // switching in Write.
    lineHasRts_ = device->SetRts(true);
    // The driver's RS-485 mode is tried only when both options ask for it; if the driver refuses,
    // the program switches RTS itself.
    kernelRs485_ = options.rs485Switching && options.kernelRs485 &&
                   device->EnableKernelRs485(AppliedEnableWait(options.enableWaitMs));
    device->DiscardInput();
    device->DiscardOutput();
    {
        std::lock_guard lock(mutex_);
        rxCount_ = 0;
        dropped_ = 0;
    }
    rs485Switching_ = options.rs485Switching;
    cancelled_ = false;
    gone_ = false;
    // Clamped, for example -5 to 0 and 5000 to 1000, so Write's hold after a frame stays within a
    // second.
    enableWaitMs_ = AppliedEnableWait(options.enableWaitMs);
    writing_ = false;
    device_ = std::move(device);
    // open_ is stored last, so a thread that sees IsOpen() true also sees device_ and the settings
    // set above.
    open_ = true;
    return kSerialOk;
}

QString CSerial::LastOpenFailureText() const {
    QString text = OpenFailureText(lastFailure_, lastPath_);
    if (text.isEmpty() && !lastError_.isEmpty()) {
        text = QStringLiteral("（%1）").arg(lastError_);  // the system's own words
    }
    return text;
}

int CSerial::Close() {
    if (!IsOpen()) {
        return kSerialNotOpen;
    }
    // Both directions are discarded before the device closes; dropped_ is kept and reset only by
    // the next Open.
    Purge(kPurgeTxClear | kPurgeRxClear);
    device_->Close();
    {
        std::lock_guard lock(mutex_);
        rxCount_ = 0;
    }
    writing_ = false;
    rs485Switching_ = false;
    kernelRs485_ = false;
    lineHasRts_ = false;
    open_ = false;
    arrived_.notify_all();
    return kSerialOk;
}

void CSerial::TakeInLocked(std::unique_lock<std::mutex>& lock,
                           std::chrono::steady_clock::time_point deadline) const {
    if (gone_ || cancelled_) {
        return;
    }
    // A deadline already passed (as the default-constructed one from GetRxCount) only polls, so
    // the lock stays held. Otherwise the lock is released during the wait so that Read, PeekRx,
    // Purge and Cancel can run meanwhile.
    const bool look = deadline <= std::chrono::steady_clock::now();
    if (!look) {
        lock.unlock();
    }
    const bool input = device_->WaitForInput(deadline);
    if (!look) {
        lock.lock();
    }
    // Close may have run while the lock was released; nothing is read then.
    if (!input || !open_) {
        return;
    }
    // The read happens under the lock, so that a purge cannot fall between taking bytes from
    // the driver and storing them: purged means gone.
    std::uint8_t chunk[kRxBufferSize];
    const long n = device_->ReadAvailable(chunk, sizeof chunk);
    if (n < 0) {
        MarkGoneLocked();  // the device failed and delivers nothing more
    } else if (n > 0 && rxCount_ + n < kRxBufferSize) {
        std::memcpy(rxBuffer_ + rxCount_, chunk, static_cast<std::size_t>(n));
        rxCount_ += static_cast<int>(n);
    } else if (n > 0) {
        dropped_ += n;  // a chunk that does not fit whole is dropped whole
    }
}

void CSerial::MarkGoneLocked() const {
    gone_ = true;
    arrived_.notify_all();
}

int CSerial::Write(const std::uint8_t* data, int count, int sendTimeoutMs) {
    if (!IsOpen() || data == nullptr || count <= 0) {
        return kSerialOk;
    }
    if (gone_) {
        return kSerialWriteTimeout;  // nothing reaches a device that is gone
    }
    writing_ = true;
    const bool switchRts = rs485Switching_ && !kernelRs485_ && lineHasRts_;
    if (switchRts) {
        device_->SetRts(true);
    }
    // With no send timeout the limit grows with the frame: an 8-byte frame gets 800 ms.
    const auto limit =
        sendTimeoutMs > 0 ? std::chrono::milliseconds(sendTimeoutMs) : kWriteTimePerByte * count;
    const bool written = device_->WriteAll(data, static_cast<std::size_t>(count),
                                           std::chrono::steady_clock::now() + limit);
    // MarkGoneLocked needs mutex_, so the lock is taken for it here.
    if (!written && device_->Gone()) {
        std::lock_guard lock(mutex_);
        MarkGoneLocked();
    } else if (!written) {
        device_->DiscardOutput();
    } else if (switchRts || device_->HasWire()) {
        // The receive timeout starts once the frame has left the port, and the driver stays
        // enabled a little after its last stop bit. (A pseudo-terminal has no wire to wait for.)
        device_->Drain();
        // Rest returns early once the line is cancelled, so a cancel does not wait out the enable
        // wait.
        if (switchRts && enableWaitMs_ > 0) {
            Rest(enableWaitMs_);
        }
    }
    // RTS drops even after a failed write, but a gone device takes no further calls.
    if (switchRts && !gone_) {
        device_->SetRts(false);
    }
    writing_ = false;
    return written ? kSerialOk : kSerialWriteTimeout;
}

void CSerial::Purge(unsigned flags) {
    if (!IsOpen()) {
        return;
    }
    if (gone_) {
        // The device takes no more calls; what it delivered before it went is still ours.
        if ((flags & kPurgeRxClear) != 0) {
            std::lock_guard lock(mutex_);
            rxCount_ = 0;
        }
        return;
    }
    const bool output = (flags & (kPurgeTxAbort | kPurgeTxClear)) != 0;
    const bool input = (flags & (kPurgeRxAbort | kPurgeRxClear)) != 0;
    // An output-only purge leaves the receive buffer alone and so needs no lock.
    if (!input) {
        if (output) {
            device_->DiscardOutput();
        }
        return;
    }
    // Holding the lock keeps a TakeInLocked read from falling between the driver discard and the
    // buffer clear. An abort flag alone discards the driver's input but keeps the buffered bytes.
    std::lock_guard lock(mutex_);
    if (output) {
        device_->DiscardBoth();
    } else {
        device_->DiscardInput();
    }
    if ((flags & kPurgeRxClear) != 0) {
        rxCount_ = 0;
    }
}

int CSerial::GetRxCount() const {
    std::unique_lock lock(mutex_);
    if (open_) {
        // A default time_point lies in the past, so this only looks at the driver and never
        // blocks.
        TakeInLocked(lock, {});
    }
    return rxCount_;
}

int CSerial::BufferedCount() const {
    std::lock_guard lock(mutex_);
    return rxCount_;
}

long long CSerial::DroppedBytes() const {
    std::unique_lock lock(mutex_);
    if (open_) {
        TakeInLocked(lock, {});
    }
    return dropped_;
}

std::uint8_t CSerial::PeekRx(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= rxCount_) {
        return 0;
    }
    return rxBuffer_[index];
}

int CSerial::Read(std::uint8_t* destination, int count) {
    if (!IsOpen() || destination == nullptr || count <= 0) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    const int taken = std::min(count, rxCount_);
    std::memcpy(destination, rxBuffer_, static_cast<std::size_t>(taken));
    // The remainder moves to the front: with 10 buffered and count 4, four are copied out and six
    // move up, leaving rxCount_ at 6.
    std::memmove(rxBuffer_, rxBuffer_ + taken, static_cast<std::size_t>(rxCount_ - taken));
    rxCount_ -= taken;
    return taken;
}

void CSerial::SetRts(bool on) {
    if (IsOpen() && !gone_) {
        device_->SetRts(on);
    }
}

int CSerial::WaitRx(int seen, std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    // Each pass blocks in the driver until the deadline. A Wake only ends one pass, after which
    // the loop waits again.
    while (rxCount_ <= seen && open_ && !cancelled_ && !gone_) {
        if (std::chrono::steady_clock::now() >= deadline) {
            TakeInLocked(lock, {});  // a last look at what the driver holds
            break;
        }
        TakeInLocked(lock, deadline);
    }
    return rxCount_;
}

void CSerial::WatchIdle() const {
    std::unique_lock lock(mutex_);
    if (open_ && !cancelled_ && !gone_) {
        // Waits with no deadline, once, so a Wake or any arrival ends it.
        TakeInLocked(lock, std::chrono::steady_clock::time_point::max());
    }
}

void CSerial::Wake() const {
    if (open_) {
        device_->InterruptWait();
    }
}

void CSerial::Cancel() {
    {
        // Set under the lock that Rest holds, so that it cannot miss it between its test and its
        // sleep; a wait on the device is interrupted and then finds it set.
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    // The notify ends a Rest; Wake interrupts a wait on the device, which then finds cancelled_
    // set.
    arrived_.notify_all();
    Wake();
}

bool CSerial::Rest(int ms) const {
    if (ms <= 0) {
        return !cancelled_;
    }
    std::unique_lock lock(mutex_);
    // The predicate is true once cancelled, making Rest return false. A plain timeout gives true:
    // Rest(5) with no cancel returns true after 5 ms.
    return !arrived_.wait_for(lock, std::chrono::milliseconds(ms),
                              [&] { return cancelled_.load(); });
}

}  // namespace krn
