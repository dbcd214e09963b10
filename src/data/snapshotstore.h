// The write history: before every write to a controller the program keeps what the write
// replaces. Each entry is a .krd document in the store's folder plus one line of the index
// "history.jsonl" beside it, so that a person can read both:
//
//   {"id": 42, "time": "2026-12-13T15:00:00.000Z", "user": "ito", "host": "line3",
//    "port": "COM1", "address": "01", "actuator": 111, "kind": "points",
//    "parameters": true, "points": true, "document": "KRN1", "path": "/home/ito/a.krd",
//    "file": "snapshot-000042.krd", "bytes": 3264,
//    "differences": [{"what": "ポイント 02 速度(%)", "before": "0", "after": "99"}]}
//
// "parameters" and "points" say which halves the write replaced: those are what a revert writes
// back (a parameter write reads the points too only when it needs them). The store holds at most
// maxEntries entries and maxBytes bytes (the documents and the index together); the oldest go
// first. Every file goes through the safe writer; the index is rewritten whole, under a lock file,
// so two copies of the program do not lose each other's entries. A damaged index line is skipped;
// the next entry's rewrite leaves it out and keeps the old index as "history.jsonl.damaged".
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "data/docdiff.h"
#include "data/paramdata.h"
#include "data/pointdata.h"

namespace krn {

// One line of a snapshot's differences: what was replaced and what was written in its place.
struct SnapshotDifference {
    QString what;
    QString before;
    QString after;
    bool operator==(const SnapshotDifference&) const = default;
};

struct SnapshotEntry {
    qint64 id = 0;
    QDateTime time;  // UTC
    QString user;
    QString host;
    QString port;     // the port name as the settings name it ("COM1") or a device path
    int address = 0;  // bus address 0..15
    qint32 actuatorCode = 0;
    QString kind;             // "parameters", "points", "both", "restore", "revert", ...
    bool parameters = false;  // the halves the write replaced
    bool points = false;
    QString document;      // the title of the document written, if any
    QString documentPath;  // its file, if it has one
    QString file;          // the snapshot's .krd, a plain name in the store's folder
    qint64 bytes = 0;      // of that file
    std::vector<SnapshotDifference> differences;
};

// The difference lines as verify's details show them: "<what>: 書込前 <before> / 書込内容 <after>".
QString SnapshotDifferencesText(const std::vector<SnapshotDifference>& differences);
std::vector<SnapshotDifference> ToSnapshotDifferences(const DocDifferences& differences);

// The snapshots' per-user settings: QSettings group "Snapshots", keys "MaxEntries", "MaxBytes"
// and "OffPorts" (the port names whose writes are not kept).
struct SnapshotSettings {
    static constexpr int kDefaultMaxEntries = 1000;
    static constexpr qint64 kDefaultMaxBytes = 100LL * 1024 * 1024;

    int maxEntries = kDefaultMaxEntries;
    qint64 maxBytes = kDefaultMaxBytes;
    QStringList offPorts;

    bool IsOn(const QString& port) const { return !offPorts.contains(port, Qt::CaseInsensitive); }
    void SetOn(const QString& port, bool on);

    static SnapshotSettings Load();
    void Save() const;
};

// $XDG_DATA_HOME/krnt20/snapshots (on Windows %LOCALAPPDATA%\krnt20\snapshots).
QString DefaultSnapshotFolder();

class SnapshotStore {
public:
    static constexpr char kIndexName[] = "history.jsonl";

    explicit SnapshotStore(QString folder = DefaultSnapshotFolder(),
                           int maxEntries = SnapshotSettings::kDefaultMaxEntries,
                           qint64 maxBytes = SnapshotSettings::kDefaultMaxBytes);

    QString Folder() const { return folder_; }
    void SetBounds(int maxEntries, qint64 maxBytes);

    // Stores `params` and `points` as the entry's document and appends the entry with the next
    // id (set in `entry`, with its file and size), then drops the oldest entries beyond the
    // bounds (never the new one). On failure nothing is added and `reason` (Japanese, for the
    // user) and `detail` (English, naming the file) say why.
    bool Add(SnapshotEntry* entry, const CParamData& params, const PointTable& points,
             QString* reason, QString* detail);

    // Every readable entry, newest first. `skipped` (when given) counts the lines left out.
    std::vector<SnapshotEntry> Entries(int* skipped = nullptr) const;
    std::optional<SnapshotEntry> Find(qint64 id) const;

    // The entry's document; false with `error` (Japanese reason, then the English detail).
    bool ReadDocument(const SnapshotEntry& entry, CParamData* params, PointTable* points,
                      QString* error) const;
    QString FilePath(const SnapshotEntry& entry) const;

    // The bytes the entries take now: their documents and the index.
    qint64 TotalBytes() const;

    // One entry as its index line, and back (nothing for a line that is not a sound entry).
    static QByteArray EntryLine(const SnapshotEntry& entry);
    static std::optional<SnapshotEntry> ParseEntryLine(QByteArrayView line);

private:
    QString IndexPath() const;
    std::vector<SnapshotEntry> ReadIndex(int* skipped) const;  // oldest first

    QString folder_;
    int maxEntries_;
    qint64 maxBytes_;
};

}  // namespace krn
