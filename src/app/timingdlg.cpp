/*
 * Lays out six numeric rows for the link timing values, each a digits-only edit with a unit label,
 * and records every edit with its label and limit in rows_. accept checks the rows in order and
 * keeps the dialog open on the first value over its limit. Apply copies all six values into the
 * caller's LinkSettings.
 */
#include "app/timingdlg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "data/prompts.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {
namespace {

constexpr int kFirstRowY = 10;
// Rows start at y 10 and are 17 units apart, so row 5 sits at 10 + 5*17 = 95, inside the
// 114-unit-high dialog.
constexpr int kRowStep = 17;

}  // namespace

CTimingDlg::CTimingDlg(const LinkSettings& settings, IPrompts* prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
    setWindowTitle(QStringLiteral("タイミング調整"));
    DialogTemplate t(this, ids::IDD_COMM_TIMING, 214, 114);
    const QString ms = QStringLiteral("mSec");
    const QString times = QStringLiteral("回");
    txTimeout_ = AddRow(t, 0, QStringLiteral("送信タイムアウト"), ids::IDC_TX_TIMEOUT, ms,
                        settings.txTimeout, kMaxTimeMs);
    rxTimeout_ = AddRow(t, 1, QStringLiteral("受信タイムアウト"), ids::IDC_RX_TIMEOUT, ms,
                        settings.rxTimeout, kMaxTimeMs);
    cmdWait_ = AddRow(t, 2, QStringLiteral("コマンド送信ウェイト"), ids::IDC_CMD_WAIT, ms,
                      settings.cmdWait, kMaxTimeMs);
    retryMax_ = AddRow(t, 3, QStringLiteral("エラーリトライ回数"), ids::IDC_RETRY_MAX, times,
                       settings.retryMax, kMaxCount);
    resendMax_ = AddRow(t, 4, QStringLiteral("再送要求最大回数"), ids::IDC_RESEND_MAX, times,
                        settings.resendMax, kMaxCount);
    enableWait_ = AddRow(t, 5, QStringLiteral("送信イネーブルウェイト"), ids::IDC_ENABLE_WAIT, ms,
                         settings.enableWait, kMaxTimeMs);
    QPushButton* ok = t.Button(OkText(), ids::IDOK, 158, 7, 48, 14, true);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, 158, 25, 48, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QLineEdit* CTimingDlg::AddRow(DialogTemplate& t, int row, const QString& label, int id,
                              const QString& unit, int value, int max) {
    const int y = kFirstRowY + row * kRowStep;
    t.Text(label, 0, 10, y + 1, 84, 10);
    auto* edit = t.Place(new QLineEdit(this), id, 96, y, 36, 12);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    // No more digits than the largest value has; OK checks the value itself.
    edit->setMaxLength(static_cast<int>(QString::number(max).size()));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setText(QString::number(value));
    t.Text(unit, 0, 136, y + 1, 18, 10);
    // rows_ keeps the layout order, so accept reports the topmost value that is too large.
    rows_.append({edit, label, max});
    return edit;
}

void CTimingDlg::accept() {
    for (const Row& row : rows_) {
        // An empty edit reads as 0 and passes. The validator admits only digits, so no value is
        // negative.
        if (Value(row.edit) > row.max) {
            prompts_->Warning(
                QStringLiteral("%1は0～%2の範囲で入力して下さい。").arg(row.label).arg(row.max));
            row.edit->setFocus();
            row.edit->selectAll();
            return;
        }
    }
    QDialog::accept();
}

int CTimingDlg::Value(const QLineEdit* edit) {
    bool ok = false;
    // Empty text makes toInt fail, and such an edit counts as 0.
    const int value = edit->text().toInt(&ok);
    return ok ? value : 0;
}

// The settings come in by value, so fields this dialog does not show pass through unchanged.
LinkSettings CTimingDlg::Apply(LinkSettings settings) const {
    settings.txTimeout = Value(txTimeout_);
    settings.rxTimeout = Value(rxTimeout_);
    settings.cmdWait = Value(cmdWait_);
    settings.retryMax = Value(retryMax_);
    settings.resendMax = Value(resendMax_);
    settings.enableWait = Value(enableWait_);
    return settings;
}

void CTimingDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus goes to the first row with its text selected, so typing replaces the transmit timeout
    // at once.
    txTimeout_->setFocus(Qt::TabFocusReason);
    txTimeout_->selectAll();
}

}  // namespace krn
