#include "app/portsetdlg.h"

#include <QLabel>
#include <QPushButton>

#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {

CPortSetDlg::CPortSetDlg(int portIndex, int baudIndex,
                         std::function<QString(const QString&)> deviceOf, QWidget* parent)
    : QDialog(parent), deviceOf_(std::move(deviceOf)) {
    setWindowTitle(QStringLiteral("通信ポート設定"));
    DialogTemplate t(this, ids::IDD_PORT_SETTINGS, 196, 70);
    t.Text(QStringLiteral("COMポート"), 0, 10, 11, 44, 10);
    port_ = t.DropList(ids::IDC_PORT, 58, 10, 64, 120);
    for (int i = 1; i <= kPortCount; ++i) {
        port_->addItem(QStringLiteral("COM%1").arg(i));
    }
    port_->setMaxVisibleItems(kPortCount);
    t.Text(QStringLiteral("通信速度"), 0, 10, 29, 44, 10);
    baud_ = t.DropList(ids::IDC_BAUD, 58, 28, 64, 60);
    baud_->addItem(QStringLiteral("9600"));
    baud_->addItem(QStringLiteral("38400"));
    device_ = t.Text(QString(), 0, 10, 48, 120, 16, Qt::AlignLeft | Qt::AlignTop);
    device_->setObjectName(QStringLiteral("deviceText"));
    device_->setWordWrap(true);
    device_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* ok = t.Button(OkText(), ids::IDOK, 138, 7, 50, 14, true);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, 138, 25, 50, 14);

    port_->setCurrentIndex(portIndex >= 0 && portIndex < port_->count() ? portIndex : -1);
    baud_->setCurrentIndex(baudIndex >= 0 && baudIndex < baud_->count() ? baudIndex : -1);
    ShowDevice();
    connect(port_, &QComboBox::currentIndexChanged, this, &CPortSetDlg::ShowDevice);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CPortSetDlg::PortIndex() const {
    return port_->currentIndex();
}

int CPortSetDlg::BaudIndex() const {
    return baud_->currentIndex();
}

QString CPortSetDlg::PortName() const {
    return port_->currentText();
}

QString CPortSetDlg::DeviceText() const {
    return device_->text();
}

void CPortSetDlg::ShowDevice() {
    const QString name = port_->currentText();
    device_->setText(name.isEmpty() || !deviceOf_
                         ? QString()
                         : QStringLiteral("デバイス : %1").arg(deviceOf_(name)));
}

}  // namespace krn
