// The point editor: what it opens on, what each mode enables and shows, the checks and
// conversions on OK, and the edit of a document's point through the point list.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "data/krnt20doc.h"
#include "fakehost.h"
#include "platform/cp932.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"
#include "views/krnt20pointview.h"
#include "views/modepicture.h"
#include "views/numedit.h"
#include "views/pointeditdlg.h"

using namespace krn;
using namespace krn::test;

namespace {

// The limits of the tests' actuator type: program speed 1..100, grip speed 1..50, grip force
// 30..100; every other pair is 0..0.
ParamLimits TestLimits() {
    ParamLimits limits;
    limits[LimitKey::PROGRAM_MAXSPEED] = {1, 100};
    limits[LimitKey::HOLDSPEED] = {1, 50};
    limits[LimitKey::HOLDPOWER] = {30, 100};
    return limits;
}

// Writes the same three limit pairs as TestLimits into an INI section [A20], with each LimitKey
// name followed by _MIN or _MAX, so that a document given this path through SetSettingIniPath
// reads the limits the tests expect.
QString WriteLimitsIni(const QTemporaryDir& dir) {
    static const QByteArray kIni =
        "[A20]\nPROGRAM_MAXSPEED_MIN=1\nPROGRAM_MAXSPEED_MAX=100\nHOLDSPEED_MIN=1\n"
        "HOLDSPEED_MAX=50\nHOLDPOWER_MIN=30\nHOLDPOWER_MAX=100\n";
    // The file lives in dir_, so both view tests write the same path; WriteOnly truncates, so the
    // second write replaces the first.
    const QString path = dir.filePath(QStringLiteral("limits.ini"));
    QFile file(path);
    // A short write counts as a failure, as does a failed open; qFatal stops the whole run instead
    // of failing one test on limits that were never written.
    if (!file.open(QIODevice::WriteOnly) || file.write(kIni) != kIni.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

QLineEdit* Edit(const QWidget* dialog, int id) {
    return FindControl<QLineEdit>(dialog, id);
}

// Reads the generic "text" property, so one helper serves every control that has one; a control
// without the property gives an empty string.
QString Text(const QWidget* dialog, int id) {
    return FindControl<QWidget>(dialog, id)->property("text").toString();
}

// Chooses list entry `index` as the user does.
void ChooseEntry(CPointEditDlg* dialog, int index) {
    // setCurrentIndex on its own does not emit activated, which Qt emits only for user choices, so
    // the signal is raised by hand to reach the dialog's handler for it.
    auto* list = FindControl<QComboBox>(dialog, ids::IDC_POINT_MODE);
    list->setCurrentIndex(index);
    Q_EMIT list->activated(index);
}

// The stored number behind a field.
qint64 Stored(const CPointData& point, int id) {
    // Any id other than the first four, IDC_POINT_ZON2 included, falls to the default and reads
    // zonRange2.
    switch (id) {
        case ids::IDC_POINT_MOVE:
            return point.moveAmount;
        case ids::IDC_POINT_SPEED:
            return point.speed;
        case ids::IDC_POINT_GRIP:
            return point.gripForce;
        case ids::IDC_POINT_ZON1:
            return point.zonRange1;
        default:
            return point.zonRange2;
    }
}

// Every member other than mode keeps CPointData's default value.
CPointData PointOf(quint32 mode) {
    CPointData point;
    point.mode = mode;
    return point;
}

}  // namespace

// QtTest runs the private slots in declaration order, and each slot ending in _data feeds rows to
// the slot of the same name without it.
class TestPointEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests; dir_ must be valid before the view tests write their INI into
    // it.
    void initTestCase();

    void opensOnThePoint();
    void entryChecks_data();
    void entryChecks();
    void modes_data();
    void modes();
    void openingValuesPulledIntoRange_data();
    void openingValuesPulledIntoRange();
    void unofferedModeStoresAnEmptyPoint();

    void okStoresThePointWithUndo();
    void cancelAfterFailedOkLeavesTheDocument();

private:
    // Runs the view's EditPoint with `act` working on the dialog once it is open. A dialog that
    // `act` leaves open is cancelled, so a failing step cannot hang the test.
    void EditInView(CKrnT20PointView& view, int row,
                    const std::function<void(CPointEditDlg*)>& act);

    QTemporaryDir dir_;
};

void TestPointEdit::initTestCase() {
    UseDialogFonts();
    QVERIFY(dir_.isValid());
}

// The stored amounts are hundredths shown with two decimals: 500 shows "5.00", -150 shows "-1.50"
// and 1234 shows "12.34", while speed and grip show as plain integers. Mode J sits at list entry
// 7.
void TestPointEdit::opensOnThePoint() {
    CPointData point = PointOf('J');
    point.moveAmount = 500;
    point.speed = 20;
    point.gripForce = 40;
    point.zonRange1 = -150;
    point.zonRange2 = 1234;
    point.comment = *cp932::Encode(QStringLiteral("把持 ワーク"));
    const ParamLimits limits = TestLimits();
    // The dialog keeps `point` and writes the result back into it on accept, which the final
    // comparison shows.
    CPointEditDlg dialog(QStringLiteral("０７"), point, limits, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("位置設定"));
    QCOMPARE(dialog.property(ids::kIdProperty).toInt(), ids::IDD_POINT_EDIT);
    QCOMPARE(Text(&dialog, ids::IDC_POINT_NUMBER), QStringLiteral("０７"));
    QCOMPARE(FindControl<QComboBox>(&dialog, ids::IDC_POINT_MODE)->currentIndex(), 7);
    QCOMPARE(Text(&dialog, ids::IDC_POINT_MOVE), QStringLiteral("5.00"));
    QCOMPARE(Text(&dialog, ids::IDC_POINT_SPEED), QStringLiteral("20"));
    QCOMPARE(Text(&dialog, ids::IDC_POINT_GRIP), QStringLiteral("40"));
    QCOMPARE(Text(&dialog, ids::IDC_POINT_ZON1), QStringLiteral("-1.50"));
    QCOMPARE(Text(&dialog, ids::IDC_POINT_ZON2), QStringLiteral("12.34"));
    QCOMPARE(Text(&dialog, ids::IDC_POINT_COMMENT), QStringLiteral("把持 ワーク"));
    for (const int id : {ids::IDC_POINT_MOVE, ids::IDC_POINT_SPEED, ids::IDC_POINT_GRIP,
                         ids::IDC_POINT_ZON1, ids::IDC_POINT_ZON2}) {
        QVERIFY(qobject_cast<CNumEdit*>(Edit(&dialog, id)) != nullptr);
    }
    QStringList buttons;
    // findChildren lists the buttons in creation order, so OK is expected before Cancel.
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
        buttons << button->text();
    }
    QCOMPARE(buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("ｷｬﾝｾﾙ")}));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Focus arrives through the event loop after show, so the comparison is retried until the mode
    // list has it.
    QTRY_COMPARE(QApplication::focusWidget(),
                 static_cast<QWidget*>(FindControl<QComboBox>(&dialog, ids::IDC_POINT_MODE)));

    // OK without a change gives the point back with its comment bytes, and the move amount that
    // this mode does not use as 0.
    CPointData expected = point;
    // J enables the fields as "01111" in modes_data, so only the disabled move amount is reset.
    expected.moveAmount = 0;
    // accept() is called directly instead of clicking OK; the point is still converted and written
    // back.
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(point, expected);
}

// Each row changes one field in one mode. Worked cases: "0.125" is 12.5 hundredths and stores 13,
// while "-0.125" is -12.5 and stores -12, so halves go toward plus infinity. Hundredths must fit a
// signed 32-bit value, so 21474836.47 and -21474836.48 are accepted and one step past either is
// refused.
void TestPointEdit::entryChecks_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");  // empty when accepted
    QTest::addColumn<qint64>("stored");

    const QString move = QStringLiteral("移動量が有効範囲を超えています");
    const QString speed = QStringLiteral("速度が有効範囲を超えています");
    const QString grip = QStringLiteral("把持力が有効範囲を超えています");
    const QString zon1 = QStringLiteral("ZON範囲1が有効範囲を超えています");
    const QString zon2 = QStringLiteral("ZON範囲2が有効範囲を超えています");
    const int m = ids::IDC_POINT_MOVE;
    QTest::newRow("half goes up") << int('A') << m << "0.125" << QString() << qint64(13);
    QTest::newRow("negative half goes up") << int('A') << m << "-0.125" << QString() << qint64(-12);
    QTest::newRow("top of 32 bits")
        << int('A') << m << "21474836.47" << QString() << qint64(2147483647);
    QTest::newRow("one beyond the top") << int('A') << m << "21474836.48" << move << qint64(0);
    QTest::newRow("bottom of 32 bits")
        << int('I') << m << "-21474836.48" << QString() << qint64(-2147483648LL);
    QTest::newRow("one below the bottom") << int('I') << m << "-21474836.49" << move << qint64(0);
    QTest::newRow("far beyond, never wrapped")
        << int('G') << m << "99999999999999999999" << move << qint64(0);
    // Text with no digits is accepted as 0 and is not refused.
    QTest::newRow("no number reads 0") << int('A') << m << "-." << QString() << qint64(0);
    QTest::newRow("ZON1 top") << int('J') << int(ids::IDC_POINT_ZON1) << "21474836.47" << QString()
                              << qint64(2147483647);
    QTest::newRow("ZON1 beyond") << int('K') << int(ids::IDC_POINT_ZON1) << "21474836.48" << zon1
                                 << qint64(0);
    QTest::newRow("ZON2 below") << int('J') << int(ids::IDC_POINT_ZON2) << "-21474836.49" << zon2
                                << qint64(0);
    const int s = ids::IDC_POINT_SPEED;
    // Speed keeps only its whole part, so "50.9" stores 50. "100.5" is refused even though that
    // would truncate to 100, so the range is checked before the fraction is dropped.
    QTest::newRow("speed fraction dropped") << int('A') << s << "50.9" << QString() << qint64(50);
    QTest::newRow("speed just over") << int('A') << s << "100.5" << speed << qint64(0);
    // Empty text reads as 0, which is below the speed minimum of 1.
    QTest::newRow("empty speed under the minimum") << int('A') << s << "" << speed << qint64(0);
    // In C speed uses the 1..50 pair, so 51 is refused even though the program pair allows it.
    QTest::newRow("grip speed over its own pair") << int('C') << s << "51" << speed << qint64(0);
    const int g = ids::IDC_POINT_GRIP;
    QTest::newRow("grip force at its minimum") << int('O') << g << "30" << QString() << qint64(30);
    QTest::newRow("grip force under") << int('H') << g << "29.99" << grip << qint64(0);
}

// Every field starts valid, one is changed; a refusal names it, focuses it and stores nothing of
// it, a pass stores the converted number.
void TestPointEdit::entryChecks() {
    QFETCH(int, mode);
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    QFETCH(qint64, stored);

    // Speed 40 and grip 50 lie inside every pair, and the other fields start at 0, so only the
    // changed field can cause a refusal.
    CPointData point = PointOf(static_cast<quint32>(mode));
    point.speed = 40;
    point.gripForce = 50;
    const ParamLimits limits = TestLimits();
    // prompts.seen records each message with the prefix that the refusal branch expects.
    RecordingPrompts prompts;
    CPointEditDlg dialog(QStringLiteral("０１"), point, limits, &prompts);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Edit(&dialog, id)->setText(text);
    FindControl<QPushButton>(&dialog, ids::IDOK)->click();
    if (refusal.isEmpty()) {
        QCOMPARE(prompts.seen, QStringList());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(Stored(point, id), stored);
        QCOMPARE(point.mode, quint32(mode));
    } else {
        QCOMPARE(prompts.seen, QStringList{QStringLiteral("! ") + refusal});
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.focusWidget(), Edit(&dialog, id));
        // A refused field leaves its member at the opening value: 40 for speed, 50 for grip, and 0
        // for the others.
        QCOMPARE(Stored(point, id), id == ids::IDC_POINT_SPEED  ? 40
                                    : id == ids::IDC_POINT_GRIP ? 50
                                                                : 0);
        QCOMPARE(point.mode, quint32(mode));  // the mode is stored last
    }
}

void TestPointEdit::modes_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("code");
    // The characters follow the order of the loop in modes(); a range text appears only when its
    // field is enabled.
    QTest::addColumn<QString>("fields");  // move speed grip zon1 zon2: 1 enabled, 0 disabled
    QTest::addColumn<QString>("speedRange");
    QTest::addColumn<QString>("gripRange");

    const QString program = QStringLiteral("(1～100)");
    const QString approach = QStringLiteral("(1～50)");
    const QString power = QStringLiteral("(30～100)");
    // The empty entry carries 0xFF as item data and has no text, no enabled field and no range.
    QTest::newRow("empty entry") << 0 << 0xFF << "00000" << QString() << QString();
    QTest::newRow("A") << 1 << int('A') << "11000" << program << QString();
    QTest::newRow("H") << 2 << int('H') << "11100" << program << power;
    QTest::newRow("I") << 3 << int('I') << "11000" << program << QString();
    QTest::newRow("G") << 4 << int('G') << "11100" << program << power;
    QTest::newRow("O") << 5 << int('O') << "01100" << approach << power;
    QTest::newRow("C") << 6 << int('C') << "01100" << approach << power;
    QTest::newRow("J") << 7 << int('J') << "01111" << approach << power;
    QTest::newRow("K") << 8 << int('K') << "01111" << approach << power;
}

void TestPointEdit::modes() {
    QFETCH(int, index);
    QFETCH(int, code);
    QFETCH(QString, fields);
    QFETCH(QString, speedRange);
    QFETCH(QString, gripRange);

    // The dialog opens on a default point; the test only looks at the list and what each choice
    // changes.
    CPointData point;
    const ParamLimits limits = TestLimits();
    CPointEditDlg dialog(QStringLiteral("０１"), point, limits, nullptr);
    auto* list = FindControl<QComboBox>(&dialog, ids::IDC_POINT_MODE);
    QCOMPARE(list->count(), 9);
    const PointMode* mode = FindPointMode(static_cast<quint32>(code));
    // FindPointMode gives null for 0xFF, so the empty entry is expected to have empty text.
    QCOMPARE(list->itemText(index), mode != nullptr ? mode->Text() : QString());
    QCOMPARE(list->itemData(index).toInt(), code);

    // Choosing a different entry first makes the final choice a real change, so its handler runs
    // from a state other than the opening one.
    ChooseEntry(&dialog, index == 1 ? 2 : 1);  // from another mode first
    ChooseEntry(&dialog, index);
    QString enabled;
    for (const int id : {ids::IDC_POINT_MOVE, ids::IDC_POINT_SPEED, ids::IDC_POINT_GRIP,
                         ids::IDC_POINT_ZON1, ids::IDC_POINT_ZON2}) {
        enabled += Edit(&dialog, id)->isEnabled() ? u'1' : u'0';
    }
    QCOMPARE(enabled, fields);
    QCOMPARE(Text(&dialog, ids::IDC_POINT_SPEED_RANGE), speedRange);
    QCOMPARE(Text(&dialog, ids::IDC_POINT_GRIP_RANGE), gripRange);
    QCOMPARE(dialog.CurrentMode(), quint32(code));
    // The label's pixmap is converted to RGB32 before it is compared with the empty-mode picture.
    const QImage shown = FindControl<QLabel>(&dialog, ids::IDC_POINT_PICTURE)
                             ->pixmap()
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), kModePictureSize);
    // Of the rows, only the empty entry shows the empty-mode picture.
    QCOMPARE(shown == ModePicture(kEmptyMode), code == 0xFF);
}

void TestPointEdit::openingValuesPulledIntoRange_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("grip");
    QTest::addColumn<int>("chosen");  // list entry chosen after typing, -1 for none
    QTest::addColumn<QString>("speedText");
    QTest::addColumn<QString>("gripText");

    QTest::newRow("speed 120 opened in A") << int('A') << 120 << 0 << -1 << "100"
                                           << "0";
    QTest::newRow("speed 0 opened in I") << int('I') << 0 << 0 << -1 << "1"
                                         << "0";
    QTest::newRow("A to C after typing") << int('A') << 80 << 0 << 6 << "50"
                                         << "30";
    QTest::newRow("J to H after typing") << int('J') << 20 << 45 << 2 << "20"
                                         << "45";
}

void TestPointEdit::openingValuesPulledIntoRange() {
    QFETCH(int, mode);
    QFETCH(int, speed);
    QFETCH(int, grip);
    QFETCH(int, chosen);
    QFETCH(QString, speedText);
    QFETCH(QString, gripText);

    CPointData point = PointOf(static_cast<quint32>(mode));
    point.moveAmount = 1234;
    point.speed = static_cast<quint32>(speed);
    point.gripForce = static_cast<quint32>(grip);
    const ParamLimits limits = TestLimits();
    CPointEditDlg dialog(QStringLiteral("０１"), point, limits, nullptr);
    // Choosing an entry refills the fields from the opened point, so the typed "9"s are discarded.
    // The move field shows "12.34" and the comment returns to the point's empty comment.
    if (chosen >= 0) {
        for (const int id : {ids::IDC_POINT_MOVE, ids::IDC_POINT_SPEED, ids::IDC_POINT_GRIP,
                             ids::IDC_POINT_COMMENT}) {
            Edit(&dialog, id)->setText(QStringLiteral("9"));
        }
        ChooseEntry(&dialog, chosen);
    }
    QCOMPARE(Text(&dialog, ids::IDC_POINT_MOVE), QStringLiteral("12.34"));
    QCOMPARE(Text(&dialog, ids::IDC_POINT_SPEED), speedText);
    QCOMPARE(Text(&dialog, ids::IDC_POINT_GRIP), gripText);
    QCOMPARE(Text(&dialog, ids::IDC_POINT_COMMENT), QString());
}

// A point read from a controller in mode L opens on the empty entry with L's fields; OK without
// choosing a mode empties it and keeps the comment as typed, a character that cp932 lacks as "?".
void TestPointEdit::unofferedModeStoresAnEmptyPoint() {
    // L is not among the list entries. The dialog opens on entry 0, yet CurrentMode stays 'L' and
    // the move, speed and ZON1 fields are enabled, unlike the empty entry's "00000".
    CPointData point = PointOf('L');
    point.moveAmount = 500;
    point.speed = 30;
    point.gripForce = 7;
    point.zonRange1 = 100;
    point.zonRange2 = 200;
    const ParamLimits limits = TestLimits();
    CPointEditDlg dialog(QStringLiteral("３１"), point, limits, nullptr);
    QCOMPARE(FindControl<QComboBox>(&dialog, ids::IDC_POINT_MODE)->currentIndex(), 0);
    QVERIFY(Edit(&dialog, ids::IDC_POINT_MOVE)->isEnabled());
    QVERIFY(Edit(&dialog, ids::IDC_POINT_SPEED)->isEnabled());
    QVERIFY(!Edit(&dialog, ids::IDC_POINT_GRIP)->isEnabled());
    QVERIFY(Edit(&dialog, ids::IDC_POINT_ZON1)->isEnabled());
    QCOMPARE(dialog.CurrentMode(), quint32('L'));
    QVERIFY(!HasModePicture('L'));
    // The emoji is a single code point outside the Basic Multilingual Plane and is expected as a
    // single "?", while ① is kept.
    Edit(&dialog, ids::IDC_POINT_COMMENT)->setText(QStringLiteral("予備①\U0001F600"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Apart from the comment, the stored point equals a default CPointData, so the mode and every
    // number are reset.
    CPointData empty;
    empty.comment = *cp932::Encode(QStringLiteral("予備①?"));
    QCOMPARE(point, empty);
}

// EditPoint is expected to run the dialog modally; the zero-timer lambda then fires inside that
// loop and finds the dialog as the active modal widget.
void TestPointEdit::EditInView(CKrnT20PointView& view, int row,
                               const std::function<void(CPointEditDlg*)>& act) {
    bool ran = false;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<CPointEditDlg*>(QApplication::activeModalWidget());
        // With no modal CPointEditDlg open, `ran` stays false and the check after EditPoint fails.
        if (dialog == nullptr) {
            return;
        }
        ran = true;
        act(dialog);
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
    view.EditPoint(row);
    // A failed QVERIFY here only returns from this helper, and the calling test goes on to its own
    // checks.
    QVERIFY(ran);
}

// Row 4 is labelled "０５", so the label is one-based. The row's columns 3 and 4 show speed and grip
// after the edit.
void TestPointEdit::okStoresThePointWithUndo() {
    CKrnT20Doc doc;
    doc.SetSettingIniPath(WriteLimitsIni(dir_));
    doc.OnNewDocument(110);
    doc.points[4] = PointOf('A');
    doc.points[4].speed = 10;
    FakeHost host;
    CKrnT20PointView view(&doc, &host);
    const PointTable before = doc.points;
    QString label;
    EditInView(view, 4, [&label](CPointEditDlg* dialog) {
        label = Text(dialog, ids::IDC_POINT_NUMBER);
        // Entry 6 is C, whose speed pair 1..50 accepts 25 and whose grip pair 30..100 accepts 70.
        ChooseEntry(dialog, 6);  // C
        Edit(dialog, ids::IDC_POINT_SPEED)->setText(QStringLiteral("25"));
        Edit(dialog, ids::IDC_POINT_GRIP)->setText(QStringLiteral("70"));
        FindControl<QPushButton>(dialog, ids::IDOK)->click();
    });
    QCOMPARE(label, QStringLiteral("０５"));
    QCOMPARE(doc.points[4].mode, quint32('C'));
    QCOMPARE(doc.points[4].speed, 25u);
    QCOMPARE(doc.points[4].gripForce, 70u);
    // The undo copy holds the whole table as it was before the edit.
    QCOMPARE(doc.undoPoints, before);
    QVERIFY(doc.undoAvailable && doc.IsModified());
    QVERIFY(host.pointsUnwritten);
    QCOMPARE(view.topLevelItem(4)->text(3), QStringLiteral("25"));
    QCOMPARE(view.topLevelItem(4)->text(4), QStringLiteral("70"));
    // After the edit the current item and the selection stay on the edited row.
    QCOMPARE(view.currentItem(), view.topLevelItem(4));
    QCOMPARE(view.FirstSelectedRow(), 4);
}

void TestPointEdit::cancelAfterFailedOkLeavesTheDocument() {
    CKrnT20Doc doc;
    doc.SetSettingIniPath(WriteLimitsIni(dir_));
    doc.OnNewDocument(110);
    doc.points[2] = PointOf('G');
    doc.points[2].speed = 40;
    doc.points[2].gripForce = 50;
    // Clearing the flag here means any modified state seen afterwards can come only from the edit.
    doc.SetModifiedFlag(false);
    FakeHost host;
    RecordingPrompts prompts;
    host.prompts = &prompts;
    CKrnT20PointView view(&doc, &host);
    const PointTable before = doc.points;
    // In G, 3.5 and speed 60 (within 1..100) pass, and grip 5 is below 30, so OK is refused and
    // the dialog stays open for Cancel.
    EditInView(view, 2, [](CPointEditDlg* dialog) {
        Edit(dialog, ids::IDC_POINT_MOVE)->setText(QStringLiteral("3.5"));
        Edit(dialog, ids::IDC_POINT_SPEED)->setText(QStringLiteral("60"));
        Edit(dialog, ids::IDC_POINT_GRIP)->setText(QStringLiteral("5"));
        FindControl<QPushButton>(dialog, ids::IDOK)->click();
        // If this check fails it returns from the lambda, and EditInView then rejects the dialog
        // that is still open.
        QVERIFY(dialog->isVisible());
        FindControl<QPushButton>(dialog, ids::IDCANCEL)->click();
    });
    QCOMPARE(prompts.seen, QStringList{QStringLiteral("! 把持力が有効範囲を超えています")});
    // A refused OK followed by Cancel leaves the table, the undo state, the modified flag and the
    // host's unwritten flag as they were.
    QCOMPARE(doc.points, before);
    QVERIFY(!doc.undoAvailable && !doc.IsModified());
    QVERIFY(!host.pointsUnwritten);
}

// Q_OBJECT in this .cpp needs the generated moc file, which is included below.
QTEST_MAIN(TestPointEdit)
#include "tst_pointedit.moc"
