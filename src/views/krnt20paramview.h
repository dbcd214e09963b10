// The parameter list of a document window: one row per parameter under its group title, with the
// current value in engineering units and the range the document's actuator type permits. It is
// read-only; every change goes through the parameter sheet, the clipboard or undo, and the list is
// rebuilt after each of them.
#pragma once

#include <QPointer>

#include "views/reportlist.h"

class QPrinter;

namespace krn {

class CKrnT20Doc;
class IChildHost;

class CKrnT20ParamView : public CReportList {
    Q_OBJECT

public:
    // Group title, label, value, range.
    static constexpr int kColumnCount = 4;

    // Fills the list at once (unless the host is creating a document) and again on every
    // update of the document. The view neither owns the document nor the host.
    CKrnT20ParamView(CKrnT20Doc* doc, IChildHost* host, QWidget* parent = nullptr);

    CKrnT20Doc* GetDocument() const;

    // Rebuilds every row from the document: the limits of the type its record now carries and the
    // full-parameter mode read afresh. Does nothing while the host creates a document.
    void FillList();

    // Runs the parameter sheet on a working copy of the document's parameters, with the limits
    // of the type the copy carries. After OK (changed or not) the document takes an undo
    // snapshot and the copy, the list is refilled and the parameters count as unwritten. Cancel
    // leaves the document as it was.
    virtual void EditParameters();

    // Puts the document's parameter record on the clipboard in the parameter format, replacing
    // what was there. The document does not change.
    void CopyParameters();

    // Takes the parameter record from the clipboard: nothing happens without one; a block that is
    // not a sound record is refused with a warning and the document stays as it was. Otherwise the
    // document takes an undo snapshot and the record (its actuator type included) and every window
    // of it is refreshed. The values are not checked against limits and the parameters do not
    // count as unwritten.
    void PasteParameters();

    // Whether the clipboard holds data of the parameter format.
    static bool ClipboardHasParameters();

    // Runs a command of the Edit menu or of the context menu while this list is in front.
    void OnCommand(int id);

    // Opens the context menu at `globalPos` (it closes and deletes itself) and returns it.
    QMenu* ShowContextMenu(const QPoint& globalPos);

    // Printing produces two pages, the parameters and the points of the document. Print asks
    // with the print dialog first; Preview shows both pages in the preview window.
    void OnFilePrint(QPrinter* printer);
    void OnFilePrintPreview(QPrinter* printer);

    // Prints the pages the printer's range selects (both when none is set) onto `printer`, each
    // page drawn from the document as it stands at that moment.
    void PrintDocument(QPrinter* printer);

Q_SIGNALS:
    // A right click on the list opened the parameter context menu at `globalPos`.
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<CKrnT20Doc> doc_;
    IChildHost* host_;
};

}  // namespace krn
