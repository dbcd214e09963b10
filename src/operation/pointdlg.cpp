/*
 * Builds the point-operation dialog, starts a move to a listed point at a typed speed and hands
 * the move to the base dialog's motion worker. The constructor lists only the points that have a
 * mode, reads the controller's state, then turns polling back on. OnGo turns polling off for its
 * one request and turns it back on at each early return. Once the controller accepts the move,
 * OnGo switches the buttons to their running state and starts the worker, whose end comes back as
 * a posted message.
 */
#include "operation/pointdlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <cerrno>
#include <cstdlib>

#include "link/commandcodes.h"
#include "link/control.h"
#include "resources/ids.h"
#include "session/controllersession.h"
#include "views/dlgtemplate.h"
#include "views/numedit.h"

namespace krn {
namespace {

constexpr int kWidthUnits = 279;
constexpr int kHeightUnits = 183;
constexpr int kMaxSpeed = 100;

}  // namespace

// Clamps to plus or minus 1000000 so the cast to int below cannot overflow; every range the
// callers accept lies well inside. For example, "03" gives 3 (base 10, so a leading zero is not
// octal), "12abc" gives 12, "" gives 0 and "-5000000" gives -1000000.
int CPointDlg::LeadingInteger(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    errno = 0;
    const long value = std::strtol(bytes.constData(), nullptr, 10);
    // Out of the range of a long: far outside every range the callers accept.
    if (errno == ERANGE || value > 1000000 || value < -1000000) {
        return value < 0 ? -1000000 : 1000000;
    }
    return static_cast<int>(value);
}

CPointDlg::CPointDlg(CControllerSession* session, IPrompts* prompts, int address,
                     const PointTable& points, QWidget* parent)
    : COperationDlg(session, prompts, parent) {
    setWindowTitle(QStringLiteral("ポイント指定動作"));
    DialogTemplate t(this, ids::IDD_POINT_MOVE, kWidthUnits, kHeightUnits);

    Controls controls;
    t.Text(QStringLiteral("アドレス"), 0, 14, 12, 40, 10);
    controls.address = StaticBox(t, ids::IDC_PM_ADDRESS, 60, 10, 30, 13);
    t.Text(QStringLiteral("ポイントNo."), 0, 14, 36, 46, 10);
    pointList_ = t.DropList(ids::IDC_PM_POINT, 60, 34, 40, 120);
    t.Text(QStringLiteral("速度"), 0, 14, 58, 40, 10);
    speed_ = t.Place(new CNumEdit(this), ids::IDC_PM_SPEED, 60, 56, 40, 13);
    speed_->setAlignment(Qt::AlignCenter);
    t.Text(QStringLiteral("％"), 0, 104, 58, 16, 10);

    go_ = t.Button(QStringLiteral("GO"), ids::IDC_PM_GO, 150, 10, 56, 20);
    controls.stop = t.Button(QStringLiteral("STOP"), ids::IDC_PM_STOP, 212, 10, 56, 20);
    origin_ = t.Button(QStringLiteral("ORG"), ids::IDC_PM_ORIGIN, 150, 36, 56, 20);

    t.Text(QStringLiteral("現在位置"), 0, 14, 92, 46, 10);
    controls.position = StaticBox(t, ids::IDC_PM_POSITION, 70, 90, 60, 13);
    t.Text(QStringLiteral("mm"), 0, 134, 92, 16, 10);
    t.Text(QStringLiteral("原点復帰状態"), 0, 14, 114, 54, 10);
    controls.originState = StaticBox(t, ids::IDC_PM_ORIGIN_STATE, 70, 112, 60, 13);
    QPushButton* closeButton =
        t.Button(QStringLiteral("閉じる"), ids::IDOK, 114, 156, 50, 16, true);
    SetControls(controls);

    // Only the low byte is shown, as two hex digits: 0x1A shows "1A", and 300 (0x12C) shows "2C".
    controls.address->setText(QString::asprintf("%02X", address & 0xFF));
    // Each item is the point's 1-based number, so empty points leave gaps: with only the first and
    // third points set, the list holds "01" and "03" and pointCount_ is 2.
    for (int i = 0; i < kPointCount; ++i) {
        if (points[static_cast<std::size_t>(i)].mode != kEmptyMode) {
            pointList_->addItem(QString::asprintf("%02d", i + 1));
            ++pointCount_;
        }
    }
    // With no points listed there is no selection, so GO stays disabled, and OnGo would read point
    // 0 and return.
    pointList_->setCurrentIndex(pointCount_ > 0 ? 0 : -1);
    speed_->setText(QStringLiteral("50"));
    go_->setEnabled(pointCount_ > 0);
    // Polling is turned on only after the opening reads, which run while the base constructor has
    // it off.
    ReadInitialState(nullptr);
    Session()->SetPolling(true);

    connect(go_, &QPushButton::clicked, this, [this] { OnGo(); });
    connect(origin_, &QPushButton::clicked, this, [this] { OnOrigin(); });
    connect(controls.stop, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
}

// The workers are members of the base class, whose destructor runs only after this class's members
// are gone, so they are stopped here while the whole object still exists.
CPointDlg::~CPointDlg() {
    EndWorkers();
}

void CPointDlg::EnableIdle() {
    go_->setEnabled(pointCount_ > 0);
    origin_->setEnabled(true);
}

void CPointDlg::EnableRunning() {
    go_->setEnabled(false);
    origin_->setEnabled(false);
}

// Polling goes off before the request so that the request is the only traffic on the link; every
// early return below turns it back on.
void CPointDlg::OnGo() {
    Session()->SetPolling(false);
    const int speed = LeadingInteger(speed_->text());
    if (speed < 0 || speed > kMaxSpeed) {
        Prompts()->Warning(QStringLiteral("速度指定が範囲外です。"));
        Session()->SetPolling(true);
        return;
    }
    // The list items are the point numbers, so the current text is the point; an empty selection
    // reads as 0 and is dropped without a message.
    const int point = LeadingInteger(pointList_->currentText());
    if (point < 1 || point > kPointCount) {
        Session()->SetPolling(true);
        return;
    }
    Session()->PostClearMessage();
    // The request carries the point number and the speed percentage, one byte each; both were
    // range-checked above, so neither is cut by the cast.
    const std::array<std::uint8_t, 2> payload{static_cast<std::uint8_t>(point),
                                              static_cast<std::uint8_t>(speed)};
    std::array<std::uint8_t, 4> reply{};
    const int result = Session()->Request(CMD_MOVE_POINT, payload.data(),
                                          static_cast<int>(payload.size()), reply.data(), 0);
    if (result != kLinkOk) {
        Session()->PostCommError(result);
        Session()->SetPolling(true);
        return;
    }
    if ((reply[2] & (STATUS_COMMAND_ERROR | STATUS_ALARM)) != 0) {
        // Refused (no origin return, an empty point, the servo off): the alarm is on the status
        // bar and there is no move to follow.
        Session()->SetPolling(true);
        return;
    }
    EnableRunning();
    // The body runs on the worker's thread and reports the end only when FollowMotion returns
    // true; a false return posts nothing from here.
    StartMotionWorker(kMoving, [this](COperationWorker& worker, int run) {
        Session()->PostClearMessage();
        if (FollowMotion(worker, run)) {
            PostFromWorker(run, UM_OPERATION_END, 0);
        }
    });
    // STOP is enabled once the worker runs.
    FindControl<QPushButton>(this, ids::IDC_PM_STOP)->setEnabled(true);
}

}  // namespace krn
