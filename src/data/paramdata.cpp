/*
 * Defines the catalogue of the 32 parameter slots (key, display names, group, display format,
 * entry scale, signedness, default, choice texts and limit key) and the four groups that list
 * slots for display. CParamData takes its defaults from the catalogue and reads or writes its 32
 * words through the archive. PackParamBlock and UnpackParamBlock convert the record to and from
 * the controller's block of 16-bit words, widening each word by the slot's signedness. The text
 * functions format a slot by its format and scale, and turn user entries back into stored
 * integers, scaled entries through LeadingDecimal, rounding half up and saturation.
 */
#include "data/paramdata.h"

#include <locale.h>
#include <QByteArray>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "data/actuatortype.h"
#include "data/archive.h"
#include "platform/privateprofile.h"

namespace krn {
namespace {

using G = ParamGroup;
using F = ValueFormat;
using L = LimitKey;

// The choice texts of every slot that is not a choice: both null, and only read when the format is
// kChoice.
constexpr std::array<const char16_t*, 2> kNoChoice{nullptr, nullptr};

// clang-format off
constexpr ParamInfo kCatalogue[kParamSlotCount] = {
    {0, "ACTUATOR_CODE", false, u"アクチュエータタイプ", u"アクチュエータ タイプ", G::kInitial, F::kTypeName, 0, false, 110, kNoChoice, std::nullopt},
    {1, "SOFTLIMIT_PLUS", true, u"（＋）ソフトリミット", u"（＋）ソフトリミット", G::kInitial, F::kTenthMm, 10, true, 95, kNoChoice, L::SOFTLIMIT_PLUS},
    {2, "SOFTLIMIT_MINUS", true, u"（－）ソフトリミット", u"（－）ソフトリミット", G::kInitial, F::kTenthMm, 10, true, 0, kNoChoice, L::SOFTLIMIT_MINUS},
    {3, "STROKE", true, u"ストローク", u"ストローク", G::kInitial, F::kTenthMm, 10, true, 950, kNoChoice, L::STROKE},
    {4, "ACCELCOEFF", true, u"加速度係数", u"加速度係数", G::kOther, F::kPlain, 1, false, 57, kNoChoice, L::ACCELCOEFF},
    {5, "ORGDIRECTION", true, u"原点復帰方向", u"原点復帰方向", G::kOrigin, F::kChoice, 0, false, 0, {u"OPEN", u"CLOSE"}, std::nullopt},
    {6, "ORGSPEED", true, u"原点復帰速度", u"原点復帰速度", G::kOrigin, F::kPercent, 1, false, 10, kNoChoice, L::ORGSPEED},
    {7, "ORGSHIFT", true, u"原点シフト", u"原点シフト", G::kOrigin, F::kHundredthMm, 100, true, 0, kNoChoice, L::ORGSHIFT},
    {8, "ACCELERATION", true, u"加速度", u"加速度", G::kMotion, F::kPercent, 1, false, 100, kNoChoice, L::ACCELERATION},
    {9, "PROGRAM_MAXSPEED", true, u"プログラム最高速度", u"プログラム最高速度", G::kMotion, F::kPercent, 1, false, 100, kNoChoice, L::PROGRAM_MAXSPEED},
    {10, "HOLDSPEED", true, u"把持速度", u"把持速度", G::kMotion, F::kPercent, 1, false, 20, kNoChoice, L::HOLDSPEED},
    {11, "CONSTDISTANT", true, u"定速移動距離", u"定速移動距離", G::kMotion, F::kHundredthMm, 100, true, 200, kNoChoice, L::CONSTDISTANT},
    {12, "LIMITWIDTH", true, u"リミット幅", u"リミット幅", G::kMotion, F::kHundredthMm, 100, true, 200, kNoChoice, L::LIMITWIDTH},
    {13, "POSITION_ENDPULSE", true, u"位置決め完了距離", u"位置決め完了距離", G::kInitial, F::kHundredthMm, 100, false, 4, kNoChoice, L::POSITION_ENDPULSE},
    {14, "ERROROUT", true, u"エラー出力の有無", u"エラー出力の有無", G::kOther, F::kChoice, 0, false, 0, {u"無し", u"有り"}, std::nullopt},
    {15, "COMBAUDRATE", true, u"通信速度", u"通信速度", G::kOther, F::kChoice, 0, false, 0, {u"9600bps", u"38400bps"}, std::nullopt},
    {16, "ORGRETURN", true, u"原点復帰方式", u"原点復帰方式", G::kOrigin, F::kChoice, 0, false, 1, {u"ストローク端", u"ストローク端＋Z相検出"}, std::nullopt},
    {17, "CONSTSPEEDLIMIT", true, u"定速移動の速度リミット", u"定速移動の速度リミット", G::kOther, F::kChoice, 0, false, 0, {u"無し", u"有り"}, std::nullopt},
    {18, "RESERVED_18", false, u"", u"", G::kNone, F::kHidden, 0, false, 0, kNoChoice, std::nullopt},
    {19, "HOLDREVDISTANT", true, u"把持モード逆転距離", u"把持モード逆転距離", G::kOther, F::kPlain, 1, false, 0, kNoChoice, L::HOLDREVDISTANT},
    {20, "HOLDREVSPEED", true, u"把持モード逆転速度", u"把持モード逆転速度", G::kOther, F::kPlain, 1, false, 0, kNoChoice, L::HOLDREVSPEED},
    {21, "COMMTIMING", true, u"タイミング調整", u"タイミング調整", G::kInitial, F::kMilliseconds, 1, false, 1, kNoChoice, L::COMMTIMING},
    {22, "ACCELCHANGE", true, u"動作ディレイ時間", u"動作ディレイ", G::kInitial, F::kPlain, 1, false, 0, kNoChoice, L::ACCELCHANGE},
    {23, "EXCITER_SHIFT", true, u"移動中の励磁偏差", u"移動中の励磁偏差", G::kOther, F::kPlain, 1, false, 4, kNoChoice, L::EXCITER_SHIFT},
    {24, "MOTOR_MAXCURRENT", true, u"モータ電流（通常）", u"モータ電流（通常）", G::kOther, F::kPlain, 1, false, 74, kNoChoice, L::MOTOR_MAXCURRENT},
    {25, "MOTOR_DOWNCURRENT", true, u"モータ電流（パワーダウン）", u"モータ電流（パワーダウン）", G::kOther, F::kPlain, 1, false, 30, kNoChoice, L::MOTOR_DOWNCURRENT},
    {26, "STARTUP_FREQ", true, u"自起動周波数", u"自起動周波数", G::kOther, F::kPps, 1, false, 100, kNoChoice, L::STARTUP_FREQ},
    {27, "MOTOR_PULSE", true, u"モータパルス数", u"モータパルス幅", G::kOther, F::kPlain, 1, false, 800, kNoChoice, L::MOTOR_PULSE},
    {28, "REVDISTANT", true, u"モータ１回転当たりの移動距離", u"モータ１回転当たりの移動距離", G::kOther, F::kHundredthMmRev, 100, true, 1398, kNoChoice, L::REVDISTANT},
    {29, "ENCORDER_PULSE", true, u"エンコーダパルス数", u"エンコーダパルス数", G::kOther, F::kPlain, 1, false, 800, kNoChoice, L::ENCORDER_PULSE},
    {30, "ACTU_MAXSPEED", true, u"アクチュエータ最高速度", u"アクチュエータ最高速度", G::kOther, F::kPps, 1, false, 5722, kNoChoice, L::ACTU_MAXSPEED},
    {31, "MOTOR_DIRECTION", true, u"モータ回転方向", u"モータ回転方向", G::kOther, F::kChoice, 0, false, 0, {u"CW", u"CCW"}, std::nullopt},
};

// Each list gives the slots of one group in its own order, which need not be slot order:
// kOtherSlots begins with COMBAUDRATE (15). RESERVED_18 is in no group.
constexpr int kInitialSlots[] = {ACTUATOR_CODE, SOFTLIMIT_PLUS, SOFTLIMIT_MINUS, STROKE,
                                 POSITION_ENDPULSE, COMMTIMING, ACCELCHANGE};
constexpr int kMotionSlots[] = {ACCELERATION, PROGRAM_MAXSPEED, HOLDSPEED, CONSTDISTANT, LIMITWIDTH};
constexpr int kOriginSlots[] = {ORGDIRECTION, ORGSPEED, ORGSHIFT, ORGRETURN};
constexpr int kOtherSlots[] = {COMBAUDRATE, EXCITER_SHIFT, MOTOR_MAXCURRENT, MOTOR_DOWNCURRENT,
                               STARTUP_FREQ, MOTOR_PULSE, REVDISTANT, ENCORDER_PULSE, ACTU_MAXSPEED,
                               MOTOR_DIRECTION, ERROROUT, ACCELCOEFF, CONSTSPEEDLIMIT,
                               HOLDREVDISTANT, HOLDREVSPEED};

const ParamGroupInfo kGroups[] = {
    {G::kInitial, u"初期設定", kInitialSlots, false},
    {G::kMotion, u"動作関連", kMotionSlots, false},
    {G::kOrigin, u"原点関連", kOriginSlots, false},
    {G::kOther, u"その他", kOtherSlots, true},
};
// clang-format on

// The catalogue must list the slots in order; a mistake there would shift every key.
constexpr bool CatalogueInSlotOrder() {
    for (int i = 0; i < kParamSlotCount; ++i) {
        if (kCatalogue[i].slot != i) {
            return false;
        }
    }
    return true;
}
// The constructor and ParamInfoOf index kCatalogue by slot, so this check guards both, and a
// misordered entry stops the build.
static_assert(CatalogueInSlotOrder());

// Unsigned slots reinterpret the 32 bits before dividing: -5 in a signed tenth-mm slot gives -0.5,
// in an unsigned one 4294967291 / 10 = 429496729.1.
double ScaledValue(const ParamInfo& info, qint32 value, double divisor) {
    return info.isSigned ? value / divisor : static_cast<quint32>(value) / divisor;
}

// NaN gives 0, values at or beyond either end of qint32 clamp to that end, anything else truncates
// toward zero; 3e9 gives 2147483647.
qint32 Saturate(double value) {
    constexpr double kMin = std::numeric_limits<qint32>::min();
    constexpr double kMax = std::numeric_limits<qint32>::max();
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= kMin) {
        return std::numeric_limits<qint32>::min();
    }
    if (value >= kMax) {
        return std::numeric_limits<qint32>::max();
    }
    return static_cast<qint32>(value);
}

}  // namespace

// Reads the longest leading decimal as strtod would, but accepts only optional whitespace (space,
// \t to \r), a sign, digits, a fraction and a decimal exponent, copying them into an ASCII buffer.
// No mantissa digit gives 0.0, so "inf", "0x10" past the 0, "." and "" stop or fail as plain text:
// "  12.5e3mm" gives 12500, "-.5" gives -0.5, "abc" gives 0.
double LeadingDecimal(QStringView text) {
    qsizetype i = 0;
    // Past the end `at` returns 0, which matches no accepted character, so every loop stops there
    // without its own bounds check.
    auto at = [&](qsizetype k) -> char16_t { return k < text.size() ? text[k].unicode() : 0; };
    auto isDigit = [&](qsizetype k) { return at(k) >= u'0' && at(k) <= u'9'; };
    while (at(i) == u' ' || (at(i) >= u'\t' && at(i) <= u'\r')) {
        ++i;
    }
    QByteArray number;
    if (at(i) == u'-' || at(i) == u'+') {
        number.append(static_cast<char>(at(i)));
        ++i;
    }
    bool digits = false;
    // The increment runs only after a digit was appended, so `digits` becomes true only when at
    // least one digit was read.
    for (; isDigit(i); ++i, digits = true) {
        number.append(static_cast<char>(at(i)));
    }
    if (at(i) == u'.') {
        number.append('.');
        for (++i; isDigit(i); ++i, digits = true) {
            number.append(static_cast<char>(at(i)));
        }
    }
    if (!digits) {
        return 0.0;
    }
    // The exponent is taken only when a digit follows the optional sign; "2e+" stops before the e
    // and yields 2.
    if (at(i) == u'e' || at(i) == u'E') {
        qsizetype k = i + 1;
        if (at(k) == u'-' || at(k) == u'+') {
            ++k;
        }
        if (isDigit(k)) {
            number.append('e');
            for (qsizetype j = i + 1; j < k; ++j) {
                number.append(static_cast<char>(at(j)));
            }
            for (; isDigit(k); ++k) {
                number.append(static_cast<char>(at(k)));
            }
        }
    }
    // strtod in the "C" locale: the process locale may use a decimal comma.
#ifdef _WIN32
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    return _strtod_l(number.constData(), nullptr, cLocale);
#else
    // The "C" locale is created once on first use and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(number.constData(), nullptr, cLocale);
#endif
}

std::span<const ParamInfo, kParamSlotCount> ParamCatalogue() {
    return std::span<const ParamInfo, kParamSlotCount>(kCatalogue);
}

const ParamInfo& ParamInfoOf(int slot) {
    // Out-of-range slots, including negatives (huge after the size_t cast), map to RESERVED_18,
    // whose hidden format makes ParamValueText return an empty string.
    return kCatalogue[static_cast<size_t>(slot) < kParamSlotCount ? slot : RESERVED_18];
}

std::span<const ParamGroupInfo> ParamGroups() {
    return kGroups;
}

// Every slot starts at its catalogue default, for example STROKE at 950.
CParamData::CParamData() {
    for (const ParamInfo& info : kCatalogue) {
        slots_[static_cast<size_t>(info.slot)] = info.defaultValue;
    }
}

void CParamData::Serialize(ArchiveWriter& ar) const {
    for (const qint32 v : slots_) {
        ar.WriteI32(v);
    }
}

// Reads into a temporary so that a short archive leaves the current slots untouched.
bool CParamData::Serialize(ArchiveReader& ar) {
    std::array<qint32, kParamSlotCount> read{};
    for (qint32& v : read) {
        if (!ar.ReadI32(&v)) {
            return false;
        }
    }
    slots_ = read;
    return true;
}

std::array<std::uint8_t, kParamBlockSize> PackParamBlock(const CParamData& params) {
    std::array<std::uint8_t, kParamBlockSize> block{};
    for (int k = 0; k < kParamSlotCount; ++k) {
        // Each slot is sent as its low 16 bits, low byte first, with RESERVED_18 always 0: STROKE
        // 950 = 0x03B6 becomes 0xB6, 0x03.
        const quint32 word = k == RESERVED_18 ? 0 : params.Unsigned(k) & 0xFFFF;
        block[static_cast<size_t>(2 * k)] = static_cast<std::uint8_t>(word & 0xFF);
        block[static_cast<size_t>(2 * k + 1)] = static_cast<std::uint8_t>(word >> 8);
    }
    return block;
}

// A signed slot sign-extends the word: 0xFFFF gives -1 for SOFTLIMIT_MINUS, but 65535 for the
// unsigned ACCELERATION.
qint32 WidenParamWord(int slot, quint16 word) {
    return ParamInfoOf(slot).isSigned ? static_cast<qint32>(static_cast<qint16>(word))
                                      : static_cast<qint32>(word);
}

// RESERVED_18 is skipped, so its value in `params` keeps whatever it held before the call.
void UnpackParamBlock(std::span<const std::uint8_t, kParamBlockSize> block, CParamData* params) {
    for (int k = 0; k < kParamSlotCount; ++k) {
        if (k == RESERVED_18) {
            continue;
        }
        const auto word = static_cast<quint16>(block[static_cast<size_t>(2 * k)] |
                                               (block[static_cast<size_t>(2 * k + 1)] << 8));
        (*params)[k] = WidenParamWord(k, word);
    }
}

QString ParamValueText(const CParamData& params, int slot) {
    const ParamInfo& info = ParamInfoOf(slot);
    const qint32 v = params[info.slot];
    switch (info.format) {
        case F::kTypeName:
            return ActuatorTypeName(v);
        case F::kTenthMm:
            return QString::asprintf("%.1f mm", ScaledValue(info, v, 10.0));
        case F::kHundredthMm:
            return QString::asprintf("%.2f mm", ScaledValue(info, v, 100.0));
        case F::kHundredthMmRev:
            return QString::asprintf("%.2f mm/rev", ScaledValue(info, v, 100.0));
        case F::kPercent:
            return QString::asprintf("%d %%", v);
        case F::kMilliseconds:
            return QString::asprintf("%d mSec", v);
        case F::kPps:
            return QString::asprintf("%d pps", v);
        case F::kPlain:
            return QString::asprintf("%d", v);
        case F::kChoice:
            // Zero shows the first choice text; any other value shows the second.
            return QString::fromUtf16(v == 0 ? info.choices[0] : info.choices[1]);
        case F::kHidden:
            break;
    }
    return {};
}

// The same scaling as ParamValueText without the unit, for the edit field; choices and the type
// name show their raw integer.
QString ParamEditText(const CParamData& params, int slot) {
    const ParamInfo& info = ParamInfoOf(slot);
    const qint32 v = params[info.slot];
    switch (info.format) {
        case F::kTenthMm:
            return QString::asprintf("%.1f", ScaledValue(info, v, 10.0));
        case F::kHundredthMm:
        case F::kHundredthMmRev:
            return QString::asprintf("%.2f", ScaledValue(info, v, 100.0));
        default:
            return QString::asprintf("%d", v);
    }
}

// Unlike ScaledValue this divides the limit as signed whatever the slot's signedness.
QString ParamLimitText(int slot, qint32 limit) {
    switch (ParamInfoOf(slot).format) {
        case F::kTenthMm:
            return QString::asprintf("%.1f", limit / 10.0);
        case F::kHundredthMm:
        case F::kHundredthMmRev:
            return QString::asprintf("%.2f", limit / 100.0);
        default:
            return QString::asprintf("%d", limit);
    }
}

QString RangeText(const QString& minText, const QString& maxText) {
    return QStringLiteral("(%1～%2)").arg(minText, maxText);
}

qint32 ScaledEntryFromText(QStringView text, int scale) {
    // Two statements, so that no compiler fuses the multiply and the add: 12.35 × 10 must round to
    // 123.5 before the half is added.
    const double scaled = LeadingDecimal(text) * scale;
    // Half rounds toward plus infinity: -1.25 at scale 10 gives floor(-12.5 + 0.5) = -12, not -13.
    const double rounded = std::floor(scaled + 0.5);
    return Saturate(rounded);
}

qint32 IntegerEntryFromText(QStringView text) {
    // Characters outside Latin-1 become '?' in the conversion before LeadingInteger reads the
    // text.
    return LeadingInteger(text.toLatin1());
}

qint32 ParamEntryFromText(int slot, QStringView text) {
    const int scale = ParamInfoOf(slot).entryScale;
    // Tenth-mm slots have scale 10 and hundredth-mm slots 100, so "9.5" for STROKE stores 95;
    // slots of scale 1 or 0 (choices, the type) are read as integers.
    if (scale > 1) {
        return ScaledEntryFromText(text, scale);
    }
    return IntegerEntryFromText(text);
}

}  // namespace krn
