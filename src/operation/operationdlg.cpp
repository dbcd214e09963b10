/*
 * Provides the base of the operation windows: a dialog that holds the controller link for its
 * lifetime and runs each motion on one of two COperationWorker threads, one for the origin return
 * and one for every other mode. Workers never touch widgets; they post CWorkerEvents tagged with a
 * run number. customEvent handles these on the dialog's thread and drops the end of any run that
 * StopWorkers has already finished. OnStop sends the stop and then joins the workers;
 * OnOperationEnd, on a worker's posted end, joins them and turns polling back on. Derived windows
 * set controls_ with SetControls before ReadInitialState uses it.
 */
#include "operation/operationdlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "link/commands.h"
#include "link/control.h"
#include "session/controllersession.h"
#include "views/dlgtemplate.h"

namespace krn {
namespace {

const QString kOriginDone = QStringLiteral("完了");
const QString kOriginNotDone = QStringLiteral("未了");
const QString kOriginRunning = QStringLiteral("動作中");
const QString kOriginError = QStringLiteral("エラー");

// A reply that the controller did not carry out: a command error or an alarm.
bool Refused(std::uint8_t status) {
    return (status & (STATUS_COMMAND_ERROR | STATUS_ALARM)) != 0;
}

}  // namespace

// ---- Worker ------------------------------------------------------------------------------------

COperationWorker::~COperationWorker() {
    // A joinable std::thread must not be destroyed, so the body is told to stop and is then
    // joined.
    RequestStop();
    Join();
}

void COperationWorker::Start(std::function<void(COperationWorker&)> body,
                             std::function<void()> onEnd) {
    // Any previous thread of this worker is joined first, so a worker runs at most one thread at a
    // time. If that thread was not told to stop, Join waits for its body to end on its own.
    Join();
    {
        std::lock_guard lock(mutex_);
        finished_ = false;
    }
    run_.store(true);
    thread_ = std::thread([this, body = std::move(body), onEnd = std::move(onEnd)] {
        body(*this);
        {
            // finished_ is set under the mutex before notifying, so a WaitEnd in progress cannot
            // miss it. onEnd runs after the lock is released.
            std::lock_guard lock(mutex_);
            finished_ = true;
            changed_.notify_all();
        }
        if (onEnd) {
            onEnd();
        }
    });
}

bool COperationWorker::Finished() {
    std::lock_guard lock(mutex_);
    // A worker that was never started, or was already joined, also counts as finished.
    return finished_ || !thread_.joinable();
}

bool COperationWorker::Rest(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    // Waits the full time unless RequestStop comes first. It returns false once stopped, so a rest
    // of 0 only checks the flag.
    changed_.wait_for(lock, time, [this] { return !run_.load(); });
    return run_.load();
}

void COperationWorker::RequestStop() {
    std::lock_guard lock(mutex_);
    // The flag is set under the mutex, so a thread between its check and its wait in Rest cannot
    // miss the notification.
    run_.store(false);
    changed_.notify_all();
}

bool COperationWorker::WaitEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns true when the body ended within the timeout; no thread at all also counts as ended.
    return changed_.wait_for(lock, timeout, [this] { return finished_ || !thread_.joinable(); });
}

void COperationWorker::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

// ---- Dialog ------------------------------------------------------------------------------------

COperationDlg::COperationDlg(CControllerSession* session, IPrompts* prompts, QWidget* parent)
    : QDialog(parent), session_(session), prompts_(prompts) {
    // The link is opened only if it was closed, and the destructor closes only a link this dialog
    // opened.
    session_->SetPolling(false);
    linkWasOpen_ = session_->IsLinkOpen();
    if (!linkWasOpen_) {
        session_->OpenLink();
    }
    // Between commands the session's polling keeps the position up to date.
    connect(session_, &CControllerSession::positionReceived, this,
            [this](int position) { OnPosition(position); });
}

void COperationDlg::EndWorkers() {
    // Both workers are told to stop before either is joined, so they wind down together rather
    // than one after the other.
    motionWorker_.RequestStop();
    originWorker_.RequestStop();
    motionWorker_.Join();
    originWorker_.Join();
}

COperationDlg::~COperationDlg() {
    // Whatever ended the dialog, no worker outlives it.
    EndWorkers();
    if (!linkWasOpen_) {
        session_->CloseLink();
    }
    // Polling is restored whatever state the dialog left it in.
    session_->SetPolling(true);
    session_->PostClearMessage();
}

QLabel* COperationDlg::StaticBox(DialogTemplate& t, int id, int x, int y, int width, int height) {
    QLabel* box = t.Text(QString(), id, x, y, width, height, Qt::AlignCenter);
    box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    box->setPalette(palette);
    box->setAutoFillBackground(true);
    return box;
}

void COperationDlg::ReadInitialState(QPushButton* servoBox) {
    session_->ShowProgressOver(this, QStringLiteral("通信中...."), 100);
    session_->UpdateProgress(QString(), 50);
    session_->PostClearMessage();
    std::uint8_t origin = 0;
    std::uint8_t status = 0;
    int result = session_->ReadOriginState(&origin, &status);
    // A failed origin read counts as not complete and shows エラー.
    if (result != kLinkOk) {
        session_->PostCommError(result);
        originComplete_.store(0);
        SetOriginText(kOriginError);
    } else {
        originComplete_.store(origin);
        SetOriginText(origin != 0 ? kOriginDone : kOriginNotDone);
    }
    if (servoBox != nullptr) {
        std::uint8_t servo = 0;
        result = session_->ReadServoState(&servo, &status);
        if (result != kLinkOk) {
            session_->PostCommError(result);
        } else {
            // The servo box is checked when the controller reports 0.
            servoBox->setChecked(servo == 0);
        }
    }
    // The position is read only once the origin is complete. A failed read leaves the box as it
    // was.
    if (OriginComplete()) {
        std::int32_t position = 0;
        if (session_->ReadPosition(&position, &status) == kLinkOk) {
            ShowPosition(position);
        }
    }
    session_->UpdateProgress(QString(), 100);
    session_->CloseProgress();
    // Nothing is running yet, so STOP starts disabled.
    controls_.stop->setEnabled(false);
}

void COperationDlg::SetOriginText(const QString& text) {
    QLabel* box = controls_.originState;
    QPalette palette = box->palette();
    // The text stays red until originComplete_ is set, so callers store the origin state before
    // setting the text.
    palette.setColor(QPalette::WindowText, OriginComplete() ? Qt::black : QColor(255, 0, 0));
    box->setPalette(palette);
    box->setText(text);
}

void COperationDlg::ShowPosition(std::int32_t position) {
    position_ = position;
    // Positions are in hundredths: 12345 shows as 123.45. The last value shown is kept in
    // position_.
    controls_.position->setText(QString::asprintf("%.02f", static_cast<double>(position) / 100.0));
}

void COperationDlg::OnPosition(std::int32_t position) {
    // The position means something only once the origin is known.
    if (OriginComplete()) {
        ShowPosition(position);
    }
}

void COperationDlg::PostFromWorker(int run, int message, std::intptr_t lParam) {
    // postEvent can be called from a worker thread; the event is handled later on the dialog's
    // thread and carries `run` for customEvent's check.
    QCoreApplication::postEvent(this, new CWorkerEvent(message, lParam, run));
}

void COperationDlg::StartMotionWorker(int mode, WorkerBody body) {
    runMode_ = mode;
    // Each start takes a new run number, and StopWorkers increments it too, so anything an earlier
    // run posted carries an old number.
    ++run_;
    const int run = run_;
    COperationWorker& worker = mode == kOrigin ? originWorker_ : motionWorker_;
    // Its end wakes the window's thread when that waits for it (StopWorkers).
    worker.Start([run, body = std::move(body)](COperationWorker& w) { body(w, run); },
                 [session = session_] { session->WakeWireWait(); });
}

// Polls position and status until the busy bit clears, posting each reading. It returns false
// after a link failure, with the end already posted, and true when the motion ended or the worker
// was stopped.
bool COperationDlg::FollowMotion(COperationWorker& worker, int run) {
    while (worker.ShouldRun()) {
        std::int32_t position = 0;
        std::uint8_t status = 0;
        const int result = session_->ReadPosition(&position, &status);
        if (result != kLinkOk) {
            session_->PostCommError(result);
            PostFromWorker(run, UM_OPERATION_END, -1);
            return false;
        }
        PostFromWorker(run, UM_POSITION, position);
        PostFromWorker(run, UM_STATUS, status);
        if ((status & STATUS_BUSY) == 0) {
            return true;
        }
        worker.Rest(kWorkerRest);
    }
    return true;
}

void COperationDlg::OnOrigin() {
    session_->SetPolling(false);
    session_->PostClearMessage();
    std::array<std::uint8_t, 4> reply{};
    const int result = session_->Request(CMD_ORIGIN, nullptr, 0, reply.data(), 0);
    // A failed request, or a refused origin command, leaves the state at エラー and turns polling
    // back on; no worker starts.
    if (result != kLinkOk || Refused(reply[2])) {
        // A refused command (an alarm, the servo off) does not start a return either.
        if (result != kLinkOk) {
            session_->PostCommError(result);
        }
        SetOriginText(kOriginError);
        session_->SetPolling(true);
        return;
    }
    // The origin counts as incomplete during the return, so OnPosition ignores the session's
    // positions until it completes.
    originComplete_.store(0);
    SetOriginText(kOriginRunning);
    controls_.position->clear();
    EnableRunning();
    controls_.stop->setEnabled(true);
    StartMotionWorker(kOrigin, [this](COperationWorker& worker, int run) {
        session_->PostClearMessage();
        // Each round reads the origin state, and a set state ends the return with 0. Otherwise the
        // position and status are posted, an alarm ends the return with -1, and the worker rests
        // before the next round. A link failure of either read falls through to the tail below: a
        // comm error, then end -1.
        while (worker.ShouldRun()) {
            std::uint8_t origin = 0;
            std::uint8_t status = 0;
            int code = session_->ReadOriginState(&origin, &status);
            if (code == kLinkOk) {
                originComplete_.store(origin);
                if (origin != 0) {
                    PostFromWorker(run, UM_OPERATION_END, 0);
                    return;
                }
                std::int32_t position = 0;
                code = session_->ReadPosition(&position, &status);
                if (code == kLinkOk) {
                    PostFromWorker(run, UM_POSITION, position);
                    PostFromWorker(run, UM_STATUS, status);
                    if (Refused(status)) {
                        // An alarm ends the return: it would never complete.
                        PostFromWorker(run, UM_OPERATION_END, -1);
                        return;
                    }
                    worker.Rest(kWorkerRest);
                    continue;
                }
            }
            session_->PostCommError(code);
            PostFromWorker(run, UM_OPERATION_END, -1);
            return;
        }
    });
}

void COperationDlg::OnStop() {
    session_->SetPolling(false);
    // The workers are told first and the stop goes before their next request: the gripper
    // stops now, not after the worker's request under way (which may be waiting for a silent
    // controller).
    motionWorker_.RequestStop();
    originWorker_.RequestStop();
    session_->PostClearMessage();
    std::array<std::uint8_t, 4> reply{};
    const int result = session_->RequestMotionStop(CMD_STOP, nullptr, 0, reply.data(), 0);
    // StopWorkers joins the workers and returns the buttons to idle. Only a stop the link carried
    // is then followed by waiting for the motion to end.
    StopWorkers();
    if (result != kLinkOk) {
        session_->PostCommError(result);
    } else {
        session_->WaitMotionEnd(sink_);
    }
    session_->SetPolling(true);
}

void COperationDlg::StopWorkers() {
    if (stopping_) {
        return;  // an end reported while the workers are being stopped: the stop goes on
    }
    stopping_ = true;
    for (COperationWorker* worker : {&motionWorker_, &originWorker_}) {
        // A worker that was never started is skipped.
        if (!worker->Exists()) {
            continue;
        }
        worker->RequestStop();
        // A worker inside a request ends when the request does: the window keeps painting
        // meanwhile.
        const bool ended =
            session_->HasWireWait()
                ? session_->WaitOnWire([worker] { return worker->Finished(); }, kStopWait)
                : worker->WaitEnd(kStopWait);
        if (!ended) {
            // Still inside a request: said so, and waited for, since it uses this dialog; the
            // window goes on painting until the link ends the request.
            session_->PostCommError(kLinkThreadTimeout);
            session_->WaitOnWire([worker] { return worker->Finished(); },
                                 std::chrono::milliseconds::max());
        }
        worker->Join();
    }
    stopping_ = false;
    ++run_;  // what the stopped workers posted no longer counts
    runMode_ = kIdle;
    EnableIdle();
    controls_.stop->setEnabled(false);
}

void COperationDlg::OnOperationEnd(std::intptr_t result) {
    // For an origin return, 0 means complete and anything else means an error.
    if (runMode_ == kOrigin) {
        SetOriginText(result != 0 ? kOriginError : kOriginDone);
    }
    // The worker that posted this end has already returned from its body, so joining it waits only
    // for its last steps.
    StopWorkers();
    session_->SetPolling(true);
}

void COperationDlg::OnJogMessage(int message, int id) {
    Q_UNUSED(message);
    Q_UNUSED(id);
}

void COperationDlg::customEvent(QEvent* event) {
    const int message = static_cast<int>(event->type());
    // Messages below kAppMessageBase are not the program's own and go to QDialog.
    if (message < kAppMessageBase) {
        QDialog::customEvent(event);
        return;
    }
    auto* posted = static_cast<CMessageEvent*>(event);
    // Only a worker's UM_OPERATION_END is checked against run_. Plain CMessageEvents carry no run,
    // and positions and statuses from an old run are still handled.
    if (auto* fromWorker = dynamic_cast<CWorkerEvent*>(posted);
        fromWorker != nullptr && fromWorker->Run() != run_ && message == UM_OPERATION_END) {
        return;  // the end of a run that was stopped already
    }
    switch (message) {
        case UM_JOG_PRESS:
        case UM_JOG_RELEASE:
            OnJogMessage(message, static_cast<int>(posted->LParam()));
            break;
        case UM_POSITION:
            OnPosition(static_cast<std::int32_t>(posted->LParam()));
            break;
        case UM_STATUS:
            // The status is forwarded to the session as a plain message.
            QCoreApplication::postEvent(session_, new CMessageEvent(UM_STATUS, posted->LParam()));
            break;
        case UM_OPERATION_END:
            OnOperationEnd(posted->LParam());
            break;
        default:
            break;
    }
}

void COperationDlg::OnClose() {
    StopWorkers();
}

void COperationDlg::closeEvent(QCloseEvent* event) {
    // OnClose is virtual, so an override such as CMoveDlg's, which also stops the controller and
    // saves its settings, runs first. accept() then ends the dialog as accepted.
    OnClose();
    event->accept();
    accept();
}

void COperationDlg::reject() {
    // Escape: the worker is stopped all the same.
    StopWorkers();
    QDialog::reject();
}

}  // namespace krn
