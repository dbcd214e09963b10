/*
 * Builds the 連続動作 window on top of COperationDlg and runs its cycle on the base class's motion
 * worker. The constructor fills both lists with the numbers of the stored points, restores the
 * last speed, timer, repeat and list choices from the session's moveMemory, and reads the origin
 * state. OnGo checks the entries and starts RunCycle, which calls MoveTo for each stored point in
 * the range. MoveTo sends the move, then polls I/O state and position until the controller is no
 * longer busy, posting what it reads. OnClose stops any run and writes the settings back to
 * moveMemory.
 */
#include "operation/movedlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "link/commandcodes.h"
#include "link/control.h"
#include "operation/pointdlg.h"
#include "resources/ids.h"
#include "session/controllersession.h"
#include "views/dlgtemplate.h"
#include "views/numedit.h"

namespace krn {
namespace {

constexpr int kWidthUnits = 279;
constexpr int kHeightUnits = 243;
constexpr int kMaxSpeed = 100;
constexpr int kIoBytes = 3;

// A reply that the controller did not carry out: a command error or an alarm.
bool Refused(std::uint8_t status) {
    return (status & (STATUS_COMMAND_ERROR | STATUS_ALARM)) != 0;
}

// The way back from the end point to the start point, drawn under the two lists: up at the left
// edge (under the start list), down at the right one (under the end list), joined at the bottom.
class CReturnArrow : public QWidget {
public:
    explicit CReturnArrow(QWidget* parent) : QWidget(parent) {}

protected:
    // The shaft lines sit 7 px in from the left, 8 px in from the right and 2 px above the bottom.
    // The two short strokes from the top of the left line form an arrowhead that points up toward
    // the start list.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
        const int left = 7;
        const int right = width() - 8;
        const int bottom = height() - 2;
        painter.drawLine(left, 1, left, bottom);
        painter.drawLine(left, bottom, right, bottom);
        painter.drawLine(right, 1, right, bottom);
        painter.drawLine(left, 1, left - 4, 6);
        painter.drawLine(left, 1, left + 4, 6);
    }
};

}  // namespace

CMoveDlg::CMoveDlg(CControllerSession* session, IPrompts* prompts, int address,
                   const PointTable& points, QWidget* parent)
    : COperationDlg(session, prompts, parent), points_(points) {
    setWindowTitle(QStringLiteral("連続動作"));
    DialogTemplate t(this, ids::IDD_MOVE, kWidthUnits, kHeightUnits);

    Controls controls;
    t.Text(QStringLiteral("アドレス"), 0, 14, 12, 40, 10);
    controls.address = StaticBox(t, ids::IDC_MV_ADDRESS, 60, 10, 30, 13);
    t.Text(QStringLiteral("現在ポイントNo."), 0, 100, 12, 62, 10);
    reached_ = t.Text(QString(), ids::IDC_MV_REACHED, 164, 10, 30, 13, Qt::AlignCenter);
    reached_->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    // The pass from the start point to the end point and back again.
    t.Text(QStringLiteral("ポイントNo."), 0, 14, 42, 46, 10);
    startList_ = t.DropList(ids::IDC_MV_START, 60, 40, 40, 120);
    t.Text(QStringLiteral("───→"), 0, 104, 42, 50, 10, Qt::AlignCenter);
    endList_ = t.DropList(ids::IDC_MV_END, 158, 40, 40, 120);
    t.Place(new CReturnArrow(this), 0, 76, 55, 106, 16);
    repeat_ =
        t.Place(new QCheckBox(QStringLiteral("連続"), this), ids::IDC_MV_REPEAT, 210, 42, 50, 10);

    go_ = t.Button(QStringLiteral("GO"), ids::IDC_MV_GO, 14, 90, 56, 20);
    controls.stop = t.Button(QStringLiteral("STOP"), ids::IDC_MV_STOP, 80, 90, 56, 20);
    origin_ = t.Button(QStringLiteral("ORG"), ids::IDC_MV_ORIGIN, 146, 90, 56, 20);

    t.Text(QStringLiteral("速度"), 0, 14, 124, 40, 10);
    speed_ = t.Place(new CNumEdit(this), ids::IDC_MV_SPEED, 70, 122, 40, 13);
    speed_->setAlignment(Qt::AlignCenter);
    t.Text(QStringLiteral("％"), 0, 114, 124, 16, 10);
    t.Text(QStringLiteral("タイマ"), 0, 14, 144, 40, 10);
    timer_ = t.Place(new CNumEdit(this), ids::IDC_MV_TIMER, 70, 142, 40, 13);
    timer_->setAlignment(Qt::AlignCenter);
    t.Text(QStringLiteral("ms"), 0, 114, 144, 16, 10);

    t.Text(QStringLiteral("現在位置"), 0, 14, 170, 46, 10);
    controls.position = StaticBox(t, ids::IDC_MV_POSITION, 70, 168, 60, 13);
    t.Text(QStringLiteral("mm"), 0, 134, 170, 16, 10);
    t.Text(QStringLiteral("原点復帰状態"), 0, 14, 192, 54, 10);
    controls.originState = StaticBox(t, ids::IDC_MV_ORIGIN_STATE, 70, 190, 60, 13);
    QPushButton* closeButton =
        t.Button(QStringLiteral("閉じる"), ids::IDOK, 114, 218, 50, 16, true);
    SetControls(controls);

    // Only the low byte is shown, as two hex digits.
    controls.address->setText(QString::asprintf("%02X", address & 0xFF));
    // The entries are point numbers, not indexes. With points 2 and 5 stored, the lists read 02
    // and 05 at indexes 0 and 1, so OnGo reads the number back from the text.
    for (int i = 0; i < kPointCount; ++i) {
        if (points_[static_cast<std::size_t>(i)].mode != kEmptyMode) {
            const QString entry = QString::asprintf("%02d", i + 1);
            startList_->addItem(entry);
            endList_->addItem(entry);
            ++pointCount_;
        }
    }
    // With no stored point, GO stays disabled, so OnGo never runs on empty lists.
    go_->setEnabled(pointCount_ > 0);
    // There is no servo box here, so only the origin state is read, plus the position when the
    // origin is complete.
    ReadInitialState(nullptr);

    const MoveDialogMemory& memory = Session()->moveMemory;
    speed_->setText(QString::number(memory.speed));
    timer_->setText(QString::number(memory.timer));
    repeat_->setChecked(memory.repeat);
    // A remembered index beyond the current list falls back to the first entry. An empty list gets
    // no selection (-1).
    startList_->setCurrentIndex(pointCount_ == 0                  ? -1
                                : memory.startIndex < pointCount_ ? memory.startIndex
                                                                  : 0);
    endList_->setCurrentIndex(pointCount_ == 0                ? -1
                              : memory.endIndex < pointCount_ ? memory.endIndex
                                                              : 0);
    // The base constructor turned polling off. Turning it back on keeps the position current
    // between runs.
    Session()->SetPolling(true);

    connect(go_, &QPushButton::clicked, this, [this] { OnGo(); });
    connect(origin_, &QPushButton::clicked, this, [this] { OnOrigin(); });
    connect(controls.stop, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
}

CMoveDlg::~CMoveDlg() {
    // The workers are joined here while points_, which RunCycle reads, still exists. The base
    // destructor runs only after this object's members are gone.
    EndWorkers();
}

void CMoveDlg::EnableIdle() {
    go_->setEnabled(pointCount_ > 0);
    origin_->setEnabled(true);
}

void CMoveDlg::EnableRunning() {
    go_->setEnabled(false);
    origin_->setEnabled(false);
}

void CMoveDlg::StopRunning() {
    if (Mode() != kIdle) {
        // Left alone, the controller would finish the move under way.
        OnStop();
    }
}

void CMoveDlg::reject() {
    StopRunning();
    COperationDlg::reject();
}

void CMoveDlg::OnClose() {
    StopRunning();
    COperationDlg::OnClose();
    MoveDialogMemory& memory = Session()->moveMemory;
    // An empty list reports -1, which is stored as 0.
    memory.startIndex = std::max(startList_->currentIndex(), 0);
    memory.endIndex = std::max(endList_->currentIndex(), 0);
    // Speed and timer keep only the leading number of their text, the same way OnGo reads them.
    memory.speed = CPointDlg::LeadingInteger(speed_->text());
    memory.timer = CPointDlg::LeadingInteger(timer_->text());
    memory.repeat = repeat_->isChecked();
}

void CMoveDlg::customEvent(QEvent* event) {
    // UM_STEP, posted by MoveTo when a point is reached, is handled here; the base class's switch
    // passes it over.
    if (static_cast<int>(event->type()) == UM_STEP) {
        reached_->setText(QString::asprintf(
            "%02d", static_cast<int>(static_cast<CMessageEvent*>(event)->LParam())));
        return;
    }
    COperationDlg::customEvent(event);
}

void CMoveDlg::OnGo() {
    // Polling stays off for the whole run, because the worker reads position and I/O itself. Each
    // early return below turns polling back on.
    Session()->SetPolling(false);
    const int start = CPointDlg::LeadingInteger(startList_->currentText());
    const int end = CPointDlg::LeadingInteger(endList_->currentText());
    const int speed = CPointDlg::LeadingInteger(speed_->text());
    const int timer = CPointDlg::LeadingInteger(timer_->text());
    // Start 05 with end 03 is refused here. 03 to 05 runs points 3, 4 and 5, as far as they are
    // stored.
    if (start > end) {
        Prompts()->Warning(QStringLiteral("開始番号が終了番号よりも大きくなっています。"));
        Session()->SetPolling(true);
        return;
    }
    // The controller takes one byte of speed: a larger number would arrive as another speed.
    if (speed < 0 || speed > kMaxSpeed) {
        Prompts()->Warning(QStringLiteral("速度指定が範囲外です。"));
        Session()->SetPolling(true);
        return;
    }
    // A range without a stored point would cycle without ever moving.
    bool anyPoint = false;
    // The loop is clamped to 1..kPointCount. Start 3 to end 5 with only point 4 stored passes. A
    // range with no stored point ends the click silently.
    for (int n = std::max(start, 1); n <= std::min(end, kPointCount); ++n) {
        anyPoint = anyPoint || points_[static_cast<std::size_t>(n - 1)].mode != kEmptyMode;
    }
    if (!anyPoint) {
        Session()->SetPolling(true);
        return;
    }
    const bool repeat = repeat_->isChecked();
    // A negative pause is no pause; every pause ends at once on STOP.
    const std::chrono::milliseconds pause{std::max(timer, 0)};
    EnableRunning();
    // The worker runs on its own thread. `run` tags what it posts, so the end of a run that was
    // already stopped is ignored.
    StartMotionWorker(
        kMoving, [this, start, end, speed, pause, repeat](COperationWorker& worker, int run) {
            RunCycle(worker, run, start, end, static_cast<std::uint8_t>(speed), pause, repeat);
        });
    FindControl<QPushButton>(this, ids::IDC_MV_STOP)->setEnabled(true);
}

void CMoveDlg::RunCycle(COperationWorker& worker, int run, int start, int end, std::uint8_t speed,
                        std::chrono::milliseconds pause, bool repeat) {
    Session()->PostClearMessage();
    while (worker.ShouldRun()) {
        // Each pass goes up from start to end, skips unstored points, and pauses after each point
        // it reaches. For example, start 1 and end 3 with points 1 and 3 stored moves to 1,
        // pauses, moves to 3, pauses, then repeats or ends.
        for (int n = start; n <= end && worker.ShouldRun(); ++n) {
            if (points_[static_cast<std::size_t>(n - 1)].mode == kEmptyMode) {
                continue;
            }
            // MoveTo has already posted the end on failure, so the cycle just returns.
            if (!MoveTo(worker, run, n, speed)) {
                return;
            }
            if (worker.ShouldRun()) {
                worker.Rest(pause);
            }
        }
        // A single pass posts a normal end (0). With repeat, the cycle rests for kWorkerRest and
        // starts again until stopped. A stopped cycle posts no end; StopWorkers does that work
        // itself.
        if (!repeat) {
            PostFromWorker(run, UM_OPERATION_END, 0);
            return;
        }
        worker.Rest(kWorkerRest);
    }
}

bool CMoveDlg::MoveTo(COperationWorker& worker, int run, int n, std::uint8_t speed) {
    // The payload is the point number, then the speed byte. Index 2 of the reply is the controller
    // status checked below.
    const std::array<std::uint8_t, 2> payload{static_cast<std::uint8_t>(n), speed};
    std::array<std::uint8_t, 16> reply{};
    int result = Session()->Request(CMD_MOVE_POINT, payload.data(),
                                    static_cast<int>(payload.size()), reply.data(), 0);
    if (result != kLinkOk || Refused(reply[2])) {
        // Refused (an alarm, no origin return): the alarm is on the status bar, and the cycle
        // would only be refused again at the next point.
        if (result != kLinkOk) {
            Session()->PostCommError(result);
        } else {
            PostFromWorker(run, UM_STATUS, reply[2]);
        }
        PostFromWorker(run, UM_OPERATION_END, -1);
        return false;
    }
    while (worker.ShouldRun()) {
        // The session's polling is off: the I/O monitor is fed from here.
        result = Session()->Request(CMD_IO_STATE, nullptr, 0, reply.data(), kIoBytes);
        if (result == kLinkOk) {
            QCoreApplication::postEvent(
                Session(),
                new CMessageEvent(UM_IO_STATUS, reply[3] | (reply[4] << 8) | (reply[5] << 16)));
        } else {
            QCoreApplication::postEvent(Session(), new CMessageEvent(UM_COMM_ERROR, result));
        }
        std::int32_t position = 0;
        std::uint8_t status = 0;
        result = Session()->ReadPosition(&position, &status);
        if (result != kLinkOk) {
            Session()->PostCommError(result);
            PostFromWorker(run, UM_OPERATION_END, -1);
            return false;
        }
        // The position goes straight to the session. The status goes through the dialog, whose
        // customEvent forwards UM_STATUS to the session.
        QCoreApplication::postEvent(Session(), new CMessageEvent(UM_POSITION, position));
        PostFromWorker(run, UM_STATUS, status);
        if (Refused(status)) {
            // An alarm stopped the controller: it would not reach this point or the next.
            PostFromWorker(run, UM_OPERATION_END, -1);
            return false;
        }
        // Busy clear means the point is reached: the dialog gets the point number for 現在ポイントNo.,
        // and the session gets the final position once more.
        if ((status & STATUS_BUSY) == 0) {
            PostFromWorker(run, UM_STEP, n);
            QCoreApplication::postEvent(Session(), new CMessageEvent(UM_POSITION, position));
            return true;
        }
        worker.Rest(kWorkerRest);
    }
    // This is reached only when the worker was stopped from outside; RunCycle's loops then end as
    // well.
    return true;
}

}  // namespace krn
