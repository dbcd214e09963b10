// The controller's command set: command codes, status bits, the layouts of the replies and
// payloads, the alarm texts and the names of the I/O signals. All multi-byte values on the wire
// are little-endian.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <span>

namespace krn {

// ---- Command codes (byte 2 of a request) ------------------------------------------------------
inline constexpr std::uint8_t CMD_STOP = 0x10;
inline constexpr std::uint8_t CMD_ORIGIN = 0x11;
inline constexpr std::uint8_t CMD_JOG_CLOSE = 0x12;      // payload: distance (0.01 mm), 10, 100
inline constexpr std::uint8_t CMD_JOG_OPEN = 0x13;       // payload: distance (0.01 mm), 10, 100
inline constexpr std::uint8_t CMD_MOVE_POINT = 0x1A;     // payload: point number 1..31, speed %
inline constexpr std::uint8_t CMD_SERVO = 0x31;          // payload: 1 on, 0 off
inline constexpr std::uint8_t CMD_VERSION = 0x40;        // data: 6 characters
inline constexpr std::uint8_t CMD_POSITION = 0x41;       // data: signed 32-bit, 0.01 mm
inline constexpr std::uint8_t CMD_READ_PARAM = 0x43;     // payload: number; data: 16-bit value
inline constexpr std::uint8_t CMD_ORIGIN_STATE = 0x45;   // data: 1 byte, non-zero = origin done
inline constexpr std::uint8_t CMD_SERVO_STATE = 0x46;    // data: 1 byte, non-zero = servo on
inline constexpr std::uint8_t CMD_ALARM_CODE = 0x47;     // data: alarm code (sent automatically)
inline constexpr std::uint8_t CMD_READ_POINTS = 0x50;    // payload: first point; data: records
inline constexpr std::uint8_t CMD_READ_PARAMS = 0x51;    // data: 64-byte parameter block
inline constexpr std::uint8_t CMD_IO_STATE = 0x52;       // data: 3 bytes of I/O lines
inline constexpr std::uint8_t CMD_ALARM_HISTORY = 0x53;  // data: 16 records of 4 bytes
inline constexpr std::uint8_t CMD_WRITE_POINTS = 0x60;   // payload: 1..15 point records
inline constexpr std::uint8_t CMD_WRITE_PARAMS = 0x61;   // payload: 64-byte parameter block
inline constexpr std::uint8_t CMD_WRITE_PARAM = 0x62;    // payload: number, value low, value high
inline constexpr std::uint8_t CMD_INIT_POINTS = 0x71;
inline constexpr std::uint8_t CMD_INIT_PARAMS = 0x72;  // payload: actuator type code, 16-bit
inline constexpr std::uint8_t CMD_CLEAR_ALARM_HISTORY = 0x73;
inline constexpr std::uint8_t CMD_CLEAR_RUN_TIME = 0x74;

// ---- Status byte (byte 2 of every reply) -------------------------------------------------------
inline constexpr std::uint8_t STATUS_BUSY = 0x01;          // operation in progress
inline constexpr std::uint8_t STATUS_OUT_OF_RANGE = 0x02;  // outside the in-position range
inline constexpr std::uint8_t STATUS_SERVO_OFF = 0x04;
inline constexpr std::uint8_t STATUS_ALARM_CODE = 0x08;  // an alarm code can be read
inline constexpr std::uint8_t STATUS_RESEND = 0x10;      // send the request again
inline constexpr std::uint8_t STATUS_COMMAND_ERROR = 0x20;
inline constexpr std::uint8_t STATUS_ALARM = 0x40;
inline constexpr std::uint8_t STATUS_COMM_ERROR = 0x80;  // set by the program: exchange failed
// A reply with any of these is final: no resend follows.
inline constexpr std::uint8_t kFinalStatusMask =
    STATUS_COMM_ERROR | STATUS_ALARM | STATUS_COMMAND_ERROR | STATUS_ALARM_CODE;

// ---- Sizes ------------------------------------------------------------------------------------
inline constexpr int kVersionLength = 6;
inline constexpr int kPositionLength = 4;
inline constexpr int kIoStateLength = 3;
inline constexpr int kParamWordLength = 2;
inline constexpr int kParamBlockLength = 64;  // 32 words, word n = parameter n
inline constexpr int kParamCount = 32;
inline constexpr int kPointRecordSize = 16;
inline constexpr int kPointsPerFrame = 15;  // 240 bytes, the largest payload in use
inline constexpr int kPointCount = 31;
inline constexpr int kAlarmRecordSize = 4;
inline constexpr int kAlarmRecordCount = 16;
inline constexpr int kAlarmHistoryLength = kAlarmRecordSize * kAlarmRecordCount;
inline constexpr std::uint8_t kJogByte1 = 10;  // the two fixed bytes after a jog distance
inline constexpr std::uint8_t kJogByte2 = 100;
inline constexpr std::uint8_t kEmptyPointMode = 255;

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
