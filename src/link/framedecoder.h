// The frames of the bus in words: the command by its name in the command set, the status bits of
// a reply by name, what a short payload or reply means (parameter number and value, point number,
// jog direction and distance, position, ...) and what is wrong with a bad frame. The trace of
// krnt20ctl and the traffic monitor window both read frames through here.
#pragma once

#include <QString>
#include <cstdint>

#include "link/frameobserver.h"

namespace krn {

// "CMD_POSITION" for 0x41; empty for a code the command set does not have.
QString CommandName(std::uint8_t code);
// The names of the set bits of a status byte, lowest bit first, separated by blanks; empty for 0.
QString StatusBitNames(std::uint8_t status);

struct FrameDescription {
    QString address;  // the request's bus address, "%02X"
    QString command;  // CommandName, or the code and "未定義" for an unknown one
    QString status;   // a reply's status byte in hex and its bits' names; empty for a request or
                      // when no status byte arrived
    QString meaning;  // what the payload or the reply's data say, when short enough
    QString problem;  // what is wrong with the frame; empty when nothing is
    // Polling or alarm query, retry and resend number, problem, meaning and reply time, as one
    // line.
    QString remark;
};

FrameDescription DescribeFrame(const FrameEvent& event);
// The frame's bytes in hex, separated by blanks.
QString FrameHex(const FrameEvent& event);
// "送信" or "受信".
QString DirectionText(FrameDirection direction);
// Seconds from `originUs` to `timeUs`, with microseconds.
QString FrameTimeText(std::int64_t timeUs, std::int64_t originUs);
// One line of a trace: time, direction, hex ("-" for no bytes), then address, command, status and
// remark.
QString TraceLine(const FrameEvent& event, std::int64_t originUs);
// The same line from its parts, for frames already put into words.
QString TraceLine(const QString& time, FrameDirection direction, const QString& hex,
                  const FrameDescription& description);
// True when the frame shows that something went wrong: a retry or a resend, a failed exchange, or
// a reply that asks for the request again or reports an error or an alarm.
bool FrameHasTrouble(const FrameEvent& event);

}  // namespace krn
