// "連続動作" (148): moves the controller through a range of the document's points in ascending
// order, once or over and over, at a chosen speed and with a pause after each point reached; also
// the origin return and STOP of the inching dialog.
#pragma once

#include "data/pointdata.h"
#include "operation/operationdlg.h"

class QCheckBox;
class QComboBox;

namespace krn {

class CNumEdit;

class CMoveDlg : public COperationDlg {
    Q_OBJECT

public:
    // Lists the points of `points` that have a mode, loads the settings the session kept
    // from the last opening and reads the controller's state at once.
    CMoveDlg(CControllerSession* session, IPrompts* prompts, int address, const PointTable& points,
             QWidget* parent = nullptr);
    ~CMoveDlg() override;

    int PointCount() const { return pointCount_; }
    // Escape: a running cycle is stopped, controller included, as with STOP.
    void reject() override;

protected:
    void EnableIdle() override;
    void EnableRunning() override;
    void OnClose() override;
    void customEvent(QEvent* event) override;

private:
    void OnGo();
    // Ends a running cycle or return for good: the worker joined and the controller stopped.
    void StopRunning();
    // One pass after the other over the points from `start` to `end`; runs on the worker's thread.
    void RunCycle(COperationWorker& worker, int run, int start, int end, std::uint8_t speed,
                  std::chrono::milliseconds pause, bool repeat);
    // Moves to point `n` and follows the move; false when the cycle has to end.
    bool MoveTo(COperationWorker& worker, int run, int n, std::uint8_t speed);

    const PointTable points_;  // read by the worker; never changed while the dialog is open
    int pointCount_ = 0;
    QLabel* reached_ = nullptr;
    QComboBox* startList_ = nullptr;
    QComboBox* endList_ = nullptr;
    QCheckBox* repeat_ = nullptr;
    QPushButton* go_ = nullptr;
    QPushButton* origin_ = nullptr;
    CNumEdit* speed_ = nullptr;
    CNumEdit* timer_ = nullptr;
};

}  // namespace krn
