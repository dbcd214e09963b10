/*
 * Builds reply frames and turns a byte stream into frames. Checksum sums bytes modulo 256, and
 * BuildReply wraps a status and data with the length byte and checksum. FrameAssembler keeps one
 * partial frame, whose first byte gives its full length, and reports each finished, rejected or
 * timed-out frame as an Event. Callers pass each read with its time and call Expire at Deadline()
 * to drop a partial frame.
 */
#include "simframe.h"

#include <algorithm>

namespace krnsim {

std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    // Example: 04 01 10 sums to 0x15, and FF 02 gives 0x01.
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::vector<std::uint8_t> BuildReply(std::uint8_t address, std::uint8_t status,
                                     const std::vector<std::uint8_t>& data) {
    // Data beyond 251 bytes is cut so the length byte stays within 255. Two data bytes give a
    // length of 6.
    const std::size_t dataSize = std::min(data.size(), kMaxFrame - kMinFrame);
    std::vector<std::uint8_t> frame;
    frame.reserve(dataSize + kMinFrame);
    frame.push_back(static_cast<std::uint8_t>(dataSize + kMinFrame));
    frame.push_back(address);
    frame.push_back(status);
    frame.insert(frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(dataSize));
    frame.push_back(Checksum(frame.data(), frame.size()));
    return frame;
}

void FrameAssembler::Feed(const std::uint8_t* data, std::size_t count, Clock::time_point now,
                          std::vector<Event>& events) {
    if (count > 0) {
        // Only arriving bytes trigger this, so a stale partial frame is never joined with new
        // bytes.
        Expire(now, events);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = data[i];
        if (partial_.empty()) {
            // Only a first byte is checked: a value below 4 cannot be a frame length.
            if (byte < kMinFrame) {
                events.push_back({Kind::BadLength, {byte}, now, now});
                continue;
            }
            first_ = now;
        }
        partial_.push_back(byte);
        last_ = now;
        if (partial_.size() == partial_.front()) {
            // The last byte is the checksum, so the sum covers all bytes before it.
            const bool good = Checksum(partial_.data(), partial_.size() - 1) == partial_.back();
            events.push_back(
                {good ? Kind::Frame : Kind::BadChecksum, std::move(partial_), first_, last_});
            // A moved-from vector is left in an unspecified state, so it is emptied explicitly.
            partial_.clear();
        }
    }
}

void FrameAssembler::Expire(Clock::time_point now, std::vector<Event>& events) {
    if (!partial_.empty() && now - last_ > gap_) {
        events.push_back({Kind::Incomplete, std::move(partial_), first_, last_});
        partial_.clear();
    }
}

std::optional<Clock::time_point> FrameAssembler::Deadline() const {
    if (partial_.empty()) {
        return std::nullopt;
    }
    // One millisecond past the gap, because Expire needs now - last_ strictly greater than gap_.
    return last_ + gap_ + std::chrono::milliseconds(1);
}

}  // namespace krnsim
