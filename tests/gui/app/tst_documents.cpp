// Documents and the program around them: save prompt, save, open, recent files, the command
// line, the single-instance rule, the About box, and the demo that leaves the saved settings
// alone.
#include <QFile>
#include <QLockFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "../../fullfilesystem.h"
#include "app/aboutdlg.h"
#include "app/childfrm.h"
#include "apptestkit.h"
#include "data/krnt20doc.h"
#include "platform/instancelock.h"
#include "resources/ids.h"

using namespace krn;
using namespace krn::test;

namespace {

// Index into params that Modify writes and the tests read back, through Undo, Save and a fresh
// load from disk.
constexpr int kStrokeSlot = 3;

// Scripts the start-up question to answer NewFile, ignoring the address it is passed, so that
// OnFileNew makes a document without touching a controller. The result is whatever currentDoc
// points at afterwards, which the tests take to be the new document.
CKrnT20Doc* NewOfflineDocument(AppFixture& f) {
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.app->OnFileNew();
    return f.app->currentDoc;
}

// The snapshot is taken before the value changes, so the first Undo brings back the old value. The
// tests rely on this call to leave the document modified, so that closing it asks the save
// question.
void Modify(CKrnT20Doc* doc, qint32 stroke) {
    doc->SaveUndoSnapshot();
    doc->params[kStrokeSlot] = stroke;
    doc->UpdateAllViews();
}

// Returns the MDI sub-window around the first child frame showing the document, or nullptr when it
// has none. Callers call close() on the result directly, so the document must still have a window.
QMdiSubWindow* WindowOf(AppFixture& f, CKrnT20Doc* doc) {
    const QList<CChildFrame*> windows = f.frame->WindowsOf(doc);
    return windows.isEmpty() ? nullptr : qobject_cast<QMdiSubWindow*>(windows[0]->parentWidget());
}

// Gives an empty array both for a file that cannot be opened and for an empty file. The callers
// compare whole contents before and after an action.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program under test is expected in the same directory as this test executable. Tests that
// start it as a separate process use this path.
QString Program() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/krnt20");
}

}  // namespace

// Each test builds its own AppFixture, or its own app, so documents and windows never carry over
// from one test to the next. Files are shared only through dir_ and the saved settings.
class TestDocuments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs before every test function and every data row. Recent files and settings therefore
    // never leak between tests, yet they do survive between two fixtures within one test, which
    // recentFilesKeepFour relies on.
    void init() { ClearSavedSettings(); }

    void savePromptOnClose_data();
    void savePromptOnClose();
    void closingBothWindowsAtOnceStillAsks();
    void saveAndOpen();
    void failedSaveKeepsTheDocumentModified();
    void refusedFileOpensNothing();
    void recentFilesKeepFour();
    void commandLine_data();
    void commandLine();
    void secondCopyEndsSilently_data();
    void secondCopyEndsSilently();
    void secondCopyHandsItsDocumentOver_data();
    void secondCopyHandsItsDocumentOver();
    void runningCopyOpensHandedDocuments();
    void aboutBoxReadsTheControllerVersion_data();
    void aboutBoxReadsTheControllerVersion();
    void demoLeavesTheSavedSettingsAlone();

private:
    // One temporary directory for the whole run. Tests keep their file names distinct, for example
    // by putting the answer number in the prompt file's name.
    QTemporaryDir dir_;
};

void TestDocuments::initTestCase() {
    QVERIFY(dir_.isValid());
    // The runtime folder must be private, or the lock would move to a shared fallback.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Without the variable there is nothing to restrict, and the folder is left as it is.
    if (!runtime.isEmpty()) {
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void TestDocuments::savePromptOnClose_data() {
    QTest::addColumn<bool>("modified");
    // The SaveChoice is carried as an int and cast back inside the test.
    QTest::addColumn<int>("answer");  // SaveChoice
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    // If a question were asked, Cancel would keep the window open. The window closing and no call
    // being recorded therefore show that an unmodified document is closed without asking.
    QTest::newRow("unmodified: no question") << false << int(SaveChoice::Cancel) << true << false;
    QTest::newRow("cancel keeps the window") << true << int(SaveChoice::Cancel) << false << false;
    QTest::newRow("no closes without saving") << true << int(SaveChoice::Discard) << true << false;
    QTest::newRow("yes saves under a new name") << true << int(SaveChoice::Save) << true << true;
}

// Trace of the "yes" row: Modify, then close. This records "save <title>", then "saveas
// <title>.krd" when the name is asked for. The file then exists and the document is deleted.
void TestDocuments::savePromptOnClose() {
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    AppFixture f;
    CKrnT20Doc* doc = NewOfflineDocument(f);
    const QString title = doc->GetTitle();
    if (modified) {
        Modify(doc, 321);
    }
    // One path per answer, removed first, so that exists() reflects only what this row wrote.
    const QString path = dir_.filePath(QStringLiteral("prompt-%1.krd").arg(answer));
    QFile::remove(path);
    // Drops the start-up call recorded by OnFileNew, so only what closing asks is compared.
    f.choices.calls.clear();
    f.choices.saveChanges = [answer](const QString&) { return static_cast<SaveChoice>(answer); };
    f.choices.saveFileName = path;
    // The QPointer turns null once the document is deleted. That can happen after close() returns,
    // which is why the closed case polls with QTRY_VERIFY.
    const QPointer<CKrnT20Doc> watched(doc);
    WindowOf(f, doc)->close();

    QStringList expected;
    if (modified) {
        expected << QStringLiteral("save ") + title;
    }
    if (saved) {
        expected << QStringLiteral("saveas ") + title + QStringLiteral(".krd");
    }
    QCOMPARE(f.choices.calls, expected);
    QCOMPARE(QFile::exists(path), saved);
    if (closed) {
        QTRY_VERIFY(watched == nullptr);
        QVERIFY(f.app->Documents().isEmpty());
    } else {
        // Lets any deferred deletion run before checking that the document and its one window
        // survived.
        QCoreApplication::processEvents();
        QVERIFY(watched != nullptr);
        QCOMPARE(f.frame->WindowsOf(doc).size(), 1);
    }
}

// Two windows on one modified document, closed together. The first closes without a question
// because another window still shows the document. The second then counts as the last window even
// though the first is only pending deletion.
void TestDocuments::closingBothWindowsAtOnceStillAsks() {
    AppFixture f;
    CKrnT20Doc* doc = NewOfflineDocument(f);
    f.frame->Action(ids::ID_WINDOW_NEW)->trigger();
    Modify(doc, 555);
    f.choices.calls.clear();
    // The first window goes without a question; the second is then the last one, although the
    // first has not been deleted yet.
    f.frame->MdiArea()->closeAllSubWindows();
    // Only the single save question was recorded. The fixture's answer kept the document: one
    // window remains and it is still modified.
    QCOMPARE(f.choices.calls, QStringList{QStringLiteral("save ") + doc->GetTitle()});
    // The first window's deferred deletion must run before the windows are counted.
    QCoreApplication::processEvents();
    QCOMPARE(f.frame->WindowsOf(doc).size(), 1);
    QVERIFY(doc->IsModified());
}

void TestDocuments::saveAndOpen() {
    AppFixture f;
    CKrnT20Doc* doc = NewOfflineDocument(f);
    QAction* undo = f.frame->Action(ids::ID_EDIT_UNDO);
    // A fresh document has no snapshot, so Undo starts disabled.
    QVERIFY(!undo->isEnabled());
    const qint32 initial = doc->params[kStrokeSlot];
    Modify(doc, 777);
    // Undo swaps with the snapshot, so a second Undo redoes.
    QVERIFY(undo->isEnabled());
    undo->trigger();
    QCOMPARE(doc->params[kStrokeSlot], initial);
    undo->trigger();
    QCOMPARE(doc->params[kStrokeSlot], 777);
    const QString path = dir_.filePath(QStringLiteral("saved.krd"));
    // The document has no file yet, so Save asks for a name. That question is answered with this
    // path.
    f.choices.saveFileName = path;
    f.frame->Action(ids::ID_FILE_SAVE)->trigger();
    QVERIFY(!doc->IsModified());
    QCOMPARE(ReadAll(path).size(), 995);  // every comment empty
    // A successful save puts the path into the recent-file list.
    QCOMPARE(f.app->RecentFiles(), QStringList{path});

    // A second window on the document: closing one of the two asks nothing.
    f.frame->Action(ids::ID_WINDOW_NEW)->trigger();
    Modify(doc, 778);
    f.choices.calls.clear();
    WindowOf(f, doc)->close();
    QCOMPARE(f.choices.calls, QStringList{});
    QCOMPARE(f.frame->WindowsOf(doc).size(), 1);
    // File Close asks once and closes the last window.
    f.choices.saveChanges = [](const QString&) { return SaveChoice::Discard; };
    f.frame->Action(ids::ID_FILE_CLOSE)->trigger();
    // Polled because the document may be deleted after the trigger returns.
    QTRY_VERIFY(f.app->Documents().isEmpty());

    f.choices.openFileName = path;
    f.frame->Action(ids::ID_FILE_OPEN)->trigger();
    QCOMPARE(f.app->Documents().size(), 1);
    CKrnT20Doc* opened = f.app->Documents().constFirst();
    QCOMPARE(opened->params[kStrokeSlot], 777);
    // After opening, the title is the file name.
    QCOMPARE(opened->GetTitle(), QStringLiteral("saved.krd"));
    QVERIFY(!opened->IsModified());
    QCOMPARE(f.frame->ActiveDocument(), opened);
    // Opening it again shows the window it already has.
    QCOMPARE(f.app->OpenDocumentFile(path), opened);
    QCOMPARE(f.frame->DocumentWindows().size(), 1);
    // Save writes to its file without asking for a name.
    Modify(opened, 779);
    f.choices.calls.clear();
    // The document already has a path, so the save goes straight to it. The empty call list proves
    // that no save-as question was asked.
    QVERIFY(f.app->OnFileSave(opened));
    QCOMPARE(f.choices.calls, QStringList{});
    // A separate document reads the file back, so the check does not depend on the open document's
    // in-memory state.
    CKrnT20Doc check;
    QString error;
    QVERIFY(check.OnOpenDocument(path, &error));
    QCOMPARE(check.params[kStrokeSlot], 779);
}

// Ctrl+S on a full disk: the message with the reason, the old file as it was, and the document
// still modified, so that closing it still asks.
void TestDocuments::failedSaveKeepsTheDocumentModified() {
    // Where the small file system cannot be mounted, the test is skipped with its reason.
    SmallFileSystem fs;
    if (!fs.Mounted()) {
        QSKIP(qPrintable(fs.Why()));
    }
    const QString path = fs.FilePath(QStringLiteral("full.krd"));
    AppFixture f;
    CKrnT20Doc* doc = NewOfflineDocument(f);
    f.choices.saveFileName = path;
    // The first save happens while there is still room, so there is an old file whose bytes the
    // failed save must leave unchanged.
    QVERIFY(f.app->OnFileSaveAs(doc));
    const QByteArray before = ReadAll(path);
    QVERIFY(fs.Fill());
    Modify(doc, 888);
    f.prompts.seen.clear();
    f.frame->Action(ids::ID_FILE_SAVE)->trigger();
    QCOMPARE(f.prompts.seen, QStringList{QStringLiteral(
                                 "! ﾄﾞｷｭﾒﾝﾄを保存できません。\nファイルに書き込めませんでした。"
                                 "ディスクの空き容量が足りません。")});
    QVERIFY(doc->IsModified());
    QCOMPARE(ReadAll(path), before);

    f.choices.calls.clear();
    // Cancel keeps the window. The question still appears, now under the file's name, because the
    // failed save left the document modified.
    f.choices.saveChanges = [](const QString&) { return SaveChoice::Cancel; };
    WindowOf(f, doc)->close();
    QCOMPARE(f.choices.calls, QStringList{QStringLiteral("save full.krd")});
    QCoreApplication::processEvents();
    QCOMPARE(f.frame->WindowsOf(doc).size(), 1);
}

// A file with the right extension but other contents: OpenDocumentFile returns nullptr, shows
// exactly one message, and adds no document, window or recent entry.
void TestDocuments::refusedFileOpensNothing() {
    AppFixture f;
    const QString path = dir_.filePath(QStringLiteral("broken.krd"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a document");
    file.close();
    QVERIFY(f.app->OpenDocumentFile(path) == nullptr);
    QCOMPARE(f.prompts.seen.size(), 1);
    // The reason on the second line, in Japanese as every message.
    QCOMPARE(f.prompts.seen[0],
             QStringLiteral("! ﾄﾞｷｭﾒﾝﾄを開くことができません。\n"
                            "ＫＲＮ－Ｔ２０のドキュメントファイルではありません。"));
    QVERIFY(f.app->Documents().isEmpty());
    QVERIFY(f.frame->DocumentWindows().isEmpty());
    QVERIFY(f.app->RecentFiles().isEmpty());
}

// Five saves, recent0 to recent4, with each new path placed first. Only four are kept, so recent0
// falls off. The inner scope destroys the first app before a second fixture reads the list back.
void TestDocuments::recentFilesKeepFour() {
    QStringList paths;
    {
        AppFixture f;
        for (int i = 0; i < 5; ++i) {
            CKrnT20Doc* doc = NewOfflineDocument(f);
            paths << dir_.filePath(QStringLiteral("recent%1.krd").arg(i));
            f.choices.saveFileName = paths.constLast();
            QVERIFY(f.app->OnFileSaveAs(doc));
        }
        QCOMPARE(f.app->RecentFiles(), (QStringList{paths[4], paths[3], paths[2], paths[1]}));
    }
    // The next start finds them again, newest first.
    AppFixture f;
    QCOMPARE(f.app->RecentFiles(), (QStringList{paths[4], paths[3], paths[2], paths[1]}));
    const QAction* first =
        f.frame->findChild<QAction*>(QStringLiteral("id%1").arg(ids::ID_FILE_MRU_FILE1));
    QVERIFY(first != nullptr && first->isVisible());
    QCOMPARE(first->data().toString(), paths[4]);
}

void TestDocuments::commandLine_data() {
    // "bad" names a file that is never created.
    QTest::addColumn<QString>("file");  // "good", "bad" or empty
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("documents");
    QTest::newRow("no file: the start-up choice")
        << QString() << true << 0 << QStringList{QStringLiteral("startup"), QStringLiteral("type")}
        << 1;
    QTest::newRow("a document instead of the choice")
        << QStringLiteral("good") << true << 0 << QStringList{} << 1;
    QTest::newRow("a document that cannot be read ends the program")
        << QStringLiteral("bad") << false << 1 << QStringList{} << 0;
}

void TestDocuments::commandLine() {
    QFETCH(QString, file);
    QFETCH(bool, runs);
    QFETCH(int, exitCode);
    QFETCH(QStringList, calls);
    QFETCH(int, documents);
    QStringList arguments;
    if (file == QLatin1String("good")) {
        CKrnT20Doc doc;
        // Writes a real document for the "good" row before the app starts.
        doc.OnNewDocument(110);
        QString error;
        arguments << dir_.filePath(QStringLiteral("command-line.krd"));
        QVERIFY(doc.OnSaveDocument(arguments[0], &error));
    } else if (file == QLatin1String("bad")) {
        arguments << dir_.filePath(QStringLiteral("missing.krd"));
    }
    ScriptedPrompts prompts;
    ScriptedChoices choices;
    CKrnT20App app(&prompts, &choices);
    // Starts at -1, so a code that InitInstance leaves unset fails the comparison with 0 or 1.
    int code = -1;
    QCOMPARE(app.InitInstance(arguments, &code), runs);
    QCOMPARE(code, exitCode);
    QCOMPARE(choices.calls, calls);
    QCOMPARE(app.Documents().size(), documents);
    QCOMPARE(prompts.seen.size(), file == QLatin1String("bad") ? 1 : 0);
    if (runs) {
        // The document opens maximised: its name in brackets after the product name.
        QTRY_COMPARE(app.MainFrame()->windowTitle(),
                     QStringLiteral("ＫＲＮ－Ｔ２０ - [%1]").arg(app.Documents()[0]->GetTitle()));
        // No display name: the desktop would append it to the title of every window, the
        // dialogs' included.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }
}

void TestDocuments::secondCopyEndsSilently_data() {
    QTest::addColumn<bool>("holdLock");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The test itself holds the instance lock, so the started program finds another copy running
    // and must end with 0.
    QTest::newRow("another copy runs") << true << QStringList{} << 0;
    QTest::newRow("automation start") << false << QStringList{QStringLiteral("-Embedding")} << 0;
    QTest::newRow("automation start, other spelling")
        << false << QStringList{QStringLiteral("/Automation")} << 0;
    // An unknown option ends with 2, and its output is not checked.
    QTest::newRow("an unknown option") << false << QStringList{QStringLiteral("--nonsense")} << 2;
}

void TestDocuments::secondCopyEndsSilently() {
    QFETCH(bool, holdLock);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    // QLockFile releases the lock when it is destroyed at the end of the row.
    QLockFile lock(CKrnT20App::InstanceLockPath());
    if (holdLock) {
        // A timeout of 0 tries once and does not wait.
        QVERIFY(lock.tryLock(0));
    }
    QProcess program;
    program.start(Program(), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // Only rows that end with 0 must print nothing on standard output.
    if (exitCode == 0) {
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }
}

// A start with a document while another copy runs hands the document to that copy and ends with
// 0 only when it opened it; otherwise it says why and ends with 1. Here the test is the running
// copy.
void TestDocuments::secondCopyHandsItsDocumentOver_data() {
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("opened") << true << true << 0 << QString();
    QTest::newRow("the running copy cannot open it")
        << true << false << 1 << QStringLiteral("not a document");
    QTest::newRow("the running copy takes no documents")
        << false << false << 1 << QStringLiteral("takes no documents");
}

// The test plays the running copy: it takes the named lock and, for the listening rows, records
// each path it is handed. It also sets a reason and returns the row's "opens" flag, which decides
// the second copy's exit code.
void TestDocuments::secondCopyHandsItsDocumentOver() {
    QFETCH(bool, listening);
    QFETCH(bool, opens);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    platform::InstanceLock running(QStringLiteral("KrnT20"));
    QVERIFY(running.TryLock());
    QStringList handed;
    if (listening) {
        QString error;
        QVERIFY2(running.Listen(
                     [&](const QString& path, QString* why) {
                         handed << path;
                         *why = QStringLiteral("not a document");
                         return opens;
                     },
                     &error),
                 qPrintable(error));
    }
    QTemporaryDir dir;
    QProcess program;
    // The program is given the relative name gripper.krd. The path it hands over is expected to be
    // dir.filePath("gripper.krd"), so it is resolved against this working directory first.
    program.setWorkingDirectory(dir.path());
    program.start(Program(), {QStringLiteral("gripper.krd")});
    // The running copy answers from its event loop: the test keeps it turning.
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 30000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    QCOMPARE(handed,
             listening ? QStringList{dir.filePath(QStringLiteral("gripper.krd"))} : QStringList{});
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    // With nothing expected, standard error must be empty. Otherwise it must contain the reason.
    QVERIFY2(said.isEmpty() ? errors.isEmpty() : errors.contains(said), qPrintable(errors));
}

// The running program opens a document a later start hands over, as a window of its own.
void TestDocuments::runningCopyOpensHandedDocuments() {
    // The fixture's app takes the lock and listens, as a real running copy would. Then a second
    // process is started with a valid document and must end with 0.
    AppFixture f;
    QVERIFY(f.app->TakeInstanceLock());
    f.app->ListenForDocuments();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("handed.krd"));
    {
        CKrnT20Doc doc;
        QVERIFY(doc.OnNewDocument(110));
        QString error;
        QVERIFY2(doc.OnSaveDocument(path, &error), qPrintable(error));
    }
    QProcess program;
    program.start(Program(), {path});
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 30000);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(f.app->Documents().size(), 1);
    // The handed document opens in this app, under the path that was passed.
    QCOMPARE(f.app->Documents()[0]->GetPathName(), path);
    // A file that is not a document: the later start fails, and the running copy says why.
    const QString broken = dir.filePath(QStringLiteral("broken.krd"));
    QFile out(broken);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("not a document");
    out.close();
    program.start(Program(), {broken});
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 30000);
    QCOMPARE(program.exitCode(), 1);
    QTRY_COMPARE(f.prompts.seen.size(), 1);
    QVERIFY(f.prompts.seen.front().startsWith(QStringLiteral("! ﾄﾞｷｭﾒﾝﾄを開くことができません。")));
    // The failed hand-over added no document.
    QCOMPARE(f.app->Documents().size(), 1);
}

void TestDocuments::aboutBoxReadsTheControllerVersion_data() {
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("version");
    // The controller at address 0 reports V1.23A. With the link closed, the dialog opens it to ask
    // and leaves it closed again.
    QTest::newRow("offline: the link is borrowed") << false << 0 << QStringLiteral("V1.23A");
    QTest::newRow("online: the link stays") << true << 0 << QStringLiteral("V1.23A");
    // No controller answers at address 6, so the version shown is empty.
    QTest::newRow("nobody answers") << false << 6 << QString();
}

void TestDocuments::aboutBoxReadsTheControllerVersion() {
    QFETCH(bool, online);
    QFETCH(int, address);
    QFETCH(QString, version);
    AppFixture f;
    // Sets the version that the controller at bus address 0 reports.
    f.bus->At(0)->SetVersion("V1.23A");
    f.session->SetAddress(address);
    if (online) {
        QVERIFY(f.session->OpenLink());
    }
    {
        CAboutDlg about(f.session);
        QCOMPARE(about.windowTitle(), QStringLiteral("ＫＲＮ－Ｔ２０のﾊﾞｰｼﾞｮﾝ情報"));
        QCOMPARE(about.ProductText(), QStringLiteral("ＫＲＮ－Ｔ２０ Version 1.1.3"));
        QCOMPARE(about.ControllerVersion(), version);
        // Checked while the dialog still exists, so in the offline row the link has already been
        // closed again by then.
        QCOMPARE(f.session->IsLinkOpen(), online);
    }
    // Closes the link that the online row opened.
    f.session->CloseLink();
}

// Writes settings that differ from the demo's values, records the settings file's bytes, then runs
// the demo. It connects, changes and saves the address, and saves a document. Finally it checks
// that the file's bytes are unchanged.
void TestDocuments::demoLeavesTheSavedSettingsAlone() {
    // Saved settings that point elsewhere: COM4, address 05, a mapping of COM1.
    {
        // Kept in its own scope so that sync() writes the values and the object is released before
        // the file is read.
        QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
        s.setValue(QStringLiteral("Settings/Port"), 3);
        s.setValue(QStringLiteral("Settings/Address"), 5);
        s.setValue(QStringLiteral("Ports/COM1"), QStringLiteral("/dev/ttyUSB7"));
        s.sync();
    }
    const QString file =
        QSettings(ProfileOrganization(), QLatin1String(kProfileApplication)).fileName();
    const QByteArray before = ReadAll(file);
    // A non-empty file is required so that the final equality actually compares stored settings.
    QVERIFY(!before.isEmpty());
    {
        ScriptedPrompts prompts;
        ScriptedChoices choices;
        CKrnT20App app(&prompts, &choices);
        app.CreateMainFrame(false);
        QString error;
        QVERIFY2(app.StartDemo(&error), qPrintable(error));
        // The demo uses COM1 and address 0, not the saved COM4 and 05.
        QCOMPARE(app.Session()->Settings().PortName(), QStringLiteral("COM1"));
        QCOMPARE(app.Session()->GetAddress(), 0);
        choices.startup = [](int*) { return StartupChoice::Connect; };
        app.OnFileNew();
        QCOMPARE(app.connectResult, 256);
        // What a user changes during the demo stays with the demo.
        app.Session()->SetAddressAndSave(2);
        const QString saved = dir_.filePath(QStringLiteral("demo.krd"));
        choices.saveFileName = saved;
        QVERIFY(app.OnFileSaveAs(app.currentDoc));
        // The recent list changes inside the demo app, yet this too must not reach the settings
        // file compared below.
        QCOMPARE(app.RecentFiles(), QStringList{saved});
    }
    QCOMPARE(ReadAll(file), before);
}

QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
