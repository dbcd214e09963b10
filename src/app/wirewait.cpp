/*
 * Counts nested waits, so that only the outermost Begin/End pair installs the application-wide
 * event filter and starts the timer. The wait cursor and status message appear only if the timer
 * fires while a wait is still open. The End that closes the wait removes them and then runs the
 * end callback. The filter lets windows marked with kTakesInput take presses and drops other input
 * that could start a command. Begin and End must be paired; an End with no open wait is ignored.
 */
#include "app/wirewait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStatusBar>
#include <QWindow>

namespace krn {

CWireWaitShow::CWireWaitShow(QStatusBar* line, QObject* parent) : QObject(parent), line_(line) {
    showTimer_.setSingleShot(true);
    showTimer_.setInterval(kShowAfter);
    connect(&showTimer_, &QTimer::timeout, this, &CWireWaitShow::Show);
}

CWireWaitShow::~CWireWaitShow() {
    // When the object is destroyed in the middle of a wait, the filter is still installed, so it
    // is removed here.
    if (depth_ > 0) {
        qApp->removeEventFilter(this);
    }
    Hide();
}

void CWireWaitShow::BeginWireWait() {
    // Only the first Begin installs the filter and starts the timer. For example, Begin, Begin,
    // End leaves depth 1 with the filter still in place.
    if (depth_++ > 0) {
        return;
    }
    qApp->installEventFilter(this);
    showTimer_.start();
}

void CWireWaitShow::EndWireWait() {
    // An End with no open wait leaves depth at 0. Only the End that brings the count down to 0
    // tears the wait down.
    if (depth_ == 0 || --depth_ > 0) {
        return;
    }
    qApp->removeEventFilter(this);
    showTimer_.stop();
    Hide();
    // Runs after the filter is removed and the cursor restored, so the callback sees input already
    // open again.
    if (onEnd_) {
        onEnd_();
    }
}

void CWireWaitShow::Show() {
    // Guards against a timer that fires after the wait has ended, and against pushing a second
    // override cursor that would need a second restore.
    if (shown_ || depth_ == 0) {
        return;
    }
    shown_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (line_ != nullptr) {
        line_->showMessage(WaitingText());
    }
}

void CWireWaitShow::Hide() {
    if (!shown_) {
        return;
    }
    shown_ = false;
    QApplication::restoreOverrideCursor();
    // Clears the message only if it is still the waiting text, so a message shown since then is
    // kept.
    if (line_ != nullptr && line_->currentMessage() == WaitingText()) {
        line_->clearMessage();
    }
}

namespace {

// Whether `target` belongs to a window that takes input while the program waits (the address
// search's progress window with its cancel button).
bool TakesInputWhileWaiting(QObject* target) {
    QWidget* window = nullptr;
    if (auto* widget = qobject_cast<QWidget*>(target)) {
        window = widget->window();
    } else if (auto* handle = qobject_cast<QWindow*>(target)) {
        // A QWindow target is matched to its top-level widget by comparing window handles.
        for (QWidget* topLevel : QApplication::topLevelWidgets()) {
            if (topLevel->windowHandle() == handle) {
                window = topLevel;
                break;
            }
        }
    }
    return window != nullptr && window->property(CWireWaitShow::kTakesInput).toBool();
}

}  // namespace

bool CWireWaitShow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
            // Presses in a marked window go to the base filter unchanged. Any other event falls
            // through to the second switch.
            if (TakesInputWhileWaiting(watched)) {
                return QObject::eventFilter(watched, event);
            }
            break;
        default:
            break;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::Drop:
            return true;  // a new command: not while the controller is asked
        case QEvent::KeyPress:
            // Escape lets go of a jog or closes an operation dialog: it stops, never starts.
            return static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape;
        default:
            // Everything else, including button releases and close events, passes to the base
            // filter.
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace krn
