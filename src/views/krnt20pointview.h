// The point list of a document window: the 31 points of the document in point order, each with
// its operation mode and the values that mode uses. The user selects points here and starts
// editing them.
#pragma once

#include <QPointer>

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

Q_SIGNALS:
    // A right click on the list asks for the point context menu at `globalPos`.
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<CKrnT20Doc> doc_;
    IChildHost* host_;
};

}  // namespace krn
