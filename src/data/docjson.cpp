/*
 * Converts the parameters and points to a JSON document and back, using the key constants below in
 * both directions. DocumentToJson writes every catalogue slot under its key and each point as an
 * object numbered from 1, adding the comment's bytes as hex when its text would not encode back to
 * them. DocumentFromJson parses, checks the top-level keys and format, reads every catalogue slot
 * through ToStored, refuses keys it does not know, then reads exactly kPointCount points through
 * PointFromJson. Everything is read into locals and copied out only at the end, so a refusal
 * leaves the caller's data as it was.
 */
#include "data/docjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <limits>

#include "platform/cp932.h"

namespace krn {
namespace {

const QString kFormat = QStringLiteral("format");
const QString kParameters = QStringLiteral("parameters");
const QString kPoints = QStringLiteral("points");
const QString kNumber = QStringLiteral("number");
const QString kMode = QStringLiteral("mode");
const QString kMoveAmount = QStringLiteral("moveAmount");
const QString kSpeed = QStringLiteral("speed");
const QString kGripForce = QStringLiteral("gripForce");
const QString kZonRange1 = QStringLiteral("zonRange1");
const QString kZonRange2 = QStringLiteral("zonRange2");
const QString kComment = QStringLiteral("comment");
const QString kCommentHex = QStringLiteral("commentHex");

// Unsigned values are reinterpreted before widening, so a stored -1 in an unsigned field is
// written as 4294967295; a double holds every 32-bit integer exactly.
double JsonNumber(qint32 value, bool isSigned) {
    return isSigned ? static_cast<double>(value) : static_cast<double>(static_cast<quint32>(value));
}

// A 32-bit stored integer from a JSON value: an integral number within the signed or unsigned
// range of the field.
bool ToStored(const QJsonValue& value, bool isSigned, const QString& where, qint32* out,
              QString* error) {
    // The bounds are doubles so both ranges compare without overflow; an accepted unsigned value
    // goes through quint32 so its bit pattern is kept, 4294967295 being stored as -1.
    const double lo = isSigned ? std::numeric_limits<qint32>::min() : 0.0;
    const double hi = isSigned ? std::numeric_limits<qint32>::max()
                               : static_cast<double>(std::numeric_limits<quint32>::max());
    const double d = value.toDouble();
    if (!value.isDouble() || std::floor(d) != d || d < lo || d > hi) {
        *error = QStringLiteral("%1: expected an integer from %2 to %3")
                     .arg(where)
                     .arg(static_cast<qint64>(lo))
                     .arg(static_cast<qint64>(hi));
        return false;
    }
    *out = isSigned ? static_cast<qint32>(d) : static_cast<qint32>(static_cast<quint32>(d));
    return true;
}

bool IsHexText(const QString& text) {
    // An empty text passes and gives an empty comment; an odd length is refused so fromHex never
    // sees a dangling digit.
    if (text.size() % 2 != 0) {
        return false;
    }
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

// Keys of `object` that are not in `known`, for the error of a misspelt key.
QString UnknownKey(const QJsonObject& object, std::initializer_list<const QString*> known) {
    // Returns the first key, in the object's iteration order, that matches none of `known`, or an
    // empty string when every key is known.
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool found = false;
        for (const QString* k : known) {
            found = found || it.key() == *k;
        }
        if (!found) {
            return it.key();
        }
    }
    return {};
}

bool PointFromJson(const QJsonValue& value, int index, CPointData* point, QString* error) {
    // Writes `point` only when all of it checks out: the keys, the optional number, six integer
    // fields, then the comment.
    const QString where = QStringLiteral("points[%1]").arg(index);
    if (!value.isObject()) {
        *error = where + QStringLiteral(": expected an object");
        return false;
    }
    const QJsonObject o = value.toObject();
    const QString unknown = UnknownKey(o, {&kNumber, &kMode, &kMoveAmount, &kSpeed, &kGripForce,
                                           &kZonRange1, &kZonRange2, &kComment, &kCommentHex});
    if (!unknown.isEmpty()) {
        *error = QStringLiteral("%1: unknown key \"%2\"").arg(where, unknown);
        return false;
    }
    // "number" may be left out; when present it must equal the position plus one, so the first
    // entry must say 1.
    if (o.contains(kNumber) &&
        (!o.value(kNumber).isDouble() || o.value(kNumber).toDouble() != index + 1)) {
        *error = QStringLiteral("%1.number: expected %2 (points are listed in order)")
                     .arg(where)
                     .arg(index + 1);
        return false;
    }
    // Each entry refers to a key constant and collects its value; the assignments below take the
    // values back by position, so the two orders must stay together.
    struct Field {
        const QString& key;
        bool isSigned;
        qint32 value = 0;
    };
    Field fields[] = {{kMode, false},      {kMoveAmount, true}, {kSpeed, false},
                      {kGripForce, false}, {kZonRange1, true},  {kZonRange2, true}};
    for (Field& f : fields) {
        if (!o.contains(f.key)) {
            *error = QStringLiteral("%1: missing \"%2\"").arg(where, f.key);
            return false;
        }
        if (!ToStored(o.value(f.key), f.isSigned, where + QLatin1Char('.') + f.key, &f.value,
                      error)) {
            return false;
        }
    }
    CPointData read;
    read.mode = static_cast<quint32>(fields[0].value);
    read.moveAmount = fields[1].value;
    read.speed = static_cast<quint32>(fields[2].value);
    read.gripForce = static_cast<quint32>(fields[3].value);
    read.zonRange1 = fields[4].value;
    read.zonRange2 = fields[5].value;

    // "commentHex" takes precedence: when present, "comment" is neither read nor checked, which is
    // how a comment whose text does not round-trip keeps its exact bytes.
    if (o.contains(kCommentHex)) {
        const QJsonValue hex = o.value(kCommentHex);
        if (!hex.isString() || !IsHexText(hex.toString())) {
            *error = where + QStringLiteral(".commentHex: expected an even number of hex digits");
            return false;
        }
        read.comment = QByteArray::fromHex(hex.toString().toLatin1());
    } else if (o.contains(kComment)) {
        const QJsonValue text = o.value(kComment);
        if (!text.isString()) {
            *error = where + QStringLiteral(".comment: expected a text");
            return false;
        }
        // Encoding fails for a character with no cp932 code, and the point is refused rather than
        // losing that character.
        const auto bytes = cp932::Encode(text.toString());
        if (!bytes) {
            *error = where + QStringLiteral(
                                 ".comment: holds a character that cp932 cannot "
                                 "represent");
            return false;
        }
        read.comment = *bytes;
    } else {
        *error = QStringLiteral("%1: missing \"comment\"").arg(where);
        return false;
    }
    *point = std::move(read);
    return true;
}

}  // namespace

// Each point gets "comment" as display text; "commentHex" is added only when RoundTrips says that
// text would not encode back to the same bytes.
QByteArray DocumentToJson(const CParamData& params, const PointTable& points) {
    QJsonObject parameters;
    for (const ParamInfo& info : ParamCatalogue()) {
        // Parameters are keyed by the catalogue's key for each slot, unsigned slots written in
        // their unsigned range through JsonNumber.
        parameters.insert(QLatin1String(info.key), JsonNumber(params[info.slot], info.isSigned));
    }
    QJsonArray pointArray;
    for (int i = 0; i < kPointCount; ++i) {
        const CPointData& p = points[static_cast<size_t>(i)];
        QJsonObject o;
        // Numbers start at 1, the value PointFromJson expects at that position.
        o.insert(kNumber, i + 1);
        o.insert(kMode, JsonNumber(static_cast<qint32>(p.mode), false));
        o.insert(kMoveAmount, p.moveAmount);
        o.insert(kSpeed, JsonNumber(static_cast<qint32>(p.speed), false));
        o.insert(kGripForce, JsonNumber(static_cast<qint32>(p.gripForce), false));
        o.insert(kZonRange1, p.zonRange1);
        o.insert(kZonRange2, p.zonRange2);
        o.insert(kComment, cp932::DecodeForDisplay(p.comment));
        if (!cp932::RoundTrips(p.comment)) {
            o.insert(kCommentHex, QString::fromLatin1(p.comment.toHex()));
        }
        pointArray.append(o);
    }
    QJsonObject root;
    root.insert(kFormat, QLatin1String(kJsonFormatName));
    root.insert(kParameters, parameters);
    root.insert(kPoints, pointArray);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool DocumentFromJson(QByteArrayView json, CParamData* params, PointTable* points, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not valid JSON at byte %1: %2")
                     .arg(parseError.offset)
                     .arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("expected a JSON object at the top");
        return false;
    }
    const QJsonObject root = doc.object();
    const QString unknown = UnknownKey(root, {&kFormat, &kParameters, &kPoints});
    if (!unknown.isEmpty()) {
        *error = QStringLiteral("unknown key \"%1\"").arg(unknown);
        return false;
    }
    // "format" may be missing; a value that is not a string reads as empty text and is refused.
    if (root.contains(kFormat) &&
        root.value(kFormat).toString() != QLatin1String(kJsonFormatName)) {
        *error = QStringLiteral("format: expected \"%1\"").arg(QLatin1String(kJsonFormatName));
        return false;
    }

    const QJsonValue paramValue = root.value(kParameters);
    if (!paramValue.isObject()) {
        *error = QStringLiteral("parameters: expected an object with the 32 slots");
        return false;
    }
    const QJsonObject parameters = paramValue.toObject();
    CParamData readParams;
    // Every catalogue key must be present; a missing one is reported by name before any unknown
    // key is looked for.
    for (const ParamInfo& info : ParamCatalogue()) {
        const QString key = QLatin1String(info.key);
        if (!parameters.contains(key)) {
            *error = QStringLiteral("parameters: missing \"%1\"").arg(key);
            return false;
        }
        qint32 v = 0;
        if (!ToStored(parameters.value(key), info.isSigned, QStringLiteral("parameters.") + key, &v,
                      error)) {
            return false;
        }
        readParams[info.slot] = v;
    }
    // The unknown-key scan runs only when the object's size differs from kParamSlotCount; in it,
    // any key the catalogue does not name is refused.
    if (parameters.size() != kParamSlotCount) {
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            bool known = false;
            for (const ParamInfo& info : ParamCatalogue()) {
                known = known || it.key() == QLatin1String(info.key);
            }
            if (!known) {
                *error = QStringLiteral("parameters: unknown key \"%1\"").arg(it.key());
                return false;
            }
        }
    }

    const QJsonValue pointValue = root.value(kPoints);
    // Fewer or more than kPointCount entries are refused outright, so the loop below can index
    // every position.
    if (!pointValue.isArray() || pointValue.toArray().size() != kPointCount) {
        *error = QStringLiteral("points: expected an array of %1 points").arg(kPointCount);
        return false;
    }
    const QJsonArray pointArray = pointValue.toArray();
    PointTable readPoints;
    for (int i = 0; i < kPointCount; ++i) {
        // PointFromJson fills the local table directly, and the first point it refuses ends the
        // whole import.
        if (!PointFromJson(pointArray.at(i), i, &readPoints[static_cast<size_t>(i)], error)) {
            return false;
        }
    }
    *params = readParams;
    *points = std::move(readPoints);
    return true;
}

}  // namespace krn
