// What differs between two sets of parameters and points: the document against what a controller
// holds (verify), or one document file against another. One entry for each parameter and each
// point field that differs, named as the lists name them and with both values in the lists' own
// formats. The desktop program's verify boxes and krnt20ctl's verify and diff all use this list.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

#include "data/paramdata.h"
#include "data/pointdata.h"

namespace krn {

// The fields of a point, in the order of the point list's columns.
enum class PointField { Mode, MoveAmount, Speed, GripForce, ZonRange1, ZonRange2, Comment };

struct DocDifference {
    int slot = -1;  // the parameter slot, or -1 for a point field
    int point = 0;  // the point number 1..31, or 0 for a parameter
    PointField field = PointField::Mode;
    QString what;    // "ストローク", "ポイント 02 速度(%)"
    QString first;   // the value texts: the document's (or the first file's) ...
    QString second;  // ... and the controller's (or the second file's)
    // The stored numbers behind the texts; 0 for a comment.
    qint64 firstValue = 0;
    qint64 secondValue = 0;

    bool operator==(const DocDifference&) const = default;
};

using DocDifferences = std::vector<DocDifference>;

// Every slot whose values differ, in the order of the parameter list (every group, whatever the
// full-parameter mode), the reserved slot last. A value shows as the list shows it, with
// "（16 ビットに収まりません）" after a value that its block word cannot hold; where two different
// values would show the same text (two choices other than the first, two codes without a type
// name), each text is followed by its number.
DocDifferences ParamDifferences(const CParamData& first, const CParamData& second);

// What verify finds between the document and the parameter block a controller sent: the document
// as it is sent (the reserved slot as 0) against the block's words widened as reading widens them
// (the reserved word as it came). Empty exactly when the controller holds every value of the
// document.
DocDifferences ParamBlockDifferences(const CParamData& document,
                                     std::span<const std::uint8_t, kParamBlockSize> block);

// The fields of every point that differ, point by point in list order: the six numbers, and with
// `compareComments` the comments (which never reach a controller, so verify leaves them out). A
// mode shows by its name ("なし" for an empty point, with the code for any other code outside the
// table), lengths with two decimals, speed and grip force as numbers, and a mode, speed or grip
// force that its one byte on the wire cannot hold is followed by "（8 ビットに収まりません）".
DocDifferences PointDifferences(const PointTable& first, const PointTable& second,
                                bool compareComments);

// The list as the detailed text of a message box, one line a difference:
// "<what>: <firstName> <first> / <secondName> <second>".
QString DifferencesText(const DocDifferences& differences, const QString& firstName,
                        const QString& secondName);

// The name of a point field as documents exported to JSON name it ("moveAmount").
const char* PointFieldKey(PointField field);

}  // namespace krn
