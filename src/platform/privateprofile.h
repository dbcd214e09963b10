// A reader for private-profile (INI) files such as setting.ini: sections in brackets, KEY=value
// lines, ';' comment lines. Section and key names compare without regard to ASCII case; the first
// section of a name and the first key of a name in it count. The file is only ever read.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace krn {

class PrivateProfile {
public:
    PrivateProfile() = default;

    // Reads the file at `path`. A missing or unreadable file gives an empty profile, in which every
    // lookup falls back to its default.
    static PrivateProfile Load(const QString& path);
    static PrivateProfile FromBytes(const QByteArray& contents);

    // The value text of a key (blanks around it and one pair of enclosing quotes removed), or
    // nothing when the section or the key is missing.
    std::optional<QByteArray> Value(const QString& section, const QString& key) const;

    // The decimal integer at the start of the key's value (an optional minus sign allowed; 0 when
    // the value does not begin with a number), or `defaultValue` when the section or the key is
    // missing.
    qint32 GetInt(const QString& section, const QString& key, qint32 defaultValue) const;

    bool HasSection(const QString& section) const;

private:
    struct Section {
        QByteArray name;                                         // lower case
        std::vector<std::pair<QByteArray, QByteArray>> entries;  // lower-case key, value
    };
    std::vector<Section> sections_;
};

// The decimal integer at the start of `text` as the C library's atoi reads it: leading white space,
// an optional sign, digits; 0 when there are none. Values beyond the 32-bit range saturate.
qint32 LeadingInteger(QByteArrayView text, bool allowPlus = true);

}  // namespace krn
