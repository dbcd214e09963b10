/*
 * Runs the document's transfers without a window. RunOnFrame attaches frame and prompts to the
 * document, may keep a snapshot before writes, runs each transfer and tells the observer, and
 * detaches on every return path. MakeSnapshotKeeper builds the keeper for the writes; Hex2 formats
 * status bytes.
 */
#include "transferrun.h"

#include <algorithm>

#include "data/prompts.h"
#include "data/snapshotkeep.h"
#include "link/commlink.h"
#include "session/headlessframe.h"

namespace krncli {

using krn::CKrnT20Doc;
using Transfer = CKrnT20Doc::Transfer;
using Outcome = CKrnT20Doc::TransferOutcome;

// Width 2 is a minimum: 10 gives "0A", 0x1AB gives "1AB".
QString Hex2(int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

std::unique_ptr<krn::CSnapshotKeeper> MakeSnapshotKeeper(const GlobalOptions& options) {
    if (options.noSnapshot) {
        return nullptr;
    }
    auto keeper = std::make_unique<krn::CSnapshotKeeper>();
    keeper->RefuseWhenReadFails(QStringLiteral(
        "the read before the write failed; nothing was written (--no-snapshot writes without "
        "keeping what the write replaces)"));
    return keeper;
}

TransferRun RunOnFrame(krn::CHeadlessFrame& frame, CKrnT20Doc& doc, krn::IPrompts* prompts,
                       std::initializer_list<Transfer> transfers, const TransferObserver& observer,
                       std::optional<krn::WriteKind> writeKind) {
    doc.AttachFrame(&frame, prompts);
    TransferRun run;
    const auto has = [&transfers](Transfer t) {
        return std::find(transfers.begin(), transfers.end(), t) != transfers.end();
    };
    const bool params = has(Transfer::ParamWrite);
    const bool points = has(Transfer::PointWrite);
    // Example: ParamWrite alone without writeKind skips this step; ParamWrite with PointWrite
    // keeps one snapshot of kind Both.
    if ((params && points) || (writeKind && (params || points))) {
        if (!doc.KeepBeforeWrites(writeKind.value_or(krn::WriteKind::Both), params, points)) {
            // Only a Failed keep shows a warning; any refusal still ends the run with its detail.
            if (prompts != nullptr && doc.LastKeep().result == krn::KeepResult::Failed) {
                prompts->Warning(doc.LastKeep().reason);
            }
            doc.AttachFrame(nullptr, nullptr);
            return {kExitLinkError, doc.LastKeep().detail};
        }
    }
    for (const Transfer t : transfers) {
        krn::DocDifferences differences;
        const Outcome outcome = doc.RunTransferCommand(t, &differences);
        if (observer) {
            observer(t, outcome, differences);
        }
        // The keep's verdict is checked before the outcome, so a refused write ends the run with
        // the keep's detail.
        if (!doc.LastKeep().MayWrite()) {
            run.status = kExitLinkError;
            run.failure = doc.LastKeep().detail;
            break;
        }
        // A link error gives its text and code; with the link fine, the controller's status byte
        // is shown in hex, such as "status 0A".
        if (outcome == Outcome::Failed) {
            run.status = kExitLinkError;
            run.failure = frame.LastResult() != krn::kLinkOk
                              ? QStringLiteral("%1 (%2)")
                                    .arg(frame.Link().ResultText(frame.LastResult()))
                                    .arg(frame.LastResult())
                              : QStringLiteral("the controller refused the command (status %1)")
                                    .arg(Hex2(frame.LastStatus()));
            break;
        }
        // A mismatch does not stop the run; later transfers still run, and a later failure
        // replaces the status.
        if (outcome == Outcome::Mismatch) {
            run.status = kExitMismatch;
        }
    }
    doc.AttachFrame(nullptr, nullptr);
    return run;
}

}  // namespace krncli
