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
    drainFrom_.reset();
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

void CControl::Discard(int count, IReplyFilter* filter) {
    std::uint8_t bytes[kMaxFrameLength];
    while (count > 0) {
        const int taken = port_.Read(bytes, std::min(count, kMaxFrameLength));
        if (taken <= 0) {
            return;
        }
        if (filter != nullptr) {
            filter->Discarded(bytes, taken);
        }
        count -= taken;
    }
}

bool CControl::Drain(IReplyFilter* filter) {
    if (!drainFrom_) {
        return !port_.Cancelled();
    }
    using Clock = std::chrono::steady_clock;
    const auto guard = std::min(ReceiveWait(), std::chrono::milliseconds(kDrainGuardMax));
    // Bytes that keep coming stretch the drain (a long reply still on the wire), but never past
    // a second guard time.
    auto until = *drainFrom_ + guard;
    const auto last = until + guard;
    drainFrom_.reset();
    for (;;) {
        if (port_.Cancelled()) {
            return false;
        }
        if (port_.Gone()) {
            return true;  // nothing more comes from a device that is not there
        }
        const int count = port_.GetRxCount();
        if (count > 0) {
            Discard(count, filter);
            until = std::min(last, std::max(until, Clock::now() + kDrainQuiet));
        }
        if (Clock::now() >= until) {
            return true;
        }
        port_.WaitRx(0, until);
    }
}

int CControl::Transact(const std::uint8_t* request, int requestLength, std::uint8_t* reply,
                       int replySize, ReceivedBytes* received, IReplyFilter* filter) {
    if (received != nullptr) {
        received->length = 0;
    }
    if (!IsOpen() || request == nullptr || requestLength <= 0 || reply == nullptr) {
        return kLinkSendError;
    }
    if (port_.Cancelled()) {
        return kLinkCancelled;
    }
    // A reply that was late for the last request must not arrive as this one's.
    if (!Drain(filter)) {
        return kLinkCancelled;
    }
    const int result = Exchange(request, requestLength, reply, replySize, received, filter);
    if (result == kLinkReceiveTimeout || result == kLinkLengthError ||
        result == kLinkChecksumError) {
        // What had come belongs to this failure (and `received` has it); what comes from now on
        // is drained before the next transaction.
        port_.Purge(kPurgeAll);
        drainFrom_ = std::chrono::steady_clock::now();
    }
    return result;
}

int CControl::Exchange(const std::uint8_t* request, int requestLength, std::uint8_t* reply,
                       int replySize, ReceivedBytes* received, IReplyFilter* filter) {
    // Whatever is left from an earlier, late or longer reply goes now (told to the filter first,
    // when it tells anyone).
    if (filter != nullptr && filter->TellsDiscarded() && port_.GetRxCount() > 0) {
        Discard(port_.GetRxCount(), filter);
    }
    port_.Purge(kPurgeAll);
    if (port_.Write(request, requestLength, timings_.txTimeoutMs) == kSerialWriteTimeout) {
        return port_.Cancelled() ? kLinkCancelled : kLinkSendError;
    }

    using Clock = std::chrono::steady_clock;
    const auto wait = ReceiveWait();
    for (int stale = 0;; ++stale) {
        // (WaitRx returns at once when the buffer holds bytes already.)
        if (port_.WaitRx(0, Clock::now() + wait) == 0) {
            return port_.Cancelled() ? kLinkCancelled : kLinkReceiveTimeout;
        }
        // The first byte is the reply's length; it decides how much belongs to the reply.
        const int length = port_.PeekRx(0);
        if (length > replySize) {
            KeepPending(received);
            return kLinkLengthError;  // not read; the drain and the next purge discard it
        }
        if (length < kFrameOverhead) {
            KeepPending(received);
            return kLinkChecksumError;  // cannot be a frame
        }
        // Every arrival restarts the clock: the timeout bounds the silence between bytes.
        for (int count = port_.BufferedCount(); count < length;) {
            const int more = port_.WaitRx(count, Clock::now() + wait);
            if (more == count) {
                KeepPending(received);
                return port_.Cancelled() ? kLinkCancelled : kLinkReceiveTimeout;
            }
            count = more;
        }
        // Exactly `length` bytes; anything after them stays for the next frame or purge.
        port_.Read(reply, length);
        if (received != nullptr) {
            std::copy(reply, reply + length, received->bytes);
            received->length = length;
        }
        if (CheckSum(reply, length - 1) != reply[length - 1]) {
            return kLinkChecksumError;
        }
        if (filter == nullptr || filter->Fits(reply, length)) {
            return kLinkOk;
        }
        // A late reply to an earlier request: not this one's. The wait goes on.
        filter->Discarded(reply, length);
        std::fill(reply, reply + length, std::uint8_t{0});
        if (received != nullptr) {
            received->length = 0;
        }
        if (stale + 1 >= kMaxStaleFrames) {
            return kLinkReceiveTimeout;
        }
    }
}

}  // namespace krn
