// The start-up choice of every new document: a new file, or a connection to the controller at a
// chosen bus address.
#pragma once

#include <QDialog>

class QRadioButton;

namespace krn {

class CDropList;

class CNewFileDlg : public QDialog {
    Q_OBJECT

public:
    // Opens with "ファイル新規作成" selected and the list on `address`.
    explicit CNewFileDlg(int address, QWidget* parent = nullptr);

    // After OK: whether "コントローラの接続" was chosen, and the chosen address.
    bool ConnectChosen() const;
    int Address() const;

private:
    QRadioButton* newFile_;
    QRadioButton* connect_;
    CDropList* address_;
};

}  // namespace krn
