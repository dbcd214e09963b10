#include "views/numedit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QValidator>
#include <algorithm>

namespace krn {
namespace {

// Drops whatever could not have been typed from text that arrives in one piece (paste, drop).
// The edit's own text never holds such characters, so only the arriving part is affected.
class AcceptedCharsOnly : public QValidator {
public:
    explicit AcceptedCharsOnly(CNumEdit* edit) : QValidator(edit), edit_(edit) {}

    State validate(QString& input, int& pos) const override {
        QString kept;
        kept.reserve(input.size());
        int keptBeforeCursor = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            if (edit_->Accepts(input[i])) {
                kept.append(input[i]);
                if (i < pos) {
                    ++keptBeforeCursor;
                }
            }
        }
        if (kept.size() != input.size()) {
            input = kept;
            pos = keptBeforeCursor;
        }
        return Acceptable;
    }

private:
    const CNumEdit* edit_;
};

}  // namespace

CNumEdit::CNumEdit(QWidget* parent, Chars chars) : QLineEdit(parent), chars_(chars) {
    setValidator(new AcceptedCharsOnly(this));
}

bool CNumEdit::Accepts(QChar c) const {
    const bool digit = c >= u'0' && c <= u'9';
    return chars_ == Chars::DigitsOnly ? digit : digit || c == u'.' || c == u'-';
}

QString CNumEdit::AcceptedPart(const QString& text) const {
    QString kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
                 [this](QChar c) { return Accepts(c); });
    return kept;
}

void CNumEdit::keyPressEvent(QKeyEvent* event) {
    // A printable character that is not accepted is swallowed before the edit sees it, so that it
    // neither replaces a selection nor moves the cursor. Control characters (backspace, Enter,
    // Escape), keys without text and keys held with Ctrl, Alt or Meta (the clipboard shortcuts,
    // which some platforms send with the letter as their text) go their usual way.
    constexpr Qt::KeyboardModifiers kShortcut =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const QString text = event->text();
    const bool printable = std::any_of(
        text.begin(), text.end(), [](QChar c) { return c.category() != QChar::Other_Control; });
    if (printable && !(event->modifiers() & kShortcut) && AcceptedPart(text) != text) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CNumEdit::inputMethodEvent(QInputMethodEvent* event) {
    // An input method commits composed text (full-width digits, for example) in one piece.
    const QString commit = event->commitString();
    if (AcceptedPart(commit) == commit) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(AcceptedPart(commit), event->replacementStart(),
                             event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->accept();
}

}  // namespace krn
