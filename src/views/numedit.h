// The numeric edit of the program's dialogs: typed characters other than the digits, "." and "-"
// are swallowed (backspace still deletes). Where signs and points stand, and how many there are,
// is left to the dialog that converts the text. Keys that are not characters (cursor movement,
// selection, Delete, the clipboard shortcuts) work as in any edit; text pasted or dropped in
// keeps only the characters that could have been typed.
#pragma once

#include <QLineEdit>

namespace krn {

class CNumEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CNumEdit(QWidget* parent = nullptr);

    // The characters the edit lets through.
    static bool IsAccepted(QChar c);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
};

}  // namespace krn
