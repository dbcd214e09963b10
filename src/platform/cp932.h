// cp932 text: the code page that document comments are stored in. The conversions go through
// glibc's iconv ("CP932") on Linux and the system's code page 932 on Windows; every call keeps its
// own state, so they are safe to use from any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace krn::cp932 {

// The text of `bytes`, or nothing when they hold a byte sequence that is not cp932.
std::optional<QString> Decode(const QByteArray& bytes);

// The text of `bytes` for display: sequences that are not cp932 show as U+FFFD, one per byte.
QString DecodeForDisplay(const QByteArray& bytes);

// The cp932 bytes of `text`, or nothing when a character has no cp932 form (or the text holds an
// unpaired surrogate).
std::optional<QByteArray> Encode(const QString& text);

// Whether `bytes` decode as cp932 and encode back to exactly the same bytes. Some characters have
// two cp932 codes (for example the NEC-selected and the IBM extension rows); only one of them
// comes back from encoding.
bool RoundTrips(const QByteArray& bytes);

}  // namespace krn::cp932
