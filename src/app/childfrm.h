// A document window: the tool dialog bar on the left (scrolled when the window is lower than the
// bar), and on the right a splitter with the parameter list above (a quarter of the height) and the
// point list below. The main window puts it into a maximised sub-window. Several windows may show
// one document; none of them owns it.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <utility>

class QSplitter;

namespace krn {

class CKrnT20Doc;
class IChildHost;
class CDlgBarChild;
class CKrnT20ParamView;
class CKrnT20PointView;

class CChildFrame : public QWidget {
    Q_OBJECT

public:
    // The window cannot be made smaller than this (the sub-window that holds it applies it).
    static constexpr QSize kMinimumSize{640, 520};

    CChildFrame(CKrnT20Doc* doc, IChildHost* host, QWidget* parent = nullptr);

    CKrnT20Doc* GetDocument() const;
    CDlgBarChild* Bar() const { return bar_; }
    CKrnT20ParamView* ParamView() const { return paramView_; }
    CKrnT20PointView* PointView() const { return pointView_; }
    QSplitter* Splitter() const { return splitter_; }

    // The list that last had the keyboard focus; the parameter list until the user moves on.
    QWidget* ActiveView() const { return activeView_; }

    // Pass-throughs to the bar, for the main window.
    void UpdateCommandUi();
    void SetAddressSelection(int address);

    // Numbers the window when several show the same document: the title becomes "KRN1:2".
    // 0 (the default) shows the document's title alone.
    void SetWindowNumber(int number);

    // The initial heights of the two panes in a client area `clientHeight` pixels high: a
    // quarter above and three quarters below, each rounded down. The window keeps this split,
    // whatever height it takes, until the user moves the bar between the lists.
    static std::pair<int, int> InitialSplit(int clientHeight);

Q_SIGNALS:
    // The other list took the keyboard focus.
    void activeViewChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyInitialSplit();
    void UpdateTitle();

    QPointer<CKrnT20Doc> doc_;
    CDlgBarChild* bar_;
    QSplitter* splitter_;
    CKrnT20ParamView* paramView_;
    CKrnT20PointView* pointView_;
    QWidget* activeView_;
    int windowNumber_ = 0;
    bool shown_ = false;
    bool userSplit_ = false;  // the user has moved the bar between the lists
};

}  // namespace krn
