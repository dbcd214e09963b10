// The numeric edit of the program's dialogs: typed characters other than the digits, "." and "-"
// (or, for counts and times in whole milliseconds, other than the digits) are swallowed
// (backspace still deletes). Where signs and points stand, and how many there are,
// is left to the dialog that converts the text. Keys that are not characters (cursor movement,
// selection, Delete, the clipboard shortcuts) work as in any edit; text pasted or dropped in
// keeps only the characters that could have been typed.
#pragma once

#include <QLineEdit>

namespace krn {

class CNumEdit : public QLineEdit {
    Q_OBJECT

public:
    enum class Chars { Number, DigitsOnly };

    explicit CNumEdit(QWidget* parent = nullptr, Chars chars = Chars::Number);

    // The characters the edit lets through.
    bool Accepts(QChar c) const;
    // What the edit lets through of `text`, in order.
    QString AcceptedPart(const QString& text) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    Chars chars_;
};

}  // namespace krn
