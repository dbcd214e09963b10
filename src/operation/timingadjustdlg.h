// "タイミング調整" (175): the program's enable wait and the controller's timing value side by side,
// each with its range. "設定" checks both against their ranges and asks when the controller would
// answer sooner than the program releases the line; "ソフト側のみ設定" takes the program's value
// as typed, without any check.
#pragma once

#include <QDialog>

#include "data/framelink.h"
#include "data/paramlimits.h"

namespace krn {

class CNumEdit;
class IPrompts;

class CTimingAdjustDlg : public QDialog {
    Q_OBJECT

public:
    // Opens with the two texts of `values`; the checks of "設定" use `bounds` and ask through
    // `prompts`.
    CTimingAdjustDlg(const TimingAdjustment& values, const TimingBounds& bounds, IPrompts* prompts,
                     QWidget* parent = nullptr);

    // The two texts as they stand, and which button closed the dialog with OK.
    TimingAdjustment Values() const;

    void OnSet();
    void OnSoftOnly();

protected:
    // Opens with the first value selected: what is typed replaces it.
    void showEvent(QShowEvent* event) override;

private:
    TimingBounds bounds_;
    IPrompts* prompts_;
    CNumEdit* pc_;
    CNumEdit* controller_;
    bool pcOnly_ = false;
};

}  // namespace krn
