// The write history: every write to a controller first keeps what it replaces (see
// data/snapshotkeep.h). history lists the entries, revert writes one back to its controller, and
// snapshot copies one out as a document.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "commands.h"
#include "data/krdfile.h"
#include "data/krnt20doc.h"
#include "data/prompts.h"
#include "data/snapshotkeep.h"
#include "data/snapshotrevert.h"
#include "linksession.h"
#include "session/headlessframe.h"
#include "transferrun.h"

namespace krncli {
namespace {

constexpr char kHistoryUsage[] = "[--json] [--address HEX] [--port PORT]";
constexpr char kRevertUsage[] = "ID";
constexpr char kSnapshotUsage[] = "ID OUT.krd";

int Usage(const char* name, const char* usage) {
    return Fail(
        kExitBadInput,
        QStringLiteral("usage: krnt20ctl %1 %2").arg(QLatin1String(name), QLatin1String(usage)));
}

// A text of the index as one field of a tab-separated line: its tabs and line breaks as blanks.
QString OneField(QString text) {
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            c = u' ';
        }
    }
    return text;
}

krn::SnapshotStore Store() {
    const krn::SnapshotSettings settings = krn::SnapshotSettings::Load();
    return krn::SnapshotStore(krn::DefaultSnapshotFolder(), settings.maxEntries, settings.maxBytes);
}

// The entry of an ID given on the line; prints why not and returns nothing.
std::optional<krn::SnapshotEntry> EntryOf(const krn::SnapshotStore& store, const QString& text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok, 10);
    if (!ok || id < 1) {
        Fail(kExitBadInput, QStringLiteral("%1 is not a snapshot id").arg(text));
        return std::nullopt;
    }
    auto entry = store.Find(id);
    if (!entry) {
        Fail(kExitBadInput, QStringLiteral("no snapshot %1 in %2").arg(id).arg(store.Folder()));
    }
    return entry;
}

// Lists the entries newest first, those of one address (--address) and port (--port) when given:
// one line each, tab-separated: id, local time, port, address, kind, the number of differences,
// the document written. With --json one object:
//   {"format": "krnt20-history", "folder": ..., "skipped": 0, "entries": [{index line}, ...]}
// where each entry is its index line with "file" as a whole path.
int RunHistory(const GlobalOptions& options, const QStringList& argsIn) {
    QStringList args = argsIn;
    const bool json = TakeJson(args);
    if (!args.isEmpty()) {
        return Usage("history", kHistoryUsage);
    }
    const krn::SnapshotStore store = Store();
    int skipped = 0;
    QJsonArray list;
    for (const krn::SnapshotEntry& e : store.Entries(&skipped)) {
        if ((options.address && *options.address != e.address) ||
            (options.port && options.port->compare(e.port, Qt::CaseInsensitive) != 0)) {
            continue;
        }
        if (json) {
            QJsonObject object = QJsonDocument::fromJson(krn::SnapshotStore::EntryLine(e)).object();
            object.insert(QStringLiteral("file"), store.FilePath(e));
            list.append(object);
        } else {
            Print(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                      .arg(e.id)
                      .arg(e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                           OneField(e.port), Hex2(e.address), OneField(e.kind))
                      .arg(static_cast<qulonglong>(e.differences.size()))
                      .arg(OneField(e.documentPath.isEmpty() ? e.document : e.documentPath)));
        }
    }
    if (json) {
        PrintJson({{QStringLiteral("format"), QStringLiteral("krnt20-history")},
                   {QStringLiteral("folder"), store.Folder()},
                   {QStringLiteral("skipped"), skipped},
                   {QStringLiteral("entries"), list}});
    } else {
        std::fflush(stdout);
    }
    if (skipped > 0) {
        std::fprintf(stderr, "krnt20ctl: %d damaged lines of the history were left out\n", skipped);
    }
    return kExitOk;
}

// Copies a snapshot out as a document file, after checking it reads as one.
int RunSnapshot(const GlobalOptions&, const QStringList& args) {
    if (args.size() != 2) {
        return Usage("snapshot", kSnapshotUsage);
    }
    const krn::SnapshotStore store = Store();
    const auto entry = EntryOf(store, args[0]);
    if (!entry) {
        return kExitBadInput;
    }
    krn::CKrnT20Doc doc;
    QString error, detail;
    if (!doc.OnOpenDocument(store.FilePath(*entry), &error, &detail)) {
        return FailDocument(error, detail);
    }
    return doc.OnSaveDocument(args[1], &error, &detail) ? kExitOk : FailDocument(error, detail);
}

// The result boxes of the writes: information on stdout, warnings on stderr.
class RevertPrompts : public krn::IPrompts {
public:
    bool Question(const QString&) override { return true; }
    bool WarningQuestion(const QString& text) override {
        Warning(text);
        return false;
    }
    void Information(const QString& text) override { Print(text + u'\n'); }
    void Warning(const QString& text) override {
        std::fputs((text + u'\n').toUtf8().constData(), stderr);
    }
};

// Writes a snapshot back to the controller it was taken from: the port and address of the entry
// (a --port or --address that names others is refused), checked to be of the snapshot's actuator
// type, and what the revert replaces is kept first.
int RunRevert(const GlobalOptions& optionsIn, const QStringList& args) {
    if (args.size() != 1) {
        return Usage("revert", kRevertUsage);
    }
    const krn::SnapshotStore store = Store();
    const auto entry = EntryOf(store, args[0]);
    if (!entry) {
        return kExitBadInput;
    }
    if ((optionsIn.port && optionsIn.port->compare(entry->port, Qt::CaseInsensitive) != 0) ||
        (optionsIn.address && *optionsIn.address != entry->address)) {
        return Fail(kExitBadInput,
                    QStringLiteral("snapshot %1 was taken at %2 address %3: not written elsewhere")
                        .arg(entry->id)
                        .arg(entry->port, Hex2(entry->address)));
    }
    if (!entry->parameters && !entry->points) {
        return Fail(kExitBadInput,
                    QStringLiteral("snapshot %1 holds nothing to write back").arg(entry->id));
    }
    krn::CKrnT20Doc doc;
    QString error, detail;
    if (!doc.OnOpenDocument(store.FilePath(*entry), &error, &detail)) {
        return FailDocument(error, detail);
    }
    GlobalOptions options = optionsIn;
    options.port = entry->port;
    options.address = entry->address;
    LinkSession session(options, nullptr);
    if (!session.Open()) {
        return kExitLinkError;
    }
    krn::CHeadlessFrame frame(session.Link());
    const auto keeper = MakeSnapshotKeeper(options);
    frame.SetSnapshots(keeper.get());
    RevertPrompts prompts;
    doc.AttachFrame(&frame, &prompts);
    const krn::RevertOutcome outcome = krn::RevertSnapshot(doc, *entry);
    doc.AttachFrame(nullptr, nullptr);
    if (!outcome.text.isEmpty() && outcome.result != krn::RevertResult::Done) {
        prompts.Warning(outcome.text);
    }
    switch (outcome.result) {
        case krn::RevertResult::Done:
            Print(QStringLiteral("snapshot %1 written back to %2 address %3\n")
                      .arg(entry->id)
                      .arg(entry->port, Hex2(entry->address)));
            return kExitOk;
        case krn::RevertResult::WrongType:
            return Fail(kExitBadInput, outcome.detail);
        case krn::RevertResult::NoController:
        case krn::RevertResult::NotKept:
        case krn::RevertResult::WriteFailed:
            break;
    }
    return Fail(kExitLinkError, outcome.detail);
}

constexpr Command kHistoryCommands[] = {
    {"history", kHistoryUsage, RunHistory},
    {"revert", kRevertUsage, RunRevert},
    {"snapshot", kSnapshotUsage, RunSnapshot},
};

}  // namespace

std::span<const Command> HistoryCommands() {
    return kHistoryCommands;
}

}  // namespace krncli
