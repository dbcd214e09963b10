// The point list of a document window: the 31 points of the document in point order, each with
// its operation mode and the values that mode uses. The user selects points here and starts
// editing them.
#pragma once

#include <QPointer>
#include <optional>
#include <vector>

#include "data/pointdata.h"

#include "views/reportlist.h"

namespace krn {

class CKrnT20Doc;
class IChildHost;

class CKrnT20PointView : public CReportList {
    Q_OBJECT

public:
    static constexpr int kColumnCount = 8;
    // Column 0 of every row carries the point's mode code under this role.
    static constexpr int kModeRole = Qt::UserRole;

    // Fills the list at once (unless the host is creating a document) and again on every
    // update of the document. The view neither owns the document nor the host.
    CKrnT20PointView(CKrnT20Doc* doc, IChildHost* host, QWidget* parent = nullptr);

    CKrnT20Doc* GetDocument() const;

    // Rebuilds all 31 rows; the selection does not survive it. Does nothing while the host
    // creates a document.
    void RefreshList();

    // Recreates row `row` (0..30) from the document's point; the row loses its selection, the
    // others keep theirs.
    void RefreshRow(int row);

    // Edits point `row` in the point edit dialog on a copy of the point. OK stores the copy after
    // an undo snapshot, refreshes every window of the document, selects the row and marks the
    // points unwritten; Cancel leaves the document as it was.
    virtual void EditPoint(int row);

    // The "編集" commands: EditPoint on the first selected row, nothing when none is selected.
    void EditSelectedPoint();

    // The clipboard commands. Each does nothing while no row is selected (CopyAll selects every
    // row first); none of them marks the points unwritten. The changing ones take an undo
    // snapshot first and refresh every window of the document.
    //
    // Copy: the selected points, in row order, onto the clipboard in the point format.
    void Copy();
    void CopyAll();
    // Copy, then the unselected points close up from row 0; the rows left at the end are emptied
    // (their comments stay). No row is selected afterwards.
    void Cut();
    // The clipboard's points over the rows from the first selected one on; those that do not fit
    // before the end of the table are dropped. The pasted rows join the selection.
    void Paste();
    // The clipboard's points before the first selected row; the points from there move down by as
    // many rows and those pushed past the end are lost. The inserted rows are selected.
    void Insert();
    // Every selected point emptied (its comment stays); the selection stays.
    void Clear();

    // Whether the clipboard holds data of the point format.
    static bool ClipboardHasPoints();

    // Runs a command of the Edit menu or of the context menu while this list is in front.
    void OnCommand(int id);

    // Opens the context menu at `globalPos` (it closes and deletes itself) and returns it.
    QMenu* ShowContextMenu(const QPoint& globalPos);

Q_SIGNALS:
    // A right click on the list opened the point context menu at `globalPos`.
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The clipboard's points, checked whole; nothing without point data, and a warning (with
    // nothing) for a block that is not sound.
    std::optional<std::vector<CPointData>> ClipboardPoints();
    // Refreshes every window of the document, then selects `rows` with the focus on `focus` and
    // scrolls back to where the list was.
    void ShowChange(const QList<int>& rows, int focus);

    QPointer<CKrnT20Doc> doc_;
    IChildHost* host_;
};

}  // namespace krn
