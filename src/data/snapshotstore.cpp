/*
 * Keeps the write history on disk: one .krd document per snapshot and one JSON line per entry in
 * the index beside them. EntryLine and ParseEntryLine turn entries into lines and back, and
 * ParseEntryLine rejects a line whose id, time, address or file name is not sound. ReadIndex reads
 * every line oldest first, and Entries, Find and TotalBytes each read the index afresh through it.
 * Add is the writer: under the lock file it reads the index, writes the new document, rewrites the
 * whole index trimmed to the bounds, and only then deletes the dropped documents. SnapshotSettings
 * loads and saves the bounds and the ports that are off through QSettings.
 */
#include "data/snapshotstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

#include "data/krdfile.h"
#include "platform/safefile.h"
#include "resources/ids.h"
#include "resources/strings.h"

namespace krn {
namespace {

// An index larger than this is not read: a thousand entries with long difference lists are a few
// megabytes.
constexpr qint64 kMaxIndexBytes = 256LL * 1024 * 1024;
// A line longer than this is no entry of ours.
constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;
// How long Add waits for a lock that another program holds.
constexpr int kLockWaitMs = 10000;
// ParseEntryLine rejects an address of 16 or more.
constexpr int kAddressCount = 16;

const QRegularExpression& SnapshotFileName() {
    // Six to eighteen digits: FileNameFor pads to at least six, and an id within ParseEntryLine's
    // upper bound of 1e15 needs at most 16, so every name made here matches.
    static const QRegularExpression kName(QStringLiteral("^snapshot-[0-9]{6,18}\\.krd$"));
    return kName;
}

QString FileNameFor(qint64 id) {
    // Zero-padded to six digits, never cut: id 42 gives "snapshot-000042.krd", and id 1234567
    // gives "snapshot-1234567.krd".
    return QStringLiteral("snapshot-%1.krd").arg(id, 6, 10, QLatin1Char('0'));
}

QString SettingsGroup() {
    return QStringLiteral("Snapshots");
}

}  // namespace

// One line per difference, joined without a trailing newline; an empty list gives an empty string.
QString SnapshotDifferencesText(const std::vector<SnapshotDifference>& differences) {
    QStringList lines;
    for (const SnapshotDifference& d : differences) {
        lines.append(QStringLiteral("%1: 書込前 %2 / 書込内容 %3").arg(d.what, d.before, d.after));
    }
    return lines.join(u'\n');
}

std::vector<SnapshotDifference> ToSnapshotDifferences(const DocDifferences& differences) {
    std::vector<SnapshotDifference> out;
    out.reserve(differences.size());
    for (const DocDifference& d : differences) {
        // DocDifference's first value becomes before and its second becomes after; KeepBeforeWrite
        // passes the controller's data first.
        out.push_back({d.what, d.first, d.second});
    }
    return out;
}

// ---- Settings ---------------------------------------------------------------------------------

void SnapshotSettings::SetOn(const QString& port, bool on) {
    // Every case-insensitive match is removed first, so a port is listed at most once and turning
    // it on removes it entirely. For example, "com1" off and then "COM1" off leaves only "COM1".
    offPorts.removeIf(
        [&port](const QString& p) { return p.compare(port, Qt::CaseInsensitive) == 0; });
    if (!on) {
        offPorts.append(port);
    }
}

SnapshotSettings SnapshotSettings::Load() {
    QSettings settings(LoadString(ids::IDS_COMPANY), QStringLiteral("KrnT20"));
    settings.beginGroup(SettingsGroup());
    SnapshotSettings s;
    bool ok = false;
    const int entries = settings.value(QStringLiteral("MaxEntries")).toInt(&ok);
    // A missing, non-numeric, zero or negative value keeps the default; the same rule holds for
    // MaxBytes.
    if (ok && entries > 0) {
        s.maxEntries = entries;
    }
    const qint64 bytes = settings.value(QStringLiteral("MaxBytes")).toLongLong(&ok);
    if (ok && bytes > 0) {
        s.maxBytes = bytes;
    }
    // A missing key gives an empty list, which leaves every port on.
    s.offPorts = settings.value(QStringLiteral("OffPorts")).toStringList();
    return s;
}

void SnapshotSettings::Save() const {
    QSettings settings(LoadString(ids::IDS_COMPANY), QStringLiteral("KrnT20"));
    settings.beginGroup(SettingsGroup());
    settings.setValue(QStringLiteral("MaxEntries"), maxEntries);
    settings.setValue(QStringLiteral("MaxBytes"), maxBytes);
    settings.setValue(QStringLiteral("OffPorts"), offPorts);
}

QString DefaultSnapshotFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/krnt20/snapshots");
}

// ---- The store --------------------------------------------------------------------------------

SnapshotStore::SnapshotStore(QString folder, int maxEntries, qint64 maxBytes)
    : folder_(std::move(folder)) {
    SetBounds(maxEntries, maxBytes);
}

void SnapshotStore::SetBounds(int maxEntries, qint64 maxBytes) {
    // A zero or negative bound becomes 1, and with Add's trimming that keeps just the newest
    // entry.
    maxEntries_ = std::max(1, maxEntries);
    maxBytes_ = std::max<qint64>(1, maxBytes);
}

QString SnapshotStore::IndexPath() const {
    return QDir(folder_).filePath(QLatin1String(kIndexName));
}

QString SnapshotStore::FilePath(const SnapshotEntry& entry) const {
    return QDir(folder_).filePath(entry.file);
}

// The address is written as two upper-case hex digits, so 10 becomes "0A", and ParseEntryLine
// reads it back in base 16. Compact JSON escapes newlines inside strings, so each entry stays on
// one line, which the trailing '\n' ends.
QByteArray SnapshotStore::EntryLine(const SnapshotEntry& e) {
    QJsonArray differences;
    for (const SnapshotDifference& d : e.differences) {
        differences.append(QJsonObject{{QStringLiteral("what"), d.what},
                                       {QStringLiteral("before"), d.before},
                                       {QStringLiteral("after"), d.after}});
    }
    const QJsonObject object{
        {QStringLiteral("id"), e.id},
        {QStringLiteral("time"), e.time.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("user"), e.user},
        {QStringLiteral("host"), e.host},
        {QStringLiteral("port"), e.port},
        {QStringLiteral("address"),
         QStringLiteral("%1").arg(e.address, 2, 16, QLatin1Char('0')).toUpper()},
        {QStringLiteral("actuator"), e.actuatorCode},
        {QStringLiteral("kind"), e.kind},
        {QStringLiteral("parameters"), e.parameters},
        {QStringLiteral("points"), e.points},
        {QStringLiteral("document"), e.document},
        {QStringLiteral("path"), e.documentPath},
        {QStringLiteral("file"), e.file},
        {QStringLiteral("bytes"), e.bytes},
        {QStringLiteral("differences"), differences},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<SnapshotEntry> SnapshotStore::ParseEntryLine(QByteArrayView line) {
    // A line over kMaxLineBytes is rejected before any parsing.
    if (line.size() > kMaxLineBytes) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    SnapshotEntry e;
    const QJsonValue id = o.value(QStringLiteral("id"));
    // The id must be a JSON number holding a whole value from 1 to 1e15. Every such value is exact
    // in a double, so toInteger returns it unchanged, while 0 or 42.5 is rejected.
    if (!id.isDouble() || id.toDouble() < 1 || id.toDouble() > 1e15 ||
        id.toDouble() != static_cast<double>(id.toInteger())) {
        return std::nullopt;
    }
    e.id = id.toInteger();
    // The time must parse; EntryLine writes it in UTC with milliseconds.
    e.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    if (!e.time.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    // "0F" gives 15; "10" gives 16 and is rejected, as is text that is not hex.
    e.address = o.value(QStringLiteral("address")).toString().toInt(&ok, 16);
    if (!ok || e.address < 0 || e.address >= kAddressCount) {
        return std::nullopt;
    }
    // The file is a plain name of ours: never a path that leaves the folder.
    e.file = o.value(QStringLiteral("file")).toString();
    if (!SnapshotFileName().match(e.file).hasMatch()) {
        return std::nullopt;
    }
    // Past the checks, fields are taken as they come: missing ones become empty, 0 or false.
    e.user = o.value(QStringLiteral("user")).toString();
    e.host = o.value(QStringLiteral("host")).toString();
    e.port = o.value(QStringLiteral("port")).toString();
    e.actuatorCode = o.value(QStringLiteral("actuator")).toInt();
    e.kind = o.value(QStringLiteral("kind")).toString();
    e.parameters = o.value(QStringLiteral("parameters")).toBool();
    e.points = o.value(QStringLiteral("points")).toBool();
    e.document = o.value(QStringLiteral("document")).toString();
    e.documentPath = o.value(QStringLiteral("path")).toString();
    // A negative or missing size becomes 0.
    e.bytes = std::max<qint64>(0, o.value(QStringLiteral("bytes")).toInteger());
    // A missing differences array gives no lines, and a member that is not an object gives empty
    // strings.
    for (const QJsonValue& v : o.value(QStringLiteral("differences")).toArray()) {
        const QJsonObject d = v.toObject();
        e.differences.push_back({d.value(QStringLiteral("what")).toString(),
                                 d.value(QStringLiteral("before")).toString(),
                                 d.value(QStringLiteral("after")).toString()});
    }
    return e;
}

std::vector<SnapshotEntry> SnapshotStore::ReadIndex(int* skipped) const {
    std::vector<SnapshotEntry> entries;
    int bad = 0;
    QByteArray bytes;
    QString error;
    // A missing or unreadable index gives an empty list with no skipped lines counted.
    if (QFileInfo::exists(IndexPath()) &&
        ReadFileBytes(IndexPath(), kMaxIndexBytes, &bytes, &error)) {
        for (const QByteArray& line : bytes.split('\n')) {
            // Blank lines, such as the empty tail after the last newline, are not counted as
            // damaged.
            if (line.trimmed().isEmpty()) {
                continue;
            }
            auto entry = ParseEntryLine(line);
            // An id seen before is a damaged line too: an id names one snapshot.
            if (!entry || std::any_of(entries.begin(), entries.end(),
                                      [&](const SnapshotEntry& e) { return e.id == entry->id; })) {
                ++bad;
                continue;
            }
            entries.push_back(std::move(*entry));
        }
    }
    // Ascending by id, so that back() holds the highest id, which Add uses to number the next
    // entry.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.id < b.id; });
    if (skipped != nullptr) {
        *skipped = bad;
    }
    return entries;
}

std::vector<SnapshotEntry> SnapshotStore::Entries(int* skipped) const {
    std::vector<SnapshotEntry> entries = ReadIndex(skipped);
    // Newest first for callers.
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::optional<SnapshotEntry> SnapshotStore::Find(qint64 id) const {
    // Each call reads and parses the whole index.
    for (SnapshotEntry& e : ReadIndex(nullptr)) {
        if (e.id == id) {
            return std::move(e);
        }
    }
    return std::nullopt;
}

qint64 SnapshotStore::TotalBytes() const {
    // The index size plus each entry's file size on disk now, not the bytes recorded in the entry.
    qint64 total = QFileInfo(IndexPath()).size();
    for (const SnapshotEntry& e : ReadIndex(nullptr)) {
        total += QFileInfo(FilePath(e)).size();
    }
    return total;
}

bool SnapshotStore::ReadDocument(const SnapshotEntry& entry, CParamData* params, PointTable* points,
                                 QString* error) const {
    QByteArray bytes;
    QString detail;
    FileFailure failure = FileFailure::kNone;
    // ReadKrd fills params and points. If either step fails, error is the failure text, a newline,
    // then the detail.
    if (!ReadFileBytes(FilePath(entry), kMaxDocumentFileBytes, &bytes, &detail, &failure) ||
        !ReadKrd(bytes, params, points, &detail, &failure)) {
        *error = FileFailureText(failure) + u'\n' + detail;
        return false;
    }
    return true;
}

bool SnapshotStore::Add(SnapshotEntry* entry, const CParamData& params, const PointTable& points,
                        QString* reason, QString* detail) {
    const auto fail = [&](const QString& why, const QString& what) {
        *reason = why;
        *detail = what;
        return false;
    };
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder_)) {
        return fail(QStringLiteral("書込履歴のフォルダを作成できません。"),
                    QStringLiteral("cannot make the folder %1").arg(folder_));
    }
    QLockFile lock(QDir(folder_).filePath(QStringLiteral("history.lock")));
    // Only a lock held elsewhere refuses the entry; any other lock error goes on without a lock.
    if (!lock.tryLock(kLockWaitMs) && lock.error() == QLockFile::LockFailedError) {
        return fail(QStringLiteral("書込履歴が他のプログラムで使用中です。"),
                    QStringLiteral("%1: the history is locked by another program").arg(folder_));
    }
    // A lock file that cannot be made at all (a full disk, a folder not writable) leaves the
    // writes below to fail with the system's own reason.
    int damaged = 0;
    std::vector<SnapshotEntry> entries = ReadIndex(&damaged);
    // The copy is taken before the rewrite drops the damaged lines. The copy's write result is not
    // checked, so the entry goes on either way.
    if (damaged > 0) {
        // The rewritten index leaves out the lines it cannot read: the old one stays beside it
        // for a person to look at.
        QByteArray old;
        QString error;
        if (ReadFileBytes(IndexPath(), kMaxIndexBytes, &old, &error)) {
            platform::WriteFileSafely(IndexPath() + QStringLiteral(".damaged"), old);
        }
    }
    // WriteKrd returning nothing is reported as a comment that is too long.
    const std::optional<QByteArray> krd = WriteKrd(params, points);
    if (!krd) {
        return fail(FileFailureText(FileFailure::kCommentTooLong),
                    QStringLiteral("a comment is too long for the snapshot's document"));
    }
    // One above the highest readable id: 1 for an empty index, and 6 after ids 1, 2 and 5. The
    // newest entry is never trimmed, so ids keep rising while the index stays readable.
    entry->id = entries.empty() ? 1 : entries.back().id + 1;
    entry->file = FileNameFor(entry->id);
    entry->bytes = krd->size();
    platform::WriteFailure written;
    // The document is written before the index names it; if this write fails, the index is
    // untouched.
    if (!platform::WriteFileSafely(FilePath(*entry), *krd, &written)) {
        return fail(written.reason, FilePath(*entry) + QStringLiteral(": ") + written.detail);
    }
    entries.push_back(*entry);

    // The oldest go until both bounds hold; the new entry always stays.
    std::vector<QByteArray> lines;
    qint64 total = 0;
    for (const SnapshotEntry& e : entries) {
        lines.push_back(EntryLine(e));
        // Each entry counts its document's recorded bytes plus its index line, newline included.
        total += e.bytes + lines.back().size();
    }
    std::size_t first = 0;
    // Drops entries from the oldest until both bounds hold, but stops with one entry left. With
    // maxEntries 3 and 5 entries, first reaches 2 and ids 3 to 5 stay. A new document larger than
    // maxBytes still stays as the only entry.
    while (first + 1 < entries.size() &&
           (static_cast<qint64>(entries.size() - first) > maxEntries_ || total > maxBytes_)) {
        total -= entries[first].bytes + lines[first].size();
        ++first;
    }
    QByteArray index;
    for (std::size_t i = first; i < lines.size(); ++i) {
        index += lines[i];
    }
    if (!platform::WriteFileSafely(IndexPath(), index, &written)) {
        // The new document goes again, so the folder keeps only what the old index named, apart
        // from any .damaged copy.
        QFile::remove(FilePath(*entry));
        return fail(written.reason, IndexPath() + QStringLiteral(": ") + written.detail);
    }
    // Only once the index no longer names them.
    for (std::size_t i = 0; i < first; ++i) {
        // The removal results are not checked, and Add returns true either way.
        QFile::remove(FilePath(entries[i]));
    }
    return true;
}

}  // namespace krn
