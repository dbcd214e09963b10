/*
 * The point list of a document window: one row for each of the document's kPointCount points, with
 * its cells from PointListRow, refilled whenever the document reports an update. Edits go through
 * CPointEditDlg on a working copy, and the clipboard commands (cut, copy, paste, insert, clear)
 * work on the selected rows in the point clipboard format. Every change takes an undo snapshot
 * first and then passes through ShowChange, which refreshes every window of the document and puts
 * back this list's selection and scroll position. Menu commands arrive through OnCommand, while
 * Enter and a double click open the point editor.
 */
#include "views/krnt20pointview.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include "data/clipblock.h"

#include "data/krnt20doc.h"
#include "data/paramdata.h"
#include "data/pointdata.h"
#include "data/prompts.h"
#include "resources/ids.h"
#include "views/childhost.h"
#include "views/pointeditdlg.h"

namespace krn {
namespace {

// The captions and the row cells are built for kPointListColumns columns, so the view's column
// count must match that number.
static_assert(CKrnT20PointView::kColumnCount == kPointListColumns);

// The mode and comment columns are left-aligned (a short comment would otherwise sit out of
// sight right of a long one), every other column centred.
constexpr int kModeColumn = 1;
// The comment is the last column.
constexpr int kCommentColumn = CKrnT20PointView::kColumnCount - 1;

// Used for both the header and every cell, so that each caption lines up with its column.
Qt::Alignment ColumnAlignment(int column) {
    const bool text = column == kModeColumn || column == kCommentColumn;
    return (text ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
}

}  // namespace

// Captions and alignments are set once here, and the rows are then filled at once and again on
// every document update.
CKrnT20PointView::CKrnT20PointView(CKrnT20Doc* doc, IChildHost* host, QWidget* parent)
    : CReportList(kColumnCount, parent), doc_(doc), host_(host) {
    QStringList captions;
    for (int column = 0; column < kColumnCount; ++column) {
        captions.append(PointColumnCaption(column));
    }
    setHeaderLabels(captions);
    for (int column = 0; column < kColumnCount; ++column) {
        headerItem()->setTextAlignment(column, ColumnAlignment(column));
    }
    connect(doc, &CKrnT20Doc::updated, this, &CKrnT20PointView::RefreshList);
    RefreshList();
}

CKrnT20Doc* CKrnT20PointView::GetDocument() const {
    return doc_;
}

// Nothing is rebuilt while the host creates a document. Otherwise every row is rebuilt after a
// clear, with redraws held back until the rebuild is done.
void CKrnT20PointView::RefreshList() {
    if (doc_ == nullptr || host_->IsCreatingDocument()) {
        return;
    }
    const RedrawGuard noRedraw(this);
    clear();
    for (int row = 0; row < kPointCount; ++row) {
        RefreshRow(row);
    }
    FitColumns();
}

// Replaces one row at its own index: an existing item there is deleted and the new one is inserted
// in its place. After the clear in RefreshList the list is as long as the row number, so for row
// 0, min(0, 0) = 0 and for row 1, min(1, 1) = 1, and each row is appended in turn.
void CKrnT20PointView::RefreshRow(int row) {
    if (doc_ == nullptr || row < 0 || row >= kPointCount) {
        return;
    }
    if (row < topLevelItemCount()) {
        delete takeTopLevelItem(row);
    }
    const CPointData& point = doc_->points[static_cast<size_t>(row)];
    const auto cells = PointListRow(row, point);
    auto* item = new QTreeWidgetItem;
    for (int column = 0; column < kColumnCount; ++column) {
        item->setText(column, cells[static_cast<size_t>(column)]);
        item->setTextAlignment(column, ColumnAlignment(column));
    }
    // The point's mode rides on the first cell under kModeRole, next to its text.
    item->setData(0, kModeRole, point.mode);
    insertTopLevelItem(std::min(row, topLevelItemCount()), item);
}

// The row must exist in both the table and the list. The dialog's number is row + 1 in two
// full-width digits, so row 4 shows as "05".
void CKrnT20PointView::EditPoint(int row) {
    if (doc_ == nullptr || row < 0 || row >= kPointCount || row >= topLevelItemCount()) {
        return;
    }
    const auto index = static_cast<size_t>(row);
    CPointData work;
    work.CopyFrom(doc_->points[index]);
    // The limits are those of the actuator type in the document's parameters, not anything stored
    // with the point.
    doc_->LoadLimits(doc_->params[ACTUATOR_CODE]);
    const ParamLimits limits = doc_->limits;
    const QString number = ToFullWidth(QString::asprintf("%02d", row + 1));
    const QPointer<CKrnT20PointView> self(this);
    // Owned by the window; should the window go while the dialog runs, the dialog goes with it.
    QPointer<CPointEditDlg> dialog =
        new CPointEditDlg(number, work, limits, host_->Prompts(), window());
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete dialog;
    // The window (or its document) may have gone while the dialog ran.
    if (!accepted || self == nullptr || doc_ == nullptr) {
        return;
    }
    // Only an accepted dialog reaches this point, and the snapshot is taken before the point is
    // overwritten, so that undo brings back the old point.
    doc_->SaveUndoSnapshot();
    doc_->points[index].CopyFrom(work);
    // Every window of the document shows the new point, this list among them. Here the rows
    // selected before stay selected; the edited row joins them and takes the focus.
    QList<int> rows = SelectedRows();
    if (!rows.contains(row)) {
        rows.append(row);
    }
    ShowChange(rows, row);
    scrollToItem(topLevelItem(row));
    host_->SetPointsUnwritten(true);
}

// When no row is selected, nothing opens.
void CKrnT20PointView::EditSelectedPoint() {
    const int row = FirstSelectedRow();
    if (row >= 0) {
        EditPoint(row);
    }
}

// The selected points go to the clipboard in the order SelectedRows gives, replacing what was
// there. The document does not change.
void CKrnT20PointView::Copy() {
    const QList<int> rows = SelectedRows();
    if (doc_ == nullptr || rows.isEmpty()) {
        return;
    }
    std::vector<CPointData> points;
    for (int row : rows) {
        points.push_back(doc_->points[static_cast<size_t>(row)]);
    }
    auto* data = new QMimeData;
    data->setData(ClipboardMimeType(kPointClipboardFormat), EncodePointClipboard(points));
    QGuiApplication::clipboard()->setMimeData(data);
}

// Every row stays selected afterwards.
void CKrnT20PointView::CopyAll() {
    selectAll();
    Copy();
}

// The cut points are copied first, and then the table is compacted: kept points move up in their
// order and the freed slots at the end are left cleared. For example, cutting rows 1 and 3 of
// points 0..4 leaves 0, 2, 4 in rows 0..2. The selection is dropped.
void CKrnT20PointView::Cut() {
    const QList<int> rows = SelectedRows();
    if (doc_ == nullptr || rows.isEmpty()) {
        return;
    }
    Copy();
    doc_->SaveUndoSnapshot();
    // A copy is needed because every point of the table is cleared before the kept ones are
    // written back.
    const PointTable before = doc_->points;
    for (CPointData& point : doc_->points) {
        point.Clear();
    }
    size_t to = 0;
    for (int row = 0; row < kPointCount; ++row) {
        if (!rows.contains(row)) {
            doc_->points[to++].CopyFrom(before[static_cast<size_t>(row)]);
        }
    }
    ShowChange({}, -1);
}

// Overwrites rows from the first selected row on with the clipboard points, and any that would
// pass the table's end are dropped. With row 3 first and two points pasted, rows 3 and 4 change,
// join the selection, and row 4 takes the focus.
void CKrnT20PointView::Paste() {
    QList<int> rows = SelectedRows();
    if (doc_ == nullptr || rows.isEmpty()) {
        return;
    }
    const std::optional<std::vector<CPointData>> pasted = ClipboardPoints();
    if (!pasted) {
        return;
    }
    doc_->SaveUndoSnapshot();
    int row = rows.first();
    for (const CPointData& point : *pasted) {
        if (row >= kPointCount) {
            break;
        }
        doc_->points[static_cast<size_t>(row)].CopyFrom(point);
        rows.append(row++);
    }
    ShowChange(rows, row - 1);
}

// Moves the points from the first selected row down by the clipboard's count, and the last count
// points fall off. With first 3 and count 2, row 5 takes old row 3, and the new points fill rows 3
// and 4, which then become the only selection.
void CKrnT20PointView::Insert() {
    const int first = FirstSelectedRow();
    if (doc_ == nullptr || first < 0) {
        return;
    }
    const std::optional<std::vector<CPointData>> inserted = ClipboardPoints();
    if (!inserted) {
        return;
    }
    doc_->SaveUndoSnapshot();
    const int count = static_cast<int>(inserted->size());
    // The last `count` points of the table fall off its end.
    for (int k = kPointCount - 1; k >= first + count; --k) {
        doc_->points[static_cast<size_t>(k)].CopyFrom(doc_->points[static_cast<size_t>(k - count)]);
    }
    QList<int> rows;
    for (int k = 0; k < count && first + k < kPointCount; ++k) {
        doc_->points[static_cast<size_t>(first + k)].CopyFrom((*inserted)[static_cast<size_t>(k)]);
        rows.append(first + k);
    }
    clearSelection();
    ShowChange(rows, rows.last());
}

// The selected points are reset, and the selection stays as it was.
void CKrnT20PointView::Clear() {
    const QList<int> rows = SelectedRows();
    if (doc_ == nullptr || rows.isEmpty()) {
        return;
    }
    doc_->SaveUndoSnapshot();
    for (int row : rows) {
        doc_->points[static_cast<size_t>(row)].Clear();
    }
    ShowChange(rows, rows.last());
}

bool CKrnT20PointView::ClipboardHasPoints() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasFormat(ClipboardMimeType(kPointClipboardFormat));
}

// Returns nothing when the clipboard has no point block. A block that fails to decode also returns
// nothing, after a warning, so the callers change nothing in either case.
std::optional<std::vector<CPointData>> CKrnT20PointView::ClipboardPoints() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QString type = ClipboardMimeType(kPointClipboardFormat);
    if (data == nullptr || !data->hasFormat(type)) {
        return std::nullopt;
    }
    // Checked whole before anything changes: the block may come from any program.
    std::optional<std::vector<CPointData>> points = DecodePointClipboard(data->data(type));
    if (!points) {
        host_->Prompts()->Warning(BadClipboardDataText());
    }
    return points;
}

// The scroll position is saved before the rebuild and restored after it, so the list does not
// jump. The selection signal is emitted once the redraw guard is gone, so listeners see the
// selection that was put back.
void CKrnT20PointView::ShowChange(const QList<int>& rows, int focus) {
    const int scrolled = verticalScrollBar()->value();
    {
        const RedrawGuard noRedraw(this);
        // Every window of the document shows the change, this list among them; the rebuild
        // drops the selection, which is then put back.
        doc_->UpdateAllViews();
        SelectRows(rows, focus);
        verticalScrollBar()->setValue(scrolled);
    }
    Q_EMIT itemSelectionChanged();
}

// Cut, copy all, insert and clear exist only here. Commands that do not belong to the point list
// are ignored.
void CKrnT20PointView::OnCommand(int id) {
    switch (id) {
        case ids::ID_EDIT_CUT:
        case ids::ID_POINT_CUT:
            Cut();
            break;
        case ids::ID_EDIT_COPY:
        case ids::ID_POINT_COPY:
            Copy();
            break;
        case ids::ID_POINT_COPY_ALL:
            CopyAll();
            break;
        case ids::ID_EDIT_PASTE:
        case ids::ID_POINT_PASTE:
            Paste();
            break;
        case ids::ID_EDIT_INSERT:
        case ids::ID_POINT_INSERT:
            Insert();
            break;
        case ids::ID_POINT_CLEAR:
            Clear();
            break;
        case ids::ID_EDIT_UNDO:
        case ids::ID_CONTEXT_UNDO:
            if (doc_ != nullptr && doc_->undoAvailable) {
                doc_->SwapUndo();
            }
            break;
        case ids::ID_EDIT_EDIT:
        case ids::ID_CONTEXT_EDIT:
            EditSelectedPoint();
            break;
        default:
            break;
    }
}

// Each menu action goes through a guarded pointer, so a command that arrives after the list is
// gone does nothing.
QMenu* CKrnT20PointView::ShowContextMenu(const QPoint& globalPos) {
    ListMenuState state;
    state.canUndo = doc_ != nullptr && doc_->undoAvailable;
    state.canPaste = ClipboardHasPoints();
    const QPointer<CKrnT20PointView> self(this);
    QMenu* menu = CreateListContextMenu(this, state, [self](int id) {
        if (self != nullptr) {
            self->OnCommand(id);
        }
    });
    menu->popup(globalPos);
    return menu;
}

void CKrnT20PointView::keyPressEvent(QKeyEvent* event) {
    // Enter belongs to editing alone, with or without a selection.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        EditSelectedPoint();
        event->accept();
        return;
    }
    CReportList::keyPressEvent(event);
}

// The base handler runs first. The point that opens is the one under the cursor, not the selected
// one.
void CKrnT20PointView::mouseDoubleClickEvent(QMouseEvent* event) {
    CReportList::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Below the last row nothing is hit and nothing opens.
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (hit.isValid()) {
        EditPoint(hit.row());
    }
}

// The signal follows the opening of the menu.
void CKrnT20PointView::contextMenuEvent(QContextMenuEvent* event) {
    ShowContextMenu(event->globalPos());
    Q_EMIT contextMenuRequested(event->globalPos());
    event->accept();
}

}  // namespace krn
