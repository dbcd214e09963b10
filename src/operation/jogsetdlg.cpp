#include "operation/jogsetdlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "link/commandcodes.h"
#include "link/control.h"
#include "resources/ids.h"
#include "session/controllersession.h"
#include "views/dlgtemplate.h"
#include "views/numedit.h"
#include "views/pointeditdlg.h"

namespace krn {
namespace {

constexpr int kWidthUnits = 278;
constexpr int kHeightUnits = 223;
// After a jog button is let go the last step finishes; polling resumes after this rest.
constexpr int kReleaseRestMs = 100;
// The two fixed bytes after the distance of a jog step.
constexpr std::uint8_t kJogByte1 = 10;
constexpr std::uint8_t kJogByte2 = 100;

constexpr int kDistanceIds[] = {ids::IDC_JOG_DISTANCE1, ids::IDC_JOG_DISTANCE2,
                                ids::IDC_JOG_DISTANCE3};
constexpr int kDistanceEditIds[] = {ids::IDC_JOG_SPEED1, ids::IDC_JOG_SPEED2, ids::IDC_JOG_SPEED3};

// The modes that carry a move amount.
bool HasMoveAmount(quint32 mode) {
    switch (mode) {
        case 'A':
        case 'I':
        case 'G':
        case 'H':
        case 'L':
        case 'M':
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- Jog button --------------------------------------------------------------------------------

CJogButton::CJogButton(const QString& text, int id, QWidget* parent)
    : QPushButton(text, parent), id_(id) {}

bool CJogButton::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) {
        Release();
    }
    return QPushButton::event(event);
}

void CJogButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A press that reaches the button after a message box has come and gone (one that an
        // edit raised when the click took its focus) is stale: the box took the release, and
        // the hand may be anywhere by now.
        if (!QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) {
            event->accept();
            return;
        }
        if (!held_) {
            held_ = true;
            QCoreApplication::postEvent(window(), new CMessageEvent(UM_JOG_PRESS, id_));
        }
    }
    QPushButton::mousePressEvent(event);
}

void CJogButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Release();
    }
    QPushButton::mouseReleaseEvent(event);
}

void CJogButton::keyPressEvent(QKeyEvent* event) {
    // Escape on a held button ends the hold (the button takes the key and comes up).
    if (event->key() == Qt::Key_Escape) {
        Release();
    }
    QPushButton::keyPressEvent(event);
}

void CJogButton::focusOutEvent(QFocusEvent* event) {
    Release();
    QPushButton::focusOutEvent(event);
}

void CJogButton::hideEvent(QHideEvent* event) {
    Release();
    QPushButton::hideEvent(event);
}

void CJogButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        Release();
    }
    QPushButton::changeEvent(event);
}

void CJogButton::LetGo() {
    Release();
    setDown(false);
}

void CJogButton::Release() {
    if (held_) {
        held_ = false;
        QCoreApplication::postEvent(window(), new CMessageEvent(UM_JOG_RELEASE, id_));
    }
}

// ---- Dialog ------------------------------------------------------------------------------------

int CJogSetDlg::DistanceFromText(const QString& text) {
    // from_chars reads the C locale's number whatever the user's locale is, where strtod would
    // read "0.10" as 0 under a locale whose decimal separator is a comma.
    const std::string bytes = text.trimmed().toStdString();
    const char* begin = bytes.data();
    const char* end = bytes.data() + bytes.size();
    if (begin != end && *begin == '+') {
        ++begin;
    }
    double mm = 0.0;
    if (std::from_chars(begin, end, mm, std::chars_format::fixed).ec != std::errc{}) {
        mm = 0.0;
    }
    const double value = std::floor(mm * 100.0 + 0.5);
    if (!std::isfinite(value)) {
        return 0;
    }
    // A typed value beyond what the settings hold is kept at the nearest one they can.
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

CJogSetDlg::CJogSetDlg(CControllerSession* session, IPrompts* prompts, int address,
                       const PointTable& points, const ParamLimits& limits, QWidget* parent)
    : COperationDlg(session, prompts, parent), limits_(limits), points_(points) {
    setWindowTitle(QStringLiteral("インチング"));
    DialogTemplate t(this, ids::IDD_JOG, kWidthUnits, kHeightUnits);

    t.Text(QStringLiteral("アドレス"), 0, 14, 12, 40, 10);
    Controls controls;
    controls.address = StaticBox(t, ids::IDC_JOG_ADDRESS, 60, 10, 30, 13);
    t.Text(QStringLiteral("ポイントNo."), 0, 150, 12, 46, 10);
    pointList_ = t.DropList(ids::IDC_JOG_POINT, 200, 10, 40, 120);

    t.Place(new QGroupBox(QString(), this), 0, 7, 30, 264, 50);
    open_ = t.Place(new CJogButton(QStringLiteral("<<-　　開　　->>"), ids::IDC_JOG_OPEN, this),
                    ids::IDC_JOG_OPEN, 16, 40, 90, 30);
    close_ = t.Place(new CJogButton(QStringLiteral("->>　　閉　　<<-"), ids::IDC_JOG_CLOSE, this),
                     ids::IDC_JOG_CLOSE, 172, 40, 90, 30);
    origin_ = t.Button(QStringLiteral("ORG"), ids::IDC_JOG_ORIGIN, 114, 38, 50, 16);
    controls.stop = t.Button(QStringLiteral("STOP"), ids::IDC_JOG_STOP, 114, 57, 50, 16);

    t.Place(new QGroupBox(QStringLiteral("移動距離"), this), 0, 7, 86, 130, 70);
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < kDistanceCount; ++i) {
        const int y = 100 + i * 17;
        distance_[i] = t.Place(new QRadioButton(QStringLiteral("距離%1").arg(i + 1), this),
                               kDistanceIds[i], 16, y, 40, 12);
        group->addButton(distance_[i]);
        distanceEdit_[i] = t.Place(new CNumEdit(this), kDistanceEditIds[i], 60, y - 1, 50, 13);
        distanceEdit_[i]->setText(QString::asprintf("%.2f", session->JogSpeed(i) / 100.0));
        t.Text(QStringLiteral("mm"), 0, 114, y, 16, 12);
        connect(distanceEdit_[i], &QLineEdit::editingFinished, this,
                [this, i] { TakeDistance(i); });
    }

    t.Text(QStringLiteral("現在位置"), 0, 146, 92, 46, 10);
    controls.position = StaticBox(t, ids::IDC_JOG_POSITION, 194, 90, 54, 13);
    t.Text(QStringLiteral("mm"), 0, 252, 92, 16, 10);
    t.Text(QStringLiteral("原点復帰状態"), 0, 146, 112, 46, 10);
    controls.originState = StaticBox(t, ids::IDC_JOG_ORIGIN_STATE, 194, 110, 54, 13);
    servo_ = t.Button(QStringLiteral("サーボOFF"), ids::IDC_JOG_SERVO_OFF, 194, 134, 54, 16);
    servo_->setCheckable(true);

    write_ = t.Button(QStringLiteral("書き込み"), ids::IDC_JOG_WRITE, 194, 160, 54, 16);
    QPushButton* closeButton =
        t.Button(QStringLiteral("閉じる"), ids::IDOK, 114, 196, 50, 16, true);
    SetControls(controls);

    controls.address->setText(QString::asprintf("%02X", address & 0xFF));
    for (int n = 1; n <= kPointCount; ++n) {
        pointList_->addItem(QString::asprintf("%02d", n));
    }
    pointList_->setCurrentIndex(0);
    ReadInitialState(servo_);
    distance_[0]->setChecked(true);
    stepDistance_.store(1);
    Session()->SetPolling(true);

    connect(origin_, &QPushButton::clicked, this, [this] {
        TakeDistances();
        OnOrigin();
    });
    connect(controls.stop, &QPushButton::clicked, this, [this] {
        TakeDistances();
        OnStop();
    });
    connect(servo_, &QPushButton::clicked, this, [this] { OnServo(); });
    connect(write_, &QPushButton::clicked, this, [this] { OnWrite(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
}

bool CJogSetDlg::TakeDistance(int index) {
    CNumEdit* edit = distanceEdit_[static_cast<std::size_t>(index)];
    const int distance = DistanceFromText(edit->text());
    if (distance >= 0 && distance <= kMaxStepDistance) {
        Session()->SetJogSpeed(index, distance);
        return true;
    }
    // Only one byte of the distance reaches the controller: 3.00 mm would move 0.44 mm. The
    // edit goes back to the distance that is kept, or to the first one of all when the settings
    // held one out of range too.
    if (const int kept = Session()->JogSpeed(index); kept < 0 || kept > kMaxStepDistance) {
        const LinkSettings defaults;
        const int fallback[] = {defaults.jogSpeed1, defaults.jogSpeed2, defaults.jogSpeed3};
        Session()->SetJogSpeed(index, fallback[index]);
    }
    edit->setText(QString::asprintf("%.2f", Session()->JogSpeed(index) / 100.0));
    Prompts()->Warning(QStringLiteral("移動距離は0.00～%1mmの範囲で入力して下さい。")
                           .arg(QString::number(kMaxStepDistance / 100.0, 'f', 2)));
    return false;
}

bool CJogSetDlg::TakeDistances() {
    bool all = true;
    for (int i = 0; i < kDistanceCount; ++i) {
        all = TakeDistance(i) && all;
    }
    return all;
}

CJogSetDlg::~CJogSetDlg() {
    EndWorkers();
    // An edit that loses the focus while the window is taken apart has nothing to tell.
    for (CNumEdit* edit : distanceEdit_) {
        disconnect(edit, nullptr, this, nullptr);
    }
}

void CJogSetDlg::EnableIdle() {
    for (QPushButton* b : {static_cast<QPushButton*>(open_), static_cast<QPushButton*>(close_),
                           origin_, write_, servo_}) {
        b->setEnabled(true);
    }
}

void CJogSetDlg::EnableRunning() {
    for (QPushButton* b : {static_cast<QPushButton*>(open_), static_cast<QPushButton*>(close_),
                           origin_, write_, servo_}) {
        b->setEnabled(false);
    }
}

bool CJogSetDlg::event(QEvent* event) {
    // A modal window over the dialog takes the mouse: what the hand does now goes to it.
    if (event->type() == QEvent::WindowBlocked) {
        LetGoJogButtons();
    }
    return COperationDlg::event(event);
}

void CJogSetDlg::LetGoJogButtons() {
    open_->LetGo();
    close_->LetGo();
}

void CJogSetDlg::OnJogMessage(int message, int id) {
    if (message == UM_JOG_PRESS) {
        OnPress(id);
    } else {
        OnRelease();
    }
}

void CJogSetDlg::OnPress(int id) {
    if (runMode_ != kIdle || (id != ids::IDC_JOG_OPEN && id != ids::IDC_JOG_CLOSE)) {
        return;
    }
    if (!TakeDistances()) {
        // No step of a distance the user did not mean. The warning took the hand off the
        // button: the next press starts afresh.
        LetGoJogButtons();
        return;
    }
    // The press was posted: by now the button may have been let go, or a box may have taken
    // the release. Only a button still held moves the gripper.
    CJogButton* button = id == ids::IDC_JOG_OPEN ? open_ : close_;
    if (!button->IsHeld() || !QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) {
        button->LetGo();
        return;
    }
    Session()->SetPolling(false);
    origin_->setEnabled(false);
    write_->setEnabled(false);
    servo_->setEnabled(false);
    opening_.store(id == ids::IDC_JOG_OPEN);
    (id == ids::IDC_JOG_OPEN ? static_cast<QPushButton*>(close_) : open_)->setEnabled(false);
    for (int i = 0; i < kDistanceCount; ++i) {
        if (distance_[i]->isChecked()) {
            stepDistance_.store(Session()->JogSpeed(i));
            break;
        }
    }
    StartMotionWorker(kMoving, [this](COperationWorker& worker, int run) {
        Session()->PostClearMessage();
        const std::uint8_t command = opening_.load() ? CMD_JOG_OPEN : CMD_JOG_CLOSE;
        // The distance is one byte: TakeDistances has kept it within one.
        const std::array<std::uint8_t, 3> payload{
            static_cast<std::uint8_t>(stepDistance_.load() & 0xFF), kJogByte1, kJogByte2};
        while (worker.ShouldRun()) {
            std::array<std::uint8_t, 4> reply{};
            const int result = Session()->Request(
                command, payload.data(), static_cast<int>(payload.size()), reply.data(), 0);
            if (result != kLinkOk) {
                Session()->PostCommError(result);
                PostFromWorker(run, UM_OPERATION_END, -1);
                return;
            }
            if ((reply[2] & (STATUS_COMMAND_ERROR | STATUS_ALARM)) != 0) {
                // The controller refuses to step (an alarm, the servo off): no more steps.
                PostFromWorker(run, UM_STATUS, reply[2]);
                PostFromWorker(run, UM_OPERATION_END, -1);
                return;
            }
            if (!FollowMotion(worker, run)) {
                return;
            }
            worker.Rest(kWorkerRest);
        }
        PostFromWorker(run, UM_OPERATION_END, 0);
    });
}

void CJogSetDlg::OnRelease() {
    if (runMode_ == kOrigin) {
        return;
    }
    TakeDistances();
    StopWorkers();
    // The step under way finishes by itself; polling comes back once it has.
    QTimer::singleShot(kReleaseRestMs, this, [this] {
        if (runMode_ == kIdle) {
            Session()->SetPolling(true);
        }
    });
}

void CJogSetDlg::OnServo() {
    TakeDistances();
    Session()->SetPolling(false);
    Session()->PostClearMessage();
    const std::uint8_t on = servo_->isChecked() ? 0 : 1;
    std::array<std::uint8_t, 4> reply{};
    const int result = Session()->Request(CMD_SERVO, &on, 1, reply.data(), 0);
    if (result != kLinkOk) {
        Session()->PostCommError(result);
    } else {
        Session()->WaitMotionEnd(sink_);
    }
    Session()->SetPolling(true);
}

void CJogSetDlg::OnWrite() {
    TakeDistances();
    const int index = pointList_->currentIndex();
    if (index < 0 || index >= kPointCount) {
        return;
    }
    IPrompts* prompts = Prompts();
    CPointData& point = points_[static_cast<std::size_t>(index)];
    const QString updated = QStringLiteral("ポイントデータを更新しました。");
    if (HasMoveAmount(point.mode)) {
        point.moveAmount = CurrentPosition();
        prompts->Information(updated);
        pointsUpdated_ = true;
        return;
    }
    CPointData edited;
    edited.CopyFrom(point);
    edited.moveAmount = CurrentPosition();
    CPointEditDlg dialog(ToFullWidth(QString::asprintf("%02d", index + 1)), edited, limits_,
                         prompts, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (HasMoveAmount(edited.mode)) {
        point.CopyFrom(edited);
        prompts->Information(updated);
        pointsUpdated_ = true;
    } else {
        prompts->Warning(QStringLiteral("有効な動作モードが設定されていません。"));
    }
}

void CJogSetDlg::OnClose() {
    StopWorkers();
    TakeDistances();
    Session()->SaveJogSpeeds();
}

}  // namespace krn
