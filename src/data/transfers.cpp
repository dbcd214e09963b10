// The transfers of a document with its controller: read, verify and write of the parameter block
// and of the point table, one parameter word for the timing adjustment, the six commands of the
// tool dialog bar, and the start-up read of a new document.
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstring>

#include "data/blockreads.h"
#include "data/docdiff.h"
#include "data/framelink.h"
#include "data/krnt20doc.h"
#include "data/prompts.h"
#include "link/commandcodes.h"
#include "platform/privateprofile.h"

namespace krn {
namespace {

// The reply layout and the point blocks are the block reads' (blockreads.h).
constexpr int kReplyFrameBytes = replyframe::kFrameBytes;
constexpr int kReplyDataOffset = replyframe::kDataOffset;
static_assert(CKrnT20Doc::kCommandRefused == kBlockCommandRefused);

constexpr int kProgressRange = 100;
// What a request answers when there is no link at all: the document has no frame attached.
constexpr int kNoLink = -7;
constexpr int kParamWordBytes = 2;
constexpr int kLastParamNumber = kParamSlotCount - 1;

// What a point write that failed after `confirmed` acknowledged points has left in the
// controller: those are written, the block on the line when it failed may or may not be (it is
// not when it was refused or never sent), and the rest are not. Empty when nothing was written.
QString FailedPointWriteNote(int confirmed, bool notSent) {
    if (notSent && confirmed == 0) {
        return {};
    }
    auto range = [](int first, int last) {
        return first == last ? QStringLiteral("ポイント%1").arg(first)
                             : QStringLiteral("ポイント%1～%2").arg(first).arg(last);
    };
    QString text = QStringLiteral("ポイントデータの書込みが途中で終わりました。\n");
    if (confirmed > 0) {
        text += range(1, confirmed) + QStringLiteral("は書き込まれました。");
    }
    const int open = notSent ? confirmed : std::min(confirmed + kPointsPerBlock, kPointCount);
    if (open > confirmed) {
        text += range(confirmed + 1, open) + QStringLiteral("は書き込まれたかどうか分かりません。");
    }
    if (open < kPointCount) {
        text += range(open + 1, kPointCount) + QStringLiteral("は書き込まれていません。");
    }
    return text + QStringLiteral("照合で確かめるか、書込みをやり直して下さい。");
}

QString ReadingText() {
    return QStringLiteral("読出し中....");
}
QString VerifyingText() {
    return QStringLiteral("照合中....");
}
QString WritingText() {
    return QStringLiteral("書込み中....");
}

// The texts of one tool-bar command; the question takes the bus address.
struct CommandTexts {
    const char16_t* question;
    const char16_t* success;   // read and write
    const char16_t* match;     // verify
    const char16_t* mismatch;  // verify
    const char16_t* failure;
};

const CommandTexts& TextsOf(CKrnT20Doc::Transfer transfer) {
    using T = CKrnT20Doc::Transfer;
    static const CommandTexts kParamRead{
        u"アドレス %1 からパラメータを読出します。\nよろしいですか？",
        u"パラメータの読出しを完了しました。", nullptr, nullptr,
        u"パラメータの読出しでエラーが発生しました。"};
    static const CommandTexts kParamVerify{
        u"アドレス %1 とパラメータ照合を行います。\nよろしいですか？", nullptr,
        u"パラメータは一致しています。", u"パラメータが不一致です。",
        u"パラメータの照合でエラーが発生しました。"};
    static const CommandTexts kParamWrite{
        u"アドレス %1 へパラメータを書込みます。\nよろしいですか？",
        u"パラメータの書込みを完了しました。", nullptr, nullptr,
        u"パラメータの書込みでエラーが発生しました。"};
    static const CommandTexts kPointRead{
        u"アドレス %1 からポイントデータを読出します。\nよろしいですか？",
        u"ポイントデータの読出しを完了しました。", nullptr, nullptr,
        u"ポイントデータの読出しでエラーが発生しました。"};
    static const CommandTexts kPointVerify{
        u"アドレス %1 とポイントデータの照合を行います。\nよろしいですか？", nullptr,
        u"ポイントデータは一致しています。", u"ポイントデータが不一致です。",
        u"ポイントデータの照合でエラーが発生しました。"};
    static const CommandTexts kPointWrite{
        u"アドレス %1 へポイントデータを書込みます。\nよろしいですか？",
        u"ポイントデータの書込みを完了しました。", nullptr, nullptr,
        u"ポイントデータの書込みでエラーが発生しました。"};
    switch (transfer) {
        case T::ParamRead:
            return kParamRead;
        case T::ParamVerify:
            return kParamVerify;
        case T::ParamWrite:
            return kParamWrite;
        case T::PointRead:
            return kPointRead;
        case T::PointVerify:
            return kPointVerify;
        case T::PointWrite:
            break;
    }
    return kPointWrite;
}

QString Text(const char16_t* text) {
    return QString::fromUtf16(text);
}

// The bus address as two upper-case hexadecimal digits.
QString AddressText(int address) {
    return QStringLiteral("%1").arg(address & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// How the verify boxes name the two sides of each difference.
QString DocumentSide() {
    return QStringLiteral("ドキュメント");
}
QString ControllerSide() {
    return QStringLiteral("コントローラ");
}

}  // namespace

void CKrnT20Doc::AttachFrame(IFrameLink* frame, IPrompts* prompts) {
    frame_ = frame;
    prompts_ = prompts;
    keptHalves_ = 0;
}

// ---- Snapshots before writes ------------------------------------------------------------------

namespace {
constexpr int kParamsHalf = 1;
constexpr int kPointsHalf = 2;
int Halves(bool parameters, bool points) {
    return (parameters ? kParamsHalf : 0) | (points ? kPointsHalf : 0);
}
}  // namespace

bool CKrnT20Doc::KeepForWrite(const WriteIntent& intent) {
    lastKeep_ = KeepOutcome{};
    const int halves = Halves(intent.parameters, intent.points);
    if (halves != 0 && (keptHalves_ & halves) == halves) {
        keptHalves_ &= ~halves;
        return true;
    }
    lastKeep_ = KeepBeforeWrite(*frame_, prompts_, intent);
    return lastKeep_.MayWrite();
}

bool CKrnT20Doc::KeepBeforeWrites(WriteKind kind, bool parameters, bool points) {
    keptHalves_ = 0;
    if (frame_ == nullptr) {
        return false;
    }
    BeginTransfer(WritingText());
    const bool ok =
        KeepForWrite({kind, parameters, points, &params, &this->points, -1, 0, title_, pathName_});
    EndTransfer();
    if (ok) {
        keptHalves_ = Halves(parameters, points);
    }
    return ok;
}

// ---- The common frame of every transfer -------------------------------------------------------

void CKrnT20Doc::BeginTransfer(const QString& progressText) {
    frame_->SetPolling(false);
    linkWasOpen_ = frame_->IsLinkOpen();
    if (!linkWasOpen_) {
        // A port that does not open shows up as a closed link in the first request.
        frame_->OpenLink();
    }
    frame_->ShowProgress(progressText, kProgressRange);
}

void CKrnT20Doc::EndTransfer() {
    // Taken before the closing, which ends a lost link too.
    linkFailure_ = frame_->LinkFailureText();
    frame_->CloseProgress();
    if (!linkWasOpen_) {
        frame_->CloseLink();
    }
    frame_->SetPolling(true);
}

int CKrnT20Doc::TransferRequest(std::uint8_t command, const std::uint8_t* payload,
                                int payloadLength, std::uint8_t* reply, int replyDataLength) {
    lastTransferResult_ =
        AskController(*frame_, command, payload, payloadLength, reply, replyDataLength);
    return lastTransferResult_;
}

// ---- Parameters -------------------------------------------------------------------------------

int CKrnT20Doc::ReadParameters() {
    if (frame_ == nullptr) {
        return 0;
    }
    BeginTransfer(ReadingText());
    frame_->PostClearMessage();
    std::array<std::uint8_t, kParamBlockSize + kReplyFrameBytes> reply{};
    const int result = TransferRequest(CMD_READ_PARAMS, nullptr, 0, reply.data(), kParamBlockSize);
    if (result == 0) {
        // A short reply is taken as it arrived: what the controller did not send reads as 0.
        SaveUndoSnapshot();
        UnpackParamBlock(std::span<const std::uint8_t, kParamBlockSize>(
                             reply.data() + kReplyDataOffset, kParamBlockSize),
                         &params);
        frame_->UpdateProgress(QString(), kProgressRange);
        UpdateAllViews();
    } else if (result != kCommandRefused) {
        frame_->PostCommError(result);
    }
    EndTransfer();
    return result == 0 ? 1 : 0;
}

int CKrnT20Doc::VerifyParameters(bool* match, DocDifferences* differences) {
    if (frame_ == nullptr) {
        return 0;
    }
    BeginTransfer(VerifyingText());
    frame_->PostClearMessage();
    std::array<std::uint8_t, kParamBlockSize + kReplyFrameBytes> reply{};
    const int result = TransferRequest(CMD_READ_PARAMS, nullptr, 0, reply.data(), kParamBlockSize);
    if (result == 0) {
        frame_->UpdateProgress(QString(), kProgressRange);
        // A reserved word the controller does not keep at 0 is a difference; so is a value that
        // its 16-bit word cannot hold, although its low 16 bits may agree: the controller does
        // not hold what the document holds.
        DocDifferences found =
            ParamBlockDifferences(params, std::span<const std::uint8_t, kParamBlockSize>(
                                              reply.data() + kReplyDataOffset, kParamBlockSize));
        if (match != nullptr) {
            *match = found.empty();
        }
        if (differences != nullptr) {
            *differences = std::move(found);
        }
    } else if (result != kCommandRefused) {
        frame_->PostCommError(result);
    }
    EndTransfer();
    return result == 0 ? 1 : 0;
}

int CKrnT20Doc::WriteParameters() {
    if (frame_ == nullptr) {
        return 0;
    }
    BeginTransfer(WritingText());
    if (!KeepForWrite(
            {WriteKind::Parameters, true, false, &params, nullptr, -1, 0, title_, pathName_})) {
        EndTransfer();
        return 0;
    }
    const auto block = PackParamBlock(params);
    frame_->PostClearMessage();
    std::array<std::uint8_t, kReplyFrameBytes> reply{};
    const int result =
        TransferRequest(CMD_WRITE_PARAMS, block.data(), kParamBlockSize, reply.data(), 0);
    // A refused write was not carried out, and without a link nothing was sent: nothing to tell
    // beyond the failure itself.
    failedWriteNote_ = result == 0 || result == kCommandRefused || result == kNoLink
                           ? QString()
                           : QStringLiteral(
                                 "パラメータの書込みが途中で終わりました。\n"
                                 "パラメータが書き込まれたかどうか分かりません。"
                                 "照合で確かめるか、書込みをやり直して下さい。");
    if (result == 0) {
        frame_->UpdateProgress(QString(), kProgressRange);
    } else if (result != kCommandRefused) {
        frame_->PostCommError(result);
    }
    EndTransfer();
    return result == 0 ? 1 : 0;
}

int CKrnT20Doc::WriteParameterWord(int number, qint32 value) {
    if (frame_ == nullptr || number < 0 || number > kLastParamNumber) {
        return 0;
    }
    BeginTransfer(WritingText());
    if (!KeepForWrite(
            {WriteKind::Timing, true, false, nullptr, nullptr, number, value, title_, pathName_})) {
        EndTransfer();
        return 0;
    }
    const std::uint8_t payload[3] = {static_cast<std::uint8_t>(number),
                                     static_cast<std::uint8_t>(value & 0xFF),
                                     static_cast<std::uint8_t>((value >> 8) & 0xFF)};
    frame_->PostClearMessage();
    std::array<std::uint8_t, kReplyFrameBytes> reply{};
    const int result = TransferRequest(CMD_WRITE_PARAM, payload, sizeof payload, reply.data(), 0);
    if (result == 0) {
        frame_->UpdateProgress(QString(), kProgressRange);
    } else if (result != kCommandRefused) {
        frame_->PostCommError(result);
    }
    EndTransfer();
    return result == 0 ? 1 : 0;
}

int CKrnT20Doc::VerifyParameterWord(int number, qint32 value, bool* match) {
    if (frame_ == nullptr || number < 0 || number > kLastParamNumber) {
        return 0;
    }
    BeginTransfer(VerifyingText());
    const auto payload = static_cast<std::uint8_t>(number);
    frame_->PostClearMessage();
    std::array<std::uint8_t, kParamWordBytes + kReplyFrameBytes> reply{};
    const int result = TransferRequest(CMD_READ_PARAM, &payload, 1, reply.data(), kParamWordBytes);
    if (result == 0) {
        frame_->UpdateProgress(QString(), kProgressRange);
        if (match != nullptr) {
            *match = reply[kReplyDataOffset] == static_cast<std::uint8_t>(value & 0xFF) &&
                     reply[kReplyDataOffset + 1] == static_cast<std::uint8_t>((value >> 8) & 0xFF);
        }
    } else if (result != kCommandRefused) {
        frame_->PostCommError(result);
    }
    EndTransfer();
    return result == 0 ? 1 : 0;
}

// ---- Timing adjustment ------------------------------------------------------------------------

int CKrnT20Doc::AdjustTiming() {
    if (frame_ == nullptr) {
        return 0;
    }
    auto tell = [this](bool ok, const QString& text) {
        if (prompts_ == nullptr) {
            return;
        }
        if (ok) {
            prompts_->Information(text);
        } else {
            prompts_->Warning(text);
        }
    };
    // A failed request says why on a second line, as the other maintenance commands do.
    auto failed = [this, &tell](const QString& text) {
        const QString reason =
            lastTransferResult_ != 0 ? frame_->FailureText(lastTransferResult_) : QString();
        tell(false, reason.isEmpty() ? text : text + QLatin1Char('\n') + reason);
    };
    if (frame_->IsLinkOpen()) {
        tell(false, QStringLiteral("通信中はタイミング調整を行えません。"
                                   "I/Oモニタ表示中の場合は終了させて下さい。"));
        return 0;
    }
    TimingAdjustment values{QString::number(frame_->EnableWait()),
                            QString::number(params[COMMTIMING]), false};
    if (!frame_->AskTimingAdjustment(&values)) {
        return 0;
    }
    const qint32 pc = LeadingInteger(values.pcText.toLatin1());
    const qint32 controller = LeadingInteger(values.controllerText.toLatin1());
    const QString done = QStringLiteral("タイミング調整値の設定が完了しました。");
    if (values.pcOnly) {
        frame_->SetEnableWait(pc);
        tell(true, done);
        return 1;
    }
    lastTransferResult_ = 0;
    if (WriteParameterWord(COMMTIMING, controller) == 0) {
        if (lastKeep_.result == KeepResult::Declined) {
            return 0;  // the user said not to write without a snapshot
        }
        if (lastKeep_.result == KeepResult::Failed) {
            tell(false, QStringLiteral("X軸タイミング調整値の書込みでエラーが発生しました。\n") +
                            lastKeep_.reason);
            return 0;
        }
        failed(QStringLiteral("X軸タイミング調整値の書込みでエラーが発生しました。"));
        return 0;
    }
    // The read-back runs with the new enable wait: it is the check that the two values work
    // together.
    const int oldEnableWait = frame_->EnableWait();
    frame_->SetEnableWait(pc);
    bool equal = false;
    const int verified = VerifyParameterWord(COMMTIMING, controller, &equal);
    const bool ok = verified != 0 && equal;
    if (ok) {
        SaveUndoSnapshot();
        params[COMMTIMING] = controller;
        tell(true, done);
    } else {
        if (verified == 0) {
            failed(QStringLiteral("タイミング調整値の照合でエラーが発生しました。"));
        } else {
            tell(false, QStringLiteral("タイミング調整値が不一致です。"));
        }
        frame_->SetEnableWait(oldEnableWait);
    }
    UpdateAllViews();
    return ok ? 1 : 0;
}

// ---- Points -----------------------------------------------------------------------------------

int CKrnT20Doc::ReadPointBlocks(PointTable& records) {
    if (frame_ == nullptr) {
        return kNoLink;
    }
    lastTransferResult_ = ReadControllerPoints(*frame_, &records, true);
    return lastTransferResult_;
}

int CKrnT20Doc::WritePointBlocks(int* confirmed) {
    if (confirmed != nullptr) {
        *confirmed = 0;
    }
    if (frame_ == nullptr) {
        return kNoLink;
    }
    for (int first = 1; first <= kPointCount; first += kPointsPerBlock) {
        const int last = std::min(first + kPointsPerBlock - 1, kPointCount);
        std::array<std::uint8_t, kPointBlockBytes> payload{};
        int length = 0;
        for (int number = first; number <= last; ++number) {
            const auto record = PackPointRecord(number, points[static_cast<size_t>(number - 1)]);
            std::copy(record.begin(), record.end(), payload.begin() + length);
            length += kPointRecordSize;
        }
        std::array<std::uint8_t, kReplyFrameBytes> reply{};
        const int result =
            TransferRequest(CMD_WRITE_POINTS, payload.data(), length, reply.data(), 0);
        if (result != 0) {
            return result;
        }
        if (confirmed != nullptr) {
            *confirmed = last;
        }
    }
    return 0;
}

int CKrnT20Doc::ReadPoints() {
    if (frame_ == nullptr) {
        return 0;
    }
    BeginTransfer(ReadingText());
    PointTable read;  // every point empty, every comment empty
    frame_->PostClearMessage();
    const int result = ReadPointBlocks(read);
    if (result == 0) {
        SaveUndoSnapshot();
        for (int i = 0; i < kPointCount; ++i) {
            points[static_cast<size_t>(i)].CopyFrom(read[static_cast<size_t>(i)]);
        }
        UpdateAllViews();
    } else if (result != kCommandRefused) {
        frame_->PostCommError(result);
    }
    frame_->UpdateProgress(QString(), kProgressRange);
    EndTransfer();
    return result == 0 ? 1 : 0;
}

int CKrnT20Doc::VerifyPoints(bool* match, DocDifferences* differences) {
    if (frame_ == nullptr) {
        return 0;
    }
    BeginTransfer(VerifyingText());
    PointTable read;
    frame_->PostClearMessage();
    const int result = ReadPointBlocks(read);
    if (result == 0) {
        frame_->UpdateProgress(QString(), kProgressRange);
        // The six numbers only: comments never reach the controller.
        DocDifferences found = PointDifferences(points, read, false);
        if (match != nullptr) {
            *match = found.empty();
        }
        if (differences != nullptr) {
            *differences = std::move(found);
        }
    } else if (result != kCommandRefused) {
        frame_->PostCommError(result);
    }
    EndTransfer();
    return result == 0 ? 1 : 0;
}

int CKrnT20Doc::WritePoints() {
    if (frame_ == nullptr) {
        return 0;
    }
    BeginTransfer(WritingText());
    if (!KeepForWrite(
            {WriteKind::Points, false, true, nullptr, &points, -1, 0, title_, pathName_})) {
        EndTransfer();
        return 0;
    }
    frame_->PostClearMessage();
    int confirmed = 0;
    const int result = WritePointBlocks(&confirmed);
    failedWriteNote_ = result == 0 ? QString()
                                   : FailedPointWriteNote(
                                         confirmed, result == kCommandRefused || result == kNoLink);
    if (result == 0) {
        frame_->UpdateProgress(QString(), kProgressRange);
    } else if (result != kCommandRefused) {
        frame_->PostCommError(result);
    }
    EndTransfer();
    return result == 0 ? 1 : 0;
}

// ---- Tool dialog bar commands ------------------------------------------------------------------

CKrnT20Doc::TransferOutcome CKrnT20Doc::RunTransferCommand(Transfer transfer,
                                                           DocDifferences* differences) {
    if (frame_ == nullptr) {
        return TransferOutcome::Failed;
    }
    const CommandTexts& texts = TextsOf(transfer);
    if (prompts_ != nullptr &&
        !prompts_->Question(Text(texts.question).arg(AddressText(frame_->GetAddress())))) {
        return TransferOutcome::Declined;
    }
    if (transfer == Transfer::ParamWrite && !ConfirmControllerTiming()) {
        return TransferOutcome::Declined;
    }

    bool match = false;
    DocDifferences found;
    int ok = 0;
    lastKeep_ = KeepOutcome{};
    switch (transfer) {
        case Transfer::ParamRead:
            ok = ReadParameters();
            break;
        case Transfer::ParamVerify:
            ok = VerifyParameters(&match, &found);
            break;
        case Transfer::ParamWrite:
            ok = WriteParameters();
            break;
        case Transfer::PointRead:
            ok = ReadPoints();
            break;
        case Transfer::PointVerify:
            ok = VerifyPoints(&match, &found);
            break;
        case Transfer::PointWrite:
            ok = WritePoints();
            break;
    }

    TransferOutcome outcome = TransferOutcome::Failed;
    if (ok == 0 && lastKeep_.result == KeepResult::Declined) {
        // The user said not to write without a snapshot (or nobody could say yes): nothing
        // was sent, and there is nothing more to tell.
        outcome = TransferOutcome::Declined;
    } else if (ok == 0 && lastKeep_.result == KeepResult::Failed) {
        if (prompts_ != nullptr) {
            prompts_->Warning(Text(texts.failure) + QLatin1Char('\n') + lastKeep_.reason);
        }
    } else if (ok == 0) {
        if (prompts_ != nullptr) {
            // A port that did not open, or a device that went away, is said below the failure.
            prompts_->Warning(linkFailure_.isEmpty()
                                  ? Text(texts.failure)
                                  : Text(texts.failure) + QLatin1Char('\n') + linkFailure_);
        }
    } else if (texts.success == nullptr) {
        outcome = match ? TransferOutcome::Match : TransferOutcome::Mismatch;
        if (prompts_ != nullptr) {
            if (match) {
                prompts_->Information(Text(texts.match));
            } else {
                prompts_->WarningWithDetails(
                    Text(texts.mismatch), DifferencesText(found, DocumentSide(), ControllerSide()));
            }
        }
    } else {
        outcome = TransferOutcome::Done;
        if (prompts_ != nullptr) {
            prompts_->Information(Text(texts.success));
        }
        if (transfer == Transfer::ParamRead || transfer == Transfer::ParamWrite) {
            frame_->SetParamsUnwritten(false);
        } else {
            frame_->SetPointsUnwritten(false);
        }
    }
    frame_->PostClearMessage();
    if (differences != nullptr) {
        *differences = std::move(found);
    }
    return outcome;
}

bool CKrnT20Doc::ConfirmControllerTiming() {
    // The controller answers after COMMTIMING ms; while the program still holds the line driver
    // for its enable wait, an earlier answer collides with it and every later request can time
    // out. The timing adjustment asks the same question.
    if (prompts_ == nullptr || !frame_->SwitchesRts() ||
        params[COMMTIMING] >= frame_->EnableWait()) {
        return true;
    }
    return prompts_->WarningQuestion(
        QStringLiteral("コントローラ設定値がサポートソフト設定値よりも小さくなっています\n"
                       "応答エラーになる可能性があります。設定しますか？"));
}

void CKrnT20Doc::WarnUnwrittenEdits() {
    if (frame_ == nullptr || prompts_ == nullptr) {
        return;
    }
    if (frame_->ParamsUnwritten()) {
        prompts_->Warning(
            QStringLiteral("編集したパラメータの書込みが行われていません。\n"
                           "コントローラの値と内容が異なる可能性があります。"));
    }
    if (frame_->PointsUnwritten()) {
        prompts_->Warning(
            QStringLiteral("編集したポイントデータの書込みが行われていません。\n"
                           "コントローラの値と内容が異なる可能性があります。"));
    }
}

// ---- The start-up read of a new document -------------------------------------------------------

void CKrnT20Doc::ReadFromController() {
    if (ReadParameters() == 0 && prompts_ != nullptr) {
        prompts_->Warning(QStringLiteral("X軸パラメータの読出しでエラーが発生しました。"));
    }
    UpdateAllViews();
    frame_->PostClearMessage();
    if (ReadPoints() == 0 && prompts_ != nullptr) {
        prompts_->Warning(QStringLiteral("X軸ポイントデータの読出しでエラーが発生しました。"));
    }
    UpdateAllViews();
    frame_->PostClearMessage();
}

}  // namespace krn
