// The system functions: the system dialog, resetting the controller's points or parameters and
// reading them back, and the timing adjustment that sets the program's enable wait and the
// controller's timing value together.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/childfrm.h"
#include "app/dlgbarchild.h"
#include "apptestkit.h"
#include "data/krnt20doc.h"
#include "link/serial.h"
#include "operation/monitordlg.h"
#include "operation/systemdlg.h"
#include "operation/timingadjustdlg.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

using namespace krn;
using namespace krn::test;

namespace {

// Command bytes, as they appear first in each request returned by Requests.
constexpr std::uint8_t kReadParam = 0x43;
constexpr std::uint8_t kReadPoints = 0x50;
constexpr std::uint8_t kReadParams = 0x51;
constexpr std::uint8_t kWriteParam = 0x62;
constexpr std::uint8_t kInitPoints = 0x71;
constexpr std::uint8_t kInitParams = 0x72;
// Parameter index of the timing value. As a byte it is 0x15, the second byte of the timing write
// request in adjustTiming.
constexpr int kCommTiming = 21;

// The port of the tests that cannot open is missing, and the warning says so.
const QString kPortWarning = QStringLiteral(
    "! 通信ポート COM1 が開けません。\nデバイス /nonexistent/tty "
    "が見つかりません。アダプタの接続とポートの設定を確認して下さい。");
// Asked before a points reset. The tests expect it as the first prompt whenever the points action
// runs.
const QString kPointsQuestion =
    QStringLiteral("? ポイントデータを全て初期化します。よろしいですか？");
// Shown after a timing adjustment succeeds, and also after a program-only one, which sends
// nothing.
const QString kTimingDone = QStringLiteral("i タイミング調整値の設定が完了しました。");

// A document window of type A20-L3 whose controller counts as detected.
CChildFrame* DetectedDocumentWindow(AppFixture& f) {
    // Answers the startup and type-selection choices that creating a new file asks for; 111 is the
    // type the later tests find offered.
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.choices.selectType = [](qint32* code) {
        *code = 111;
        return true;
    };
    // Creating the file raises choices, prompts and bus traffic of its own.
    f.app->OnFileNew();
    // Marks the controller as detected, so the system actions work on this window.
    f.session->SetDetectedState(CControllerSession::kDetected);
    // Recording starts empty, so a test sees only the calls, prompts and frames of its own action.
    f.choices.calls.clear();
    f.prompts.seen.clear();
    f.bus->ClearFrames();
    return f.frame->ActiveChildFrame();
}

constexpr std::uint8_t kPollPosition = 0x41;
constexpr std::uint8_t kPollIo = 0x52;

// The requests the bus saw, each as its command byte followed by its payload. Polls are left
// out: polling comes back on at the end of a read while the link is still open.
QList<QByteArray> Requests(AppFixture& f) {
    // Only frames the program sent count, at least four bytes long. Each frame is cut to drop its
    // first two bytes and its last one, leaving the command byte and payload.
    QList<QByteArray> out;
    for (const krnsim::FrameRecord& frame : f.bus->Frames()) {
        if (!frame.fromController && frame.bytes.size() >= 4 && frame.bytes[2] != kPollPosition &&
            frame.bytes[2] != kPollIo) {
            out << QByteArray(reinterpret_cast<const char*>(frame.bytes.data()) + 2,
                              static_cast<qsizetype>(frame.bytes.size()) - 3);
        }
    }
    return out;
}

QList<int> Commands(AppFixture& f) {
    QList<int> out;
    for (const QByteArray& request : Requests(f)) {
        // The command byte as an unsigned value, so bytes above 0x7F are not compared as negative
        // numbers.
        out << static_cast<std::uint8_t>(request[0]);
    }
    return out;
}

void Press(QWidget* parent, int id) {
    auto* button = FindControl<QPushButton>(parent, id);
    // A missing or disabled button fails the test here; QVERIFY returns only from this helper, so
    // the caller goes on.
    QVERIFY(button != nullptr);
    QVERIFY(button->isEnabled());
    button->click();
}

// A point with a mode, so that an emptied table shows.
void FillPoints(CKrnT20Doc* doc) {
    // Sets every point, so any point still set after a reset shows that the reset left it.
    for (CPointData& point : doc->points) {
        point.mode = 'A';
        point.moveAmount = 123;
    }
}

// True only if every point's mode is the empty mode; also true for a table with no points.
bool AllPointsEmpty(const CKrnT20Doc* doc) {
    return std::all_of(doc->points.begin(), doc->points.end(),
                       [](const CPointData& p) { return p.mode == kEmptyMode; });
}

// Each value is turned into a fault by Break. The data rows carry it as an int.
enum class Failure { NoAnswer, CommandError, PortUnavailable };

void Break(AppFixture& f, Failure failure) {
    switch (failure) {
        case Failure::NoAnswer:
            // Faults only the first simulated controller on the bus.
            f.bus->At(0)->SetFault(krnsim::Fault::Silence, -1);
            break;
        case Failure::CommandError:
            f.bus->At(0)->SetFault(krnsim::Fault::CommandError, -1);
            break;
        case Failure::PortUnavailable:
            // Points the session at a device path that does not exist, so opening the port fails
            // before any frame is sent; the warning names both values.
            f.session->SetPortDevice(QStringLiteral("COM1"), QStringLiteral("/nonexistent/tty"));
            break;
    }
}

}  // namespace

class TestSystem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function, so a setting saved by one test cannot show up in another.
    void init() { ClearSavedSettings(); }
    void initParametersDeclinedSendsNothing_data();
    void initParametersDeclinedSendsNothing();
    void initParameters();
    void initPoints();
    void initFailureChangesNothing_data();
    void initFailureChangesNothing();
    void readBackFailure_data();
    void readBackFailure();
    void systemDialog_data();
    void systemDialog();
    void timingDialogChecks_data();
    void timingDialogChecks();
    void timingEditsTakeDigitsOnly();
    void adjustmentRefusedWhileOnline();
    void adjustTiming_data();
    void adjustTiming();
    void enableWaitIsBoundedOnTheLine_data();
    void enableWaitIsBoundedOnTheLine();
};

void TestSystem::initParametersDeclinedSendsNothing_data() {
    QTest::addColumn<bool>("typeChosen");
    QTest::addColumn<QStringList>("prompts");
    QTest::newRow("type selection cancelled") << false << QStringList{};
    QTest::newRow("question answered No")
        << true
        << QStringList{QStringLiteral(
               "? アクチュエータタイプ A42 でパラメータを初期化します。よろしいですか？")};
}

// Whether the type is cancelled or the question declined, no frame may go out and the link must
// stay closed.
void TestSystem::initParametersDeclinedSendsNothing() {
    QFETCH(bool, typeChosen);
    QFETCH(QStringList, prompts);
    AppFixture f;
    DetectedDocumentWindow(f);
    // Chooses type 130, unlike the document's, so the question shows the chosen type.
    f.choices.selectType = [&](qint32* code) {
        *code = 130;
        return typeChosen;
    };
    // One scripted answer: No to the reset question. The cancelled row never asks, so the answer
    // goes unused.
    f.prompts.answers = {false};
    f.frame->Action(ids::ID_SYSTEM_INIT_PARAMS)->trigger();
    // The choice is asked exactly once, so no second selection follows a cancel.
    QCOMPARE(f.choices.calls, QStringList{QStringLiteral("type")});
    QCOMPARE(f.prompts.seen, prompts);
    QVERIFY(f.bus->Frames().empty());
    QVERIFY(!f.session->IsLinkOpen());
}

void TestSystem::initParameters() {
    AppFixture f;
    CChildFrame* window = DetectedDocumentWindow(f);
    CKrnT20Doc* doc = window->GetDocument();
    // -1 cannot be a type code, so a callback that never ran is detected.
    qint32 offered = -1;
    f.choices.selectType = [&](qint32* code) {
        offered = *code;
        *code = 310;  // above 255: the high byte of the code counts
        return true;
    };
    // Set before the reset, to show that reading the parameters back clears the flag.
    f.session->SetParamsUnwritten(true);
    f.frame->Action(ids::ID_SYSTEM_INIT_PARAMS)->trigger();
    // The type offered is the document's current one, set when the window was made.
    QCOMPARE(offered, 111);
    QCOMPARE(f.prompts.seen,
             (QStringList{QStringLiteral("? アクチュエータタイプ D(E)20 でパラメータを初期化"
                                         "します。よろしいですか？"),
                          QStringLiteral("i パラメータの初期化を完了しました。")}));
    const QList<QByteArray> requests = Requests(f);
    QCOMPARE(requests.size(), 2);
    // The reset request is command 0x72 followed by the type code, low byte first: 310 gives 0x36
    // 0x01.
    QCOMPARE(requests[0], QByteArray("\x72\x36\x01", 3));
    QCOMPARE(static_cast<std::uint8_t>(requests[1][0]), kReadParams);
    // The link was borrowed for the command and the read, and is closed again.
    QVERIFY(!f.session->IsLinkOpen());
    QVERIFY(f.frame->Progress() == nullptr);
    // The document holds what the controller now holds.
    QCOMPARE(doc->params[ACTUATOR_CODE], 310);
    // The simulated controller stores the low byte 0x36 first in its parameter block.
    QCOMPARE(int{f.bus->At(0)->ParamBlock()[0]}, 0x36);
    QVERIFY(!f.session->ParamsUnwritten());
}

void TestSystem::initPoints() {
    AppFixture f;
    CKrnT20Doc* doc = DetectedDocumentWindow(f)->GetDocument();
    FillPoints(doc);
    f.session->SetPointsUnwritten(true);
    // A record for point 3 with mode 'A', so the controller holds a point the reset must clear.
    std::array<std::uint8_t, 16> record{};
    record[0] = 3;
    record[1] = 'A';
    f.bus->At(0)->SetPointRecord(3, record);
    f.frame->Action(ids::ID_SYSTEM_INIT_POINTS)->trigger();
    QCOMPARE(f.prompts.seen,
             (QStringList{kPointsQuestion, QStringLiteral("i ポイントデータの初期化を"
                                                          "完了しました。")}));
    const QList<int> commands = Commands(f);
    // At least the reset and one read; more reads may follow, so only the first two are checked.
    QVERIFY(commands.size() >= 2);
    QCOMPARE(commands[0], int{kInitPoints});
    QCOMPARE(commands[1], int{kReadPoints});
    // The document was refilled from what the controller sent back after the reset.
    QVERIFY(AllPointsEmpty(doc));
    QVERIFY(f.bus->At(0)->PointRecord(3) != record);
    // Unlike the parameters case, the points flag is expected to remain set after the read-back.
    QVERIFY(f.session->PointsUnwritten());
    QVERIFY(!f.session->IsLinkOpen());
    QVERIFY(f.frame->Progress() == nullptr);
}

void TestSystem::initFailureChangesNothing_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("prompts");
    const QString paramsQuestion = QStringLiteral(
        "? アクチュエータタイプ A20-L3 でパラメータを初期化します。よろしいですか？");
    // Two rows per failure, six in all. Each holds the question, then that failure's warning.
    for (const auto& [name, failure] : {std::pair{"no answer", Failure::NoAnswer},
                                        std::pair{"command error", Failure::CommandError},
                                        std::pair{"port unavailable", Failure::PortUnavailable}}) {
        QStringList points{kPointsQuestion};
        QStringList params{paramsQuestion};
        // A failure is said with its reason: the link is closed again before the status bar
        // could show it.
        const QString reason =
            failure == Failure::NoAnswer
                ? QStringLiteral("\n受信タイムアウトエラーが発生しました。")
                : QStringLiteral("\nコントローラがコマンドを受け付けませんでした。");
        // When the port cannot open, the port warning is the only message and no reason line
        // follows.
        if (failure == Failure::PortUnavailable) {
            points << kPortWarning;
            params << kPortWarning;
        } else {
            points << QStringLiteral("! ポイントデータの初期化でエラーが発生しました。") + reason;
            params << QStringLiteral("! パラメータの初期化でエラーが発生しました。") + reason;
        }
        // addRow names each row from its format, e.g. "points, no answer".
        QTest::addRow("points, %s", name) << int{kInitPoints} << int(failure) << points;
        QTest::addRow("parameters, %s", name) << int{kInitParams} << int(failure) << params;
    }
}

void TestSystem::initFailureChangesNothing() {
    QFETCH(int, command);
    QFETCH(int, failure);
    QFETCH(QStringList, prompts);
    AppFixture f;
    CKrnT20Doc* doc = DetectedDocumentWindow(f)->GetDocument();
    // Accepts the offered code unchanged (111), so the question names the document's type as in
    // the data.
    f.choices.selectType = [](qint32*) { return true; };
    FillPoints(doc);
    // A marker value: a read-back that reached the document would overwrite it.
    doc->params[COMMTIMING] = 77;
    // Taken after the marker is set, so only changes made by the action itself count.
    const bool wasModified = doc->IsModified();
    Break(f, static_cast<Failure>(failure));
    f.frame
        ->Action(command == kInitPoints ? ids::ID_SYSTEM_INIT_POINTS : ids::ID_SYSTEM_INIT_PARAMS)
        ->trigger();
    f.bus->At(0)->ClearFaults();
    // Neither success nor a read-back warning: the command's own failure.
    QCOMPARE(f.prompts.seen, prompts);
    const QList<int> commands = Commands(f);
    QVERIFY(!commands.contains(kReadPoints) && !commands.contains(kReadParams));
    // The command is on the wire for both controller faults, but never when the port cannot open.
    QCOMPARE(commands.contains(command), failure != int(Failure::PortUnavailable));
    // The fill from FillPoints survives, so nothing was emptied.
    QCOMPARE(doc->points[0].mode, quint32{'A'});
    QCOMPARE(doc->params[COMMTIMING], 77);
    QCOMPARE(doc->IsModified(), wasModified);
    QVERIFY(!f.session->IsLinkOpen());
}

void TestSystem::readBackFailure_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("pointsEmptied");
    // For points, pointsEmptied is true: the points are expected emptied even though the read
    // failed. For parameters the marker stays.
    QTest::newRow("points") << int{kInitPoints}
                            << QStringLiteral("! ポイントデータの読出しでエラーが発生しました。")
                            << true;
    QTest::newRow("parameters") << int{kInitParams}
                                << QStringLiteral("! パラメータの読出しでエラーが発生しました。")
                                << false;
}

void TestSystem::readBackFailure() {
    QFETCH(int, command);
    QFETCH(QString, warning);
    QFETCH(bool, pointsEmptied);
    AppFixture f;
    CKrnT20Doc* doc = DetectedDocumentWindow(f)->GetDocument();
    f.choices.selectType = [](qint32*) { return true; };
    FillPoints(doc);
    doc->params[COMMTIMING] = 77;
    // The controller falls silent once the reset is done: the read's progress window is the
    // first window shown after it.
    QTimer silence;
    // With interval 0, the timer fires whenever an event loop runs during the action. It checks
    // for the progress window and stops at its first sighting.
    silence.setInterval(0);
    QObject::connect(&silence, &QTimer::timeout, [&] {
        if (f.frame->Progress() != nullptr) {
            // Silence only from here on: the reset was already answered, and the read that follows
            // is not.
            f.bus->At(0)->SetFault(krnsim::Fault::Silence, -1);
            silence.stop();
        }
    });
    silence.start();
    f.frame
        ->Action(command == kInitPoints ? ids::ID_SYSTEM_INIT_POINTS : ids::ID_SYSTEM_INIT_PARAMS)
        ->trigger();
    f.bus->At(0)->ClearFaults();
    // The reset question, then the read warning; no success message in between.
    QCOMPARE(f.prompts.seen.size(), 2);
    QCOMPARE(f.prompts.seen[1], warning);
    // The reset command went out first, before the failed read.
    QCOMPARE(Commands(f).first(), command);
    // The reset itself went through: the document's points match the controller's empty ones.
    QCOMPARE(AllPointsEmpty(doc), pointsEmptied);
    // The parameter read failed, so the marker from before is still in the document.
    QCOMPARE(doc->params[COMMTIMING], 77);
    QVERIFY(!f.session->IsLinkOpen());
}

void TestSystem::systemDialog_data() {
    QTest::addColumn<bool>("online");
    QTest::newRow("link closed") << false;
    QTest::newRow("I/O monitor holds the link") << true;
}

// The dialog must show the controller's address at the time it opened. Port and timing setup must
// be disabled while the I/O monitor holds the link.
void TestSystem::systemDialog() {
    QFETCH(bool, online);
    AppFixture f;
    CChildFrame* window = DetectedDocumentWindow(f);
    // 0x0A is expected as "0A": two upper-case hex digits.
    f.session->SetAddress(0x0A);
    if (online) {
        // The I/O monitor keeps the link open while the dialog is shown.
        f.frame->Connection()->OnIoMonitor();
        QVERIFY(f.session->IsLinkOpen());
    }
    QString title;
    QString address;
    // Start values match the expectation, so the checks below depend on when.shown passing.
    bool portEnabled = !online;
    bool timingEnabled = !online;
    QStringList buttons;
    WhenShown<CSystemDlg> when([&](CSystemDlg* dialog) {
        title = dialog->windowTitle();
        // Another address chosen meanwhile does not change what the dialog shows.
        f.session->SetAddress(3);
        address = FindControl<QLabel>(dialog, ids::IDC_SYS_ADDRESS)->text();
        portEnabled = FindControl<QPushButton>(dialog, ids::IDC_SYS_PORT)->isEnabled();
        timingEnabled = FindControl<QPushButton>(dialog, ids::IDC_SYS_TIMING)->isEnabled();
        for (int id :
             {ids::IDC_SYS_INIT_POINTS, ids::IDC_SYS_INIT_PARAMS, ids::IDC_SYS_ALARM_HISTORY,
              ids::IDC_SYS_PORT, ids::IDC_SYS_TIMING, ids::IDOK}) {
            buttons << FindControl<QPushButton>(dialog, id)->text();
        }
        // Its reset runs like the menu's.
        f.prompts.answers = {false};
        // Answered No, so the reset asks its question and then sends nothing.
        Press(dialog, ids::IDC_SYS_INIT_POINTS);
    });
    Press(window->Bar(), ids::IDC_BAR_SYSTEM);
    QVERIFY(when.shown);
    QCOMPARE(title, QStringLiteral("システム"));
    QCOMPARE(address, QStringLiteral("0A"));
    QCOMPARE(portEnabled, !online);
    QCOMPARE(timingEnabled, !online);
    QCOMPARE(
        buttons,
        (QStringList{QStringLiteral("ポイントデータの初期化"), QStringLiteral("パラメータの初期化"),
                     QStringLiteral("アラーム履歴の表示"), QStringLiteral("通信ポート設定"),
                     QStringLiteral("タイミング調整"), QStringLiteral("閉じる")}));
    // Exactly the reset question: opening the dialog itself asks nothing.
    QCOMPARE(f.prompts.seen, QStringList{kPointsQuestion});
    QVERIFY(!Commands(f).contains(kInitPoints));
}

// Each row gives the button pressed, both typed values, the answer to any question, the prompts
// expected and whether the dialog closes accepted.
void TestSystem::timingDialogChecks_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("pc");
    QTest::addColumn<QString>("controller");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<bool>("accepted");
    const QString pcRange = QStringLiteral("! サポートソフトの設定値が有効範囲を超えています");
    const QString ctrlRange = QStringLiteral("! コントローラの設定値が有効範囲を超えています");
    const QString smaller = QStringLiteral(
        "!? コントローラ設定値がサポートソフト設定値よりも小さくなっています\n"
        "応答エラーになる可能性があります。設定しますか？");
    // Set runs the range checks and the comparison; the program-only button below skips them.
    const int set = ids::IDOK;
    // The program's value may be 10..150, the controller's 5..200.
    QTest::newRow("program's value above its range")
        << set << "151"
        << "160" << true << QStringList{pcRange} << false;
    QTest::newRow("program's value below its range")
        << set << "0"
        << "160" << true << QStringList{pcRange} << false;
    QTest::newRow("both outside: the program's is told")
        << set << "9"
        << "201" << true << QStringList{pcRange} << false;
    QTest::newRow("controller's value outside its range")
        << set << "10"
        << "4" << true << QStringList{ctrlRange} << false;
    QTest::newRow("equal values pass without the question")
        << set << "150"
        << "150" << true << QStringList{} << true;
    QTest::newRow("controller's smaller, set anyway")
        << set << "150"
        << "149" << true << QStringList{smaller} << true;
    QTest::newRow("controller's smaller, No keeps the dialog")
        << set << "150"
        << "149" << false << QStringList{smaller} << false;
    // Program-only takes 99999 though it is far above 150, with no prompt.
    QTest::newRow("program only: taken as typed") << ids::IDC_TUNING_SOFT_ONLY << "99999"
                                                  << "15" << true << QStringList{} << true;
}

void TestSystem::timingEditsTakeDigitsOnly() {
    // Whole milliseconds: a sign or a point would be a value nobody meant ("-5" was saved once).
    ScriptedPrompts scripted;
    CTimingAdjustDlg dialog({QStringLiteral("1"), QStringLiteral("2"), false}, TimingBounds{},
                            &scripted);
    dialog.show();
    // Both edits must filter the same way.
    for (int id : {ids::IDC_TUNING_PC, ids::IDC_TUNING_CONTROLLER}) {
        auto* edit = FindControl<QLineEdit>(&dialog, id);
        // Empties the start values "1" and "2" so only the typed keys count.
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("-1.50"));
        QCOMPARE(edit->text(), QStringLiteral("150"));
    }
}

void TestSystem::timingDialogChecks() {
    QFETCH(int, button);
    QFETCH(QString, pc);
    QFETCH(QString, controller);
    QFETCH(bool, answer);
    QFETCH(QStringList, prompts);
    QFETCH(bool, accepted);
    ScriptedPrompts scripted;
    scripted.answers = {answer};
    // The bounds the rows assume: program 10..150, controller 5..200.
    TimingBounds bounds;
    bounds.enableMin = 10;
    bounds.enableMax = 150;
    bounds.timingMin = 5;
    bounds.timingMax = 200;
    CTimingAdjustDlg dialog({QStringLiteral("1"), QStringLiteral("2"), false}, bounds, &scripted);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("タイミング調整"));
    QCOMPARE(FindControl<QLabel>(&dialog, ids::IDC_TUNING_PC_RANGE)->text(),
             QStringLiteral("mSec (10～150)"));
    QCOMPARE(FindControl<QLabel>(&dialog, ids::IDC_TUNING_CTRL_RANGE)->text(),
             QStringLiteral("mSec (5～200)"));
    // Cancel is the default button, so Enter does not set values by accident.
    QVERIFY(FindControl<QPushButton>(&dialog, ids::IDCANCEL)->isDefault());
    FindControl<QLineEdit>(&dialog, ids::IDC_TUNING_PC)->setText(pc);
    FindControl<QLineEdit>(&dialog, ids::IDC_TUNING_CONTROLLER)->setText(controller);
    Press(&dialog, button);
    QCOMPARE(scripted.seen, prompts);
    // A closed dialog counts as accepted. A range warning, or No to the question, leaves it open.
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    // Values holds the texts as typed even when the dialog was not accepted, along with which
    // button chose the mode.
    const TimingAdjustment values = dialog.Values();
    QCOMPARE(values.pcText, pc);
    QCOMPARE(values.controllerText, controller);
    QCOMPARE(values.pcOnly, button == ids::IDC_TUNING_SOFT_ONLY);
}

void TestSystem::adjustmentRefusedWhileOnline() {
    AppFixture f;
    CChildFrame* window = DetectedDocumentWindow(f);
    // The I/O monitor opens the link, which blocks tuning.
    Press(window->Bar(), ids::IDC_BAR_IO_MONITOR);
    QVERIFY(f.session->IsLinkOpen());
    Press(window->Bar(), ids::IDC_BAR_TUNING);
    QCOMPARE(f.prompts.seen, QStringList{QStringLiteral(
                                 "! 通信中はタイミング調整を行えません。I/Oモニタ表示中の場合は"
                                 "終了させて下さい。")});
    // Refused before asking: the timing dialog is never requested and no parameter is written.
    QVERIFY(!f.choices.calls.contains(QStringLiteral("timing")));
    QVERIFY(!Commands(f).contains(kWriteParam));
}

void TestSystem::adjustTiming_data() {
    // Before: enable wait 5, the document's timing value 33; the dialog gives 40 for the
    // controller.
    QTest::addColumn<bool>("pcOnly");
    QTest::addColumn<QString>("pc");
    QTest::addColumn<int>("fault");      // -1: none
    QTest::addColumn<int>("heldValue");  // -1: the controller takes what is written
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("enableWait");  // afterwards
    QTest::addColumn<int>("commTiming");  // the document's, afterwards
    QTest::addColumn<QList<int>>("commands");
    // A write and then a read of the timing parameter, the order Commands must show.
    const QList<int> writeAndRead{kWriteParam, kReadParam};
    // Program-only saves -7 as typed and leaves the document's 33; no request is sent.
    QTest::newRow("program only, outside its range, as typed")
        << true << "-7" << -1 << -1 << kTimingDone << -7 << 33 << QList<int>{};
    QTest::newRow("written and read back")
        << false << "20" << -1 << -1 << kTimingDone << 20 << 40 << writeAndRead;
    // The controller keeps 99 whatever is written, so the read back differs from 40. Both values
    // return to their before state: 5 and 33.
    QTest::newRow("read back differs")
        << false << "20" << -1 << 99 << QStringLiteral("! タイミング調整値が不一致です。") << 5
        << 33 << writeAndRead;
    const QString writeFailed =
        QStringLiteral("! X軸タイミング調整値の書込みでエラーが発生しました。");
    // A failure says why on its second line.
    QTest::newRow("write not answered")
        << false << "20" << int(krnsim::Fault::Silence) << -1
        << writeFailed + QStringLiteral("\n受信タイムアウトエラーが発生しました。") << 5 << 33
        << QList<int>{kWriteParam};
    QTest::newRow("write refused")
        << false << "20" << int(krnsim::Fault::CommandError) << -1
        << writeFailed + QStringLiteral("\nコントローラがコマンドを受け付けませんでした。") << 5
        << 33 << QList<int>{kWriteParam};
}

// One adjustment through the bar button, checking what the dialog is offered, the messages, the
// requests and where each value ends up.
void TestSystem::adjustTiming() {
    QFETCH(bool, pcOnly);
    QFETCH(QString, pc);
    QFETCH(int, fault);
    QFETCH(int, heldValue);
    QFETCH(QString, message);
    QFETCH(int, enableWait);
    QFETCH(int, commTiming);
    QFETCH(QList<int>, commands);
    AppFixture f;
    CChildFrame* window = DetectedDocumentWindow(f);
    CKrnT20Doc* doc = window->GetDocument();
    // Enable wait 5 and timing 33 are the values the dialog must offer as text.
    LinkSettings settings = f.session->Settings();
    settings.enableWait = 5;
    f.session->ApplySettings(settings, {});
    doc->params[COMMTIMING] = 33;
    if (fault >= 0) {
        f.bus->At(0)->SetFault(static_cast<krnsim::Fault>(fault), -1);
    }
    if (heldValue >= 0) {
        // The controller answers reads of parameter 21 with this value, whatever was written.
        f.bus->At(0)->HoldParamWord(kCommTiming, heldValue);
    }
    TimingAdjustment offered;
    TimingBounds bounds;
    // Records what the dialog was given, then returns the row's program value and 40 for the
    // controller.
    f.choices.timingAdjustment = [&](const TimingBounds& b, TimingAdjustment* values) {
        offered = *values;
        bounds = b;
        *values = {pc, QStringLiteral("40"), pcOnly};
        return true;
    };
    Press(window->Bar(), ids::IDC_BAR_TUNING);
    QCOMPARE(offered.pcText, QStringLiteral("5"));
    QCOMPARE(offered.controllerText, QStringLiteral("33"));
    // The dialog's bounds come from the session.
    QVERIFY(bounds == f.session->timingBounds);
    QCOMPARE(f.prompts.seen, QStringList{message});
    QCOMPARE(Commands(f), commands);
    if (!commands.isEmpty()) {
        // The write request: 0x62, parameter 21 (0x15), then 40 low byte first (0x28 0x00).
        QCOMPARE(Requests(f)[0], QByteArray("\x62\x15\x28\x00", 4));
    }
    // Only a write that is answered and read back intact keeps the new enable wait. Program-only
    // keeps it as typed, even -7.
    QCOMPARE(f.session->EnableWait(), enableWait);
    // Saved whenever it was set, and saved again when it went back.
    const bool written = pcOnly || fault < 0;
    // -1 means never saved. The differing read-back saved 20 and then 5, so 5 is stored.
    QCOMPARE(SavedSetting("EnableWait"), written ? f.session->EnableWait() : -1);
    // The document takes 40 only when the read back confirms it.
    QCOMPARE(doc->params[COMMTIMING], commTiming);
    QVERIFY(!f.session->IsLinkOpen());
}

// The enable wait as set and as used on the line.
void TestSystem::enableWaitIsBoundedOnTheLine_data() {
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("applied");
    // A negative setting, as program-only can save (-7 above), is applied as 0.
    QTest::newRow("negative") << -7 << 0;
    QTest::newRow("ordinary") << 150 << 150;
    // Any value above the maximum is cut to kMaxEnableWaitMs.
    QTest::newRow("absurd") << 999999999 << CSerial::kMaxEnableWaitMs;
}

void TestSystem::enableWaitIsBoundedOnTheLine() {
    QFETCH(int, setting);
    QFETCH(int, applied);
    // A static function, so no port or fixture is needed.
    QCOMPARE(CSerial::AppliedEnableWait(setting), applied);
}

// Generates main() for these slots; the moc include compiles the Q_OBJECT class declared in this
// file.
QTEST_MAIN(TestSystem)
#include "tst_system.moc"
