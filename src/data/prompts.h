// Message boxes: questions before transfers and destructive actions, information on success,
// warnings on errors and refusals, all with the caption "ＫＲＮ－Ｔ２０". The desktop program shows
// real boxes; krnt20ctl prints; tests script the answers.
#pragma once

#include <QString>

namespace krn {

// The caption of every message box.
inline QString MessageCaption() {
    return QStringLiteral("ＫＲＮ－Ｔ２０");
}

class IPrompts {
public:
    virtual ~IPrompts() = default;
    // Yes/No with the question icon; true for Yes.
    virtual bool Question(const QString& text) = 0;
    // Yes/No with the warning icon; true for Yes.
    virtual bool WarningQuestion(const QString& text) = 0;
    // OK with the information icon.
    virtual void Information(const QString& text) = 0;
    // OK with the warning icon.
    virtual void Warning(const QString& text) = 0;
    // OK with the warning icon, and `details` in the box's area for details, shown on request.
    // Where there is no such area, the warning alone.
    virtual void WarningWithDetails(const QString& text, const QString& /*details*/) {
        Warning(text);
    }
};

}  // namespace krn
