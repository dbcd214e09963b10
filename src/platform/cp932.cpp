/*
 * Converts between cp932 bytes and QString through iconv, with UTF-16LE as the form in between.
 * Decode and DecodeForDisplay convert cp932 to UTF-16LE and unpack the code units; Encode packs
 * them and converts the other way. Each Convert call owns one iconv descriptor through Converter
 * and collects output in 4096-byte chunks. On a bad sequence it either fails or substitutes a
 * replacement. RoundTrips chains Decode and Encode and compares the bytes.
 */
#include "platform/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace krn::cp932 {
namespace {

// One iconv conversion descriptor, closed when it goes out of scope.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) {
            iconv_close(handle_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open signals failure with (iconv_t)-1, not null, so that is the value tested; the
    // destructor closes only a valid descriptor.
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

enum class OnBadInput { kFail, kReplace };

// Converts `in` completely. With kReplace, every byte that starts a bad or incomplete sequence is
// skipped and `replacement` (already in the target encoding) is emitted in its place.
std::optional<QByteArray> Convert(const char* to, const char* from, const QByteArray& in,
                                  OnBadInput onBad, const QByteArray& replacement = {}) {
    Converter conv(to, from);
    if (!conv.valid()) {
        return std::nullopt;
    }
    QByteArray out;
    std::vector<char> chunk(4096);
    // iconv takes a non-const input pointer but only advances it over the bytes of `in`; it does
    // not write them.
    char* inPtr = const_cast<char*>(in.constData());
    size_t inLeft = static_cast<size_t>(in.size());
    while (inLeft > 0) {
        char* outPtr = chunk.data();
        size_t outLeft = chunk.size();
        const size_t rc = iconv(conv.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        // What iconv wrote before returning, on success or error, is appended before errno is
        // looked at, so converted bytes are never lost when the chunk fills or a bad sequence
        // stops it.
        out.append(chunk.data(), static_cast<qsizetype>(chunk.size() - outLeft));
        if (rc != static_cast<size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG) {
            continue;  // the chunk is full: go on with a fresh one
        }
        // EILSEQ is an invalid sequence and EINVAL one cut off at the end of the input; either way
        // one byte is dropped, so input "A", bad byte, "B" gives "A", the replacement, "B".
        if ((errno == EILSEQ || errno == EINVAL) && onBad == OnBadInput::kReplace) {
            out.append(replacement);
            ++inPtr;
            --inLeft;
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
            continue;
        }
        return std::nullopt;
    }
    return out;
}

// Packs each UTF-16 code unit low byte first: U+3042 becomes 0x42, 0x30. A surrogate pair goes out
// as its two code units.
QByteArray ToUtf16Le(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>(u >> 8));
    }
    return bytes;
}

// A trailing odd byte, which cannot form a code unit, is dropped.
QString FromUtf16Le(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[i]);
        const auto hi = static_cast<unsigned char>(bytes[i + 1]);
        text.append(QChar(static_cast<char16_t>(lo | (hi << 8))));
    }
    return text;
}

}  // namespace

// Empty input never enters Convert's loop and gives an empty string; a bad sequence, or a
// converter that cannot be opened, gives nothing.
std::optional<QString> Decode(const QByteArray& bytes) {
    const auto utf16 = Convert("UTF-16LE", "CP932", bytes, OnBadInput::kFail);
    if (!utf16) {
        return std::nullopt;
    }
    return FromUtf16Le(*utf16);
}

// Never fails on content; the result is empty only for empty input or when the converter cannot be
// opened.
QString DecodeForDisplay(const QByteArray& bytes) {
    static const QByteArray kReplacement("\xFD\xFF", 2);  // U+FFFD, little-endian
    const auto utf16 = Convert("UTF-16LE", "CP932", bytes, OnBadInput::kReplace, kReplacement);
    return utf16 ? FromUtf16Le(*utf16) : QString();
}

std::optional<QByteArray> Encode(const QString& text) {
    return Convert("CP932", "UTF-16LE", ToUtf16Le(text), OnBadInput::kFail);
}

// False also when either the decode or the encode step fails.
bool RoundTrips(const QByteArray& bytes) {
    const auto text = Decode(bytes);
    if (!text) {
        return false;
    }
    const auto back = Encode(*text);
    return back && *back == bytes;
}

}  // namespace krn::cp932
