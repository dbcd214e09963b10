/*
 * Builds the version box and reads the controller's version while constructing it. Polling is
 * paused, the link is opened if it was closed, a clear message is posted and the version is read,
 * then the link and polling are restored. The product line combines kProductName, " Version " and
 * kVersion. The controller label stays empty if the read fails.
 */
#include "app/aboutdlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/appicon.h"
#include "krnconfig.h"
#include "resources/ids.h"
#include "session/controllersession.h"
#include "views/dlgtemplate.h"

namespace krn {

QString ProductVersion() {
    return QString::fromLatin1(kVersion);
}

QString LegalNotice() {
    return QStringLiteral("Copyright (C) 2024 Velmora");
}

CAboutDlg::CAboutDlg(CControllerSession* session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setWindowTitle(QStringLiteral("ＫＲＮ－Ｔ２０のﾊﾞｰｼﾞｮﾝ情報"));
    // The positions and sizes passed to t.Text and t.Button are dialog-template units for
    // IDD_ABOUTBOX, whose overall size is 236 by 62.
    DialogTemplate t(this, ids::IDD_ABOUTBOX, 236, 62);
    QLabel* icon = t.Text(QString(), 0, 11, 10, 21, 20, Qt::AlignCenter);
    icon->setPixmap(AppIcon().pixmap(32, 32));
    product_ =
        t.Text(QString::fromUtf16(kProductName) + QStringLiteral(" Version ") + ProductVersion(),
               ids::IDC_ABOUT_PRODUCT, 40, 10, 140, 10);
    t.Text(LegalNotice(), ids::IDC_ABOUT_COPYRIGHT, 40, 24, 140, 10);
    t.Text(QStringLiteral("コントローラバージョン"), 0, 40, 42, 80, 10);
    controller_ = t.Text(QString(), ids::IDC_ABOUT_CONTROLLER, 122, 41, 50, 12);
    controller_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QPushButton* ok = t.Button(OkText(), ids::IDOK, 186, 7, 42, 14, true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    session_->SetPolling(false);
    // The link is closed again only if this constructor opened it, so a link that was already open
    // stays open.
    const bool wasOpen = session_->IsLinkOpen();
    if (!wasOpen) {
        session_->OpenLink();
    }
    session_->PostClearMessage();
    QString version;
    const int result = session_->ReadVersion(&version);
    // A nonzero result is reported through PostCommError, and the controller label is left blank.
    if (result != 0) {
        session_->PostCommError(result);
    } else {
        controller_->setText(version);
    }
    if (!wasOpen) {
        session_->CloseLink();
    }
    session_->SetPolling(true);
}

// The message area is cleared again when the box goes away.
CAboutDlg::~CAboutDlg() {
    session_->PostClearMessage();
}

QString CAboutDlg::ProductText() const {
    return product_->text();
}

QString CAboutDlg::ControllerVersion() const {
    return controller_->text();
}

}  // namespace krn
