/*
 * Builds the timing dialog with two digit-only fields and their ranges, and decides how it closes.
 * "設定" accepts only after both values lie in their ranges and, when the controller value is below
 * the program value, the user agrees. "ソフト側のみ設定" accepts at once. Values then hands back the two
 * texts as typed and which of the two buttons accepted.
 */
#include "operation/timingadjustdlg.h"

#include <QLabel>
#include <QPushButton>

#include "data/prompts.h"
#include "platform/privateprofile.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"
#include "views/numedit.h"

namespace krn {
namespace {

// For example, bounds of 5 and 100 give "mSec (5～100)".
QString RangeText(qint32 min, qint32 max) {
    return QStringLiteral("mSec (%1～%2)").arg(min).arg(max);
}

// The leading integer of the field's Latin-1 bytes, through LeadingInteger; the checks use this
// number, while Values returns the text itself.
qint32 ValueOf(const CNumEdit* edit) {
    return LeadingInteger(edit->text().toLatin1());
}

}  // namespace

CTimingAdjustDlg::CTimingAdjustDlg(const TimingAdjustment& values, const TimingBounds& bounds,
                                   IPrompts* prompts, QWidget* parent)
    : QDialog(parent), bounds_(bounds), prompts_(prompts) {
    setWindowTitle(QStringLiteral("タイミング調整"));
    DialogTemplate t(this, ids::IDD_TUNING, 236, 86);

    t.Text(QStringLiteral("サポートソフトタイミング調整値"), 0, 10, 12, 120, 10);
    // Both values are whole milliseconds: neither a sign nor a point.
    pc_ = t.Place(new CNumEdit(this, CNumEdit::Chars::DigitsOnly), ids::IDC_TUNING_PC, 132, 10, 36,
                  12);
    t.Text(RangeText(bounds.enableMin, bounds.enableMax), ids::IDC_TUNING_PC_RANGE, 172, 12, 60,
           10);
    t.Text(QStringLiteral("コントローラタイミング調整値"), 0, 10, 30, 120, 10);
    controller_ = t.Place(new CNumEdit(this, CNumEdit::Chars::DigitsOnly),
                          ids::IDC_TUNING_CONTROLLER, 132, 28, 36, 12);
    t.Text(RangeText(bounds.timingMin, bounds.timingMax), ids::IDC_TUNING_CTRL_RANGE, 172, 30, 60,
           10);
    for (CNumEdit* edit : {pc_, controller_}) {
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    pc_->setText(values.pcText);
    controller_->setText(values.controllerText);

    // A single value of the same name that the dialog keeps but does not use.
    t.Text(QStringLiteral("タイミング調整値"), 0, 10, 12, 120, 10)->hide();
    t.Place(new CNumEdit(this), ids::IDC_TUNING_UNUSED, 132, 10, 36, 12)->hide();
    t.Text(QString(), ids::IDC_TUNING_UNUSED_RANGE, 172, 12, 60, 10)->hide();

    // Though it has the OK id, "設定" goes through OnSet, so it closes the dialog only when the
    // checks pass.
    QPushButton* set = t.Button(QStringLiteral("設定"), ids::IDOK, 10, 60, 60, 16);
    QPushButton* softOnly =
        t.Button(QStringLiteral("ソフト側のみ設定"), ids::IDC_TUNING_SOFT_ONLY, 82, 60, 72, 16);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, 166, 60, 60, 16, true);
    connect(set, &QPushButton::clicked, this, &CTimingAdjustDlg::OnSet);
    connect(softOnly, &QPushButton::clicked, this, &CTimingAdjustDlg::OnSoftOnly);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TimingAdjustment CTimingAdjustDlg::Values() const {
    return {pc_->text(), controller_->text(), pcOnly_};
}

void CTimingAdjustDlg::OnSet() {
    // Both fields are parsed before either is checked; the program's value is checked first, so
    // when both are out of range only its warning shows and its field gets the focus.
    const qint32 pc = ValueOf(pc_);
    const qint32 controller = ValueOf(controller_);
    if (pc < bounds_.enableMin || pc > bounds_.enableMax) {
        prompts_->Warning(QStringLiteral("サポートソフトの設定値が有効範囲を超えています"));
        pc_->setFocus();
        return;
    }
    if (controller < bounds_.timingMin || controller > bounds_.timingMax) {
        prompts_->Warning(QStringLiteral("コントローラの設定値が有効範囲を超えています"));
        controller_->setFocus();
        return;
    }
    // A controller value below the program value is allowed after a yes: with 20 for the program
    // and 15 for the controller the question shows, and a no leaves the dialog open with both
    // values unchanged.
    if (controller < pc && !prompts_->WarningQuestion(QStringLiteral(
                               "コントローラ設定値がサポートソフト設定値よりも小さくなっています\n"
                               "応答エラーになる可能性があります。設定しますか？"))) {
        return;
    }
    pcOnly_ = false;
    accept();
}

// No range check at all: the program's text is taken even when it is empty or out of range.
void CTimingAdjustDlg::OnSoftOnly() {
    pcOnly_ = true;
    accept();
}

void CTimingAdjustDlg::showEvent(QShowEvent* event) {
    // The base handler runs first; the focus and selection are set after it, so the first field
    // opens with its text selected.
    QDialog::showEvent(event);
    pc_->setFocus(Qt::TabFocusReason);
    pc_->selectAll();
}

}  // namespace krn
