// Frames as the controller sees them: length byte, address, command or status, payload or data,
// checksum. The bus collects bytes into frames here and builds its replies here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace krnsim {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kMinFrame = 4;  // length, address, command or status, checksum
inline constexpr std::size_t kMaxFrame = 255;

// Low 8 bits of the plain sum of the bytes (no seed, no complement).
std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count);

// A reply frame: length, address, status, data, checksum. `data` holds at most 251 bytes.
std::vector<std::uint8_t> BuildReply(std::uint8_t address, std::uint8_t status,
                                     const std::vector<std::uint8_t>& data);

// Collects the bytes read from the line into frames.
class FrameAssembler {
public:
    enum class Kind {
        Frame,        // a complete frame with a correct checksum
        BadChecksum,  // a complete frame whose checksum does not match (dropped)
        BadLength,    // a length byte below 4 (dropped on its own)
        Incomplete,   // a partial frame whose next byte did not come within the gap (dropped)
    };
    struct Event {
        Kind kind;
        std::vector<std::uint8_t> bytes;
        Clock::time_point firstByte;  // when the frame's first byte was read
        Clock::time_point lastByte;   // when its last byte was read
    };

    explicit FrameAssembler(Clock::duration gap) : gap_(gap) {}

    // Takes bytes read at `now`; a partial frame older than the gap is dropped first.
    void Feed(const std::uint8_t* data, std::size_t count, Clock::time_point now,
              std::vector<Event>& events);
    // Drops the partial frame if its gap has run out by `now`.
    void Expire(Clock::time_point now, std::vector<Event>& events);
    // When the partial frame will be dropped, if there is one.
    std::optional<Clock::time_point> Deadline() const;

private:
    Clock::duration gap_;
    std::vector<std::uint8_t> partial_;
    Clock::time_point first_{};
    Clock::time_point last_{};
};

}  // namespace krnsim
