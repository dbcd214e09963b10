#include "views/krnt20paramview.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "data/clipblock.h"

#include "data/krnt20doc.h"
#include "data/paramlist.h"
#include "data/prompts.h"
#include "print/paramprint.h"
#include "resources/ids.h"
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

void CKrnT20ParamView::CopyParameters() {
    if (doc_ == nullptr) {
        return;
    }
    auto* data = new QMimeData;
    data->setData(ClipboardMimeType(kParamClipboardFormat), EncodeParamClipboard(doc_->params));
    QGuiApplication::clipboard()->setMimeData(data);
}

void CKrnT20ParamView::PasteParameters() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QString type = ClipboardMimeType(kParamClipboardFormat);
    if (doc_ == nullptr || data == nullptr || !data->hasFormat(type)) {
        return;
    }
    // Checked whole before anything changes: the block may come from any program.
    const std::optional<CParamData> pasted = DecodeParamClipboard(data->data(type));
    if (!pasted) {
        host_->Prompts()->Warning(BadClipboardDataText());
        return;
    }
    doc_->SaveUndoSnapshot();
    doc_->params.CopyFrom(*pasted);
    // The refill loads the limits of the type the record now carries.
    doc_->UpdateAllViews();
}

bool CKrnT20ParamView::ClipboardHasParameters() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasFormat(ClipboardMimeType(kParamClipboardFormat));
}

void CKrnT20ParamView::OnCommand(int id) {
    switch (id) {
        case ids::ID_EDIT_COPY:
        case ids::ID_POINT_COPY:
            CopyParameters();
            break;
        case ids::ID_EDIT_PASTE:
        case ids::ID_POINT_PASTE:
            PasteParameters();
            break;
        case ids::ID_EDIT_UNDO:
        case ids::ID_CONTEXT_UNDO:
            if (doc_ != nullptr && doc_->undoAvailable) {
                doc_->SwapUndo();
            }
            break;
        case ids::ID_EDIT_EDIT:
        case ids::ID_CONTEXT_EDIT:
            EditParameters();
            break;
        default:
            // Cut, copy all, insert and clear belong to the point list.
            break;
    }
}

QMenu* CKrnT20ParamView::ShowContextMenu(const QPoint& globalPos) {
    ListMenuState state;
    state.canUndo = doc_ != nullptr && doc_->undoAvailable;
    state.canPaste = ClipboardHasParameters();
    state.pointsOnly = false;
    const QPointer<CKrnT20ParamView> self(this);
    QMenu* menu = CreateListContextMenu(this, state, [self](int id) {
        if (self != nullptr) {
            self->OnCommand(id);
        }
    });
    menu->setObjectName(QStringLiteral("id%1").arg(ids::IDR_PARAM_CONTEXT));
    menu->popup(globalPos);
    return menu;
}

void CKrnT20ParamView::OnFilePrint(QPrinter* printer) {
    if (doc_ == nullptr || printer == nullptr) {
        return;
    }
    printer->setFromTo(0, 0);
    const QPointer<CKrnT20ParamView> self(this);
    // Owned by the window, like the parameter sheet: should the window go while the dialog
    // runs, the dialog goes with it.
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
    ShowContextMenu(event->globalPos());
    Q_EMIT contextMenuRequested(event->globalPos());
    event->accept();
}

}  // namespace krn
