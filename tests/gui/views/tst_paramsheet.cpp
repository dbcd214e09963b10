// The parameter sheet: its tabs, what the pages show, the checks when a page is left, the
// numeric edit's filter, and the edit of a document through the parameter list.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabBar>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "data/krnt20doc.h"
#include "fakehost.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"
#include "views/krnt20paramview.h"
#include "views/numedit.h"
#include "views/parampage.h"
#include "views/paramsheet.h"

using namespace krn;
using namespace krn::test;

namespace {

// A bound wide enough that every value of a fresh record lies inside each limit pair built from
// it.
constexpr qint32 kWide = 1000000;

// Stores the value that selects the four-page, full-parameter mode, or removes the key. Because
// init and cleanup both turn it off, full mode never leaks from one test into the next.
void SetFullMode(bool on) {
    QSettings settings(QStringLiteral("Velmora"), QStringLiteral("KrnT20"));
    if (on) {
        settings.setValue(QStringLiteral("Edit"), QStringLiteral("KWTZNBEQ"));
    } else {
        settings.remove(QStringLiteral("Edit"));
    }
}

// Limits that every value of a fresh record passes.
ParamLimits WideLimits() {
    ParamLimits limits;
    // Sets every limit pair to ±kWide. Tests then narrow only the one key they check.
    limits.pairs.fill(LimitPair{-kWide, kWide});
    return limits;
}

LimitKey LimitOf(int slot) {
    // Dereferences the slot's limit key without a check, so it is only called with slots that have
    // a limit.
    return *ParamInfoOf(slot).limit;
}

template <class T = QLineEdit>
T* Control(const CParamSheet* sheet, int page, int id) {
    return FindControl<T>(sheet->Page(page), id);
}

QStringList TabTexts(const QTabBar* bar) {
    QStringList out;
    for (int i = 0; i < bar->count(); ++i) {
        out << bar->tabText(i);
    }
    return out;
}

// Types `text` character by character, as a keyboard with those characters would.
void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // An ASCII character sends its upper-case code as the key, which is the Qt key code for
        // letters and digits (for example, 'a' gives Qt::Key_A). Other characters send
        // Qt::Key_unknown. Both carry the character as event text, which is what the edit's filter
        // sees.
        const int key = c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// The text of column 2 in the parameter row labelled `label`.
QString ListValue(const QTreeWidget& list, const QString& label) {
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        if (list.topLevelItem(row)->text(1) == label) {
            return list.topLevelItem(row)->text(2);
        }
    }
    // A sentinel that never equals a real value text, so a missing row fails the comparison
    // visibly.
    return QStringLiteral("<no row>");
}

// A setting.ini whose A20 accepts every initial value, with stroke limits of 0..95.0 mm.
QString WriteWideSettingIni(const QTemporaryDir& dir) {
    // The initial stroke of 950 tenths shows as 95.0 mm in the list. The loop then gives every
    // limit key -1000..100000, except STROKE, which gets 0..950.
    QByteArray ini = "[A20]\nSTROKE_INIT=950\nSOFTLIMIT_PLUS_INIT=95\nORGSPEED_INIT=10\n";
    for (int k = 0; k < kLimitKeyCount; ++k) {
        const QByteArray stem = LimitKeyName(static_cast<LimitKey>(k));
        const bool stroke = stem == "STROKE";
        ini += stem + "_MIN=" + (stroke ? "0" : "-1000") + "\n";
        ini += stem + "_MAX=" + (stroke ? "950" : "100000") + "\n";
    }
    const QString path = dir.filePath(QStringLiteral("wide.ini"));
    QFile file(path);
    // A short write is treated like an open failure, and either aborts the run, because the
    // document tests rely on this file.
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

}  // namespace

class TestParamSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Both hooks switch full mode off, so a failing test cannot leave the setting on for the next.
    void init() { SetFullMode(false); }
    void cleanup() { SetFullMode(false); }

    void tabsAndButtons_data();
    void tabsAndButtons();
    void firstPageShowsTheRecord();
    void entryChecks_data();
    void entryChecks();
    void failedPageKeepsItsTab();
    void accelerationFromCode300_data();
    void accelerationFromCode300();
    void filter_data();
    void filter();
    void editingKeysAndPaste();

    void okWithoutChangeMarksTheDocument();
    void cancelAfterTwoPagesLeavesTheDocument();
    void choiceShowsInTheList_data();
    void choiceShowsInTheList();

private:
    // Runs the view's EditParameters with `act` working on the sheet once it is open. A sheet
    // that `act` leaves open is cancelled, so a failing step cannot hang the test.
    void Edit(CKrnT20ParamView& view, const std::function<void(CParamSheet*)>& act);

    // Holds the setting files written by WriteWideSettingIni. They are removed when the test
    // object is destroyed.
    QTemporaryDir dir_;
};

void TestParamSheet::initTestCase() {
    UseDialogFonts();
    QVERIFY(dir_.isValid());
}

void TestParamSheet::tabsAndButtons_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QStringList>("tabs");
    const QStringList three = {QStringLiteral("初期設定"), QStringLiteral("動作関連"),
                               QStringLiteral("原点関連")};
    QTest::newRow("three pages") << false << three;
    QTest::newRow("full-parameter mode") << true << three + QStringList{QStringLiteral("その他")};
}

void TestParamSheet::tabsAndButtons() {
    QFETCH(bool, full);
    QFETCH(QStringList, tabs);
    SetFullMode(full);
    CParamData work;
    const ParamLimits limits = WideLimits();
    CParamSheet sheet(work, limits, nullptr);
    QCOMPARE(sheet.windowTitle(), QStringLiteral("パラメータ編集"));
    QCOMPARE(TabTexts(sheet.TabBar()), tabs);
    QCOMPARE(sheet.PageCount(), tabs.size());
    QCOMPARE(sheet.ActiveIndex(), 0);
    for (int i = 0; i < sheet.PageCount(); ++i) {
        // Each page carries the id IDD_PARAM_PAGE1 plus its index as a property.
        QCOMPARE(sheet.Page(i)->property(ids::kIdProperty).toInt(), ids::IDD_PARAM_PAGE1 + i);
    }
    QStringList buttons;
    for (const QPushButton* button : sheet.findChildren<QPushButton*>()) {
        buttons << button->text();
    }
    // The sheet has exactly two push buttons, in this order.
    QCOMPARE(buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("キャンセル")}));
}

void TestParamSheet::firstPageShowsTheRecord() {
    CParamData work;
    work[SOFTLIMIT_PLUS] = -5;
    // The 0x80000000 bit pattern is shown unsigned as 21474836.48, as in the list.
    work[POSITION_ENDPULSE] = static_cast<qint32>(0x80000000u);  // shown unsigned
    work[COMMTIMING] = 12;
    ParamLimits limits = WideLimits();
    limits[LimitKey::STROKE] = {0, 950};
    // Limits are shown in the slot's unit: hundredths 1..5 give (0.01～0.05), and tenths 0..950
    // give (0.0～95.0).
    limits[LimitKey::POSITION_ENDPULSE] = {1, 5};
    CParamSheet sheet(work, limits, nullptr);
    auto* type = Control<QLabel>(&sheet, 0, ids::IDC_P1_TYPE_NAME);
    QCOMPARE(type->text(), QStringLiteral("A20"));
    QVERIFY(type->autoFillBackground());
    QCOMPARE(type->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(Control(&sheet, 0, ids::IDC_P1_SOFTLIMIT_PLUS)->text(), QStringLiteral("-0.5"));
    QCOMPARE(Control(&sheet, 0, ids::IDC_P1_POSITION_ENDPULSE)->text(),
             QStringLiteral("21474836.48"));
    QCOMPARE(Control(&sheet, 0, ids::IDC_P1_COMMTIMING)->text(), QStringLiteral("12"));
    QCOMPARE(Control<QLabel>(&sheet, 0, ids::IDC_P1_STROKE_RANGE)->text(),
             QStringLiteral("(0.0～95.0)"));
    QCOMPARE(Control<QLabel>(&sheet, 0, ids::IDC_P1_POSITION_ENDPULSE_RANGE)->text(),
             QStringLiteral("(0.01～0.05)"));
    QVERIFY(qobject_cast<CNumEdit*>(Control(&sheet, 0, ids::IDC_P1_STROKE)) != nullptr);
}

// The text is scaled to the slot's unit, rounded, then checked against min..max. In tenths,
// "95.04" gives 950.4, which becomes 950 and passes, while "95.25" gives 952.5, which rounds up to
// 953 and fails. In hundredths, "0.055" gives 5.5, which becomes 6, above 5. Integer slots drop
// the fraction, so "12.7" becomes 12. Oversized input saturates and fails.
void TestParamSheet::entryChecks_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");       // when the check passes
    QTest::addColumn<QString>("message");  // empty when it passes

    const auto pass = [](const char* name, int page, int id, int slot, int min, int max,
                         const char* text, int stored) {
        QTest::newRow(name) << page << id << slot << min << max << QString::fromUtf8(text) << stored
                            << QString();
    };
    const auto fail = [](const char* name, int page, int id, int slot, int min, int max,
                         const char* text, const char* message) {
        QTest::newRow(name) << page << id << slot << min << max << QString::fromUtf8(text) << 0
                            << QString::fromUtf8(message);
    };
    const char* stroke = "ストロークが有効範囲を超えています";
    pass("stroke 95", 0, ids::IDC_P1_STROKE, STROKE, 0, 950, "95", 950);
    pass("95.04 gives 950", 0, ids::IDC_P1_STROKE, STROKE, 0, 950, "95.04", 950);
    fail("95.25 gives 953", 0, ids::IDC_P1_STROKE, STROKE, 0, 950, "95.25", stroke);
    pass("the minimum", 0, ids::IDC_P1_STROKE, STROKE, 0, 950, "0", 0);
    fail("below the minimum", 0, ids::IDC_P1_STROKE, STROKE, 0, 950, "-0.1", stroke);
    pass("no number reads as 0", 0, ids::IDC_P1_STROKE, STROKE, 0, 950, "-.", 0);
    fail("a huge decimal saturates", 0, ids::IDC_P1_STROKE, STROKE, 0, 950, "429496729.6", stroke);
    pass("hundredths at the maximum", 0, ids::IDC_P1_POSITION_ENDPULSE, POSITION_ENDPULSE, 1, 5,
         "0.05", 5);
    fail("hundredths: a half rounds up", 0, ids::IDC_P1_POSITION_ENDPULSE, POSITION_ENDPULSE, 1, 5,
         "0.055", "位置決め完了距離が有効範囲を超えています");
    pass("integer: the fraction is ignored", 0, ids::IDC_P1_COMMTIMING, COMMTIMING, 0, 12, "12.7",
         12);
    fail("integer above the maximum", 0, ids::IDC_P1_COMMTIMING, COMMTIMING, 0, 12, "13",
         "タイミング調整値が有効範囲を超えています");
    fail("a huge integer saturates", 0, ids::IDC_P1_COMMTIMING, COMMTIMING, 0, 12, "4294967296",
         "タイミング調整値が有効範囲を超えています");
    pass("speed at the maximum", 1, ids::IDC_P2_PROGRAM_MAXSPEED, PROGRAM_MAXSPEED, 1, 100, "100",
         100);
    fail("limit width", 1, ids::IDC_P2_LIMITWIDTH, LIMITWIDTH, 0, 500, "5.01",
         "リミット幅が有効範囲を超えています");
    pass("origin shift at the minimum", 2, ids::IDC_P3_ORGSHIFT, ORGSHIFT, -500, 500, "-5", -500);
    fail("origin speed", 2, ids::IDC_P3_ORGSPEED, ORGSPEED, 1, 100, "0",
         "原点復帰速度が有効範囲を超えています");
    // In hundredths, "20.001" gives 2000.1, which becomes 2000 at the maximum. The next row's
    // "20.01" gives 2001, which fails.
    pass("per revolution", 3, ids::IDC_P4_REVDISTANT, REVDISTANT, 100, 2000, "20.001", 2000);
    fail("per revolution above", 3, ids::IDC_P4_REVDISTANT, REVDISTANT, 100, 2000, "20.01",
         "モータ一回転当たりの移動距離が有効範囲を超えています");
    fail("motor current", 3, ids::IDC_P4_MOTOR_MAXCURRENT, MOTOR_MAXCURRENT, 0, 100, "101",
         "モータ電流(通常)が有効範囲を超えています");
}

// The value is entered on its page and OK is pressed: the page in front is checked.
void TestParamSheet::entryChecks() {
    QFETCH(int, page);
    QFETCH(int, id);
    QFETCH(int, slot);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, text);
    QFETCH(int, stored);
    QFETCH(QString, message);
    // Full mode is needed so the fourth page used by the P4 rows exists.
    SetFullMode(true);
    CParamData work;
    const CParamData before = work;
    ParamLimits limits = WideLimits();
    limits[LimitOf(slot)] = {min, max};
    // Collects each message the sheet shows, prefixed with "! ", instead of opening a box.
    RecordingPrompts prompts;
    CParamSheet sheet(work, limits, &prompts);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QVERIFY(sheet.SetActivePage(page));
    QLineEdit* edit = Control(&sheet, page, id);
    edit->setText(text);
    // OK checks only the page in front. On failure the sheet stays open on that page, with focus
    // on the edit and its text selected, and the slot keeps its old value.
    sheet.accept();
    if (message.isEmpty()) {
        QCOMPARE(prompts.seen, QStringList());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QCOMPARE(work[slot], stored);
    } else {
        QCOMPARE(prompts.seen, QStringList{QStringLiteral("! ") + message});
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.ActiveIndex(), page);
        QCOMPARE(sheet.focusWidget(), edit);
        QCOMPARE(edit->selectedText(), text);
        QCOMPARE(work[slot], before[slot]);
    }
}

// Leaving a page stops at its first failing field: the fields before it are stored, the ones
// after it are not, and neither the tab nor the page changes.
void TestParamSheet::failedPageKeepsItsTab() {
    CParamData work;
    ParamLimits limits = WideLimits();
    limits[LimitKey::STROKE] = {0, 950};
    RecordingPrompts prompts;
    CParamSheet sheet(work, limits, &prompts);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    // Fields on page 0 are checked in order: soft limit 5 becomes 50 and is stored, stroke 99
    // becomes 990 and fails against 950, and timing is never reached.
    Control(&sheet, 0, ids::IDC_P1_SOFTLIMIT_PLUS)->setText(QStringLiteral("5"));
    Control(&sheet, 0, ids::IDC_P1_STROKE)->setText(QStringLiteral("99"));
    Control(&sheet, 0, ids::IDC_P1_COMMTIMING)->setText(QStringLiteral("3"));
    QTabBar* tabs = sheet.TabBar();
    // Clicking tab 1 tries to leave page 0. The failed check keeps both the tab bar and the active
    // page at 0.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(prompts.seen, QStringList{QStringLiteral("! ストロークが有効範囲を超えています")});
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(sheet.ActiveIndex(), 0);
    QCOMPARE(work[SOFTLIMIT_PLUS], 50);
    QCOMPARE(work[STROKE], 950);
    QCOMPARE(work[COMMTIMING], 1);

    // With the stroke corrected to 90 (stored as 900), the same click succeeds, timing 3 is stored
    // and no new message appears.
    Control(&sheet, 0, ids::IDC_P1_STROKE)->setText(QStringLiteral("90"));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(sheet.ActiveIndex(), 1);
    QCOMPARE(work[STROKE], 900);
    QCOMPARE(work[COMMTIMING], 3);
    QCOMPARE(prompts.seen.size(), 1);
}

void TestParamSheet::accelerationFromCode300_data() {
    QTest::addColumn<qint64>("code");
    QTest::addColumn<bool>("adjustable");
    QTest::newRow("A20") << qint64(110) << false;
    QTest::newRow("299") << qint64(299) << false;
    QTest::newRow("300") << qint64(300) << true;
    QTest::newRow("D(E)20") << qint64(310) << true;
    // -1 read unsigned is far above 300, so the field counts as adjustable.
    QTest::newRow("a code with the top bit set counts as large") << qint64(-1) << true;
}

// The stored acceleration (100) lies outside the limits (10..20): only the types that can set
// it check it.
void TestParamSheet::accelerationFromCode300() {
    QFETCH(qint64, code);
    QFETCH(bool, adjustable);
    CParamData work;
    work[ACTUATOR_CODE] = static_cast<qint32>(code);
    ParamLimits limits = WideLimits();
    limits[LimitKey::ACCELERATION] = {10, 20};
    RecordingPrompts prompts;
    CParamSheet sheet(work, limits, &prompts);
    // Page 1 becomes active without a check, because page 0 holds only fresh values inside the
    // wide limits.
    QVERIFY(sheet.SetActivePage(1));
    QLineEdit* edit = Control(&sheet, 1, ids::IDC_P2_ACCELERATION);
    QCOMPARE(edit->isEnabled(), adjustable);
    QCOMPARE(edit->text(), QStringLiteral("100"));
    QCOMPARE(Control<QLabel>(&sheet, 1, ids::IDC_P2_ACCELERATION_RANGE)->text(),
             adjustable ? QStringLiteral("(10～20)") : QString());
    // Leaving page 1 fails only when the acceleration field is enabled. A disabled field is not
    // checked, so the stored 100 passes silently.
    QCOMPARE(sheet.SetActivePage(2), !adjustable);
    QCOMPARE(prompts.seen, adjustable
                               ? QStringList{QStringLiteral("! 加速度が有効範囲を超えています")}
                               : QStringList());
    // The stored acceleration stays 100 either way, because the sheet never changes a value it
    // refused.
    QCOMPARE(work[ACCELERATION], 100);
}

// ASCII digits, '-' and '.' are accepted at any position. Every other character, including the
// full-width digits and point, is dropped.
void TestParamSheet::filter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits") << QStringLiteral("0123456789") << QStringLiteral("0123456789");
    QTest::newRow("signs and points anywhere")
        << QStringLiteral("1-.2-.") << QStringLiteral("1-.2-.");
    QTest::newRow("letters") << QStringLiteral("1a2Z3e") << QStringLiteral("123");
    QTest::newRow("plus sign") << QStringLiteral("+5") << QStringLiteral("5");
    QTest::newRow("comma") << QStringLiteral("1,5") << QStringLiteral("15");
    QTest::newRow("blank") << QStringLiteral("1 5") << QStringLiteral("15");
    QTest::newRow("full-width digits") << QStringLiteral("１２．") << QString();
}

void TestParamSheet::filter() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    CNumEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    Type(&edit, typed);
    QCOMPARE(edit.text(), shown);
}

void TestParamSheet::editingKeysAndPaste() {
    CNumEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setText(QStringLiteral("123.4"));
    edit.setCursorPosition(5);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QStringLiteral("123."));
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QCOMPARE(edit.text(), QStringLiteral("23."));
    // The cursor is at 0 after Home, so Shift+End selects the whole remaining text.
    QTest::keyClick(&edit, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(edit.selectedText(), QStringLiteral("23."));
    // A refused character leaves the selection alone instead of replacing it.
    QTest::keyClick(&edit, Qt::Key_X);
    QCOMPARE(edit.text(), QStringLiteral("23."));
    QCOMPARE(edit.selectedText(), QStringLiteral("23."));

    // Pasted text keeps what could have been typed.
    QApplication::clipboard()->setText(QStringLiteral("a-1,5 mm"));
    // Each pasted character goes through the same filter as typing, so "a-1,5 mm" becomes "-15".
    QTest::keySequence(&edit, QKeySequence::Paste);
    QCOMPARE(edit.text(), QStringLiteral("-15"));
}

// EditParameters runs the sheet modally. The zero timer fires inside the sheet's event loop, finds
// the sheet as the active modal widget and runs act on it. ran shows that a sheet really opened;
// if none did, the lambda returns without touching anything.
void TestParamSheet::Edit(CKrnT20ParamView& view, const std::function<void(CParamSheet*)>& act) {
    bool ran = false;
    QTimer::singleShot(0, this, [&] {
        auto* sheet = qobject_cast<CParamSheet*>(QApplication::activeModalWidget());
        if (sheet == nullptr) {
            return;
        }
        ran = true;
        act(sheet);
        if (sheet->isVisible()) {
            sheet->reject();
        }
    });
    view.EditParameters();
    QVERIFY(ran);
}

void TestParamSheet::okWithoutChangeMarksTheDocument() {
    CKrnT20Doc doc;
    doc.SetSettingIniPath(WriteWideSettingIni(dir_));
    doc.OnNewDocument(110);
    FakeHost host;
    RecordingPrompts prompts;
    host.prompts = &prompts;
    CKrnT20ParamView view(&doc, &host);
    const CParamData before = doc.params;
    QVERIFY(!doc.IsModified() && !doc.undoAvailable);

    // Pressing OK without any change still marks the document modified, makes undo available and
    // flags the parameters as unwritten. The values and the undo snapshot both equal the values
    // from before.
    Edit(view, [](CParamSheet* sheet) { FindControl<QPushButton>(sheet, ids::IDOK)->click(); });
    QVERIFY(doc.IsModified());
    QVERIFY(doc.undoAvailable);
    QVERIFY(host.paramsUnwritten);
    QCOMPARE(doc.params, before);
    QCOMPARE(doc.undoParams, before);
    QCOMPARE(prompts.seen, QStringList());
}

void TestParamSheet::cancelAfterTwoPagesLeavesTheDocument() {
    CKrnT20Doc doc;
    doc.SetSettingIniPath(WriteWideSettingIni(dir_));
    doc.OnNewDocument(110);
    FakeHost host;
    CKrnT20ParamView view(&doc, &host);
    const CParamData before = doc.params;
    const CParamData undoBefore = doc.undoParams;

    // Leaving pages 0 and 1 stores 50 and 55 in the sheet's working copy. Cancel must discard
    // them, so the document, its undo snapshot, its flags and the list all stay as they were.
    Edit(view, [](CParamSheet* sheet) {
        Control(sheet, 0, ids::IDC_P1_STROKE)->setText(QStringLiteral("50"));
        QVERIFY(sheet->SetActivePage(1));
        Control(sheet, 1, ids::IDC_P2_PROGRAM_MAXSPEED)->setText(QStringLiteral("55"));
        QVERIFY(sheet->SetActivePage(2));
        FindControl<QPushButton>(sheet, ids::IDCANCEL)->click();
    });
    QCOMPARE(doc.params, before);
    QCOMPARE(doc.undoParams, undoBefore);
    QVERIFY(!doc.IsModified());
    QVERIFY(!doc.undoAvailable);
    QVERIFY(!host.paramsUnwritten);
    // 95.0 mm comes from the STROKE_INIT of 950 in the setting file.
    QCOMPARE(ListValue(view, QStringLiteral("ストローク")), QStringLiteral("95.0 mm"));
}

void TestParamSheet::choiceShowsInTheList_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("click");  // 0: neither button is touched
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("result");

    const auto row = [](const char* name, int slot, int stored, int page, int click,
                        const char* label, const char* shown, int result) {
        QTest::newRow(name) << slot << stored << page << click << QString::fromUtf8(label)
                            << QString::fromUtf8(shown) << result;
    };
    // Stored 0 and a click on CLOSE store 1, and the list shows CLOSE.
    row("origin direction", ORGDIRECTION, 0, 2, ids::IDC_P3_ORGDIRECTION_CLOSE, "原点復帰方向",
        "CLOSE", 1);
    row("origin method", ORGRETURN, 1, 2, ids::IDC_P3_ORGRETURN_END, "原点復帰方式", "ストローク端",
        0);
    row("baud rate", COMBAUDRATE, 0, 3, ids::IDC_P4_BAUD_38400, "通信速度", "38400bps", 1);
    row("motor direction", MOTOR_DIRECTION, 0, 3, ids::IDC_P4_MOTOR_CCW, "モータ回転方向", "CCW",
        1);
    row("error output", ERROROUT, 1, 3, ids::IDC_P4_ERROROUT_OFF, "エラー出力の有無", "無し", 0);
    row("speed limit", CONSTSPEEDLIMIT, 0, 3, ids::IDC_P4_SPEEDLIMIT_ON, "定速移動の速度リミット",
        "有り", 1);
    // A value the pair has no button for checks neither; left so, it stays stored.
    row("unchosen pair keeps its value", ORGDIRECTION, 2, 2, 0, "原点復帰方向", "CLOSE", 2);
    row("choosing replaces it", ORGDIRECTION, -1, 2, ids::IDC_P3_ORGDIRECTION_OPEN, "原点復帰方向",
        "OPEN", 0);
}

void TestParamSheet::choiceShowsInTheList() {
    QFETCH(int, slot);
    QFETCH(int, stored);
    QFETCH(int, page);
    QFETCH(int, click);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    QFETCH(int, result);
    SetFullMode(true);
    CKrnT20Doc doc;
    doc.SetSettingIniPath(WriteWideSettingIni(dir_));
    doc.OnNewDocument(110);
    doc.params[slot] = stored;
    FakeHost host;
    CKrnT20ParamView view(&doc, &host);
    // OK must refill every view of the document, not only the one that opened the sheet.
    CKrnT20ParamView otherWindow(&doc, &host);  // a second window on the same document

    Edit(view, [&](CParamSheet* sheet) {
        QVERIFY(sheet->SetActivePage(page));
        // Radios are matched by their id property. A click id of 0 matches none, so no choice is
        // made.
        const QList<QRadioButton*> radios = sheet->Page(page)->findChildren<QRadioButton*>();
        for (QRadioButton* radio : radios) {
            if (radio->property(ids::kIdProperty).toInt() == click) {
                radio->click();
            }
        }
        FindControl<QPushButton>(sheet, ids::IDOK)->click();
    });
    QCOMPARE(doc.params[slot], result);
    QCOMPARE(ListValue(view, label), shown);
    QCOMPARE(ListValue(otherWindow, label), shown);
}

QTEST_MAIN(TestParamSheet)
#include "tst_paramsheet.moc"
