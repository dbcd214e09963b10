// The continuous operation: passes over a range of points against the virtual controller, the
// repeat and the pause between points, stopping and closing during a cycle, alarms and refusals
// that end it, the I/O monitor fed while the main window's polling is off, and the settings kept
// between openings.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/childfrm.h"
#include "app/dlgbarframe.h"
#include "apptestkit.h"
#include "data/krnt20doc.h"
#include "operation/movedlg.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

using namespace krn;
using namespace krn::test;

namespace {

// Command byte that Payloads compares with byte 2 of each request frame to pick out the move
// requests.
constexpr std::uint8_t kMovePoint = 0x1A;
// Command byte of the stop request; each stopped or closed cycle here must send exactly one
// request with it.
constexpr std::uint8_t kStop = 0x10;
// Upper bound in milliseconds for the QTRY waits that cover a whole move or cycle against the
// virtual controller.
constexpr int kMoveDeadlineMs = 15000;

// The requests the bus saw with command `command`, each as its payload.
QList<QByteArray> Payloads(AppFixture& f, std::uint8_t command) {
    // Only frames sent to the controller count, and only those of at least 4 bytes. The payload
    // drops the first three bytes and the last one, so a 6-byte frame gives a 2-byte payload made
    // of its bytes 3 and 4.
    QList<QByteArray> out;
    for (const krnsim::FrameRecord& frame : f.bus->Frames()) {
        if (!frame.fromController && frame.bytes.size() >= 4 && frame.bytes[2] == command) {
            out << QByteArray(reinterpret_cast<const char*>(frame.bytes.data()) + 3,
                              static_cast<qsizetype>(frame.bytes.size()) - 4);
        }
    }
    return out;
}

// The point numbers of the move requests, in order.
QList<int> MovedTo(AppFixture& f) {
    QList<int> out;
    for (const QByteArray& payload : Payloads(f, kMovePoint)) {
        // The first payload byte is the point number. The first move of onePassVisitsPointsInOrder
        // carries 0x01 and then 0x64, which is the speed of 100 typed into the dialog.
        out << static_cast<int>(payload.at(0));
    }
    return out;
}

// Both checks are QVERIFY inside a helper. A failure marks the test failed but returns only from
// this function, so the caller goes on after it.
void Click(QWidget* dialog, int id) {
    auto* button = FindControl<QPushButton>(dialog, id);
    QVERIFY(button != nullptr);
    QVERIFY(button->isEnabled());
    button->click();
}

// Speed and grip force are fixed here; the callers vary only the mode and the move amount.
CPointData Point(quint32 mode, qint32 move) {
    CPointData p;
    p.mode = mode;
    p.moveAmount = move;
    p.speed = 100;
    p.gripForce = 50;
    return p;
}

// A controller after its origin return, holding `moves` (0.01 mm) as points 1, 3, 5, ...
struct Cycle {
    // Points go to odd numbers only. Moves {100, 200, 300} fill table indices 0, 2 and 4 as points
    // 1, 3 and 5, and each is also written into the controller's own record. The even numbers stay
    // default. Origin return done and position 0 let a cycle start at once.
    explicit Cycle(AppFixture& f, std::initializer_list<qint32> moves) : c(f.bus->At(0)) {
        c->SetOriginDone(true);
        c->SetPosition(0);
        int number = 1;
        for (qint32 move : moves) {
            points[static_cast<std::size_t>(number - 1)] = Point('A', move);
            c->SetPointRecord(number, PackPointRecord(number, points[number - 1]));
            number += 2;
        }
    }
    // Sets the dialog's values as the user would.
    static void Set(CMoveDlg& d, int start, int end, const QString& speed, const QString& timer,
                    bool repeat) {
        // The lists are set by index, not by point number. With points 1, 3 and 5 stored, index 0
        // is point 1 and index 2 is point 5, as the moves 1, 3, 5 of onePassVisitsPointsInOrder
        // show.
        FindControl<QComboBox>(&d, ids::IDC_MV_START)->setCurrentIndex(start);
        FindControl<QComboBox>(&d, ids::IDC_MV_END)->setCurrentIndex(end);
        FindControl<QLineEdit>(&d, ids::IDC_MV_SPEED)->setText(speed);
        FindControl<QLineEdit>(&d, ids::IDC_MV_TIMER)->setText(timer);
        FindControl<QCheckBox>(&d, ids::IDC_MV_REPEAT)->setChecked(repeat);
    }
    krnsim::VirtualController* c;
    PointTable points;
};

QString Text(QWidget* dialog, int id) {
    return FindControl<QLabel>(dialog, id)->text();
}

}  // namespace

class TestContinuous : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function, so the speed, pause and repeat stored by one dialog do not
    // reach the next. barOpensDialogAndKeepsSettings relies on this to see the first opening's 50
    // and 200.
    void init() { ClearSavedSettings(); }

    void onePassVisitsPointsInOrder();
    void repeatUntilStopped();
    void pauseHoldsBackNextPoint();
    void refusedStart_data();
    void refusedStart();
    void alarmEndsCycle_data();
    void alarmEndsCycle();
    void closingStopsController_data();
    void closingStopsController();
    void barOpensDialogAndKeepsSettings();
    void pulledAdapterEndsCycle();
};

void TestContinuous::onePassVisitsPointsInOrder() {
    AppFixture f;
    Cycle cycle(f, {100, 200, 300});
    CMoveDlg dialog(f.session, &f.prompts, 0, cycle.points);
    dialog.show();
    // Only the three stored points are counted, not the empty even numbers between them.
    QCOMPARE(dialog.PointCount(), 3);
    QCOMPARE(Text(&dialog, ids::IDC_MV_ADDRESS), QStringLiteral("00"));
    Cycle::Set(dialog, 0, 2, QStringLiteral("100"), QStringLiteral("0"), false);
    int ioReports = 0;
    int lastPosition = -1;
    QObject::connect(f.session, &CControllerSession::ioStatusReceived,
                     [&ioReports] { ++ioReports; });
    QObject::connect(f.session, &CControllerSession::positionReceived,
                     [&lastPosition](int p) { lastPosition = p; });
    // Frames from the set-up above are dropped, so MovedTo and Payloads see only what the click
    // sends.
    f.bus->ClearFrames();
    Click(&dialog, ids::IDC_MV_GO);
    // While the cycle runs, GO and ORIGIN are disabled and STOP is the way out.
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_MV_GO)->isEnabled());
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_MV_ORIGIN)->isEnabled());
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDC_MV_STOP)->isEnabled());
    // The dialog is idle again after one pass, since repeat is off.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Mode(), int{COperationDlg::kIdle}, kMoveDeadlineMs);
    QCOMPARE(MovedTo(f), (QList<int>{1, 3, 5}));
    QCOMPARE(Payloads(f, kMovePoint).at(0), QByteArray("\x01\x64", 2));
    // The controller ends at the last point's move of 300.
    QCOMPARE(cycle.c->Position(), 300);
    QCOMPARE(Text(&dialog, ids::IDC_MV_REACHED), QStringLiteral("05"));
    // The position label shows 300 (0.01 mm) as 3.00. QTRY is used because the label may update
    // later than the mode.
    QTRY_COMPARE(Text(&dialog, ids::IDC_MV_POSITION), QStringLiteral("3.00"));
    // The main window passed the worker's reports on: the I/O monitor keeps up.
    QVERIFY(ioReports > 0);
    // The position signal carried the same 300 that the controller holds.
    QCOMPARE(lastPosition, 300);
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDC_MV_GO)->isEnabled());
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_MV_STOP)->isEnabled());
}

void TestContinuous::repeatUntilStopped() {
    AppFixture f;
    Cycle cycle(f, {100, 200});
    CMoveDlg dialog(f.session, &f.prompts, 0, cycle.points);
    dialog.show();
    // Range index 0 to 1, that is points 1 and 3, with repeat on.
    Cycle::Set(dialog, 0, 1, QStringLiteral("100"), QStringLiteral("0"), true);
    f.bus->ClearFrames();
    Click(&dialog, ids::IDC_MV_GO);
    // Five moves are reached only if the range wrapped around at least twice (1, 3, 1, 3, 1).
    QTRY_VERIFY_WITH_TIMEOUT(MovedTo(f).size() >= 5, kMoveDeadlineMs);
    QCOMPARE(dialog.Mode(), int{COperationDlg::kMoving});
    Click(&dialog, ids::IDC_MV_STOP);
    // The mode is idle right after the click, with no wait: the STOP click returns only once the
    // cycle has ended.
    QCOMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    // The worker is joined: nothing more goes out after STOP.
    const QList<int> moved = MovedTo(f);
    // The controller gets time to finish its last move before the list is taken again, so a late
    // request would show as a difference.
    QVERIFY(cycle.c->WaitIdle(std::chrono::seconds(2)));
    QCOMPARE(MovedTo(f), moved);
    for (int i = 0; i < moved.size(); ++i) {
        // Every even position of the list is point 1 and every odd one is point 3, so the cycle
        // alternates strictly.
        QCOMPARE(moved.at(i), i % 2 == 0 ? 1 : 3);
    }
    // Exactly one stop request, however many passes ran.
    QCOMPARE(Payloads(f, kStop).size(), 1);
}

void TestContinuous::pauseHoldsBackNextPoint() {
    AppFixture f;
    Cycle cycle(f, {100, 200});
    CMoveDlg dialog(f.session, &f.prompts, 0, cycle.points);
    dialog.show();
    // A minute's pause after each point: the second point must wait for it.
    Cycle::Set(dialog, 0, 1, QStringLiteral("100"), QStringLiteral("60000"), true);
    f.bus->ClearFrames();
    Click(&dialog, ids::IDC_MV_GO);
    // Reaching point 1 shows as "01"; at that moment the cycle is inside the pause.
    QTRY_COMPARE_WITH_TIMEOUT(Text(&dialog, ids::IDC_MV_REACHED), QStringLiteral("01"),
                              kMoveDeadlineMs);
    QCOMPARE(MovedTo(f), QList<int>{1});
    // STOP during the pause ends it at once, without waiting out the minute (a worker that
    // sleeps through it would hold the test for that minute).
    f.prompts.seen.clear();
    Click(&dialog, ids::IDC_MV_STOP);
    QCOMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    // No second move went out during or after the pause.
    QCOMPARE(MovedTo(f), QList<int>{1});
    QVERIFY(f.prompts.seen.isEmpty());
}

void TestContinuous::refusedStart_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("warning");
    // Start index 1 is point 3 and end index 0 is point 1, so the start lies past the end.
    QTest::newRow("start after end")
        << 1 << 0 << QStringLiteral("50")
        << QStringLiteral("! 開始番号が終了番号よりも大きくなっています。");
    // One byte of speed: 150 would arrive as 0x96, 300 as 0x2C.
    QTest::newRow("speed 150") << 0 << 1 << QStringLiteral("150")
                               << QStringLiteral("! 速度指定が範囲外です。");
    QTest::newRow("speed 300") << 0 << 1 << QStringLiteral("300")
                               << QStringLiteral("! 速度指定が範囲外です。");
    // This file accepts the speeds 10, 50 and 100, so the upper bound lies between 100 and 149; -1
    // is refused below the range.
    QTest::newRow("speed -1") << 0 << 1 << QStringLiteral("-1")
                              << QStringLiteral("! 速度指定が範囲外です。");
}

void TestContinuous::refusedStart() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, speed);
    QFETCH(QString, warning);
    AppFixture f;
    Cycle cycle(f, {100, 200});
    CMoveDlg dialog(f.session, &f.prompts, 0, cycle.points);
    dialog.show();
    Cycle::Set(dialog, start, end, speed, QStringLiteral("0"), false);
    f.bus->ClearFrames();
    Click(&dialog, ids::IDC_MV_GO);
    // Exactly one prompt, with the row's text.
    QCOMPARE(f.prompts.seen, QStringList{warning});
    QCOMPARE(dialog.Mode(), int{COperationDlg::kIdle});
    // A refusal sends no move request and leaves GO enabled for another try.
    QVERIFY(MovedTo(f).isEmpty());
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDC_MV_GO)->isEnabled());
}

void TestContinuous::alarmEndsCycle_data() {
    QTest::addColumn<bool>("originDone");
    QTest::addColumn<QString>("alarm");
    // Refused at the first point: the cycle does not go on asking.
    QTest::newRow("no origin return") << false << QStringLiteral("原点未了(23)");
    // Raised on the way.
    QTest::newRow("alarm while moving") << true << QStringLiteral("オーバーロード(01)");
}

void TestContinuous::alarmEndsCycle() {
    QFETCH(bool, originDone);
    QFETCH(QString, alarm);
    AppFixture f;
    // A first point of 20000 at speed 10 keeps the controller moving long enough for an alarm to
    // be raised during the move.
    Cycle cycle(f, {20000, 100});
    // Overrides the origin-return state set by Cycle, for the row without origin return.
    cycle.c->SetOriginDone(originDone);
    CMoveDlg dialog(f.session, &f.prompts, 0, cycle.points);
    dialog.show();
    Cycle::Set(dialog, 0, 1, QStringLiteral("10"), QStringLiteral("0"), true);
    f.bus->ClearFrames();
    Click(&dialog, ids::IDC_MV_GO);
    if (originDone) {
        // Waits until the move is under way, so the alarm falls during it.
        QTRY_VERIFY_WITH_TIMEOUT(cycle.c->Busy(), kMoveDeadlineMs);
        cycle.c->RaiseAlarm(1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Mode(), int{COperationDlg::kIdle}, kMoveDeadlineMs);
    // The alarm is shown on the main frame's status bar, not in the dialog.
    QTRY_COMPARE(f.frame->StatusDlgBar()->Control(ids::IDC_STAT_ALARM_LINE)->text(), alarm);
    // Repeat is on, yet only the first move went out: the alarm ends the cycle rather than moving
    // on to point 3.
    QCOMPARE(MovedTo(f), QList<int>{1});
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDC_MV_GO)->isEnabled());
    QVERIFY(!FindControl<QPushButton>(&dialog, ids::IDC_MV_STOP)->isEnabled());
}

void TestContinuous::closingStopsController_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("close box") << false;
    QTest::newRow("escape") << true;
}

void TestContinuous::closingStopsController() {
    QFETCH(bool, escape);
    AppFixture f;
    Cycle cycle(f, {20000, 100});
    {
        CMoveDlg dialog(f.session, &f.prompts, 0, cycle.points);
        dialog.show();
        Cycle::Set(dialog, 0, 1, QStringLiteral("10"), QStringLiteral("0"), true);
        Click(&dialog, ids::IDC_MV_GO);
        QTRY_VERIFY_WITH_TIMEOUT(cycle.c->Busy(), kMoveDeadlineMs);
        if (escape) {
            dialog.reject();
        } else {
            dialog.close();
        }
        // Both ways of closing end the cycle before returning, and each sends exactly one stop
        // request.
        QCOMPARE(dialog.Mode(), int{COperationDlg::kIdle});
        QCOMPARE(Payloads(f, kStop).size(), 1);
    }
    QVERIFY(cycle.c->WaitIdle(std::chrono::seconds(2)));
    // The controller stopped short of the 20000 target, so the stop took effect in the middle of
    // the move.
    QVERIFY(cycle.c->Position() < 20000);
    // Once the dialog is gone, the session's link is closed.
    QVERIFY(!f.session->IsLinkOpen());
}

void TestContinuous::barOpensDialogAndKeepsSettings() {
    AppFixture f;
    // The start-up and type prompts are answered in advance, so OnFileNew creates a document of
    // type 111 without asking.
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.choices.selectType = [](qint32* code) {
        *code = 111;
        return true;
    };
    f.app->OnFileNew();
    // Marks the controller detected before the bar command is used.
    f.session->SetDetectedState(CControllerSession::kDetected);
    CChildFrame* child = f.frame->ActiveChildFrame();
    CKrnT20Doc* doc = child->GetDocument();
    // Points 1 and 3 (indices 0 and 2) are stored, so the dialog's start list holds them as
    // entries 0 and 1.
    doc->points[0] = Point('A', 100);
    doc->points[2] = Point('A', 200);
    doc->SetModifiedFlag(false);
    QVERIFY(f.frame->HasCommand(ids::IDC_BAR_CONTINUOUS));

    {
        WhenShown<CMoveDlg> first([](CMoveDlg* d) {
            // These are the defaults after ClearSavedSettings: speed 50 and pause 200.
            QCOMPARE(FindControl<QLineEdit>(d, ids::IDC_MV_SPEED)->text(), QStringLiteral("50"));
            QCOMPARE(FindControl<QLineEdit>(d, ids::IDC_MV_TIMER)->text(), QStringLiteral("200"));
            // Start index 1 is point 3, which is why the second opening reads "03".
            Cycle::Set(*d, 1, 1, QStringLiteral("70"), QStringLiteral("15"), true);
            d->close();
        });
        // This runs inside its own scope, so the first watcher is gone before the second is set
        // up.
        f.frame->OnBarCommand(child, ids::IDC_BAR_CONTINUOUS);
        QVERIFY(first.shown);
    }
    QString speed;
    QString timer;
    bool repeat = false;
    QString start;
    WhenShown<CMoveDlg> second([&](CMoveDlg* d) {
        speed = FindControl<QLineEdit>(d, ids::IDC_MV_SPEED)->text();
        timer = FindControl<QLineEdit>(d, ids::IDC_MV_TIMER)->text();
        repeat = FindControl<QCheckBox>(d, ids::IDC_MV_REPEAT)->isChecked();
        start = FindControl<QComboBox>(d, ids::IDC_MV_START)->currentText();
    });
    f.frame->OnBarCommand(child, ids::IDC_BAR_CONTINUOUS);
    QVERIFY(second.shown);
    QCOMPARE(speed, QStringLiteral("70"));
    QCOMPARE(timer, QStringLiteral("15"));
    QVERIFY(repeat);
    QCOMPARE(start, QStringLiteral("03"));
    // Neither opening leaves the link open after its dialog closes.
    QVERIFY(!f.session->IsLinkOpen());
}

void TestContinuous::pulledAdapterEndsCycle() {
#ifdef _WIN32
    QSKIP("the virtual controller sits behind an in-memory line here");
#else
    AppFixture f;
    // The plug-back below expects the adapter to return under the same name, so the test stops
    // here if that cannot be arranged.
    QVERIFY(f.UseStableName());
    Cycle cycle(f, {20000, 100});
    CMoveDlg dialog(f.session, &f.prompts, 0, cycle.points);
    dialog.show();
    Cycle::Set(dialog, 0, 1, QStringLiteral("10"), QStringLiteral("0"), true);
    Click(&dialog, ids::IDC_MV_GO);
    // Waits until a move is under way before the adapter is pulled.
    QTRY_VERIFY_WITH_TIMEOUT(cycle.c->Busy(), kMoveDeadlineMs);
    QVERIFY(f.frame->StatusDlgBar()->IsOnline());

    f.Unplug();
    // The cycle ends within one request's bound, far below the receive timeout.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Mode(), int{COperationDlg::kIdle}, 5000);
    // The status bar goes offline as well, and its error line names COM1.
    QTRY_VERIFY_WITH_TIMEOUT(!f.frame->StatusDlgBar()->IsOnline(), 5000);
    QCOMPARE(f.frame->StatusDlgBar()->Control(ids::IDC_STAT_ERROR_LINE)->text(),
             QStringLiteral("通信ポート COM1 が切断されました。アダプタの接続を確認して下さい。"));
    // GO is enabled again after the loss, so a new cycle can be started.
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDC_MV_GO)->isEnabled());

    // Back under the same name: the dialog's link opens again by itself.
    QVERIFY(f.Plug());
    QTRY_VERIFY_WITH_TIMEOUT(f.frame->StatusDlgBar()->IsOnline(), 5000);
    std::int32_t position = 0;
    // A position read on the session returns 0 once the link has reopened; the second
    // out-parameter is left as nullptr.
    QCOMPARE(f.session->ReadPosition(&position, nullptr), 0);
#endif
}

QTEST_MAIN(TestContinuous)
#include "tst_continuous.moc"
