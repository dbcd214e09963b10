// Lists as krnt20ctl prints them: tab-separated rows, and the difference lists of verify and diff
// as lines (what, first value, second value) or as JSON.
#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include "data/docdiff.h"

namespace krncli {

// One row of tab-separated output, ended by a line break. A tab or line break inside a cell (a
// comment may hold them) becomes a blank, so that it cannot split the row.
QString TsvRow(const QStringList& cells);

// One row a difference: what, the first value, the second value.
QString DifferenceLines(const krn::DocDifferences& differences);

// The differences as a JSON array. Each entry has "what", then "parameter" (the key name) or
// "point" (1..31) and "field" (the field's name in exported documents), then the two value texts
// under `firstKey` and `secondKey` and, except for comments, the stored numbers under the same keys
// followed by "Value".
QJsonArray DifferencesJson(const krn::DocDifferences& differences, const QString& firstKey,
                           const QString& secondKey);

}  // namespace krncli
