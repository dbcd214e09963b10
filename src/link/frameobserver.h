// What the link tells an observer about the traffic on the bus: every request frame as it goes out
// and, for each, what came back (a whole reply, or as much of one as arrived before the exchange
// failed), and before it any late frame that was discarded as not this request's. The link calls
// the observer on the thread that is on the line (its own, or a caller's whose request found the
// line free), one at a time; an observer that wants to look at the frames elsewhere hands them
// over through a CFrameQueue.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "link/control.h"

namespace krn {

enum class FrameDirection : std::uint8_t { Sent, Received };

struct FrameEvent {
    // Monotonic clock, microseconds (steady_clock since its epoch): only differences mean anything.
    std::int64_t timeUs = 0;
    // Received: microseconds from just before the request went out until the outcome was known.
    std::int64_t elapsedUs = 0;
    FrameDirection direction = FrameDirection::Sent;
    // The request this frame belongs to; a reply's own address byte is in `bytes`.
    std::uint8_t address = 0;
    std::uint8_t command = 0;
    // 1 for the first try of a pass, 2.. for its retries.
    std::uint8_t attempt = 1;
    // 0 for the first pass, n for the n-th time the request was sent again on a resend request.
    std::uint8_t resend = 0;
    bool poll = false;        // part of the idle polling (I/O state, position, their alarm query)
    bool alarmQuery = false;  // the alarm code query the link sends by itself
    // Received: bytes that were discarded, not taken as the reply: a late reply to an earlier
    // request, or what the line was drained of after a failed exchange. Their result is kLinkOk.
    bool stale = false;
    // Received: the transaction's result, kLinkOk or -1..-4. Sent: kLinkOk.
    std::int8_t result = kLinkOk;
    // Received: the longest reply the request allowed (data length + 4).
    std::uint8_t replySize = 0;
    // How many of `bytes` hold the frame: the whole request; the whole reply; or what arrived
    // before a timeout, a length byte out of range or a failed send (possibly nothing).
    std::uint8_t length = 0;
    std::array<std::uint8_t, kMaxFrameLength> bytes{};
};

inline std::int64_t FrameClockMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class IFrameObserver {
public:
    virtual ~IFrameObserver() = default;
    // Called on the thread on the line for every frame, in order. It must return at once: no
    // waiting, no locks another thread may hold for long, no I/O.
    virtual void OnFrame(const FrameEvent& event) noexcept = 0;
};

// What a watcher of the traffic is given: the link, or whoever owns it, reduced to attaching an
// observer.
class IFrameSource {
public:
    virtual ~IFrameSource() = default;
    // `observer` receives every frame from now on; nullptr stops it. Once this returns, the
    // previous observer is no longer called.
    virtual void SetFrameObserver(IFrameObserver* observer) = 0;
};

}  // namespace krn
