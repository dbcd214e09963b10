// "システム" (150): the maintenance commands of the controller at one bus address in one place:
// resetting its points or its parameters, its alarm history, and the two link settings dialogs,
// which are offered only while the link is closed.
#pragma once

#include <QDialog>

class QLabel;

namespace krn {

class CMainFrame;

class CSystemDlg : public QDialog {
    Q_OBJECT

public:
    // `address` is the bus address shown for as long as the dialog is open; whether the link
    // settings can be changed is decided here, once.
    CSystemDlg(CMainFrame* frame, int address, QWidget* parent = nullptr);

private:
    CMainFrame* frame_;
};

}  // namespace krn
