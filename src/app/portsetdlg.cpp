/*
 * Builds the port settings dialog from fixed COM1..COM9 and speed lists, an editable device combo
 * filled from the detected serial devices, and a label naming the device in use. Selecting a COM
 * name asks deviceOf_ for its device, puts that in the combo's edit text and remembers it in
 * shownDevice_. Each change of the combo text refreshes the label. After OK the caller reads the
 * indices, the trimmed Device, and DeviceChanged, which tells an edited device from the one shown
 * when the COM name was selected.
 */
#include "app/portsetdlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/netline.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {
namespace {

// The tip starts with the path, followed by the system's description in brackets when there is
// one. A by-id entry adds an arrow to the device node it leads to, and a device the user can't
// open names port.group.
QString DeviceTip(const platform::SerialPortInfo& port, const QString& path) {
    QString tip = port.description.empty() ? path
                                           : QStringLiteral("%1 (%2)").arg(
                                                 path, QString::fromStdString(port.description));
    if (!port.byIdPath.empty() && path != QString::fromStdString(port.path)) {
        tip += QStringLiteral("\n→ %1").arg(QString::fromStdString(port.path));
    }
    if (!port.accessible) {
        tip += QStringLiteral("\nこのユーザーには開く権限がありません（グループ %1）。")
                   .arg(QString::fromStdString(port.group));
    }
    return tip;
}

}  // namespace

CPortSetDlg::CPortSetDlg(int portIndex, int baudIndex,
                         std::function<QString(const QString&)> deviceOf,
                         const std::vector<platform::SerialPortInfo>& devices, QWidget* parent)
    : QDialog(parent), deviceOf_(std::move(deviceOf)) {
    setWindowTitle(QStringLiteral("通信ポート設定"));
    DialogTemplate t(this, ids::IDD_PORT_SETTINGS, 250, 86);
    t.Text(QStringLiteral("COMポート"), 0, 10, 11, 44, 10);
    port_ = t.DropList(ids::IDC_PORT, 58, 10, 64, 120);
    // Entry i-1 is COMi, so port index 0 stands for COM1.
    for (int i = 1; i <= kPortCount; ++i) {
        port_->addItem(QStringLiteral("COM%1").arg(i));
    }
    port_->setMaxVisibleItems(kPortCount);
    t.Text(QStringLiteral("通信速度"), 0, 10, 29, 44, 10);
    baud_ = t.DropList(ids::IDC_BAUD, 58, 28, 64, 60);
    baud_->addItem(QStringLiteral("9600"));
    baud_->addItem(QStringLiteral("38400"));

    // The devices present, USB adapters by their own stable names first; a path can be typed.
    t.Text(QStringLiteral("デバイス"), 0, 10, 47, 44, 10);
    deviceList_ = t.Place(new QComboBox(this), ids::IDC_PORT_DEVICE, 58, 46, 182, 120);
    deviceList_->setEditable(true);
    deviceList_->setInsertPolicy(QComboBox::NoInsert);
    // A device server on the network is typed in by its network name.
    deviceList_->lineEdit()->setPlaceholderText(QStringLiteral("tcp://ホスト:ポート"));
    deviceList_->view()->setTextElideMode(Qt::ElideMiddle);
    deviceList_->setMinimumContentsLength(20);
    deviceList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Every device with a by-id path is listed by that path first, then every device is listed by
    // its plain path, so such a device appears twice.
    for (const platform::SerialPortInfo& port : devices) {
        if (!port.byIdPath.empty()) {
            const QString path = QString::fromStdString(port.byIdPath);
            deviceList_->addItem(path);
            deviceList_->setItemData(deviceList_->count() - 1, DeviceTip(port, path),
                                     Qt::ToolTipRole);
        }
    }
    for (const platform::SerialPortInfo& port : devices) {
        const QString path = QString::fromStdString(port.path);
        deviceList_->addItem(path);
        deviceList_->setItemData(deviceList_->count() - 1, DeviceTip(port, path), Qt::ToolTipRole);
        if (!port.description.empty()) {
            // Only plain paths get a system name, so a by-id entry is shown in the label by its
            // path.
            names_.insert(path, QString::fromStdString(port.description));
        }
    }

    device_ = t.Text(QString(), 0, 10, 64, 230, 10, Qt::AlignLeft | Qt::AlignVCenter);
    device_->setObjectName(QStringLiteral("deviceText"));
    device_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* ok = t.Button(OkText(), ids::IDOK, 190, 7, 50, 14, true);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, 190, 25, 50, 14);

    // An out-of-range index leaves the list with no selection (-1). PortName is then empty, and
    // ShowDevice disables the device list.
    port_->setCurrentIndex(portIndex >= 0 && portIndex < port_->count() ? portIndex : -1);
    baud_->setCurrentIndex(baudIndex >= 0 && baudIndex < baud_->count() ? baudIndex : -1);
    // Fills shownDevice_, the edit text and the label for the initial port before the signals are
    // connected. ShowDevice calls ShowDeviceText itself, so the label is right without the signal.
    ShowDevice();
    connect(port_, &QComboBox::currentIndexChanged, this, &CPortSetDlg::ShowDevice);
    connect(deviceList_, &QComboBox::currentTextChanged, this, &CPortSetDlg::ShowDeviceText);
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

QString CPortSetDlg::Device() const {
    return deviceList_->currentText().trimmed();
}

bool CPortSetDlg::DeviceChanged() const {
    // With no COM name selected there is nothing to map, so nothing has changed. Otherwise a
    // device that differs counts, e.g. COM1 shown as /dev/ttyS0 and edited to /dev/ttyUSB0.
    return !PortName().isEmpty() && Device() != shownDevice_;
}

QString CPortSetDlg::DeviceText() const {
    return device_->text();
}

// Both the by-id and the plain entries are returned, in the order the constructor added them.
QStringList CPortSetDlg::DeviceEntries() const {
    QStringList out;
    for (int i = 0; i < deviceList_->count(); ++i) {
        out << deviceList_->itemText(i);
    }
    return out;
}

void CPortSetDlg::ShowDevice() {
    const QString name = port_->currentText();
    // With no selected name or no deviceOf_, the shown device is empty, which also clears the edit
    // text below.
    shownDevice_ = name.isEmpty() || !deviceOf_ ? QString() : deviceOf_(name);
    deviceList_->setEnabled(!name.isEmpty());
    deviceList_->setEditText(shownDevice_);
    ShowDeviceText();
}

void CPortSetDlg::ShowDeviceText() {
    // A long path stays readable: shortened in the middle, whole in the tool tip.
    // A port the system has a name for ("USB Serial Port (COM3)" on Windows) is shown by it.
    const QString path = Device();
    // A path with no system name is shown as itself.
    const QString shown = names_.value(path, path);
    // A network path gets the device-server prefix, any other non-empty path the plain device
    // prefix.
    const bool network = platform::IsNetworkLinePath(path.toStdString());
    const QString text = path.isEmpty() ? QString()
                         : network      ? QStringLiteral("デバイスサーバ : %1").arg(shown)
                                        : QStringLiteral("デバイス : %1").arg(shown);
    device_->setToolTip(path);
    deviceList_->setToolTip(path);
    // The width is read at this moment, so the text is fitted to the label's size when the device
    // last changed and is not fitted again on resize.
    device_->setText(device_->fontMetrics().elidedText(text, Qt::ElideMiddle, device_->width()));
}

}  // namespace krn
