// The common ground of the two lists of a document window: a flat list of rows in report layout
// (no tree lines, no grid, no alternating colours), columns fitted to their contents, the last
// column reaching to the right edge.
#pragma once

#include <QFont>
#include <QTreeWidget>
#include <functional>

class QMenu;

namespace krn {

// "ＭＳ Ｐゴシック" at 12 points, the font of both lists.
QFont ListFont();

class CReportList : public QTreeWidget {
    Q_OBJECT

public:
    explicit CReportList(int columns, QWidget* parent = nullptr);

    // Sizes every column to the wider of its contents and its caption (the caption only counts
    // while the header row is shown); the last column also takes whatever width is left.
    void FitColumns();

    // The row index of the first (lowest) selected row, -1 when none is selected.
    int FirstSelectedRow() const;

    // The selected rows in ascending order.
    QList<int> SelectedRows() const;

    // Selects `rows` in addition to the rows selected already and puts the focus mark on `focus`
    // (when it is a row).
    void SelectRows(const QList<int>& rows, int focus);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void StretchLastColumn();

    QList<int> fittedWidths_;
};

// Suspends painting of a widget for the lifetime of the guard, so that a list rebuilt row by row
// repaints once.
// What the context menu of a list offers, and whether each item is greyed.
struct ListMenuState {
    bool canUndo = false;
    bool canPaste = false;   // the clipboard holds data of the list's own format
    bool pointsOnly = true;  // false: cut, copy all, insert and clear are greyed (parameter list)
};

// The context menu both lists share: "元に戻す", separator, "切り取り", "コピー", "すべてコピー",
// "貼り付け", "挿入", separator, "編集", "クリア". Each item carries its command number and runs
// `onCommand` with it. The menu belongs to `owner` and deletes itself once closed.
QMenu* CreateListContextMenu(QWidget* owner, const ListMenuState& state,
                             const std::function<void(int)>& onCommand);

class RedrawGuard {
public:
    explicit RedrawGuard(QWidget* widget) : widget_(widget->updatesEnabled() ? widget : nullptr) {
        if (widget_ != nullptr) {
            widget_->setUpdatesEnabled(false);
        }
    }
    ~RedrawGuard() {
        if (widget_ != nullptr) {
            widget_->setUpdatesEnabled(true);
        }
    }
    RedrawGuard(const RedrawGuard&) = delete;
    RedrawGuard& operator=(const RedrawGuard&) = delete;

private:
    QWidget* widget_;  // null when painting was off already (the window's own doing)
};

}  // namespace krn
