#include "views/reportlist.h"

#include <QEvent>
#include <QHeaderView>
#include <algorithm>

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

bool CReportList::viewportEvent(QEvent* event) {
    const bool handled = QTreeWidget::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        StretchLastColumn();
    }
    return handled;
}

void CReportList::StretchLastColumn() {
    const int last = columnCount() - 1;
    if (last < 0 || fittedWidths_.size() != columnCount()) {
        return;
    }
    int others = 0;
    for (int column = 0; column < last; ++column) {
        others += columnWidth(column);
    }
    const int left = viewport()->width() - others;
    setColumnWidth(last, std::max(fittedWidths_.at(last), left));
}

}  // namespace krn
