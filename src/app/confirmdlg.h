// Asked when no controller answers at the bus address: try another address, or search every
// address for one.
#pragma once

#include <QDialog>

class QRadioButton;

namespace krn {

class CDropList;

class CConfirmDlg : public QDialog {
    Q_OBJECT

public:
    // Opens with "アドレス再設定" selected and the list on `address`.
    explicit CConfirmDlg(int address, QWidget* parent = nullptr);

    // After OK: whether "アドレス自動検出" was chosen, and the address in the list.
    bool SearchChosen() const;
    int Address() const;

private:
    QRadioButton* reset_;
    QRadioButton* search_;
    CDropList* address_;
};

}  // namespace krn
