// The window while it waits for a controller that does not answer: it goes on with its events and
// says that it waits, takes no new command meanwhile, and closing the program cuts the wait off
// without touching the document.
#include <QApplication>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include "app/childfrm.h"
#include "app/dlgbarchild.h"
#include "app/wirewait.h"
#include "apptestkit.h"
#include "data/krnt20doc.h"
#include "resources/ids.h"

using namespace krn;
using namespace krn::test;

namespace {

CKrnT20Doc* NewDocumentOnSilentController(AppFixture& f, int rxTimeoutMs, int retries) {
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.app->OnFileNew();
    f.session->SetDetectedState(CControllerSession::kDetected);
    LinkSettings settings = f.session->Settings();
    settings.rxTimeout = rxTimeoutMs;
    settings.retryMax = retries;
    f.session->ApplySettings(settings, {});
    f.bus->At(0)->SetFault(krnsim::Fault::Silence, -1);
    return f.app->currentDoc;
}

QPushButton* BarButton(AppFixture& f, int id) {
    return qobject_cast<QPushButton*>(f.frame->ActiveChildFrame()->Bar()->Control(id));
}

}  // namespace

class TestWireWait : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ClearSavedSettings(); }

    void windowGoesOnWhileARequestWaits();
    void closingDuringAPointReadCutsItOff();
};

// A point read from a silent controller: while it waits, the window's timers run, the status line
// says "通信中....", and a click on another command is not taken.
void TestWireWait::windowGoesOnWhileARequestWaits() {
    AppFixture f;
    NewDocumentOnSilentController(f, 1500, 0);
    QPushButton* read = BarButton(f, ids::IDC_BAR_POINT_READ);
    QPushButton* paramRead = BarButton(f, ids::IDC_BAR_PARAM_READ);
    QVERIFY(read != nullptr && paramRead != nullptr && read->isEnabled());

    int ticksWhileWaiting = 0;
    QString lineWhileWaiting;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!f.session->IsWaitingOnWire()) {
            return;
        }
        ++ticksWhileWaiting;
        if (lineWhileWaiting.isEmpty() &&
            f.frame->statusBar()->currentMessage() == CWireWaitShow::WaitingText()) {
            lineWhileWaiting = f.frame->statusBar()->currentMessage();
            // Another command while the controller is asked: dropped.
            QTest::mouseClick(paramRead, Qt::LeftButton);
        }
    });
    ticker.start();
    f.prompts.seen.clear();
    read->click();
    ticker.stop();

    QVERIFY(ticksWhileWaiting > 10);
    QCOMPARE(lineWhileWaiting, CWireWaitShow::WaitingText());
    // Only the point read asked and failed; the parameter read never started.
    QCOMPARE(f.prompts.seen.size(), 2);
    QVERIFY(f.prompts.seen.at(0).contains(QStringLiteral("ポイントデータを読出します")));
    QVERIFY(f.prompts.seen.at(1).startsWith(QStringLiteral("! ")));
    QVERIFY(f.frame->statusBar()->currentMessage().isEmpty());
    QVERIFY(!f.session->IsWaitingOnWire());
}

// Closing the main window while a point read waits for a silent controller with a 20 s receive
// timeout: the read is cut off at once, the document keeps its points, no failure box comes up,
// and the window closes after the save question.
void TestWireWait::closingDuringAPointReadCutsItOff() {
    AppFixture f;
    CKrnT20Doc* doc = NewDocumentOnSilentController(f, 20000, 3);
    doc->points[0].mode = 'A';
    doc->points[0].moveAmount = 1234;
    doc->SetModifiedFlag();
    const PointTable before = doc->points;
    const QString title = doc->GetTitle();
    bool unchangedAtQuestion = false;
    f.choices.saveChanges = [&](const QString&) {
        unchangedAtQuestion = doc->points == before;
        return SaveChoice::Discard;
    };
    QTimer::singleShot(300, f.frame, [&] {
        QVERIFY(f.session->IsWaitingOnWire());
        f.frame->close();
    });
    f.prompts.seen.clear();
    BarButton(f, ids::IDC_BAR_POINT_READ)->click();

    // Far within the receive timeout: the request on the line was cut off, and the window has
    // closed its documents.
    QTRY_VERIFY_WITH_TIMEOUT(f.app->Documents().isEmpty(), 5000);
    QVERIFY2(f.choices.calls.contains(QStringLiteral("save ") + title),
             qPrintable(f.choices.calls.join(QLatin1Char(','))));
    QVERIFY(unchangedAtQuestion);
    // The question before the read, no failure box.
    QVERIFY2(f.prompts.seen.size() == 1, qPrintable(f.prompts.seen.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestWireWait)
#include "tst_wirewait.moc"
