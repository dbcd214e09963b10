#include "data/snapshotkeep.h"

#include <QSysInfo>
#include <algorithm>
#include <array>

#include "data/docdiff.h"
#include "data/framelink.h"
#include "data/prompts.h"
#include "link/commandcodes.h"

namespace krn {
namespace {

constexpr int kReplyFrameBytes = 4;
constexpr int kReplyDataOffset = 3;
constexpr int kReplyStatusOffset = 2;
constexpr int kPointsPerBlock = 15;
constexpr int kPointBlockBytes = kPointsPerBlock * kPointRecordSize;
constexpr int kCommandRefused = -9;
constexpr std::uint8_t kRefusedStatus = STATUS_COMMAND_ERROR | STATUS_RESEND;

// One request: 0, the link error, or kCommandRefused when the controller answered without
// carrying it out.
int Ask(IFrameLink& frame, std::uint8_t command, const std::uint8_t* payload, int payloadLength,
        std::uint8_t* reply, int replyDataLength) {
    const int result = frame.Request(command, payload, payloadLength, reply, replyDataLength);
    if (result != 0) {
        return result;
    }
    return (reply[kReplyStatusOffset] & kRefusedStatus) != 0 ? kCommandRefused : 0;
}

QString UserName() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        user = qEnvironmentVariable("USERNAME");
    }
    return user;
}

}  // namespace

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
    SetSettings(settings);
}

void CSnapshotKeeper::SetSettings(const SnapshotSettings& settings) {
    settings_ = settings;
    store_.SetBounds(settings.maxEntries, settings.maxBytes);
}

int ReadControllerParams(IFrameLink& frame, CParamData* params) {
    std::array<std::uint8_t, kParamBlockSize + kReplyFrameBytes> reply{};
    const int result = Ask(frame, CMD_READ_PARAMS, nullptr, 0, reply.data(), kParamBlockSize);
    if (result == 0) {
        UnpackParamBlock(std::span<const std::uint8_t, kParamBlockSize>(
                             reply.data() + kReplyDataOffset, kParamBlockSize),
                         params);
    }
    return result;
}

int ReadControllerPoints(IFrameLink& frame, PointTable* points) {
    PointTable read;  // what the controller does not send stays an empty point
    for (int first = 1; first <= kPointCount; first += kPointsPerBlock) {
        const auto payload = static_cast<std::uint8_t>(first);
        std::array<std::uint8_t, kPointBlockBytes + kReplyFrameBytes> reply{};
        const int result = Ask(frame, CMD_READ_POINTS, &payload, 1, reply.data(), kPointBlockBytes);
        if (result != 0) {
            return result;
        }
        const int count =
            std::min((reply[0] - kReplyFrameBytes) / kPointRecordSize, kPointsPerBlock);
        if (count < 1) {
            break;
        }
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* record = reply.data() + kReplyDataOffset + i * kPointRecordSize;
            const int number = record[0];
            if (number < 1 || number > kPointCount) {
                break;
            }
            UnpackPointRecord(
                std::span<const std::uint8_t, kPointRecordSize>(record, kPointRecordSize),
                &read[static_cast<size_t>(number - 1)]);
        }
    }
    *points = read;
    return 0;
}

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
    int result = ReadControllerParams(frame, &params);
    if (result == 0 && intent.points) {
        result = ReadControllerPoints(frame, &points);
    }
    if (result != 0) {
        const QString why = frame.FailureText(result);
        const QString text = QStringLiteral("書込前の読出しに失敗しました。");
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
        differences.insert(differences.end(), pointDifferences.begin(), pointDifferences.end());
    }
    entry.differences = ToSnapshotDifferences(differences);

    QString reason, detail;
    if (!keeper->Store().Add(&entry, params, points, &reason, &detail)) {
        outcome.result = KeepResult::Failed;
        outcome.reason = QStringLiteral("書込前のデータを書込履歴に保存できませんでした。") +
                         (reason.isEmpty() ? QString() : u'\n' + reason);
        outcome.detail = QStringLiteral("the snapshot could not be stored: ") + detail;
        return outcome;
    }
    outcome.result = KeepResult::Kept;
    outcome.id = entry.id;
    return outcome;
}

}  // namespace krn
