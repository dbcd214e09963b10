#include "app/appprompts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/confirmdlg.h"
#include "app/connectionmanager.h"
#include "app/mainfrm.h"
#include "app/newfiledlg.h"
#include "app/seekdlg.h"
#include "app/typeseldlg.h"
#include "data/paramlist.h"
#include "operation/alarmhistdlg.h"
#include "operation/timingadjustdlg.h"

namespace krn {
namespace {

QMessageBox::StandardButton Box(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, MessageCaption(), text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

bool CAppPrompts::Question(const QString& text) {
    return Box(parent_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes) == QMessageBox::Yes;
}

bool CAppPrompts::WarningQuestion(const QString& text) {
    return Box(parent_, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes) == QMessageBox::Yes;
}

void CAppPrompts::Information(const QString& text) {
    Box(parent_, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void CAppPrompts::Warning(const QString& text) {
    Box(parent_, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

QString DocumentFilter() {
    return QStringLiteral("ﾊﾟﾗﾒｰﾀﾌｧｲﾙ (*.krd)");
}

StartupChoice CDialogChoices::AskStartup(int* address) {
    CNewFileDlg dialog(*address, frame_);
    if (dialog.exec() != QDialog::Accepted) {
        return StartupChoice::Cancel;
    }
    if (!dialog.ConnectChosen()) {
        return StartupChoice::NewFile;
    }
    *address = dialog.Address();
    return StartupChoice::Connect;
}

NoResponseChoice CDialogChoices::AskNoResponse(int* address) {
    CConfirmDlg dialog(*address, frame_);
    if (dialog.exec() != QDialog::Accepted) {
        return NoResponseChoice::Cancel;
    }
    if (dialog.SearchChosen()) {
        return NoResponseChoice::Search;
    }
    *address = dialog.Address();
    return NoResponseChoice::ResetAddress;
}

bool CDialogChoices::SelectActuatorType(qint32* code) {
    CTypeSelectDlg dialog(*code, IsFullParameterMode(), frame_);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    *code = dialog.SelectedCode();
    return true;
}

bool CDialogChoices::EditPortSettings() {
    return frame_->Connection()->OnPortSettings();
}

bool CDialogChoices::SeekCancelRequested(const CSeekDlg& window) {
    return window.CancelRequested();
}

SaveChoice CDialogChoices::AskSaveChanges(const QString& title) {
    const auto answer =
        Box(frame_, QMessageBox::Warning, QStringLiteral("%1 への変更を保存しますか?").arg(title),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    switch (answer) {
        case QMessageBox::Yes:
            return SaveChoice::Save;
        case QMessageBox::No:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;
    }
}

QString CDialogChoices::AskOpenFileName() {
    return QFileDialog::getOpenFileName(frame_, QStringLiteral("開く"), QString(),
                                        DocumentFilter());
}

QString CDialogChoices::AskSaveFileName(const QString& suggestion) {
    QFileDialog dialog(frame_, QStringLiteral("名前を付けて保存"), QString(), DocumentFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("krd"));
    dialog.selectFile(suggestion);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

bool CDialogChoices::AskAdminPassword(QWidget* parent, QString* password) {
    CAdminDlg dialog(parent != nullptr ? parent : frame_);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    *password = dialog.Password();
    return true;
}

bool CDialogChoices::AskTimingAdjustment(const TimingBounds& bounds, TimingAdjustment* values) {
    CTimingAdjustDlg dialog(*values, bounds, frame_->Prompts(), frame_);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    *values = dialog.Values();
    return true;
}

}  // namespace krn
