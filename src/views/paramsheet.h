// "パラメータ編集": the modal sheet that edits a working copy of a document's parameters, one tab
// per parameter group ("その他" only in full-parameter mode), with OK and キャンセル and no Apply.
// A page is checked when the user leaves its tab and, for the page in front, on OK; a page that
// fails keeps its tab in front and the sheet open. The sheet never touches the document: the
// caller copies the working copy back after OK.
#pragma once

#include <QDialog>
#include <vector>

#include "data/paramdata.h"
#include "data/paramlimits.h"

class QPushButton;
class QStackedWidget;
class QTabBar;

namespace krn {

class CParamPage;
class IPrompts;

class CParamSheet : public QDialog {
    Q_OBJECT

public:
    // Reads the full-parameter mode now. `work` and `limits` must outlive the sheet. Opens on the
    // first page.
    CParamSheet(CParamData& work, const ParamLimits& limits, IPrompts* prompts,
                QWidget* parent = nullptr);

    int PageCount() const { return static_cast<int>(pages_.size()); }
    CParamPage* Page(int index) const { return pages_.at(static_cast<size_t>(index)); }
    int ActiveIndex() const;
    CParamPage* ActivePage() const { return Page(ActiveIndex()); }
    QTabBar* TabBar() const { return tabs_; }

    // Brings page `index` to the front as a click on its tab does; false when the page in front
    // failed its check and stays.
    bool SetActivePage(int index);

    // OK: checks the page in front and closes only when it passes.
    void accept() override;

private:
    void OnTabChanged(int index);

    QTabBar* tabs_;
    QStackedWidget* stack_;
    std::vector<CParamPage*> pages_;
};

}  // namespace krn
