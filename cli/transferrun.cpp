#include "transferrun.h"

#include "link/commlink.h"
#include "session/headlessframe.h"

namespace krncli {

using krn::CKrnT20Doc;
using Transfer = CKrnT20Doc::Transfer;
using Outcome = CKrnT20Doc::TransferOutcome;

QString Hex2(int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

TransferRun RunOnFrame(krn::CHeadlessFrame& frame, CKrnT20Doc& doc, krn::IPrompts* prompts,
                       std::initializer_list<Transfer> transfers,
                       const TransferObserver& observer) {
    doc.AttachFrame(&frame, prompts);
    TransferRun run;
    for (const Transfer t : transfers) {
        krn::DocDifferences differences;
        const Outcome outcome = doc.RunTransferCommand(t, &differences);
        if (observer) {
            observer(t, outcome, differences);
        }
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
        if (outcome == Outcome::Mismatch) {
            run.status = kExitMismatch;
        }
    }
    doc.AttachFrame(nullptr, nullptr);
    return run;
}

}  // namespace krncli
