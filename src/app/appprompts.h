// How the program asks the user. Message boxes go through IPrompts; the modal choices inside the
// start-up and connection flows (start-up choice, no-response dialog, type selection, port
// settings, the detection window's cancel, the save prompt, the file names, the administrator
// password and the timing adjustment) go through IFlowChoices. The program shows real windows for
// both; tests script the answers.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "data/framelink.h"
#include "data/paramlimits.h"
#include "data/prompts.h"
#include "operation/operationchoices.h"

namespace krn {

class CMainFrame;
class CSeekDlg;

// A message box of the program, not yet shown: the caption "ＫＲＮ－Ｔ２０", lines kept whole,
// the details (when given) listed line by line, and buttons with their texts only, like those of
// the program's own dialogs.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton,
                                            const QString& details = QString());

// The boxes the user sees, handed on; except while the program closes after the user cut a
// transfer off: the flow that was cut off ends without boxes and without asking (its questions
// are answered No), since the user has asked to close.
class CClosingPrompts : public IPrompts {
public:
    explicit CClosingPrompts(IPrompts* inner) : inner_(inner) {}
    void SetClosing(bool closing) { closing_ = closing; }
    bool IsClosing() const { return closing_; }

    bool Question(const QString& text) override { return !closing_ && inner_->Question(text); }
    bool WarningQuestion(const QString& text) override {
        return !closing_ && inner_->WarningQuestion(text);
    }
    void Information(const QString& text) override {
        if (!closing_) {
            inner_->Information(text);
        }
    }
    void Warning(const QString& text) override {
        if (!closing_) {
            inner_->Warning(text);
        }
    }
    void WarningWithDetails(const QString& text, const QString& details) override {
        if (!closing_) {
            inner_->WarningWithDetails(text, details);
        }
    }

private:
    IPrompts* inner_;
    bool closing_ = false;
};

// Message boxes with the caption "ＫＲＮ－Ｔ２０" over `parent`.
class CAppPrompts : public IPrompts {
public:
    explicit CAppPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    bool Question(const QString& text) override;
    bool WarningQuestion(const QString& text) override;
    void Information(const QString& text) override;
    void Warning(const QString& text) override;
    void WarningWithDetails(const QString& text, const QString& details) override;

private:
    QPointer<QWidget> parent_;
};

enum class StartupChoice { Cancel, NewFile, Connect };
enum class NoResponseChoice { Cancel, ResetAddress, Search };
enum class SaveChoice { Save, Discard, Cancel };

// The choices of the start-up and connection flows, and those of the operation windows.
class IFlowChoices : public IOperationChoices {
public:
    // The start-up choice (dialog 173) opened on `address`; after Connect, `address` holds the
    // chosen entry.
    virtual StartupChoice AskStartup(int* address) = 0;
    // The no-response dialog (174) opened on `address`; after ResetAddress, `address` holds the
    // chosen entry.
    virtual NoResponseChoice AskNoResponse(int* address) = 0;
    // The port settings (151); true after OK, which has applied and saved the new settings.
    virtual bool EditPortSettings() = 0;
    // Whether the user has asked the detection window to stop the search.
    virtual bool SeekCancelRequested(const CSeekDlg& window) = 0;
    // "<title> への変更を保存しますか?" with Yes, No and Cancel.
    virtual SaveChoice AskSaveChanges(const QString& title) = 0;
    // A .krd file to open, or an empty text when the user cancelled.
    virtual QString AskOpenFileName() = 0;
    // The name to save a document under, proposed as `suggestion`; empty when cancelled.
    virtual QString AskSaveFileName(const QString& suggestion) = 0;
    // The timing adjustment (175) opened on `values`, its checks within `bounds`; after OK,
    // `values` holds the texts typed and whether only the program's value is to be set.
    virtual bool AskTimingAdjustment(const TimingBounds& bounds, TimingAdjustment* values) = 0;
};

// The real dialogs, over the main window.
class CDialogChoices : public IFlowChoices {
public:
    explicit CDialogChoices(CMainFrame* frame) : frame_(frame) {}

    StartupChoice AskStartup(int* address) override;
    NoResponseChoice AskNoResponse(int* address) override;
    bool SelectActuatorType(qint32* code) override;
    bool EditPortSettings() override;
    bool SeekCancelRequested(const CSeekDlg& window) override;
    SaveChoice AskSaveChanges(const QString& title) override;
    QString AskOpenFileName() override;
    QString AskSaveFileName(const QString& suggestion) override;
    bool AskAdminPassword(QWidget* parent, QString* password) override;
    bool AskTimingAdjustment(const TimingBounds& bounds, TimingAdjustment* values) override;

private:
    CMainFrame* frame_;
};

// The file-dialog filter of documents.
QString DocumentFilter();

}  // namespace krn
