/*
 * Holds the table of point operation modes and the conversions of a point: to and from the archive
 * record, to and from the controller's 16-byte record, and into the texts of a point-list row.
 * Modes are found by code in a fixed table, and their optional limit keys resolve through RangeOf.
 * Full-width conversion runs through a katakana table indexed from U+FF61, with Voiced folding a
 * following voicing mark into the letter.
 */
#include "data/pointdata.h"

#include <iterator>

#include "data/archive.h"
#include "platform/cp932.h"
#include "resources/strings.h"

namespace krn {
namespace {

using L = LimitKey;
// An empty key, which RangeOf turns into 0..100, so L and M bound both speed and grip force to
// that pair.
constexpr std::optional<LimitKey> kPercentRange = std::nullopt;  // 0..100

// clang-format off
constexpr PointMode kModes[] = {
    // code string move  speed  grip   zon    speed limit          grip limit     offered
    {'A', 10024, true,  true,  false, false, L::PROGRAM_MAXSPEED, kPercentRange, true},
    {'I', 10028, true,  true,  false, false, L::PROGRAM_MAXSPEED, kPercentRange, true},
    {'O', 10033, false, true,  true,  false, L::HOLDSPEED,        L::HOLDPOWER,  true},
    {'C', 10025, false, true,  true,  false, L::HOLDSPEED,        L::HOLDPOWER,  true},
    {'G', 10026, true,  true,  true,  false, L::PROGRAM_MAXSPEED, L::HOLDPOWER,  true},
    {'H', 10027, true,  true,  true,  false, L::PROGRAM_MAXSPEED, L::HOLDPOWER,  true},
    {'J', 10029, false, true,  true,  true,  L::HOLDSPEED,        L::HOLDPOWER,  true},
    {'K', 10030, false, true,  true,  true,  L::HOLDSPEED,        L::HOLDPOWER,  true},
    {'L', 10031, true,  true,  false, true,  kPercentRange,       kPercentRange, false},
    {'M', 10032, true,  true,  false, true,  kPercentRange,       kPercentRange, false},
};

// Full-width forms of U+FF61..U+FF9F (half-width punctuation and katakana).
constexpr char16_t kKatakana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};
// clang-format on
static_assert(std::size(kKatakana) == 0xFF9F - 0xFF61 + 1);

constexpr char16_t kVoicedMark = 0xFF9E;
constexpr char16_t kSemiVoicedMark = 0xFF9F;

// The full-width letter with a voicing mark folded in, or 0 when the pair has no such letter.
char16_t Voiced(char16_t full, char16_t mark) {
    const bool kaToTo = full >= 0x30AB && full <= 0x30C8;  // カ..ト: voiced is the next code
    // Every third code from 0x30CF to 0x30DB is a base letter of this row. Its voiced form is one
    // code on and its semi-voiced form two on, so 0x30D2 with the semi-voiced mark gives 0x30D4.
    const bool haRow = full >= 0x30CF && full <= 0x30DB && (full - 0x30CF) % 3 == 0;
    if (mark == kVoicedMark) {
        if (full == 0x30A6) {
            return 0x30F4;  // ウ to ヴ
        }
        // Within 0x30AB..0x30C8 the base letters have odd codes up to 0x30C1 and even codes from
        // 0x30C4, because 0x30C3 sits between them and takes no mark. So 0x30AB with the voiced
        // mark gives 0x30AC, while 0x30AC, being even, gives 0.
        if (haRow || (kaToTo && full != 0x30C3 &&
                      ((full <= 0x30C1 && full % 2 == 1) || (full >= 0x30C4 && full % 2 == 0)))) {
            return static_cast<char16_t>(full + 1);
        }
    } else if (mark == kSemiVoicedMark && haRow) {
        return static_cast<char16_t>(full + 2);
    }
    // Any non-fitting pair yields 0, so the caller keeps the letter and converts the next
    // character on its own.
    return 0;
}

LimitPair RangeOf(const std::optional<LimitKey>& key, const ParamLimits& limits) {
    return key ? limits[*key] : LimitPair{0, 100};
}

void PutU32(std::uint8_t* at, quint32 v) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

qint32 GetI32(const std::uint8_t* at) {
    quint32 v = 0;
    // Bytes are taken from the highest address down, so the first byte ends up lowest: 10 27 00 00
    // reads as 0x2710, which is 10000.
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | at[i];
    }
    return static_cast<qint32>(v);
}

}  // namespace

void CPointData::Clear() {
    mode = kEmptyMode;
    moveAmount = 0;
    speed = 0;
    gripForce = 0;
    zonRange1 = 0;
    zonRange2 = 0;
}

bool CPointData::Serialize(ArchiveWriter& ar) const {
    // The record is built in a separate writer so that nothing reaches ar when the comment cannot
    // be written.
    ArchiveWriter record;
    record.WriteU32(mode);
    record.WriteI32(moveAmount);
    record.WriteU32(speed);
    record.WriteU32(gripForce);
    record.WriteI32(zonRange1);
    record.WriteI32(zonRange2);
    if (!record.WriteString(comment)) {
        return false;
    }
    ar.WriteRaw(record.data());
    return true;
}

bool CPointData::Serialize(ArchiveReader& ar) {
    // Fields are read into locals and a fresh record, and *this is replaced only after every read
    // has succeeded, so a short or bad archive leaves the point as it was.
    CPointData read;
    qint32 move = 0, zon1 = 0, zon2 = 0;
    quint32 m = 0, s = 0, g = 0;
    if (!ar.ReadU32(&m) || !ar.ReadI32(&move) || !ar.ReadU32(&s) || !ar.ReadU32(&g) ||
        !ar.ReadI32(&zon1) || !ar.ReadI32(&zon2) || !ar.ReadString(&read.comment)) {
        return false;
    }
    read.mode = m;
    read.moveAmount = move;
    read.speed = s;
    read.gripForce = g;
    read.zonRange1 = zon1;
    read.zonRange2 = zon2;
    *this = std::move(read);
    return true;
}

QString PointMode::Text() const {
    return LoadString(stringId);
}

std::span<const PointMode> PointModes() {
    return kModes;
}

const PointMode* FindPointMode(quint32 code) {
    for (const PointMode& m : kModes) {
        if (m.code == code) {
            return &m;
        }
    }
    return nullptr;
}

LimitPair SpeedLimits(const PointMode& mode, const ParamLimits& limits) {
    return RangeOf(mode.speedLimit, limits);
}

LimitPair GripLimits(const PointMode& mode, const ParamLimits& limits) {
    return RangeOf(mode.gripLimit, limits);
}

std::array<std::uint8_t, kPointRecordSize> PackPointRecord(int number, const CPointData& point) {
    std::array<std::uint8_t, kPointRecordSize> r{};
    // Number, mode, speed and grip force keep only their low byte, so a speed of 300 is sent as
    // 44.
    r[0] = static_cast<std::uint8_t>(number);
    r[1] = static_cast<std::uint8_t>(point.mode);
    // Signed values go out as their two's-complement bits, so a move amount of -1 becomes FF FF FF
    // FF.
    PutU32(&r[2], static_cast<quint32>(point.moveAmount));
    r[6] = static_cast<std::uint8_t>(point.speed);
    r[7] = static_cast<std::uint8_t>(point.gripForce);
    PutU32(&r[8], static_cast<quint32>(point.zonRange1));
    PutU32(&r[12], static_cast<quint32>(point.zonRange2));
    return r;
}

void UnpackPointRecord(std::span<const std::uint8_t, kPointRecordSize> record, CPointData* point) {
    point->mode = record[1];
    point->moveAmount = GetI32(&record[2]);
    point->speed = record[6];
    point->gripForce = record[7];
    point->zonRange1 = GetI32(&record[8]);
    point->zonRange2 = GetI32(&record[12]);
}

QString ToFullWidth(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u' ') {
            out.append(QChar(0x3000));
        } else if (c >= 0x21 && c <= 0x7E) {
            // Printable ASCII shifts by a fixed offset into the full-width block: 'A' (0x41)
            // becomes U+FF21.
            out.append(QChar(static_cast<char16_t>(c - 0x21 + 0xFF01)));
        } else if (c >= 0xFF61 && c <= 0xFF9F) {
            const char16_t full = kKatakana[c - 0xFF61];
            // At the end of the text the next character counts as 0, which Voiced never pairs with
            // a letter.
            const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
            const char16_t voiced = Voiced(full, next);
            if (voiced != 0) {
                out.append(QChar(voiced));
                ++i;
            } else {
                out.append(QChar(full));
            }
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

QString PointNumberText(int number) {
    return ToFullWidth(QString::asprintf(" %02d", number));
}

QString HundredthsText(qint32 value) {
    return QString::asprintf("%.2f", value / 100.0);
}

QString PointColumnCaption(int column) {
    static constexpr const char16_t* kCaptions[kPointListColumns] = {
        u"ポイント番号", u"動作モード",   u"移動量(mm)",   u"速度(%)",
        u"把持力(%)",    u"ZON範囲1(mm)", u"ZON範囲2(mm)", u"コメント"};
    return column >= 0 && column < kPointListColumns ? QString::fromUtf16(kCaptions[column])
                                                     : QString();
}

std::array<QString, kPointListColumns> PointListRow(int index, const CPointData& point) {
    std::array<QString, kPointListColumns> cells;
    // The number cell is 1-based and filled before any other check, so index 0 shows as point 1.
    cells[0] = PointNumberText(index + 1);
    const PointMode* mode = FindPointMode(point.mode);
    if (mode == nullptr) {
        // Codes not in the mode table, the empty mode 255 among them, leave the other seven cells
        // empty.
        return cells;
    }
    cells[1] = mode->Text();
    // A field the mode does not use stays an empty cell, whatever value the point stores.
    if (mode->usesMove) {
        cells[2] = HundredthsText(point.moveAmount);
    }
    if (mode->usesSpeed) {
        cells[3] = QString::asprintf("%d", static_cast<qint32>(point.speed));
    }
    if (mode->usesGrip) {
        cells[4] = QString::asprintf("%d", static_cast<qint32>(point.gripForce));
    }
    if (mode->usesZon) {
        cells[5] = HundredthsText(point.zonRange1);
        cells[6] = HundredthsText(point.zonRange2);
    }
    cells[7] = cp932::DecodeForDisplay(point.comment);
    return cells;
}

}  // namespace krn
