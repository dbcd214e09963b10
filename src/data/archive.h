// The object archive that documents and clipboard blocks are written in: little-endian integers,
// length-prefixed cp932 texts, and the class tags that introduce each object.
//
// Texts carry a length prefix: one byte for 0..254 bytes; 0xFF and a 16-bit length for 255..65533;
// 0xFF, 0xFFFF and a 32-bit length beyond that. On reading, 0xFF followed by 0xFFFE marks a text
// stored as UTF-16: the prefix starts again and counts 16-bit units, and the text is converted to
// cp932 (a character without a cp932 form makes the read fail rather than lose it).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace krn {

// Tags that introduce an object: a new class (followed by its schema and name), or a reference to a
// class already introduced, by its index in the archive (0x8000 | index).
inline constexpr quint16 kNewClassTag = 0xFFFF;
inline constexpr quint16 kClassTagFlag = 0x8000;

class ArchiveWriter {
public:
    void WriteU8(quint8 value);
    void WriteU16(quint16 value);
    void WriteU32(quint32 value);
    void WriteI32(qint32 value) { WriteU32(static_cast<quint32>(value)); }
    void WriteRaw(QByteArrayView bytes) { data_.append(bytes); }

    // Writes the length prefix and the bytes. False, with nothing written, for a text longer than
    // a 32-bit length can tell.
    bool WriteString(const QByteArray& cp932);

    // A new-class tag, the schema number and the class name.
    void WriteNewClass(quint16 schema, QByteArrayView className);

    const QByteArray& data() const { return data_; }

private:
    QByteArray data_;
};

// Reads from a byte range it does not own. Every read checks the length against what is left; the
// first failure stops the reader (every later read fails too) and leaves its reason in error(),
// which names the byte offset.
class ArchiveReader {
public:
    explicit ArchiveReader(QByteArrayView data) : data_(data) {}

    bool ReadU8(quint8* value);
    bool ReadU16(quint16* value);
    bool ReadU32(quint32* value);
    bool ReadI32(qint32* value);
    bool ReadRaw(qsizetype count, QByteArray* bytes);
    bool ReadString(QByteArray* cp932);

    qsizetype position() const { return pos_; }
    qsizetype remaining() const { return data_.size() - pos_; }
    bool failed() const { return !error_.isEmpty(); }
    // The failure was running out of data (not a text that cannot be read).
    bool truncated() const { return truncated_; }
    const QString& error() const { return error_; }

    // Stops the reader with a reason of the caller's own.
    bool Fail(const QString& reason);

private:
    bool Need(qint64 count);
    bool ReadLengthPrefix(qint64* length, bool* utf16);

    QByteArrayView data_;
    qsizetype pos_ = 0;
    QString error_;
    bool truncated_ = false;
};

}  // namespace krn
