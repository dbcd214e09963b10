#include "views/paramsheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "data/paramlist.h"
#include "resources/ids.h"
#include "views/dialogunits.h"
#include "views/dlgtemplate.h"
#include "views/parampage.h"

namespace krn {

CParamSheet::CParamSheet(CParamData& work, const ParamLimits& limits, IPrompts* prompts,
                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("パラメータ編集"));
    setFont(DialogFont());

    pages_.push_back(new CParamPage1(work, limits, prompts));
    pages_.push_back(new CParamPage2(work, limits, prompts));
    pages_.push_back(new CParamPage3(work, limits, prompts));
    if (IsFullParameterMode()) {
        pages_.push_back(new CParamPage4(work, limits, prompts));
    }

    // A tab bar over a stack of pages rather than a tab widget: the page in front must be able
    // to refuse to be left before another one is shown.
    tabs_ = new QTabBar(this);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    stack_ = new QStackedWidget(this);
    stack_->setFrameShape(QFrame::StyledPanel);
    for (CParamPage* page : pages_) {
        tabs_->addTab(page->Caption());
        stack_->addWidget(page);
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(OkText(), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    SetControlId(ok, ids::IDOK);
    SetControlId(cancel, ids::IDCANCEL);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CParamSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CParamSheet::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(tabs_);
    layout->addWidget(stack_);
    layout->addSpacing(DialogUnits().Y(6));
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    pages_.front()->OnSetActive();
    stack_->setCurrentIndex(0);
    connect(tabs_, &QTabBar::currentChanged, this, &CParamSheet::OnTabChanged);
}

int CParamSheet::ActiveIndex() const {
    return stack_->currentIndex();
}

bool CParamSheet::SetActivePage(int index) {
    const int current = ActiveIndex();
    if (index < 0 || index >= PageCount() || index == current) {
        return index == current;
    }
    if (!ActivePage()->OnKillActive()) {
        return false;
    }
    Page(index)->OnSetActive();
    stack_->setCurrentIndex(index);
    const QSignalBlocker blocker(tabs_);
    tabs_->setCurrentIndex(index);
    return true;
}

void CParamSheet::OnTabChanged(int index) {
    // The tab bar has moved on by itself (a click, the keyboard, the wheel): it goes back until
    // the page in front has let go, so that a page that refuses keeps its tab highlighted while
    // its warning is up.
    {
        const QSignalBlocker blocker(tabs_);
        tabs_->setCurrentIndex(ActiveIndex());
    }
    SetActivePage(index);
}

void CParamSheet::accept() {
    if (!ActivePage()->OnKillActive()) {
        return;
    }
    QDialog::accept();
}

}  // namespace krn
