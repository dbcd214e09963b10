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
#include "link/commandcodes.h"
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
    void closingDuringAPointWriteSaysWhatWasWritten();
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

// Closing the main window while a point write waits for the answer to its second block: the
// write is cut off, and before the save question the user learns which points the controller
// holds now. The controller answers in real time at 9600 bit/s, so that a block takes a quarter
// of a second on the wire: it falls silent after answering the first block, long before the
// second has arrived.
void TestWireWait::closingDuringAPointWriteSaysWhatWasWritten() {
    AppFixture f;
    f.bus->Stop();
    krnsim::BusOptions options;
    options.realtime = true;
    f.bus = std::make_unique<krnsim::VirtualBus>(options);
    krnsim::VirtualController& controller = f.bus->AddController(0);
    std::string error;
    QVERIFY2(f.bus->Start(&error), error.c_str());
    f.session->SetPortDevice(QStringLiteral("COM1"), QString::fromStdString(f.bus->SlavePath()));
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.app->OnFileNew();
    f.session->SetDetectedState(CControllerSession::kDetected);
    LinkSettings settings = f.session->Settings();
    settings.rxTimeout = 20000;
    f.session->ApplySettings(settings, {});
    CKrnT20Doc* doc = f.app->currentDoc;
    doc->SetModifiedFlag();

    // Point-block writes the controller has heard (`answered` false) or answered: a reply
    // carries no command code, it is the frame that follows its request.
    auto writes = [&](bool answered) {
        int n = 0;
        bool pending = false;
        for (const krnsim::FrameRecord& frame : f.bus->Frames()) {
            if (!frame.fromController) {
                pending = frame.bytes.size() > 2 && frame.bytes[2] == CMD_WRITE_POINTS;
                n += pending && !answered;
            } else {
                n += pending && answered;
                pending = false;
            }
        }
        return n;
    };
    bool silenced = false;
    bool closed = false;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!silenced && writes(true) >= 1) {
            silenced = true;
            controller.SetFault(krnsim::Fault::Silence, -1);
        }
        if (silenced && !closed && writes(false) >= 2) {
            closed = true;
            f.frame->close();
        }
    });
    qsizetype warningsAtQuestion = -1;
    f.choices.saveChanges = [&](const QString&) {
        warningsAtQuestion = f.prompts.seen.size();
        return SaveChoice::Discard;
    };
    f.prompts.seen.clear();
    watch.start();
    BarButton(f, ids::IDC_BAR_POINT_WRITE)->click();

    QTRY_VERIFY2_WITH_TIMEOUT(
        f.app->Documents().isEmpty(),
        qPrintable(QStringLiteral("closed %1 silenced %2 sent %3 answered %4: ")
                       .arg(closed)
                       .arg(silenced)
                       .arg(writes(false))
                       .arg(writes(true)) +
                   f.prompts.seen.join(QLatin1Char('|')) + f.choices.calls.join(QLatin1Char(','))),
        10000);
    watch.stop();
    QVERIFY(closed);
    QCOMPARE(writes(false), 2);
    // The question before the write, then what the controller holds, before the save question.
    QCOMPARE(f.prompts.seen.size(), 2);
    QCOMPARE(warningsAtQuestion, 2);
    QCOMPARE(f.prompts.seen.at(1),
             QStringLiteral("! ポイントデータの書込みが途中で終わりました。\n"
                            "ポイント1～15は書き込まれました。"
                            "ポイント16～30は書き込まれたかどうか分かりません。"
                            "ポイント31は書き込まれていません。"
                            "照合で確かめるか、書込みをやり直して下さい。"));
}

QTEST_MAIN(TestWireWait)
#include "tst_wirewait.moc"
