#include "app/timingdlg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {
namespace {

constexpr int kFirstRowY = 10;
constexpr int kRowStep = 17;

}  // namespace

CTimingDlg::CTimingDlg(const LinkSettings& settings, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("タイミング調整"));
    DialogTemplate t(this, ids::IDD_COMM_TIMING, 214, 114);
    const QString ms = QStringLiteral("mSec");
    const QString times = QStringLiteral("回");
    txTimeout_ = AddRow(t, 0, QStringLiteral("送信タイムアウト"), ids::IDC_TX_TIMEOUT, ms,
                        settings.txTimeout);
    rxTimeout_ = AddRow(t, 1, QStringLiteral("受信タイムアウト"), ids::IDC_RX_TIMEOUT, ms,
                        settings.rxTimeout);
    cmdWait_ = AddRow(t, 2, QStringLiteral("コマンド送信ウェイト"), ids::IDC_CMD_WAIT, ms,
                      settings.cmdWait);
    retryMax_ = AddRow(t, 3, QStringLiteral("エラーリトライ回数"), ids::IDC_RETRY_MAX, times,
                       settings.retryMax);
    resendMax_ = AddRow(t, 4, QStringLiteral("再送要求最大回数"), ids::IDC_RESEND_MAX, times,
                        settings.resendMax);
    enableWait_ = AddRow(t, 5, QStringLiteral("送信イネーブルウェイト"), ids::IDC_ENABLE_WAIT, ms,
                         settings.enableWait);
    QPushButton* ok = t.Button(OkText(), ids::IDOK, 158, 7, 48, 14, true);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, 158, 25, 48, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QLineEdit* CTimingDlg::AddRow(DialogTemplate& t, int row, const QString& label, int id,
                              const QString& unit, int value) {
    const int y = kFirstRowY + row * kRowStep;
    t.Text(label, 0, 10, y + 1, 84, 10);
    auto* edit = t.Place(new QLineEdit(this), id, 96, y, 36, 12);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setMaxLength(kMaxDigits);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setText(QString::number(value));
    t.Text(unit, 0, 136, y + 1, 18, 10);
    return edit;
}

int CTimingDlg::Value(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    return ok ? value : 0;
}

LinkSettings CTimingDlg::Apply(LinkSettings settings) const {
    settings.txTimeout = Value(txTimeout_);
    settings.rxTimeout = Value(rxTimeout_);
    settings.cmdWait = Value(cmdWait_);
    settings.retryMax = Value(retryMax_);
    settings.resendMax = Value(resendMax_);
    settings.enableWait = Value(enableWait_);
    return settings;
}

}  // namespace krn
