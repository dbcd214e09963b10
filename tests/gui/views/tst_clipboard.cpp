/*
 * Tests clipboard exchange between documents through the parameter view and the point view:
 * copying, pasting, cutting, inserting and clearing, refusing malformed blocks, reading blocks
 * only as far as their layout, and the shared context menu. init() gives each test function, and
 * each data row, a new document of actuator code 110 with a full point table and a point view over
 * it. Helpers place raw blocks on the system clipboard or read them back. Each test then checks
 * the document, the selection, the list text, the prompts recorded through the fake host, and that
 * Undo swaps back and forth.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <memory>

#include "data/clipblock.h"
#include "data/krnt20doc.h"
#include "fakehost.h"
#include "resources/ids.h"
#include "views/krnt20paramview.h"
#include "views/krnt20pointview.h"

using namespace krn;
using namespace krn::test;

namespace {

// The exact line prompts_ must record when a block is refused; tests compare the recorded list
// against it as a whole.
const QString kRefused = QStringLiteral("! ") + BadClipboardDataText();

// Point k (0..30) of a full table: mode A, numbers and comment that name it.
CPointData NumberedPoint(int k) {
    // Example: k = 4 gives moveAmount 500, speed 5, zonRange1 -5 and comment "p5", so any
    // misplaced row shows up in every field.
    CPointData point;
    point.mode = 'A';
    point.moveAmount = 100 * (k + 1);
    point.speed = static_cast<quint32>(k + 1);
    point.zonRange1 = -(k + 1);
    point.comment = QByteArray("p") + QByteArray::number(k + 1);
    return point;
}

PointTable FullTable() {
    PointTable table;
    // Fills every one of the kPointCount slots, so no row starts empty; tests compare whole tables
    // against it.
    for (int k = 0; k < kPointCount; ++k) {
        table[static_cast<size_t>(k)] = NumberedPoint(k);
    }
    return table;
}

void PutOnClipboard(QLatin1StringView format, const QByteArray& block) {
    // setMimeData hands ownership of this object to the clipboard and replaces whatever it held,
    // so only this one format is offered afterwards.
    auto* data = new QMimeData;
    data->setData(ClipboardMimeType(format), block);
    QGuiApplication::clipboard()->setMimeData(data);
}

QByteArray ClipboardBlock(QLatin1StringView format) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Gives an empty array when the clipboard holds nothing or lacks this format, so an empty
    // result means there is no block.
    return data != nullptr ? data->data(ClipboardMimeType(format)) : QByteArray();
}

QByteArray Le32(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // Least significant byte first; for example 310 (0x136) gives 36 01 00 00, the bytes
        // checked in parametersTravelBetweenDocuments.
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

void Select(CKrnT20PointView& view, const QList<int>& rows) {
    // Clearing first makes the given rows the whole selection, not an addition to it.
    view.clearSelection();
    for (int row : rows) {
        view.topLevelItem(row)->setSelected(true);
    }
}

// One context-menu entry as compared by the tests; defaulted equality checks text, id and enabled
// state together.
struct MenuItem {
    QString text;
    int id;
    bool enabled;
    bool operator==(const MenuItem&) const = default;
};

QList<MenuItem> Items(const QMenu* menu) {
    QList<MenuItem> items;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            // A separator is recorded as "-" with id 0 and enabled, so comparisons check where
            // separators sit as well as the commands.
            items.append({QStringLiteral("-"), 0, true});
        } else {
            // The command id comes from the action's ids::kIdProperty property; toInt() yields 0
            // if the property is absent.
            items.append(
                {action->text(), action->property(ids::kIdProperty).toInt(), action->isEnabled()});
        }
    }
    return items;
}

// The type name the parameter list shows.
QString ShownType(const QTreeWidget& list) {
    // Looks for the row whose column 1 is exactly the actuator type label and reads its value from
    // column 2; with no such row the result is an empty string.
    const auto rows = list.findItems(QStringLiteral("アクチュエータタイプ"), Qt::MatchExactly, 1);
    return rows.isEmpty() ? QString() : rows.first()->text(2);
}

QAction* MenuAction(const QMenu* menu, int id) {
    // Finds the action by its object name, "id" followed by the command number; the result is null
    // if no action has that name.
    return menu->findChild<QAction*>(QStringLiteral("id%1").arg(id));
}

}  // namespace

namespace QTest {
// Lets QCOMPARE print a differing MenuItem as text, id and on/off; QTest frees the qstrdup copy.
template <>
char* toString(const MenuItem& item) {
    return qstrdup(QStringLiteral("%1 %2 %3")
                       .arg(item.text)
                       .arg(item.id)
                       .arg(item.enabled ? "on" : "off")
                       .toUtf8()
                       .constData());
}
}  // namespace QTest

// The test functions share dir_, prompts_ and host_ for the whole run, while init() and cleanup()
// rebuild doc_ and points_ around each function.
class TestClipboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void parametersTravelBetweenDocuments();
    void pointsPasteOverSelection_data();
    void pointsPasteOverSelection();
    void longPointBlockPastesWhole();
    void cutClosesUpTheTable();
    void insertMovesPointsDown_data();
    void insertMovesPointsDown();
    void clearEmptiesSelectedRows();
    void nothingWithoutSelection();
    void unsoundBlocksRefused_data();
    void unsoundBlocksRefused();
    void blocksReadOnlyAsFarAsTheirLayout_data();
    void blocksReadOnlyAsFarAsTheirLayout();
    void contextMenus();

private:
    // Creates a document of the given actuator code that uses a settings file written into dir_.
    std::unique_ptr<CKrnT20Doc> NewDocument(qint32 code);
    // After a change: Undo brings `before` back, a second Undo `after` again.
    void CheckUndoRedo(CKrnT20Doc& doc, const PointTable& before, const PointTable& after);

    // Holds the settings files every NewDocument writes; it lives for the whole run.
    QTemporaryDir dir_;
    // Collects the text of every prompt shown through host_; tests compare prompts_.seen to expect
    // no warning or exactly one.
    RecordingPrompts prompts_;
    FakeHost host_;
    // The document and point view rebuilt by init(); the view is built on a raw pointer to doc_.
    std::unique_ptr<CKrnT20Doc> doc_;
    std::unique_ptr<CKrnT20PointView> points_;
};

void TestClipboard::initTestCase() {
    // Every NewDocument writes its settings file into dir_, so no test can run without it.
    QVERIFY(dir_.isValid());
}

void TestClipboard::init() {
    prompts_.seen.clear();
    // Assigning a fresh FakeHost also wipes its prompts pointer, so the pointer is set again after
    // the reset.
    host_ = FakeHost{};
    host_.prompts = &prompts_;
    // An empty clipboard keeps a block from an earlier test out of this one; contextMenus relies
    // on paste starting greyed.
    QGuiApplication::clipboard()->clear();
    doc_ = NewDocument(110);
    // The table is filled before the view is built, so the list shows all rows from the start.
    doc_->points = FullTable();
    points_ = std::make_unique<CKrnT20PointView>(doc_.get(), &host_);
}

void TestClipboard::cleanup() {
    // The view goes first because it points into the document.
    points_.reset();
    doc_.reset();
}

std::unique_ptr<CKrnT20Doc> TestClipboard::NewDocument(qint32 code) {
    auto doc = std::make_unique<CKrnT20Doc>();
    // The settings path is given before OnNewDocument(code).
    doc->SetSettingIniPath(WriteSettingIni(dir_));
    doc->OnNewDocument(code);
    return doc;
}

void TestClipboard::CheckUndoRedo(CKrnT20Doc& doc, const PointTable& before,
                                  const PointTable& after) {
    // Every caller passes *doc_, and both undo commands go through points_; the context and edit
    // undo ids act alike.
    QVERIFY(doc.undoAvailable);
    QVERIFY(doc.IsModified());
    points_->OnCommand(ids::ID_CONTEXT_UNDO);
    QVERIFY(doc.points == before);
    // The second Undo restores `after`, so Undo swaps between the two states instead of stepping
    // further back.
    points_->OnCommand(ids::ID_EDIT_UNDO);
    QVERIFY(doc.points == after);
}

// The record goes over byte for byte in slot order, padded to 4096 bytes with zeros; the other
// document takes it, its actuator type included, and its own Undo gives its record back.
void TestClipboard::parametersTravelBetweenDocuments() {
    // Code 310 lands in the first slot, which is why the block's first four bytes read 36 01 00
    // 00.
    std::unique_ptr<CKrnT20Doc> source = NewDocument(310);
    source->params[SOFTLIMIT_MINUS] = -25;
    // A negative value and a value whose four bytes all differ show both two's-complement encoding
    // and byte order within a slot.
    source->params[ORGSPEED] = 0x01020304;
    const CParamData sourceParams = source->params;
    CKrnT20ParamView sourceView(source.get(), &host_);
    sourceView.OnCommand(ids::ID_EDIT_COPY);

    QByteArray expected;
    // The parameter slots fill exactly the 128-byte record compared below.
    for (int slot = 0; slot < kParamSlotCount; ++slot) {
        expected += Le32(static_cast<quint32>(sourceParams[slot]));
    }
    const QByteArray block = ClipboardBlock(kParamClipboardFormat);
    QCOMPARE(block.size(), 4096);
    QCOMPARE(block.first(128), expected);
    QCOMPARE(block.first(4), QByteArray::fromHex("36010000"));  // 310
    QCOMPARE(block.sliced(128), QByteArray(4096 - 128, '\0'));
    QVERIFY(!source->undoAvailable && !source->IsModified());

    const CParamData ownParams = doc_->params;
    CKrnT20ParamView view(doc_.get(), &host_);
    QVERIFY(CKrnT20ParamView::ClipboardHasParameters());
    // The parameter view accepts the context-menu paste id as well as the edit one.
    view.OnCommand(ids::ID_POINT_PASTE);
    QVERIFY(doc_->params == sourceParams);
    QVERIFY(doc_->IsModified() && doc_->undoAvailable);
    QCOMPARE(ShownType(view), QStringLiteral("D(E)20"));
    QVERIFY(!host_.paramsUnwritten);
    QVERIFY(source->params == sourceParams);

    view.OnCommand(ids::ID_CONTEXT_UNDO);
    QVERIFY(doc_->params == ownParams);
    // Undo of a parameter paste leaves the point table as it was.
    QVERIFY(doc_->points == FullTable());
    QCOMPARE(ShownType(view), QStringLiteral("A20"));
    view.OnCommand(ids::ID_EDIT_UNDO);
    QVERIFY(doc_->params == sourceParams);
}

void TestClipboard::pointsPasteOverSelection_data() {
    QTest::addColumn<QList<int>>("copied");
    QTest::addColumn<int>("target");
    // Rows in the names count from 1; target and landed are indexes from 0.
    QTest::addColumn<QList<int>>("landed");  // the rows that receive the copied points in turn
    QTest::newRow("three rows at row 10") << QList<int>{2, 4, 8} << 9 << QList<int>{9, 10, 11};
    QTest::newRow("three rows at row 30, the third dropped")
        << QList<int>{0, 1, 2} << 29 << QList<int>{29, 30};
    // An empty copied list selects the copy-all case; the test fills copied and landed with every
    // row.
    QTest::newRow("all rows at row 1") << QList<int>{} << 0 << QList<int>{};
}

// The copied points land from the target row on, in row order, as far as the table reaches; the
// landed rows join the selection.
void TestClipboard::pointsPasteOverSelection() {
    QFETCH(QList<int>, copied);
    QFETCH(int, target);
    QFETCH(QList<int>, landed);
    if (copied.isEmpty()) {
        points_->OnCommand(ids::ID_POINT_COPY_ALL);
        // Copy-all also selects every row of the list.
        QCOMPARE(points_->SelectedRows().size(), kPointCount);
        for (int k = 0; k < kPointCount; ++k) {
            copied.append(k);
            landed.append(k);
        }
    } else {
        Select(*points_, copied);
        points_->OnCommand(ids::ID_EDIT_COPY);
    }
    const QByteArray block = ClipboardBlock(kPointClipboardFormat);
    QCOMPARE(block.size() % 4096, 0);
    // The block starts with the point count, then the first copied point's mode 'A' as a 32-bit
    // little-endian value.
    QCOMPARE(block.first(8), Le32(static_cast<quint32>(copied.size())) + Le32('A'));

    // Into another document, which starts empty.
    std::unique_ptr<CKrnT20Doc> other = NewDocument(110);
    CKrnT20PointView view(other.get(), &host_);
    const PointTable before = other->points;
    Select(view, {target});
    view.OnCommand(ids::ID_EDIT_PASTE);
    PointTable after = before;
    for (int i = 0; i < landed.size(); ++i) {
        // Example: with copied {2, 4, 8} and target 9, row 9 receives NumberedPoint(2) (moveAmount
        // 300, comment "p3"), row 10 NumberedPoint(4) and row 11 NumberedPoint(8).
        after[static_cast<size_t>(landed[i])] = NumberedPoint(copied[i]);
    }
    QVERIFY(other->points == after);
    QVERIFY(doc_->points == FullTable());
    QList<int> selected = landed;
    // The target row stays selected; if it were not among the landed rows it would lead the list.
    if (!selected.contains(target)) {
        selected.prepend(target);
    }
    QCOMPARE(view.SelectedRows(), selected);
    // Column 7 shows the point's comment.
    QCOMPARE(view.topLevelItem(landed.last())->text(7),
             QString::fromLatin1(after[static_cast<size_t>(landed.last())].comment));
    QVERIFY(!host_.pointsUnwritten);

    QVERIFY(other->undoAvailable);
    view.OnCommand(ids::ID_CONTEXT_UNDO);
    QVERIFY(other->points == before);
    view.OnCommand(ids::ID_CONTEXT_UNDO);
    QVERIFY(other->points == after);
}

// 31 points with long comments take more than one step of the block; all of it travels.
void TestClipboard::longPointBlockPastesWhole() {
    // 31 comments of 200 bytes make 6200 bytes, more than one 4096-byte step, so the block grows
    // to a larger multiple.
    for (int k = 0; k < kPointCount; ++k) {
        doc_->points[static_cast<size_t>(k)].comment =
            QByteArray(200, static_cast<char>('a' + k % 26));
    }
    // The document was changed directly, so its views are refreshed before the copy.
    doc_->UpdateAllViews();
    const PointTable table = doc_->points;
    points_->OnCommand(ids::ID_POINT_COPY_ALL);
    const QByteArray block = ClipboardBlock(kPointClipboardFormat);
    QVERIFY(block.size() > 4096);
    QCOMPARE(block.size() % 4096, 0);

    std::unique_ptr<CKrnT20Doc> other = NewDocument(110);
    CKrnT20PointView view(other.get(), &host_);
    Select(view, {0});
    view.OnCommand(ids::ID_EDIT_PASTE);
    // An oversized but sound block raises no warning.
    QCOMPARE(prompts_.seen, QStringList());
    QVERIFY(other->points == table);
}

// Cut of rows 1 and 2: the clipboard holds them, the rest closes up, and the two rows left at the
// end are empty but keep the comments they had.
void TestClipboard::cutClosesUpTheTable() {
    Select(*points_, {0, 1});
    points_->OnCommand(ids::ID_POINT_CUT);
    PointTable after;
    for (int k = 0; k < 29; ++k) {
        // Rows 2 to 30 move up two places: row 0 now holds NumberedPoint(2), row 28
        // NumberedPoint(30).
        after[static_cast<size_t>(k)] = NumberedPoint(k + 2);
    }
    for (int k = 29; k < kPointCount; ++k) {
        // The two emptied rows at the end keep the comments of the rows that stood there, "p30"
        // and "p31", so "p31" appears at both row 28 and row 30.
        after[static_cast<size_t>(k)].comment = NumberedPoint(k).comment;
    }
    QVERIFY(doc_->points == after);
    QVERIFY(points_->SelectedRows().isEmpty());
    // The list shows no comment for an empty row.
    QCOMPARE(points_->topLevelItem(30)->text(7), QString());
    QCOMPARE(DecodePointClipboard(ClipboardBlock(kPointClipboardFormat)),
             (std::optional<std::vector<CPointData>>({NumberedPoint(0), NumberedPoint(1)})));
    CheckUndoRedo(*doc_, FullTable(), after);
}

void TestClipboard::insertMovesPointsDown_data() {
    QTest::addColumn<QList<int>>("copied");
    QTest::addColumn<int>("target");
    // Example: copied {4} at target 0 shifts rows 0 to 29 down one; the old row 30 is lost.
    QTest::newRow("one point before row 1") << QList<int>{4} << 0;
    QTest::newRow("two points before row 30") << QList<int>{4, 5} << 29;
    // Only point 0 fits into row 30; points 1 and 2 are dropped.
    QTest::newRow("three points before row 31") << QList<int>{0, 1, 2} << 30;
}

// The points from the target row move down by the number inserted, those pushed past row 31 are
// lost, and the inserted rows are selected.
void TestClipboard::insertMovesPointsDown() {
    QFETCH(QList<int>, copied);
    QFETCH(int, target);
    Select(*points_, copied);
    points_->OnCommand(ids::ID_POINT_COPY);
    // Two rows are selected with the target first; at the last row the same row is selected twice.
    Select(*points_, {target, target == 30 ? 30 : target + 1});
    points_->OnCommand(ids::ID_EDIT_INSERT);

    const PointTable before = FullTable();
    PointTable after = before;
    const int n = static_cast<int>(copied.size());
    // Rows from target + n on take the row n places above; for target 29 and n = 2 this loop does
    // nothing, and both old rows 29 and 30 are pushed out.
    for (int k = target + n; k < kPointCount; ++k) {
        after[static_cast<size_t>(k)] = before[static_cast<size_t>(k - n)];
    }
    QList<int> inserted;
    // The inserted points stop at the table's end, so at target 30 only one row counts as
    // inserted.
    for (int i = 0; i < n && target + i < kPointCount; ++i) {
        after[static_cast<size_t>(target + i)] = before[static_cast<size_t>(copied[i])];
        inserted.append(target + i);
    }
    QVERIFY(doc_->points == after);
    QCOMPARE(points_->SelectedRows(), inserted);
    CheckUndoRedo(*doc_, before, after);
}

// Clear empties the selected points but keeps their comments (the list no longer shows them)
// and their selection.
void TestClipboard::clearEmptiesSelectedRows() {
    Select(*points_, {3, 7});
    points_->OnCommand(ids::ID_POINT_CLEAR);
    PointTable after = FullTable();
    for (int k : {3, 7}) {
        after[static_cast<size_t>(k)].Clear();
    }
    QVERIFY(doc_->points == after);
    // Clear() keeps the comment ("p4" for row 3) in the document.
    QCOMPARE(doc_->points[3].comment, QByteArray("p4"));
    // Columns 1 and 7 of a cleared row are blank even though its comment remains in the document.
    QCOMPARE(points_->topLevelItem(3)->text(1), QString());
    QCOMPARE(points_->topLevelItem(3)->text(7), QString());
    QCOMPARE(points_->SelectedRows(), (QList<int>{3, 7}));
    CheckUndoRedo(*doc_, FullTable(), after);
}

// Without a selected row neither the document, its undo copy nor the clipboard changes.
void TestClipboard::nothingWithoutSelection() {
    // A point block is placed first so that paste and insert would have data if they acted.
    PutOnClipboard(kPointClipboardFormat, EncodePointClipboard({NumberedPoint(9)}));
    const QByteArray block = ClipboardBlock(kPointClipboardFormat);
    // The view is freshly built and nothing is selected, so each of the five commands must do
    // nothing.
    for (int id : {ids::ID_POINT_CUT, ids::ID_POINT_COPY, ids::ID_POINT_CLEAR, ids::ID_POINT_PASTE,
                   ids::ID_POINT_INSERT}) {
        points_->OnCommand(id);
    }
    QVERIFY(doc_->points == FullTable());
    QVERIFY(!doc_->undoAvailable && !doc_->IsModified());
    QCOMPARE(ClipboardBlock(kPointClipboardFormat), block);
    QVERIFY(prompts_.seen.isEmpty());
}

void TestClipboard::unsoundBlocksRefused_data() {
    QTest::addColumn<bool>("points");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("block");
    // A sound 128-byte parameter record built from default parameters, used here to make one a
    // byte short.
    const QByteArray record = EncodeParamClipboard(CParamData{}).first(128);
    QTest::newRow("parameters too short") << false << ids::ID_EDIT_PASTE << record.first(127);
    QTest::newRow("parameters empty") << false << ids::ID_POINT_PASTE << QByteArray();

    const QByteArray one = EncodePointClipboard({NumberedPoint(0)});
    // Length of a one-point block up to the end of its first record: the 4-byte count, the numeric
    // fields, the comment's length byte and "p1".
    const qsizetype oneRecord = 4 + kPointArchiveNumbers + 1 + 2;  // "p1" with its length byte
    // Each malformed point block is tried through both paste and insert.
    for (int command : {ids::ID_EDIT_PASTE, ids::ID_EDIT_INSERT}) {
        const char* name = command == ids::ID_EDIT_PASTE ? "paste" : "insert";
        QTest::addRow("%s: no count", name) << true << command << one.first(3);
        QTest::addRow("%s: count 0", name) << true << command << Le32(0) + one.sliced(4);
        // 32 is one more than the table holds.
        QTest::addRow("%s: count 32", name) << true << command << Le32(32) + one.sliced(4);
        QTest::addRow("%s: count beyond the block", name)
            << true << command << Le32(2) + one.sliced(4, oneRecord - 4);
        QTest::addRow("%s: comment longer than the block", name)
            << true << command
            << one.first(4 + kPointArchiveNumbers) + "\xff\xff\xff\x10\x00\x00\x00";
    }
}

// A block that is not what its layout says is refused with a warning, before anything changes.
void TestClipboard::unsoundBlocksRefused() {
    QFETCH(bool, points);
    QFETCH(int, command);
    QFETCH(QByteArray, block);
    PutOnClipboard(points ? kPointClipboardFormat : kParamClipboardFormat, block);
    const CParamData params = doc_->params;
    CKrnT20ParamView paramView(doc_.get(), &host_);
    // Row 5 is selected so the point commands have a target; without it nothing would run and no
    // prompt would appear.
    Select(*points_, {5});
    if (points) {
        points_->OnCommand(command);
    } else {
        paramView.OnCommand(command);
    }
    // Exactly one warning, the refusal, and nothing else.
    QCOMPARE(prompts_.seen, QStringList{kRefused});
    QVERIFY(doc_->params == params);
    QVERIFY(doc_->points == FullTable());
    QVERIFY(!doc_->undoAvailable && !doc_->IsModified());
}

void TestClipboard::blocksReadOnlyAsFarAsTheirLayout_data() {
    QTest::addColumn<qint32>("code");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("paramBlockSize");  // 0: padded as copied
    // 340 is used as an actuator code that, per the row name, has no type name; the paste must
    // still be taken.
    QTest::newRow("type without a name") << 340 << QByteArray() << 0;
    // The after bytes overwrite the padding that follows the 128-byte record.
    QTest::newRow("type without a name, data after the record") << 340 << QByteArray("x\x01y") << 0;
    QTest::newRow("known type, data after the record") << 110 << QByteArray(3000, '\x7f') << 0;
    // Another program may hand over the bare record without padding.
    QTest::newRow("the bare 128-byte record") << 110 << QByteArray() << 128;
}

// The record is the block's first 128 bytes, whatever follows them and whatever actuator code it
// carries: a document of a type without a name copies into another. The point block likewise
// ends with its last record.
void TestClipboard::blocksReadOnlyAsFarAsTheirLayout() {
    QFETCH(qint32, code);
    QFETCH(QByteArray, after);
    QFETCH(int, paramBlockSize);

    std::unique_ptr<CKrnT20Doc> source = NewDocument(110);
    source->params[ACTUATOR_CODE] = code;
    source->params[STROKE] = 777;
    CKrnT20ParamView sourceView(source.get(), &host_);
    sourceView.OnCommand(ids::ID_EDIT_COPY);
    QByteArray block = ClipboardBlock(kParamClipboardFormat);
    // Overwrites bytes from offset 128 on; with an empty `after` the block is unchanged.
    block.replace(128, after.size(), after);
    if (paramBlockSize > 0) {
        block.truncate(paramBlockSize);
    }
    PutOnClipboard(kParamClipboardFormat, block);

    CKrnT20ParamView view(doc_.get(), &host_);
    view.OnCommand(ids::ID_EDIT_PASTE);
    QCOMPARE(prompts_.seen, QStringList());
    // The whole record arrives, including ACTUATOR_CODE 340 and STROKE 777.
    QVERIFY(doc_->params == source->params);
    QVERIFY(doc_->undoAvailable);

    QByteArray points = EncodePointClipboard({NumberedPoint(4), NumberedPoint(5)});
    // The last record ends with its comment "p6", so the bytes that follow are overwritten with
    // after, the same trailing data placed behind the parameter record.
    const qsizetype end = points.indexOf("p6") + 2;  // the end of the last record's comment
    points.replace(end, after.size(), after);
    PutOnClipboard(kPointClipboardFormat, points);
    Select(*points_, {0});
    points_->OnCommand(ids::ID_EDIT_PASTE);
    QCOMPARE(prompts_.seen, QStringList());
    // Pasting at row 0 puts the two points into rows 0 and 1.
    QVERIFY(doc_->points[0] == NumberedPoint(4));
    QVERIFY(doc_->points[1] == NumberedPoint(5));
}

// Both lists open the same menu; what is greyed follows the list, the clipboard and undo, and
// each item runs its command.
void TestClipboard::contextMenus() {
    CKrnT20ParamView paramView(doc_.get(), &host_);
    const QString kSep = QStringLiteral("-");
    // points enables cut, copy-all and clear, and insert together with paste; undo and paste
    // reflect the document and the clipboard; copy and edit are always enabled.
    auto expected = [&](bool points, bool undo, bool paste) {
        return QList<MenuItem>{
            {QStringLiteral("元に戻す"), ids::ID_CONTEXT_UNDO, undo},
            {kSep, 0, true},
            {QStringLiteral("切り取り"), ids::ID_POINT_CUT, points},
            {QStringLiteral("コピー"), ids::ID_POINT_COPY, true},
            {QStringLiteral("すべてコピー"), ids::ID_POINT_COPY_ALL, points},
            {QStringLiteral("貼り付け"), ids::ID_POINT_PASTE, paste},
            {QStringLiteral("挿入"), ids::ID_POINT_INSERT, points && paste},
            {kSep, 0, true},
            {QStringLiteral("編集"), ids::ID_CONTEXT_EDIT, true},
            {QStringLiteral("クリア"), ids::ID_POINT_CLEAR, points},
        };
    };
    QMenu* menu = paramView.ShowContextMenu(QPoint(10, 10));
    // After init() the clipboard is empty and the document unmodified, so undo and paste start
    // off.
    QCOMPARE(Items(menu), expected(false, false, false));
    menu->close();
    menu = points_->ShowContextMenu(QPoint(10, 10));
    QCOMPARE(Items(menu), expected(true, false, false));
    menu->close();

    // Copy from the parameter menu: only the parameter list can paste it.
    menu = paramView.ShowContextMenu(QPoint(10, 10));
    // Copy in the parameter view's menu copies the parameter block, so only that view can paste
    // it.
    MenuAction(menu, ids::ID_POINT_COPY)->trigger();
    menu->close();
    QCOMPARE(Items(paramView.ShowContextMenu(QPoint(10, 10))), expected(false, false, true));
    QCOMPARE(Items(points_->ShowContextMenu(QPoint(10, 10))), expected(true, false, false));

    // Clear from the point menu; then both menus offer undo, and the point menu pastes points.
    Select(*points_, {2});
    menu = points_->ShowContextMenu(QPoint(10, 10));
    // Copying the selected point replaces the parameter block on the clipboard.
    MenuAction(menu, ids::ID_POINT_COPY)->trigger();
    menu->close();
    menu = points_->ShowContextMenu(QPoint(10, 10));
    MenuAction(menu, ids::ID_POINT_CLEAR)->trigger();
    menu->close();
    QCOMPARE(doc_->points[2].mode, kEmptyMode);
    // Both views share the document's undo, so the parameter menu also offers it, but with points
    // on the clipboard its paste stays off.
    QCOMPARE(Items(points_->ShowContextMenu(QPoint(10, 10))), expected(true, true, true));
    QCOMPARE(Items(paramView.ShowContextMenu(QPoint(10, 10))), expected(false, true, false));
}

// The .moc include provides the meta-object code for TestClipboard, declared in this file.
QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
