/*
 * Builds the dialog shown when no controller answers at the bus address. It lays out a warning
 * icon, two lines of text, an "address reset" radio button with an address drop list, an
 * "automatic search" radio button, and OK and Cancel. After exec, the caller reads SearchChosen
 * and Address.
 */
#include "app/confirmdlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "data/prompts.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {

CConfirmDlg::CConfirmDlg(int address, QWidget* parent) : QDialog(parent) {
    setWindowTitle(MessageCaption());
    DialogTemplate t(this, ids::IDD_NO_RESPONSE, 210, 82);
    QLabel* icon = t.Text(QString(), 0, 8, 8, 21, 20, Qt::AlignCenter);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
                        .pixmap(iconSize, iconSize));
    t.Text(QStringLiteral("コントローラから応答がありません。"), 0, 36, 8, 120, 10);
    t.Text(QStringLiteral("アドレスを確認して下さい。"), 0, 36, 20, 120, 10);
    reset_ = t.Place(new QRadioButton(QStringLiteral("アドレス再設定"), this),
                     ids::IDC_ADDRESS_RESET, 36, 38, 72, 10);
    t.Text(QStringLiteral("アドレス"), 0, 112, 38, 30, 10);
    address_ = t.DropList(ids::IDC_ADDRESS, 144, 37, 34, 120);
    FillAddressList(address_);
    // Sized to the list's count, so every address shows at once without scrolling.
    address_->setMaxVisibleItems(address_->count());
    // An address below zero, or at or beyond the list's count, opens the list on the first entry.
    address_->setCurrentIndex(address >= 0 && address < address_->count() ? address : 0);
    search_ = t.Place(new QRadioButton(QStringLiteral("アドレス自動検出"), this),
                      ids::IDC_ADDRESS_SEARCH, 36, 54, 80, 10);
    QPushButton* ok = t.Button(OkText(), ids::IDOK, 100, 66, 48, 14, true);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, 154, 66, 48, 14);

    // Reset is checked at the start, so OK on an untouched dialog retries the address shown.
    reset_->setChecked(true);
    // Choosing an address means trying that address.
    connect(address_, &CDropList::droppedDown, this, [this] { reset_->setChecked(true); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CConfirmDlg::SearchChosen() const {
    return search_->isChecked();
}

int CConfirmDlg::Address() const {
    // Returns the list index, which the constructor also took as the address.
    return address_->currentIndex();
}

}  // namespace krn
