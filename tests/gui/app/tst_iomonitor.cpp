// The I/O monitor: opened from a document window's "I/O表示" button it holds the link open and
// fills from the polling; hiding keeps it, closing takes the program offline. Its indicators
// repaint only where a line changed, and the position shows only after the origin return.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/childfrm.h"
#include "app/dlgbarchild.h"
#include "app/dlgbarframe.h"
#include "apptestkit.h"
#include "data/krnt20doc.h"
#include "data/paramdata.h"
#include "operation/monitordlg.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

using namespace krn;
using namespace krn::test;

namespace {

// A document window whose controller counts as detected, so that its controller buttons work.
CChildFrame* DetectedDocumentWindow(AppFixture& f) {
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.choices.selectType = [](qint32* code) {
        *code = 111;
        return true;
    };
    f.app->OnFileNew();
    f.session->SetDetectedState(CControllerSession::kDetected);
    return f.frame->ActiveChildFrame();
}

void Press(QWidget* parent, int id) {
    auto* button = FindControl<QPushButton>(parent, id);
    QVERIFY(button != nullptr);
    QVERIFY(button->isEnabled());
    button->click();
}

QString ErrorLine(AppFixture& f) {
    return f.frame->StatusDlgBar()->Control(ids::IDC_STAT_ERROR_LINE)->text();
}

// Every indicator's control number, byte 0 bit 0 first.
QList<int> AllLamps() {
    QList<int> out;
    for (int first : {ids::IDC_MON_INPUT0, ids::IDC_MON_OUTPUT0, ids::IDC_MON_LED0}) {
        for (int bit = 0; bit < 8; ++bit) {
            out << first + bit;
        }
    }
    return out;
}

}  // namespace

class TestIoMonitor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ClearSavedSettings(); }
    void openHideReopenKeepsState();
    void changedLinesOnlyAreRepainted_data();
    void changedLinesOnlyAreRepainted();
    void positionNeedsOriginReturn_data();
    void positionNeedsOriginReturn();
    void ignoresMessagesWhileTheLinkIsClosed();
    void closingTakesTheProgramOffline_data();
    void closingTakesTheProgramOffline();
    void hiddenMonitorStaysWithinReach();
    void portThatCannotOpen();
    void pulledAdapterGoesOfflineAndBack();
    void deviceServerOnTheNetwork();
};

void TestIoMonitor::openHideReopenKeepsState() {
    AppFixture f({0x0A});
    f.session->SetAddress(0x0A);
    f.bus->At(0x0A)->SetInputs(0x15);
    CChildFrame* window = DetectedDocumentWindow(f);
    Press(window->Bar(), ids::IDC_BAR_IO_MONITOR);

    QPointer<CMonitorDlg> monitor = f.frame->Connection()->Monitor();
    QVERIFY(monitor != nullptr);
    QVERIFY(monitor->isVisible());
    QCOMPARE(monitor->windowTitle(), QStringLiteral("コントローラI/O"));
    QVERIFY(f.session->IsLinkOpen());
    QVERIFY(f.frame->StatusDlgBar()->IsOnline());
    QCOMPARE(FindControl<QLabel>(monitor, ids::IDC_MON_ADDRESS)->text(), QStringLiteral("0A"));
    // The polling fills it: POSI0, POSI2 and POSI4 on.
    QTRY_COMPARE(monitor->StateByte(0), std::uint8_t{0x15});
    QCOMPARE(monitor->LampColor(ids::IDC_MON_INPUT0), CMonitorDlg::kGreen);
    QCOMPARE(monitor->LampColor(ids::IDC_MON_INPUT0 + 1), CMonitorDlg::kWhite);
    // The unused output line is there but not shown.
    QVERIFY(monitor->Lamp(ids::IDC_MON_OUTPUT0 + 7)->isHidden());

    // While the monitor holds the link, the address list is locked and the detection refuses.
    QVERIFY(!window->Bar()->Control(ids::IDC_ADDRESS)->isEnabled());
    f.frame->Connection()->DetectionCheck();
    QCOMPARE(f.prompts.seen.constLast(),
             QStringLiteral(
                 "! 通信中は接続検出を行えません。I/Oモニタ表示中の場合は終了させて下さい。"));

    // Hidden and shown again, twice: it comes back where the user left it.
    const QPoint place(120, 90);
    monitor->move(place);
    for (int time = 0; time < 2; ++time) {
        Press(monitor, ids::IDC_MON_HIDE);
        QVERIFY(monitor != nullptr);
        QVERIFY(!monitor->isVisible());
        QVERIFY(f.session->IsLinkOpen());

        Press(window->Bar(), ids::IDC_BAR_IO_MONITOR);
        QCOMPARE(f.frame->Connection()->Monitor(), monitor.data());
        QVERIFY(monitor->isVisible());
        QCOMPARE(monitor->pos(), place);
    }
    QCOMPARE(monitor->StateByte(0), std::uint8_t{0x15});
    QCOMPARE(monitor->LampColor(ids::IDC_MON_INPUT0), CMonitorDlg::kGreen);
    // The fixture's end destroys the main window with the monitor still open.
}

void TestIoMonitor::changedLinesOnlyAreRepainted_data() {
    QTest::addColumn<QList<int>>("updates");  // lParams of UM_IO_STATUS, in order
    QTest::addColumn<int>("repainted");       // by the last update
    QTest::addColumn<int>("mask0");
    QTest::addColumn<int>("mask1");
    QTest::addColumn<int>("mask2");
    QTest::newRow("all on after the opening state")
        << QList<int>{0xFFFFFF} << 24 << 0xFF << 0xFF << 0xFF;
    QTest::newRow("all off after all on, the hidden line included")
        << QList<int>{0xFFFFFF, 0x000000} << 24 << 0xFF << 0xFF << 0xFF;
    QTest::newRow("the same picture again") << QList<int>{0xFFFFFF, 0xFFFFFF} << 0 << 0 << 0 << 0;
    QTest::newRow("one line in each byte") << QList<int>{0x010203, 0x010201} << 1 << 0x02 << 0 << 0;
    QTest::newRow("RORG and LED ALM") << QList<int>{0, 0x802000} << 2 << 0 << 0x20 << 0x80;
}

void TestIoMonitor::changedLinesOnlyAreRepainted() {
    QFETCH(QList<int>, updates);
    QFETCH(int, repainted);
    QFETCH(int, mask0);
    QFETCH(int, mask1);
    QFETCH(int, mask2);
    AppFixture f;
    f.session->SetPolling(false);
    QVERIFY(f.session->OpenLink());
    CMonitorDlg monitor(f.session);
    QCOMPARE(monitor.ChangeMask(0), std::uint8_t{0xFF});
    for (int id : AllLamps()) {
        QCOMPARE(monitor.LampColor(id), CMonitorDlg::kWhite);
    }
    int before = 0;
    for (int lParam : updates) {
        before = monitor.InvalidatedCount();
        monitor.OnIoStatus(lParam);
    }
    QCOMPARE(monitor.InvalidatedCount() - before, repainted);
    QCOMPARE(int{monitor.ChangeMask(0)}, mask0);
    QCOMPARE(int{monitor.ChangeMask(1)}, mask1);
    QCOMPARE(int{monitor.ChangeMask(2)}, mask2);
    const int last = updates.constLast();
    const QList<int> lamps = AllLamps();
    for (int i = 0; i < lamps.size(); ++i) {
        const bool on = (last >> i) & 1;
        QCOMPARE(monitor.LampColor(lamps[i]), on ? CMonitorDlg::kGreen : CMonitorDlg::kWhite);
    }
    f.session->CloseLink();
}

void TestIoMonitor::positionNeedsOriginReturn_data() {
    QTest::addColumn<QList<int>>("steps");  // pairs: I/O lParam, position
    QTest::addColumn<QString>("text");
    constexpr int kRorg = 0x2000;
    QTest::newRow("no origin return: empty") << QList<int>{0, 1234} << QString();
    QTest::newRow("origin returned") << QList<int>{kRorg, 1234} << QStringLiteral("12.34");
    QTest::newRow("negative") << QList<int>{kRorg, -100} << QStringLiteral("-1.00");
    QTest::newRow("fills with the next position after RORG turns on")
        << QList<int>{0, 500, kRorg, 501} << QStringLiteral("5.01");
    QTest::newRow("empties again when RORG goes off")
        << QList<int>{kRorg, 500, 0, 501} << QString();
}

void TestIoMonitor::positionNeedsOriginReturn() {
    QFETCH(QList<int>, steps);
    QFETCH(QString, text);
    AppFixture f;
    f.session->SetPolling(false);
    QVERIFY(f.session->OpenLink());
    CMonitorDlg monitor(f.session);
    for (int i = 0; i + 1 < steps.size(); i += 2) {
        monitor.OnIoStatus(steps[i]);
        monitor.OnPosition(steps[i + 1]);
    }
    QCOMPARE(FindControl<QLabel>(&monitor, ids::IDC_MON_POSITION)->text(), text);
    f.session->CloseLink();
}

void TestIoMonitor::ignoresMessagesWhileTheLinkIsClosed() {
    AppFixture f;
    CMonitorDlg monitor(f.session);
    monitor.OnIoStatus(0x2001);
    monitor.OnPosition(700);
    QCOMPARE(monitor.StateByte(0), std::uint8_t{0});
    QCOMPARE(monitor.InvalidatedCount(), 24);  // the opening picture only
    QVERIFY(FindControl<QLabel>(&monitor, ids::IDC_MON_POSITION)->text().isEmpty());
}

void TestIoMonitor::closingTakesTheProgramOffline_data() {
    QTest::addColumn<bool>("openBefore");
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("閉じる") << false << false;
    QTest::newRow("close box") << false << true;
    QTest::newRow("link open before the monitor") << true << false;
}

void TestIoMonitor::closingTakesTheProgramOffline() {
    QFETCH(bool, openBefore);
    QFETCH(bool, closeBox);
    AppFixture f;
    CChildFrame* window = DetectedDocumentWindow(f);
    if (openBefore) {
        QVERIFY(f.session->OpenLink());
    }
    Press(window->Bar(), ids::IDC_BAR_IO_MONITOR);
    QPointer<CMonitorDlg> monitor = f.frame->Connection()->Monitor();
    QVERIFY(monitor != nullptr);
    f.frame->StatusDlgBar()->SetErrorText(QStringLiteral("受信タイムアウトエラーが発生しました。"));
    if (closeBox) {
        QVERIFY(monitor->close());
    } else {
        Press(monitor, ids::IDC_MON_CLOSE);
    }
    QTRY_VERIFY(monitor == nullptr);
    QVERIFY(f.frame->Connection()->Monitor() == nullptr);
    QVERIFY(!f.session->IsLinkOpen());
    QVERIFY(!f.frame->StatusDlgBar()->IsOnline());
    QTRY_VERIFY(ErrorLine(f).isEmpty());
    QVERIFY(window->Bar()->Control(ids::IDC_ADDRESS)->isEnabled());
}

void TestIoMonitor::hiddenMonitorStaysWithinReach() {
    AppFixture f;
    CChildFrame* first = DetectedDocumentWindow(f);
    Press(first->Bar(), ids::IDC_BAR_IO_MONITOR);
    QPointer<CMonitorDlg> monitor = f.frame->Connection()->Monitor();
    Press(monitor, ids::IDC_MON_HIDE);
    // A new document without connecting: no controller counts as detected any more, but the
    // hidden monitor still holds the link, and its button is the way back to it.
    f.app->OnFileNew();
    CChildFrame* second = f.frame->ActiveChildFrame();
    QVERIFY(second != first);
    QCOMPARE(f.session->DetectedState(), 0);
    QVERIFY(!second->Bar()->Control(ids::IDC_BAR_INCHING)->isEnabled());
    Press(second->Bar(), ids::IDC_BAR_IO_MONITOR);
    QVERIFY(monitor->isVisible());
    Press(monitor, ids::IDC_MON_CLOSE);
    QTRY_VERIFY(monitor == nullptr);
    QVERIFY(!f.session->IsLinkOpen());
    // Without the monitor and without a controller, the button rests.
    QVERIFY(!second->Bar()->Control(ids::IDC_BAR_IO_MONITOR)->isEnabled());
}

void TestIoMonitor::portThatCannotOpen() {
    AppFixture f;
    f.session->SetPortDevice(QStringLiteral("COM1"), QStringLiteral("/nonexistent/tty"));
    CChildFrame* window = DetectedDocumentWindow(f);
    f.prompts.seen.clear();
    Press(window->Bar(), ids::IDC_BAR_IO_MONITOR);
    QCOMPARE(f.prompts.seen,
             QStringList{QStringLiteral(
                 "! 通信ポート COM1 が開けません。\n"
                 "デバイス /nonexistent/tty "
                 "が見つかりません。アダプタの接続とポートの設定を確認して下さい。")});
    QVERIFY(f.frame->Connection()->Monitor() == nullptr);
    QVERIFY(!f.session->IsLinkOpen());
}

void TestIoMonitor::pulledAdapterGoesOfflineAndBack() {
#ifdef _WIN32
    QSKIP("the virtual controller sits behind an in-memory line here");
#else
    AppFixture f;
    QVERIFY(f.UseStableName());
    f.bus->At(0)->SetInputs(0x15);
    CChildFrame* window = DetectedDocumentWindow(f);
    Press(window->Bar(), ids::IDC_BAR_IO_MONITOR);
    QPointer<CMonitorDlg> monitor = f.frame->Connection()->Monitor();
    QVERIFY(monitor != nullptr);
    QTRY_COMPARE(monitor->StateByte(0), std::uint8_t{0x15});
    f.prompts.seen.clear();

    f.Unplug();
    // Within one request's bound, far below the receive timeout: offline, and said so.
    QTRY_VERIFY_WITH_TIMEOUT(!f.frame->StatusDlgBar()->IsOnline(), 5000);
    QCOMPARE(ErrorLine(f),
             QStringLiteral("通信ポート COM1 が切断されました。アダプタの接続を確認して下さい。"));
    QVERIFY(f.session->IsLinkLost());
    // The monitor stays and still holds the link; no box interrupts the user.
    QVERIFY(monitor != nullptr);
    QVERIFY(f.session->IsLinkOpen());
    QVERIFY(f.prompts.seen.isEmpty());

    // The same adapter comes back: the monitor goes on without a restart.
    QVERIFY(f.Plug());
    f.bus->At(0)->SetInputs(0x2A);
    QTRY_VERIFY_WITH_TIMEOUT(f.frame->StatusDlgBar()->IsOnline(), 5000);
    QTRY_COMPARE(monitor->StateByte(0), std::uint8_t{0x2A});
    QVERIFY(ErrorLine(f).isEmpty());
    QVERIFY(!f.session->IsLinkLost());

    Press(monitor, ids::IDC_MON_CLOSE);
    QTRY_VERIFY(monitor == nullptr);
    QVERIFY(!f.session->IsLinkOpen());
    QVERIFY(!f.frame->StatusDlgBar()->IsOnline());
#endif
}

// COM1 on a device server: the monitor shows the lines, and a parameter write goes through without
// the COMMTIMING question (the server drives the bus direction; the program switches no RTS),
// though the document's timing is below the enable wait.
void TestIoMonitor::deviceServerOnTheNetwork() {
#ifdef _WIN32
    QSKIP("the virtual controller sits behind an in-memory line here");
#else
    AppFixture f;
    QVERIFY(f.UseNetworkPort());
    f.bus->At(0)->SetInputs(0x15);
    LinkSettings settings = f.session->Settings();
    settings.enableWait = 150;
    f.session->ApplySettings(settings, {});
    CChildFrame* window = DetectedDocumentWindow(f);
    Press(window->Bar(), ids::IDC_BAR_IO_MONITOR);
    QPointer<CMonitorDlg> monitor = f.frame->Connection()->Monitor();
    QVERIFY(monitor != nullptr);
    QTRY_COMPARE(monitor->StateByte(0), std::uint8_t{0x15});
    QVERIFY(f.frame->StatusDlgBar()->IsOnline());
    Press(monitor, ids::IDC_MON_CLOSE);
    QTRY_VERIFY(monitor == nullptr);

    CKrnT20Doc* doc = f.app->currentDoc;
    doc->params[COMMTIMING] = 1;
    f.prompts.seen.clear();
    Press(window->Bar(), ids::IDC_BAR_PARAM_WRITE);
    QCOMPARE(
        f.prompts.seen,
        (QStringList{QStringLiteral("? アドレス 00 へパラメータを書込みます。\nよろしいですか？"),
                     QStringLiteral("i パラメータの書込みを完了しました。")}));
    QCOMPARE(f.bus->At(0)->ParamBlock()[2 * COMMTIMING], std::uint8_t{1});
#endif
}

QTEST_MAIN(TestIoMonitor)
#include "tst_iomonitor.moc"
