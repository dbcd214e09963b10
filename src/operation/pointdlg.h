// "ポイント指定動作" (149): moves the controller to one of the document's points at a chosen
// speed and follows the move until the controller reports it finished; also the origin return
// and STOP of the inching dialog.
#pragma once

#include "data/pointdata.h"
#include "operation/operationdlg.h"

class QComboBox;

namespace krn {

class CNumEdit;

class CPointDlg : public COperationDlg {
    Q_OBJECT

public:
    // Lists the points of `points` that have a mode and reads the controller's state at once.
    CPointDlg(CControllerSession* session, IPrompts* prompts, int address, const PointTable& points,
              QWidget* parent = nullptr);
    ~CPointDlg() override;

    int PointCount() const { return pointCount_; }

    // The integer at the start of `text` as the C library reads it: leading blanks and a sign
    // allowed, anything after the digits ignored, 0 without digits.
    static int LeadingInteger(const QString& text);

protected:
    void EnableIdle() override;
    void EnableRunning() override;

private:
    void OnGo();

    int pointCount_ = 0;
    QComboBox* pointList_ = nullptr;
    QPushButton* go_ = nullptr;
    QPushButton* origin_ = nullptr;
    CNumEdit* speed_ = nullptr;
};

}  // namespace krn
