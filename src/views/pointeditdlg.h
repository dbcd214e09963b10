// "位置設定": the modal dialog that edits one point: its operation mode, the values the mode uses
// and a comment. It shows a picture of the chosen mode and the ranges of speed and grip force of
// the document's actuator type, and checks every value on OK. It works on a point handed to it
// and writes the accepted values into it; what happens to the point afterwards is the caller's.
// After a failed OK the fields checked before the failing one are already stored, so callers use
// the point only when the dialog ends with OK.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include "data/paramlimits.h"
#include "data/pointdata.h"

class QLabel;
class QLineEdit;

namespace krn {

class CDropList;
class CNumEdit;
class IPrompts;

class CPointEditDlg : public QDialog {
    Q_OBJECT

public:
    // `point` and `limits` outlive the dialog. Warnings go to `prompts` (none when it is null).
    // The dialog opens on the point's values with its mode applied.
    CPointEditDlg(const QString& numberLabel, CPointData& point, const ParamLimits& limits,
                  IPrompts* prompts, QWidget* parent = nullptr);

    // The mode whose picture is shown: the point's at first, then the last one chosen.
    quint32 CurrentMode() const { return currentMode_; }

    // Enables the fields, sets the ranges and rewrites all six texts for mode `code`, as a choice
    // in the mode list does.
    void ApplyMode(quint32 code);

    // OK: checks and stores the values in field order; the first one out of range is named in a
    // warning, gets the focus and keeps the dialog open.
    void accept() override;

private:
    struct Texts {
        QString move, speed, grip, zon1, zon2, comment;
    };

    void OnModeChosen(int index);
    void WriteTexts();
    void ReadTexts();
    void Refuse(const char16_t* message, QLineEdit* field);

    CPointData& point_;
    const ParamLimits& limits_;
    IPrompts* prompts_;
    quint32 currentMode_;
    Texts texts_;
    // The comment as stored and as shown: an unchanged comment keeps its bytes, even those that
    // have no text form.
    QByteArray openedComment_;
    QString openedCommentText_;

    CDropList* modeList_;
    QLabel* picture_;
    CNumEdit* move_;
    CNumEdit* speed_;
    CNumEdit* grip_;
    CNumEdit* zon1_;
    CNumEdit* zon2_;
    QLineEdit* comment_;
    QLabel* speedRange_;
    QLabel* gripRange_;
};

}  // namespace krn
