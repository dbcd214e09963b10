// The parameter record of a controller: the actuator type code and 31 numbered parameters, kept in
// 32 slots whose number is the controller's parameter number. The catalogue below is the one place
// that says what each slot is: its key, labels, group, unit, value text, entry scale, signedness
// and default. The parameter list, the property pages and the printout all read it.
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "data/paramlimits.h"

namespace krn {

class ArchiveReader;
class ArchiveWriter;

inline constexpr int kParamSlotCount = 32;
inline constexpr int kParamBlockSize = 64;  // 32 little-endian 16-bit words

// Slot numbers by key name. Slot 18 is reserved and always 0.
enum ParamSlot : int {
    ACTUATOR_CODE = 0,
    SOFTLIMIT_PLUS = 1,
    SOFTLIMIT_MINUS = 2,
    STROKE = 3,
    ACCELCOEFF = 4,
    ORGDIRECTION = 5,
    ORGSPEED = 6,
    ORGSHIFT = 7,
    ACCELERATION = 8,
    PROGRAM_MAXSPEED = 9,
    HOLDSPEED = 10,
    CONSTDISTANT = 11,
    LIMITWIDTH = 12,
    POSITION_ENDPULSE = 13,
    ERROROUT = 14,
    COMBAUDRATE = 15,
    ORGRETURN = 16,
    CONSTSPEEDLIMIT = 17,
    RESERVED_18 = 18,
    HOLDREVDISTANT = 19,
    HOLDREVSPEED = 20,
    COMMTIMING = 21,
    ACCELCHANGE = 22,
    EXCITER_SHIFT = 23,
    MOTOR_MAXCURRENT = 24,
    MOTOR_DOWNCURRENT = 25,
    STARTUP_FREQ = 26,
    MOTOR_PULSE = 27,
    REVDISTANT = 28,
    ENCORDER_PULSE = 29,
    ACTU_MAXSPEED = 30,
    MOTOR_DIRECTION = 31,
};

enum class ParamGroup { kInitial, kMotion, kOrigin, kOther, kNone };

// How a stored value is shown.
enum class ValueFormat {
    kTypeName,        // the actuator type name of the code
    kTenthMm,         // "%.1f mm" of value / 10
    kHundredthMm,     // "%.2f mm" of value / 100
    kHundredthMmRev,  // "%.2f mm/rev" of value / 100
    kPercent,         // "%d %"
    kMilliseconds,    // "%d mSec"
    kPps,             // "%d pps"
    kPlain,           // "%d"
    kChoice,          // the first text for 0, the second for any other value
    kHidden,          // the reserved slot: never shown
};

struct ParamInfo {
    int slot;
    const char* key;            // key name; with _INIT/_MIN/_MAX the setting.ini keys
    bool hasInitKey;            // false for ACTUATOR_CODE and the reserved slot
    const char16_t* label;      // row label in the parameter list
    const char16_t* pageLabel;  // label on the property page
    ParamGroup group;
    ValueFormat format;
    int entryScale;       // text entry: 10 or 100 (scaled, rounded), 1 (integer), 0 (none)
    bool isSigned;        // how a 16-bit block word widens, and how ÷100 values show
    qint32 defaultValue;  // the value of a newly constructed record
    std::array<const char16_t*, 2> choices;  // texts of a two-state slot
    std::optional<LimitKey> limit;           // the slot's limit pair, if it has one
};

// The catalogue, indexed by slot number.
std::span<const ParamInfo, kParamSlotCount> ParamCatalogue();
const ParamInfo& ParamInfoOf(int slot);

// The groups of the parameter list in their order, with their member slots in row order.
struct ParamGroupInfo {
    ParamGroup group;
    const char16_t* title;
    std::span<const int> slots;
    bool fullModeOnly;  // shown only in full-parameter mode
};
std::span<const ParamGroupInfo> ParamGroups();

class CParamData {
public:
    CParamData();  // the defaults of the catalogue

    void CopyFrom(const CParamData& other) { slots_ = other.slots_; }

    qint32 operator[](int slot) const { return slots_.at(static_cast<size_t>(slot)); }
    qint32& operator[](int slot) { return slots_.at(static_cast<size_t>(slot)); }
    quint32 Unsigned(int slot) const { return static_cast<quint32>((*this)[slot]); }

    // The 32 slots in slot order, each a 32-bit little-endian integer (128 bytes). This is the
    // record inside a document file and the whole of a parameter clipboard block.
    void Serialize(ArchiveWriter& ar) const;
    bool Serialize(ArchiveReader& ar);  // false, with the record unchanged, when data runs out

    bool operator==(const CParamData&) const = default;

private:
    std::array<qint32, kParamSlotCount> slots_;
};

inline constexpr int kParamRecordSize = 4 * kParamSlotCount;

// The 64-byte parameter block of the controller: word k is the low 16 bits of slot k, word 18 is 0.
std::array<std::uint8_t, kParamBlockSize> PackParamBlock(const CParamData& params);

// Stores a received block: every slot but 18 takes its word, sign-extended for the signed slots and
// zero-extended for the others. Slot 18 keeps its value.
void UnpackParamBlock(std::span<const std::uint8_t, kParamBlockSize> block, CParamData* params);

// One received 16-bit word widened as slot `slot` widens it.
qint32 WidenParamWord(int slot, quint16 word);

// The value text of a slot as the parameter list shows it ("9.5 mm", "10 %", "OPEN", "A20").
QString ParamValueText(const CParamData& params, int slot);

// The value of a slot as its entry field shows it: the list's number without the unit ("9.5",
// "0.04", "10").
QString ParamEditText(const CParamData& params, int slot);

// A limit in the slot's format without unit ("%.1f", "%.2f" or "%d").
QString ParamLimitText(int slot, qint32 limit);

// "(" min "～" max ")".
QString RangeText(const QString& minText, const QString& maxText);

// The decimal number at the start of `text` as atof reads it (white space, sign, digits, point,
// exponent), without the locale's decimal separator and without atof's "inf", "nan" and hex forms,
// which no entry field lets through. 0 when the text does not begin with a number. Very large
// numbers come back as they are (possibly infinite): range checks compare the double.
double LeadingDecimal(QStringView text);

// Text entry into a slot: scaled slots take floor(value × scale + 0.5) of the decimal number at the
// start of the text, integer slots the leading integer as atoi reads it; 0 when the text does not
// begin with a number. Results beyond the 32-bit range saturate.
qint32 ParamEntryFromText(int slot, QStringView text);
qint32 ScaledEntryFromText(QStringView text, int scale);
qint32 IntegerEntryFromText(QStringView text);

}  // namespace krn
