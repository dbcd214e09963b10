// The main window: its two menu sets with their texts and accelerators, command enabling by the
// link and the detected state, the clock panes, help (help file, guide or a warning) and manuals,
// the handlers of the link's messages, the bus address across document windows, and the progress
// window.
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
#include <QProcess>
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

QStringList MenuTitles(QMenuBar* bar) {
    QStringList out;
    for (QAction* action : bar->actions()) {
        out << action->text();
    }
    return out;
}

QMenu* MenuNamed(QMenuBar* bar, const QString& title) {
    for (QAction* action : bar->actions()) {
        if (action->text() == title) {
            return action->menu();
        }
    }
    return nullptr;
}

// The menu's entries as "text" or "-" for a separator, without the recent-file entries.
QStringList Entries(QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            out << QStringLiteral("-");
        } else if (action->isVisible()) {
            out << action->text();
        }
    }
    return out;
}

void NewOfflineDocument(AppFixture& f) {
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.app->OnFileNew();
}

}  // namespace

class TestMainFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ClearSavedSettings(); }

    void menusWithoutAndWithADocument();
    void accelerators_data();
    void accelerators();
    void linkSettingsCommandsOnlyWithTheLinkClosed();
    void portDialogKeepsWhatItDoesNotShow();
    void portDialogChoosesAnAdapterByItsName();
    void clockPanes();
    void help_data();
    void help();
    void helpWithoutADesktopProgram_data();
    void helpWithoutADesktopProgram();
    void manuals_data();
    void manuals();
    void linkMessages_data();
    void linkMessages();
    void captionFollowsTheActiveWindow();
    void firstDocumentSplitsAQuarter();
    void progressWindow();
    void closingSavesTheAddress();
    void trafficMonitorFromTheViewMenu();
};

void TestMainFrame::menusWithoutAndWithADocument() {
    AppFixture f;
    QMenuBar* bar = f.frame->menuBar();
    QCOMPARE(MenuTitles(bar), (QStringList{QStringLiteral("ﾌｧｲﾙ(&F)"), QStringLiteral("表示(&V)"),
                                           QStringLiteral("ﾍﾙﾌﾟ(&H)")}));
    const QStringList help = {QStringLiteral("ＫＲＮ－Ｔ２０ のﾊﾞｰｼﾞｮﾝ情報(&A)..."),
                              QStringLiteral("ﾍﾙﾌﾟ表示"),
                              QStringLiteral("HVG4_QX_ｻﾎﾟｰﾄｿﾌﾄﾏﾆｭｱﾙ表示"),
                              QStringLiteral("HVG4_QX_本体ﾏﾆｭｱﾙ表示"),
                              QStringLiteral("HVG4_QX_ｺﾝﾄﾛｰﾗﾏﾆｭｱﾙ表示"),
                              QStringLiteral("HVG4_RS485通信ﾏﾆｭｱﾙ表示")};
    QCOMPARE(Entries(MenuNamed(bar, QStringLiteral("ﾍﾙﾌﾟ(&H)"))), help);
    // Without a document there is no system menu.
    QVERIFY(MenuNamed(bar, QStringLiteral("ｼｽﾃﾑ(&S)")) == nullptr);
    const QStringList view = {QStringLiteral("ﾂｰﾙ ﾊﾞｰ(&T)"), QStringLiteral("ｽﾃｰﾀｽ ﾊﾞｰ(&S)"),
                              QStringLiteral("-"), QStringLiteral("通信ﾓﾆﾀ(&M)")};
    QCOMPARE(Entries(MenuNamed(bar, QStringLiteral("表示(&V)"))), view);

    NewOfflineDocument(f);
    QCOMPARE(MenuTitles(bar),
             (QStringList{QStringLiteral("ﾌｧｲﾙ(&F)"), QStringLiteral("編集(&E)"),
                          QStringLiteral("ｼｽﾃﾑ(&S)"), QStringLiteral("表示(&V)"),
                          QStringLiteral("ｳｨﾝﾄﾞｳ(&W)"), QStringLiteral("ﾍﾙﾌﾟ(&H)")}));
    QCOMPARE(Entries(MenuNamed(bar, QStringLiteral("ｼｽﾃﾑ(&S)"))),
             (QStringList{QStringLiteral("ﾎﾟｲﾝﾄﾃﾞｰﾀ初期化"), QStringLiteral("ﾊﾟﾗﾒｰﾀ初期化"),
                          QStringLiteral("-"), QStringLiteral("ｱﾗｰﾑ履歴表示"),
                          QStringLiteral("書込履歴"), QStringLiteral("-"),
                          QStringLiteral("通信ﾎﾟｰﾄ設定"), QStringLiteral("タイミング調整")}));
    QCOMPARE(f.frame->Action(ids::ID_EDIT_INSERT)->text(), QStringLiteral("挿入(&I)"));
    QCOMPARE(
        Entries(MenuNamed(bar, QStringLiteral("ｳｨﾝﾄﾞｳ(&W)"))).mid(0, 2),
        (QStringList{QStringLiteral("新しいｳｨﾝﾄﾞｳを開く(&N)"), QStringLiteral("重ねて表示(&C)")}));
    QCOMPARE(Entries(MenuNamed(bar, QStringLiteral("ﾍﾙﾌﾟ(&H)"))), help);
    QCOMPARE(Entries(MenuNamed(bar, QStringLiteral("表示(&V)"))), view);

    // Closing the last document window brings the frame menus back.
    f.choices.saveChanges = [](const QString&) { return SaveChoice::Discard; };
    f.frame->MdiArea()->closeAllSubWindows();
    QTRY_COMPARE(MenuTitles(bar).size(), 3);
}

void TestMainFrame::accelerators_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("new") << ids::ID_FILE_NEW << QStringList{QStringLiteral("Ctrl+N")};
    QTest::newRow("open") << ids::ID_FILE_OPEN << QStringList{QStringLiteral("Ctrl+O")};
    QTest::newRow("save") << ids::ID_FILE_SAVE << QStringList{QStringLiteral("Ctrl+S")};
    QTest::newRow("print") << ids::ID_FILE_PRINT << QStringList{QStringLiteral("Ctrl+P")};
    QTest::newRow("undo") << ids::ID_EDIT_UNDO
                          << QStringList{QStringLiteral("Ctrl+Z"), QStringLiteral("Alt+Backspace")};
    QTest::newRow("cut") << ids::ID_EDIT_CUT
                         << QStringList{QStringLiteral("Ctrl+X"), QStringLiteral("Shift+Del")};
    QTest::newRow("copy") << ids::ID_EDIT_COPY
                          << QStringList{QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+Ins")};
    QTest::newRow("paste") << ids::ID_EDIT_PASTE
                           << QStringList{QStringLiteral("Ctrl+V"), QStringLiteral("Shift+Ins")};
    QTest::newRow("insert") << ids::ID_EDIT_INSERT << QStringList{QStringLiteral("Ctrl+I")};
    QTest::newRow("next pane") << ids::ID_NEXT_PANE << QStringList{QStringLiteral("F6")};
    QTest::newRow("previous pane") << ids::ID_PREV_PANE << QStringList{QStringLiteral("Shift+F6")};
    QTest::newRow("help") << ids::ID_HELP_SHOW << QStringList{QStringLiteral("F1")};
}

void TestMainFrame::accelerators() {
    QFETCH(int, id);
    QFETCH(QStringList, keys);
    AppFixture f;
    QAction* action = f.frame->Action(id);
    QVERIFY(action != nullptr);
    QCOMPARE(action->objectName(), QStringLiteral("id%1").arg(id));
    QStringList shortcuts;
    for (const QKeySequence& k : action->shortcuts()) {
        shortcuts << k.toString(QKeySequence::PortableText);
    }
    QCOMPARE(shortcuts, keys);
}

void TestMainFrame::linkSettingsCommandsOnlyWithTheLinkClosed() {
    AppFixture f;
    NewOfflineDocument(f);
    const QList<int> commands = {ids::ID_SYSTEM_PORT, ids::ID_SYSTEM_TIMING};
    for (int id : commands) {
        QVERIFY(f.frame->Action(id)->isEnabled());
    }
    QVERIFY(f.session->OpenLink());
    for (int id : commands) {
        QVERIFY(!f.frame->Action(id)->isEnabled());
    }
    // Reached another way (the search's question), the dialogs refuse while the link is open;
    // the port settings say why.
    f.prompts.seen.clear();
    QVERIFY(!f.frame->Connection()->OnPortSettings());
    QVERIFY(!f.frame->Connection()->OnTimingSettings());
    QCOMPARE(f.prompts.seen,
             QStringList{QStringLiteral("! 通信中は通信ポートの設定を行えません。"
                                        "I/Oモニタ表示中の場合は終了させて下さい。")});
    f.session->CloseLink();
    for (int id : commands) {
        QVERIFY(f.frame->Action(id)->isEnabled());
    }
}

void TestMainFrame::portDialogKeepsWhatItDoesNotShow() {
    // A stored speed outside the list opens without a selection; OK with the list left empty
    // keeps the stored value instead of writing an index that names nothing.
    {
        QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
        s.setValue(QStringLiteral("Settings/Baud"), 5);
    }
    AppFixture f;
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog != nullptr);
        auto* port = FindControl<QComboBox>(dialog, ids::IDC_PORT);
        QCOMPARE(FindControl<QComboBox>(dialog, ids::IDC_BAUD)->currentIndex(), -1);
        port->setCurrentIndex(2);
        FindControl<QPushButton>(dialog, ids::IDOK)->click();
    });
    QVERIFY(f.frame->Connection()->OnPortSettings());
    QCOMPARE(SavedSetting("Port"), 2);
    QCOMPARE(SavedSetting("Baud"), 5);
    QCOMPARE(f.session->Settings().PortName(), QStringLiteral("COM3"));
}

void TestMainFrame::portDialogChoosesAnAdapterByItsName() {
    // A machine of our own: an adapter node (a link to the virtual controller's line) and its
    // stable name under serial/by-id.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("dev/serial/by-id")));
    AppFixture f;
    QVERIFY(QFile::link(QString::fromStdString(f.bus->SlavePath()),
                        root.filePath(QStringLiteral("dev/ttyUSB0"))));
    const QString byId =
        root.filePath(QStringLiteral("dev/serial/by-id/usb-Maker_RS485_Adapter-if00-port0"));
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), byId));
    f.frame->Connection()->SetDeviceLister(
        [&root] { return platform::ListSerialPorts(root.path().toStdString()); });
    // COM2 stands for nothing that exists until the adapter is chosen for it.
    LinkSettings settings = f.session->Settings();
    settings.port = 1;
    f.session->ApplySettings(settings, {});
    QVERIFY(!f.session->OpenLink());
    QStringList offered;
    WhenShown<QDialog> when([&offered](QDialog* dialog) {
        auto* devices = FindControl<QComboBox>(dialog, ids::IDC_PORT_DEVICE);
        for (int i = 0; i < devices->count(); ++i) {
            offered << devices->itemText(i);
        }
        devices->setCurrentIndex(0);
    });
    QVERIFY(f.frame->Connection()->OnPortSettings());
    // The adapter by its stable name first, then by its node.
    QCOMPARE(offered, (QStringList{byId, root.filePath(QStringLiteral("dev/ttyUSB0"))}));
    {
        QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
        QCOMPARE(s.value(QStringLiteral("Ports/COM2")).toString(), byId);
    }
    QCOMPARE(f.session->DeviceForPort(QStringLiteral("COM2")), byId);
    QVERIFY(f.session->OpenLink());
    QString version;
    QCOMPARE(f.session->ReadVersion(&version), 0);
    f.session->CloseLink();
}

void TestMainFrame::clockPanes() {
    AppFixture f;
    static const QRegularExpression kDate(QStringLiteral("^ \\d{4}/\\d{2}/\\d{2} $"));
    static const QRegularExpression kTime(QStringLiteral("^ \\d{2}:\\d{2} $"));
    QVERIFY2(kDate.match(f.frame->DateText()).hasMatch(), qPrintable(f.frame->DateText()));
    QVERIFY2(kTime.match(f.frame->TimeText()).hasMatch(), qPrintable(f.frame->TimeText()));
    const QString today = QDate::currentDate().toString(QStringLiteral(" yyyy/MM/dd "));
    // Around midnight the clock may have moved on once.
    QVERIFY(f.frame->DateText() == today ||
            f.frame->DateText() ==
                QDate::currentDate().addDays(-1).toString(QStringLiteral(" yyyy/MM/dd ")));
}

void TestMainFrame::help_data() {
    QTest::addColumn<QStringList>("files");     // put in the program's folder
    QTest::addColumn<QStringList>("openable");  // the files the desktop has a program for
    QTest::addColumn<QStringList>("handed");    // the files handed to the desktop, in order
    QTest::addColumn<QString>("warning");       // the start of the warning, or none
    const QString chm = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                        QStringLiteral(".chm");
    const QString guide = QStringLiteral("guide/index.html");
    const QStringList both{chm, guide};
    QTest::newRow("help file") << both << both << QStringList{chm} << QString();
    QTest::newRow("guide only") << QStringList{guide} << both << QStringList{guide} << QString();
    QTest::newRow("help file without a program for it")
        << both << QStringList{guide} << both << QString();
    QTest::newRow("nothing opens") << QStringList{chm} << QStringList{} << QStringList{chm}
                                   << QStringLiteral("ヘルプを開けませんでした。");
    QTest::newRow("neither") << QStringList{} << both << QStringList{}
                             << QStringLiteral("ヘルプが見つかりません。\n") + chm +
                                    QStringLiteral(" と ") + QDir::toNativeSeparators(guide);
}

void TestMainFrame::help() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, openable);
    QFETCH(QStringList, handed);
    QFETCH(QString, warning);
    AppFixture f;
    QTemporaryDir dir;
    for (const QString& file : files) {
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(file).path()));
        QFile out(dir.filePath(file));
        QVERIFY(out.open(QIODevice::WriteOnly));
    }
    f.frame->SetProgramDir(dir.path());
    QList<QUrl> opened;
    f.frame->SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return openable.contains(QDir(dir.path()).relativeFilePath(url.toLocalFile()));
    });
    f.frame->Action(ids::ID_HELP_SHOW)->trigger();
    QList<QUrl> expected;
    for (const QString& file : handed) {
        expected << QUrl::fromLocalFile(dir.filePath(file));
    }
    QCOMPARE(opened, expected);
    if (warning.isEmpty()) {
        QCOMPARE(f.prompts.seen, QStringList{});
    } else {
        QCOMPARE(f.prompts.seen.size(), 1);
        QVERIFY2(f.prompts.seen.front().startsWith(QStringLiteral("! ") + warning),
                 qPrintable(f.prompts.seen.front()));
        // The folder it looked in, or the file it could not open.
        QVERIFY(f.prompts.seen.front().contains(QDir::toNativeSeparators(dir.path())));
    }
}

// The desktop's opener that finds no program for the guide (xdg-open ends with status 3) is not
// taken for success: the warning names the file. One that opens it says nothing.
void TestMainFrame::helpWithoutADesktopProgram_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("warned");
    QTest::newRow("no program for it") << 3 << true;
    QTest::newRow("opened") << 0 << false;
}

void TestMainFrame::helpWithoutADesktopProgram() {
#ifdef _WIN32
    QSKIP("the desktop answers at once on Windows");
#endif
    QFETCH(int, status);
    QFETCH(bool, warned);
    AppFixture f;
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("guide")));
    const QString guide = dir.filePath(QStringLiteral("guide/index.html"));
    QFile page(guide);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    // The desktop's opener, as the program finds it on the PATH.
    QFile opener(dir.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write(QStringLiteral("#!/bin/sh\necho \"$1\" > \"%1\"\nexit %2\n")
                     .arg(dir.filePath(QStringLiteral("handed")))
                     .arg(status)
                     .toUtf8());
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8() + ':' + path);
    f.frame->SetProgramDir(dir.path());
    f.frame->Action(ids::ID_HELP_SHOW)->trigger();
    qputenv("PATH", path);
    // The opener's file exists before its line is in it: waited for until the line is.
    const auto handed = [&dir] {
        QFile file(dir.filePath(QStringLiteral("handed")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    };
    QTRY_COMPARE(handed(), guide);
    if (warned) {
        QTRY_COMPARE(f.prompts.seen, QStringList{QStringLiteral("! ヘルプを開けませんでした。\n") +
                                                 QDir::toNativeSeparators(guide)});
    } else {
        // The opener has ended (its file is written) and the program heard of it.
        QTRY_VERIFY(f.frame->findChildren<QProcess*>().isEmpty());
        QCOMPARE(f.prompts.seen, QStringList{});
    }
}

void TestMainFrame::manuals_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("file");
    QTest::newRow("RS485") << ids::ID_MANUAL_RS485 << QStringLiteral("HVG4_RS485通信ﾏﾆｭｱﾙ.pdf");
    QTest::newRow("body") << ids::ID_MANUAL_BODY << QStringLiteral("HVG4_QX_本体ﾏﾆｭｱﾙ.pdf");
    QTest::newRow("controller") << ids::ID_MANUAL_CONTROLLER
                                << QStringLiteral("HVG4_QX_ｺﾝﾄﾛｰﾗﾏﾆｭｱﾙ.pdf");
    QTest::newRow("software") << ids::ID_MANUAL_SOFTWARE
                              << QStringLiteral("HVG4_QX_ｻﾎﾟｰﾄｿﾌﾄﾏﾆｭｱﾙ.pdf");
}

void TestMainFrame::manuals() {
    QFETCH(int, id);
    QFETCH(QString, file);
    AppFixture f;
    QTemporaryDir dir;
    f.frame->SetProgramDir(dir.path());
    QList<QUrl> handed;
    f.frame->SetUrlOpener([&handed](const QUrl& url) {
        handed << url;
        return true;
    });
    // Missing: nothing goes to the desktop, and the warning names the file.
    f.frame->Action(id)->trigger();
    QVERIFY(handed.isEmpty());
    QCOMPARE(f.prompts.seen.size(), 1);
    QVERIFY2(f.prompts.seen.front().startsWith(
                 QStringLiteral("! マニュアル %1 が見つかりません。").arg(file)),
             qPrintable(f.prompts.seen.front()));
    // Present: opened by its name, without a word.
    f.prompts.seen.clear();
    QFile out(dir.filePath(file));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.close();
    f.frame->Action(id)->trigger();
    QCOMPARE(handed, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(file))});
    QCOMPARE(f.prompts.seen, QStringList{});
}

void TestMainFrame::linkMessages_data() {
    QTest::addColumn<bool>("linkOpen");
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("lParam");
    QTest::addColumn<QString>("errorLine");
    QTest::addColumn<QString>("alarmLine");
    QTest::newRow("error while online")
        << true << UM_COMM_ERROR << -2 << QStringLiteral("受信タイムアウトエラーが発生しました。")
        << QString();
    QTest::newRow("link closed: the error of a borrowed link is not shown")
        << false << UM_COMM_ERROR << -2 << QString() << QString();
    QTest::newRow("a code without its own text")
        << true << UM_COMM_ERROR << -7 << QStringLiteral("ERROR -7") << QString();
    QTest::newRow("alarm with text")
        << false << UM_ALARM << 35 << QString() << QStringLiteral("原点未了(23)");
    QTest::newRow("alarm without text")
        << false << UM_ALARM << 0x7F << QString() << QStringLiteral("(7F)");
}

void TestMainFrame::linkMessages() {
    QFETCH(bool, linkOpen);
    QFETCH(int, message);
    QFETCH(int, lParam);
    QFETCH(QString, errorLine);
    QFETCH(QString, alarmLine);
    AppFixture f;
    f.session->SetPolling(false);
    if (linkOpen) {
        QVERIFY(f.session->OpenLink());
    }
    QCoreApplication::postEvent(f.session, new CMessageEvent(message, lParam));
    QCoreApplication::sendPostedEvents(f.session);
    CStatusDlgBar* bar = f.frame->StatusDlgBar();
    QCOMPARE(bar->Control(ids::IDC_STAT_ERROR_LINE)->text(), errorLine);
    QCOMPARE(bar->Control(ids::IDC_STAT_ALARM_LINE)->text(), alarmLine);
    // UM_CLEAR_MESSAGE empties both lines.
    f.session->PostClearMessage();
    QTRY_VERIFY(bar->Control(ids::IDC_STAT_ERROR_LINE)->text().isEmpty() &&
                bar->Control(ids::IDC_STAT_ALARM_LINE)->text().isEmpty());
    f.session->CloseLink();
}

void TestMainFrame::captionFollowsTheActiveWindow() {
    AppFixture f;
    f.frame->setGeometry(50, 50, 900, 700);
    f.frame->show();
    QCOMPARE(f.frame->windowTitle(), QStringLiteral("ＫＲＮ－Ｔ２０"));
    NewOfflineDocument(f);
    CChildFrame* child = f.frame->DocumentWindows().constFirst();
    const QString name = child->GetDocument()->GetTitle();
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("ＫＲＮ－Ｔ２０ - [%1]").arg(name));

    auto* window = qobject_cast<QMdiSubWindow*>(child->parentWidget());
    window->showNormal();
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("ＫＲＮ－Ｔ２０ - %1").arg(name));
    window->showMaximized();
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("ＫＲＮ－Ｔ２０ - [%1]").arg(name));

    // A second window of the document is numbered, and the caption names the one in front.
    f.frame->Action(ids::ID_WINDOW_NEW)->trigger();
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("ＫＲＮ－Ｔ２０ - [%1:2]").arg(name));
    // Saved under a name, the document gives the caption its file name.
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("caption-test.krd"));
    f.choices.saveFileName = path;
    QVERIFY(f.app->OnFileSaveAs(child->GetDocument()));
    QFile::remove(path);
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("ＫＲＮ－Ｔ２０ - [caption-test.krd:2]"));

    f.frame->CloseWindowsOf(child->GetDocument());
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("ＫＲＮ－Ｔ２０"));
}

// The document of the start-up, too, opens with a quarter of its window's height for the
// parameters, although its window takes its final size only after it has been shown.
void TestMainFrame::firstDocumentSplitsAQuarter() {
    AppFixture f;
    f.frame->setGeometry(50, 50, 1024, 720);
    f.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame));
    NewOfflineDocument(f);
    CChildFrame* child = f.frame->DocumentWindows().constFirst();
    QTRY_COMPARE(child->ParamView()->height(), CChildFrame::InitialSplit(child->height()).first);
    QVERIFY(child->height() > 500);

    // A taller main window keeps the quarter until the user moves the bar.
    f.frame->resize(1024, 860);
    QTRY_COMPARE(child->ParamView()->height(), CChildFrame::InitialSplit(child->height()).first);
}

void TestMainFrame::progressWindow() {
    AppFixture f;
    f.frame->setGeometry(50, 50, 900, 700);
    f.frame->show();
    IFrameLink* link = f.session;
    link->ShowProgress(QStringLiteral("書込み中...."), 100);
    CProgressDlg* progress = f.frame->Progress();
    QVERIFY(progress != nullptr);
    QVERIFY(progress->isVisible());
    QCOMPARE(progress->Text(), QStringLiteral("書込み中...."));
    auto* bar = FindControl<QProgressBar>(progress, ids::IDC_PROGRESS_BAR);
    QCOMPARE(bar->maximum(), 100);
    link->UpdateProgress(QString(), 16);
    QCOMPARE(progress->Text(), QStringLiteral("書込み中...."));
    QCOMPARE(bar->value(), 16);
    link->UpdateProgress(QStringLiteral("照合中...."), 100);
    QCOMPARE(progress->Text(), QStringLiteral("照合中...."));
    link->CloseProgress();
    QVERIFY(f.frame->Progress() == nullptr);
    link->UpdateProgress(QString(), 50);  // nothing to update: no harm
}

void TestMainFrame::closingSavesTheAddress() {
    {
        AppFixture f;
        f.session->SetAddress(7);
        QVERIFY(f.session->OpenLink());
        QCOMPARE(SavedSetting("Address"), -1);
    }
    QCOMPARE(SavedSetting("Address"), 7);
    // The demo keeps every setting for its run only.
    {
        AppFixture f({0}, false);
        f.session->SetAddressAndSave(3);
    }
    QCOMPARE(SavedSetting("Address"), 7);
}

// "通信モニタ" opens one modeless window on the session's link, which shows its frames; a second
// use brings the same window forward; a closed window goes, and the next one starts empty.
void TestMainFrame::trafficMonitorFromTheViewMenu() {
    AppFixture f;
    f.frame->Action(ids::ID_VIEW_TRAFFIC_MONITOR)->trigger();
    QPointer<CTrafficMonitorDlg> monitor = f.frame->TrafficMonitor();
    QVERIFY(monitor != nullptr);
    QVERIFY(monitor->isVisible());
    QVERIFY(!monitor->isModal());
    QCOMPARE(monitor->windowTitle(), QStringLiteral("通信モニタ"));
    f.frame->Action(ids::ID_VIEW_TRAFFIC_MONITOR)->trigger();
    QCOMPARE(f.frame->TrafficMonitor(), monitor.data());

    // The link polls as soon as it is open; only the version request and its reply are listed.
    monitor->SetShowPolling(false);
    QVERIFY(f.session->OpenLink());
    QString version;
    QCOMPARE(f.session->ReadVersion(&version), 0);
    f.session->CloseLink();
    monitor->TakeFrames();
    QCOMPARE(monitor->Model()->rowCount(), 2);
    QCOMPARE(monitor->Model()->index(0, CTrafficModel::kCommand).data().toString(),
             QStringLiteral("CMD_VERSION"));

    monitor->close();
    QTRY_VERIFY(monitor == nullptr);
    f.frame->Action(ids::ID_VIEW_TRAFFIC_MONITOR)->trigger();
    QVERIFY(f.frame->TrafficMonitor() != nullptr);
    QCOMPARE(f.frame->TrafficMonitor()->Model()->rowCount(), 0);
}

QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
