// The rows of the parameter list as texts, shared by the list view, the printout and krnt20ctl.
#pragma once

#include <QString>
#include <vector>

#include "data/paramdata.h"
#include "data/paramlimits.h"

namespace krn {

// One row: a group row has only `group`; a parameter row has an empty `group`, its label, its value
// text and its range text (empty for slots shown without a range).
struct ParamListRow {
    int slot = -1;  // -1 for a group row
    QString group;
    QString label;
    QString value;
    QString range;
};

// The rows in list order: 19 rows, or 35 with the "その他" group in full-parameter mode. The
// acceleration range is shown only for actuator codes of 300 and above.
std::vector<ParamListRow> ParamListRows(const CParamData& params, const ParamLimits& limits,
                                        bool fullMode);

// Full-parameter mode: the per-user value Edit (at the top level of the program's settings)
// equals "KWTZNBEQ" exactly. Read afresh on every call.
bool IsFullParameterMode();

}  // namespace krn
