/*
 * Models one controller's behaviour behind VirtualController::Impl: a 64-byte parameter block read
 * as 16-bit little-endian words, a table of point records, a 64-byte alarm history and a single
 * Motion. Handle() is the entry from the bus. Under the controller mutex it first settles a
 * finished motion with Update(), applies the fault counters, then runs Execute(), which checks the
 * payload size and dispatches reads, writes and moves, and finally builds the reply from the
 * resulting status. Moves pass through ExecuteMove() and MovePoint() or StartOrigin() to
 * StartMove(), which fixes the end point, the soft-limit clamp, any workpiece grip and the timing.
 * The position during a move is interpolated when asked for, not advanced by a timer.
 */
#include <algorithm>
#include <climits>
#include <cstring>

#include "simcontroller.h"
#include "simini.h"

namespace krnsim {
namespace {

using std::chrono::milliseconds;

// The origin return searches its reference mark for this long after it reached the end.
constexpr milliseconds kOriginSearch{200};
// Speed at 100 % when the motor parameters cannot give one: 10 mm/s.
constexpr std::int32_t kFallbackSpeed = 1000;

// Parameter numbers the controller itself looks at.
enum Param : int {
    kParamSoftLimitPlus = 1,
    kParamSoftLimitMinus = 2,
    kParamStroke = 3,
    kParamOrgDirection = 5,
    kParamOrgSpeed = 6,
    kParamProgramMaxSpeed = 9,
    kParamHoldSpeed = 10,
    kParamPositionEndPulse = 13,
    kParamCommTiming = 21,
    kParamMotorPulse = 27,
    kParamRevDistance = 28,
    kParamActuMaxSpeed = 30,
};

// A point whose mode byte holds this value is empty; MovePoint has no case for it, so moving to it
// raises kAlarmNoPoint.
constexpr std::uint8_t kEmptyMode = 255;

// Reads the four bytes little-endian as an unsigned value and reinterprets it, so FF FF FF FF
// gives -1.
std::int32_t GetInt32(const std::uint8_t* p) {
    const std::uint32_t u =
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(u);
}

// Appends the value low byte first, matching GetInt32.
void PutInt32(std::vector<std::uint8_t>& out, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((u >> shift) & 0xFF));
    }
}

// A position plus a travel, held at the ends of the 32-bit range: both come from the line.
std::int32_t Offset(std::int32_t position, std::int32_t travel) {
    // Example: 2,147,483,000 plus 1,000 is summed in 64 bits and held at INT32_MAX
    // (2,147,483,647).
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{position} + travel, INT32_MIN, INT32_MAX));
}

// Byte 0 carries the point number, byte 1 the empty mode, and every other byte is zero.
std::array<std::uint8_t, kPointRecordSize> EmptyPoint(int number) {
    std::array<std::uint8_t, kPointRecordSize> record{};
    record[0] = static_cast<std::uint8_t>(number);
    record[1] = kEmptyMode;
    return record;
}

// Payload size a command must carry; -1 for the point write, whose size varies.
int PayloadSize(std::uint8_t command, bool* known) {
    *known = true;
    // An unknown command sets *known to false, and Execute then answers it as a command error.
    switch (command) {
        case kCmdStop:
        case kCmdOrigin:
        case kCmdVersion:
        case kCmdPosition:
        case kCmdOriginState:
        case kCmdServoState:
        case kCmdAlarmCode:
        case kCmdReadParams:
        case kCmdIoState:
        case kCmdAlarmHistory:
        case kCmdInitPoints:
        case kCmdClearAlarmHistory:
        case kCmdClearRunTime:
            return 0;
        case kCmdServo:
        case kCmdReadParam:
        case kCmdReadPoints:
            return 1;
        case kCmdMovePoint:
        case kCmdInitParams:
            return 2;
        case kCmdJogClose:
        case kCmdJogOpen:
        case kCmdWriteParam:
            return 3;
        case kCmdWriteParams:
            return 64;
        case kCmdWritePoints:
            return -1;
        default:
            *known = false;
            return 0;
    }
}

// Only these modes pass the point's force to StartMove; every other mode passes -1, so the
// workpiece is ignored for them.
bool IsGripMode(std::uint8_t mode) {
    return mode == 'C' || mode == 'O' || mode == 'J' || mode == 'K' || mode == 'G' || mode == 'H';
}

}  // namespace

// The parameters come from setting.ini for the given type, and runBase makes the running time
// count from construction.
VirtualController::Impl::Impl(int address_, int typeCode_, std::string settingIni_)
    : address(address_),
      typeCode(typeCode_),
      settingIni(std::move(settingIni_)),
      runBase(Clock::now()) {
    params = InitialParamBlock(SettingIni::Load(settingIni), typeCode);
    for (int n = 1; n <= kPointCount; ++n) {
        points[static_cast<std::size_t>(n - 1)] = EmptyPoint(n);
    }
}

// Word n is bytes 2n (low) and 2n+1 (high), so COMMTIMING (word 21) sits in bytes 42 and 43;
// callers keep n within 0..31.
int VirtualController::Impl::Word(int number) const {
    const auto i = static_cast<std::size_t>(number) * 2;
    return params[i] | (params[i + 1] << 8);
}

// Reinterprets the word as 16-bit signed, so 0xFFFF reads as -1.
int VirtualController::Impl::SignedWord(int number) const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(Word(number)));
}

void VirtualController::Impl::PutWord(int number, int value) {
    const auto i = static_cast<std::size_t>(number) * 2;
    params[i] = static_cast<std::uint8_t>(value & 0xFF);
    params[i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

std::chrono::minutes VirtualController::Impl::RunTime(Clock::time_point now) const {
    return std::chrono::duration_cast<std::chrono::minutes>(now - runBase);
}

// A code of 0, or the code already active, is ignored, so repeating an alarm adds no second
// history entry. History records are 4 bytes each, newest first: the memmove shifts the older ones
// down and drops the oldest. Example: after 125 minutes of running the new record holds hours 2
// (low byte, then high byte), minute 5, and the code.
void VirtualController::Impl::Raise(std::uint8_t code, Clock::time_point now) {
    if (code == 0 || code == alarm) {
        return;
    }
    alarm = code;
    const auto minutes = RunTime(now).count();
    const auto hours = static_cast<std::uint16_t>(std::min<long long>(minutes / 60, 0xFFFF));
    std::memmove(history.data() + 4, history.data(), history.size() - 4);
    history[0] = static_cast<std::uint8_t>(hours & 0xFF);
    history[1] = static_cast<std::uint8_t>(hours >> 8);
    history[2] = static_cast<std::uint8_t>(minutes % 60);
    history[3] = code;
}

// Interpolates linearly from `from` to `to`: a move from 0 to 1000 with 1 s of travel reads 250 at
// 0.25 s. From travelEnd until the settle ends it already reads `to`. The difference is taken in
// 64 bits so that opposite extremes do not overflow.
std::int32_t VirtualController::Impl::CurrentPosition(Clock::time_point now) const {
    if (!motion.active) {
        return position;
    }
    if (now >= motion.travelEnd) {
        return motion.to;
    }
    const double span = std::chrono::duration<double>(motion.travelEnd - motion.start).count();
    const double done = std::chrono::duration<double>(now - motion.start).count();
    const double fraction = span > 0 ? std::clamp(done / span, 0.0, 1.0) : 1.0;
    return motion.from + static_cast<std::int32_t>(
                             static_cast<double>(std::int64_t{motion.to} - motion.from) * fraction);
}

// A motion is finished only once `end`, which includes the settle or origin search, has passed, so
// Busy holds through the settle. The point output is lit only when the move ended without an
// alarm.
void VirtualController::Impl::Update(Clock::time_point now) {
    if (!motion.active || now < motion.end) {
        return;
    }
    motion.active = false;
    position = motion.to;
    if (motion.kind == Motion::Kind::Origin) {
        originDone = true;
        // The origin return always lands on 0 and leaves the controller in position there.
        position = 0;
        target = 0;
    }
    holding = motion.holdAtEnd;
    pointOutput = static_cast<std::uint8_t>(motion.alarmAtEnd == 0 ? motion.pointAtEnd : 0);
    Raise(motion.alarmAtEnd, now);
    motionChanged.notify_all();
}

// A held grip always counts as out of position, even at its target; otherwise the distance is
// compared with the POSITION_END_PULSE word.
bool VirtualController::Impl::OutOfPosition(Clock::time_point now) const {
    const std::int64_t off = static_cast<std::int64_t>(CurrentPosition(now)) - target;
    return holding || (off < 0 ? -off : off) > Word(kParamPositionEndPulse);
}

std::uint8_t VirtualController::Impl::Status(Clock::time_point now) const {
    std::uint8_t status = 0;
    if (motion.active) {
        status |= kStatusBusy;
    }
    if (OutOfPosition(now)) {
        status |= kStatusOutOfPosition;
    }
    if (!servoOn) {
        status |= kStatusServoOff;
    }
    if (alarm != 0) {
        status |= kStatusAlarm | kStatusAlarmCode;
    }
    return status;
}

// ZON is lit only in a zone mode and only between the two zone positions inclusive, in either
// order. Bit 0x08 of byte 2 means idle and in position, and the ready bits need the servo on with
// no alarm.
std::array<std::uint8_t, 3> VirtualController::Impl::Io(Clock::time_point now) const {
    const std::int32_t here = CurrentPosition(now);
    const bool zone = zoneMode && here >= std::min(zone1, zone2) && here <= std::max(zone1, zone2);
    const bool ready = servoOn && alarm == 0;
    std::array<std::uint8_t, 3> io{};
    io[0] = inputs;
    io[1] = static_cast<std::uint8_t>((pointOutput & 0x1F) | (originDone ? 0x20 : 0) |
                                      (zone ? 0x40 : 0));
    io[2] = static_cast<std::uint8_t>(
        (ready ? 0x01 : 0) | (motion.active ? 0x02 : 0) | (alarm != 0 ? 0x04 : 0) |
        (!motion.active && !OutOfPosition(now) ? 0x08 : 0) | (holding ? 0x10 : 0) |
        (servoOn ? 0x20 : 0) | (ready ? 0x40 : 0) | (alarm != 0 ? 0x80 : 0));
    return io;
}

// Example: ACTU_MAXSPEED 3000, MOTOR_PULSE 800 and REVDISTANT 400 give 3000 × 400 / 800 = 1500,
// i.e. 15 mm/s in 0.01 mm units. A zero or negative value in any of the three gives the fallback
// speed, and the result is never below 1.
std::int32_t VirtualController::Impl::FullSpeed() const {
    const std::int64_t pps = Word(kParamActuMaxSpeed);
    const std::int64_t pulses = Word(kParamMotorPulse);
    const std::int64_t perRev = SignedWord(kParamRevDistance);
    if (pps <= 0 || pulses <= 0 || perRev <= 0) {
        return kFallbackSpeed;
    }
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, pps * perRev / pulses));
}

int VirtualController::Impl::CloseSign() const {
    return Word(kParamOrgDirection) == 0 ? 1 : -1;
}

bool VirtualController::Impl::LimitsActive() const {
    return originDone && SignedWord(kParamSoftLimitPlus) > SignedWord(kParamSoftLimitMinus);
}

// The parameters are in 0.1 mm and are scaled by 10 to 0.01 mm; a STROKE of 300 gives {0, 3000},
// and a negative stroke gives {stroke, 0}.
std::pair<std::int32_t, std::int32_t> VirtualController::Impl::StrokeEnds() const {
    if (LimitsActive()) {
        return {SignedWord(kParamSoftLimitMinus) * 10, SignedWord(kParamSoftLimitPlus) * 10};
    }
    const std::int32_t stroke = SignedWord(kParamStroke) * 10;
    return {std::min(0, stroke), std::max(0, stroke)};
}

// Freezes the interpolated position and makes it the target, so the controller is in position
// afterwards. The motion's end alarm, point output and hold are dropped.
void VirtualController::Impl::StopMotion(Clock::time_point now) {
    if (!motion.active) {
        return;
    }
    position = CurrentPosition(now);
    target = position;
    motion.active = false;
    motionChanged.notify_all();
}

// Any running motion is frozen first, so `from` is where the actuator stands now.
void VirtualController::Impl::StartMove(Motion::Kind kind, std::int32_t commanded, int percent,
                                        int gripForce, Clock::time_point now) {
    StopMotion(now);
    holding = false;
    pointOutput = 0;
    Motion m;
    m.kind = kind;
    m.from = position;
    m.to = commanded;
    if (LimitsActive()) {
        const std::int32_t plus = SignedWord(kParamSoftLimitPlus) * 10;
        const std::int32_t minus = SignedWord(kParamSoftLimitMinus) * 10;
        // A target outside the soft limits is pulled to the nearer limit, and the alarm is raised
        // only when that motion ends.
        if (m.to > plus || m.to < minus) {
            m.to = std::clamp(m.to, minus, plus);
            m.alarmAtEnd = kAlarmSoftLimit;
        }
    }
    // A workpiece at the middle of stroke ends 0 and 3000 lies at 1500. It counts only when it
    // lies strictly past the start and no further than the end, so one exactly at `from` is not
    // met. A successful grip stops short of any clamped limit, which is why the soft-limit alarm
    // is cleared.
    if (gripForce >= 0 && workpiece.present) {
        const auto [lower, upper] = StrokeEnds();
        const std::int32_t at =
            workpiece.atMiddle ? lower + (upper - lower) / 2 : workpiece.position;
        const bool onTheWay = (m.from < at && at <= m.to) || (m.to <= at && at < m.from);
        if (onTheWay && gripForce >= workpiece.forceNeeded) {
            m.to = at;
            m.holdAtEnd = true;
            m.alarmAtEnd = 0;
        }
    }
    // The target stays at the commanded position, so a move that was clamped or stopped by a grip
    // ends out of position.
    target = commanded;
    // With no alarm pending, a zero-distance move still starts and lasts only the settle time.
    if (m.to == m.from && m.alarmAtEnd != 0) {
        Raise(m.alarmAtEnd, now);  // already at the limit: nothing moves
        return;
    }
    // Example: a full speed of 1000 at 50 % gives 500 per second, so 1000 units take 2 s of travel
    // plus the 30 ms settle; the percentage is clamped to 1..100.
    const std::int64_t speed =
        std::max<std::int64_t>(1, std::int64_t{FullSpeed()} * std::clamp(percent, 1, 100) / 100);
    const std::int64_t distance = std::abs(std::int64_t{m.to} - m.from);
    m.start = now;
    m.travelEnd = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(distance) / static_cast<double>(speed)));
    m.end = m.travelEnd + kSettle;
    m.active = true;
    motion = m;
}

// originDone is cleared before StartMove, so the soft limits never clamp the return to 0; the 200
// ms search then replaces the settle.
void VirtualController::Impl::StartOrigin(Clock::time_point now) {
    originDone = false;
    zoneMode = false;
    StartMove(Motion::Kind::Origin, 0, Word(kParamOrgSpeed), -1, now);
    motion.end = motion.travelEnd + kOriginSearch;
}

// Returns true even after raising an alarm, so the reply is a normal one carrying the alarm bits.
// The point number has already been checked to be within range by ExecuteMove.
bool VirtualController::Impl::MovePoint(int number, int speed, Clock::time_point now) {
    if (!originDone) {
        Raise(kAlarmNoOrigin, now);
        return true;
    }
    const auto& record = points[static_cast<std::size_t>(number - 1)];
    const std::uint8_t mode = record[1];
    const std::int32_t amount = GetInt32(&record[2]);
    const int pointSpeed = record[6];
    const int force = record[7];
    const auto [lower, upper] = StrokeEnds();
    const std::int32_t closeEnd = CloseSign() > 0 ? upper : lower;
    const std::int32_t openEnd = CloseSign() > 0 ? lower : upper;
    const std::int32_t here = position;
    const int programMax = Word(kParamProgramMaxSpeed);
    const int holdMax = Word(kParamHoldSpeed);
    // A cap of 0 means the parameter was never set: the point speed then stands alone.
    const auto capped = [](int value, int cap) { return cap > 0 ? std::min(value, cap) : value; };

    std::int32_t to = 0;
    int percent = pointSpeed;
    switch (mode) {
        case 'A':
        case 'H':
            to = amount;
            percent = capped(pointSpeed, programMax);
            break;
        case 'I':
        case 'G':
            to = Offset(here, amount);
            percent = capped(pointSpeed, programMax);
            break;
        case 'M':
            to = amount;
            break;
        case 'L':
            to = Offset(here, amount);
            break;
        case 'C':
        case 'K':
            to = closeEnd;
            percent = capped(pointSpeed, holdMax);
            break;
        case 'O':
        case 'J':
            to = openEnd;
            percent = capped(pointSpeed, holdMax);
            break;
        default:
            Raise(kAlarmNoPoint, now);
            return true;
    }
    // Both zone positions are stored for every mode, but they light ZON only in J, K, L and M.
    zoneMode = mode == 'J' || mode == 'K' || mode == 'L' || mode == 'M';
    zone1 = GetInt32(&record[8]);
    zone2 = GetInt32(&record[12]);
    StartMove(Motion::Kind::Point, to, percent * std::min(speed, 100) / 100,
              IsGripMode(mode) ? force : -1, now);
    // When StartMove returned early at a limit there is no motion, so no point is reported as
    // reached.
    if (motion.active) {
        motion.pointAtEnd = number;
    }
    return true;
}

// Besides answering, this clears the four alarms that concern a previous move, so the new move
// starts without them.
bool VirtualController::Impl::AlarmBlocksMove() {
    switch (alarm) {
        case 0:
            return false;
        case kAlarmSoftLimit:
        case kAlarmNoOrigin:
        case kAlarmServoOff:
        case kAlarmNoPoint:
            alarm = 0;  // an alarm about the previous move: the new move clears it
            return false;
        default:
            return true;
    }
}

bool VirtualController::Impl::ExecuteMove(std::uint8_t command, const std::uint8_t* payload,
                                          Clock::time_point now) {
    // A bad point number is a command error and is rejected before any alarm is cleared.
    if (command == kCmdMovePoint && (payload[0] < 1 || payload[0] > kPointCount)) {
        return false;
    }
    if (AlarmBlocksMove()) {
        return true;  // answered with the alarm bits, not executed
    }
    if (!servoOn) {
        Raise(kAlarmServoOff, now);
        return true;
    }
    switch (command) {
        case kCmdOrigin:
            StartOrigin(now);
            return true;
        case kCmdJogClose:
        case kCmdJogOpen: {
            // Byte 0 is the step in 0.01 mm, byte 1 the jog speed in percent.
            const int sign = command == kCmdJogClose ? CloseSign() : -CloseSign();
            StopMotion(now);
            zoneMode = false;
            // The jog step is a single byte, so one step moves at most 2.55 mm.
            StartMove(Motion::Kind::Jog, Offset(position, sign * payload[0]), payload[1], -1, now);
            return true;
        }
        // Only kCmdMovePoint reaches this branch.
        default:
            StopMotion(now);
            return MovePoint(payload[0], payload[1], now);
    }
}

// `size` is the frame length minus the fixed frame bytes. A point write must carry whole records,
// from one up to kPointsPerFrame of them. A false return makes Handle drop any data and set the
// command-error bit.
bool VirtualController::Impl::Execute(std::uint8_t command, const std::uint8_t* payload,
                                      std::size_t size, Clock::time_point now,
                                      std::vector<std::uint8_t>& data) {
    bool known = false;
    const int expected = PayloadSize(command, &known);
    if (!known) {
        return false;
    }
    if (expected >= 0 ? size != static_cast<std::size_t>(expected)
                      : (size < kPointRecordSize || size > kPointsPerFrame * kPointRecordSize ||
                         size % kPointRecordSize != 0)) {
        return false;
    }
    switch (command) {
        // The stop clears the alarm even when nothing is moving.
        case kCmdStop:
            alarm = 0;
            StopMotion(now);
            return true;
        case kCmdOrigin:
        case kCmdJogClose:
        case kCmdJogOpen:
        case kCmdMovePoint:
            return ExecuteMove(command, payload, now);
        case kCmdServo:
            alarm = 0;
            // Any nonzero byte turns the servo on; turning it off also stops the motion and
            // releases a hold.
            if (payload[0] == 0) {
                StopMotion(now);
                servoOn = false;
                holding = false;
            } else {
                servoOn = true;
            }
            return true;
        case kCmdVersion:
            data.assign(version.begin(), version.end());
            // The version is padded with zeros, or cut, to exactly six bytes.
            data.resize(6, 0);
            return true;
        case kCmdPosition:
            PutInt32(data, CurrentPosition(now));
            return true;
        case kCmdReadParam:
            if (payload[0] > 31) {
                return false;
            }
            data = {params[payload[0] * 2u], params[payload[0] * 2u + 1]};
            return true;
        case kCmdOriginState:
            data = {static_cast<std::uint8_t>(originDone ? 1 : 0)};
            return true;
        case kCmdServoState:
            data = {static_cast<std::uint8_t>(servoOn ? 1 : 0)};
            return true;
        case kCmdAlarmCode:
            data = {alarm};
            return true;
        case kCmdReadPoints: {
            const int first = payload[0];
            if (first < 1 || first > kPointCount) {
                return false;
            }
            // Returns up to kPointsPerFrame records starting at `first`, and fewer near the last
            // point.
            const int last = std::min(kPointCount, first + static_cast<int>(kPointsPerFrame) - 1);
            for (int n = first; n <= last; ++n) {
                const auto& record = points[static_cast<std::size_t>(n - 1)];
                data.insert(data.end(), record.begin(), record.end());
            }
            return true;
        }
        case kCmdReadParams:
            data.assign(params.begin(), params.end());
            return true;
        case kCmdIoState: {
            const auto io = Io(now);
            data.assign(io.begin(), io.end());
            return true;
        }
        case kCmdAlarmHistory:
            data.assign(history.begin(), history.end());
            return true;
        case kCmdWritePoints:
            // Every record number is checked before anything is copied, so a frame is stored whole
            // or not at all; when a number repeats, the later record wins.
            for (std::size_t at = 0; at < size; at += kPointRecordSize) {
                if (payload[at] < 1 || payload[at] > kPointCount) {
                    return false;  // nothing stored from a frame with a bad record
                }
            }
            for (std::size_t at = 0; at < size; at += kPointRecordSize) {
                std::copy_n(payload + at, kPointRecordSize, points[payload[at] - 1u].begin());
            }
            return true;
        case kCmdWriteParams:
            // All 64 bytes are copied, words 0 and 18 included, and then the held word is put
            // back.
            std::copy_n(payload, params.size(), params.begin());
            if (heldWord >= 0) {
                PutWord(heldWord, heldValue);
            }
            return true;
        case kCmdWriteParam:
            if (payload[0] > 31) {
                return false;
            }
            PutWord(payload[0],
                    payload[0] == heldWord ? heldValue : payload[1] | (payload[2] << 8));
            return true;
        case kCmdInitPoints:
            for (int n = 1; n <= kPointCount; ++n) {
                points[static_cast<std::size_t>(n - 1)] = EmptyPoint(n);
            }
            return true;
        case kCmdInitParams: {
            // The ini file is loaded again here, so edits made since construction take effect;
            // TypeCode() still reports the type the controller was created with.
            const int code = payload[0] | (payload[1] << 8);
            if (ActuatorTypeName(code).empty()) {
                return false;  // no such actuator type: nothing changes
            }
            params = InitialParamBlock(SettingIni::Load(settingIni), code);
            return true;
        }
        case kCmdClearAlarmHistory:
            history.fill(0);
            return true;
        case kCmdClearRunTime:
            // Resetting the base makes later history records count their hours and minutes from
            // this moment.
            runBase = now;
            return true;
        default:
            return false;
    }
}

ReplyPlan VirtualController::Impl::Handle(const std::vector<std::uint8_t>& frame,
                                          Clock::time_point now) {
    std::lock_guard lock(mutex);
    // Any finished motion is settled first, so the status and the data reflect the current state.
    Update(now);
    ReplyPlan plan;
    plan.commTiming = Word(kParamCommTiming);

    // Every active fault is copied before its counter drops, so a count of 1 affects this frame
    // and then turns off, and -1 never runs out. The counters drop on every frame, a silent one
    // included.
    std::array<FaultSlot, 7> hit{};
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (faults[i].remaining != 0) {
            hit[i] = faults[i];
            if (faults[i].remaining > 0) {
                --faults[i].remaining;
            }
        }
    }
    const auto on = [&hit](Fault f) { return hit[static_cast<std::size_t>(f)].remaining != 0; };
    const auto arg = [&hit](Fault f) { return hit[static_cast<std::size_t>(f)].arg; };
    if (on(Fault::Silence)) {
        plan.silent = true;
        return plan;
    }

    std::vector<std::uint8_t> data;
    std::uint8_t status = 0;
    // CommandError and Resend answer without calling Execute, so the command is not carried out.
    if (on(Fault::CommandError)) {
        status = Status(now) | kStatusCommandError;
    } else if (on(Fault::Resend)) {
        status = Status(now) | kStatusResend;
    } else {
        // The payload starts after the length, address and command bytes.
        const bool ok = Execute(frame[2], frame.data() + 3, frame.size() - kMinFrame, now, data);
        status = Status(now);
        if (!ok) {
            data.clear();
            status |= kStatusCommandError;
        }
        motionChanged.notify_all();
    }
    plan.bytes = BuildReply(static_cast<std::uint8_t>(address), status, data);
    // The checksum is recomputed so only the length byte is wrong; a BadChecksum fault applied
    // after it still spoils the checksum.
    if (on(Fault::OversizedLength)) {
        const int length = arg(Fault::OversizedLength);
        plan.bytes[0] = static_cast<std::uint8_t>(length == 0 ? 255 : length & 0xFF);
        plan.bytes.back() = Checksum(plan.bytes.data(), plan.bytes.size() - 1);
    }
    if (on(Fault::BadChecksum)) {
        plan.bytes.back() = static_cast<std::uint8_t>(plan.bytes.back() + 1);
    }
    // Cutting comes last, so a cut reply can lose its checksum byte; a negative cut length counts
    // as 0, and an empty reply is not sent by the bus.
    if (on(Fault::CutReply)) {
        plan.bytes.resize(std::min<std::size_t>(
            plan.bytes.size(), static_cast<std::size_t>(std::max(0, arg(Fault::CutReply)))));
    }
    if (on(Fault::Delay)) {
        plan.delay = milliseconds(std::max(0, arg(Fault::Delay)));
    }
    return plan;
}

}  // namespace krnsim
