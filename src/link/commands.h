// The controller's command set: command codes, status bits, the layouts of the replies and
// payloads, the alarm texts and the names of the I/O signals. All multi-byte values on the wire
// are little-endian.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <span>

#include "link/commandcodes.h"

namespace krn {

// ---- Sizes ------------------------------------------------------------------------------------
inline constexpr int kVersionLength = 6;
inline constexpr int kPositionLength = 4;
inline constexpr int kIoStateLength = 3;
inline constexpr int kParamWordLength = 2;
inline constexpr int kParamBlockLength = 64;  // 32 words, word n = parameter n
inline constexpr int kParamCount = 32;
inline constexpr int kPointsPerFrame = 15;  // 240 bytes, the largest payload in use
inline constexpr int kAlarmRecordSize = 4;
inline constexpr int kAlarmRecordCount = 16;
inline constexpr int kAlarmHistoryLength = kAlarmRecordSize * kAlarmRecordCount;
inline constexpr std::uint8_t kJogByte1 = 10;  // the two fixed bytes after a jog distance
inline constexpr std::uint8_t kJogByte2 = 100;
inline constexpr std::uint8_t kEmptyPointMode = 255;

// ---- Which frame answers which request ------------------------------------------------------
// The data a command's reply carries: a fixed length, or for CMD_READ_POINTS none or whole
// records. kReplyDataUnknown for a code outside the command set.
inline constexpr int kReplyDataUnknown = -1;
int ReplyDataLength(std::uint8_t command);

// Whether `reply` (a whole frame of `replyLength` bytes whose checksum is right) can be the reply
// to the request frame `request`. A frame that cannot is a late reply to an earlier request. It
// fits when its data have the length the command's reply has (a parameter block or alarm history
// may be shorter, with a length no other reply has); a reply of records also names the first point
// asked for in its first record and holds no more records than points are left. A
// reply without data that refuses the command (command error, or a request to send it again)
// fits any command. With `sameAddress` the reply must also carry the request's bus address.
bool ReplyFitsRequest(const std::uint8_t* request, int requestLength, const std::uint8_t* reply,
                      int replyLength, bool sameAddress);

// ---- Little-endian fields ---------------------------------------------------------------------
inline std::uint16_t GetLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int32_t GetLe32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
inline void PutLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
}

// ---- Point record: 16 bytes, records follow one another without gaps -------------------------
struct PointRecord {
    std::uint8_t number = 0;  // 1..31
    std::uint8_t mode = kEmptyPointMode;
    std::int32_t moveAmount = 0;  // 0.01 mm
    std::uint8_t speed = 0;       // %
    std::uint8_t gripForce = 0;   // %
    std::int32_t zonRange1 = 0;   // 0.01 mm
    std::int32_t zonRange2 = 0;   // 0.01 mm
};
inline constexpr int kPointOffsetNumber = 0;
inline constexpr int kPointOffsetMode = 1;
inline constexpr int kPointOffsetMoveAmount = 2;
inline constexpr int kPointOffsetSpeed = 6;
inline constexpr int kPointOffsetGripForce = 7;
inline constexpr int kPointOffsetZonRange1 = 8;
inline constexpr int kPointOffsetZonRange2 = 12;

PointRecord DecodePointRecord(std::span<const std::uint8_t, kPointRecordSize> bytes);
std::array<std::uint8_t, kPointRecordSize> EncodePointRecord(const PointRecord& record);

// ---- Alarm history: 16 records of 4 bytes, in the controller's order --------------------------
struct AlarmRecord {
    std::uint16_t hours = 0;  // cumulative running time at the alarm
    std::uint8_t minutes = 0;
    std::uint8_t code = 0;  // 0 = empty record
};
std::array<AlarmRecord, kAlarmRecordCount> DecodeAlarmHistory(
    std::span<const std::uint8_t, kAlarmHistoryLength> bytes);

// The text of an alarm code (string 11000 + code); empty for a code without one.
QString AlarmText(int code);

// ---- I/O state: byte 0 inputs, bytes 1 and 2 outputs, bit 0 first ----------------------------
struct IoSignal {
    int byte;
    int bit;
    const char* name;
    bool shown;  // false for the unused output bit
};
// Every bit of the three bytes, byte 0 bit 0 first.
std::span<const IoSignal, kIoStateLength * 8> IoSignals();

// The three I/O bytes as the lParam of UM_IO_STATUS (bits 0-7, 8-15, 16-23) and back.
inline std::intptr_t PackIoState(const std::uint8_t* bytes) {
    return static_cast<std::intptr_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16));
}
inline std::uint8_t IoStateByte(std::intptr_t packed, int byte) {
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(packed) >> (8 * byte)) & 0xFFu);
}

}  // namespace krn
