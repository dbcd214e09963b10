// The .krd document file: the archive of one CParamData and 31 CPointData objects, with no header
// of its own.
//
//   0xFFFF, schema 1, name length 10, "CParamData"   new class (class index 1, the record is 2)
//   the 32 parameter slots                             128 bytes
//   0xFFFF, schema 1, name length 10, "CPointData"   new class (class index 3, point 1 is 4)
//   point 1: six numbers and the comment
//   points 2..31: tag 0x8003 (the class of index 3), six numbers and the comment
//
// The reader accepts exactly this and nothing else: another class name, schema or tag, a length
// that runs past the end of the file, or bytes after point 31 make it fail with one line that says
// what is wrong and where. Texts may use any of the three length prefixes and the UTF-16 marker.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

#include "data/paramdata.h"
#include "data/pointdata.h"

namespace krn {

inline constexpr quint16 kDocumentSchema = 1;
inline constexpr quint16 kPointClassReference = 0x8003;

// Files larger than this are refused before they are read: a document of 31 points is a few
// kilobytes even with long comments.
inline constexpr qint64 kMaxDocumentFileBytes = 64 * 1024 * 1024;

// Why a document file could not be read or written: the kind for the user, while the error text
// of each function below gives the detail (what and where, in English) for the command line.
enum class FileFailure {
    kNone,
    kMissing,         // no file of that name
    kNotPermitted,    // the user may not read (or write) it
    kCannotOpen,      // any other reason the file does not open
    kTooLarge,        // larger than a document can be
    kCannotRead,      // the system failed while reading
    kTruncated,       // the file ends inside the document
    kNotDocument,     // it does not start as a document does
    kDamaged,         // a class, schema or tag further on is not what a document holds
    kBadComment,      // a comment's text cannot be read
    kTrailingBytes,   // bytes follow point 31
    kCannotWrite,     // the file could not be written
    kCommentTooLong,  // a comment is longer than the file can hold
};

// The reason in one Japanese sentence, shown under "ﾄﾞｷｭﾒﾝﾄを開くことができません。" and the like.
QString FileFailureText(FileFailure failure);

// Parses a whole file. On failure the outputs are untouched, `error` says what is wrong and where,
// and `failure` (when given) what kind of fault it is.
bool ReadKrd(QByteArrayView bytes, CParamData* params, PointTable* points, QString* error,
             FileFailure* failure = nullptr);

// The bytes of a file; nothing only when a comment is longer than a text length can tell.
std::optional<QByteArray> WriteKrd(const CParamData& params, const PointTable& points);

// Reads a whole file of at most `maxBytes`; `error` is one line naming the file.
bool ReadFileBytes(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error,
                   FileFailure* failure = nullptr);

// Writes a whole file through a temporary file that replaces the target only when everything was
// written and synced, so a failure leaves the old file as it was. On failure `error` names the
// file, the step and the system's text, and `reason` (when given) is the system's reason as one
// Japanese sentence, to follow FileFailureText(kCannotWrite).
bool WriteFileBytes(const QString& path, const QByteArray& bytes, QString* error,
                    FileFailure* failure = nullptr, QString* reason = nullptr);

}  // namespace krn
