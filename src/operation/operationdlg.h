// What the inching and the point-operation dialogs share: they borrow the link while they are
// open (polling off for each command, on while idle), show the bus address, the current position
// and the origin-return state, run the origin return and stop a running motion. A motion is
// followed by a worker thread that reads the controller and reports to the dialog only by posted
// messages; the dialog stops and joins it before it starts another one and before it goes.
#pragma once

#include <QDialog>
#include <QEvent>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "data/prompts.h"
#include "link/messages.h"

class QLabel;
class QPushButton;

namespace krn {

class CControllerSession;
class IPrompts;

// One worker thread: started with a body, told to stop through its run flag, which also cuts its
// rests short. The owner joins it.
class COperationWorker {
public:
    COperationWorker() = default;
    ~COperationWorker();
    COperationWorker(const COperationWorker&) = delete;
    COperationWorker& operator=(const COperationWorker&) = delete;

    // `onEnd`, when given, is called on the worker's thread once the body has returned.
    void Start(std::function<void(COperationWorker&)> body, std::function<void()> onEnd = {});
    bool Exists() const { return thread_.joinable(); }
    // The body has returned (or none was started).
    bool Finished();
    bool ShouldRun() const { return run_.load(); }
    // Rests `time` unless told to stop meanwhile; returns whether the worker may go on.
    bool Rest(std::chrono::milliseconds time);
    void RequestStop();
    // Waits until the body has returned, at most `timeout`; true when it has.
    bool WaitEnd(std::chrono::milliseconds timeout);
    void Join();

private:
    std::atomic<bool> run_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::thread thread_;
};

// A message of a worker, tagged with the run it belongs to, so that an end reported by a worker
// that was already stopped cannot end a later run.
class CWorkerEvent : public CMessageEvent {
public:
    CWorkerEvent(int message, std::intptr_t lParam, int run)
        : CMessageEvent(message, lParam), run_(run) {}
    int Run() const { return run_; }

private:
    int run_;
};

class COperationDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kStopWait{5000};
    static constexpr std::chrono::milliseconds kWorkerRest{3};

    enum RunMode { kIdle = 0, kMoving = 1, kOrigin = 2 };

    ~COperationDlg() override;

    int Mode() const { return runMode_; }
    bool OriginComplete() const { return originComplete_.load() != 0; }
    // The position last shown (0.01 mm).
    std::int32_t CurrentPosition() const { return position_; }

protected:
    struct Controls {
        QLabel* address = nullptr;
        QLabel* position = nullptr;
        QLabel* originState = nullptr;
        QPushButton* stop = nullptr;
    };

    // Polling off; the link opened when it is closed (a failed open shows as errors of the
    // requests that follow).
    COperationDlg(CControllerSession* session, IPrompts* prompts, QWidget* parent);

    CControllerSession* Session() const { return session_; }
    IPrompts* Prompts() const { return prompts_; }
    // Stops and joins both workers without touching the controls. The dialogs call it first in
    // their destructors, before the members their workers read are gone.
    void EndWorkers();
    void SetControls(const Controls& controls) { controls_ = controls; }
    // The opening reads: the origin-return state, then the position when the origin is known.
    // With `servoBox`, also the servo state into it (checked = servo off).
    void ReadInitialState(QPushButton* servoBox);
    QLabel* StaticBox(class DialogTemplate& t, int id, int x, int y, int width, int height);

    // ORG, STOP and the end of a worker's run.
    void OnOrigin();
    void OnStop();
    void StopWorkers();
    // Starts the motion worker on `body` in run mode `mode`.
    using WorkerBody = std::function<void(COperationWorker&, int run)>;
    void StartMotionWorker(int mode, WorkerBody body);
    // Follows a motion: reads the position until the controller reports no operation in
    // progress, then reports the end. Runs on the worker's thread.
    bool FollowMotion(COperationWorker& worker, int run);
    void PostFromWorker(int run, int message, std::intptr_t lParam);

    void SetOriginText(const QString& text);
    void ShowPosition(std::int32_t position);

    // Enabling of the dialog's own buttons when idle and while a worker runs.
    virtual void EnableIdle() = 0;
    virtual void EnableRunning() = 0;
    virtual void OnJogMessage(int message, int id);

    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    // The close button and the close box: the running worker stopped first.
    virtual void OnClose();

    int runMode_ = kIdle;
    QtMessageSink sink_{this};

private:
    void OnOperationEnd(std::intptr_t result);
    void OnPosition(std::int32_t position);

    CControllerSession* session_;
    IPrompts* prompts_;
    Controls controls_;
    bool linkWasOpen_ = false;
    std::atomic<int> originComplete_{0};
    std::int32_t position_ = 0;
    int run_ = 0;            // the number of the worker run whose messages count
    bool stopping_ = false;  // StopWorkers waits for the workers (and handles events meanwhile)
    COperationWorker motionWorker_;
    COperationWorker originWorker_;
};

}  // namespace krn
