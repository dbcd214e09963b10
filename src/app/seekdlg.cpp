#include "app/seekdlg.h"
#include "app/wirewait.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "link/messages.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {

CSeekDlg::CSeekDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("コントローラ検出"));
    DialogTemplate t(this, ids::IDD_SEEK, 150, 50);
    text_ = t.Text(QStringLiteral("コントローラチェック中...."), ids::IDC_SEEK_TEXT, 10, 10, 130,
                   10, Qt::AlignCenter);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, 51, 28, 48, 14);
    connect(cancel, &QPushButton::clicked, this, &CSeekDlg::RequestCancel);
    // Only this window takes input while it is up: the search runs inside the caller.
    setWindowModality(Qt::ApplicationModal);
    // Its cancel button is heard while a request waits; the search looks at it between addresses.
    setProperty(CWireWaitShow::kTakesInput, true);
}

void CSeekDlg::ShowOver(QWidget* over) {
    CentreOver(this, over);
    show();
    QCoreApplication::processEvents();
}

void CSeekDlg::CentreOver(QWidget* window, const QWidget* over) {
    if (over != nullptr) {
        window->move(over->frameGeometry().center() - window->rect().center());
    }
}

QString CSeekDlg::Text() const {
    return text_->text();
}

void CSeekDlg::customEvent(QEvent* event) {
    if (static_cast<int>(event->type()) == UM_SEEK_PROGRESS) {
        const auto* message = static_cast<CMessageEvent*>(event);
        text_->setText(QString::asprintf("コントローラの自動検出中 : %02X",
                                         static_cast<int>(message->LParam())));
        return;
    }
    QDialog::customEvent(event);
}

void CSeekDlg::reject() {
    RequestCancel();
}

}  // namespace krn
