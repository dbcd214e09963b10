/*
 * Reads and writes the document's binary file and moves its bytes to and from disk. The layout is
 * a new-class tag naming CParamData with the parameters, then kPointCount point records, the first
 * behind a new-class tag naming CPointData and each later one behind kPointClassReference. ReadKrd
 * checks each tag, class name and schema through ReadNewClass, lets each object deserialize itself
 * and refuses leftover bytes, reporting an English detail in `error` and a FileFailure kind that
 * FileFailureText turns into the message shown. WriteKrd writes the same layout, ReadFileBytes
 * reads under a byte bound, and WriteFileBytes hands the bytes to the platform's safe write.
 */
#include "data/krdfile.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>

#include "data/archive.h"
#include "platform/safefile.h"

namespace krn {
namespace {

constexpr QByteArrayView kParamClass("CParamData");
constexpr QByteArrayView kPointClass("CPointData");
// Longer class names are cut to this many bytes in messages, followed by "...".
constexpr int kMaxShownNameBytes = 40;

// A class name from the file, for a message: printable ASCII as is, other bytes as \xNN.
QString ShownName(const QByteArray& name) {
    // Quote and backslash are escaped too, so the name cannot break the quotes around it in a
    // message: a name A'B shows as A\x27B.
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

void SetFailure(FileFailure* failure, FileFailure kind) {
    // `failure` may be null, in which case only `error` tells what went wrong.
    if (failure != nullptr) {
        *failure = kind;
    }
}

// The kind of a failed read of the archive reader: out of data, or a text it cannot take.
FileFailure ReaderFailure(const ArchiveReader& ar) {
    // Any reader failure that is not running out of data is taken as a comment it could not
    // decode.
    return ar.truncated() ? FileFailure::kTruncated : FileFailure::kBadComment;
}

// Why a file did not open for reading or writing.
FileFailure OpenFailure(const QString& path, bool forWriting) {
    // Worked out afterwards from the file's state: a missing file is kMissing only when reading, a
    // directory skips the permission test, and everything else falls back to kCannotOpen or
    // kCannotWrite.
    const QFileInfo info(path);
    if (!forWriting && !info.exists()) {
        return FileFailure::kMissing;
    }
    if (info.exists() && !info.isDir() && !(forWriting ? info.isWritable() : info.isReadable())) {
        return FileFailure::kNotPermitted;
    }
    return forWriting ? FileFailure::kCannotWrite : FileFailure::kCannotOpen;
}

QString Hex4(quint16 v) {
    // Upper-case, four digits: 0x7ff shows as 0x07FF.
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(4, u'0');
}

// A new-class tag with the expected schema and class name. A read that runs out of data leaves
// the reader's reason with `context` added. Any fault is of the kind `wrong` but running out of
// data, which is kTruncated.
bool ReadNewClass(ArchiveReader& ar, QByteArrayView expected, const QString& context,
                  QString* error, FileFailure wrong, FileFailure* failure) {
    // The position is taken before the tag is read so the message points at the tag itself.
    const qsizetype at = ar.position();
    quint16 tag = 0, schema = 0, nameLength = 0;
    QByteArray name;
    // `wrong` is set first so every refusal below that does not come from the reader keeps it; the
    // reader's failures replace it, and success resets it to kNone.
    SetFailure(failure, wrong);
    if (!ar.ReadU16(&tag)) {
        *error = ar.error() + context;
        SetFailure(failure, ReaderFailure(ar));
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
    // Schema, name length and name are read together; the schema is only compared after the name,
    // so a wrong class is reported before a wrong schema.
    if (!ar.ReadU16(&schema) || !ar.ReadU16(&nameLength) || !ar.ReadRaw(nameLength, &name)) {
        *error = ar.error() + context;
        SetFailure(failure, ReaderFailure(ar));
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
    SetFailure(failure, FileFailure::kNone);
    return true;
}

}  // namespace

QString FileFailureText(FileFailure failure) {
    // kNone gives an empty text.
    switch (failure) {
        case FileFailure::kNone:
            break;
        case FileFailure::kMissing:
            return QStringLiteral("ファイルが見つかりません。");
        case FileFailure::kNotPermitted:
            return QStringLiteral("ファイルへのアクセスが許可されていません。");
        case FileFailure::kCannotOpen:
            return QStringLiteral("ファイルを開けませんでした。");
        case FileFailure::kTooLarge:
            return QStringLiteral("ファイルが大きすぎます。");
        case FileFailure::kCannotRead:
            return QStringLiteral("ファイルの読み込み中にエラーが発生しました。");
        case FileFailure::kTruncated:
            return QStringLiteral("ファイルのデータが途中で終わっています。");
        case FileFailure::kNotDocument:
            return QStringLiteral("ＫＲＮ－Ｔ２０のドキュメントファイルではありません。");
        case FileFailure::kDamaged:
            return QStringLiteral("ファイルの内容が正しくありません。");
        case FileFailure::kBadComment:
            return QStringLiteral("コメントに読み込めない文字があります。");
        case FileFailure::kTrailingBytes:
            return QStringLiteral("ファイルの終わりに余分なデータがあります。");
        case FileFailure::kCannotWrite:
            return QStringLiteral("ファイルに書き込めませんでした。");
        case FileFailure::kCommentTooLong:
            return QStringLiteral("コメントが長すぎるため保存できません。");
    }
    return {};
}

bool ReadKrd(QByteArrayView bytes, CParamData* params, PointTable* points, QString* error,
             FileFailure* failure) {
    // Everything is read into locals; the outputs are written only once the whole file, to its
    // last byte, has been accepted.
    ArchiveReader ar(bytes);
    CParamData readParams;
    PointTable readPoints;

    // A file that does not even start with the parameter class is not a document at all.
    if (!ReadNewClass(ar, kParamClass, QStringLiteral(" while reading the parameter class"), error,
                      FileFailure::kNotDocument, failure)) {
        // This replaces whatever ReadNewClass set, kTruncated included, so a short or foreign
        // start is reported as not a document.
        SetFailure(failure, FileFailure::kNotDocument);
        return false;
    }
    if (!readParams.Serialize(ar)) {
        *error = ar.error() + QStringLiteral(" while reading the parameters");
        SetFailure(failure, ReaderFailure(ar));
        return false;
    }
    for (int i = 0; i < kPointCount; ++i) {
        const QString context = QStringLiteral(" while reading point %1").arg(i + 1);
        // Only the first point's class is spelt out; each later point refers back to it with the
        // fixed reference tag.
        if (i == 0) {
            if (!ReadNewClass(ar, kPointClass, context, error, FileFailure::kDamaged, failure)) {
                return false;
            }
        } else {
            const qsizetype at = ar.position();
            quint16 tag = 0;
            if (!ar.ReadU16(&tag)) {
                *error = ar.error() + context;
                SetFailure(failure, ReaderFailure(ar));
                return false;
            }
            if (tag != kPointClassReference) {
                SetFailure(failure, FileFailure::kDamaged);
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
            SetFailure(failure, ReaderFailure(ar));
            return false;
        }
    }
    // Anything after the last point, including a further point record, is refused.
    if (ar.remaining() != 0) {
        SetFailure(failure, FileFailure::kTrailingBytes);
        *error = QStringLiteral("%1 unexpected bytes after point %2, from byte %3")
                     .arg(ar.remaining())
                     .arg(kPointCount)
                     .arg(ar.position());
        return false;
    }
    *params = readParams;
    *points = std::move(readPoints);
    SetFailure(failure, FileFailure::kNone);
    return true;
}

// Writes the layout ReadKrd expects; a point whose Serialize fails ends the write with no bytes at
// all.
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

bool ReadFileBytes(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error,
                   FileFailure* failure) {
    // `maxBytes` bounds both the size the file reports and the bytes actually read.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot open: %2").arg(path, file.errorString());
        SetFailure(failure, OpenFailure(path, false));
        return false;
    }
    // Set before the size test so both size refusals report kTooLarge without setting it again; a
    // read error and success overwrite it.
    SetFailure(failure, FileFailure::kTooLarge);
    if (file.size() > maxBytes) {
        *error = QStringLiteral("%1: the file is %2 bytes, more than the %3 bytes accepted")
                     .arg(path)
                     .arg(file.size())
                     .arg(maxBytes);
        return false;
    }
    // Read in chunks up to one byte more than allowed, so that a file that grows (or a device
    // without a size) cannot make us read without bound, and so that what is reserved follows
    // what the file holds, not the bound (a read of the bound at once reserves all of it).
    QByteArray data;
    constexpr qint64 kChunk = 64 * 1024;
    // With maxBytes 100000 the first read asks for 65536 bytes and the second for 34465, so a
    // larger file reaches 100001 bytes, ends the loop and is refused below.
    while (data.size() <= maxBytes) {
        const QByteArray chunk = file.read(std::min(kChunk, maxBytes + 1 - data.size()));
        // An empty chunk means end of file or a read error; the error is told apart just after the
        // loop.
        if (chunk.isEmpty()) {
            break;
        }
        data.append(chunk);
    }
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        SetFailure(failure, FileFailure::kCannotRead);
        return false;
    }
    if (data.size() > maxBytes) {
        *error = QStringLiteral("%1: the file is more than the %2 bytes accepted")
                     .arg(path)
                     .arg(maxBytes);
        return false;
    }
    *bytes = std::move(data);
    SetFailure(failure, FileFailure::kNone);
    return true;
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes, QString* error,
                    FileFailure* failure, QString* reason) {
    // `failure` and `reason` may be null; on failure `reason` gets the platform's reason and
    // `error` its detail.
    platform::WriteFailure written;
    if (!platform::WriteFileSafely(path, bytes, &written)) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, written.detail);
        SetFailure(failure, FileFailure::kCannotWrite);
        if (reason != nullptr) {
            *reason = written.reason;
        }
        return false;
    }
    SetFailure(failure, FileFailure::kNone);
    return true;
}

}  // namespace krn
