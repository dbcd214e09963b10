// The inside of one virtual controller: its memory, its motion and how it answers a frame.
// Only the bus and the controller's own methods use this.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "simframe.h"
#include "virtualbus.h"

namespace krnsim {

// Command codes of the controller.
enum Command : std::uint8_t {
    kCmdStop = 0x10,
    kCmdOrigin = 0x11,
    kCmdJogClose = 0x12,
    kCmdJogOpen = 0x13,
    kCmdMovePoint = 0x1A,
    kCmdServo = 0x31,
    kCmdVersion = 0x40,
    kCmdPosition = 0x41,
    kCmdReadParam = 0x43,
    kCmdOriginState = 0x45,
    kCmdServoState = 0x46,
    kCmdAlarmCode = 0x47,
    kCmdReadPoints = 0x50,
    kCmdReadParams = 0x51,
    kCmdIoState = 0x52,
    kCmdAlarmHistory = 0x53,
    kCmdWritePoints = 0x60,
    kCmdWriteParams = 0x61,
    kCmdWriteParam = 0x62,
    kCmdInitPoints = 0x71,
    kCmdInitParams = 0x72,
    kCmdClearAlarmHistory = 0x73,
    kCmdClearRunTime = 0x74,
};

// Status byte bits.
enum StatusBit : std::uint8_t {
    kStatusBusy = 0x01,
    kStatusOutOfPosition = 0x02,
    kStatusServoOff = 0x04,
    kStatusAlarmCode = 0x08,
    kStatusResend = 0x10,
    kStatusCommandError = 0x20,
    kStatusAlarm = 0x40,
};

// Alarm codes the controller raises by itself.
enum AlarmCode : std::uint8_t {
    kAlarmSoftLimit = 32,
    kAlarmNoOrigin = 35,
    kAlarmServoOff = 36,
    kAlarmNoPoint = 38,
};

inline constexpr int kPointCount = 31;
inline constexpr std::size_t kPointRecordSize = 16;
inline constexpr std::size_t kPointsPerFrame = 15;
inline constexpr std::size_t kHistoryRecords = 16;

// What the bus is to send for one request.
struct ReplyPlan {
    bool silent = false;                 // send nothing
    std::vector<std::uint8_t> bytes;     // the reply as it goes on the line (faults applied)
    std::chrono::milliseconds delay{0};  // extra delay before the reply (Delay fault)
    int commTiming = 0;                  // the controller's COMMTIMING, ms
};

struct VirtualController::Impl {
    struct Motion {
        enum class Kind { Jog, Point, Origin };
        bool active = false;
        Kind kind = Kind::Jog;
        std::int32_t from = 0;
        std::int32_t to = 0;  // where the travel ends (target, soft limit or workpiece)
        Clock::time_point start{};
        Clock::time_point travelEnd{};
        Clock::time_point end{};  // travel plus settle
        std::uint8_t alarmAtEnd = 0;
        bool holdAtEnd = false;
        int pointAtEnd = 0;
    };
    struct FaultSlot {
        int remaining = 0;  // frames still affected; -1 = until cleared
        int arg = 0;
    };
    struct Workpiece {
        bool present = true;
        bool atMiddle = true;  // in the middle of the soft limits unless placed
        std::int32_t position = 0;
        int forceNeeded = 30;
    };

    Impl(int address, int typeCode, std::string settingIni);

    // Answers one request frame (checksum already checked) received at `now`.
    ReplyPlan Handle(const std::vector<std::uint8_t>& frame, Clock::time_point now);

    // Everything below is called with `mutex` held.
    void Update(Clock::time_point now);
    std::uint8_t Status(Clock::time_point now) const;
    std::array<std::uint8_t, 3> Io(Clock::time_point now) const;
    bool OutOfPosition(Clock::time_point now) const;
    std::pair<std::int32_t, std::int32_t> StrokeEnds() const;  // lower, upper
    int Word(int number) const;                                // unsigned 16-bit word
    int SignedWord(int number) const;                          // sign-extended 16-bit word
    void PutWord(int number, int value);
    void Raise(std::uint8_t code, Clock::time_point now);
    void StopMotion(Clock::time_point now);
    std::int32_t CurrentPosition(Clock::time_point now) const;
    std::chrono::minutes RunTime(Clock::time_point now) const;
    bool AlarmBlocksMove();
    bool Execute(std::uint8_t command, const std::uint8_t* payload, std::size_t size,
                 Clock::time_point now, std::vector<std::uint8_t>& data);
    bool ExecuteMove(std::uint8_t command, const std::uint8_t* payload, Clock::time_point now);
    void StartMove(Motion::Kind kind, std::int32_t target, int percent, int gripForce,
                   Clock::time_point now);
    void StartOrigin(Clock::time_point now);
    bool MovePoint(int number, int speed, Clock::time_point now);
    std::int32_t FullSpeed() const;  // 0.01 mm/s at 100 %
    int CloseSign() const;
    bool LimitsActive() const;

    mutable std::mutex mutex;
    std::condition_variable motionChanged;

    const int address;
    const int typeCode;
    const std::string settingIni;
    std::array<std::uint8_t, 64> params{};
    std::array<std::array<std::uint8_t, kPointRecordSize>, kPointCount> points{};
    std::string version = "T20V13";
    std::int32_t position = 0;
    std::int32_t target = 0;
    bool originDone = false;
    bool servoOn = true;
    bool holding = false;
    std::uint8_t alarm = 0;
    std::array<std::uint8_t, kHistoryRecords * 4> history{};
    Clock::time_point runBase;
    std::uint8_t inputs = 0;
    std::uint8_t pointOutput = 0;  // POSO0..4: the point reached last
    bool zoneMode = false;         // the last point move drives ZON
    std::int32_t zone1 = 0;
    std::int32_t zone2 = 0;
    Motion motion;
    std::array<FaultSlot, 7> faults{};
    int heldWord = -1;  // HoldParamWord: the word that keeps heldValue
    int heldValue = 0;
    Workpiece workpiece;
};

}  // namespace krnsim
