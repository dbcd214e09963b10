#include "app/appprompts.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <algorithm>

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

// Each line of a message is a sentence or two, meant to be read whole. A box narrower than its
// longest line would break Japanese anywhere, even inside "下さい": the text is given the width of
// that line, as far as three quarters of the screen.
void KeepLinesWhole(QMessageBox* box, const QString& text) {
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr) {
        return;
    }
    int widest = 0;
    for (const QString& line : text.split(u'\n')) {
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    }
    const QScreen* screen = box->screen();
    const int limit = screen != nullptr ? screen->availableGeometry().width() * 3 / 4 : widest;
    // A pixel over the line's own width, so that rounding never pushes its last character down.
    label->setMinimumWidth(std::min(widest + 1, limit));
}

// The details area of a box: at most this wide, and this many lines high before it scrolls.
constexpr int kWidestDetails = 720;
constexpr int kFewestDetailLines = 5;
constexpr int kMostDetailLines = 12;

// A list of differences reads line by line: the details area takes the width of its longest line
// (within reason) and does not wrap, and shows a dozen lines before it scrolls.
void FitDetails(QMessageBox& box, const QString& details) {
    auto* edit = box.findChild<QTextEdit*>();
    if (edit == nullptr) {
        return;
    }
    edit->setLineWrapMode(QTextEdit::NoWrap);
    const QFontMetrics metrics(edit->font());
    const QStringList lines = details.split(u'\n');
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int margins =
        2 * (edit->frameWidth() + static_cast<int>(edit->document()->documentMargin()));
    edit->setMinimumWidth(
        std::min(widest + margins + edit->verticalScrollBar()->sizeHint().width(), kWidestDetails));
    const auto shown =
        std::clamp(static_cast<int>(lines.size()), kFewestDetailLines, kMostDetailLines);
    edit->setFixedHeight(shown * metrics.lineSpacing() + margins);
}

QMessageBox::StandardButton Box(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton,
                                const QString& details = QString()) {
    const std::unique_ptr<QMessageBox> box =
        MakeMessageBox(parent, icon, text, buttons, defaultButton, details);
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton,
                                            const QString& details) {
    auto box = std::make_unique<QMessageBox>(icon, MessageCaption(), text, buttons, parent);
    box->setDefaultButton(defaultButton);
    KeepLinesWhole(box.get(), text);
    if (!details.isEmpty()) {
        box->setDetailedText(details);
        FitDetails(*box, details);
    }
    // The desktop theme would put its icons on はい, いいえ and OK; the program's own dialogs
    // have plain buttons, and so do its message boxes.
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        button->setIcon(QIcon());
    }
    return box;
}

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

void CAppPrompts::WarningWithDetails(const QString& text, const QString& details) {
    Box(parent_, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok, details);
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
    // Over the detection window, on the same centre, so that none of it shows below the dialog.
    CSeekDlg::CentreOver(&dialog, frame_);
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
