// Moving the gripper by hand and to a stored point: the inching dialog's jog buttons, origin
// return, servo switch and position write, and the point operation's move, refusal and stop,
// against the virtual controller.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <clocale>
#include <functional>
#include <string>

#include "app/childfrm.h"
#include "app/dlgbarframe.h"
#include "apptestkit.h"
#include "data/krnt20doc.h"
#include "operation/jogsetdlg.h"
#include "operation/pointdlg.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"
#include "views/pointeditdlg.h"

using namespace krn;
using namespace krn::test;

namespace {

// Command bytes, matched by Payloads against the third byte of each request the bus recorded; each
// test filters the bus record by one of these.
constexpr std::uint8_t kJogClose = 0x12;
constexpr std::uint8_t kJogOpen = 0x13;
constexpr std::uint8_t kMovePoint = 0x1A;
constexpr std::uint8_t kPosition = 0x41;
constexpr std::uint8_t kServo = 0x31;
// Upper bound for the QTRY waits on movements and polling rounds, which take real time on the
// virtual controller.
constexpr int kMoveDeadlineMs = 15000;
// The point editor keeps a reference to the limits it checks against.
const ParamLimits kLimits{};

// The requests the bus saw with command `command`, each as its payload.
QList<QByteArray> Payloads(AppFixture& f, std::uint8_t command) {
    // Only requests count: replies from the controller and frames shorter than four bytes are
    // skipped. The payload runs from offset 3 up to, but not including, the last byte, so a 7-byte
    // request gives 3 payload bytes and a 4-byte one an empty payload.
    QList<QByteArray> out;
    for (const krnsim::FrameRecord& frame : f.bus->Frames()) {
        if (!frame.fromController && frame.bytes.size() >= 4 && frame.bytes[2] == command) {
            out << QByteArray(reinterpret_cast<const char*>(frame.bytes.data()) + 3,
                              static_cast<qsizetype>(frame.bytes.size()) - 4);
        }
    }
    return out;
}

// The label's text as the dialog shows it at this moment. Position checks wait on it with QTRY
// because polling updates it later.
QString Text(QWidget* dialog, int id) {
    return FindControl<QLabel>(dialog, id)->text();
}

// A missing or disabled button fails the check here rather than letting click() do nothing.
void Click(QWidget* dialog, int id) {
    auto* button = FindControl<QPushButton>(dialog, id);
    QVERIFY(button != nullptr);
    QVERIFY(button->isEnabled());
    button->click();
}

// The hand on the mouse: the left button goes down or up over `widget` through its window, as the
// window system delivers it, so that the focus moves before the press arrives and the
// application's idea of the held buttons follows.
void HandPress(QWidget* widget) {
    // The event goes to the top-level window handle, not to the widget, so the point is the
    // widget's centre mapped into that window's coordinates.
    QTest::mousePress(widget->window()->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(widget->window(), widget->rect().center()));
}

// Same point as HandPress, so a press and its release land on the same spot.
void HandRelease(QWidget* widget) {
    QTest::mouseRelease(widget->window()->windowHandle(), Qt::LeftButton, {},
                        widget->mapTo(widget->window(), widget->rect().center()));
}

// Warnings the way the user meets them: a modal box over the dialog, and while it is up the hand
// lets go of the mouse button over `releaseOver`, a window the box blocks.
class BoxPrompts : public ScriptedPrompts {
public:
    // The base class records the text first, so prompts.seen holds the warning even though a real
    // box follows.
    void Warning(const QString& text) override {
        ScriptedPrompts::Warning(text);
        // Parented to the active window, so it sits over the jog dialog like a real warning would.
        QDialog box(QApplication::activeWindow());
        box.setModal(true);
        // Queued with the box as context, so it runs inside box.exec()'s event loop while the box
        // blocks the dialog. The release therefore reaches a blocked window, and accept() then
        // lets exec() return.
        QTimer::singleShot(0, &box, [this, &box] {
            if (releaseOver != nullptr) {
                HandRelease(releaseOver);
            }
            box.accept();
        });
        box.exec();
    }
    // Null means the box is only accepted and no mouse release is sent.
    QWidget* releaseOver = nullptr;
};

// Builds a point with only mode, move amount (0.01 mm), speed (default 100) and a fixed grip force
// of 50 set. All other fields keep CPointData's defaults.
CPointData Point(quint32 mode, qint32 move, int speed = 100) {
    CPointData p;
    p.mode = mode;
    p.moveAmount = move;
    p.speed = static_cast<quint32>(speed);
    p.gripForce = 50;
    return p;
}

}  // namespace

// Drives CJogSetDlg and CPointDlg against the virtual controller on the fixture's bus. Each case
// builds its own AppFixture, and init() clears the saved settings so values like JogSpeed3 start
// from their defaults.
class TestOperation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { ClearSavedSettings(); }

    void jogStepsWhileHeld_data();
    void jogStepsWhileHeld();
    void jogDistanceBeyondOneByte_data();
    void jogDistanceBeyondOneByte();
    void distanceTextIgnoresTheLocale_data();
    void distanceTextIgnoresTheLocale();
    void jogWithoutReleaseStops_data();
    void jogWithoutReleaseStops();
    void jogPressBehindRangeWarningDoesNotMove();
    void originReturnAndServo();
    void writePositionIntoPoint_data();
    void writePositionIntoPoint();
    void writeReachesDocument();
    void originWithLinkDown();
    void pointMoveReachesPoint();
    void pointMoveSpeeds_data();
    void pointMoveSpeeds();
    void pointMoveWithoutOriginShowsAlarm();
    void noPointsNoGo();

private:
    // Holds a locale compiled by localedef. LOCPATH points into it, so it must outlive every test
    // that switches to commaLocale_; as a member it lives as long as the test object.
    QTemporaryDir localeDir_;
    QByteArray commaLocale_;  // empty when the machine cannot make one
};

namespace {

// Returns false when the locale cannot be set. The previous locale is copied into a std::string
// because the pointer setlocale returns may be overwritten by the next call. It is restored before
// returning, so probing leaves the process locale as it was.
bool DecimalCommaUnder(const char* name) {
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const bool comma = std::setlocale(LC_NUMERIC, name) != nullptr &&
                       std::string(std::localeconv()->decimal_point) == ",";
    std::setlocale(LC_NUMERIC, previous.c_str());
    return comma;
}

}  // namespace

void TestOperation::initTestCase() {
    // A locale whose decimal separator is a comma: one the machine has, or one made for the test
    // from the C library's locale sources.
    constexpr char kName[] = "de_DE.UTF-8";
    // The localedef exit status is ignored: the second probe below decides whether the made locale
    // is usable.
    if (!DecimalCommaUnder(kName) && localeDir_.isValid()) {
        QProcess::execute(QStringLiteral("localedef"),
                          {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                           QStringLiteral("UTF-8"), localeDir_.filePath(QLatin1String(kName))});
        // Points the C library at the temporary directory so it finds the locale it compiled
        // there.
        qputenv("LOCPATH", QFile::encodeName(localeDir_.path()));
    }
    // Probed again after localedef; if this fails too, commaLocale_ stays empty and only the
    // current-locale half of distanceTextIgnoresTheLocale runs.
    if (DecimalCommaUnder(kName)) {
        commaLocale_ = kName;
    } else {
        qWarning("no locale with a decimal comma: the distances are read under C only");
    }
}

void TestOperation::jogStepsWhileHeld_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("distance");   // radio button index
    QTest::addColumn<QString>("typed");  // text for that distance, empty: the default
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("sentByte");
    QTest::addColumn<int>("step");  // 0.01 mm the controller moves per step

    // In every row step equals sentByte: the byte sent is the distance in 0.01 mm, so 1.00 gives
    // 100 and 2.55 gives 0xFF, the largest one byte holds. Rows with no typed text rely on the
    // defaults of the first two distances being 1.00 and 0.10.
    QTest::newRow("open 1.00") << ids::IDC_JOG_OPEN << 0 << QString() << int{kJogOpen} << 100
                               << 100;
    QTest::newRow("close 0.10") << ids::IDC_JOG_CLOSE << 1 << QString() << int{kJogClose} << 10
                                << 10;
    QTest::newRow("open 2.55, the longest step")
        << ids::IDC_JOG_OPEN << 2 << QStringLiteral("2.55") << int{kJogOpen} << 0xFF << 0xFF;
}

void TestOperation::jogStepsWhileHeld() {
    QFETCH(int, button);
    QFETCH(int, distance);
    QFETCH(QString, typed);
    QFETCH(int, command);
    QFETCH(int, sentByte);
    QFETCH(int, step);

    AppFixture f;
    krnsim::VirtualController* c = f.bus->At(0);
    c->SetOriginDone(true);
    // Starts away from both ends, so the steps can move the controller either way.
    c->SetPosition(1000);
    CJogSetDlg dialog(f.session, &f.prompts, 0, PointTable{}, kLimits);
    dialog.show();
    const int idRadio[] = {ids::IDC_JOG_DISTANCE1, ids::IDC_JOG_DISTANCE2, ids::IDC_JOG_DISTANCE3};
    const int idEdit[] = {ids::IDC_JOG_SPEED1, ids::IDC_JOG_SPEED2, ids::IDC_JOG_SPEED3};
    FindControl<QAbstractButton>(&dialog, idRadio[distance])->setChecked(true);
    if (!typed.isEmpty()) {
        FindControl<QLineEdit>(&dialog, idEdit[distance])->setText(typed);
    }
    // Clears the record so only the requests of this press are counted.
    f.bus->ClearFrames();

    auto* jog = FindControl<CJogButton>(&dialog, button);
    HandPress(jog);
    // Held until at least three steps have gone out, which shows the stepping repeats while the
    // button stays down.
    QTRY_VERIFY_WITH_TIMEOUT(Payloads(f, static_cast<std::uint8_t>(command)).size() >= 3,
                             kMoveDeadlineMs);
    HandRelease(jog);
    QTRY_COMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    QVERIFY(c->WaitIdle(std::chrono::seconds(5)));

    const QList<QByteArray> sent = Payloads(f, static_cast<std::uint8_t>(command));
    for (const QByteArray& p : sent) {
        // Each step carries the distance byte followed by the same two fixed bytes, whatever the
        // distance.
        QCOMPARE(p, QByteArray(1, char(sentByte)) + QByteArray("\x0A\x64", 2));
    }
    // Every step ran to its end before the next one: the controller moved by whole steps.
    QCOMPARE(std::abs(c->Position() - 1000), step * sent.size());
    // Only the pressed direction is sent; the other direction's command never appears.
    QCOMPARE(Payloads(f, button == ids::IDC_JOG_OPEN ? kJogClose : kJogOpen).size(), 0);
    // Polling takes over again and shows where the last step ended.
    QTRY_COMPARE(Text(&dialog, ids::IDC_JOG_POSITION),
                 QString::asprintf("%.02f", c->Position() / 100.0));
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDC_JOG_ORIGIN)->isEnabled());

    // The close button keeps the three distances for the next run.
    Click(&dialog, ids::IDOK);
    QCOMPARE(SavedSetting("JogSpeed1"), 100);
    // The third distance holds 255 when 2.55 was typed; otherwise it keeps its default of 1, which
    // is 0.01 mm.
    QCOMPARE(SavedSetting("JogSpeed3"), distance == 2 ? 255 : 1);
}

void TestOperation::jogDistanceBeyondOneByte_data() {
    QTest::addColumn<QString>("typed");
    // 3.00 is 300, and its low byte is 44, which would move 0.44 mm; 2.556 rounds to 256, one past
    // the byte.
    QTest::newRow("3.00 would move 0.44") << QStringLiteral("3.00");
    QTest::newRow("2.556 rounds past 2.55") << QStringLiteral("2.556");
    QTest::newRow("negative") << QStringLiteral("-0.50");
}

void TestOperation::jogDistanceBeyondOneByte() {
    QFETCH(QString, typed);
    AppFixture f;
    f.bus->At(0)->SetOriginDone(true);
    CJogSetDlg dialog(f.session, &f.prompts, 0, PointTable{}, kLimits);
    dialog.show();
    FindControl<QAbstractButton>(&dialog, ids::IDC_JOG_DISTANCE3)->setChecked(true);
    auto* edit = FindControl<QLineEdit>(&dialog, ids::IDC_JOG_SPEED3);
    edit->setText(typed);
    f.bus->ClearFrames();
    f.prompts.seen.clear();
    auto* jog = FindControl<CJogButton>(&dialog, ids::IDC_JOG_OPEN);
    // A click with no hold: the distance is checked when the press arrives, before any step goes
    // out.
    HandPress(jog);
    HandRelease(jog);
    // Refused with a word, not cut to its low byte; the edit shows the distance kept.
    QTRY_VERIFY(!f.prompts.seen.isEmpty());
    QCOMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    QCOMPARE(f.prompts.seen,
             QStringList{QStringLiteral("! 移動距離は0.00～2.55mmの範囲で入力して下さい。")});
    QVERIFY(Payloads(f, kJogOpen).isEmpty());
    // The rejected text is replaced by "0.01", and that value, 1, is the one the close button
    // saves.
    QCOMPARE(edit->text(), QStringLiteral("0.01"));
    Click(&dialog, ids::IDOK);
    QCOMPARE(SavedSetting("JogSpeed3"), 1);
}

void TestOperation::distanceTextIgnoresTheLocale_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("distance");
    QTest::newRow("0.10") << QStringLiteral("0.10") << 10;
    // 0.126 mm is 12.6 hundredths and rounds to 13. "2.5-1" reads only its leading number, 2.5,
    // which gives 250. Text with no number gives 0.
    QTest::newRow("a third decimal rounds") << QStringLiteral("0.126") << 13;
    QTest::newRow("a leading number") << QStringLiteral("2.5-1") << 250;
    QTest::newRow("no number") << QStringLiteral("-") << 0;
    QTest::newRow("empty") << QString() << 0;
    // A negative value is returned as it is; the range check that refuses it is the dialog's, as
    // jogDistanceBeyondOneByte shows.
    QTest::newRow("negative") << QStringLiteral("-0.5") << -50;
}

void TestOperation::distanceTextIgnoresTheLocale() {
    // Under a locale whose decimal separator is a comma, the C library would read "0.10" as 0.
    QFETCH(QString, text);
    QFETCH(int, distance);
    QCOMPARE(CJogSetDlg::DistanceFromText(text), distance);
    if (!commaLocale_.isEmpty()) {
        const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
        QVERIFY(std::setlocale(LC_NUMERIC, commaLocale_.constData()) != nullptr);
        const int underComma = CJogSetDlg::DistanceFromText(text);
        // The previous locale is restored before QCOMPARE, because a failing QCOMPARE returns at
        // once and would leave the rest of the run under the comma locale.
        std::setlocale(LC_NUMERIC, previous.c_str());
        QCOMPARE(underComma, distance);
    }
}

void TestOperation::jogWithoutReleaseStops_data() {
    QTest::addColumn<QString>("interruption");
    QTest::newRow("focus lost") << QStringLiteral("focus");
    QTest::newRow("another window active") << QStringLiteral("deactivate");
    QTest::newRow("a modal box over the dialog") << QStringLiteral("box");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("dialog closed") << QStringLiteral("close");
}

void TestOperation::jogWithoutReleaseStops() {
    QFETCH(QString, interruption);
    AppFixture f;
    krnsim::VirtualController* c = f.bus->At(0);
    c->SetOriginDone(true);
    c->SetPosition(1000);
    // Held through a unique_ptr so the "close" row can destroy the dialog during the test.
    auto dialog = std::make_unique<CJogSetDlg>(f.session, &f.prompts, 0, PointTable{}, kLimits);
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto* jog = FindControl<CJogButton>(dialog.get(), ids::IDC_JOG_CLOSE);
    HandPress(jog);
    // Two requests show stepping is underway before the interruption comes.
    QTRY_VERIFY_WITH_TIMEOUT(Payloads(f, kJogClose).size() >= 2, kMoveDeadlineMs);
    // Declared outside the branches so both live until the end of the test: the box must still be
    // up when the steps are counted.
    QWidget other;
    QDialog box;  // application-modal once shown: it blocks the dialog
    if (interruption == QLatin1String("close")) {
        dialog->close();
        // After reset, jog points into a destroyed dialog, so nothing below may use it unless the
        // dialog is still there.
        dialog.reset();
    } else {
        if (interruption == QLatin1String("focus")) {
            FindControl<QWidget>(dialog.get(), ids::IDC_JOG_SPEED1)->setFocus();
        } else if (interruption == QLatin1String("deactivate")) {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        } else if (interruption == QLatin1String("box")) {
            box.setModal(true);
            box.show();
        } else if (interruption == QLatin1String("escape")) {
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        }
        // Every interruption other than closing must bring the dialog back to idle and drop the
        // held state of the button, without a release.
        QTRY_COMPARE(dialog->Mode(), int{COperationDlg::kIdle});
        QVERIFY(!jog->IsHeld());
    }
    QVERIFY(c->WaitIdle(std::chrono::seconds(5)));
    // The worker is gone (joined when the dialog went idle or went away): nothing steps on, also
    // not once the box is gone and the hand lets go.
    const qsizetype steps = Payloads(f, kJogClose).size();
    box.close();
    if (dialog != nullptr) {
        // Skipped for the "close" row, whose button no longer exists.
        HandRelease(jog);
    }
    QCoreApplication::processEvents();
    // No event queued by the box closing or by the release may start another step.
    QCOMPARE(Payloads(f, kJogClose).size(), steps);
    QVERIFY(!c->Busy());
}

void TestOperation::jogPressBehindRangeWarningDoesNotMove() {
    // A distance beyond one byte typed, then the jog button pressed: the edit loses the focus to
    // the button, its warning comes up before the press reaches the button, and the hand lets go
    // while the box is up. After OK nothing may move: the button is no longer held.
    AppFixture f;
    krnsim::VirtualController* c = f.bus->At(0);
    c->SetOriginDone(true);
    // 1450 leaves room for a 0.01 mm step either way, and any movement shows as a change in this
    // value.
    c->SetPosition(1450);
    BoxPrompts prompts;
    CJogSetDlg dialog(f.session, &prompts, 0, PointTable{}, kLimits);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    FindControl<QAbstractButton>(&dialog, ids::IDC_JOG_DISTANCE3)->setChecked(true);
    auto* edit = FindControl<QLineEdit>(&dialog, ids::IDC_JOG_SPEED3);
    edit->setFocus();
    edit->selectAll();
    // Typed through key events with the edit focused, so the value is still unconfirmed when the
    // press moves the focus to the button.
    QTest::keyClicks(edit, QStringLiteral("3.00"));
    auto* jog = FindControl<CJogButton>(&dialog, ids::IDC_JOG_OPEN);
    // The box that warning raises releases the mouse over the jog button while it blocks the
    // dialog.
    prompts.releaseOver = jog;
    f.bus->ClearFrames();

    HandPress(jog);
    // HandPress returns only after the box has closed, so the warning is already recorded here.
    QCOMPARE(prompts.seen,
             QStringList{QStringLiteral("! 移動距離は0.00～2.55mmの範囲で入力して下さい。")});
    // The release during the box has reached the application, so Qt no longer counts the left
    // button as held.
    QVERIFY(!(QGuiApplication::mouseButtons() & Qt::LeftButton));
    // Polling goes on while nothing moves: a few of its rounds are the bounded wait.
    const auto polls = [&f] { return Payloads(f, kPosition).size(); };
    // Position polls keep arriving while nothing moves, so three of them bound the wait for a step
    // that must not come.
    QTRY_VERIFY_WITH_TIMEOUT(polls() >= 3, kMoveDeadlineMs);
    QVERIFY(Payloads(f, kJogOpen).isEmpty());
    QVERIFY(Payloads(f, kJogClose).isEmpty());
    QCOMPARE(c->Position(), 1450);
    QCOMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    QVERIFY(!jog->IsHeld());
    QCOMPARE(edit->text(), QStringLiteral("0.01"));

    // The next press is a press as any other.
    HandPress(jog);
    QTRY_VERIFY_WITH_TIMEOUT(Payloads(f, kJogOpen).size() >= 1, kMoveDeadlineMs);
    HandRelease(jog);
    QTRY_COMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    QVERIFY(c->WaitIdle(std::chrono::seconds(5)));
    // The distance is back to 0.01 mm, so each request moves 1: three requests leave 1453.
    QCOMPARE(std::abs(c->Position() - 1450), Payloads(f, kJogOpen).size());
}

void TestOperation::originReturnAndServo() {
    AppFixture f;
    krnsim::VirtualController* c = f.bus->At(0);
    c->SetPosition(700);
    CJogSetDlg dialog(f.session, &f.prompts, 0, PointTable{}, kLimits);
    dialog.show();
    auto* state = FindControl<QLabel>(&dialog, ids::IDC_JOG_ORIGIN_STATE);
    // Before any origin return the state reads "未了" in red and no position is shown.
    QCOMPARE(state->text(), QStringLiteral("未了"));
    QCOMPARE(state->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QVERIFY(Text(&dialog, ids::IDC_JOG_POSITION).isEmpty());

    Click(&dialog, ids::IDC_JOG_ORIGIN);
    // The state changes at the click itself, before the return has finished; Stop is enabled and
    // the jog buttons are disabled until it completes.
    QCOMPARE(state->text(), QStringLiteral("動作中"));
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDC_JOG_STOP)->isEnabled());
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_JOG_OPEN)->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("完了"), kMoveDeadlineMs);
    QVERIFY(c->OriginDone());
    QVERIFY(dialog.OriginComplete());
    QCOMPARE(state->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDC_JOG_OPEN)->isEnabled());
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_JOG_STOP)->isEnabled());

    // The box checked switches the servo off, unchecked on again.
    f.bus->ClearFrames();
    Click(&dialog, ids::IDC_JOG_SERVO_OFF);
    QVERIFY(!c->ServoOn());
    Click(&dialog, ids::IDC_JOG_SERVO_OFF);
    QVERIFY(c->ServoOn());
    // The two clicks send the servo command with 0 and then 1, in that order.
    QCOMPARE(Payloads(f, kServo), (QList<QByteArray>{QByteArray(1, 0), QByteArray(1, 1)}));

    // Stopping a return: the controller stands, the return did not complete.
    c->SetOriginDone(false);
    c->SetPosition(2000);
    Click(&dialog, ids::IDC_JOG_ORIGIN);
    // Waits until the controller is actually moving, so Stop interrupts a running return and is
    // not sent before it starts.
    QTRY_VERIFY(c->Busy());
    Click(&dialog, ids::IDC_JOG_STOP);
    // Idle right after the click, without waiting for the controller to report.
    QCOMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    QVERIFY(c->WaitIdle(std::chrono::seconds(2)));
    QVERIFY(!c->OriginDone());
    QVERIFY(state->text() != QStringLiteral("完了"));
}

void TestOperation::originWithLinkDown() {
    AppFixture f;
    // COM1 is mapped to a device that does not exist, so the dialog's link cannot open.
    f.session->SetPortDevice(QStringLiteral("COM1"), QStringLiteral("/nonexistent/tty"));
    CJogSetDlg dialog(f.session, &f.prompts, 0, PointTable{}, kLimits);
    auto* state = FindControl<QLabel>(&dialog, ids::IDC_JOG_ORIGIN_STATE);
    // The error already shows after construction, without the dialog being shown.
    QCOMPARE(state->text(), QStringLiteral("エラー"));
    // Clicking Origin does not start anything: the state stays "エラー" in red and Stop stays
    // disabled.
    Click(&dialog, ids::IDC_JOG_ORIGIN);
    QCOMPARE(state->text(), QStringLiteral("エラー"));
    QCOMPARE(state->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_JOG_STOP)->isEnabled());
}

void TestOperation::writePositionIntoPoint_data() {
    QTest::addColumn<int>("mode");
    // 0 means the write stores the point without opening the editor, so no editor is expected.
    QTest::addColumn<int>("chosenMode");  // in the point editor; 0: none opens
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("message");

    const QString updated = QStringLiteral("i ポイントデータを更新しました。");
    // A point already in mode 'A' takes the position at once. A point in 'C' opens the point
    // editor, and it is stored only if the mode chosen there is 'A'.
    QTest::newRow("A stored at once") << int{'A'} << 0 << true << updated;
    QTest::newRow("C made A") << int{'C'} << int{'A'} << true << updated;
    QTest::newRow("C kept") << int{'C'} << int{'C'} << false
                            << QStringLiteral("! 有効な動作モードが設定されていません。");
}

void TestOperation::writePositionIntoPoint() {
    QFETCH(int, mode);
    QFETCH(int, chosenMode);
    QFETCH(bool, stored);
    QFETCH(QString, message);

    AppFixture f;
    f.bus->At(0)->SetOriginDone(true);
    f.bus->At(0)->SetPosition(1234);
    PointTable points;
    points[4] = Point(static_cast<quint32>(mode), 50);
    CJogSetDlg dialog(f.session, &f.prompts, 0, points, kLimits);
    dialog.show();
    // 1234 hundredths of a millimetre is shown as "12.34".
    QCOMPARE(Text(&dialog, ids::IDC_JOG_POSITION), QStringLiteral("12.34"));
    // Index 4 of the point list selects points[4], the only point set up for this test.
    FindControl<QComboBox>(&dialog, ids::IDC_JOG_POINT)->setCurrentIndex(4);

    std::unique_ptr<WhenShown<CPointEditDlg>> editor;
    if (chosenMode != 0) {
        // Sets the mode the way the editor's list would. It also checks that the editor opened
        // with the controller's position already filled in as the move amount.
        editor = std::make_unique<WhenShown<CPointEditDlg>>([chosenMode](CPointEditDlg* d) {
            auto* list = FindControl<QComboBox>(d, ids::IDC_POINT_MODE);
            list->setCurrentIndex(list->findData(chosenMode));
            d->ApplyMode(static_cast<quint32>(chosenMode));
            QCOMPARE(FindControl<QLineEdit>(d, ids::IDC_POINT_MOVE)->text(),
                     QStringLiteral("12.34"));
        });
    }
    Click(&dialog, ids::IDC_JOG_WRITE);
    // The editor opens only in the rows that name a mode for it.
    QVERIFY(editor == nullptr || editor->shown);
    QCOMPARE(f.prompts.seen.last(), message);
    QCOMPARE(dialog.PointsUpdated(), stored);
    // When the write is refused, the point keeps both its move amount of 50 and its original mode.
    QCOMPARE(dialog.Points()[4].moveAmount, stored ? 1234 : 50);
    QCOMPARE(dialog.Points()[4].mode, stored ? quint32{'A'} : static_cast<quint32>(mode));
}

void TestOperation::writeReachesDocument() {
    AppFixture f;
    f.bus->At(0)->SetOriginDone(true);
    f.bus->At(0)->SetPosition(-250);
    // Creates a new offline document through the app, with the startup and type questions answered
    // by the fixture's choices.
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.choices.selectType = [](qint32* code) {
        *code = 111;
        return true;
    };
    f.app->OnFileNew();
    // The session is marked detected before the inching command is sent from the document window's
    // bar.
    f.session->SetDetectedState(CControllerSession::kDetected);
    CChildFrame* child = f.frame->ActiveChildFrame();
    CKrnT20Doc* doc = child->GetDocument();
    // The document is marked unmodified after the edit, so IsModified below reflects only the
    // write from the jog dialog.
    doc->points[0] = Point('A', 10);
    doc->SetModifiedFlag(false);
    int refreshed = 0;
    QObject::connect(doc, &CKrnT20Doc::updated, [&refreshed] { ++refreshed; });

    // Fires when the bar command opens the jog dialog and clicks Write with the first point
    // selected.
    WhenShown<CJogSetDlg> jog([](CJogSetDlg* d) { Click(d, ids::IDC_JOG_WRITE); });
    f.frame->OnBarCommand(child, ids::IDC_BAR_INCHING);
    QVERIFY(jog.shown);
    QCOMPARE(doc->points[0].moveAmount, -250);
    // The previous value of 10 is kept for undo, and undo is made available.
    QCOMPARE(doc->undoPoints[0].moveAmount, 10);
    QVERIFY(doc->undoAvailable);
    QVERIFY(doc->IsModified());
    QVERIFY(refreshed > 0);
    // The session records that the document's points now differ from what the controller holds.
    QVERIFY(f.session->PointsUnwritten());
    // The link was borrowed and is given back.
    QVERIFY(!f.session->IsLinkOpen());
}

void TestOperation::pointMoveReachesPoint() {
    AppFixture f;
    krnsim::VirtualController* c = f.bus->At(0);
    c->SetOriginDone(true);
    c->SetPosition(0);
    PointTable points;
    // Table index 6 is point number 7, which the list shows as "07" and the controller stores as
    // record 7.
    points[6] = Point('A', 300);
    c->SetPointRecord(7, PackPointRecord(7, points[6]));
    CPointDlg dialog(f.session, &f.prompts, 0, points);
    dialog.show();
    // The table has only one point set, so the list offers only that one.
    QCOMPARE(dialog.PointCount(), 1);
    QCOMPARE(FindControl<QComboBox>(&dialog, ids::IDC_PM_POINT)->currentText(),
             QStringLiteral("07"));
    FindControl<QLineEdit>(&dialog, ids::IDC_PM_SPEED)->setText(QStringLiteral("100"));
    f.bus->ClearFrames();
    Click(&dialog, ids::IDC_PM_GO);
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_PM_GO)->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Mode(), int{COperationDlg::kIdle}, kMoveDeadlineMs);
    // The move request carries the point number 7 followed by the speed typed, 100 (0x64).
    QCOMPARE(Payloads(f, kMovePoint), (QList<QByteArray>{QByteArray("\x07\x64", 2)}));
    QCOMPARE(c->Position(), 300);
    // 300 hundredths of a millimetre is shown as "3.00".
    QTRY_COMPARE(Text(&dialog, ids::IDC_PM_POSITION), QStringLiteral("3.00"));
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDC_PM_GO)->isEnabled());
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_PM_STOP)->isEnabled());
}

void TestOperation::pointMoveSpeeds_data() {
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("sent");  // -1: refused
    QTest::newRow("30") << QStringLiteral("30") << 30;
    // The speed text is truncated, so 50.7 becomes 50. An empty field sends 0, while 101 and -1
    // are refused: the rows accept 0 to 100.
    QTest::newRow("50.7") << QStringLiteral("50.7") << 50;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("101") << QStringLiteral("101") << -1;
    QTest::newRow("-1") << QStringLiteral("-1") << -1;
}

void TestOperation::pointMoveSpeeds() {
    QFETCH(QString, speed);
    QFETCH(int, sent);
    AppFixture f;
    krnsim::VirtualController* c = f.bus->At(0);
    c->SetOriginDone(true);
    PointTable points;
    // A move of 20000 takes long enough that Stop arrives while the controller is still moving.
    points[6] = Point('A', 20000);
    c->SetPointRecord(7, PackPointRecord(7, points[6]));
    CPointDlg dialog(f.session, &f.prompts, 0, points);
    dialog.show();
    FindControl<QLineEdit>(&dialog, ids::IDC_PM_SPEED)->setText(speed);
    f.bus->ClearFrames();
    Click(&dialog, ids::IDC_PM_GO);
    if (sent < 0) {
        QCOMPARE(f.prompts.seen, QStringList{QStringLiteral("! 速度指定が範囲外です。")});
        QVERIFY(Payloads(f, kMovePoint).isEmpty());
        // A refused speed shows the warning and sends no move request, so there is nothing to
        // stop.
        return;
    }
    QCOMPARE(Payloads(f, kMovePoint), (QList<QByteArray>{QByteArray(1, 7) + char(sent)}));
    // A long move, stopped on the way.
    QTRY_VERIFY(c->Busy());
    QCOMPARE(dialog.Mode(), int{COperationDlg::kMoving});
    Click(&dialog, ids::IDC_PM_STOP);
    QCOMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    QVERIFY(c->WaitIdle(std::chrono::seconds(2)));
    QVERIFY(c->Position() < 20000);
}

void TestOperation::pointMoveWithoutOriginShowsAlarm() {
    AppFixture f;
    krnsim::VirtualController* c = f.bus->At(0);
    PointTable points;
    // The origin is never set for this controller, so the move is refused with an alarm.
    points[0] = Point('A', 300);
    c->SetPointRecord(1, PackPointRecord(1, points[0]));
    CPointDlg dialog(f.session, &f.prompts, 0, points);
    dialog.show();
    Click(&dialog, ids::IDC_PM_GO);
    // The refusal shows up as the alarm line of the main frame's status bar, not as a prompt.
    QTRY_COMPARE(f.frame->StatusDlgBar()->Control(ids::IDC_STAT_ALARM_LINE)->text(),
                 QStringLiteral("原点未了(23)"));
    // A refused move is not followed as if it ran.
    QCOMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDC_PM_GO)->isEnabled());
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_PM_STOP)->isEnabled());
    // The refused move sends no movement, so the controller stays at 0.
    QCOMPARE(c->Position(), 0);
}

void TestOperation::noPointsNoGo() {
    AppFixture f;
    // With an empty table the point list is empty and Go is disabled, even before the dialog is
    // shown.
    CPointDlg dialog(f.session, &f.prompts, 0, PointTable{});
    QCOMPARE(dialog.PointCount(), 0);
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_PM_GO)->isEnabled());
}

QTEST_MAIN(TestOperation)
#include "tst_operation.moc"
