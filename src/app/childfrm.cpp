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
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setChildrenCollapsible(false);
    // Once the user has moved the bar between the lists, the heights are theirs: growing the
    // window then gives the room to the point list.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { userSplit_ = true; });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new CDlgBarScroller(bar_, this));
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
    if (!shown_) {
        shown_ = true;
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
    // With every size the window takes until the user moves the bar: a window is often shown
    // before it has its final height (a maximised window grows into the main window's area only
    // after it has been shown, and the main window itself may still be settling), so the split
    // of its first size would leave the parameter list too low.
    if (userSplit_ || !isVisible() || height() <= 0) {
        return;
    }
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
