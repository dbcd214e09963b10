// The write history from the desktop: a parameter write from the document window keeps what it
// replaced, the "書込履歴" window lists it with its differences and writes it back after a question
// naming port and address (keeping what the revert replaces first), opens it as a document, and
// turns the port's snapshots off, which the status line shows; a point initialisation keeps the
// points it empties.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include "app/childfrm.h"
#include "apptestkit.h"
#include "data/krnt20doc.h"
#include "data/snapshotkeep.h"
#include "operation/maintenance.h"
#include "operation/systemdlg.h"
#include "operation/writehistorydlg.h"
#include "resources/historyids.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

using namespace krn;
using namespace krn::test;

namespace {

// Makes a new document without connecting, answering the type question with 111. It then marks the
// session detected so transfers go to the virtual bus, and clears the prompts seen so far, so each
// test sees only its own. The result may be null if no window became active; callers check it.
CKrnT20Doc* DetectedDocument(AppFixture& f) {
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.choices.selectType = [](qint32* code) {
        *code = 111;
        return true;
    };
    f.app->OnFileNew();
    f.session->SetDetectedState(CControllerSession::kDetected);
    f.prompts.seen.clear();
    return f.frame->ActiveDocument();
}

// QVERIFY inside a helper returns only from the helper, but the failure is recorded, so a missing
// or disabled button fails the test instead of doing nothing.
void Press(QWidget* parent, int id) {
    auto* button = FindControl<QPushButton>(parent, id);
    QVERIFY(button != nullptr);
    QVERIFY(button->isEnabled());
    button->click();
}

}  // namespace

class TestWriteHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ClearSavedSettings(); }
    void revertFromTheWindow();
    void initialisationKeepsThePoints();
    void portTurnedOff();
};

// Reads the parameters and writes stroke 1400 over 1450, which keeps one snapshot. It opens the
// history through the system dialog and reverts that snapshot. Then it opens the same snapshot as
// its own document.
void TestWriteHistory::revertFromTheWindow() {
    AppFixture f;
    QTemporaryDir store;
    // The store lives in a temporary folder that is removed when the test ends; the session
    // records its snapshots through this keeper.
    CSnapshotKeeper keeper{SnapshotStore(store.path())};
    f.session->SetSnapshots(&keeper);
    CKrnT20Doc* doc = DetectedDocument(f);
    QVERIFY(doc != nullptr);
    // Reading first puts the controller's values into the document, so the write replaces known
    // values: 1450 before and 1400 written, shown as 145.0 mm and 140.0 mm.
    QVERIFY(doc->ReadParameters() != 0);
    // The controller's raw parameter block before the write; the revert must bring it back
    // unchanged.
    const auto before = f.bus->At(0)->ParamBlock();

    doc->params[STROKE] = 1400;
    QCOMPARE(doc->RunTransferCommand(CKrnT20Doc::Transfer::ParamWrite),
             CKrnT20Doc::TransferOutcome::Done);
    // Proves the write changed the controller, otherwise the final equality would prove nothing.
    QVERIFY(f.bus->At(0)->ParamBlock() != before);

    // Opened from the system dialog, as from the System menu.
    int listed = 0;
    QString differences;
    bool reverted = false;
    bool wheelPassedBy = false;
    // The handlers run while the dialogs are up, so their findings go into locals that are checked
    // after OnSystemDialog returns.
    WhenShown<CWriteHistoryDlg> history([&](CWriteHistoryDlg* dialog) {
        listed = static_cast<int>(dialog->Shown().size());
        // A wheel step over the address filter without the keyboard focus leaves it as it was.
        auto* address = FindControl<QComboBox>(dialog, ids::IDC_HIST_ADDRESS);
        address->clearFocus();
        const QPointF at = address->rect().center();
        QWheelEvent wheel(at, address->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(address, &wheel);
        wheelPassedBy = address->currentIndex() == 0 && dialog->Shown().size() == 1;
        differences = FindControl<QPlainTextEdit>(dialog, ids::IDC_HIST_DIFFERENCES)->toPlainText();
        // The revert keeps its own "revert" snapshot and lists it first, so the list grows from
        // one row to two.
        Press(dialog, ids::IDC_HIST_REVERT);
        reverted =
            dialog->Shown().size() == 2 && dialog->Shown().front().kind == QLatin1String("revert");
    });
    // The system dialog's button opens the history dialog inside it, so the history handler runs
    // within this one.
    WhenShown<CSystemDlg> system(
        [&](CSystemDlg* dialog) { Press(dialog, ids::IDC_SYS_WRITE_HISTORY); });
    f.frame->OnSystemDialog(doc);
    QVERIFY(system.shown);
    QVERIFY(history.shown);
    QCOMPARE(listed, 1);
    QVERIFY(wheelPassedBy);
    QVERIFY2(
        differences.contains(QStringLiteral("ストローク: 書込前 145.0 mm / 書込内容 140.0 mm")),
        qPrintable(differences));
    // The question names port and address and the snapshot's time in local time as yyyy/MM/dd
    // HH:mm:ss; entry 1 is the write made above.
    QVERIFY(f.prompts.seen.contains(
        QStringLiteral("? ポート COM1 のアドレス 00 のコントローラを、書込履歴 1 (%1) の"
                       "書込前の内容に戻します。\nよろしいですか？")
            .arg(keeper.Store().Find(1)->time.toLocalTime().toString(
                QStringLiteral("yyyy/MM/dd HH:mm:ss")))));
    QVERIFY(f.prompts.seen.contains(QStringLiteral("i 書込履歴 1 の書込前の内容に戻しました。")));
    QVERIFY(reverted);
    QCOMPARE(f.bus->At(0)->ParamBlock(), before);

    // A row opens as a document window of its own, a copy of the snapshot.
    const int windows = static_cast<int>(f.app->Documents().size());
    // Entry 1 is the write's snapshot; opened, it holds the content from before the write, stroke
    // 1450.
    WhenShown<CWriteHistoryDlg> open([&](CWriteHistoryDlg* dialog) {
        QVERIFY(dialog->Select(1));
        Press(dialog, ids::IDC_HIST_OPEN);
    });
    f.frame->OnWriteHistory();
    QVERIFY(open.shown);
    QCOMPARE(static_cast<int>(f.app->Documents().size()), windows + 1);
    CKrnT20Doc* opened = f.frame->ActiveDocument();
    QCOMPARE(opened->params[STROKE], 1450);
    // The copy gets a path of its own, not the snapshot's stored file.
    QVERIFY(opened->GetPathName() != keeper.Store().FilePath(*keeper.Store().Find(1)));
}

void TestWriteHistory::initialisationKeepsThePoints() {
    AppFixture f;
    QTemporaryDir store;
    CSnapshotKeeper keeper{SnapshotStore(store.path())};
    f.session->SetSnapshots(&keeper);
    CKrnT20Doc* doc = DetectedDocument(f);
    // PointRecord(3) is points[2] in the document; byte 1 of the record carries the mode, as the
    // check on 'A' below shows.
    auto record = f.bus->At(0)->PointRecord(3);
    record[1] = 'A';
    record[2] = 0x10;
    f.bus->At(0)->SetPointRecord(3, record);

    CMaintenance maintenance(f.session, &f.prompts, &f.choices);
    maintenance.InitPoints(doc, f.frame);
    QVERIFY2(f.prompts.seen.contains(QStringLiteral("i ポイントデータの初期化を完了しました。")),
             qPrintable(f.prompts.seen.join(u'\n')));
    const auto entries = keeper.Store().Entries();
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries.front().kind, QStringLiteral("init-points"));
    CParamData params;
    PointTable points;
    QString error;
    QVERIFY(keeper.Store().ReadDocument(entries.front(), &params, &points, &error));
    QCOMPARE(points[2].mode, quint32('A'));

    // The read before fails and the user says no: nothing is initialised.
    f.bus->At(0)->SetFault(krnsim::Fault::CommandError, 1);
    f.prompts.answers = {true, false};
    f.prompts.seen.clear();
    f.bus->ClearFrames();
    maintenance.InitPoints(doc, f.frame);
    QVERIFY2(f.prompts.seen.size() == 2 &&
                 f.prompts.seen[1].startsWith(QStringLiteral("!? 書込前の読出しに失敗しました。")),
             qPrintable(f.prompts.seen.join(u'\n')));
    // Counts program-sent frames whose command byte is 0x71. ClearFrames above scopes the count,
    // and it is not cleared again, so the later 1 means that the third run sent one.
    const auto initialisations = [&f] {
        int count = 0;
        for (const krnsim::FrameRecord& frame : f.bus->Frames()) {
            count += !frame.fromController && frame.bytes.size() > 2 && frame.bytes[2] == 0x71;
        }
        return count;
    };
    QCOMPARE(initialisations(), 0);
    // Still one snapshot: declining sent nothing and kept nothing.
    QCOMPARE(keeper.Store().Entries().size(), size_t(1));

    // The user says yes: initialised without a snapshot.
    f.bus->At(0)->SetFault(krnsim::Fault::CommandError, 1);
    f.prompts.answers = {true, true};
    f.prompts.seen.clear();
    maintenance.InitPoints(doc, f.frame);
    QCOMPARE(initialisations(), 1);
    QVERIFY2(f.prompts.seen.contains(QStringLiteral("i ポイントデータの初期化を完了しました。")),
             qPrintable(f.prompts.seen.join(u'\n')));
    // Initialising after a failed read keeps no snapshot, so the count stays at one.
    QCOMPARE(keeper.Store().Entries().size(), size_t(1));
}

void TestWriteHistory::portTurnedOff() {
    AppFixture f;
    QTemporaryDir store;
    CSnapshotKeeper keeper{SnapshotStore(store.path())};
    f.session->SetSnapshots(&keeper);
    CKrnT20Doc* doc = DetectedDocument(f);
    auto* pane = f.frame->statusBar()->findChild<QLabel*>(QStringLiteral("snapshotPane"));
    QVERIFY(pane != nullptr);
    // The pane is hidden while snapshots are on for the port; unticking keep turns COM1 off, shows
    // the pane and saves COM1 in the off-port settings.
    f.frame->UpdateSnapshotPane();
    QVERIFY(pane->isHidden());

    WhenShown<CWriteHistoryDlg> history([&](CWriteHistoryDlg* dialog) {
        auto* keep = FindControl<QCheckBox>(dialog, ids::IDC_HIST_KEEP);
        QVERIFY(keep->isChecked());
        keep->click();
    });
    f.frame->OnWriteHistory();
    QVERIFY(history.shown);
    QVERIFY(!keeper.IsOnFor(QStringLiteral("COM1")));
    QVERIFY(!pane->isHidden());
    QCOMPARE(SnapshotSettings::Load().offPorts, QStringList{QStringLiteral("COM1")});

    // Writes to the port now go without a snapshot.
    QCOMPARE(doc->RunTransferCommand(CKrnT20Doc::Transfer::PointWrite),
             CKrnT20Doc::TransferOutcome::Done);
    // No snapshot: this test made no earlier write, and the port is off.
    QCOMPARE(keeper.Store().Entries().size(), size_t(0));
}

QTEST_MAIN(TestWriteHistory)
#include "tst_writehistory.moc"
