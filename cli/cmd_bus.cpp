// Bus commands: backup of every controller on the bus into a folder, one document each, and
// restore of such a folder. Both go on after a failure at one address and tell each address's
// outcome on a line of its own; the exit status is the worst of them.
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "commands.h"
#include "data/krnt20doc.h"
#include "data/snapshotkeep.h"
#include "difflist.h"
#include "link/commlink.h"
#include "linksession.h"
#include "session/headlessframe.h"
#include "transferrun.h"

namespace krncli {
namespace {

using krn::CKrnT20Doc;
using Transfer = CKrnT20Doc::Transfer;
using Outcome = CKrnT20Doc::TransferOutcome;

constexpr int kBusAddresses = 16;
constexpr char kDirUsage[] = "[--json] DIR";

int Usage(const char* name) {
    return Fail(kExitBadInput, QStringLiteral("usage: krnt20ctl %1 %2")
                                   .arg(QLatin1String(name), QLatin1String(kDirUsage)));
}

// The file of one address in a backup folder.
QString BackupName(int address) {
    return QStringLiteral("addr-%1.krd").arg(Hex2(address));
}

// What backup and restore tell of each address: its lines as they come, or with --json one object
// at the end: {"format": "krnt20-backup" | "krnt20-restore", "folder": DIR, "controllers":
// [{"address": "01", "result": "ok" | "mismatch" | "error", ...}, ...]}.
class BusReport {
public:
    BusReport(const char* format, bool json, const QString& folder)
        : format_(format), json_(json), folder_(folder) {}

    // `lines` ends with a line break; `entry` holds what follows the address and the result.
    void Add(int address, const QString& result, const QString& lines, QJsonObject entry) {
        if (!json_) {
            Print(lines);
            std::fflush(stdout);
            return;
        }
        entry.insert(QStringLiteral("address"), Hex2(address));
        entry.insert(QStringLiteral("result"), result);
        controllers_.append(entry);
    }
    void Finish() const {
        if (json_) {
            PrintJson({{QStringLiteral("format"), QLatin1String(format_)},
                       {QStringLiteral("folder"), folder_},
                       {QStringLiteral("controllers"), controllers_}});
        }
    }

private:
    const char* format_;
    bool json_;
    QString folder_;
    QJsonArray controllers_;
};

// A link failure outweighs a bad file, which outweighs a difference.
int Worse(int a, int b) {
    return std::max(a, b);
}

// Asks every bus address for its version, as scan does.
std::vector<std::pair<int, QString>> ScanBus(krn::CCommLink& link) {
    std::vector<std::pair<int, QString>> found;
    for (int address = 0; address < kBusAddresses; ++address) {
        link.SetAddress(address);
        QString version;
        if (link.ReadVersion(&version) == krn::kLinkOk) {
            found.emplace_back(address, version);
        }
    }
    return found;
}

// Every controller that answers is read as read does it, into DIR/addr-XX.krd; one line each:
// address, version, and "ok" or why not. A file is written only after both reads succeeded, and
// replaces an older one in one step.
int RunBackup(const GlobalOptions& options, const QStringList& argsIn) {
    QStringList args = argsIn;
    const bool json = TakeJson(args);
    if (args.size() != 1 || args.front().startsWith(QLatin1String("--"))) {
        return Usage("backup");
    }
    const QDir dir(args.front());
    if (!QDir().mkpath(dir.path())) {
        return Fail(kExitBadInput, QStringLiteral("cannot make the folder %1").arg(dir.path()));
    }
    LinkSession session(options, nullptr);
    // Each controller is found, read and written at its own address only.
    session.Link().SetOwnAddressOnly(true);
    if (!session.Open()) {
        return kExitLinkError;
    }
    BusReport report("krnt20-backup", json, dir.path());
    const auto found = ScanBus(session.Link());
    if (found.empty()) {
        report.Finish();
        return Fail(kExitLinkError, QStringLiteral("no controller answered"));
    }
    krn::CHeadlessFrame frame(session.Link());
    int status = kExitOk;
    for (const auto& [address, version] : found) {
        session.Link().SetAddress(address);
        CKrnT20Doc doc;
        doc.OnNewDocument(kNewDocumentType);
        const TransferRun run =
            RunOnFrame(frame, doc, nullptr, {Transfer::ParamRead, Transfer::PointRead});
        QString result = QStringLiteral("ok");
        QJsonObject entry{{QStringLiteral("version"), version},
                          {QStringLiteral("file"), dir.filePath(BackupName(address))}};
        if (run.status != kExitOk) {
            result = run.failure;
            status = Worse(status, kExitLinkError);
        } else if (QString error, detail;
                   !doc.OnSaveDocument(dir.filePath(BackupName(address)), &error, &detail)) {
            // The Japanese reason, then the file and what went wrong.
            result = error + u' ' + detail;
            status = Worse(status, kExitBadInput);
        }
        if (result != QLatin1String("ok")) {
            entry.remove(QStringLiteral("file"));
            entry.insert(QStringLiteral("error"), result);
        }
        report.Add(address, result == QLatin1String("ok") ? result : QStringLiteral("error"),
                   QStringLiteral("%1 %2 %3\n").arg(Hex2(address), version, result), entry);
    }
    report.Finish();
    return status;
}

// The backup files of a folder by address: names addr-00.krd to addr-0F.krd, either case.
std::map<int, QStringList> BackupFiles(const QDir& dir) {
    static const QRegularExpression kName(QStringLiteral("^addr-(0[0-9a-f])\\.krd$"),
                                          QRegularExpression::CaseInsensitiveOption);
    std::map<int, QStringList> files;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch match = kName.match(name);
        if (match.hasMatch()) {
            files[match.captured(1).toInt(nullptr, 16)].append(dir.filePath(name));
        }
    }
    return files;
}

// Each backup file is written to its address and verified there; one line each: address and
// "ok", "mismatch" (followed by the differences, one indented line each) or why not.
int RunRestore(const GlobalOptions& options, const QStringList& argsIn) {
    QStringList args = argsIn;
    const bool json = TakeJson(args);
    if (args.size() != 1 || args.front().startsWith(QLatin1String("--"))) {
        return Usage("restore");
    }
    const QDir dir(args.front());
    if (!dir.exists()) {
        return Fail(kExitBadInput, QStringLiteral("no folder %1").arg(dir.path()));
    }
    const auto files = BackupFiles(dir);
    if (files.empty()) {
        return Fail(kExitBadInput, QStringLiteral("no addr-XX.krd files in %1").arg(dir.path()));
    }
    LinkSession session(options, nullptr);
    session.Link().SetOwnAddressOnly(true);
    if (!session.Open()) {
        return kExitLinkError;
    }
    krn::CHeadlessFrame frame(session.Link());
    const auto keeper = MakeSnapshotKeeper(options);
    frame.SetSnapshots(keeper.get());
    BusReport report("krnt20-restore", json, dir.path());
    int status = kExitOk;
    for (const auto& [address, paths] : files) {
        const QString at = Hex2(address);
        CKrnT20Doc doc;
        QString error, detail;
        if (paths.size() > 1) {
            const QString why = QStringLiteral("%1 name the same address").arg(paths.join(u' '));
            report.Add(address, QStringLiteral("error"), at + u' ' + why + u'\n',
                       {{QStringLiteral("error"), why}});
            status = Worse(status, kExitBadInput);
            continue;
        }
        if (!doc.OnOpenDocument(paths.front(), &error, &detail)) {
            report.Add(address, QStringLiteral("error"),
                       QStringLiteral("%1 %2 %3\n").arg(at, error, detail),
                       {{QStringLiteral("error"), QString(error + u' ' + detail)}});
            status = Worse(status, kExitBadInput);
            continue;
        }
        session.Link().SetAddress(address);
        krn::DocDifferences differences;
        const TransferRun run = RunOnFrame(
            frame, doc, nullptr,
            {Transfer::ParamWrite, Transfer::PointWrite, Transfer::ParamVerify,
             Transfer::PointVerify},
            [&differences](Transfer, Outcome, const krn::DocDifferences& found) {
                differences.insert(differences.end(), found.begin(), found.end());
            },
            krn::WriteKind::Restore);
        const QString result = run.status == kExitOk         ? QStringLiteral("ok")
                               : run.status == kExitMismatch ? QStringLiteral("mismatch")
                                                             : run.failure;
        QString lines = QStringLiteral("%1 %2\n").arg(at, result);
        for (const krn::DocDifference& d : differences) {
            lines += QStringLiteral("\t") + TsvRow({d.what, d.first, d.second});
        }
        QJsonObject entry{
            {QStringLiteral("differences"), DifferencesJson(differences, QStringLiteral("document"),
                                                            QStringLiteral("controller"))}};
        if (run.status == kExitLinkError) {
            entry.insert(QStringLiteral("error"), run.failure);
        }
        report.Add(address,
                   run.status == kExitOk         ? QStringLiteral("ok")
                   : run.status == kExitMismatch ? QStringLiteral("mismatch")
                                                 : QStringLiteral("error"),
                   lines, entry);
        status = Worse(status, run.status);
    }
    report.Finish();
    return status;
}

constexpr Command kBusCommands[] = {
    {"backup", kDirUsage, RunBackup},
    {"restore", kDirUsage, RunRestore},
};

}  // namespace

std::span<const Command> BusCommands() {
    return kBusCommands;
}

}  // namespace krncli
