/*
 * Sets up the shared report-style list and its context menu. FitColumns records each column's
 * contents width in fittedWidths_, and StretchLastColumn then widens the last column to the
 * viewport's right edge, both right after fitting and on every viewport resize. The last column
 * never shrinks below its recorded width. Selection helpers scan top-level items by index, so row
 * numbers are positions in the list.
 */
#include "views/reportlist.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <algorithm>

#include "resources/ids.h"

namespace krn {

QFont ListFont() {
    return QFont(QStringLiteral("ＭＳ Ｐゴシック"), 12);
}

CReportList::CReportList(int columns, QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(columns);
    setFont(ListFont());
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(false);
    header()->setSortIndicatorShown(false);
    header()->setFont(ListFont());
}

void CReportList::FitColumns() {
    // Rebuilt from scratch, so the widths always match the current column count and contents.
    fittedWidths_.clear();
    for (int column = 0; column < columnCount(); ++column) {
        resizeColumnToContents(column);
        fittedWidths_.append(columnWidth(column));
    }
    StretchLastColumn();
}

int CReportList::FirstSelectedRow() const {
    for (int row = 0; row < topLevelItemCount(); ++row) {
        if (topLevelItem(row)->isSelected()) {
            return row;
        }
    }
    return -1;
}

QList<int> CReportList::SelectedRows() const {
    QList<int> rows;
    for (int row = 0; row < topLevelItemCount(); ++row) {
        if (topLevelItem(row)->isSelected()) {
            rows.append(row);
        }
    }
    return rows;
}

// Out-of-range rows give a null item and are skipped. A focus of -1 leaves the current item as it
// is.
void CReportList::SelectRows(const QList<int>& rows, int focus) {
    for (int row : rows) {
        if (QTreeWidgetItem* item = topLevelItem(row)) {
            item->setSelected(true);
        }
    }
    if (QTreeWidgetItem* item = topLevelItem(focus)) {
        // NoUpdate moves the focus mark without changing which rows are selected.
        selectionModel()->setCurrentIndex(indexFromItem(item), QItemSelectionModel::NoUpdate);
    }
}

QMenu* CreateListContextMenu(QWidget* owner, const ListMenuState& state,
                             const std::function<void(int)>& onCommand) {
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("id%1").arg(ids::IDR_POINT_CONTEXT));
    // Each action carries its id both as an object name and as a property; onCommand is copied
    // into every connection.
    auto add = [&](int id, const QString& text, bool enabled) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QStringLiteral("id%1").arg(id));
        action->setProperty(ids::kIdProperty, id);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, owner, [onCommand, id] { onCommand(id); });
    };
    add(ids::ID_CONTEXT_UNDO, QStringLiteral("元に戻す"), state.canUndo);
    menu->addSeparator();
    add(ids::ID_POINT_CUT, QStringLiteral("切り取り"), state.pointsOnly);
    add(ids::ID_POINT_COPY, QStringLiteral("コピー"), true);
    add(ids::ID_POINT_COPY_ALL, QStringLiteral("すべてコピー"), state.pointsOnly);
    add(ids::ID_POINT_PASTE, QStringLiteral("貼り付け"), state.canPaste);
    add(ids::ID_POINT_INSERT, QStringLiteral("挿入"), state.pointsOnly && state.canPaste);
    menu->addSeparator();
    add(ids::ID_CONTEXT_EDIT, QStringLiteral("編集"), true);
    add(ids::ID_POINT_CLEAR, QStringLiteral("クリア"), state.pointsOnly);
    return menu;
}

bool CReportList::viewportEvent(QEvent* event) {
    // The base class handles the event first, so the viewport already has its new size when the
    // last column is stretched.
    const bool handled = QTreeWidget::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        StretchLastColumn();
    }
    return handled;
}

void CReportList::StretchLastColumn() {
    const int last = columnCount() - 1;
    // Nothing is stretched until FitColumns has run for the current column count.
    if (last < 0 || fittedWidths_.size() != columnCount()) {
        return;
    }
    int others = 0;
    for (int column = 0; column < last; ++column) {
        others += columnWidth(column);
    }
    // For example, a viewport 500 wide with the other columns 380 leaves 120; with a fitted width
    // of 90, the last column gets 120. A 400-wide viewport leaves 20, so it stays at 90 and the
    // list scrolls horizontally.
    const int left = viewport()->width() - others;
    setColumnWidth(last, std::max(fittedWidths_.at(last), left));
}

}  // namespace krn
