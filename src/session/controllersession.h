// CControllerSession: the one controller on line, owned by the application and borrowed by every
// window that talks to it. It owns the communication link and everything that belongs to the
// controller at the other end: the link settings and their saving, the mapping of COM names to
// devices, the bus address, whether a controller was detected, the two unwritten-edit flags, the
// inching step distances, the timing bounds of the current actuator type, the single-value reads
// and the maintenance commands.
//
// The documents reach it as their IFrameLink. It is no window: the progress window is drawn by
// whoever implements IProgressWindow (the main window), and the link's messages arrive here as
// posted events on the user-interface thread and leave as Qt signals.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>

#include "data/framelink.h"
#include "data/paramlimits.h"
#include "link/commlink.h"
#include "link/linksettings.h"
#include "link/messages.h"
#include "link/requester.h"

class QWidget;

namespace krn {

class IPrompts;

// The progress window of transfers and operations: a text above a bar of 0..range.
class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    // Shows it centred over `over`, or over the main window when `over` is nullptr.
    virtual void ShowProgress(QWidget* over, const QString& text, int range) = 0;
    // Sets the text unless `text` is empty, and the bar's position.
    virtual void UpdateProgress(const QString& text, int position) = 0;
    virtual void CloseProgress() = 0;
};

// Shows that the window's thread waits for the controller while it goes on painting: while a
// wait lasts, the windows take no new command (as under a modal progress window), but the hand
// can still let go of a button and the user can still close the program. Waits nest.
class IWireWait {
public:
    virtual ~IWireWait() = default;
    virtual void BeginWireWait() = 0;
    virtual void EndWireWait() = 0;
};

// What the continuous-operation dialog keeps between its openings while the program runs.
struct MoveDialogMemory {
    int speed = 50;
    int timer = 200;
    int startIndex = 0;
    int endIndex = 0;
    bool repeat = false;
};

class CControllerSession : public QObject, public IFrameLink, public IRequester {
    Q_OBJECT

public:
    // The detected state after a controller answered.
    static constexpr int kDetected = 256;
    static constexpr int kAddressCount = 16;
    // A maintenance command the controller answered with its command-error bit (or still asked to
    // be sent again after the last resend): it changed nothing. The same code as the documents'.
    static constexpr int kCommandRefused = -9;
    // A maintenance command that found the port closed and could not open it.
    static constexpr int kPortNotOpen = -10;
    // A maintenance command not sent because what it replaces was not kept: the read before it
    // failed and the user said no, or the snapshot could not be stored (FailureText says why).
    static constexpr int kWriteDeclined = -20;
    static constexpr int kSnapshotFailed = -21;
    // While the link's device is away, the session tries to open the port again this often, so
    // that the window holding the link (the I/O monitor, an operation) goes on when it is back.
    static constexpr std::chrono::milliseconds kReconnectInterval{500};

    // Reads the link settings. With `persistSettings` off (the demo), every setting changed lives
    // for this run only.
    explicit CControllerSession(bool persistSettings = true, QObject* parent = nullptr);
    // Closes the link and saves the bus address.
    ~CControllerSession() override;
    CControllerSession(const CControllerSession&) = delete;
    CControllerSession& operator=(const CControllerSession&) = delete;

    // Where the progress window is drawn; nothing is shown without one. Not owned.
    void SetProgressWindow(IProgressWindow* window) { progressWindow_ = window; }
    // Answers the timing adjustment dialog of the documents (the bounds are timingBounds); without
    // one the adjustment is cancelled.
    using TimingQuestion = std::function<bool(const TimingBounds&, TimingAdjustment*)>;
    void SetTimingQuestion(TimingQuestion question) { timingQuestion_ = std::move(question); }

    // With a wire wait (the desktop), a request made on the session's own thread does not block
    // it: the request goes to the link's thread and this thread handles its events until the
    // answer is in, showing meanwhile that it waits. Without one, or on any other thread, a
    // request simply waits. Not owned.
    void SetWireWait(IWireWait* wait) { wireWait_ = wait; }
    bool HasWireWait() const { return wireWait_ != nullptr; }
    // Whether the session's thread is waiting for the controller just now.
    bool IsWaitingOnWire() const { return waitDepth_ > 0; }
    // On the session's thread with a wire wait: handles events, showing the wait, until `done`
    // holds or `timeout` has passed; whoever makes `done` hold calls WakeWireWait. Elsewhere,
    // or without a wire wait: false at once unless `done` holds.
    bool WaitOnWire(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Any thread: a wait of WaitOnWire looks at its condition again.
    void WakeWireWait();
    // Cuts off the request on the line and every one still queued (they end with "通信が中断さ
    // れました。" and -7) by closing the link: the user closes the program.
    void CutOff();

    // ---- The link, as the documents see it (IFrameLink) ----
    int Request(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                std::uint8_t* reply, int replyDataLength) override;
    // A motion stop (STOP, letting go of a jog button, closing an operation dialog): it goes
    // before every request still waiting for the line.
    int RequestMotionStop(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                          std::uint8_t* reply, int replyDataLength);
    void SetPolling(bool on) override;
    // Opens the link on the device the current port stands for.
    bool OpenLink() override;
    void CloseLink() override;
    // Open, or held open by its owner while the device is away (the link is lost): the session
    // opens it again by itself when the device is back, and so does the next request.
    bool IsLinkOpen() const override;
    // Whether the link's device went away and is not back yet.
    bool IsLinkLost() const { return link_.IsLost(); }
    // The port that did not open with its reason, or that the device went away; empty when
    // the link opened and is there.
    QString LinkFailureText() const override;
    bool IsPolling() const { return link_.IsPolling(); }
    void ShowProgress(const QString& text, int range) override;
    void UpdateProgress(const QString& text, int position) override;
    void CloseProgress() override;
    // The progress window centred over `over` instead of where ShowProgress puts it.
    void ShowProgressOver(QWidget* over, const QString& text, int range);
    void PostCommError(int code) override;
    void PostClearMessage() override;
    int GetAddress() const override;
    bool ParamsUnwritten() const override { return paramsUnwritten_; }
    void SetParamsUnwritten(bool on) override { paramsUnwritten_ = on; }
    bool PointsUnwritten() const override { return pointsUnwritten_; }
    void SetPointsUnwritten(bool on) override { pointsUnwritten_ = on; }
    int EnableWait() const override { return settings_.enableWait; }
    // Takes the value for the next opening of the link and saves it.
    void SetEnableWait(int ms) override;
    bool AskTimingAdjustment(TimingAdjustment* values) override;
    // Before the link has opened on the port set, assumed unless the driver's RS-485 mode is
    // asked for or the port is a network line.
    bool SwitchesRts() const override { return switchesRts_; }
    // The port name of the settings ("COM1").
    QString PortName() const override { return settings_.PortName(); }
    // What keeps a snapshot before every write; not owned, none: writes are not kept.
    CSnapshotKeeper* Snapshots() override { return snapshots_; }
    void SetSnapshots(CSnapshotKeeper* keeper) { snapshots_ = keeper; }

    // While it lives, the progress windows of ShowProgress stand over `over`.
    class ProgressPlacement {
    public:
        ProgressPlacement(CControllerSession& session, QWidget* over)
            : session_(session), previous_(session.progressOver_) {
            session_.progressOver_ = over;
        }
        ~ProgressPlacement() { session_.progressOver_ = previous_; }
        ProgressPlacement(const ProgressPlacement&) = delete;
        ProgressPlacement& operator=(const ProgressPlacement&) = delete;

    private:
        CControllerSession& session_;
        QWidget* previous_;
    };

    // Borrows the link for the life of the scope: polling off, the link opened when it is closed;
    // at the end closed again if it was closed, and polling as it was. Borrows nest.
    class LinkBorrow {
    public:
        explicit LinkBorrow(CControllerSession& session);
        ~LinkBorrow();
        LinkBorrow(const LinkBorrow&) = delete;
        LinkBorrow& operator=(const LinkBorrow&) = delete;
        bool IsOpen() const { return open_; }

    private:
        CControllerSession& session_;
        bool wasOpen_ = false;
        bool wasPolling_ = true;
        bool open_ = false;
    };

    // ---- The controller ----
    // The controller's version text; 0 or a link error code.
    int ReadVersion(QString* version) { return krn::ReadVersion(*this, version); }
    // While the address is the question (the address search), only a reply that carries the
    // address asked for counts; see CCommLink::SetOwnAddressOnly.
    void SetOwnAddressOnly(bool on) { link_.SetOwnAddressOnly(on); }
    // Single-value reads and the motion end, from any thread.
    int ReadPosition(std::int32_t* position, std::uint8_t* status) {
        return krn::ReadPosition(*this, position, status);
    }
    int ReadOriginState(std::uint8_t* state, std::uint8_t* status) {
        return krn::ReadOriginState(*this, state, status);
    }
    int ReadServoState(std::uint8_t* servo, std::uint8_t* status) {
        return krn::ReadServoState(*this, servo, status);
    }
    int WaitMotionEnd(IMessageSink& dialog) { return krn::WaitMotionEnd(*this, dialog); }
    // The link's frames, for a window that watches the traffic; nothing else of the link.
    IFrameSource& FrameSource() { return link_; }

    // One command on the open link: Request, then kCommandRefused when the controller answered
    // with the command-error bit or still asked for a resend after the last one. A link error is
    // posted.
    int RequestCommand(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                       std::uint8_t* reply, int replyDataLength);

    // The maintenance commands: reset the controller's points, or its parameters for the actuator
    // type `code`. Each borrows the link for itself and keeps what it replaces first, asking
    // through `prompts` when that read fails; 0, a link error code (posted), kCommandRefused,
    // kPortNotOpen, kWriteDeclined or kSnapshotFailed.
    int ResetPoints(IPrompts* prompts = nullptr);
    int ResetParameters(qint32 code, IPrompts* prompts = nullptr);

    // What went wrong, in the words shown to the user: the link error's text, the refusal, or the
    // port that did not open.
    QString FailureText(int code) const override;
    // "通信ポート COMn が開けません。"
    // With the reason of the last failed opening on a second line, when there is one.
    QString PortNotOpenText() const;
    // "通信ポート COMn が切断されました。アダプタの接続を確認して下さい。"
    QString LinkLostText() const;
    // `text` with that reason on a line below it.
    QString WithOpenFailure(const QString& text) const;

    // 256 after a controller was found at the bus address, 0 otherwise.
    int DetectedState() const { return detectedState_; }
    void SetDetectedState(int state);

    // Sets the bus address (not saved); out of range is ignored.
    void SetAddress(int address);
    // Sets the bus address and saves it.
    void SetAddressAndSave(int address);

    // ---- Link settings ----
    const LinkSettings& Settings() const { return settings_; }
    // Takes new settings for the next opening of the link and saves the values named in `keys`
    // ("Port", "Baud", "TXTimeout", ...).
    void ApplySettings(const LinkSettings& settings, const QStringList& keys);
    // Makes `comName` stand for `device` for this run only (nothing is saved).
    void SetPortDevice(const QString& comName, const QString& device);
    // Makes `comName` stand for `device` from the next opening on, and saves it (unless settings
    // live for this run only). An empty device gives the name its default device back.
    void MapPort(const QString& comName, const QString& device);
    // The device a COM name stands for: this run's mapping, else the saved one.
    QString DeviceForPort(const QString& comName) const;
    bool PersistsSettings() const { return persistSettings_; }

    // The three inching step distances (index 0..2, 0.01 mm), and saving them.
    int JogSpeed(int index) const;
    void SetJogSpeed(int index, int value);
    void SaveJogSpeeds();

    // The timing bounds of the last new document's actuator type.
    TimingBounds timingBounds;
    MoveDialogMemory moveMemory;

Q_SIGNALS:
    // The link's messages, on the user-interface thread, in the order they were posted.
    void statusReceived(int status);
    void ioStatusReceived(int lParam);
    void positionReceived(int position);
    void alarmReceived(int code);
    void commErrorReceived(int code);
    void messagesCleared();
    // The link opened or closed (also by itself: its device went away, or came back).
    void linkOpenChanged(bool open);
    // The link's device went away; `text` says so (LinkLostText). Once for each loss.
    void linkLost(const QString& text);
    void detectedStateChanged(int state);
    void addressChanged(int address);

protected:
    void customEvent(QEvent* event) override;

private:
    int RequestOn(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                  std::uint8_t* reply, int replyDataLength, bool urgent);
    void SaveSetting(const QString& key, int value);
    void SetOnline(bool online);
    void OnLinkLost();
    void TryReconnect();
    // SwitchesRts as far as the settings tell before the port opens.
    bool ExpectsRtsSwitching() const;

    bool persistSettings_;
    QtMessageSink sink_;  // outlives link_
    CCommLink link_;
    LinkSettings settings_;
    QHash<QString, QString> portDevices_;
    QTimer reconnect_;
    bool online_ = false;      // as last announced by linkOpenChanged
    bool openFailed_ = false;  // the last OpenLink did not open the port
    unsigned lossesSaid_ = 0;  // the link's losses announced so far
    int detectedState_ = 0;
    bool switchesRts_ = true;
    bool paramsUnwritten_ = false;
    bool pointsUnwritten_ = false;
    IProgressWindow* progressWindow_ = nullptr;
    CSnapshotKeeper* snapshots_ = nullptr;
    QString snapshotFailure_;          // why the last maintenance command's snapshot was not stored
    QWidget* progressOver_ = nullptr;  // set only within a ProgressPlacement
    TimingQuestion timingQuestion_;
    IWireWait* wireWait_ = nullptr;
    int waitDepth_ = 0;  // requests this thread waits for, nested
};

}  // namespace krn
