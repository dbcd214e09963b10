#include "operation/maintenance.h"

#include <array>
#include <cstdint>

#include "data/actuatortype.h"
#include "data/krnt20doc.h"
#include "data/prompts.h"
#include "link/commandcodes.h"
#include "operation/alarmhistdlg.h"
#include "operation/operationchoices.h"
#include "session/controllersession.h"

namespace krn {

void CMaintenance::WarnPortNotOpen() {
    prompts_->Warning(session_->PortNotOpenText());
}

void CMaintenance::WarnFailure(const QString& what, int code) {
    prompts_->Warning(what + QLatin1Char('\n') + session_->FailureText(code));
}

void CMaintenance::InitPoints(CKrnT20Doc* doc, QWidget* parent) {
    if (doc == nullptr ||
        !prompts_->Question(QStringLiteral("ポイントデータを全て初期化します。よろしいですか？"))) {
        return;
    }
    // A port that cannot be opened is said so at once: a request on a closed link fails
    // silently, its error is not shown while the link is closed.
    CControllerSession::LinkBorrow link(*session_);
    if (!link.IsOpen()) {
        WarnPortNotOpen();
        return;
    }
    // A link closed again at once would never show the error on the status bar: it is said here.
    if (const int result = session_->ResetPoints(prompts_); result != 0) {
        if (result == CControllerSession::kWriteDeclined) {
            return;  // the user said not to initialise without a snapshot
        }
        WarnFailure(QStringLiteral("ポイントデータの初期化でエラーが発生しました。"), result);
        return;
    }
    // Emptied only now that the controller has emptied its own: the document then holds what the
    // controller holds, even if the read below fails.
    doc->ClearPoints();
    int read = 0;
    {
        CControllerSession::ProgressPlacement place(*session_, parent);
        read = doc->ReadPoints();
    }
    if (read != 0) {
        prompts_->Information(QStringLiteral("ポイントデータの初期化を完了しました。"));
    } else {
        prompts_->Warning(QStringLiteral("ポイントデータの読出しでエラーが発生しました。"));
    }
}

void CMaintenance::InitParameters(CKrnT20Doc* doc, QWidget* parent) {
    if (doc == nullptr) {
        return;
    }
    qint32 code = doc->params[ACTUATOR_CODE];
    if (!choices_->SelectActuatorType(&code)) {
        return;
    }
    if (!prompts_->Question(
            QStringLiteral("アクチュエータタイプ %1 でパラメータを初期化します。よろしいですか？")
                .arg(ActuatorTypeName(code)))) {
        return;
    }
    CControllerSession::LinkBorrow link(*session_);
    if (!link.IsOpen()) {
        WarnPortNotOpen();
        return;
    }
    if (const int result = session_->ResetParameters(code, prompts_); result != 0) {
        if (result == CControllerSession::kWriteDeclined) {
            return;
        }
        WarnFailure(QStringLiteral("パラメータの初期化でエラーが発生しました。"), result);
        return;
    }
    int read = 0;
    {
        CControllerSession::ProgressPlacement place(*session_, parent);
        read = doc->ReadParameters();
    }
    if (read != 0) {
        prompts_->Information(QStringLiteral("パラメータの初期化を完了しました。"));
        session_->SetParamsUnwritten(false);
    } else {
        prompts_->Warning(QStringLiteral("パラメータの読出しでエラーが発生しました。"));
    }
}

void CMaintenance::ShowAlarmHistory(QWidget* parent) {
    CControllerSession::LinkBorrow link(*session_);
    if (!link.IsOpen()) {
        // Without the port nothing could be read, and the error of the read would never show
        // (the link is closed again before it is handled): say so instead.
        WarnPortNotOpen();
        return;
    }
    session_->ShowProgressOver(parent, QStringLiteral("通信中...."), 100);
    session_->PostClearMessage();
    std::array<std::uint8_t, CAlarmHistoryDlg::kReplySize> reply{};
    const int result = session_->RequestCommand(CMD_ALARM_HISTORY, nullptr, 0, reply.data(),
                                                CAlarmHistoryDlg::kHistoryLength);
    if (result != 0) {
        // A refusal carries no history: no window on an empty list, but the reason.
        session_->CloseProgress();
        WarnFailure(QStringLiteral("アラーム履歴の読出しでエラーが発生しました。"), result);
        return;
    }
    session_->UpdateProgress(QString(), 100);
    session_->CloseProgress();
    // Polling runs again while the window is shown; its clearing commands switch it off for
    // themselves.
    session_->SetPolling(true);
    CAlarmHistoryDlg dialog(reply.data(), session_, prompts_, choices_, parent);
    dialog.exec();
}

}  // namespace krn
