/*
 * Writes a stored snapshot back to its controller through a document already attached to a frame.
 * RevertSnapshot first reads the controller's actuator type and stops when it differs from the
 * entry's. It then has the document keep its own snapshot of what the revert replaces. Next it
 * writes the parameters and then the points, each only when the entry marks that half. Each step
 * that stops sets the outcome's result, a Japanese text where the user needs one, and an English
 * detail.
 */
#include "data/snapshotrevert.h"

#include "data/actuatortype.h"
#include "data/blockreads.h"
#include "data/framelink.h"
#include "data/krnt20doc.h"
#include "data/snapshotkeep.h"

namespace krn {
namespace {

// The controller's actuator type, on the link borrowed as a transfer borrows it.
int ReadActuatorCode(IFrameLink& frame, qint32* code) {
    // Polling is off for the read so that only this read talks on the link, and it is turned back
    // on whatever the result.
    frame.SetPolling(false);
    const bool wasOpen = frame.IsLinkOpen();
    if (!wasOpen) {
        // The link is opened only when it was closed, and closed only when it was opened here, so
        // a link the caller had open stays open.
        frame.OpenLink();
    }
    CParamData params;
    const int result = ReadControllerParams(frame, &params);
    if (!wasOpen) {
        frame.CloseLink();
    }
    frame.SetPolling(true);
    *code = params[ACTUATOR_CODE];
    return result;
}

// The actuator's name for the message, or the bare number when ActuatorTypeName gives no name for
// the code.
QString TypeText(qint32 code) {
    const QString name = ActuatorTypeName(code);
    return name.isEmpty() ? QString::number(code) : name;
}

}  // namespace

RevertOutcome RevertSnapshot(CKrnT20Doc& doc, const SnapshotEntry& entry) {
    RevertOutcome outcome;
    IFrameLink* frame = doc.Frame();
    // With no frame there is no read to report: text and detail stay empty.
    if (frame == nullptr) {
        outcome.result = RevertResult::NoController;
        return outcome;
    }
    qint32 code = 0;
    if (const int result = ReadActuatorCode(*frame, &code); result != 0) {
        outcome.result = RevertResult::NoController;
        const QString why = frame->FailureText(result);
        outcome.text = QStringLiteral("コントローラの読出しでエラーが発生しました。") +
                       (why.isEmpty() ? QString() : u'\n' + why);
        outcome.detail =
            QStringLiteral("the controller did not answer the check of its type (%1)").arg(result);
        return outcome;
    }
    if (code != entry.actuatorCode) {
        outcome.result = RevertResult::WrongType;
        outcome.text = QStringLiteral(
                           "コントローラのアクチュエータタイプ (%1) が書込履歴 (%2) と"
                           "異なるため、元に戻せません。")
                           .arg(TypeText(code), TypeText(entry.actuatorCode));
        outcome.detail =
            QStringLiteral("the controller is of actuator type %1, the snapshot of %2: not written")
                .arg(code)
                .arg(entry.actuatorCode);
        return outcome;
    }
    // The text is set only when storing failed; after a decline it stays empty.
    if (!doc.KeepBeforeWrites(WriteKind::Revert, entry.parameters, entry.points)) {
        outcome.result = RevertResult::NotKept;
        if (doc.LastKeep().result == KeepResult::Failed) {
            outcome.text = doc.LastKeep().reason;
        }
        outcome.detail = doc.LastKeep().detail;
        return outcome;
    }
    // Set before the writes, so a failed write still reports the snapshot it took.
    outcome.keptId = doc.LastKeep().id;
    // The write methods count as failed when they return 0. A failed parameter write returns
    // before any point is written.
    if (entry.parameters && doc.WriteParameters() == 0) {
        doc.ForgetKeptWrites();
        outcome.result = RevertResult::WriteFailed;
        outcome.text = QStringLiteral("パラメータの書込みでエラーが発生しました。");
        outcome.detail = QStringLiteral("the parameter write failed");
        return outcome;
    }
    if (entry.points && doc.WritePoints() == 0) {
        doc.ForgetKeptWrites();
        outcome.result = RevertResult::WriteFailed;
        outcome.text = QStringLiteral("ポイントデータの書込みでエラーが発生しました。");
        outcome.detail = QStringLiteral("the point write failed");
        return outcome;
    }
    // Result is still the default Done.
    return outcome;
}

}  // namespace krn
