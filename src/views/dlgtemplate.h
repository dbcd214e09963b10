// Building the program's dialogs from their templates: every control sits at its place in dialog
// units of the 9 pt dialog font and carries its resource number (property krnId, object name
// "id<number>"), so that tests and tools find it the way the templates name it.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "views/dialogunits.h"

class QPushButton;

namespace krn {

// Gives `widget` its resource number.
void SetControlId(QWidget* widget, int id);

// The descendant of `parent` with resource number `id`, or nullptr.
template <class T = QWidget>
T* FindControl(const QWidget* parent, int id) {
    return parent->findChild<T*>(QStringLiteral("id%1").arg(id));
}

// A drop-down list that says when the user opens it: some dialogs select the radio button that
// belongs to the list at that moment.
class CDropList : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void showPopup() override;

Q_SIGNALS:
    void droppedDown();
};

// Places the controls of one dialog template. The dialog takes the dialog font and the
// template's size; it cannot be resized.
class DialogTemplate {
public:
    DialogTemplate(QWidget* dialog, int id, int widthUnits, int heightUnits);

    const DialogUnits& Units() const { return units_; }

    // Puts `widget` (a child of the dialog) at the rectangle in dialog units and numbers it when
    // `id` is not 0. A combo box's `height` is that of its open list, as templates give it; the
    // widget itself is one line high. Returns the widget.
    template <class W>
    W* Place(W* widget, int id, int x, int y, int width, int height) {
        PlaceWidget(widget, id, x, y, width, height);
        return widget;
    }

    // A static text, left-aligned unless `align` says otherwise.
    QLabel* Text(const QString& text, int id, int x, int y, int width, int height,
                 Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
    // A push button; `isDefault` makes it the button Enter presses.
    QPushButton* Button(const QString& text, int id, int x, int y, int width, int height,
                        bool isDefault = false);
    // A drop-down list; `height` is that of the list when it is dropped down, as templates give it.
    CDropList* DropList(int id, int x, int y, int width, int height);

private:
    void PlaceWidget(QWidget* widget, int id, int x, int y, int width, int height);

    QWidget* dialog_;
    DialogUnits units_;
};

// The wheel changes `field` (a combo box or a number field) only while it has the keyboard focus;
// without it the wheel scrolls what holds the field. Every combo box a template places has it.
void GuardWheel(QWidget* field);

// "00" to "0F": the entries of every bus address list, so that the entry index is the address.
void FillAddressList(QComboBox* list);

// The texts of the standard buttons of the program's templates.
inline QString OkText() {
    return QStringLiteral("OK");
}
inline QString CancelText() {
    return QStringLiteral("ｷｬﾝｾﾙ");
}

}  // namespace krn
