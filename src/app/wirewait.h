// What the desktop shows while its window thread waits for the controller: after a moment a wait
// cursor and "通信中...." in the status line. Meanwhile every window takes no new command: presses
// of the mouse and the keys, the wheel and shortcuts are dropped, as under a modal progress window.
// The hand letting go of a button, Escape and closing a window still come through: they stop a
// motion or end the program, never start something.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>

#include "session/controllersession.h"

class QStatusBar;

namespace krn {

class CWireWaitShow : public QObject, public IWireWait {
    Q_OBJECT

public:
    // A wait shorter than this shows nothing: most requests are answered within it.
    static constexpr std::chrono::milliseconds kShowAfter{200};

    explicit CWireWaitShow(QStatusBar* line, QObject* parent = nullptr);
    ~CWireWaitShow() override;
    CWireWaitShow(const CWireWaitShow&) = delete;
    CWireWaitShow& operator=(const CWireWaitShow&) = delete;

    void BeginWireWait() override;
    void EndWireWait() override;
    bool IsWaiting() const { return depth_ > 0; }
    // Whether the cursor and the status line say so just now.
    bool IsShown() const { return shown_; }
    // Called once the outermost wait has ended.
    void SetOnEnd(std::function<void()> onEnd) { onEnd_ = std::move(onEnd); }

    static QString WaitingText() { return QStringLiteral("通信中...."); }
    // A window with this property set takes input while the program waits: its buttons only
    // record a wish (to cancel) that the waiting flow reads later.
    static constexpr char kTakesInput[] = "krnTakesInputWhileWaiting";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show();
    void Hide();

    QPointer<QStatusBar> line_;
    QTimer showTimer_;
    int depth_ = 0;
    bool shown_ = false;
    std::function<void()> onEnd_;
};

}  // namespace krn
