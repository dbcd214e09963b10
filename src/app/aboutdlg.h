// The version information: the program's product name and version, its legal notice, and the
// version of the controller at the current bus address, read when the box opens.
#pragma once

#include <QDialog>

class QLabel;

namespace krn {

class CControllerSession;

// What the program file says about itself.
inline constexpr char16_t kProductName[] = u"ＫＲＮ－Ｔ２０";
QString ProductVersion();  // "1.1.3"
QString LegalNotice();

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // Reads the controller's version through `frame`, borrowing the link if it is closed.
    explicit CAboutDlg(CControllerSession* session, QWidget* parent = nullptr);
    ~CAboutDlg() override;

    QString ProductText() const;
    QString ControllerVersion() const;

private:
    CControllerSession* session_;
    QLabel* product_;
    QLabel* controller_;
};

}  // namespace krn
