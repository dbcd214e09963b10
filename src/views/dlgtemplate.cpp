#include "views/dlgtemplate.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QScrollBar>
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
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // A template gives a combo box its dropped-down height: the widget is only as high as its
        // edit part, so that it lies inside the dialog and its list opens right under it; the
        // template height sizes the open list.
        const int editHeight = std::max(combo->sizeHint().height(), units_.Y(kDropListEditUnits));
        combo->setGeometry(combo->x(), combo->y(), combo->width(), editHeight);
        combo->setMaxVisibleItems(std::max(1, height / kDropListEditUnits));
        GuardWheel(combo);
    } else if (qobject_cast<QAbstractSpinBox*>(widget) != nullptr) {
        GuardWheel(widget);
    }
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
    return list;
}

namespace {

// Lets the wheel over a combo box or a number field change it only while it has the keyboard
// focus; otherwise the wheel goes on to what holds it (a scroll area scrolls), so that scrolling
// past a field never changes a value, such as the bus address, behind the user's back.
class CWheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && !widget->hasFocus()) {
                // The scroll area that holds the field scrolls; without one the wheel goes on
                // to the parents.
                for (QWidget* up = widget->parentWidget(); up != nullptr;
                     up = up->parentWidget()) {
                    if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                        QCoreApplication::sendEvent(area->verticalScrollBar(), event);
                        return true;
                    }
                }
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void GuardWheel(QWidget* field) {
    static const char kGuarded[] = "krnWheelGuarded";
    if (field->property(kGuarded).toBool()) {
        return;
    }
    field->setProperty(kGuarded, true);
    // Clicking or tabbing gives the focus; the wheel alone does not.
    field->setFocusPolicy(Qt::StrongFocus);
    field->installEventFilter(new CWheelGuard(field));
}

void FillAddressList(QComboBox* list) {
    for (int address = 0; address < kAddressCount; ++address) {
        list->addItem(QString::asprintf("%02X", address));
    }
}

}  // namespace krn
