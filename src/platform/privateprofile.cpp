/*
 * Parses INI bytes into an ordered list of sections, each holding its key/value pairs in file
 * order, with section and key names lower-cased as they are stored. Load only reads the file and
 * hands the bytes to FromBytes, which does all the parsing. Value, GetInt and HasSection
 * lower-case the names they are asked for in the same way and search linearly, so the first match
 * wins. LeadingInteger is the atoi-style reader that GetInt uses, with saturation at the 32-bit
 * limits.
 */
#include "platform/privateprofile.h"

#include <QFile>
#include <algorithm>
#include <limits>

namespace krn {
namespace {

// '\n' is not needed here because lines are split on it first; '\r' is, so CRLF line endings trim
// away.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Strips blanks from both ends; an all-blank input gives an empty array, e.g. " \tab \r" gives
// "ab".
QByteArray Trimmed(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin).toByteArray();
}

// Removes one matching pair only: "\"x\"" gives x, "'x'" gives x, "\"x'" stays as it is, and a
// lone quote (size 1) stays.
QByteArray Unquoted(const QByteArray& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.sliced(1, value.size() - 2);
    }
    return value;
}

}  // namespace

PrivateProfile PrivateProfile::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return FromBytes(file.readAll());
}

PrivateProfile PrivateProfile::FromBytes(const QByteArray& contents) {
    PrivateProfile profile;
    Section* current = nullptr;  // key lines before the first section belong to none
    // Quote or bracket characters never join lines: each '\n' ends a line whatever precedes it.
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = Trimmed(rawLine);
        if (line.isEmpty() || line.front() == ';') {
            continue;
        }
        // A header with no ']' takes the rest of the line as its name, so "[Port" names section
        // "port"; text after ']' is ignored. A repeated name adds another section, which Value
        // never reaches.
        if (line.front() == '[') {
            qsizetype close = line.indexOf(']');
            if (close < 0) {
                close = line.size();
            }
            profile.sections_.push_back({Trimmed(line.sliced(1, close - 1)).toLower(), {}});
            // Safe to point into the vector because the pointer is taken again after every
            // push_back and never used across one.
            current = &profile.sections_.back();
            continue;
        }
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; lines without '=' or
        // before any header are dropped.
        const qsizetype eq = line.indexOf('=');
        if (current == nullptr || eq < 0) {
            continue;
        }
        current->entries.emplace_back(Trimmed(line.first(eq)).toLower(),
                                      Unquoted(Trimmed(line.sliced(eq + 1))));
    }
    return profile;
}

std::optional<QByteArray> PrivateProfile::Value(const QString& section, const QString& key) const {
    const QByteArray sectionName = section.toLatin1().toLower();
    const QByteArray keyName = key.toLatin1().toLower();
    for (const Section& s : sections_) {
        if (s.name != sectionName) {
            continue;
        }
        for (const auto& [k, v] : s.entries) {
            if (k == keyName) {
                return v;
            }
        }
        return std::nullopt;  // only the first section of a name is searched
    }
    return std::nullopt;
}

qint32 PrivateProfile::GetInt(const QString& section, const QString& key,
                              qint32 defaultValue) const {
    const auto value = Value(section, key);
    // A present but empty or non-numeric value gives 0, not the default, and "+5" gives 0 because
    // a plus sign is refused here.
    return value ? LeadingInteger(*value, false) : defaultValue;
}

bool PrivateProfile::HasSection(const QString& section) const {
    const QByteArray name = section.toLatin1().toLower();
    return std::any_of(sections_.begin(), sections_.end(),
                       [&name](const Section& s) { return s.name == name; });
}

qint32 LeadingInteger(QByteArrayView text, bool allowPlus) {
    qsizetype i = 0;
    while (i < text.size() && (IsBlank(text[i]) || text[i] == '\n')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || (allowPlus && text[i] == '+'))) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude stops one past the largest value: enough to saturate at either end.
    constexpr qint64 kMin = std::numeric_limits<qint32>::min();
    constexpr qint64 kMax = std::numeric_limits<qint32>::max();
    qint64 magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Example: "99999999999" stops at 2147483648; negated it is exactly the qint32 minimum,
        // positive it clamps to 2147483647.
        if (magnitude > kMax + 1) {
            magnitude = kMax + 1;  // saturate; further digits cannot bring it back
        }
    }
    const qint64 value = negative ? -magnitude : magnitude;
    return static_cast<qint32>(std::clamp(value, kMin, kMax));
}

}  // namespace krn
