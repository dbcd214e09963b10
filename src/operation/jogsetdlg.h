// "インチング" (147): moves the gripper by hand. While one of the two jog buttons is held the
// gripper opens or closes step after step by the chosen distance; ORG returns it to its origin,
// STOP stops that return, the servo can be switched off and on, and the current position can be
// stored as the move amount of a point of the handed copy of the point table.
#pragma once

#include <QPushButton>

#include "data/paramlimits.h"
#include "data/pointdata.h"
#include "operation/operationdlg.h"

class QComboBox;
class QRadioButton;

namespace krn {

class CNumEdit;

// A push button that tells its parent when the left mouse button goes down on it and when it
// comes up again (UM_JOG_PRESS / UM_JOG_RELEASE with its id). It is a dead-man control: a press
// counts only while the left button is still down when the press arrives (a message box may have
// taken the release meanwhile), and a held button that loses the focus or its window's
// activation, sees Escape, is disabled or disappears without seeing the release reports the
// release all the same, so that a motion never goes on without the hand on the button. The
// keyboard does not press it.
class CJogButton : public QPushButton {
    Q_OBJECT

public:
    CJogButton(const QString& text, int id, QWidget* parent);
    bool IsHeld() const { return held_; }
    // The hold ends without the hand: the release is reported when the button was held.
    void LetGo();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Release();

    int id_;
    bool held_ = false;
};

class CJogSetDlg : public COperationDlg {
    Q_OBJECT

public:
    static constexpr int kDistanceCount = 3;

    // Reads the controller's state at once. `points` is the copy the write button changes;
    // `limits` (the point editor checks against them) outlive the dialog.
    CJogSetDlg(CControllerSession* session, IPrompts* prompts, int address,
               const PointTable& points, const ParamLimits& limits, QWidget* parent = nullptr);
    ~CJogSetDlg() override;

    bool PointsUpdated() const { return pointsUpdated_; }
    const PointTable& Points() const { return points_; }
    // The distance of the last step sent (0.01 mm).
    int StepDistance() const { return stepDistance_; }

    // The decimal number at the start of `text` (0 when there is none), in 0.01 mm rounded. The
    // user's language does not matter: "0.10" is 10 everywhere.
    static int DistanceFromText(const QString& text);
    // The longest step the controller takes: its one distance byte of 0.01 mm.
    static constexpr int kMaxStepDistance = 0xFF;

protected:
    bool event(QEvent* event) override;
    void EnableIdle() override;
    void EnableRunning() override;
    void OnJogMessage(int message, int id) override;
    void OnClose() override;

private:
    void OnPress(int id);
    void OnRelease();
    // Both jog buttons let go: a box over the dialog or a refused distance takes the hand off.
    void LetGoJogButtons();
    // Takes the three distances into the session. A distance the controller cannot take is
    // refused with a message and its edit shows the distance kept; false then.
    bool TakeDistances();
    bool TakeDistance(int index);
    void OnServo();
    void OnWrite();

    const ParamLimits& limits_;
    PointTable points_;
    bool pointsUpdated_ = false;
    std::atomic<int> stepDistance_{1};
    std::atomic<bool> opening_{false};

    QComboBox* pointList_ = nullptr;
    CJogButton* open_ = nullptr;
    CJogButton* close_ = nullptr;
    QPushButton* origin_ = nullptr;
    QPushButton* servo_ = nullptr;
    QPushButton* write_ = nullptr;
    std::array<QRadioButton*, kDistanceCount> distance_{};
    std::array<CNumEdit*, kDistanceCount> distanceEdit_{};
};

}  // namespace krn
