// File New's start-up choice and the controller search, against virtual controllers on COM1:
// which questions come, which addresses are tried in which order, what is saved, and the
// document that results.
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

#include "app/childfrm.h"
#include "app/confirmdlg.h"
#include "apptestkit.h"
#include "data/krnt20doc.h"
#include "data/pointdata.h"

using namespace krn;
using namespace krn::test;

namespace {

const QString kNotFound =
    QStringLiteral("? コントローラが検出できませんでした。通信ポートの設定を行いますか？");
const QString kPortNotOpened = QStringLiteral(
    "? 通信ポートが開けません。通信ポートの設定を行いますか？\nデバイス /nonexistent/tty "
    "が見つかりません。アダプタの接続とポートの設定を確認して下さい。");
const QString kAbandon = QStringLiteral("? コントローラの自動検出を中断しますか？");

}  // namespace

class TestConnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ClearSavedSettings(); }

    void startupChoice_data();
    void startupChoice();
    void connectingReadsTheController();
    void automaticSearch_data();
    void automaticSearch();
    void anotherAddressIsTriedButNotSaved();
    void abandonedSearchRestoresTheAddress();
    void portThatDoesNotOpen();
    void noResponseDialogHidesTheDetectionWindow();
    void messageLinesStayWhole();
};

void TestConnection::startupChoice_data() {
    QTest::addColumn<int>("choice");  // StartupChoice
    QTest::addColumn<int>("chosenAddress");
    QTest::addColumn<bool>("portFixes");  // the port dialog moves the line to the controller
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("connectResult");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<int>("actuatorCode");

    QTest::newRow("new file") << int(StartupChoice::NewFile) << 0 << false << QList<bool>{} << 0
                              << QStringList{QStringLiteral("startup"), QStringLiteral("type")}
                              << QStringList{} << 120;
    QTest::newRow("cancel still makes an offline document")
        << int(StartupChoice::Cancel) << 0 << false << QList<bool>{} << 0
        << QStringList{QStringLiteral("startup"), QStringLiteral("type")} << QStringList{} << 120;
    QTest::newRow("controller found")
        << int(StartupChoice::Connect) << 4 << false << QList<bool>{} << 256
        << QStringList{QStringLiteral("startup")} << QStringList{} << 111;
    // At 02 nobody answers: the no-response dialog is cancelled, the port dialog is taken and
    // moves the line to the controller at 02 on the other port.
    QTest::newRow("not found, then the port dialog")
        << int(StartupChoice::Connect) << 2 << true << QList<bool>{true} << 256
        << QStringList{QStringLiteral("startup"), QStringLiteral("noresponse"),
                       QStringLiteral("port")}
        << QStringList{kNotFound} << 111;
    QTest::newRow("not found, no port settings")
        << int(StartupChoice::Connect) << 2 << false << QList<bool>{false} << 0
        << QStringList{QStringLiteral("startup"), QStringLiteral("noresponse"),
                       QStringLiteral("type")}
        << QStringList{kNotFound} << 120;
}

void TestConnection::startupChoice() {
    QFETCH(int, choice);
    QFETCH(int, chosenAddress);
    QFETCH(bool, portFixes);
    QFETCH(QList<bool>, answers);
    QFETCH(int, connectResult);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, questions);
    QFETCH(int, actuatorCode);

    AppFixture f({4});
    krnsim::VirtualBus other;
    other.AddController(2);
    QVERIFY(other.Start());
    f.session->SetPortDevice(QStringLiteral("COM2"), QString::fromStdString(other.SlavePath()));

    f.choices.startup = [&](int* address) {
        *address = chosenAddress;
        return static_cast<StartupChoice>(choice);
    };
    f.choices.selectType = [](qint32* code) {
        *code = 120;
        return true;
    };
    f.choices.portSettings = [&] {
        if (!portFixes) {
            return false;
        }
        LinkSettings s = f.session->Settings();
        s.port = 1;
        f.session->ApplySettings(s, {QStringLiteral("Port")});
        return true;
    };
    for (bool a : answers) {
        f.prompts.answers.push_back(a);
    }
    f.app->OnFileNew();

    QCOMPARE(f.choices.calls, calls);
    QCOMPARE(f.prompts.seen, questions);
    QCOMPARE(f.app->connectResult, connectResult);
    QCOMPARE(f.session->DetectedState(), connectResult);
    QVERIFY(!f.session->IsLinkOpen());
    QVERIFY(!f.app->creatingDocument);
    CKrnT20Doc* doc = f.app->currentDoc;
    QVERIFY(doc != nullptr);
    QCOMPARE(f.frame->ActiveDocument(), doc);
    QCOMPARE(doc->params[0], actuatorCode);
    if (choice == int(StartupChoice::Connect)) {
        QCOMPARE(f.session->GetAddress(), chosenAddress);
    }
    // The chosen type is remembered for the next new document.
    QCOMPARE(f.app->newDocActuatorCode, actuatorCode);
}

void TestConnection::connectingReadsTheController() {
    AppFixture f({3});
    CPointData point;
    point.mode = 'A';
    point.moveAmount = 1234;
    point.speed = 55;
    const auto record = PackPointRecord(7, point);
    std::array<std::uint8_t, 16> bytes{};
    std::copy(record.begin(), record.end(), bytes.begin());
    f.bus->At(3)->SetPointRecord(7, bytes);
    f.choices.startup = [](int* address) {
        *address = 3;
        return StartupChoice::Connect;
    };
    f.app->OnFileNew();
    QCOMPARE(f.app->connectResult, 256);
    QCOMPARE(f.prompts.seen, QStringList{});
    CKrnT20Doc* doc = f.app->currentDoc;
    QVERIFY(doc != nullptr);
    QCOMPARE(doc->points[6], point);
    QCOMPARE(doc->params[0], f.bus->At(3)->TypeCode());
    // A document filled from the controller starts modified, with undo.
    QVERIFY(doc->IsModified());
    QVERIFY(doc->undoAvailable);
    QVERIFY(f.frame->Progress() == nullptr);
    QVERIFY(!f.session->IsLinkOpen());
}

void TestConnection::automaticSearch_data() {
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("controller");  // -1: nobody on the bus
    QTest::addColumn<QList<int>>("tried");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("address");  // set and saved afterwards
    QTest::newRow("controller at 05, setting 00")
        << 0 << 5 << QList<int>{0, 0, 1, 2, 3, 4, 5, 5} << 256 << 5;
    QTest::newRow("controller at 00, setting 0E")
        << 14 << 0 << QList<int>{14, 14, 0, 0} << 256 << 0;
    // The whole bus in vain: the address before the search comes back, saved, and a warning
    // says that all sixteen were tried and what to check; the no-response dialog does not ask
    // again.
    QList<int> all = {9, 9};
    for (int a = 0; a < 16; ++a) {
        if (a != 9) {
            all << a;
        }
    }
    QTest::newRow("nobody answers") << 9 << -1 << all << 0 << 9;
}

void TestConnection::automaticSearch() {
    QFETCH(int, setting);
    QFETCH(int, controller);
    QFETCH(QList<int>, tried);
    QFETCH(int, result);
    QFETCH(int, address);
    AppFixture f({});
    krnsim::VirtualBus bus;
    if (controller >= 0) {
        bus.AddController(controller);
    }
    QVERIFY(bus.Start());
    f.session->SetPortDevice(QStringLiteral("COM1"), QString::fromStdString(bus.SlavePath()));
    f.session->SetAddress(setting);
    int dialogs = 0;
    f.choices.noResponse = [&dialogs](int*) {
        return ++dialogs == 1 ? NoResponseChoice::Search : NoResponseChoice::Cancel;
    };
    QCOMPARE(f.app->DetectController(), result);
    QList<int> seen;
    for (const krnsim::FrameRecord& r : bus.Frames()) {
        if (!r.fromController && r.bytes.size() >= 3 && r.bytes[2] == 0x40) {
            seen << r.bytes[1];
        }
    }
    QCOMPARE(seen, tried);
    QCOMPARE(f.session->GetAddress(), address);
    QCOMPARE(SavedSetting("Address"), address);
    QCOMPARE(dialogs, 1);
    if (result == 256) {
        QCOMPARE(f.prompts.seen, QStringList{});
    } else {
        QCOMPARE(
            f.prompts.seen,
            QStringList{QStringLiteral(
                "! アドレス 00～0F の16台すべてに問い合わせましたが、コントローラから応答が"
                "ありません。\n通信ポート、配線、通信速度、コントローラの電源を確認して下さい。")});
    }
    QVERIFY(!f.session->IsLinkOpen());
}

void TestConnection::anotherAddressIsTriedButNotSaved() {
    AppFixture f({4});
    f.choices.noResponse = [](int* address) {
        *address = 4;
        return NoResponseChoice::ResetAddress;
    };
    QCOMPARE(f.app->DetectController(), 256);
    QCOMPARE(f.VersionRequests(), (QList<int>{0, 4}));
    QCOMPARE(f.session->GetAddress(), 4);
    QCOMPARE(SavedSetting("Address"), -1);
}

void TestConnection::abandonedSearchRestoresTheAddress() {
    // Nobody on the bus. The user presses "ｷｬﾝｾﾙ" before the fourth address, says No once (the
    // request stays, so the question comes again at the next address) and Yes the second time.
    AppFixture f({});
    f.session->SetAddress(9);
    int searches = 0;
    f.choices.noResponse = [&searches](int*) {
        return ++searches == 1 ? NoResponseChoice::Search : NoResponseChoice::Cancel;
    };
    int looks = 0;
    f.choices.seekCancel = [&looks](const CSeekDlg&) { return ++looks >= 4; };
    f.prompts.answers = {false, true};
    QCOMPARE(f.app->DetectController(), 0);
    QCOMPARE(f.prompts.seen, (QStringList{kAbandon, kAbandon}));
    // 09, 09 once more, then 00, 01, 02 and (after the No) 03, each saved on the way; the Yes
    // before 04 ends the detection, with 09 set and saved again.
    QCOMPARE(f.VersionRequests(), (QList<int>{9, 9, 0, 1, 2, 3}));
    QCOMPARE(f.session->GetAddress(), 9);
    QCOMPARE(SavedSetting("Address"), 9);
    QCOMPARE(searches, 1);
}

void TestConnection::portThatDoesNotOpen() {
    AppFixture f;
    f.session->SetPortDevice(QStringLiteral("COM1"), QStringLiteral("/nonexistent/tty"));
    // Yes: the port dialog (cancelled here) and another try; No: give up with -1.
    f.prompts.answers = {true, false};
    QCOMPARE(f.app->DetectController(), -1);
    QCOMPARE(f.prompts.seen, (QStringList{kPortNotOpened, kPortNotOpened}));
    QCOMPARE(f.choices.calls, QStringList{QStringLiteral("port")});
    QVERIFY(f.bus->Frames().empty());
}

// The real no-response dialog stands on the detection window's centre and, larger, hides it
// whole: no strip of it (with a cut "ｷｬﾝｾﾙ") shows below the dialog.
void TestConnection::noResponseDialogHidesTheDetectionWindow() {
    AppFixture f;
    f.frame->setGeometry(40, 30, 1024, 720);
    f.frame->show();
    CSeekDlg seek(f.frame);
    seek.ShowOver(f.frame);
    CDialogChoices choices(f.frame);
    QRect dialogArea;
    WhenShown<CConfirmDlg> look(
        [&dialogArea](CConfirmDlg* dialog) { dialogArea = dialog->frameGeometry(); });
    int address = 3;
    QCOMPARE(choices.AskNoResponse(&address), NoResponseChoice::ResetAddress);
    QVERIFY(look.shown);
    // On the same centre whatever frame the desktop draws (the platform's own placement of a
    // dialog guesses at the frame and may move it tens of pixels off)...
    const QPoint offset = dialogArea.center() - seek.frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 1,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    // ... and larger, so that it hides the detection window whole.
    QVERIFY2(dialogArea.contains(seek.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                       .arg(dialogArea.x())
                                                                       .arg(dialogArea.y())
                                                                       .arg(dialogArea.width())
                                                                       .arg(dialogArea.height())));
}

// A message box is as wide as its longest line: Japanese text would otherwise break anywhere,
// even inside "下さい".
void TestConnection::messageLinesStayWhole() {
    AppFixture f;
    f.frame->show();
    CAppPrompts prompts(f.frame);
    const QString text = QStringLiteral(
        "コントローラを検出できませんでした。アドレスおよび通信ポート設定を確認して下さい。");
    int lines = 0;
    WhenShown<QMessageBox> look([&lines](QMessageBox* box) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label != nullptr);
        // The height the text takes at the label's width, in lines.
        const int height =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        lines = qRound(height / static_cast<double>(label->fontMetrics().lineSpacing()));
    });
    prompts.Warning(text);
    QVERIFY(look.shown);
    QCOMPARE(lines, 1);
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
