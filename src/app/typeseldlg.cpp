/*
 * Builds the actuator type selection dialog. It shows a drop-down list in a fixed code order, and
 * each entry carries its code as item data, so the selection is read back as a code rather than by
 * its position. OfferedCodes supplies that order both to the list and to callers outside the
 * dialog.
 */
#include "app/typeseldlg.h"

#include <QPushButton>

#include "data/actuatortype.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {
namespace {

// The order of the list: the A types by size, the C and D(E) types, then the B types. D(E)42
// (330) is not offered for new documents.
constexpr qint32 kOffered[] = {111, 112, 110, 120, 130, 210, 220,
                               230, 310, 320, 118, 119, 129, 139};
// Appended after the fourteen codes of kOffered, so it is the last entry when it is present.
constexpr qint32 kServiceType = 339;

}  // namespace

QList<qint32> CTypeSelectDlg::OfferedCodes(bool fullParameterMode) {
    QList<qint32> codes(std::begin(kOffered), std::end(kOffered));
    if (fullParameterMode) {
        codes.append(kServiceType);
    }
    return codes;
}

CTypeSelectDlg::CTypeSelectDlg(qint32 code, bool fullParameterMode, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("アクチュエータタイプ選択"));
    DialogTemplate t(this, ids::IDD_TYPE_SELECT, 196, 48);
    t.Text(QStringLiteral("アクチュエータタイプ"), 0, 10, 11, 72, 10);
    list_ = t.DropList(ids::IDC_TYPE_LIST, 84, 10, 52, 150);
    const QList<qint32> codes = OfferedCodes(fullParameterMode);
    for (qint32 c : codes) {
        list_->addItem(ActuatorTypeName(c), c);
    }
    // Shows every entry without a scroll bar: 14 rows, or 15 with the service type.
    list_->setMaxVisibleItems(static_cast<int>(codes.size()));
    // A code that is not offered, such as 330, or 339 outside full parameter mode, gives -1 here,
    // and the list falls back to the first entry, 111.
    const int index = static_cast<int>(codes.indexOf(code));
    list_->setCurrentIndex(index >= 0 ? index : 0);
    QPushButton* ok = t.Button(OkText(), ids::IDOK, 142, 7, 46, 14, true);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, 142, 25, 46, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

qint32 CTypeSelectDlg::SelectedCode() const {
    return list_->currentData().toInt();
}

}  // namespace krn
