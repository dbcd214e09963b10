#include "data/blockreads.h"

#include <algorithm>
#include <array>
#include <span>

#include "data/framelink.h"
#include "link/commandcodes.h"

namespace krn {
namespace {

// A controller that answers with one of these has not carried out the command: a command error,
// or a resend request still standing after the last resend.
constexpr std::uint8_t kRefusedStatus = STATUS_COMMAND_ERROR | STATUS_RESEND;

}  // namespace

int AskController(IFrameLink& frame, std::uint8_t command, const std::uint8_t* payload,
                  int payloadLength, std::uint8_t* reply, int replyDataLength) {
    const int result = frame.Request(command, payload, payloadLength, reply, replyDataLength);
    if (result != 0) {
        return result;
    }
    // The link reports only transport failures; a refused command still comes back as 0, and its
    // reply carries no data to take.
    return (reply[replyframe::kStatusOffset] & kRefusedStatus) != 0 ? kBlockCommandRefused : 0;
}

int ReadControllerParams(IFrameLink& frame, CParamData* params) {
    std::array<std::uint8_t, kParamBlockSize + replyframe::kFrameBytes> reply{};
    const int result =
        AskController(frame, CMD_READ_PARAMS, nullptr, 0, reply.data(), kParamBlockSize);
    if (result == 0) {
        UnpackParamBlock(std::span<const std::uint8_t, kParamBlockSize>(
                             reply.data() + replyframe::kDataOffset, kParamBlockSize),
                         params);
    }
    return result;
}

int ReadControllerPoints(IFrameLink& frame, PointTable* points, bool progress) {
    for (int first = 1; first <= kPointCount; first += kPointsPerBlock) {
        if (progress) {
            frame.UpdateProgress(QString(), first);
        }
        const auto payload = static_cast<std::uint8_t>(first);
        std::array<std::uint8_t, kPointBlockBytes + replyframe::kFrameBytes> reply{};
        const int result =
            AskController(frame, CMD_READ_POINTS, &payload, 1, reply.data(), kPointBlockBytes);
        if (result != 0) {
            return result;
        }
        // The length byte tells how many records came; the link never lets it exceed the buffer,
        // and the count is bounded by the block size all the same.
        const int count =
            std::min((reply[0] - replyframe::kFrameBytes) / kPointRecordSize, kPointsPerBlock);
        if (count < 1) {
            return 0;  // the controller has no more points: the rest stay as they are
        }
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* record =
                reply.data() + replyframe::kDataOffset + i * kPointRecordSize;
            const int number = record[0];
            if (number < 1 || number > kPointCount) {
                break;  // a record that names no point ends this reply
            }
            UnpackPointRecord(
                std::span<const std::uint8_t, kPointRecordSize>(record, kPointRecordSize),
                &(*points)[static_cast<size_t>(number - 1)]);
        }
    }
    return 0;
}

}  // namespace krn
