// One taught point of the controller's 31-point table, the operation modes a point can have, and
// the two encodings of a point: the 16-byte controller record and the archive record of files and
// clipboard blocks.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "data/paramlimits.h"
#include "link/commandcodes.h"

namespace krn {

class ArchiveReader;
class ArchiveWriter;

inline constexpr quint32 kEmptyMode = 255;       // a point without a mode
inline constexpr int kPointArchiveNumbers = 24;  // six 32-bit numbers before the comment

class CPointData {
public:
    // In declared order; a new record is an empty point.
    qint32 zonRange2 = 0;   // 0.01 mm: the zone output turns off here
    qint32 zonRange1 = 0;   // 0.01 mm: the zone output turns on here
    quint32 gripForce = 0;  // %
    quint32 speed = 0;      // %
    qint32 moveAmount = 0;  // 0.01 mm: travel or target
    quint32 mode = kEmptyMode;
    QByteArray comment;  // cp932 bytes exactly as stored; never sent to the controller

    void CopyFrom(const CPointData& other) { *this = other; }

    // Makes the point empty: mode 255 and the five numbers 0. The comment stays.
    void Clear();

    // mode, moveAmount, speed, gripForce, zonRange1, zonRange2 as 32-bit little-endian integers,
    // then the comment as an archive text.
    bool Serialize(ArchiveWriter& ar) const;  // false only for a comment beyond 4 GiB
    bool Serialize(ArchiveReader& ar);        // false, with the record unchanged, on bad data

    bool operator==(const CPointData&) const = default;
};

using PointTable = std::array<CPointData, kPointCount>;

// An operation mode: its code (an ASCII letter), the string that names it, the fields it uses and
// the limits of its speed and grip force (a limit key of the actuator type, or 0..100 when none).
struct PointMode {
    quint32 code;
    int stringId;
    bool usesMove;
    bool usesSpeed;
    bool usesGrip;
    bool usesZon;
    std::optional<LimitKey> speedLimit;
    std::optional<LimitKey> gripLimit;
    bool offeredInEditor;  // L and M are shown when read from a controller but not offered

    QString Text() const;
};

std::span<const PointMode> PointModes();

// The mode of a code, or nullptr for 255 and every code not in the table (shown as empty points).
const PointMode* FindPointMode(quint32 code);

LimitPair SpeedLimits(const PointMode& mode, const ParamLimits& limits);
LimitPair GripLimits(const PointMode& mode, const ParamLimits& limits);

// The controller's 16-byte record of point `number`: number, mode (low byte), moveAmount, speed
// (low byte), grip force (low byte), zonRange1, zonRange2; little-endian.
std::array<std::uint8_t, kPointRecordSize> PackPointRecord(int number, const CPointData& point);

// Stores a received record's numbers into `point` (bytes zero-extended, 32-bit values signed); the
// comment is not touched. The record's point number is record[0]; checking it is the caller's.
void UnpackPointRecord(std::span<const std::uint8_t, kPointRecordSize> record, CPointData* point);

// Half-width characters to their full-width forms: ASCII to U+FF01..U+FF5E, the blank to U+3000,
// half-width katakana (with their voicing marks) to full-width katakana.
QString ToFullWidth(QStringView text);

// " %02d" of the number, in full width, as the point list shows it.
QString PointNumberText(int number);

// A 0.01 mm value as "%.2f" of value / 100.
QString HundredthsText(qint32 value);

inline constexpr int kPointListColumns = 8;

// The caption of column `column` (0..7) of the point list: "ポイント番号", "動作モード",
// "移動量(mm)", "速度(%)", "把持力(%)", "ZON範囲1(mm)", "ZON範囲2(mm)", "コメント".
QString PointColumnCaption(int column);

// The eight cells of a point row of the point list: number, mode text, move amount, speed, grip
// force, zone on, zone off, comment. A point without a valid mode shows only its number.
std::array<QString, kPointListColumns> PointListRow(int index, const CPointData& point);

}  // namespace krn
