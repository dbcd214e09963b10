// "タイミング調整": the link's timing values and retry counts, each a decimal number.
#pragma once

#include <QDialog>

#include "link/linksettings.h"

class QLineEdit;

namespace krn {

class DialogTemplate;

class CTimingDlg : public QDialog {
    Q_OBJECT

public:
    // The edits show the six timing values of `settings`.
    explicit CTimingDlg(const LinkSettings& settings, QWidget* parent = nullptr);

    // After OK: `settings` with the six values of the edits (an empty edit gives 0).
    LinkSettings Apply(LinkSettings settings) const;

    // The edits accept digits only, and no more of them than an int holds.
    static constexpr int kMaxDigits = 9;

private:
    QLineEdit* AddRow(DialogTemplate& t, int row, const QString& label, int id, const QString& unit,
                      int value);
    static int Value(const QLineEdit* edit);

    QLineEdit* txTimeout_;
    QLineEdit* rxTimeout_;
    QLineEdit* cmdWait_;
    QLineEdit* retryMax_;
    QLineEdit* resendMax_;
    QLineEdit* enableWait_;
};

}  // namespace krn
