/*
 * Describes the controller's replies and records: the reply data length each command expects,
 * whether a received frame can answer a given request, the byte layout of point records and alarm
 * history entries, alarm texts from string resources and the table of I/O lines. ReplyFitsRequest
 * relies on ReplyDataLength for every command except point reads, whose allowed length depends on
 * the first point asked for. The point encoder and decoder use the same field offsets, so a record
 * packed by one unpacks by the other. Nothing here keeps state between calls.
 */
#include "link/commands.h"

#include <algorithm>

#include "resources/ids.h"
#include "resources/strings.h"

namespace krn {
namespace {

// One entry per bit of the I/O-state bytes, byte 0 to 2 and bit 0 to 7 in order; the only entry
// whose flag is false is byte 1, bit 7.
constexpr IoSignal kIoSignals[kIoStateLength * 8] = {
    {0, 0, "POSI0", true},   {0, 1, "POSI1", true},   {0, 2, "POSI2", true},
    {0, 3, "POSI3", true},   {0, 4, "POSI4", true},   {0, 5, "START", true},
    {0, 6, "APSEL", true},   {0, 7, "INLCK", true},   {1, 0, "POSO0", true},
    {1, 1, "POSO1", true},   {1, 2, "POSO2", true},   {1, 3, "POSO3", true},
    {1, 4, "POSO4", true},   {1, 5, "RORG", true},    {1, 6, "ZON", true},
    {1, 7, "未使用", false}, {2, 0, "READY", true},   {2, 1, "BUSY", true},
    {2, 2, "ALRM", true},    {2, 3, "INPOS", true},   {2, 4, "HOLD", true},
    {2, 5, "LED RUN", true}, {2, 6, "LED RDY", true}, {2, 7, "LED ALM", true},
};

}  // namespace

// Commands that answer with no data give 0; an unlisted code gives kReplyDataUnknown, which
// ReplyFitsRequest accepts at any length.
int ReplyDataLength(std::uint8_t command) {
    switch (command) {
        case CMD_STOP:
        case CMD_ORIGIN:
        case CMD_JOG_CLOSE:
        case CMD_JOG_OPEN:
        case CMD_MOVE_POINT:
        case CMD_SERVO:
        case CMD_WRITE_POINTS:
        case CMD_WRITE_PARAMS:
        case CMD_WRITE_PARAM:
        case CMD_INIT_POINTS:
        case CMD_INIT_PARAMS:
        case CMD_CLEAR_ALARM_HISTORY:
        case CMD_CLEAR_RUN_TIME:
            return 0;
        case CMD_VERSION:
            return kVersionLength;
        case CMD_POSITION:
            return kPositionLength;
        case CMD_READ_PARAM:
            return kParamWordLength;
        case CMD_ORIGIN_STATE:
        case CMD_SERVO_STATE:
        case CMD_ALARM_CODE:
            return 1;
        case CMD_READ_POINTS:
            return kPointsPerFrame * kPointRecordSize;  // at most; see ReplyFitsRequest
        case CMD_READ_PARAMS:
            return kParamBlockLength;
        case CMD_IO_STATE:
            return kIoStateLength;
        case CMD_ALARM_HISTORY:
            return kAlarmHistoryLength;
        default:
            return kReplyDataUnknown;
    }
}

bool ReplyFitsRequest(const std::uint8_t* request, int requestLength, const std::uint8_t* reply,
                      int replyLength, bool sameAddress) {
    // Frames shorter than four bytes cannot hold a whole header and checksum, so they never fit.
    constexpr int kOverhead = 4;  // length, address/status, command, checksum
    if (requestLength < kOverhead || replyLength < kOverhead) {
        return false;
    }
    if (sameAddress && reply[1] != request[1]) {
        return false;
    }
    const std::uint8_t command = request[2];
    const int data = replyLength - kOverhead;
    // A dataless reply carrying the command-error or resend bit fits any command, since it has no
    // data to check.
    if (data == 0 && (reply[2] & (STATUS_COMMAND_ERROR | STATUS_RESEND)) != 0) {
        return true;  // refused: no data to mistake for another request's
    }
    if (command == CMD_READ_POINTS) {
        if (requestLength != kOverhead + 1 || data % kPointRecordSize != 0) {
            return false;
        }
        const int first = request[3];
        const int records = data / kPointRecordSize;
        if (records == 0) {
            return true;  // the controller has no more points
        }
        // With first = 25 and 31 points, left is 7, so at most min(kPointsPerFrame, 7) records may
        // come, and the first data byte must repeat 25; a first point outside 1..31 gives left 0
        // and rejects any records.
        const int left = first >= 1 && first <= kPointCount ? kPointCount - first + 1 : 0;
        return records <= std::min(kPointsPerFrame, left) && reply[3] == first;
    }
    const int expected = ReplyDataLength(command);
    if (expected == kReplyDataUnknown || data == expected) {
        return true;
    }
    // A parameter block or alarm history may come short (the rest then reads as 0), but only
    // with a length no other command's reply has: not that of a single value, nor whole point
    // records.
    const bool block = command == CMD_READ_PARAMS || command == CMD_ALARM_HISTORY;
    // With a 64-byte block, 40 bytes passes, while 32 fails as two whole point records and 4 fails
    // as no longer than a version reply.
    return block && data > kVersionLength && data < expected && data % kPointRecordSize != 0;
}

// Byte fields are copied as they stand; the three 32-bit fields are read little-endian.
PointRecord DecodePointRecord(std::span<const std::uint8_t, kPointRecordSize> bytes) {
    const std::uint8_t* p = bytes.data();
    PointRecord r;
    r.number = p[kPointOffsetNumber];
    r.mode = p[kPointOffsetMode];
    r.moveAmount = GetLe32(p + kPointOffsetMoveAmount);
    r.speed = p[kPointOffsetSpeed];
    r.gripForce = p[kPointOffsetGripForce];
    r.zonRange1 = GetLe32(p + kPointOffsetZonRange1);
    r.zonRange2 = GetLe32(p + kPointOffsetZonRange2);
    return r;
}

std::array<std::uint8_t, kPointRecordSize> EncodePointRecord(const PointRecord& record) {
    // The zero start leaves every byte not covered by a field at 0.
    std::array<std::uint8_t, kPointRecordSize> out{};
    std::uint8_t* p = out.data();
    p[kPointOffsetNumber] = record.number;
    p[kPointOffsetMode] = record.mode;
    PutLe32(p + kPointOffsetMoveAmount, record.moveAmount);
    p[kPointOffsetSpeed] = record.speed;
    p[kPointOffsetGripForce] = record.gripForce;
    PutLe32(p + kPointOffsetZonRange1, record.zonRange1);
    PutLe32(p + kPointOffsetZonRange2, record.zonRange2);
    return out;
}

std::array<AlarmRecord, kAlarmRecordCount> DecodeAlarmHistory(
    std::span<const std::uint8_t, kAlarmHistoryLength> bytes) {
    std::array<AlarmRecord, kAlarmRecordCount> out{};
    for (int i = 0; i < kAlarmRecordCount; ++i) {
        // Each record is a little-endian 16-bit hour count, then minutes at byte 2 and the code at
        // byte 3.
        const std::uint8_t* p = bytes.data() + i * kAlarmRecordSize;
        out[i].hours = GetLe16(p);
        out[i].minutes = p[2];
        out[i].code = p[3];
    }
    return out;
}

QString AlarmText(int code) {
    // Codes outside 1..255 have no text; code 5, for example, loads the string at IDS_ALARM_BASE +
    // 5.
    if (code <= 0 || code > 0xFF) {
        return {};
    }
    return LoadString(ids::IDS_ALARM_BASE + code);
}

std::span<const IoSignal, kIoStateLength * 8> IoSignals() {
    return std::span<const IoSignal, kIoStateLength * 8>(kIoSignals);
}

}  // namespace krn
