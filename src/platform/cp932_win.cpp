// cp932 through the system's own code page 932 tables (MultiByteToWideChar and
// WideCharToMultiByte), which are the tables the code page is defined by.
#include <windows.h>

#include <vector>

#include "platform/cp932.h"

namespace krn::cp932 {
namespace {

constexpr UINT kCodePage = 932;

bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Single bytes the system's table maps to private or control characters although no cp932
// character has them (0x80, 0xA0, 0xFD..0xFF): they are not text, as the Linux side says too.
bool IsUnassignedSingleByte(unsigned char b) {
    return b == 0x80 || b == 0xA0 || b >= 0xFD;
}

// The UTF-16 text of `count` bytes, or nothing when they are not valid cp932.
std::optional<QString> DecodeStrict(const char* bytes, int count) {
    if (count == 0) {
        return QString();
    }
    for (int i = 0; i < count; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (IsLeadByte(b)) {
            ++i;  // its trail byte is the table's to judge
        } else if (IsUnassignedSingleByte(b)) {
            return std::nullopt;
        }
    }
    const int n = ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, count, nullptr, 0);
    if (n <= 0) {
        return std::nullopt;
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, count, wide.data(), n);
    return QString::fromWCharArray(wide.data(), n);
}

bool HasUnpairedSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) {
                return true;
            }
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<QString> Decode(const QByteArray& bytes) {
    return DecodeStrict(bytes.constData(), static_cast<int>(bytes.size()));
}

QString DecodeForDisplay(const QByteArray& bytes) {
    // One character at a time, so that a bad byte costs one replacement and decoding resumes
    // right after it.
    QString text;
    text.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int length = IsLeadByte(lead) && i + 1 < bytes.size() ? 2 : 1;
        if (const auto one = DecodeStrict(bytes.constData() + i, length); one && !one->isEmpty()) {
            text += *one;
            i += length;
        } else {
            text += QChar(0xFFFD);
            ++i;
        }
    }
    return text;
}

std::optional<QByteArray> Encode(const QString& text) {
    if (text.isEmpty()) {
        return QByteArray();
    }
    if (HasUnpairedSurrogate(text)) {
        return std::nullopt;
    }
    const std::wstring wide = text.toStdWString();
    const int size = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                        0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) {
        return std::nullopt;
    }
    QByteArray out(n, '\0');
    ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), n,
                          nullptr, &usedDefault);
    // Characters that only reach the unassigned single bytes are not cp932 either.
    if (usedDefault || !DecodeStrict(out.constData(), static_cast<int>(out.size()))) {
        return std::nullopt;
    }
    return out;
}

bool RoundTrips(const QByteArray& bytes) {
    const auto text = Decode(bytes);
    if (!text) {
        return false;
    }
    const auto back = Encode(*text);
    return back && *back == bytes;
}

}  // namespace krn::cp932
