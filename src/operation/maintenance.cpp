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
    prompts_->Warning(
        QStringLiteral("通信ポート %1 が開けません。").arg(session_->Settings().PortName()));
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
    if (session_->ResetPoints() != 0) {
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
    if (session_->ResetParameters(code) != 0) {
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
    const int result = session_->Request(CMD_ALARM_HISTORY, nullptr, 0, reply.data(),
                                         CAlarmHistoryDlg::kHistoryLength);
    if (result != 0) {
        session_->PostCommError(result);
        session_->CloseProgress();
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
