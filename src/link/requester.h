// Whoever takes one command at a time to the controller and gives back its reply: the link itself,
// or an owner that waits for the link in its own way (the desktop's window thread keeps painting
// meanwhile). The short reads every window needs are written once, on top of it.
#pragma once

#include <QString>
#include <cstdint>

namespace krn {

struct IMessageSink;

class IRequester {
public:
    virtual ~IRequester() = default;
    // One command and its reply; see CCommLink::Request.
    virtual int Request(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                        std::uint8_t* reply, int replyDataLength) = 0;
};

// Single-value reads: 0 or a link error code; the outputs are set only on success.
int ReadPosition(IRequester& link, std::int32_t* position, std::uint8_t* status);
int ReadOriginState(IRequester& link, std::uint8_t* state, std::uint8_t* status);
int ReadServoState(IRequester& link, std::uint8_t* servo, std::uint8_t* status);
// The version text: up to the first zero byte, at most six characters.
int ReadVersion(IRequester& link, QString* version);

// After a stop or servo command: reads the position until the controller no longer reports an
// operation in progress (at most kMotionEndReads times), posting UM_POSITION and UM_STATUS to
// `dialog`. Returns the result of the last read.
inline constexpr int kMotionEndReads = 10;
int WaitMotionEnd(IRequester& link, IMessageSink& dialog);

}  // namespace krn
