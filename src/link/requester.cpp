/*
 * Builds the single-value reads and the end-of-motion wait on IRequester::Request. Each read sends
 * its command with no payload and asks for a fixed data length. On success it takes the status
 * from reply byte 2 and the data from byte 3 on. On failure it leaves the outputs untouched.
 * WaitMotionEnd repeats position reads, posting each position and status to the sink, until the
 * busy bit clears or the reads run out.
 */
#include "link/requester.h"

#include <cstring>
#include <thread>

#include "link/commandcodes.h"
#include "link/commands.h"
#include "link/control.h"
#include "link/messages.h"

namespace krn {
namespace {

// The controller reports no operation: a short rest before the next command.
constexpr std::chrono::milliseconds kRestAfterMotion{3};

// Shared by the origin-state and servo-state reads: one data byte, so the buffer is one byte plus
// the frame overhead.
int ReadByte(IRequester& link, std::uint8_t command, std::uint8_t* value, std::uint8_t* status) {
    std::uint8_t reply[1 + kFrameOverhead];
    const int result = link.Request(command, nullptr, 0, reply, 1);
    if (result == kLinkOk) {
        if (value != nullptr) {
            *value = reply[3];
        }
        if (status != nullptr) {
            *status = reply[2];
        }
    }
    return result;
}

}  // namespace

int ReadPosition(IRequester& link, std::int32_t* position, std::uint8_t* status) {
    std::uint8_t reply[kPositionLength + kFrameOverhead];
    const int result = link.Request(CMD_POSITION, nullptr, 0, reply, kPositionLength);
    if (result == kLinkOk) {
        if (position != nullptr) {
            *position = GetLe32(reply + 3);
        }
        if (status != nullptr) {
            *status = reply[2];
        }
    }
    return result;
}

int ReadOriginState(IRequester& link, std::uint8_t* state, std::uint8_t* status) {
    return ReadByte(link, CMD_ORIGIN_STATE, state, status);
}

int ReadServoState(IRequester& link, std::uint8_t* servo, std::uint8_t* status) {
    return ReadByte(link, CMD_SERVO_STATE, servo, status);
}

int ReadVersion(IRequester& link, QString* version) {
    std::uint8_t reply[kVersionLength + kFrameOverhead];
    const int result = link.Request(CMD_VERSION, nullptr, 0, reply, kVersionLength);
    if (result == kLinkOk && version != nullptr) {
        const char* text = reinterpret_cast<const char*>(reply + 3);
        // strnlen stops at kVersionLength, so a version that fills the field with no zero byte is
        // cut there and not read past its data.
        const auto length = static_cast<qsizetype>(::strnlen(text, kVersionLength));
        *version = QString::fromLatin1(text, length);
    }
    return result;
}

int WaitMotionEnd(IRequester& link, IMessageSink& dialog) {
    int result = kLinkOk;
    bool anyRead = false;
    std::uint8_t status = 0;
    for (int i = 0; i < kMotionEndReads; ++i) {
        std::int32_t position = 0;
        std::uint8_t readStatus = 0;
        result = ReadPosition(link, &position, &readStatus);
        if (result == kLinkOk) {
            dialog.Post(UM_POSITION, position);
            status = readStatus;
            anyRead = true;
        }
        // Only a failed first read ends the wait without posting anything. After one success, a
        // failed read reposts the last good status and the loop goes on, counting it as one of the
        // kMotionEndReads.
        if (!anyRead) {
            break;
        }
        dialog.Post(UM_STATUS, status);
        // For example: read 1 is busy, read 2 times out and reposts the busy status, read 3 is not
        // busy. That rests 3 ms and returns kLinkOk.
        if ((status & STATUS_BUSY) == 0) {
            std::this_thread::sleep_for(kRestAfterMotion);
            break;
        }
    }
    // After kMotionEndReads busy replies, this is kLinkOk although the controller still reported
    // busy; a failed last read returns its error even after earlier successes.
    return result;
}

}  // namespace krn
