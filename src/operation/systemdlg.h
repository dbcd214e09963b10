// "システム" (150): the maintenance commands of the controller at one bus address in one place:
// resetting its points or its parameters, its alarm history, the write history, and the two link
// settings dialogs, which are offered only while the link is closed. The link settings dialogs and
// the write history belong to the program's shell: the dialog asks for them with its signals.
#pragma once

#include <QDialog>

#include "operation/maintenance.h"

class QLabel;

namespace krn {

class CControllerSession;
class CKrnT20Doc;

class CSystemDlg : public QDialog {
    Q_OBJECT

public:
    // `address` is the bus address shown for as long as the dialog is open; whether the link
    // settings can be changed is decided here, once. The resets read back into `doc`.
    CSystemDlg(CControllerSession* session, IPrompts* prompts, IOperationChoices* choices,
               CKrnT20Doc* doc, int address, QWidget* parent = nullptr);

Q_SIGNALS:
    void portSettingsRequested();
    void timingSettingsRequested();
    void writeHistoryRequested();

private:
    CMaintenance maintenance_;
};

}  // namespace krn
