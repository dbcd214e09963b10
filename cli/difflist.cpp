/*
 * Turns document differences into the text that the commands print. TsvRow makes one tab-separated
 * line, and DifferenceLines builds on it to give one line per difference (what, first, second).
 * DifferencesJson gives one object per difference: a parameter is named by its key, a point by its
 * number and field. The caller names the two sides; cmd_transfer.cpp passes "document" and
 * "controller".
 */
#include "difflist.h"

#include <QJsonObject>

namespace krncli {

QString TsvRow(const QStringList& cells) {
    QStringList out;
    // The cell is taken by value, so blanking tabs and line breaks leaves the caller's list as it
    // was. This keeps the number of columns and lines fixed: a comment "a\tb" becomes "a b".
    for (QString cell : cells) {
        for (QChar& c : cell) {
            if (c == u'\t' || c == u'\n' || c == u'\r') {
                c = u' ';
            }
        }
        out << cell;
    }
    return out.join(u'\t') + u'\n';
}

QString DifferenceLines(const krn::DocDifferences& differences) {
    QString out;
    for (const krn::DocDifference& d : differences) {
        out += TsvRow({d.what, d.first, d.second});
    }
    return out;
}

QJsonArray DifferencesJson(const krn::DocDifferences& differences, const QString& firstKey,
                           const QString& secondKey) {
    QJsonArray out;
    for (const krn::DocDifference& d : differences) {
        QJsonObject entry{{QStringLiteral("what"), d.what}};
        // A slot of 0 or more marks a parameter difference; a negative slot marks a point
        // difference.
        if (d.slot >= 0) {
            entry.insert(QStringLiteral("parameter"),
                         QString::fromLatin1(krn::ParamInfoOf(d.slot).key));
        } else {
            entry.insert(QStringLiteral("point"), d.point);
            entry.insert(QStringLiteral("field"), QString::fromLatin1(krn::PointFieldKey(d.field)));
        }
        entry.insert(firstKey, d.first);
        entry.insert(secondKey, d.second);
        // Only a point's comment field leaves out the two numeric values; parameter entries always
        // carry them, under keys such as "documentValue" and "controllerValue".
        if (d.field != krn::PointField::Comment || d.slot >= 0) {
            entry.insert(firstKey + QStringLiteral("Value"), static_cast<double>(d.firstValue));
            entry.insert(secondKey + QStringLiteral("Value"), static_cast<double>(d.secondValue));
        }
        out.append(entry);
    }
    return out;
}

}  // namespace krncli
