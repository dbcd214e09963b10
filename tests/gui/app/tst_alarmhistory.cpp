// The alarm history: read from the controller and listed, skipping empty records; the two clearing
// commands behind the administrator password; a port that cannot be opened; a reply that is
// shorter than the history.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <functional>

#include "app/dlgbarframe.h"
#include "apptestkit.h"
#include "operation/alarmhistdlg.h"
#include "operation/maintenance.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"
#include "views/reportlist.h"

using namespace krn;
using namespace krn::test;
using namespace std::chrono_literals;

namespace {

// Each constant is matched against byte 2 of the frames sent to the controller (see
// CountRequests): one reads the alarm history, the other two clear the history and the running
// time.
constexpr std::uint8_t kReadHistory = 0x53;
constexpr std::uint8_t kClearHistory = 0x73;
constexpr std::uint8_t kClearRunTime = 0x74;

// The rows as "hours|minutes|code|message".
QStringList Rows(const CAlarmHistoryDlg* dialog) {
    // Rows reads every top-level item of the dialog's report list, four columns each. For example,
    // alarm 32 at a running time of 62 minutes gives "1|2|32|" followed by its message.
    QStringList out;
    const CReportList* list = dialog->List();
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = list->topLevelItem(row);
        QStringList cells;
        for (int column = 0; column < 4; ++column) {
            cells << item->text(column);
        }
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The controller at address 0 with these alarms in its history (the last one newest) at a running
// time of 1 h 02 min; none of them still active.
void SetHistory(AppFixture& f, const QList<int>& codes) {
    // A running time of 62 minutes is shown as 1 hour and 2 minutes, which is why every expected
    // row starts with "1|2|".
    krnsim::VirtualController* controller = f.bus->At(0);
    controller->SetRunTime(62min);
    for (int code : codes) {
        controller->RaiseAlarm(code);
    }
    // The alarms are raised in order and then cleared, so each one is kept in the history but none
    // is still active.
    controller->ClearAlarm();
    // Marks the session as having a detected controller, so the history flows start from that
    // state.
    f.session->SetDetectedState(CControllerSession::kDetected);
}

// Counts only frames sent to the controller (fromController false) that are at least 3 bytes long,
// so a short frame can never match. VersionRequests uses the same filter with its own command
// byte.
int CountRequests(AppFixture& f, std::uint8_t command) {
    int n = 0;
    for (const krnsim::FrameRecord& frame : f.bus->Frames()) {
        if (!frame.fromController && frame.bytes.size() >= 3 && frame.bytes[2] == command) {
            ++n;
        }
    }
    return n;
}

void Press(QWidget* parent, int id) {
    auto* button = FindControl<QPushButton>(parent, id);
    // A failed QVERIFY records the failure and returns from Press only; the calling test goes on.
    QVERIFY(button != nullptr);
    button->click();
}

}  // namespace

class TestAlarmHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test, so an address or setting saved by one test does not carry over into
    // the next.
    void init() { ClearSavedSettings(); }
    void rows_data();
    void rows();
    void shortReplyReadsOnlyWhatArrived();
    void wrongPasswordSendsNothing_data();
    void wrongPasswordSendsNothing();
    void clearing_data();
    void clearing();
    void failedClearingKeepsTheList_data();
    void failedClearingKeepsTheList();
    void failedReadShowsWhy_data();
    void failedReadShowsWhy();
    void portThatCannotOpen();
};

void TestAlarmHistory::rows_data() {
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QStringList>("rows");
    // With no alarms raised, the history stays empty and the dialog lists no rows at all.
    QTest::newRow("sixteen empty records") << QList<int>{} << QStringList{};
    QTest::newRow("code 32 in decimal with its text")
        << QList<int>{32} << QStringList{QStringLiteral("1|2|32|ソフトリミットオーバー")};
    QTest::newRow("a code without a text")
        << QList<int>{15} << QStringList{QStringLiteral("1|2|15|")};
    // Codes 35 and then 1 are raised, so 1 is the newest and is listed first.
    QTest::newRow("in the controller's order, newest first")
        << QList<int>{35, 1}
        << QStringList{QStringLiteral("1|2|1|オーバーロード"), QStringLiteral("1|2|35|原点未了")};
}

void TestAlarmHistory::rows() {
    QFETCH(QList<int>, codes);
    QFETCH(QStringList, rows);
    AppFixture f;
    SetHistory(f, codes);
    QStringList seen;
    QString title;
    // The action runs while the modal dialog is open, that is, inside trigger() below, so its
    // checks come before trigger() returns. A QVERIFY in it leaves only the lambda.
    WhenShown<CAlarmHistoryDlg> when([&](CAlarmHistoryDlg* dialog) {
        seen = Rows(dialog);
        title = dialog->windowTitle();
        // The link stays open, and polling on, while the dialog is shown.
        QVERIFY(f.session->IsLinkOpen());
    });
    // The menu action runs the whole flow before returning: it borrows the link, reads the
    // history, shows the dialog, then closes the link.
    f.frame->Action(ids::ID_SYSTEM_ALARM_HISTORY)->trigger();
    QVERIFY(when.shown);
    QCOMPARE(title, QStringLiteral("アラーム履歴"));
    QCOMPARE(seen, rows);
    // The history is read with one request: the dialog reuses the rows it was given and does not
    // read again.
    QCOMPARE(CountRequests(f, kReadHistory), 1);
    // The link was borrowed: closed again, and the progress window gone.
    QVERIFY(!f.session->IsLinkOpen());
    QVERIFY(f.frame->Progress() == nullptr);
}

void TestAlarmHistory::shortReplyReadsOnlyWhatArrived() {
    // A reply whose length byte announces two records: the rest of the buffer is not read,
    // whatever it holds.
    std::array<std::uint8_t, CAlarmHistoryDlg::kReplySize> reply{};
    // Every byte is 0x21 (33), so each whole record reads as minutes 33 and code 33, and the
    // two-byte hours field reads 0x2121, which is 8481.
    reply.fill(0x21);
    // The length byte is 15: two whole four-byte records give two rows, and the three bytes of the
    // third record give none.
    reply[0] = 4 + 2 * 4 + 3;  // two whole records and part of a third
    AppFixture f;
    // The dialog is built straight from a reply buffer, without the bus or the menu flow.
    CAlarmHistoryDlg dialog(reply.data(), f.session, &f.prompts, &f.choices);
    QCOMPARE(Rows(&dialog), (QStringList{QStringLiteral("8481|33|33|パルスオーバーフロー"),
                                         QStringLiteral("8481|33|33|パルスオーバーフロー")}));
    // A length of 2 leaves no room for any record, so the list stays empty even though the buffer
    // still holds 0x21 bytes.
    reply[0] = 2;  // shorter than any frame
    CAlarmHistoryDlg empty(reply.data(), f.session, &f.prompts, &f.choices);
    QVERIFY(Rows(&empty).isEmpty());
}

void TestAlarmHistory::wrongPasswordSendsNothing_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("password");
    // The password must match exactly: a change of letter case, an empty text or a trailing blank
    // is each refused. A cancelled dialog gives no message at all.
    QTest::newRow("letter case differs") << true << QStringLiteral("qrvkdlm47");
    QTest::newRow("empty") << true << QString();
    QTest::newRow("trailing blank") << true << QStringLiteral("QRVKDLM47 ");
    QTest::newRow("cancelled") << false << QStringLiteral("QRVKDLM47");
}

void TestAlarmHistory::wrongPasswordSendsNothing() {
    QFETCH(bool, ok);
    QFETCH(QString, password);
    AppFixture f;
    SetHistory(f, {32});
    f.choices.adminPassword = [&](QString* text) {
        *text = password;
        return ok;
    };
    QStringList rows;
    WhenShown<CAlarmHistoryDlg> when([&](CAlarmHistoryDlg* dialog) {
        // Clears what was seen so far, so only the prompts caused by the two presses are compared.
        f.prompts.seen.clear();
        Press(dialog, ids::IDC_ALARM_CLEAR_HISTORY);
        Press(dialog, ids::IDC_ALARM_CLEAR_RUN_TIME);
        rows = Rows(dialog);
    });
    // CMaintenance::ShowAlarmHistory reaches the same dialog as the menu action, with the frame as
    // its parent.
    CMaintenance(f.session, &f.prompts, &f.choices).ShowAlarmHistory(f.frame);
    QVERIFY(when.shown);
    const QString wrong = QStringLiteral("! 管理者パスワードが正しくありません。");
    // With OK pressed, each of the two presses shows one wrong-password warning. With the dialog
    // cancelled, nothing is shown.
    QCOMPARE(f.prompts.seen, (ok ? QStringList{wrong, wrong} : QStringList{}));
    QCOMPARE(CountRequests(f, kClearHistory) + CountRequests(f, kClearRunTime), 0);
    // The one listed alarm is still there: the list is unchanged, as no clearing happened.
    QCOMPARE(rows.size(), 1);
}

void TestAlarmHistory::clearing_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<int>("rowsAfter");
    // Clearing the history empties the list, while clearing the running time keeps both alarm
    // rows.
    QTest::newRow("history") << ids::IDC_ALARM_CLEAR_HISTORY << int{kClearHistory}
                             << QStringList{QStringLiteral(
                                                "? アラーム履歴を消去します。よろしいですか？"),
                                            QStringLiteral("i アラーム履歴を消去しました。")}
                             << 0;
    QTest::newRow("running time") << ids::IDC_ALARM_CLEAR_RUN_TIME << int{kClearRunTime}
                                  << QStringList{QStringLiteral(
                                                     "? 積算時間を消去します。よろしいですか？"),
                                                 QStringLiteral("i 積算時間を消去しました。")}
                                  << 2;
}

void TestAlarmHistory::clearing() {
    QFETCH(int, button);
    QFETCH(int, command);
    QFETCH(QStringList, prompts);
    QFETCH(int, rowsAfter);
    AppFixture f;
    SetHistory(f, {32, 35});
    // This is the password that every clearing test enters, and it is accepted.
    f.choices.adminPassword = [](QString* text) {
        *text = QStringLiteral("QRVKDLM47");
        return true;
    };
    QStringList rows;
    WhenShown<CAlarmHistoryDlg> when([&](CAlarmHistoryDlg* dialog) {
        f.prompts.seen.clear();
        Press(dialog, button);
        rows = Rows(dialog);
    });
    CMaintenance(f.session, &f.prompts, &f.choices).ShowAlarmHistory(f.frame);
    QVERIFY(when.shown);
    QCOMPARE(f.prompts.seen, prompts);
    // Each button sends its own command exactly once.
    QCOMPARE(CountRequests(f, static_cast<std::uint8_t>(command)), 1);
    QCOMPARE(rows.size(), rowsAfter);
    krnsim::VirtualController* controller = f.bus->At(0);
    if (command == kClearHistory) {
        // After the history is cleared, all 64 bytes of the controller's history read as zero.
        QCOMPARE(controller->AlarmHistory(), (std::array<std::uint8_t, 64>{}));
    } else {
        // The running time is set back below 62 minutes, while the alarm records stay in the
        // history.
        QVERIFY(controller->RunTime() < 62min);
        QVERIFY(controller->AlarmHistory()[3] != 0);
    }
    // The link is closed again afterwards, and the progress window is gone.
    QVERIFY(f.frame->Progress() == nullptr);
    QVERIFY(!f.session->IsLinkOpen());
}

void TestAlarmHistory::failedClearingKeepsTheList_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("errorLine");
    QTest::addColumn<QString>("reason");
    // When the controller does not answer, the timeout appears both on the status bar and in the
    // warning. When it refuses the command, the status bar stays empty and only the warning gives
    // the reason.
    QTest::newRow("no answer") << int(krnsim::Fault::Silence)
                               << QStringLiteral("受信タイムアウトエラーが発生しました。")
                               << QStringLiteral("受信タイムアウトエラーが発生しました。");
    // The controller refuses the command: nothing was cleared, so nothing is said to be.
    QTest::newRow("command error")
        << int(krnsim::Fault::CommandError) << QString()
        << QStringLiteral("コントローラがコマンドを受け付けませんでした。");
}

void TestAlarmHistory::failedClearingKeepsTheList() {
    QFETCH(int, fault);
    QFETCH(QString, errorLine);
    QFETCH(QString, reason);
    AppFixture f;
    SetHistory(f, {32});
    f.choices.adminPassword = [](QString* text) {
        *text = QStringLiteral("QRVKDLM47");
        return true;
    };
    QStringList rows;
    QString shownError;
    WhenShown<CAlarmHistoryDlg> when([&](CAlarmHistoryDlg* dialog) {
        f.prompts.seen.clear();
        // Until cleared: a poll cycle still under way may take the first faulty answer.
        f.bus->At(0)->SetFault(static_cast<krnsim::Fault>(fault), -1);
        Press(dialog, ids::IDC_ALARM_CLEAR_HISTORY);
        // The fault is cleared as soon as the press returns, so the reads that follow succeed.
        f.bus->At(0)->ClearFaults();
        rows = Rows(dialog);
        // The link is still open: the error shows on the status bar.
        QCoreApplication::sendPostedEvents(f.session);
        shownError = f.frame->StatusDlgBar()->Control(ids::IDC_STAT_ERROR_LINE)->text();
    });
    CMaintenance(f.session, &f.prompts, &f.choices).ShowAlarmHistory(f.frame);
    QVERIFY(when.shown);
    QCOMPARE(
        f.prompts.seen,
        (QStringList{QStringLiteral("? アラーム履歴を消去します。よろしいですか？"),
                     QStringLiteral("! アラーム履歴の消去でエラーが発生しました。\n") + reason}));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(shownError, errorLine);
    // The failed clearing left the controller's history as it was.
    QVERIFY(f.bus->At(0)->AlarmHistory()[3] != 0);
}

void TestAlarmHistory::failedReadShowsWhy_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no answer") << int(krnsim::Fault::Silence)
                               << QStringLiteral("受信タイムアウトエラーが発生しました。");
    QTest::newRow("command error")
        << int(krnsim::Fault::CommandError)
        << QStringLiteral("コントローラがコマンドを受け付けませんでした。");
}

void TestAlarmHistory::failedReadShowsWhy() {
    QFETCH(int, fault);
    QFETCH(QString, reason);
    AppFixture f;
    SetHistory(f, {32});
    // The fault is set before the flow starts, so the history read itself fails. It is cleared
    // only after ShowAlarmHistory returns.
    f.bus->At(0)->SetFault(static_cast<krnsim::Fault>(fault), -1);
    // The action is empty: the only thing checked is whether the dialog appeared.
    WhenShown<CAlarmHistoryDlg> when([](CAlarmHistoryDlg*) {});
    CMaintenance(f.session, &f.prompts, &f.choices).ShowAlarmHistory(f.frame);
    f.bus->At(0)->ClearFaults();
    // No window on a history that never came, but the reason it did not.
    QVERIFY(!when.shown);
    QCOMPARE(
        f.prompts.seen,
        QStringList{QStringLiteral("! アラーム履歴の読出しでエラーが発生しました。\n") + reason});
    QVERIFY(f.frame->Progress() == nullptr);
    QVERIFY(!f.session->IsLinkOpen());
}

void TestAlarmHistory::portThatCannotOpen() {
    AppFixture f;
    // A device path that does not exist, with the controller marked as detected, so the flow goes
    // straight to opening the port and fails there.
    f.session->SetPortDevice(QStringLiteral("COM1"), QStringLiteral("/nonexistent/tty"));
    f.session->SetDetectedState(CControllerSession::kDetected);
    WhenShown<CAlarmHistoryDlg> when([](CAlarmHistoryDlg*) {});
    f.frame->Action(ids::ID_SYSTEM_ALARM_HISTORY)->trigger();
    QVERIFY(!when.shown);
    // A single warning names both the logical port and the device path, and asks the user to check
    // the adapter and the port settings.
    QCOMPARE(f.prompts.seen,
             QStringList{QStringLiteral(
                 "! 通信ポート COM1 が開けません。\n"
                 "デバイス /nonexistent/tty "
                 "が見つかりません。アダプタの接続とポートの設定を確認して下さい。")});
    QVERIFY(f.frame->Progress() == nullptr);
    QVERIFY(!f.session->IsLinkOpen());
}

// QTEST_MAIN creates the application object and runs each private slot in turn, with init() before
// each one.
QTEST_MAIN(TestAlarmHistory)
#include "tst_alarmhistory.moc"
