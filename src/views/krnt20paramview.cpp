#include "views/krnt20paramview.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "data/krnt20doc.h"
#include "data/paramlist.h"
#include "print/paramprint.h"
#include "views/childhost.h"
#include "views/paramsheet.h"

namespace krn {

CKrnT20ParamView::CKrnT20ParamView(CKrnT20Doc* doc, IChildHost* host, QWidget* parent)
    : CReportList(kColumnCount, parent), doc_(doc), host_(host) {
    setHeaderHidden(true);
    connect(doc, &CKrnT20Doc::updated, this, &CKrnT20ParamView::FillList);
    FillList();
}

CKrnT20Doc* CKrnT20ParamView::GetDocument() const {
    return doc_;
}

void CKrnT20ParamView::FillList() {
    if (doc_ == nullptr || host_->IsCreatingDocument()) {
        return;
    }
    const RedrawGuard noRedraw(this);
    clear();
    const bool fullMode = IsFullParameterMode();
    doc_->LoadLimits(doc_->params[ACTUATOR_CODE]);
    QList<QTreeWidgetItem*> items;
    for (const ParamListRow& row : ParamListRows(doc_->params, doc_->limits, fullMode)) {
        items.append(new QTreeWidgetItem(QStringList{row.group, row.label, row.value, row.range}));
    }
    addTopLevelItems(items);
    FitColumns();
}

void CKrnT20ParamView::EditParameters() {
    if (doc_ == nullptr) {
        return;
    }
    CParamData work;
    work.CopyFrom(doc_->params);
    doc_->LoadLimits(work[ACTUATOR_CODE]);
    const ParamLimits limits = doc_->limits;
    const QPointer<CKrnT20ParamView> self(this);
    // Owned by the window; should the window go while the sheet runs, the sheet goes with it.
    QPointer<CParamSheet> sheet = new CParamSheet(work, limits, host_->Prompts(), window());
    const bool accepted = sheet->exec() == QDialog::Accepted;
    delete sheet;
    // The window (or its document) may have gone while the sheet ran.
    if (!accepted || self == nullptr || doc_ == nullptr) {
        return;
    }
    doc_->SaveUndoSnapshot();
    doc_->params.CopyFrom(work);
    // Every window of the document shows the new values, this list among them.
    doc_->UpdateAllViews();
    host_->SetParamsUnwritten(true);
}

void CKrnT20ParamView::OnFilePrint(QPrinter* printer) {
    if (doc_ == nullptr || printer == nullptr) {
        return;
    }
    printer->setFromTo(0, 0);
    const QPointer<CKrnT20ParamView> self(this);
    // Owned by the window, like the parameter sheet: should the window go while the dialog runs,
    // the dialog goes with it.
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer, window());
    dialog->setMinMax(1, kPrintPageCount);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete dialog;
    if (accepted && self != nullptr) {
        PrintDocument(printer);
    }
}

void CKrnT20ParamView::OnFilePrintPreview(QPrinter* printer) {
    if (doc_ == nullptr || printer == nullptr) {
        return;
    }
    printer->setFromTo(0, 0);
    QPointer<QPrintPreviewDialog> dialog = new QPrintPreviewDialog(printer, window());
    connect(dialog, &QPrintPreviewDialog::paintRequested, this, &CKrnT20ParamView::PrintDocument);
    dialog->exec();
    delete dialog;
}

void CKrnT20ParamView::PrintDocument(QPrinter* printer) {
    if (doc_ == nullptr || printer == nullptr) {
        return;
    }
    int first = 1;
    int last = kPrintPageCount;
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        first = std::max(first, printer->fromPage());
        last = std::min(last, printer->toPage() > 0 ? printer->toPage() : last);
    }
    if (first > last) {
        return;
    }
    QPainter painter;
    if (!painter.begin(printer)) {
        return;  // the printer refused the job; printing reports nothing of its own
    }
    const QDateTime printedAt = QDateTime::currentDateTime();
    // Each page is drawn from the document as it stands when the page is drawn.
    PrintPages(&painter, printer, first, last, [&]() -> std::optional<PrintContent> {
        if (doc_ == nullptr) {
            return std::nullopt;
        }
        PrintContent content;
        content.fullMode = IsFullParameterMode();
        doc_->LoadLimits(doc_->params[ACTUATOR_CODE]);
        content.params = &doc_->params;
        content.points = &doc_->points;
        content.limits = doc_->limits;
        content.pathName = doc_->GetPathName();
        content.printedAt = printedAt;
        return content;
    });
    painter.end();
}

void CKrnT20ParamView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Anywhere in the list: the sheet does not depend on the row.
    if (event->button() == Qt::LeftButton) {
        EditParameters();
    }
    CReportList::mouseDoubleClickEvent(event);
}

void CKrnT20ParamView::contextMenuEvent(QContextMenuEvent* event) {
    Q_EMIT contextMenuRequested(event->globalPos());
    event->accept();
}

}  // namespace krn
