// "タイミング調整": the link's timing values and retry counts, each a decimal number. OK takes
// them only within bounds that keep one request from waiting for hours: times up to a minute,
// counts up to 99.
#pragma once

#include <QDialog>

#include "link/linksettings.h"

class QLineEdit;

namespace krn {

class DialogTemplate;
class IPrompts;

class CTimingDlg : public QDialog {
    Q_OBJECT

public:
    // The edits show the six timing values of `settings`; a value out of bounds on OK is said
    // through `prompts`, which outlives the dialog.
    CTimingDlg(const LinkSettings& settings, IPrompts* prompts, QWidget* parent = nullptr);

    // After OK: `settings` with the six values of the edits (an empty edit gives 0).
    LinkSettings Apply(LinkSettings settings) const;

    // The largest time (ms) and count the edits take.
    static constexpr int kMaxTimeMs = 60000;
    static constexpr int kMaxCount = 99;

    // OK: every value within its bounds, else the first that is not is said and gets the focus.
    void accept() override;

protected:
    // Opens with the first value selected: what is typed replaces it.
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QLineEdit* edit;
        QString label;
        int max;
    };
    QLineEdit* AddRow(DialogTemplate& t, int row, const QString& label, int id, const QString& unit,
                      int value, int max);
    static int Value(const QLineEdit* edit);

    IPrompts* prompts_;
    QList<Row> rows_;

    QLineEdit* txTimeout_;
    QLineEdit* rxTimeout_;
    QLineEdit* cmdWait_;
    QLineEdit* retryMax_;
    QLineEdit* resendMax_;
    QLineEdit* enableWait_;
};

}  // namespace krn
