/*
 * Decides, before a write to a controller, whether the write may go on, and keeps what the write
 * replaces. KeepBeforeWrite gets the frame's keeper and reads the controller's parameters, plus
 * its points when the intent replaces them. It builds a SnapshotEntry holding the differences
 * between what was read and what the intent will write, then hands the entry and the read data to
 * the keeper's store. WriteKindKey gives the key stored in each entry, and WriteKindText turns
 * such a key back into the history window's label. CSnapshotKeeper owns the store and the
 * settings, and passes the settings' bounds on to the store.
 */
#include "data/snapshotkeep.h"

#include <QSysInfo>

#include "data/blockreads.h"
#include "data/docdiff.h"
#include "data/framelink.h"
#include "data/prompts.h"

namespace krn {
namespace {

// Whoever runs the program, from USER and then USERNAME; when neither is set the entry keeps an
// empty user.
QString UserName() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        user = qEnvironmentVariable("USERNAME");
    }
    return user;
}

}  // namespace

// Timing leaves the switch and takes the return below, so every enumerator has a key; a value
// outside the enumerators also gets "timing".
QString WriteKindKey(WriteKind kind) {
    switch (kind) {
        case WriteKind::Parameters:
            return QStringLiteral("parameters");
        case WriteKind::Points:
            return QStringLiteral("points");
        case WriteKind::Both:
            return QStringLiteral("both");
        case WriteKind::Restore:
            return QStringLiteral("restore");
        case WriteKind::Revert:
            return QStringLiteral("revert");
        case WriteKind::InitPoints:
            return QStringLiteral("init-points");
        case WriteKind::InitParameters:
            return QStringLiteral("init-parameters");
        case WriteKind::Timing:
            break;
    }
    return QStringLiteral("timing");
}

// Linear search of the table by key. An unknown key, such as "foo", comes back unchanged as its
// own label.
QString WriteKindText(const QString& key) {
    static const std::pair<const char*, const char16_t*> kTexts[] = {
        {"parameters", u"パラメータ書込"},
        {"points", u"ポイントデータ書込"},
        {"both", u"パラメータ・ポイントデータ書込"},
        {"restore", u"復元"},
        {"revert", u"元に戻す"},
        {"init-points", u"ポイントデータ初期化"},
        {"init-parameters", u"パラメータ初期化"},
        {"timing", u"タイミング調整"},
    };
    for (const auto& [k, text] : kTexts) {
        if (key == QLatin1String(k)) {
            return QString::fromUtf16(text);
        }
    }
    return key;
}

CSnapshotKeeper::CSnapshotKeeper(SnapshotStore store, SnapshotSettings settings)
    : store_(std::move(store)) {
    // The settings' maxEntries and maxBytes replace whatever bounds the store was built with.
    SetSettings(settings);
}

void CSnapshotKeeper::SetSettings(const SnapshotSettings& settings) {
    settings_ = settings;
    store_.SetBounds(settings.maxEntries, settings.maxBytes);
}

// Every return before the store leaves result at its default Off, so the write goes on: no keeper,
// snapshots off for this port, or a closed link.
KeepOutcome KeepBeforeWrite(IFrameLink& frame, IPrompts* prompts, const WriteIntent& intent) {
    KeepOutcome outcome;
    CSnapshotKeeper* keeper = frame.Snapshots();
    const QString port = frame.PortName();
    if (keeper == nullptr || !keeper->IsOnFor(port)) {
        return outcome;
    }
    // Without a link the write sends nothing either, and says why itself: no question first.
    if (!frame.IsLinkOpen()) {
        return outcome;
    }

    // The parameters always: they carry the actuator type a revert checks against.
    CParamData params;
    PointTable points;
    // Points are read only when the parameter read succeeded and the intent replaces points, so
    // result holds the first failure code.
    int result = ReadControllerParams(frame, &params);
    if (result == 0 && intent.points) {
        result = ReadControllerPoints(frame, &points);
    }
    if (result != 0) {
        const QString why = frame.FailureText(result);
        const QString text = QStringLiteral("書込前の読出しに失敗しました。");
        // With a keeper that asks and the user's yes, the write goes on as Agreed. With no prompts
        // or the user's no, it is Declined with the English line about the failed read. With a
        // refusing keeper, the warning alone is shown and the detail is the keeper's refusal line.
        if (keeper->AsksWhenReadFails() && prompts != nullptr &&
            prompts->WarningQuestion(text + (why.isEmpty() ? QString() : u'\n' + why) +
                                     QStringLiteral("\nこのまま書き込みますか？"))) {
            outcome.result = KeepResult::Agreed;
            return outcome;
        }
        if (!keeper->AsksWhenReadFails() && prompts != nullptr) {
            prompts->Warning(text);
        }
        outcome.result = KeepResult::Declined;
        outcome.reason = text;
        outcome.detail = keeper->AsksWhenReadFails()
                             ? QStringLiteral("the read before the write failed")
                             : keeper->Refusal();
        return outcome;
    }

    // The id, file and bytes are left empty here: the store's Add fills them.
    SnapshotEntry entry;
    entry.time = QDateTime::currentDateTimeUtc();
    entry.user = UserName();
    entry.host = QSysInfo::machineHostName();
    entry.port = port;
    entry.address = frame.GetAddress();
    entry.actuatorCode = params[ACTUATOR_CODE];
    entry.kind = WriteKindKey(intent.kind);
    entry.parameters = intent.parameters;
    entry.points = intent.points;
    entry.document = intent.document;
    entry.documentPath = intent.documentPath;
    DocDifferences differences;
    // With a full parameter block, the differences compare it with the block just read. Otherwise
    // a timing word in 0..kParamSlotCount-1 is applied to a copy of the read block, so only that
    // word can differ. The default word of -1 gives no parameter differences.
    if (intent.parameters && intent.params != nullptr) {
        differences = ParamDifferences(params, *intent.params);
    } else if (intent.word >= 0 && intent.word < kParamSlotCount) {
        CParamData written = params;
        written[intent.word] = intent.wordValue;
        differences = ParamDifferences(params, written);
    }
    if (intent.points && intent.pointTable != nullptr) {
        // Comments never reach the controller: the numbers only.
        const DocDifferences pointDifferences = PointDifferences(points, *intent.pointTable, false);
        // Point differences follow the parameter ones in the stored list.
        differences.insert(differences.end(), pointDifferences.begin(), pointDifferences.end());
    }
    entry.differences = ToSnapshotDifferences(differences);

    QString reason, detail;
    // On failure nothing is stored and the write must not go on.
    if (!keeper->Store().Add(&entry, params, points, &reason, &detail)) {
        outcome.result = KeepResult::Failed;
        outcome.reason = QStringLiteral("書込前のデータを書込履歴に保存できませんでした。") +
                         (reason.isEmpty() ? QString() : u'\n' + reason);
        outcome.detail = QStringLiteral("the snapshot could not be stored: ") + detail;
        return outcome;
    }
    outcome.result = KeepResult::Kept;
    // The id that Add gave the entry.
    outcome.id = entry.id;
    return outcome;
}

}  // namespace krn
