/*
 * Maps actuator codes to names through one fixed table, and uses the name as the setting.ini
 * section for initial values, limit pairs and timing bounds. Each reader builds key names from a
 * stem and a suffix such as _INIT, _MIN or _MAX. The same table decides whether a setting.ini is
 * usable: the file must exist, open, and hold a section named after at least one type.
 */
#include "data/actuatortype.h"

#include <QDir>
#include <QFile>

#include "platform/datafiles.h"
#include "platform/privateprofile.h"

namespace krn {
namespace {

// Kept sorted by code, as ActuatorTypes promises. Name lookups scan the whole table, so the order
// does not affect them.
constexpr ActuatorType kTypes[] = {
    {110, "A20"},    {111, "A20-L3"}, {112, "A20-L5"}, {118, "B20-Q"},
    {119, "B20-P"},  {120, "A28"},    {129, "B28-R"},  {130, "A42"},
    {139, "B42-S"},  {210, "C20"},    {220, "C28"},    {230, "C42"},
    {310, "D(E)20"}, {320, "D(E)28"}, {330, "D(E)42"}, {339, "Special"},
};

// Indexed by LimitKey, so the names must follow the order of the enumerators. The array size is
// kLimitKeyCount, so more names than that will not compile.
constexpr const char* kLimitNames[kLimitKeyCount] = {
    "SOFTLIMIT_PLUS",    "SOFTLIMIT_MINUS", "STROKE",           "ACCELCOEFF",
    "ORGSPEED",          "ORGSHIFT",        "ACCELERATION",     "PROGRAM_MAXSPEED",
    "HOLDSPEED",         "HOLDPOWER",       "CONSTDISTANT",     "LIMITWIDTH",
    "POSITION_ENDPULSE", "HOLDREVDISTANT",  "HOLDREVSPEED",     "COMMTIMING",
    "ACCELCHANGE",       "EXCITER_SHIFT",   "MOTOR_MAXCURRENT", "MOTOR_DOWNCURRENT",
    "STARTUP_FREQ",      "MOTOR_PULSE",     "REVDISTANT",       "ENCORDER_PULSE",
    "ACTU_MAXSPEED",
};

// A code without a type reads no section at all, so every key takes its default.
qint32 ReadKey(const PrivateProfile& profile, const QString& section, const char* stem,
               const char* suffix, qint32 defaultValue) {
    if (section.isEmpty()) {
        return defaultValue;
    }
    // The key is the stem followed by the suffix: "STROKE" with "_MAX" reads STROKE_MAX.
    return profile.GetInt(section, QLatin1String(stem) + QLatin1String(suffix), defaultValue);
}

}  // namespace

const char* LimitKeyName(LimitKey key) {
    // The key must be below kLimitKeyCount; the index is not checked.
    return kLimitNames[static_cast<size_t>(key)];
}

std::span<const ActuatorType> ActuatorTypes() {
    return kTypes;
}

QString ActuatorTypeName(qint32 code) {
    for (const ActuatorType& t : kTypes) {
        if (t.code == code) {
            return QString::fromLatin1(t.name);
        }
    }
    // A code outside the table, such as one read from a controller, gives an empty name. The
    // readers below treat that as no section, so every key takes its default.
    return {};
}

CParamData ReadInitialParameters(const PrivateProfile& profile, qint32 code) {
    const QString section = ActuatorTypeName(code);
    CParamData params;
    params[ACTUATOR_CODE] = code;
    for (const ParamInfo& info : ParamCatalogue()) {
        if (info.hasInitKey) {
            params[info.slot] = ReadKey(profile, section, info.key, "_INIT", 0);
        }
    }
    // Set after the loop, so slot 18 is 0 whatever the catalogue loop wrote there.
    params[RESERVED_18] = 0;
    return params;
}

ParamLimits ReadLimits(const PrivateProfile& profile, qint32 code) {
    const QString section = ActuatorTypeName(code);
    ParamLimits limits;
    for (int i = 0; i < kLimitKeyCount; ++i) {
        limits.pairs[static_cast<size_t>(i)] = {
            ReadKey(profile, section, kLimitNames[i], "_MIN", 0),
            ReadKey(profile, section, kLimitNames[i], "_MAX", 0)};
    }
    return limits;
}

TimingBounds ReadTimingBounds(const PrivateProfile& profile, qint32 code) {
    const QString section = ActuatorTypeName(code);
    TimingBounds b;
    // Unlike the limit pairs, missing timing keys fall back to a range of 0 to 200 rather than 0,
    // so a code without a name still gets a usable range.
    b.timingMax = ReadKey(profile, section, "TIMING", "_MAX", 200);
    b.timingMin = ReadKey(profile, section, "TIMING", "_MIN", 0);
    b.enableMax = ReadKey(profile, section, "ENABLE", "_MAX", 200);
    b.enableMin = ReadKey(profile, section, "ENABLE", "_MIN", 0);
    return b;
}

QString SettingIniProblem(const QString& path, const QStringList& searched) {
    QFile file(path);
    // Each folder that was searched is listed on its own line, indented by two spaces and written
    // with native separators.
    if (!file.exists()) {
        QStringList folders;
        for (const QString& folder : searched) {
            folders << QStringLiteral("  ") + QDir::toNativeSeparators(folder);
        }
        return QStringLiteral("setting.ini が見つかりません。\n次のフォルダを探しました：\n") +
               folders.join(u'\n');
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("setting.ini を読み込めません。\n%1\n(%2)")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    // Parses the bytes already read into memory instead of opening the path a second time.
    const PrivateProfile profile = PrivateProfile::FromBytes(file.readAll());
    // A section for any one type is enough; the file passes even if the type a document will use
    // has no section.
    for (const ActuatorType& t : kTypes) {
        if (profile.HasSection(QLatin1String(t.name))) {
            return {};
        }
    }
    return QStringLiteral("setting.ini にアクチュエータタイプの設定がありません。\n%1")
        .arg(QDir::toNativeSeparators(path));
}

// Checks the path that the program resolves, against the folders it searches.
QString SettingIniProblem() {
    return SettingIniProblem(SettingIniPath(), DataFolders());
}

}  // namespace krn
