#include "app/childfrm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QSplitter>
#include <algorithm>

#include "app/dlgbarchild.h"
#include "data/krnt20doc.h"
#include "views/krnt20paramview.h"
#include "views/krnt20pointview.h"

namespace krn {

CChildFrame::CChildFrame(CKrnT20Doc* doc, IChildHost* host, QWidget* parent)
    : QWidget(parent), doc_(doc) {
    bar_ = new CDlgBarChild(this, host, this);
    splitter_ = new QSplitter(Qt::Vertical, this);
    paramView_ = new CKrnT20ParamView(doc, host, splitter_);
    paramView_->setObjectName(QStringLiteral("paramList"));
    pointView_ = new CKrnT20PointView(doc, host, splitter_);
    pointView_->setObjectName(QStringLiteral("pointList"));
    splitter_->addWidget(paramView_);
    splitter_->addWidget(pointView_);
    // Growing the window gives the room to the point list; the parameter list keeps its height.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setChildrenCollapsible(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(splitter_, 1);

    activeView_ = paramView_;
    setFocusProxy(paramView_);
    paramView_->installEventFilter(this);
    pointView_->installEventFilter(this);

    connect(doc, &CKrnT20Doc::titleChanged, this, &CChildFrame::UpdateTitle);
    UpdateTitle();
}

CKrnT20Doc* CChildFrame::GetDocument() const {
    return doc_;
}

void CChildFrame::UpdateCommandUi() {
    bar_->UpdateCommandUi();
}

void CChildFrame::SetAddressSelection(int address) {
    bar_->SetAddressSelection(address);
}

void CChildFrame::SetWindowNumber(int number) {
    windowNumber_ = number;
    UpdateTitle();
}

std::pair<int, int> CChildFrame::InitialSplit(int clientHeight) {
    const int quarter = std::max(0, clientHeight) / 4;
    return {quarter, 3 * quarter};
}

void CChildFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!splitApplied_) {
        // The first showing: the parameter list is the active view, not the first control of the
        // bar that the window would otherwise give the focus to.
        paramView_->setFocus();
    }
    ApplyInitialSplit();
}

void CChildFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ApplyInitialSplit();
}

bool CChildFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && (watched == paramView_ || watched == pointView_) &&
        activeView_ != watched) {
        activeView_ = static_cast<QWidget*>(watched);
        Q_EMIT activeViewChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void CChildFrame::ApplyInitialSplit() {
    // Once, with the first real size of the window; from then on the panes are the user's.
    if (splitApplied_ || !isVisible() || height() <= 0) {
        return;
    }
    splitApplied_ = true;
    const int upper = InitialSplit(height()).first;
    // The lower pane takes what the upper pane and the splitter bar leave.
    const int lower = std::max(0, splitter_->height() - upper - splitter_->handleWidth());
    splitter_->setSizes({upper, lower});
}

void CChildFrame::UpdateTitle() {
    QString title = doc_ != nullptr ? doc_->GetTitle() : QString();
    if (windowNumber_ > 0) {
        title += QStringLiteral(":%1").arg(windowNumber_);
    }
    setWindowTitle(title);
}

}  // namespace krn
