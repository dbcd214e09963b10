#include "link/control.h"

#include <algorithm>

namespace krn {

int CControl::Open(const QString& portName, int baudRate, const ControlTimings& timings) {
    if (IsOpen()) {
        return 0;
    }
    CSerial::OpenOptions options;
    options.line.baud = baudRate;
    options.line.dataBits = 8;
    options.line.parity = 'E';
    options.line.stopBits = 1;
    options.line.parityCheck = true;
    options.rs485Switching = true;
    options.enableWaitMs = timings.enableWaitMs;
    options.kernelRs485 = timings.kernelRs485;
    if (port_.Open(portName, options) != kSerialOk) {
        return 0;
    }
    timings_ = timings;
    return 1;
}

void CControl::Close() {
    if (IsOpen()) {
        port_.Close();
    }
}

std::uint8_t CControl::CheckSum(const std::uint8_t* bytes, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

std::chrono::milliseconds CControl::ReceiveWait() const {
    return timings_.rxTimeoutMs > 0 ? std::chrono::milliseconds(timings_.rxTimeoutMs)
                                    : kNoTimeoutBound;
}

void CControl::KeepPending(ReceivedBytes* received) const {
    if (received == nullptr) {
        return;
    }
    const int count = std::min(port_.GetRxCount(), kMaxFrameLength);
    for (int i = 0; i < count; ++i) {
        received->bytes[i] = port_.PeekRx(i);
    }
    received->length = count;
}

int CControl::Transact(const std::uint8_t* request, int requestLength, std::uint8_t* reply,
                       int replySize, ReceivedBytes* received) {
    if (received != nullptr) {
        received->length = 0;
    }
    if (!IsOpen() || request == nullptr || requestLength <= 0 || reply == nullptr) {
        return kLinkSendError;
    }
    if (port_.Cancelled()) {
        return kLinkCancelled;
    }
    // Whatever is left from an earlier, late or longer reply goes now.
    port_.Purge(kPurgeAll);
    if (port_.Write(request, requestLength, timings_.txTimeoutMs) == kSerialWriteTimeout) {
        return port_.Cancelled() ? kLinkCancelled : kLinkSendError;
    }

    using Clock = std::chrono::steady_clock;
    const auto wait = ReceiveWait();
    if (port_.WaitRx(0, Clock::now() + wait) == 0) {
        return port_.Cancelled() ? kLinkCancelled : kLinkReceiveTimeout;
    }
    // The first byte is the reply's length; it decides how much belongs to the reply.
    const int length = port_.PeekRx(0);
    if (length > replySize) {
        KeepPending(received);
        return kLinkLengthError;  // not read; the next purge discards it
    }
    if (length < kFrameOverhead) {
        KeepPending(received);
        return kLinkChecksumError;  // cannot be a frame
    }
    // Every arrival restarts the clock: the timeout bounds the silence between bytes.
    int seen = 0;
    for (int count = port_.GetRxCount(); count < length; count = port_.GetRxCount()) {
        seen = count;
        if (port_.WaitRx(seen, Clock::now() + wait) == seen) {
            KeepPending(received);
            return port_.Cancelled() ? kLinkCancelled : kLinkReceiveTimeout;
        }
    }
    // Exactly `length` bytes; anything after them stays for the next purge.
    port_.Read(reply, length);
    if (received != nullptr) {
        std::copy(reply, reply + length, received->bytes);
        received->length = length;
    }
    if (CheckSum(reply, length - 1) != reply[length - 1]) {
        return kLinkChecksumError;
    }
    return kLinkOk;
}

}  // namespace krn
