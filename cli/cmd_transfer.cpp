// Transfer commands: read, write and verify of a whole document or of one half (parameters or
// points) with the controller at the bus address, and scan of the bus. They run the document's own
// tool-bar commands: the command line is the confirmation, and the result boxes are printed
// (information on stdout, warnings on stderr).
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <initializer_list>

#include "commands.h"
#include "data/krnt20doc.h"
#include "data/prompts.h"
#include "link/headlessframe.h"
#include "linksession.h"

namespace krncli {
namespace {

using krn::CKrnT20Doc;
using Transfer = CKrnT20Doc::Transfer;
using Outcome = CKrnT20Doc::TransferOutcome;

// A document made for a read starts as a new document of this type; the read replaces its code.
constexpr qint32 kNewDocumentType = 111;
constexpr int kBusAddresses = 16;

constexpr char kFileUsage[] = "FILE.krd";
constexpr char kOutUsage[] = "OUT.krd";
constexpr char kNoArgs[] = "";

class ConsolePrompts : public krn::IPrompts {
public:
    bool Question(const QString&) override { return true; }
    bool WarningQuestion(const QString&) override { return true; }
    void Information(const QString& text) override { Print(text + u'\n'); }
    void Warning(const QString& text) override {
        std::fputs((text + u'\n').toUtf8().constData(), stderr);
    }
};

int Usage(const char* name, const char* usage) {
    return Fail(
        kExitBadInput,
        QStringLiteral("usage: krnt20ctl %1 %2").arg(QLatin1String(name), QLatin1String(usage)));
}

QString Hex2(int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Runs the transfers in order on `doc` with the controller. A failed transfer ends the run with
// the link error (or the refusing status byte) and kExitLinkError; otherwise kExitMismatch when a
// verify found a difference, else kExitOk.
int RunTransfers(const GlobalOptions& options, CKrnT20Doc& doc,
                 std::initializer_list<Transfer> transfers) {
    LinkSession session(options, nullptr);
    if (!session.Open()) {
        return kExitLinkError;
    }
    krn::CHeadlessFrame frame(session.Link());
    ConsolePrompts prompts;
    doc.AttachFrame(&frame, &prompts);
    int status = kExitOk;
    for (const Transfer t : transfers) {
        const Outcome outcome = doc.RunTransferCommand(t);
        if (outcome == Outcome::Failed) {
            status = frame.LastResult() != krn::kLinkOk
                         ? LinkFailure(frame.LastResult())
                         : Fail(kExitLinkError,
                                QStringLiteral("the controller refused the command (status %1)")
                                    .arg(Hex2(frame.LastStatus())));
            break;
        }
        if (outcome == Outcome::Mismatch) {
            status = kExitMismatch;
        }
    }
    doc.AttachFrame(nullptr, nullptr);
    return status;
}

// Opens FILE.krd into `doc`; prints why not and returns false when it cannot.
bool OpenDocument(const QString& path, CKrnT20Doc& doc) {
    QString error;
    if (!doc.OnOpenDocument(path, &error)) {
        Fail(kExitBadInput, error);
        return false;
    }
    return true;
}

int SaveDocument(const QString& path, CKrnT20Doc& doc) {
    QString error;
    return doc.OnSaveDocument(path, &error) ? kExitOk : Fail(kExitBadInput, error);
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
int RunVerifyAll(const GlobalOptions& options, const QStringList& args) {
    return RunWithFile("verify", options, args, {Transfer::ParamVerify, Transfer::PointVerify});
}
int RunVerifyParams(const GlobalOptions& options, const QStringList& args) {
    return RunWithFile("verify-params", options, args, {Transfer::ParamVerify});
}
int RunVerifyPoints(const GlobalOptions& options, const QStringList& args) {
    return RunWithFile("verify-points", options, args, {Transfer::PointVerify});
}

// Asks every bus address for its version and prints the ones that answer. With a short receive
// timeout and no retries an empty bus is done in well under a second.
int RunScan(const GlobalOptions& options, const QStringList& args) {
    if (!args.isEmpty()) {
        return Usage("scan", kNoArgs);
    }
    LinkSession session(options, nullptr);
    if (!session.Open()) {
        return kExitLinkError;
    }
    int found = 0;
    for (int address = 0; address < kBusAddresses; ++address) {
        session.Link().SetAddress(address);
        QString version;
        if (session.Link().ReadVersion(&version) == krn::kLinkOk) {
            Print(QStringLiteral("%1 %2\n").arg(Hex2(address), version));
            std::fflush(stdout);
            ++found;
        }
    }
    return found > 0 ? kExitOk : Fail(kExitLinkError, QStringLiteral("no controller answered"));
}

constexpr Command kTransferCommands[] = {
    {"read", kOutUsage, RunReadAll},
    {"write", kFileUsage, RunWriteAll},
    {"verify", kFileUsage, RunVerifyAll},
    {"read-params", kOutUsage, RunReadParams},
    {"write-params", kFileUsage, RunWriteParams},
    {"verify-params", kFileUsage, RunVerifyParams},
    {"read-points", kOutUsage, RunReadPoints},
    {"write-points", kFileUsage, RunWritePoints},
    {"verify-points", kFileUsage, RunVerifyPoints},
    {"scan", kNoArgs, RunScan},
};

}  // namespace

std::span<const Command> TransferCommands() {
    return kTransferCommands;
}

}  // namespace krncli
