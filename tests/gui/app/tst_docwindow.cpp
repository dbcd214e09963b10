// The document window's commands from the main window's side: the bar's buttons enabled by the
// link and the detected state, the transfer buttons, the parameter sheet and the point editor from
// the bar and the menu, the clipboard commands following the list in front, print preview, and the
// bus address kept in step across document windows.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/childfrm.h"
#include "app/dlgbarchild.h"
#include "app/dlgbarframe.h"
#include "app/progressdlg.h"
#include "apptestkit.h"
#include "data/krnt20doc.h"
#include "data/pointdata.h"
#include "link/messages.h"
#include "operation/trafficmodel.h"
#include "operation/trafficmonitordlg.h"
#include "platform/serialports.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"
#include "views/krnt20paramview.h"
#include "views/krnt20pointview.h"
#include "views/paramsheet.h"
#include "views/pointeditdlg.h"

using namespace krn;
using namespace krn::test;

namespace {

void NewOfflineDocument(AppFixture& f) {
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.app->OnFileNew();
}

// Enabled bar controls of `frame`, by number.
QList<int> EnabledBarControls(CChildFrame* frame) {
    QList<int> out;
    for (QWidget* w : frame->Bar()->findChildren<QWidget*>()) {
        const int id = w->property(ids::kIdProperty).toInt();
        if (id != 0 && w->isEnabled()) {
            out << id;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

class TestDocumentWindowCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ClearSavedSettings(); }

    void barEnabling();
    void transferButtons_data();
    void transferButtons();
    void transferWithoutAPortSaysWhy();
    void parameterSheetFromBarAndMenu();
    void pointEditFromBarAndMenu();
    void clipboardCommandsFollowTheListInFront();
    void printPreviewWithThePointsInFront();
    void addressInStepAcrossWindows();
};

void TestDocumentWindowCommands::barEnabling() {
    AppFixture f;
    NewOfflineDocument(f);
    CChildFrame* window = f.frame->ActiveChildFrame();
    QVERIFY(window != nullptr);
    // Without a controller: the two editors, the system dialog, the connection check, the timing
    // adjustment and the address list.
    const QList<int> offline = {ids::IDC_BAR_PARAM_EDIT, ids::IDC_BAR_POINT_EDIT,
                                ids::IDC_BAR_SYSTEM,     ids::IDC_BAR_DETECT,
                                ids::IDC_BAR_TUNING,     ids::IDC_ADDRESS};
    QCOMPARE(EnabledBarControls(window), offline);

    // The connection check finds the controller: the transfers, the I/O monitor and the three
    // operation dialogs join in.
    qobject_cast<QPushButton*>(window->Bar()->Control(ids::IDC_BAR_DETECT))->click();
    QCOMPARE(f.prompts.seen, (QStringList{QStringLiteral("? コントローラの接続検出を行いますか？"),
                                          QStringLiteral("i コントローラを検出しました。")}));
    QCOMPARE(f.session->DetectedState(), 256);
    QVERIFY(!f.session->IsLinkOpen());
    const QList<int> detected = {
        ids::IDC_BAR_PARAM_EDIT,   ids::IDC_BAR_POINT_EDIT,  ids::IDC_BAR_PARAM_READ,
        ids::IDC_BAR_PARAM_VERIFY, ids::IDC_BAR_PARAM_WRITE, ids::IDC_BAR_POINT_READ,
        ids::IDC_BAR_POINT_VERIFY, ids::IDC_BAR_POINT_WRITE, ids::IDC_BAR_IO_MONITOR,
        ids::IDC_BAR_DETECT,       ids::IDC_ADDRESS,         ids::IDC_BAR_SYSTEM,
        ids::IDC_BAR_TUNING,       ids::IDC_BAR_INCHING,     ids::IDC_BAR_POINT_MOVE,
        ids::IDC_BAR_CONTINUOUS};
    QList<int> sorted = detected;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(EnabledBarControls(window), sorted);

    // While the link is open the address cannot change; the transfers stay as they were.
    QVERIFY(f.session->OpenLink());
    sorted.removeAll(ids::IDC_ADDRESS);
    QCOMPARE(EnabledBarControls(window), sorted);
    // ... and the check refuses to run.
    f.prompts.seen.clear();
    f.frame->Connection()->DetectionCheck();
    QCOMPARE(f.prompts.seen,
             (QStringList{QStringLiteral(
                 "! 通信中は接続検出を行えません。I/Oモニタ表示中の場合は終了させて下さい。")}));
    f.session->CloseLink();

    // The check fails at an address without a controller: back to offline commands. The window
    // keeps running its timers (and painting) while the version request waits for the timeout.
    f.session->SetAddress(9);
    f.prompts.seen.clear();
    bool tickedDuringRequest = false;
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, [&] { tickedDuringRequest |= f.session->IsLinkOpen(); });
    ticker.start();
    f.frame->Connection()->DetectionCheck();
    ticker.stop();
    QVERIFY(tickedDuringRequest);
    QCOMPARE(
        f.prompts.seen.constLast(),
        QStringLiteral(
            "! "
            "コントローラを検出できませんでした。アドレスおよび通信ポート設定を確認して下さい。"));
    QCOMPARE(f.session->DetectedState(), 0);
    QCOMPARE(EnabledBarControls(window), offline);

    // Answering No asks nothing of the controller.
    f.bus->ClearFrames();
    f.prompts.answers = {false};
    f.frame->Connection()->DetectionCheck();
    QVERIFY(f.bus->Frames().empty());
}

void TestDocumentWindowCommands::transferButtons_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("result");
    QTest::newRow("parameter read")
        << ids::IDC_BAR_PARAM_READ
        << QStringLiteral("? アドレス 0A からパラメータを読出します。\nよろしいですか？")
        << QStringLiteral("i パラメータの読出しを完了しました。");
    QTest::newRow("parameter verify")
        << ids::IDC_BAR_PARAM_VERIFY
        << QStringLiteral("? アドレス 0A とパラメータ照合を行います。\nよろしいですか？")
        << QStringLiteral("! パラメータが不一致です。");
    QTest::newRow("parameter write")
        << ids::IDC_BAR_PARAM_WRITE
        << QStringLiteral("? アドレス 0A へパラメータを書込みます。\nよろしいですか？")
        << QStringLiteral("i パラメータの書込みを完了しました。");
    QTest::newRow("point read")
        << ids::IDC_BAR_POINT_READ
        << QStringLiteral("? アドレス 0A からポイントデータを読出します。\nよろしいですか？")
        << QStringLiteral("i ポイントデータの読出しを完了しました。");
    QTest::newRow("point verify")
        << ids::IDC_BAR_POINT_VERIFY
        << QStringLiteral("? アドレス 0A とポイントデータの照合を行います。\nよろしいですか？")
        << QStringLiteral("! ポイントデータが不一致です。");
    QTest::newRow("point write")
        << ids::IDC_BAR_POINT_WRITE
        << QStringLiteral("? アドレス 0A へポイントデータを書込みます。\nよろしいですか？")
        << QStringLiteral("i ポイントデータの書込みを完了しました。");
}

void TestDocumentWindowCommands::transferButtons() {
    QFETCH(int, id);
    QFETCH(QString, question);
    QFETCH(QString, result);
    // A document of another type than the controller's, with one point the controller lacks:
    // both verifies find a difference.
    AppFixture f({0x0A});
    f.choices.startup = [](int* address) {
        *address = 0x0A;
        return StartupChoice::NewFile;
    };
    f.choices.selectType = [](qint32* code) {
        *code = 120;
        return true;
    };
    f.app->OnFileNew();
    f.session->SetAddress(0x0A);
    f.session->SetDetectedState(256);
    CKrnT20Doc* doc = f.app->currentDoc;
    doc->points[0].mode = 'A';
    CChildFrame* window = f.frame->ActiveChildFrame();
    auto* button = qobject_cast<QPushButton*>(window->Bar()->Control(id));
    QVERIFY(button != nullptr && button->isEnabled());
    f.prompts.seen.clear();
    button->click();
    QCOMPARE(f.prompts.seen, (QStringList{question, result}));
    QVERIFY(f.frame->Progress() == nullptr);
    QVERIFY(!f.session->IsLinkOpen());
}

void TestDocumentWindowCommands::transferWithoutAPortSaysWhy() {
    AppFixture f;
    f.session->SetPortDevice(QStringLiteral("COM1"), QStringLiteral("/nonexistent/tty"));
    NewOfflineDocument(f);
    f.session->SetDetectedState(256);
    CChildFrame* window = f.frame->ActiveChildFrame();
    auto* button = qobject_cast<QPushButton*>(window->Bar()->Control(ids::IDC_BAR_PARAM_READ));
    QVERIFY(button != nullptr && button->isEnabled());
    f.prompts.seen.clear();
    button->click();
    QCOMPARE(f.prompts.seen.size(), 2);
    QCOMPARE(f.prompts.seen.at(1),
             QStringLiteral("! パラメータの読出しでエラーが発生しました。\n"
                            "通信ポート COM1 が開けません。\n"
                            "デバイス /nonexistent/tty "
                            "が見つかりません。アダプタの接続とポートの設定を確認して下さい。"));
}

// The bar's "パラメータ" and the Edit menu's "編集" open the sheet of the active window's
// document; OK there leaves the parameters unwritten.
void TestDocumentWindowCommands::parameterSheetFromBarAndMenu() {
    AppFixture f;
    NewOfflineDocument(f);
    CChildFrame* window = f.frame->ActiveChildFrame();
    CKrnT20Doc* doc = window->GetDocument();
    QAction* edit = f.frame->Action(ids::ID_EDIT_EDIT);
    QVERIFY(edit->isEnabled());
    QStringList opened;
    const auto answer = [&opened](int button) {
        QTimer::singleShot(0, [&opened, button] {
            auto* sheet = qobject_cast<CParamSheet*>(QApplication::activeModalWidget());
            if (sheet != nullptr) {
                opened << sheet->windowTitle();
                FindControl<QPushButton>(sheet, button)->click();
            }
        });
    };

    answer(ids::IDCANCEL);
    qobject_cast<QPushButton*>(window->Bar()->Control(ids::IDC_BAR_PARAM_EDIT))->click();
    QCOMPARE(opened, QStringList{QStringLiteral("パラメータ編集")});
    QVERIFY(!f.session->ParamsUnwritten());
    QVERIFY(!doc->undoAvailable);

    answer(ids::IDOK);
    edit->trigger();
    QCOMPARE(opened.size(), 2);
    QVERIFY(f.session->ParamsUnwritten());
    QVERIFY(doc->undoAvailable);
    QVERIFY(f.frame->Action(ids::ID_EDIT_UNDO)->isEnabled());
}

// The bar's "ポイント" and, with the point list in front, the Edit menu's "編集" open the point
// editor on the first selected point; OK there leaves the points unwritten.
void TestDocumentWindowCommands::pointEditFromBarAndMenu() {
    AppFixture f;
    NewOfflineDocument(f);
    CChildFrame* window = f.frame->ActiveChildFrame();
    CKrnT20Doc* doc = window->GetDocument();
    auto* bar = qobject_cast<QPushButton*>(window->Bar()->Control(ids::IDC_BAR_POINT_EDIT));
    QVERIFY(bar != nullptr && bar->isEnabled());
    QStringList opened;
    const auto answer = [&opened](int button) {
        QTimer::singleShot(0, [&opened, button] {
            auto* dialog = qobject_cast<CPointEditDlg*>(QApplication::activeModalWidget());
            if (dialog != nullptr) {
                opened << FindControl<QLabel>(dialog, ids::IDC_POINT_NUMBER)->text();
                FindControl<QPushButton>(dialog, button)->click();
            }
        });
    };

    f.prompts.seen.clear();
    bar->click();
    QCOMPARE(f.prompts.seen, QStringList{QStringLiteral("! ポイントが選択されていません。")});

    window->PointView()->topLevelItem(4)->setSelected(true);
    window->PointView()->topLevelItem(9)->setSelected(true);
    answer(ids::IDOK);
    bar->click();
    QCOMPARE(opened, QStringList{QStringLiteral("０５")});
    QVERIFY(f.session->PointsUnwritten());
    QVERIFY(doc->undoAvailable);

    QFocusEvent toPoints(QEvent::FocusIn);
    QCoreApplication::sendEvent(window->PointView(), &toPoints);
    f.frame->UpdateCommandUi();
    QAction* edit = f.frame->Action(ids::ID_EDIT_EDIT);
    QVERIFY(edit->isEnabled());
    window->PointView()->clearSelection();
    f.frame->UpdateCommandUi();
    QVERIFY(!edit->isEnabled());
    window->PointView()->topLevelItem(7)->setSelected(true);
    f.frame->UpdateCommandUi();
    QVERIFY(edit->isEnabled());
    answer(ids::IDCANCEL);
    edit->trigger();
    QCOMPARE(opened, (QStringList{QStringLiteral("０５"), QStringLiteral("０８")}));
}

// Cut, copy, paste and insert of the Edit menu work on the list in front and are enabled by its
// selection and by what the clipboard holds, as soon as either changes.
void TestDocumentWindowCommands::clipboardCommandsFollowTheListInFront() {
    AppFixture f;
    NewOfflineDocument(f);
    QGuiApplication::clipboard()->clear();
    CChildFrame* window = f.frame->ActiveChildFrame();
    CKrnT20Doc* doc = window->GetDocument();
    doc->points[1].mode = 'A';
    doc->points[1].speed = 42;
    const CPointData marked = doc->points[1];
    auto enabled = [&f] {
        QList<bool> on;
        for (int id :
             {ids::ID_EDIT_CUT, ids::ID_EDIT_COPY, ids::ID_EDIT_PASTE, ids::ID_EDIT_INSERT}) {
            on << f.frame->Action(id)->isEnabled();
        }
        return on;
    };

    // The parameter list copies and pastes its record only.
    QCOMPARE(enabled(), (QList<bool>{false, true, false, false}));
    f.frame->Action(ids::ID_EDIT_COPY)->trigger();
    QTRY_COMPARE(enabled(), (QList<bool>{false, true, true, false}));

    QFocusEvent toPoints(QEvent::FocusIn);
    QCoreApplication::sendEvent(window->PointView(), &toPoints);
    QCOMPARE(enabled(), (QList<bool>{true, false, false, false}));
    window->PointView()->topLevelItem(1)->setSelected(true);
    QCOMPARE(enabled(), (QList<bool>{true, true, false, false}));
    f.frame->Action(ids::ID_EDIT_COPY)->trigger();
    QTRY_COMPARE(enabled(), (QList<bool>{true, true, true, true}));

    f.frame->Action(ids::ID_EDIT_INSERT)->trigger();
    QCOMPARE(doc->points[1], marked);
    QCOMPARE(doc->points[2], marked);
    QVERIFY(!f.session->PointsUnwritten());
    QVERIFY(f.frame->Action(ids::ID_EDIT_UNDO)->isEnabled());
    f.frame->Action(ids::ID_EDIT_UNDO)->trigger();
    QCOMPARE(doc->points[2].mode, kEmptyMode);
    // Undo rebuilt the list: nothing is selected any more.
    QCOMPARE(enabled(), (QList<bool>{true, false, false, false}));

    window->PointView()->topLevelItem(1)->setSelected(true);
    QGuiApplication::clipboard()->setText(QStringLiteral("text"));
    QTRY_COMPARE(enabled(), (QList<bool>{true, true, false, false}));
}

// Either list may be in front: the preview shows the document's two pages.
void TestDocumentWindowCommands::printPreviewWithThePointsInFront() {
    AppFixture f;
    NewOfflineDocument(f);
    CChildFrame* window = f.frame->ActiveChildFrame();
    QFocusEvent toPoints(QEvent::FocusIn);
    QCoreApplication::sendEvent(window->PointView(), &toPoints);
    f.frame->UpdateCommandUi();
    QAction* preview = f.frame->Action(ids::ID_FILE_PRINT_PREVIEW);
    QVERIFY(preview->isEnabled());
    QVERIFY(f.frame->Action(ids::ID_FILE_PRINT)->isEnabled());

    int pages = -1;
    QTimer::singleShot(0, [&pages] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr) {
            pages = dialog->findChild<QPrintPreviewWidget*>()->pageCount();
            dialog->reject();
        }
    });
    preview->trigger();
    QCOMPARE(pages, 2);
}

void TestDocumentWindowCommands::addressInStepAcrossWindows() {
    AppFixture f;
    NewOfflineDocument(f);
    NewOfflineDocument(f);
    f.frame->Action(ids::ID_WINDOW_NEW)->trigger();
    const QList<CChildFrame*> windows = f.frame->DocumentWindows();
    QCOMPARE(windows.size(), 3);
    auto* list = qobject_cast<QComboBox*>(windows[0]->Bar()->Control(ids::IDC_ADDRESS));
    QVERIFY(list != nullptr);
    list->setCurrentIndex(0x0A);
    Q_EMIT list->activated(0x0A);
    QCOMPARE(f.session->GetAddress(), 0x0A);
    for (CChildFrame* window : windows) {
        QCOMPARE(window->Bar()->AddressSelection(), 0x0A);
    }
    // Choosing an address in a list does not save it.
    QCOMPARE(SavedSetting("Address"), -1);
    // Two windows on one document are numbered.
    QCOMPARE(windows[2]->windowTitle(),
             windows[1]->GetDocument()->GetTitle() + QStringLiteral(":2"));
}

// The product name, then the active document window's name: in brackets while it fills the area
// (the name in its own caption is hidden then), after a dash while it is a window of its own.

QTEST_MAIN(TestDocumentWindowCommands)
#include "tst_docwindow.moc"
