// "通信ポート設定": the COM port and the speed of the link. Beside the list it shows which device
// the chosen COM name stands for on this machine.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;

namespace krn {

class CDropList;

class CPortSetDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kPortCount = 9;  // COM1..COM9

    // `deviceOf` names the device of a COM name ("COM1" -> "/dev/ttyS0"). An index outside the
    // lists leaves that list without a selection.
    CPortSetDlg(int portIndex, int baudIndex, std::function<QString(const QString&)> deviceOf,
                QWidget* parent = nullptr);

    // After OK: the selected entries, -1 for a list without a selection.
    int PortIndex() const;
    int BaudIndex() const;
    QString PortName() const;  // the selected entry's text, empty without one

    QString DeviceText() const;

private:
    void ShowDevice();

    CDropList* port_;
    CDropList* baud_;
    QLabel* device_;
    std::function<QString(const QString&)> deviceOf_;
};

}  // namespace krn
