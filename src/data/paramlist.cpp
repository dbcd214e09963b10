/*
 * Turns a parameter record and the actuator type's limits into the texts of the parameter list.
 * For each group of ParamGroups in order it adds a group row, then one row per member slot with
 * its label, value text and range text. Groups marked full-mode-only are skipped unless fullMode
 * is set.
 */
#include "data/paramlist.h"

#include <QSettings>

namespace krn {
namespace {

constexpr quint32 kFirstCodeWithAcceleration = 300;

QString RangeOf(const CParamData& params, const ParamLimits& limits, const ParamInfo& info) {
    if (!info.limit) {
        return {};
    }
    // Actuator codes below 300 show no acceleration range: a code of 250 leaves the range cell
    // empty, while 300 shows it.
    if (info.slot == ACCELERATION && params.Unsigned(ACTUATOR_CODE) < kFirstCodeWithAcceleration) {
        return {};
    }
    const LimitPair& pair = limits[*info.limit];
    return RangeText(ParamLimitText(info.slot, pair.min), ParamLimitText(info.slot, pair.max));
}

}  // namespace

std::vector<ParamListRow> ParamListRows(const CParamData& params, const ParamLimits& limits,
                                        bool fullMode) {
    std::vector<ParamListRow> rows;
    for (const ParamGroupInfo& group : ParamGroups()) {
        if (group.fullModeOnly && !fullMode) {
            continue;
        }
        rows.push_back({-1, QString::fromUtf16(group.title), {}, {}, {}});
        for (const int slot : group.slots) {
            const ParamInfo& info = ParamInfoOf(slot);
            rows.push_back({slot,
                            {},
                            QString::fromUtf16(info.label),
                            ParamValueText(params, slot),
                            RangeOf(params, limits, info)});
        }
    }
    return rows;
}

bool IsFullParameterMode() {
    const QSettings settings(QStringLiteral("Velmora"), QStringLiteral("KrnT20"));
    return settings.value(QStringLiteral("Edit")).toString() == QLatin1String("KWTZNBEQ");
}

}  // namespace krn
