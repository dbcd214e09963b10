// The document as JSON, for scripts: krnt20ctl export and import.
//
//   {
//     "format": "krnt20-document",
//     "parameters": {"ACTUATOR_CODE": 110, "SOFTLIMIT_PLUS": 95, ..., "RESERVED_18": 0, ...},
//     "points": [
//       {"number": 1, "mode": 65, "moveAmount": 1234, "speed": 50, "gripForce": 0,
//        "zonRange1": 0, "zonRange2": 0, "comment": "..."},
//       ... 31 points in order
//     ]
//   }
//
// Every value is the stored integer (unsigned slots and fields from 0 to 4294967295, signed ones
// from -2147483648 to 2147483647). A comment whose cp932 bytes do not come back unchanged from
// text (bytes that are not cp932, or a character with two cp932 codes) also carries the bytes as
// "commentHex"; import takes "commentHex" when present, so an exported file imports byte for byte.
// Import wants all 32 slots and 31 points with every field, and refuses unknown keys.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "data/paramdata.h"
#include "data/pointdata.h"

namespace krn {

inline constexpr char kJsonFormatName[] = "krnt20-document";

QByteArray DocumentToJson(const CParamData& params, const PointTable& points);

// On failure the outputs are untouched and `error` says what is wrong and where.
bool DocumentFromJson(QByteArrayView json, CParamData* params, PointTable* points, QString* error);

}  // namespace krn
