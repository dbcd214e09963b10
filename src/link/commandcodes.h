// The controller's command codes, the bits of the status byte of its replies and the size of its
// point table. Constants only, so that code outside the link (the document and its transfers) can
// name them without the link itself.
#pragma once

#include <cstdint>

namespace krn {

// ---- The point table, shared by the document and the link ------------------------------------
inline constexpr int kPointCount = 31;       // points 1..31 at indexes 0..30
inline constexpr int kPointRecordSize = 16;  // one point as the controller stores it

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

}  // namespace krn
