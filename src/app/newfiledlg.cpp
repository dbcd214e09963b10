/*
 * Builds the start-up dialog from template units: two radio buttons, an address drop list filled
 * by FillAddressList, and OK and Cancel buttons. The caller reads ConnectChosen and Address after
 * exec returns.
 */
#include "app/newfiledlg.h"

#include <QPushButton>
#include <QRadioButton>

#include "data/prompts.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {

CNewFileDlg::CNewFileDlg(int address, QWidget* parent) : QDialog(parent) {
    setWindowTitle(MessageCaption());
    DialogTemplate t(this, ids::IDD_NEW_FILE, 172, 62);
    newFile_ = t.Place(new QRadioButton(QStringLiteral("ファイル新規作成"), this),
                       ids::IDC_NEW_FILE, 12, 10, 90, 10);
    connect_ = t.Place(new QRadioButton(QStringLiteral("コントローラの接続"), this),
                       ids::IDC_CONNECT, 12, 26, 90, 10);
    t.Text(QStringLiteral("アドレス"), 0, 26, 42, 32, 10);
    address_ = t.DropList(ids::IDC_ADDRESS, 60, 41, 36, 120);
    FillAddressList(address_);
    address_->setMaxVisibleItems(address_->count());
    // An address outside the list falls back to the first entry, so a start value of -1 opens the
    // list on index 0 rather than with no selection.
    address_->setCurrentIndex(address >= 0 && address < address_->count() ? address : 0);
    QPushButton* ok = t.Button(OkText(), ids::IDOK, 116, 7, 48, 14, true);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, 116, 25, 48, 14);

    // The new-file choice is the default. The connect choice is set only by the user or by opening
    // the address list.
    newFile_->setChecked(true);
    // Choosing an address means connecting.
    connect(address_, &CDropList::droppedDown, this, [this] { connect_->setChecked(true); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CNewFileDlg::ConnectChosen() const {
    return connect_->isChecked();
}

int CNewFileDlg::Address() const {
    // The list index is the address itself, since the constructor selects entry `address` by
    // index.
    return address_->currentIndex();
}

}  // namespace krn
