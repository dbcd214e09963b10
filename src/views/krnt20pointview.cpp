#include "views/krnt20pointview.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "data/krnt20doc.h"
#include "data/paramdata.h"
#include "data/pointdata.h"
#include "views/childhost.h"
#include "views/pointeditdlg.h"

namespace krn {
namespace {

static_assert(CKrnT20PointView::kColumnCount == kPointListColumns);

struct Column {
    const char16_t* caption;
    Qt::Alignment alignment;
};

constexpr Column kColumns[CKrnT20PointView::kColumnCount] = {
    {u"ポイント番号", Qt::AlignHCenter}, {u"動作モード", Qt::AlignLeft},
    {u"移動量(mm)", Qt::AlignHCenter},   {u"速度(%)", Qt::AlignHCenter},
    {u"把持力(%)", Qt::AlignHCenter},    {u"ZON範囲1(mm)", Qt::AlignHCenter},
    {u"ZON範囲2(mm)", Qt::AlignHCenter}, {u"コメント", Qt::AlignHCenter},
};

}  // namespace

CKrnT20PointView::CKrnT20PointView(CKrnT20Doc* doc, IChildHost* host, QWidget* parent)
    : CReportList(kColumnCount, parent), doc_(doc), host_(host) {
    QStringList captions;
    for (const Column& column : kColumns) {
        captions.append(QString::fromUtf16(column.caption));
    }
    setHeaderLabels(captions);
    for (int column = 0; column < kColumnCount; ++column) {
        headerItem()->setTextAlignment(column, kColumns[column].alignment | Qt::AlignVCenter);
    }
    connect(doc, &CKrnT20Doc::updated, this, &CKrnT20PointView::RefreshList);
    RefreshList();
}

CKrnT20Doc* CKrnT20PointView::GetDocument() const {
    return doc_;
}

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
        item->setTextAlignment(column, kColumns[column].alignment | Qt::AlignVCenter);
    }
    item->setData(0, kModeRole, point.mode);
    insertTopLevelItem(std::min(row, topLevelItemCount()), item);
}

void CKrnT20PointView::EditPoint(int row) {
    if (doc_ == nullptr || row < 0 || row >= kPointCount || row >= topLevelItemCount()) {
        return;
    }
    const auto index = static_cast<size_t>(row);
    CPointData work;
    work.CopyFrom(doc_->points[index]);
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
    doc_->SaveUndoSnapshot();
    doc_->points[index].CopyFrom(work);
    // Every window of the document shows the new point, this list among them.
    doc_->UpdateAllViews();
    if (row < topLevelItemCount()) {
        setCurrentItem(topLevelItem(row));
        scrollToItem(topLevelItem(row));
    }
    host_->SetPointsUnwritten(true);
}

void CKrnT20PointView::EditSelectedPoint() {
    const int row = FirstSelectedRow();
    if (row >= 0) {
        EditPoint(row);
    }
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

void CKrnT20PointView::contextMenuEvent(QContextMenuEvent* event) {
    Q_EMIT contextMenuRequested(event->globalPos());
    event->accept();
}

}  // namespace krn
