// Transfer commands: read, write and verify of a whole document or of one half (parameters or
// points) with the controller at the bus address, and scan of the bus. They run the document's own
// tool-bar commands: the command line is the confirmation, and the result boxes are printed
// (information on stdout, warnings on stderr); a verify that finds differences lists them on
// stdout after its mismatch text, or with --json prints its whole result as JSON.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>
#include <initializer_list>

#include "commands.h"
#include "data/krnt20doc.h"
#include "data/prompts.h"
#include "difflist.h"
#include "linksession.h"
#include "session/headlessframe.h"
#include "transferrun.h"

namespace krncli {
namespace {

using krn::CKrnT20Doc;
using Transfer = CKrnT20Doc::Transfer;
using Outcome = CKrnT20Doc::TransferOutcome;

constexpr int kBusAddresses = 16;

constexpr char kFileUsage[] = "FILE.krd";
constexpr char kVerifyUsage[] = "[--json] FILE.krd";
constexpr char kOutUsage[] = "OUT.krd";
constexpr char kScanUsage[] = "[--json]";

// The boxes of the tool-bar commands: information on stdout (or, when stdout carries JSON, on
// stderr), warnings on stderr.
class ConsolePrompts : public krn::IPrompts {
public:
    explicit ConsolePrompts(bool stdoutIsData = false) : stdoutIsData_(stdoutIsData) {}
    bool Question(const QString&) override { return true; }
    // The warning is printed and the run goes on: nobody is there to answer.
    bool WarningQuestion(const QString& text) override {
        Warning(text);
        return true;
    }
    void Information(const QString& text) override {
        if (stdoutIsData_) {
            Warning(text);
        } else {
            Print(text + u'\n');
            std::fflush(stdout);
        }
    }
    void Warning(const QString& text) override {
        std::fputs((text + u'\n').toUtf8().constData(), stderr);
    }

private:
    bool stdoutIsData_;
};

int Usage(const char* name, const char* usage) {
    return Fail(
        kExitBadInput,
        QStringLiteral("usage: krnt20ctl %1 %2").arg(QLatin1String(name), QLatin1String(usage)));
}

// Runs the transfers in order on `doc` with the controller at the bus address. A failed transfer
// ends the run with the link error (or the refusing status byte) and kExitLinkError; otherwise
// kExitMismatch when a verify found a difference, else kExitOk. A verify's differences follow its
// mismatch text on stdout, one line each.
int RunTransfers(const GlobalOptions& options, CKrnT20Doc& doc,
                 std::initializer_list<Transfer> transfers) {
    LinkSession session(options, nullptr);
    if (!session.Open()) {
        return kExitLinkError;
    }
    krn::CHeadlessFrame frame(session.Link());
    const auto keeper = MakeSnapshotKeeper(options);
    frame.SetSnapshots(keeper.get());
    ConsolePrompts prompts;
    const TransferRun run =
        RunOnFrame(frame, doc, &prompts, transfers,
                   [](Transfer, Outcome, const krn::DocDifferences& differences) {
                       Print(DifferenceLines(differences));
                       std::fflush(stdout);
                   });
    return run.status == kExitLinkError ? Fail(kExitLinkError, run.failure) : run.status;
}

// Opens FILE.krd into `doc`; prints why not and returns false when it cannot.
bool OpenDocument(const QString& path, CKrnT20Doc& doc) {
    QString error, detail;
    if (!doc.OnOpenDocument(path, &error, &detail)) {
        FailDocument(error, detail);
        return false;
    }
    return true;
}

int SaveDocument(const QString& path, CKrnT20Doc& doc) {
    QString error, detail;
    return doc.OnSaveDocument(path, &error, &detail) ? kExitOk : FailDocument(error, detail);
}

// write, verify and their halves: the controller against an existing document.
int RunWithFile(const char* name, const GlobalOptions& options, const QStringList& args,
                std::initializer_list<Transfer> transfers) {
    if (args.size() != 1) {
        return Usage(name, kFileUsage);
    }
    CKrnT20Doc doc;
    if (!OpenDocument(args.front(), doc)) {
        return kExitBadInput;
    }
    return RunTransfers(options, doc, transfers);
}

// read and its halves: the controller's data into a document that is saved only when every read
// succeeded. A half goes into the existing document when there is one, so the other half stays.
int RunRead(const char* name, const GlobalOptions& options, const QStringList& args,
            std::initializer_list<Transfer> transfers, bool keepOtherHalf) {
    if (args.size() != 1) {
        return Usage(name, kOutUsage);
    }
    const QString& path = args.front();
    CKrnT20Doc doc;
    if (keepOtherHalf && QFileInfo::exists(path)) {
        if (!OpenDocument(path, doc)) {
            return kExitBadInput;
        }
    } else {
        if (!SettingIniUsable()) {
            return kExitBadInput;
        }
        doc.OnNewDocument(kNewDocumentType);
    }
    const int status = RunTransfers(options, doc, transfers);
    return status == kExitOk ? SaveDocument(path, doc) : status;
}

int RunReadAll(const GlobalOptions& options, const QStringList& args) {
    return RunRead("read", options, args, {Transfer::ParamRead, Transfer::PointRead}, false);
}
int RunReadParams(const GlobalOptions& options, const QStringList& args) {
    return RunRead("read-params", options, args, {Transfer::ParamRead}, true);
}
int RunReadPoints(const GlobalOptions& options, const QStringList& args) {
    return RunRead("read-points", options, args, {Transfer::PointRead}, true);
}
int RunWriteAll(const GlobalOptions& options, const QStringList& args) {
    return RunWithFile("write", options, args, {Transfer::ParamWrite, Transfer::PointWrite});
}
int RunWriteParams(const GlobalOptions& options, const QStringList& args) {
    return RunWithFile("write-params", options, args, {Transfer::ParamWrite});
}
int RunWritePoints(const GlobalOptions& options, const QStringList& args) {
    return RunWithFile("write-points", options, args, {Transfer::PointWrite});
}
// verify and its halves with --json: stdout carries one JSON object, the boxes go to stderr.
//   {"format": "krnt20-verify", "file": ..., "address": "01",
//    "parameters": {"result": "match" | "mismatch" | "error", "differences": [...]},
//    "points": {...}}
// A half that did not run is left out; an error carries its text under "error".
int RunVerifyJson(const GlobalOptions& options, const QString& path,
                  std::initializer_list<Transfer> transfers) {
    CKrnT20Doc doc;
    if (!OpenDocument(path, doc)) {
        return kExitBadInput;
    }
    LinkSession session(options, nullptr);
    if (!session.Open()) {
        return kExitLinkError;
    }
    krn::CHeadlessFrame frame(session.Link());
    ConsolePrompts prompts(true);
    QJsonObject report{{QStringLiteral("format"), QStringLiteral("krnt20-verify")},
                       {QStringLiteral("file"), path},
                       {QStringLiteral("address"), Hex2(frame.GetAddress())}};
    QString lastHalf;
    const TransferRun run = RunOnFrame(
        frame, doc, &prompts, transfers,
        [&](Transfer t, Outcome outcome, const krn::DocDifferences& differences) {
            lastHalf = t == Transfer::ParamVerify ? QStringLiteral("parameters")
                                                  : QStringLiteral("points");
            const QString result = outcome == Outcome::Match      ? QStringLiteral("match")
                                   : outcome == Outcome::Mismatch ? QStringLiteral("mismatch")
                                                                  : QStringLiteral("error");
            report.insert(lastHalf,
                          QJsonObject{{QStringLiteral("result"), result},
                                      {QStringLiteral("differences"),
                                       DifferencesJson(differences, QStringLiteral("document"),
                                                       QStringLiteral("controller"))}});
        });
    if (run.status == kExitLinkError) {
        QJsonObject half = report.value(lastHalf).toObject();
        half.insert(QStringLiteral("error"), run.failure);
        report.insert(lastHalf, half);
    }
    PrintJson(report);
    return run.status == kExitLinkError ? Fail(kExitLinkError, run.failure) : run.status;
}

int RunVerify(const char* name, const GlobalOptions& options, const QStringList& argsIn,
              std::initializer_list<Transfer> transfers) {
    QStringList args = argsIn;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.size() != 1 || args.front().startsWith(QLatin1String("--"))) {
        return Usage(name, kVerifyUsage);
    }
    return json ? RunVerifyJson(options, args.front(), transfers)
                : RunWithFile(name, options, args, transfers);
}

int RunVerifyAll(const GlobalOptions& options, const QStringList& args) {
    return RunVerify("verify", options, args, {Transfer::ParamVerify, Transfer::PointVerify});
}
int RunVerifyParams(const GlobalOptions& options, const QStringList& args) {
    return RunVerify("verify-params", options, args, {Transfer::ParamVerify});
}
int RunVerifyPoints(const GlobalOptions& options, const QStringList& args) {
    return RunVerify("verify-points", options, args, {Transfer::PointVerify});
}

// Asks every bus address for its version and prints the ones that answer, one line each or with
// --json as one object: {"format": "krnt20-scan", "controllers": [{"address": "01",
// "version": "..."}, ...]} (an empty list when none answered, with status 3). With a short receive
// timeout and no retries an empty bus is done in well under a second. A late controller's reply
// never counts for the next address: it names its own.
int RunScan(const GlobalOptions& options, const QStringList& argsIn) {
    QStringList args = argsIn;
    const bool json = TakeJson(args);
    if (!args.isEmpty()) {
        return Usage("scan", kScanUsage);
    }
    LinkSession session(options, nullptr);
    session.Link().SetOwnAddressOnly(true);
    if (!session.Open()) {
        return kExitLinkError;
    }
    int found = 0;
    QJsonArray controllers;
    for (int address = 0; address < kBusAddresses; ++address) {
        session.Link().SetAddress(address);
        QString version;
        if (session.Link().ReadVersion(&version) == krn::kLinkOk) {
            if (json) {
                controllers.append(QJsonObject{{QStringLiteral("address"), Hex2(address)},
                                               {QStringLiteral("version"), version}});
            } else {
                Print(QStringLiteral("%1 %2\n").arg(Hex2(address), version));
                std::fflush(stdout);
            }
            ++found;
        }
    }
    if (json) {
        PrintJson({{QStringLiteral("format"), QStringLiteral("krnt20-scan")},
                   {QStringLiteral("controllers"), controllers}});
    }
    return found > 0 ? kExitOk : Fail(kExitLinkError, QStringLiteral("no controller answered"));
}

constexpr Command kTransferCommands[] = {
    {"read", kOutUsage, RunReadAll},
    {"write", kFileUsage, RunWriteAll},
    {"verify", kVerifyUsage, RunVerifyAll},
    {"read-params", kOutUsage, RunReadParams},
    {"write-params", kFileUsage, RunWriteParams},
    {"verify-params", kVerifyUsage, RunVerifyParams},
    {"read-points", kOutUsage, RunReadPoints},
    {"write-points", kFileUsage, RunWritePoints},
    {"verify-points", kVerifyUsage, RunVerifyPoints},
    {"scan", kScanUsage, RunScan},
};

}  // namespace

std::span<const Command> TransferCommands() {
    return kTransferCommands;
}

}  // namespace krncli
