/*
 * Exercises the parameter list and the point list against a shared document fixture. Each test
 * builds a view on the fixture's document, changes the document or the edit setting, calls
 * UpdateAllViews so the views refill, then compares row texts, item data, header state, column
 * widths or the edit requests the views make. init resets the fixture with actuator code 110
 * before every test function and data row. Two subclasses replace the parameter sheet and the
 * point dialog with recorders, so double clicks, Enter and the edit command are checked without a
 * modal window opening.
 */
#include <QHeaderView>
#include <QKeyEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "data/krnt20doc.h"
#include "fakehost.h"
#include "views/krnt20paramview.h"
#include "views/krnt20pointview.h"

using namespace krn;
using namespace krn::test;

namespace {

// Collects the text of every column of one top-level row. A missing row yields "<no row>" in each
// column, so a comparison fails with a readable value instead of dereferencing a null item.
QStringList RowTexts(const QTreeWidget& list, int row) {
    QStringList texts;
    const QTreeWidgetItem* item = list.topLevelItem(row);
    for (int column = 0; column < list.columnCount(); ++column) {
        texts.append(item != nullptr ? item->text(column) : QStringLiteral("<no row>"));
    }
    return texts;
}

// The parameter row with `label` in column 1, or -1.
int ParamRow(const QTreeWidget& list, const QString& label) {
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        // Column 1 holds a parameter's label. Group heading rows carry text only in column 0, so
        // they never match.
        if (list.topLevelItem(row)->text(1) == label) {
            return row;
        }
    }
    // Callers assert row > 0, which rejects this -1 and also row 0, the first group heading.
    return -1;
}

// A parameter list that counts its sheet requests instead of running the sheet.
class CountingParamView : public CKrnT20ParamView {
public:
    using CKrnT20ParamView::CKrnT20ParamView;
    // Counts each sheet request instead of opening the modal sheet. The base view decides when to
    // call this.
    void EditParameters() override { ++edits; }
    int edits = 0;
};

// A point list that records which rows it was asked to edit instead of running the dialog.
class RecordingPointView : public CKrnT20PointView {
public:
    using CKrnT20PointView::CKrnT20PointView;
    // Appends rows in call order, so a test can compare the exact sequence, including an empty
    // list when no edit was asked for.
    void EditPoint(int row) override { edited.append(row); }
    QList<int> edited;
};

// Selects the input driven in pointEditRequests. It travels through the data table as an int,
// because that column is declared int.
enum class Action { kEnter, kDoubleClickRow3, kDoubleClickBelowRows, kEditCommand };

}  // namespace

class TestListViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void paramRowCount_data();
    void paramRowCount();
    void paramTexts_data();
    void paramTexts();
    void paramRequests();
    void columnsFitAndReachTheEdge();
    void pointRowsOfNewDocument();
    void pointRowPerMode_data();
    void pointRowPerMode();
    void pointEditRequests_data();
    void pointEditRequests();
    void refreshFollowsDocument();

private:
    // Holds the document and host every test works on. It is rebuilt per test by init and cleared
    // by cleanup.
    DocumentFixture f_;
};

void TestListViews::initTestCase() {
    f_.InitTestCase();
}

void TestListViews::init() {
    // Each test function and data row starts from a fresh document of code 110. The paramTexts
    // rows expect this type to show "A20" and a stroke range of (0.0～95.0).
    f_.Init(110);
}

void TestListViews::cleanup() {
    f_.Cleanup();
}

// Only the exact value in the "exact" row switches the list to 35 rows. An absent or empty value,
// another letter case, one changed letter or a trailing blank all keep 19 rows, so the match is
// exact and case sensitive.
void TestListViews::paramRowCount_data() {
    QTest::addColumn<QVariant>("edit");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("lastLabel");
    const QString shortEnd = QStringLiteral("原点復帰方式");
    const QString fullEnd = QStringLiteral("把持モード逆転速度");
    QTest::newRow("absent") << QVariant() << 19 << shortEnd;
    QTest::newRow("empty") << QVariant(QString()) << 19 << shortEnd;
    QTest::newRow("exact") << QVariant(QStringLiteral("KWTZNBEQ")) << 35 << fullEnd;
    QTest::newRow("lower case") << QVariant(QStringLiteral("kwtznbeq")) << 19 << shortEnd;
    QTest::newRow("one letter off") << QVariant(QStringLiteral("KWTZNBEO")) << 19 << shortEnd;
    QTest::newRow("trailing blank") << QVariant(QStringLiteral("KWTZNBEQ ")) << 19 << shortEnd;
}

// The mode is read afresh on every fill: the same view changes with the setting.
void TestListViews::paramRowCount() {
    QFETCH(QVariant, edit);
    QFETCH(int, rows);
    QFETCH(QString, lastLabel);

    // The view is filled in its constructor with 19 rows, before the setting changes. The refill
    // after SetEditValue must pick the new mode up without building a new view.
    CKrnT20ParamView view(f_.doc.get(), &f_.host);
    QCOMPARE(view.topLevelItemCount(), 19);
    SetEditValue(edit);
    f_.doc->UpdateAllViews();
    QCOMPARE(view.topLevelItemCount(), rows);
    // rows - 1 is the last row index. For example, with 35 rows, row 34 must carry fullEnd.
    QCOMPARE(view.topLevelItem(rows - 1)->text(1), lastLabel);
    // Row 0 is a group heading: text in column 0 only, across the list's four columns.
    QCOMPARE(RowTexts(view, 0), (QStringList{QStringLiteral("初期設定"), {}, {}, {}}));
    QVERIFY(view.isHeaderHidden());
    // In full mode, row 19 is the first row after the 19 short-mode rows, and it opens the extra
    // group.
    if (rows == 35) {
        QCOMPARE(RowTexts(view, 19), (QStringList{QStringLiteral("その他"), {}, {}, {}}));
    }
}

void TestListViews::paramTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("slot");
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("range");

    // Builds one data row. stored is qint64 so a 32-bit bit pattern such as INT_MIN can be given
    // literally; paramTexts narrows it.
    const auto row = [](const char* name, int code, int slot, qint64 stored, const char* label,
                        const char* value, const char* range) {
        QTest::newRow(name) << code << slot << stored << QString::fromUtf8(label)
                            << QString::fromUtf8(value) << QString::fromUtf8(range);
    };
    row("type name", 110, ACTUATOR_CODE, 110, "アクチュエータタイプ", "A20", "");
    row("unknown type", 999, ACTUATOR_CODE, 999, "アクチュエータタイプ", "", "");
    // Tenths are shown with one decimal: 95 gives 9.5 mm, and -5 gives -0.5 mm in the next row.
    row("soft limit", 110, SOFTLIMIT_PLUS, 95, "（＋）ソフトリミット", "9.5 mm", "(0.0～0.0)");
    row("negative tenths", 110, SOFTLIMIT_PLUS, -5, "（＋）ソフトリミット", "-0.5 mm",
        "(0.0～0.0)");
    row("stroke of A20", 110, STROKE, 500, "ストローク", "50.0 mm", "(0.0～95.0)");
    // The limits follow the type the record carries at the time of the fill.
    row("stroke of D(E)20", 310, STROKE, 500, "ストローク", "50.0 mm", "(0.0～100.0)");
    // Hundredths are shown with two decimals: 4 gives 0.04 mm.
    row("hundredths", 110, POSITION_ENDPULSE, 4, "位置決め完了距離", "0.04 mm", "(0.00～0.00)");
    // INT_MIN has the bit pattern 0x80000000. Read unsigned, that is 2147483648 hundredths, shown
    // as 21474836.48 mm.
    row("unsigned hundredths", 110, POSITION_ENDPULSE, qint64(-2147483647 - 1), "位置決め完了距離",
        "21474836.48 mm", "(0.00～0.00)");
    // The acceleration range is shown only for codes of 300 and above. Code 110 gets an empty
    // range cell.
    row("no acceleration range below 300", 110, ACCELERATION, 100, "加速度", "100 %", "");
    row("acceleration range from 300", 310, ACCELERATION, 50, "加速度", "50 %", "(10～100)");
    row("origin open", 110, ORGDIRECTION, 0, "原点復帰方向", "OPEN", "");
    // 0 shows OPEN, while -1 shows CLOSE.
    row("origin close on -1", 110, ORGDIRECTION, -1, "原点復帰方向", "CLOSE", "");
    row("timing", 110, COMMTIMING, 12, "タイミング調整", "12 mSec", "(0～0)");
}

void TestListViews::paramTexts() {
    QFETCH(int, code);
    QFETCH(int, slot);
    QFETCH(qint64, stored);
    QFETCH(QString, label);
    QFETCH(QString, value);
    QFETCH(QString, range);

    CKrnT20ParamView view(f_.doc.get(), &f_.host);
    // The actuator code is written before the refill, so the range texts of this fill use this
    // type's limits.
    f_.doc->params[ACTUATOR_CODE] = code;
    // Narrowing keeps the low 32 bits. Every value in the table fits, so each row's stored value
    // arrives unchanged.
    f_.doc->params[slot] = static_cast<qint32>(stored);
    f_.doc->UpdateAllViews();
    const int row = ParamRow(view, label);
    // Also fails when the label is missing, because ParamRow then returns -1.
    QVERIFY(row > 0);
    QCOMPARE(RowTexts(view, row), (QStringList{{}, label, value, range}));
}

void TestListViews::paramRequests() {
    CountingParamView view(f_.doc.get(), &f_.host);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Records contextMenuRequested emissions and their point argument.
    QSignalSpy menu(&view, &CKrnT20ParamView::contextMenuRequested);

    // Any row or none opens the sheet.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       view.visualItemRect(view.topLevelItem(5)).center());
    // A second double click lands away from row 5. Both clicks must reach EditParameters, whether
    // or not they hit a row.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, 390));
    QCOMPARE(view.edits, 2);

    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), QPoint(120, 220));
    QApplication::sendEvent(view.viewport(), &event);
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.at(0).at(0).toPoint(), QPoint(120, 220));
}

// Every column is as wide as its widest text (the header caption counts where a header is
// shown), and the last one reaches the right edge; in a narrow list it keeps its text width
// and the list scrolls instead.
void TestListViews::columnsFitAndReachTheEdge() {
    // Point 5 gets a mode and a long comment, so the point list has real text in its mode and
    // comment columns before the widths are measured.
    f_.doc->points[4].mode = 'K';
    f_.doc->points[4].comment = "a rather long comment for point five";
    f_.doc->UpdateAllViews();
    CKrnT20ParamView params(f_.doc.get(), &f_.host);
    CKrnT20PointView points(f_.doc.get(), &f_.host);
    // The same width rules are checked on both lists through their common CReportList base.
    for (CReportList* list : std::initializer_list<CReportList*>{&params, &points}) {
        list->resize(1400, 500);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        const int last = list->columnCount() - 1;
        const auto textWidth = [list](int column) {
            // The header caption counts only when the header is shown. The parameter list hides
            // its header, as paramRowCount asserts.
            int widest = list->isHeaderHidden() ? 0
                                                : list->header()->fontMetrics().horizontalAdvance(
                                                      list->headerItem()->text(column));
            for (int row = 0; row < list->topLevelItemCount(); ++row) {
                widest = std::max(widest, list->fontMetrics().horizontalAdvance(
                                              list->topLevelItem(row)->text(column)));
            }
            return widest;
        };
        int total = 0;
        for (int column = 0; column <= last; ++column) {
            // Strictly greater than the text width, so every column has some room beyond its
            // widest text.
            QVERIFY2(list->columnWidth(column) > textWidth(column),
                     qPrintable(QStringLiteral("column %1").arg(column)));
            total += list->columnWidth(column);
        }
        // QTRY_COMPARE retries while the layout settles. Equality means the columns fill the
        // viewport exactly, with the last one stretched to the right edge.
        QTRY_COMPARE(total, list->viewport()->width());

        // Narrower than the columns need: the last one keeps its text width.
        const int others = total - list->columnWidth(last);
        const int frame = list->width() - list->viewport()->width();
        list->resize(others + frame + textWidth(last) / 2, 500);
        QTRY_VERIFY(list->viewport()->width() < others + textWidth(last));
        // After a refill at the narrow size, the last column must still exceed its text width, so
        // the list scrolls rather than squeezing it.
        f_.doc->UpdateAllViews();
        QVERIFY(list->columnWidth(last) > textWidth(last));
        list->hide();
    }
}

void TestListViews::pointRowsOfNewDocument() {
    // Point 8 keeps its empty mode, so row 7 must still show blank cells even though its comment
    // is set.
    f_.doc->points[7].comment = "kept";  // an empty point shows no comment
    CKrnT20PointView view(f_.doc.get(), &f_.host);
    // A new document shows 31 rows, one per point. Each is numbered with full-width digits after
    // an ideographic space (U+3000).
    QCOMPARE(view.topLevelItemCount(), 31);
    QCOMPARE(RowTexts(view, 0),
             (QStringList{QStringLiteral("\u3000０１"), {}, {}, {}, {}, {}, {}, {}}));
    QCOMPARE(RowTexts(view, 7),
             (QStringList{QStringLiteral("\u3000０８"), {}, {}, {}, {}, {}, {}, {}}));
    QCOMPARE(RowTexts(view, 30),
             (QStringList{QStringLiteral("\u3000３１"), {}, {}, {}, {}, {}, {}, {}}));
    for (int row = 0; row < 31; ++row) {
        // Every row of a new document stores mode 255 under kModeRole. This is the same value
        // pointRowPerMode calls "empty".
        QCOMPARE(view.topLevelItem(row)->data(0, CKrnT20PointView::kModeRole).toUInt(), 255u);
    }

    const QStringList captions = {QStringLiteral("ポイント番号"), QStringLiteral("動作モード"),
                                  QStringLiteral("移動量(mm)"),   QStringLiteral("速度(%)"),
                                  QStringLiteral("把持力(%)"),    QStringLiteral("ZON範囲1(mm)"),
                                  QStringLiteral("ZON範囲2(mm)"), QStringLiteral("コメント")};
    QVERIFY(!view.isHeaderHidden());
    // The header captions cannot be clicked.
    QVERIFY(!view.header()->sectionsClickable());
    // Several rows can be selected, and a selection always covers whole rows.
    QCOMPARE(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    for (int column = 0; column < 8; ++column) {
        QCOMPARE(view.headerItem()->text(column), captions[column]);
        // The mode and the comment read from the left; the numbers are centred.
        const Qt::Alignment expected =
            column == 1 || column == 7 ? Qt::AlignLeft : Qt::AlignHCenter;
        // The mask keeps only the horizontal flags, so vertical alignment bits do not affect the
        // comparison.
        QCOMPARE(Qt::Alignment(view.headerItem()->textAlignment(column)) & Qt::AlignHorizontal_Mask,
                 expected);
        QCOMPARE(
            Qt::Alignment(view.topLevelItem(0)->textAlignment(column)) & Qt::AlignHorizontal_Mask,
            expected);
    }
}

// Each mode decides which of columns 1..7 show a value. For example, A shows a move amount but no
// grip force, while C shows grip force but no move amount.
void TestListViews::pointRowPerMode_data() {
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QStringList>("cells");  // columns 1..7

    // These are the texts of the values pointRowPerMode stores. moveAmount 1234 gives "12.34",
    // zonRange1 -150 gives "-1.50", zonRange2 250 gives "2.50", and speed 50 and grip 30 are shown
    // as they are.
    const QString move = QStringLiteral("12.34"), speed = QStringLiteral("50"),
                  grip = QStringLiteral("30"), zon1 = QStringLiteral("-1.50"),
                  zon2 = QStringLiteral("2.50"), comment = QStringLiteral("W-1");
    const QString none;
    QTest::newRow("A")
        << uint('A')
        << QStringList{QStringLiteral("絶対位置移動"), move, speed, none, none, none, comment};
    QTest::newRow("I")
        << uint('I')
        << QStringList{QStringLiteral("相対位置移動"), move, speed, none, none, none, comment};
    QTest::newRow("C") << uint('C') << QStringList{QStringLiteral("定速移動把持\u3000->> 閉 <<-"),
                                                   none,
                                                   speed,
                                                   grip,
                                                   none,
                                                   none,
                                                   comment};
    QTest::newRow("O") << uint('O') << QStringList{QStringLiteral("定速移動把持\u3000<<- 開 ->>"),
                                                   none,
                                                   speed,
                                                   grip,
                                                   none,
                                                   none,
                                                   comment};
    QTest::newRow("G")
        << uint('G')
        << QStringList{
               QStringLiteral("加減速相対位置移動・把持"), move, speed, grip, none, none, comment};
    QTest::newRow("H")
        << uint('H')
        << QStringList{
               QStringLiteral("加減速絶対位置移動・把持"), move, speed, grip, none, none, comment};
    QTest::newRow("J") << uint('J')
                       << QStringList{QStringLiteral("ＺＯＮ出力付き定速移動把持\u3000<<- 開 ->>"),
                                      none,
                                      speed,
                                      grip,
                                      zon1,
                                      zon2,
                                      comment};
    QTest::newRow("K") << uint('K')
                       << QStringList{QStringLiteral("ＺＯＮ出力付き定速移動把持\u3000->> 閉 <<-"),
                                      none,
                                      speed,
                                      grip,
                                      zon1,
                                      zon2,
                                      comment};
    QTest::newRow("L") << uint('L') << QStringList{QStringLiteral("相対位置移動（ＺＯＮ出力付き）"),
                                                   move,
                                                   speed,
                                                   none,
                                                   zon1,
                                                   zon2,
                                                   comment};
    QTest::newRow("M") << uint('M') << QStringList{QStringLiteral("絶対位置移動（ＺＯＮ出力付き）"),
                                                   move,
                                                   speed,
                                                   none,
                                                   zon1,
                                                   zon2,
                                                   comment};
    // The empty mode 255 and the unknown code 'Z' both blank every cell, including the comment.
    QTest::newRow("empty") << 255u << QStringList{none, none, none, none, none, none, none};
    QTest::newRow("unknown code") << uint('Z')
                                  << QStringList{none, none, none, none, none, none, none};
}

void TestListViews::pointRowPerMode() {
    QFETCH(uint, mode);
    QFETCH(QStringList, cells);

    CKrnT20PointView view(f_.doc.get(), &f_.host);
    // Index 4 is the fifth point, shown in row 4 with the number "05".
    CPointData& point = f_.doc->points[4];
    point.mode = mode;
    point.moveAmount = 1234;
    point.speed = 50;
    point.gripForce = 30;
    point.zonRange1 = -150;
    point.zonRange2 = 250;
    point.comment = "W-1";
    f_.doc->UpdateAllViews();
    // The point number column comes first, followed by the seven expected cells.
    QCOMPARE(RowTexts(view, 4), QStringList{QStringLiteral("\u3000０５")} + cells);
    // The role holds the stored mode code itself, even for 'Z' and 255, whose cells are blank.
    QCOMPARE(view.topLevelItem(4)->data(0, CKrnT20PointView::kModeRole).toUInt(), mode);
    QCOMPARE(view.topLevelItemCount(), 31);
}

// Enter and the edit command edit the lowest selected row, not the first one selected: {7, 2, 5}
// edits 2 and {30, 12} edits 12. With no selection, nothing is edited. A double click edits the
// row it hits whatever the selection, and a double click below the rows edits nothing.
void TestListViews::pointEditRequests_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("edited");
    QTest::newRow("Enter edits the first selected row")
        << int(Action::kEnter) << QList<int>{7, 2, 5} << QList<int>{2};
    QTest::newRow("Enter without selection") << int(Action::kEnter) << QList<int>{} << QList<int>{};
    QTest::newRow("edit command") << int(Action::kEditCommand) << QList<int>{30, 12}
                                  << QList<int>{12};
    QTest::newRow("edit command without selection")
        << int(Action::kEditCommand) << QList<int>{} << QList<int>{};
    QTest::newRow("double click on a row")
        << int(Action::kDoubleClickRow3) << QList<int>{} << QList<int>{3};
    QTest::newRow("double click below the rows")
        << int(Action::kDoubleClickBelowRows) << QList<int>{1} << QList<int>{};
}

void TestListViews::pointEditRequests() {
    QFETCH(int, action);
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, edited);

    RecordingPointView view(f_.doc.get(), &f_.host);
    view.resize(900, 1200);  // room below the last row
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Row 9 is made current but is in no selection, showing that the current item does not choose
    // the edited row. clearSelection then drops whatever selection setCurrentItem made.
    view.setCurrentItem(view.topLevelItem(9));
    view.clearSelection();
    for (const int row : selected) {
        view.topLevelItem(row)->setSelected(true);
    }
    QSignalSpy activated(&view, &QAbstractItemView::activated);

    switch (static_cast<Action>(action)) {
        case Action::kEnter: {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            // The key event starts out ignored, so the isAccepted check proves the view consumed
            // Enter. No activated signal may be emitted.
            press.ignore();
            QApplication::sendEvent(&view, &press);
            QVERIFY(press.isAccepted());  // the list itself never sees the key
            QCOMPARE(activated.count(), 0);
            break;
        }
        case Action::kEditCommand:
            view.EditSelectedPoint();
            break;
        case Action::kDoubleClickRow3:
            QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                               view.visualItemRect(view.topLevelItem(3)).center());
            break;
        case Action::kDoubleClickBelowRows: {
            // Row 30 is the last row. The click lands 20 pixels below its bottom edge.
            const QRect lastRow = view.visualItemRect(view.topLevelItem(30));
            QVERIFY(lastRow.bottom() + 20 < view.viewport()->height());
            QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                               QPoint(lastRow.center().x(), lastRow.bottom() + 20));
            break;
        }
    }
    QCOMPARE(view.edited, edited);
}

// Every document change refills both lists, except while the host creates a document; a single
// row's refresh keeps the selection of the other rows.
void TestListViews::refreshFollowsDocument() {
    CKrnT20ParamView params(f_.doc.get(), &f_.host);
    CKrnT20PointView points(f_.doc.get(), &f_.host);
    const int strokeRow = ParamRow(params, QStringLiteral("ストローク"));

    // While the host reports a document being created, UpdateAllViews leaves both lists as they
    // were. The stroke still shows 95.0 mm and point 1 shows no mode.
    f_.host.creatingDocument = true;
    f_.doc->params[STROKE] = 123;
    f_.doc->points[0].mode = 'A';
    f_.doc->UpdateAllViews();
    QCOMPARE(params.topLevelItem(strokeRow)->text(2), QStringLiteral("95.0 mm"));
    QCOMPARE(points.topLevelItem(0)->text(1), QString());

    f_.host.creatingDocument = false;
    f_.doc->UpdateAllViews();
    // Once the flag is cleared, the same update refills both lists: stroke 123 tenths shows 12.3
    // mm.
    QCOMPARE(params.topLevelItem(strokeRow)->text(2), QStringLiteral("12.3 mm"));
    QCOMPARE(points.topLevelItem(0)->text(1), QStringLiteral("絶対位置移動"));

    // Undo is one of those changes.
    f_.doc->SaveUndoSnapshot();
    f_.doc->points[0].mode = 'I';
    f_.doc->UpdateAllViews();
    f_.doc->SwapUndo();
    QCOMPARE(points.topLevelItem(0)->text(1), QStringLiteral("絶対位置移動"));

    points.topLevelItem(2)->setSelected(true);
    points.topLevelItem(6)->setSelected(true);
    f_.doc->points[6].mode = 'C';
    // RefreshRow rewrites only row 6: the row count stays 31, its number and mode text are
    // rebuilt, row 6 loses its selection, and row 2 keeps its own.
    points.RefreshRow(6);
    QCOMPARE(points.topLevelItemCount(), 31);
    QCOMPARE(points.topLevelItem(6)->text(0), QStringLiteral("\u3000０７"));
    QCOMPARE(points.topLevelItem(6)->text(1), QStringLiteral("定速移動把持\u3000->> 閉 <<-"));
    QCOMPARE(points.FirstSelectedRow(), 2);
    QVERIFY(!points.topLevelItem(6)->isSelected());
    // A full refill drops every selection, so FirstSelectedRow reports -1.
    points.RefreshList();
    QCOMPARE(points.FirstSelectedRow(), -1);
}

QTEST_MAIN(TestListViews)
#include "tst_listviews.moc"
