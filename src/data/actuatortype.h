// Actuator types: the code in parameter slot 0 names the type, and the type names the section of
// setting.ini that holds its initial parameter values and its limits.
#pragma once

#include <QString>
#include <QStringList>
#include <span>

#include "data/paramdata.h"
#include "data/paramlimits.h"

namespace krn {

class PrivateProfile;

struct ActuatorType {
    qint32 code;
    const char* name;
};

// Every known type, in code order.
std::span<const ActuatorType> ActuatorTypes();

// The type name of a code ("A20" for 110), or the empty text for a code without a type.
QString ActuatorTypeName(qint32 code);

// A parameter record for a new document of type `code`: slot 0 holds the code, every other slot
// the integer of its _INIT key in the type's section (0 when missing), slot 18 holds 0.
CParamData ReadInitialParameters(const PrivateProfile& profile, qint32 code);

// The limit pairs of type `code`: the integers of the _MIN and _MAX keys, 0 when missing.
ParamLimits ReadLimits(const PrivateProfile& profile, qint32 code);

// TIMING_MIN/MAX and ENABLE_MIN/MAX of type `code`, with 0 and 200 for missing keys.
TimingBounds ReadTimingBounds(const PrivateProfile& profile, qint32 code);

// Why the setting.ini at `path` cannot give new documents their values and limits: missing
// (`searched` lists the folders looked in), unreadable, or without a section of any actuator
// type. The text is for the user; empty when the file serves.
QString SettingIniProblem(const QString& path, const QStringList& searched);
// The same for the setting.ini that the running program finds.
QString SettingIniProblem();

}  // namespace krn
