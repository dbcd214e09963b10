#include "data/krdfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "data/archive.h"

namespace krn {
namespace {

constexpr QByteArrayView kParamClass("CParamData");
constexpr QByteArrayView kPointClass("CPointData");
constexpr int kMaxShownNameBytes = 40;

// A class name from the file, for a message: printable ASCII as is, other bytes as \xNN.
QString ShownName(const QByteArray& name) {
    QString shown;
    for (qsizetype i = 0; i < name.size() && i < kMaxShownNameBytes; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
            shown.append(QLatin1Char(static_cast<char>(c)));
        } else {
            shown.append(QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0')));
        }
    }
    if (name.size() > kMaxShownNameBytes) {
        shown.append(QStringLiteral("..."));
    }
    return shown;
}

QString Hex4(quint16 v) {
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(4, u'0');
}

// A new-class tag with the expected schema and class name. A read that runs out of data leaves
// the reader's reason with `context` added.
bool ReadNewClass(ArchiveReader& ar, QByteArrayView expected, const QString& context,
                  QString* error) {
    const qsizetype at = ar.position();
    quint16 tag = 0, schema = 0, nameLength = 0;
    QByteArray name;
    if (!ar.ReadU16(&tag)) {
        *error = ar.error() + context;
        return false;
    }
    if (tag != kNewClassTag) {
        *error = QStringLiteral("bad tag %1 at byte %2, expected %3 (the class %4)")
                     .arg(Hex4(tag))
                     .arg(at)
                     .arg(Hex4(kNewClassTag))
                     .arg(QLatin1String(expected));
        return false;
    }
    if (!ar.ReadU16(&schema) || !ar.ReadU16(&nameLength) || !ar.ReadRaw(nameLength, &name)) {
        *error = ar.error() + context;
        return false;
    }
    if (name != expected) {
        *error = QStringLiteral("class name is '%1', expected '%2'")
                     .arg(ShownName(name), QLatin1String(expected));
        return false;
    }
    if (schema != kDocumentSchema) {
        *error = QStringLiteral("schema of %1 is %2, expected %3")
                     .arg(QLatin1String(expected))
                     .arg(schema)
                     .arg(kDocumentSchema);
        return false;
    }
    return true;
}

}  // namespace

bool ReadKrd(QByteArrayView bytes, CParamData* params, PointTable* points, QString* error) {
    ArchiveReader ar(bytes);
    CParamData readParams;
    PointTable readPoints;

    if (!ReadNewClass(ar, kParamClass, QStringLiteral(" while reading the parameter class"),
                      error)) {
        return false;
    }
    if (!readParams.Serialize(ar)) {
        *error = ar.error() + QStringLiteral(" while reading the parameters");
        return false;
    }
    for (int i = 0; i < kPointCount; ++i) {
        const QString context = QStringLiteral(" while reading point %1").arg(i + 1);
        if (i == 0) {
            if (!ReadNewClass(ar, kPointClass, context, error)) {
                return false;
            }
        } else {
            const qsizetype at = ar.position();
            quint16 tag = 0;
            if (!ar.ReadU16(&tag)) {
                *error = ar.error() + context;
                return false;
            }
            if (tag != kPointClassReference) {
                *error = QStringLiteral(
                             "bad tag %1 at byte %2 before point %3, expected %4 "
                             "(another CPointData)")
                             .arg(Hex4(tag))
                             .arg(at)
                             .arg(i + 1)
                             .arg(Hex4(kPointClassReference));
                return false;
            }
        }
        if (!readPoints[static_cast<size_t>(i)].Serialize(ar)) {
            *error = ar.error() + context;
            return false;
        }
    }
    if (ar.remaining() != 0) {
        *error = QStringLiteral("%1 unexpected bytes after point %2, from byte %3")
                     .arg(ar.remaining())
                     .arg(kPointCount)
                     .arg(ar.position());
        return false;
    }
    *params = readParams;
    *points = std::move(readPoints);
    return true;
}

std::optional<QByteArray> WriteKrd(const CParamData& params, const PointTable& points) {
    ArchiveWriter ar;
    ar.WriteNewClass(kDocumentSchema, kParamClass);
    params.Serialize(ar);
    for (int i = 0; i < kPointCount; ++i) {
        if (i == 0) {
            ar.WriteNewClass(kDocumentSchema, kPointClass);
        } else {
            ar.WriteU16(kPointClassReference);
        }
        if (!points[static_cast<size_t>(i)].Serialize(ar)) {
            return std::nullopt;
        }
    }
    return ar.data();
}

bool ReadFileBytes(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot open: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > maxBytes) {
        *error = QStringLiteral("%1: the file is %2 bytes, more than the %3 bytes accepted")
                     .arg(path)
                     .arg(file.size())
                     .arg(maxBytes);
        return false;
    }
    // Read one byte more than allowed, so that a file that grows (or a device without a size)
    // cannot make us read without bound.
    QByteArray data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        return false;
    }
    if (data.size() > maxBytes) {
        *error = QStringLiteral("%1: the file is more than the %2 bytes accepted")
                     .arg(path)
                     .arg(maxBytes);
        return false;
    }
    *bytes = std::move(data);
    return true;
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace krn
