/*
 * Writes and reads the little-endian archive one byte at a time. Wider integers are built from
 * narrower ones, low half first, and texts go through a length prefix that grows in three steps.
 * The reader keeps a position and a sticky error: Need checks every read against what remains, and
 * Fail keeps only the first reason. A caller can therefore chain reads and test failed() once at
 * the end.
 */
#include "data/archive.h"

#include <limits>

#include "platform/cp932.h"

namespace krn {

void ArchiveWriter::WriteU8(quint8 value) {
    data_.append(static_cast<char>(value));
}

void ArchiveWriter::WriteU16(quint16 value) {
    WriteU8(static_cast<quint8>(value & 0xFF));
    // Low byte first: 0x1234 is written as 34 12.
    WriteU8(static_cast<quint8>(value >> 8));
}

void ArchiveWriter::WriteU32(quint32 value) {
    WriteU16(static_cast<quint16>(value & 0xFFFF));
    WriteU16(static_cast<quint16>(value >> 16));
}

bool ArchiveWriter::WriteString(const QByteArray& cp932) {
    const qint64 length = cp932.size();
    // The thresholds keep 0xFF, 0xFFFE and 0xFFFF free as escapes. A length of 254 fits in one
    // byte; 255 is written as FF FF 00; 65534 takes the 32-bit form, so its 16-bit word can never
    // be read as the UTF-16 marker.
    if (length < 0xFF) {
        WriteU8(static_cast<quint8>(length));
    } else if (length < 0xFFFE) {
        WriteU8(0xFF);
        WriteU16(static_cast<quint16>(length));
    } else if (length < 0xFFFFFFFFLL) {
        WriteU8(0xFF);
        WriteU16(0xFFFF);
        WriteU32(static_cast<quint32>(length));
    } else {
        return false;
    }
    data_.append(cp932);
    return true;
}

void ArchiveWriter::WriteNewClass(quint16 schema, QByteArrayView className) {
    WriteU16(kNewClassTag);
    WriteU16(schema);
    // The class name uses a plain 16-bit count followed by its bytes, not the text length prefix.
    WriteU16(static_cast<quint16>(className.size()));
    WriteRaw(className);
}

bool ArchiveReader::Fail(const QString& reason) {
    // Only the first reason is kept; later failures return false without replacing it.
    if (error_.isEmpty()) {
        error_ = reason;
    }
    return false;
}

bool ArchiveReader::Need(qint64 count) {
    // Once the reader has failed, every read stops here, even one that would fit.
    if (failed()) {
        return false;
    }
    if (count > remaining()) {
        truncated_ = true;
        return Fail(QStringLiteral("truncated at byte %1 (%2 bytes needed, %3 left)")
                        .arg(pos_)
                        .arg(count)
                        .arg(remaining()));
    }
    return true;
}

bool ArchiveReader::ReadU8(quint8* value) {
    if (!Need(1)) {
        return false;
    }
    *value = static_cast<quint8>(data_[pos_]);
    pos_ += 1;
    return true;
}

bool ArchiveReader::ReadU16(quint16* value) {
    if (!Need(2)) {
        return false;
    }
    const auto b0 = static_cast<quint8>(data_[pos_]);
    const auto b1 = static_cast<quint8>(data_[pos_ + 1]);
    *value = static_cast<quint16>(b0 | (b1 << 8));
    pos_ += 2;
    return true;
}

bool ArchiveReader::ReadU32(quint32* value) {
    if (!Need(4)) {
        return false;
    }
    quint32 v = 0;
    // Assembled from the highest byte down, so the bytes 78 56 34 12 give 0x12345678.
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<quint8>(data_[pos_ + i]);
    }
    *value = v;
    pos_ += 4;
    return true;
}

bool ArchiveReader::ReadI32(qint32* value) {
    quint32 raw = 0;
    if (!ReadU32(&raw)) {
        return false;
    }
    *value = static_cast<qint32>(raw);
    return true;
}

bool ArchiveReader::ReadRaw(qsizetype count, QByteArray* bytes) {
    // A negative count returns false without calling Fail, so the reader does not fail and error()
    // stays empty.
    if (count < 0 || !Need(count)) {
        return false;
    }
    *bytes = data_.sliced(pos_, count).toByteArray();
    pos_ += count;
    return true;
}

// The three forms of the length prefix, and the UTF-16 marker in front of them.
bool ArchiveReader::ReadLengthPrefix(qint64* length, bool* utf16) {
    *utf16 = false;
    for (;;) {
        quint8 byteLength = 0;
        if (!ReadU8(&byteLength)) {
            return false;
        }
        // A value from 0 to 254 is the length itself; 0xFF escapes to a 16-bit word.
        if (byteLength < 0xFF) {
            *length = byteLength;
            return true;
        }
        quint16 wordLength = 0;
        if (!ReadU16(&wordLength)) {
            return false;
        }
        // The marker is FF followed by FE FF. The loop then reads a whole new prefix, and a second
        // marker fails the read.
        if (wordLength == 0xFFFE) {
            if (*utf16) {
                // pos_ - 3 points back at the 0xFF that began this marker.
                return Fail(QStringLiteral("repeated UTF-16 marker at byte %1").arg(pos_ - 3));
            }
            *utf16 = true;
            continue;  // the length prefix starts again, counting 16-bit units
        }
        // A value below 0xFFFF is the length; 0xFFFF escapes to a 32-bit length.
        if (wordLength < 0xFFFF) {
            *length = wordLength;
            return true;
        }
        quint32 longLength = 0;
        if (!ReadU32(&longLength)) {
            return false;
        }
        *length = longLength;
        return true;
    }
}

bool ArchiveReader::ReadString(QByteArray* cp932) {
    const qsizetype start = pos_;
    qint64 length = 0;
    bool utf16 = false;
    if (!ReadLengthPrefix(&length, &utf16)) {
        return false;
    }
    if (!utf16) {
        // A 32-bit length larger than the remaining data fails here as truncation, before anything
        // is sliced.
        if (!Need(length)) {
            return false;
        }
        *cp932 = data_.sliced(pos_, static_cast<qsizetype>(length)).toByteArray();
        pos_ += static_cast<qsizetype>(length);
        return true;
    }
    // Each unit takes two bytes. The length is at most 2^32 - 1, so doubling it cannot overflow a
    // qint64.
    if (!Need(length * 2)) {
        return false;
    }
    QString text;
    text.reserve(static_cast<qsizetype>(length));
    for (qint64 i = 0; i < length; ++i) {
        const auto lo = static_cast<quint8>(data_[pos_ + 2 * i]);
        const auto hi = static_cast<quint8>(data_[pos_ + 2 * i + 1]);
        // Each unit is taken low byte first as one QChar, so a surrogate pair arrives as two
        // QChars.
        text.append(QChar(static_cast<char16_t>(lo | (hi << 8))));
    }
    const auto converted = cp932::Encode(text);
    if (!converted) {
        return Fail(QStringLiteral("the UTF-16 text at byte %1 holds a character that cp932 cannot "
                                   "represent")
                        .arg(start));
    }
    // The position moves past the text only after the conversion succeeds.
    pos_ += static_cast<qsizetype>(length * 2);
    *cp932 = *converted;
    return true;
}

}  // namespace krn
