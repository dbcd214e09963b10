// "通信ポート設定": the COM port and the speed of the link, and the device the chosen COM name
// stands for on this machine: one of the serial devices present (USB adapters by their own stable
// name first) or a path typed in.
#pragma once

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/serialports.h"

class QComboBox;
class QLabel;

namespace krn {

class CDropList;

class CPortSetDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kPortCount = 9;  // COM1..COM9

    // `deviceOf` names the device of a COM name ("COM1" -> "/dev/ttyS0"); `devices` are the serial
    // devices present. An index outside the lists leaves that list without a selection.
    CPortSetDlg(int portIndex, int baudIndex, std::function<QString(const QString&)> deviceOf,
                const std::vector<platform::SerialPortInfo>& devices, QWidget* parent = nullptr);

    // After OK: the selected entries, -1 for a list without a selection.
    int PortIndex() const;
    int BaudIndex() const;
    QString PortName() const;  // the selected entry's text, empty without one
    // The device chosen or typed for the selected COM name, trimmed; empty when none.
    QString Device() const;
    // Whether the device differs from the one the COM name stood for when it was selected.
    bool DeviceChanged() const;

    QString DeviceText() const;
    // The device entries offered, in order.
    QStringList DeviceEntries() const;

private:
    void ShowDevice();
    void ShowDeviceText();

    CDropList* port_;
    CDropList* baud_;
    QComboBox* deviceList_;
    QLabel* device_;
    std::function<QString(const QString&)> deviceOf_;
    QString shownDevice_;            // what the COM name stood for when it was selected
    QHash<QString, QString> names_;  // a listed device -> the name the system shows for it
};

}  // namespace krn
