// The inclusive (min, max) pairs that bound parameter values and point grip forces for one
// actuator type. They are read from setting.ini (see actuatortype.h).
#pragma once

#include <QtGlobal>
#include <array>
#include <cstddef>

namespace krn {

// The stems that carry a _MIN and a _MAX key, in the order the limits are kept. HOLDPOWER belongs
// to no parameter: it bounds the grip force of points.
enum class LimitKey : int {
    SOFTLIMIT_PLUS,
    SOFTLIMIT_MINUS,
    STROKE,
    ACCELCOEFF,
    ORGSPEED,
    ORGSHIFT,
    ACCELERATION,
    PROGRAM_MAXSPEED,
    HOLDSPEED,
    HOLDPOWER,
    CONSTDISTANT,
    LIMITWIDTH,
    POSITION_ENDPULSE,
    HOLDREVDISTANT,
    HOLDREVSPEED,
    COMMTIMING,
    ACCELCHANGE,
    EXCITER_SHIFT,
    MOTOR_MAXCURRENT,
    MOTOR_DOWNCURRENT,
    STARTUP_FREQ,
    MOTOR_PULSE,
    REVDISTANT,
    ENCORDER_PULSE,
    ACTU_MAXSPEED,
};
inline constexpr int kLimitKeyCount = 25;

// The setting.ini stem of a limit key ("STROKE" gives STROKE_MIN and STROKE_MAX).
const char* LimitKeyName(LimitKey key);

struct LimitPair {
    qint32 min = 0;
    qint32 max = 0;

    bool Contains(qint32 value) const { return min <= value && value <= max; }
    bool operator==(const LimitPair&) const = default;
};

struct ParamLimits {
    std::array<LimitPair, kLimitKeyCount> pairs{};

    const LimitPair& operator[](LimitKey key) const { return pairs[static_cast<size_t>(key)]; }
    LimitPair& operator[](LimitKey key) { return pairs[static_cast<size_t>(key)]; }
    bool operator==(const ParamLimits&) const = default;
};

// Bounds of the two timing values of the timing adjustment, in ms: the controller's COMMTIMING
// (TIMING_MIN..TIMING_MAX) and the program's own enable wait (ENABLE_MIN..ENABLE_MAX).
struct TimingBounds {
    qint32 timingMin = 0;
    qint32 timingMax = 200;
    qint32 enableMin = 0;
    qint32 enableMax = 200;
    bool operator==(const TimingBounds&) const = default;
};

}  // namespace krn
