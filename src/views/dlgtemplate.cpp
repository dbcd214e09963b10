#include "views/dlgtemplate.h"

#include <QPushButton>
#include <algorithm>

#include "resources/ids.h"

namespace krn {
namespace {

constexpr int kAddressCount = 16;
// A drop-down list's edit part, in dialog units: the rest of its template height is the list.
constexpr int kDropListEditUnits = 12;

}  // namespace

void SetControlId(QWidget* widget, int id) {
    widget->setProperty(ids::kIdProperty, id);
    widget->setObjectName(QStringLiteral("id%1").arg(id));
}

void CDropList::showPopup() {
    Q_EMIT droppedDown();
    QComboBox::showPopup();
}

DialogTemplate::DialogTemplate(QWidget* dialog, int id, int widthUnits, int heightUnits)
    : dialog_(dialog), units_(DialogFont()) {
    dialog->setFont(DialogFont());
    SetControlId(dialog, id);
    dialog->setFixedSize(units_.Size(widthUnits, heightUnits));
}

void DialogTemplate::PlaceWidget(QWidget* widget, int id, int x, int y, int width, int height) {
    if (widget->parentWidget() != dialog_) {
        widget->setParent(dialog_);
    }
    widget->setGeometry(units_.Rect(x, y, width, height));
    if (id != 0) {
        SetControlId(widget, id);
    }
}

QLabel* DialogTemplate::Text(const QString& text, int id, int x, int y, int width, int height,
                             Qt::Alignment align) {
    auto* label = new QLabel(text, dialog_);
    label->setAlignment(align);
    PlaceWidget(label, id, x, y, width, height);
    return label;
}

QPushButton* DialogTemplate::Button(const QString& text, int id, int x, int y, int width,
                                    int height, bool isDefault) {
    auto* button = new QPushButton(text, dialog_);
    button->setAutoDefault(isDefault);
    button->setDefault(isDefault);
    PlaceWidget(button, id, x, y, width, height);
    return button;
}

CDropList* DialogTemplate::DropList(int id, int x, int y, int width, int height) {
    auto* list = new CDropList(dialog_);
    PlaceWidget(list, id, x, y, width, height);
    // The widget is only as high as its edit part; the template height sizes the open list.
    const int editHeight = std::max(list->sizeHint().height(), units_.Y(kDropListEditUnits));
    list->setGeometry(list->x(), list->y(), list->width(), editHeight);
    list->setMaxVisibleItems(std::max(1, height / kDropListEditUnits));
    return list;
}

void FillAddressList(QComboBox* list) {
    for (int address = 0; address < kAddressCount; ++address) {
        list->addItem(QString::asprintf("%02X", address));
    }
}

}  // namespace krn
