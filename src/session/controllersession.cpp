/*
 * Connects the window side of the program to a controller link. It keeps the link settings, opens
 * and closes the port, sends requests, turns messages posted by the link into signals, and reopens
 * a lost port on a timer. A request made on the session's own thread while a wire wait is set goes
 * to the link as a ticket and is waited out by running that thread's event loop; any other caller
 * gets the link's blocking request. LinkBorrow stops polling and opens the port for a span of
 * commands, then puts both back, and the maintenance resets run inside one after calling
 * KeepBeforeWrite. Settings changes reach the link at once but are saved key by key, and only when
 * persistence is on.
 */
#include "session/controllersession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <array>
#include <cstring>

#include "data/snapshotkeep.h"
#include "link/commandcodes.h"
#include "platform/netline.h"

namespace krn {
namespace {

// Settings key under which the destructor and SetAddressAndSave store the bus address;
// ApplySettings saves it under the same name.
constexpr char kAddressKey[] = "Address";

// Posted by the link's thread when a request the window's thread waits for is done: it only
// wakes that thread's event loop.
const QEvent::Type kRequestDoneEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// The loaded address is forced into 0..kAddressCount-1 before the link sees it, so a stored -1
// becomes the default address. RTS switching is guessed from the settings until a port opens and
// reports it. The reconnect timer is wired here but only started after a loss.
CControllerSession::CControllerSession(bool persistSettings, QObject* parent)
    : QObject(parent), persistSettings_(persistSettings), sink_(this), link_(&sink_) {
    settings_ = LinkSettings::Load();
    if (settings_.address < 0 || settings_.address >= kAddressCount) {
        settings_.address = LinkSettings::kDefaultAddress;
    }
    link_.SetSettings(settings_);
    switchesRts_ = ExpectsRtsSwitching();
    reconnect_.setInterval(kReconnectInterval);
    connect(&reconnect_, &QTimer::timeout, this, &CControllerSession::TryReconnect);
}

// Stops reconnect attempts and closes the link if it is open or held after a loss. It then saves
// the current address, which SaveSetting skips when persistence is off.
CControllerSession::~CControllerSession() {
    reconnect_.stop();
    if (link_.IsLinkOpen() || link_.IsLost()) {
        link_.CloseLink();
    }
    SaveSetting(QLatin1String(kAddressKey), settings_.address);
}

// ---- The link -----------------------------------------------------------------------------------

int CControllerSession::Request(std::uint8_t command, const std::uint8_t* payload,
                                int payloadLength, std::uint8_t* reply, int replyDataLength) {
    return RequestOn(command, payload, payloadLength, reply, replyDataLength, false);
}

int CControllerSession::RequestMotionStop(std::uint8_t command, const std::uint8_t* payload,
                                          int payloadLength, std::uint8_t* reply,
                                          int replyDataLength) {
    return RequestOn(command, payload, payloadLength, reply, replyDataLength, true);
}

// Request and RequestMotionStop both come here, and `urgent` picks the link's urgent path. Without
// a wire wait, or from another thread, the link's own blocking call is used. Otherwise the request
// becomes a ticket whose completion wakes this thread's event loop.
int CControllerSession::RequestOn(std::uint8_t command, const std::uint8_t* payload,
                                  int payloadLength, std::uint8_t* reply, int replyDataLength,
                                  bool urgent) {
    if (wireWait_ == nullptr || QThread::currentThread() != thread()) {
        return urgent ? link_.RequestUrgent(command, payload, payloadLength, reply, replyDataLength)
                      : link_.Request(command, payload, payloadLength, reply, replyDataLength);
    }
    // The reply buffer must take replyDataLength plus the frame overhead copied below. A null
    // reply, a negative length or one above the link's maximum therefore returns kLinkSendError
    // with nothing sent.
    if (reply == nullptr || replyDataLength < 0 || replyDataLength > CCommLink::kMaxReplyData) {
        return kLinkSendError;  // cannot be framed: nothing is sent
    }
    // The callback only posts kRequestDoneEvent, so the loop in WaitOnWire wakes and checks Done
    // again.
    const auto ticket = link_.Submit(command, payload, payloadLength, replyDataLength, urgent,
                                     [this] { WakeWireWait(); });
    // The window's thread goes on with its events (painting, timers, the hand letting go of a
    // button) until the answer is in; the wire wait keeps new commands out meanwhile. The link
    // bounds every request.
    WaitOnWire([&ticket] { return ticket->Done(); }, std::chrono::milliseconds::max());
    // The caller's buffer gets the whole reply frame, data plus kFrameOverhead bytes, not just the
    // data. With replyDataLength 0, only the overhead bytes are copied.
    std::memcpy(reply, ticket->Reply(), static_cast<std::size_t>(replyDataLength + kFrameOverhead));
    return ticket->Result();
}

// Returns true at once when `done` already holds. From another thread, or with no wire wait set,
// it cannot run this thread's events and returns false. waitDepth_ counts nested waits, so
// BeginWireWait and EndWireWait are each called once, around the outermost wait.
bool CControllerSession::WaitOnWire(const std::function<bool()>& done,
                                    std::chrono::milliseconds timeout) {
    if (done()) {
        return true;
    }
    if (wireWait_ == nullptr || QThread::currentThread() != thread()) {
        return false;
    }
    // milliseconds::max() means no deadline: neither the deadline nor the timer is armed, and the
    // loop ends only when `done` becomes true.
    const bool bounded = timeout != std::chrono::milliseconds::max();
    const QDeadlineTimer deadline = bounded ? QDeadlineTimer(timeout) : QDeadlineTimer::Forever;
    // When armed, the single-shot timer fires at the deadline, so WaitForMoreEvents cannot sleep
    // past it when nothing else arrives.
    QTimer bound;  // its end wakes the loop
    bound.setSingleShot(true);
    if (bounded) {
        bound.start(timeout);
    }
    if (waitDepth_++ == 0) {
        wireWait_->BeginWireWait();
    }
    // Each pass blocks until some event arrives and handles it, then checks both conditions again.
    // `done` is checked once more after the loop, so a result that lands as the deadline passes
    // still counts.
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (--waitDepth_ == 0) {
        wireWait_->EndWireWait();
    }
    return done();
}

// The event carries nothing and customEvent ignores it. Its only effect is to make processEvents
// in WaitOnWire return.
void CControllerSession::WakeWireWait() {
    QCoreApplication::postEvent(this, new QEvent(kRequestDoneEvent));
}

void CControllerSession::CutOff() {
    if (link_.IsLinkOpen() || link_.IsLost()) {
        CloseLink();
    }
}

void CControllerSession::SetPolling(bool on) {
    link_.SetPolling(on);
}

// An open link is reused as it is. A lost link is reopened on its old port through TryReconnect,
// not with the current settings. Otherwise the settings and the mapped device for the COM name go
// to the link before it opens, and a failure is recorded for LinkFailureText.
bool CControllerSession::OpenLink() {
    if (link_.IsLinkOpen()) {
        return true;
    }
    if (link_.IsLost()) {
        // Held open by its owner: the same port as before, whatever the settings say now.
        TryReconnect();
        return link_.IsLinkOpen();
    }
    link_.SetSettings(settings_);
    link_.SetPortName(DeviceForPort(settings_.PortName()));
    openFailed_ = !link_.OpenLink();
    if (openFailed_) {
        return false;
    }
    // Once the port is open, the link's own answer about RTS replaces the guess from
    // ExpectsRtsSwitching.
    switchesRts_ = link_.SwitchesRts();
    SetOnline(true);
    return true;
}

// A lost link counts as open here, so closing also releases a port held after a loss and stops its
// reconnect attempts.
void CControllerSession::CloseLink() {
    if (!link_.IsLinkOpen() && !link_.IsLost()) {
        return;
    }
    reconnect_.stop();
    link_.CloseLink();
    SetOnline(false);
}

// Also true while lost, because the link still holds the port. LinkBorrow therefore neither
// reopens nor closes a lost link.
bool CControllerSession::IsLinkOpen() const {
    return link_.IsLinkOpen() || link_.IsLost();
}

// A loss comes before an earlier open failure; with neither, the text is empty.
QString CControllerSession::LinkFailureText() const {
    if (link_.IsLost()) {
        return LinkLostText();
    }
    return openFailed_ ? PortNotOpenText() : QString();
}

// Emits linkOpenChanged only on a real change, so repeated SetOnline(true) from OpenLink and
// TryReconnect gives a single signal.
void CControllerSession::SetOnline(bool online) {
    if (online != online_) {
        online_ = online;
        Q_EMIT linkOpenChanged(online);
    }
}

void CControllerSession::OnLinkLost() {
    // The link and whoever saw its requests fail may both post the loss: it is said once.
    const unsigned losses = link_.Losses();
    if (losses == lossesSaid_) {
        return;
    }
    lossesSaid_ = losses;
    // Online follows whether the link is still open, and the reconnect timer runs only while the
    // link holds the port as lost.
    SetOnline(link_.IsLinkOpen());
    Q_EMIT linkLost(LinkLostText());
    if (link_.IsLost()) {
        reconnect_.start();
    }
}

// Called by the timer and by OpenLink. If the link was closed in the meantime, it stops its timer.
// If the reopen fails, it returns and leaves the timer running. On success it stops the timer,
// reads RTS from the link, goes online and clears the shown messages.
void CControllerSession::TryReconnect() {
    if (!link_.IsLinkOpen() && !link_.IsLost()) {
        reconnect_.stop();  // its owner has closed it meanwhile
        return;
    }
    // A request may have opened it already; otherwise the port is tried once more.
    if (!link_.IsLinkOpen() && !link_.ReopenLost()) {
        return;
    }
    reconnect_.stop();
    switchesRts_ = link_.SwitchesRts();
    SetOnline(true);
    Q_EMIT messagesCleared();
}

void CControllerSession::ShowProgress(const QString& text, int range) {
    ShowProgressOver(progressOver_, text, range);
}

// Every progress call does nothing while no progress window is set; ShowProgress shows over
// progressOver_.
void CControllerSession::ShowProgressOver(QWidget* over, const QString& text, int range) {
    if (progressWindow_ != nullptr) {
        progressWindow_->ShowProgress(over, text, range);
    }
}

void CControllerSession::UpdateProgress(const QString& text, int position) {
    if (progressWindow_ != nullptr) {
        progressWindow_->UpdateProgress(text, position);
    }
}

void CControllerSession::CloseProgress() {
    if (progressWindow_ != nullptr) {
        progressWindow_->CloseProgress();
    }
}

void CControllerSession::PostCommError(int code) {
    link_.PostCommError(code);
}

void CControllerSession::PostClearMessage() {
    link_.PostClearMessage();
}

int CControllerSession::GetAddress() const {
    return settings_.address;
}

// Only enableWait changes, and only that key is saved, so the other settings stay as they are.
void CControllerSession::SetEnableWait(int ms) {
    LinkSettings changed = settings_;
    changed.enableWait = ms;
    ApplySettings(changed, {QStringLiteral("EnableWait")});
}

// Without a timingQuestion_ handler the answer is false and `values` is left untouched.
bool CControllerSession::AskTimingAdjustment(TimingAdjustment* values) {
    return timingQuestion_ ? timingQuestion_(timingBounds, values) : false;
}

// Link messages arrive as events numbered from kAppMessageBase up, and lower types go to QObject.
// Each known message becomes one signal carrying its LParam. Status and alarm keep only the low
// byte, so LParam 0x1A5 gives 0xA5. Unknown numbers are dropped.
void CControllerSession::customEvent(QEvent* event) {
    if (event->type() == kRequestDoneEvent) {
        return;  // it has woken the waiting loop: nothing else to do
    }
    const int message = static_cast<int>(event->type());
    if (message < kAppMessageBase) {
        QObject::customEvent(event);
        return;
    }
    const auto lParam = static_cast<CMessageEvent*>(event)->LParam();
    switch (message) {
        case UM_STATUS:
            Q_EMIT statusReceived(static_cast<int>(lParam & 0xFF));
            break;
        case UM_IO_STATUS:
            Q_EMIT ioStatusReceived(static_cast<int>(lParam));
            break;
        case UM_POSITION:
            Q_EMIT positionReceived(static_cast<int>(lParam));
            break;
        case UM_ALARM:
            Q_EMIT alarmReceived(static_cast<int>(lParam & 0xFF));
            break;
        case UM_COMM_ERROR:
            // A device-gone code is not passed on as a comm error. OnLinkLost handles it instead,
            // reporting the loss once and starting reconnect attempts.
            if (lParam == kLinkDeviceGone) {
                OnLinkLost();
            } else {
                Q_EMIT commErrorReceived(static_cast<int>(lParam));
            }
            break;
        case UM_CLEAR_MESSAGE:
            Q_EMIT messagesCleared();
            break;
        default:
            break;
    }
}

// ---- The controller
// ------------------------------------------------------------------------------

CControllerSession::LinkBorrow::LinkBorrow(CControllerSession& session) : session_(session) {
    // Polling stops before the port is opened, so polls do not mix with the borrower's commands.
    // The open state is noted so the destructor closes only a link this borrow opened.
    wasPolling_ = session_.link_.IsPolling();
    session_.SetPolling(false);
    wasOpen_ = session_.IsLinkOpen();
    open_ = wasOpen_ || session_.OpenLink();
}

// Undoes the constructor in reverse order: first closes a link opened by this borrow, then sets
// polling back to what it was.
CControllerSession::LinkBorrow::~LinkBorrow() {
    if (!wasOpen_) {
        session_.CloseLink();
    }
    session_.SetPolling(wasPolling_);
}

// A nonzero link result is posted with PostCommError and returned as it is. Otherwise the answer
// is judged by its status byte, so `reply` must hold at least three bytes.
int CControllerSession::RequestCommand(std::uint8_t command, const std::uint8_t* payload,
                                       int payloadLength, std::uint8_t* reply,
                                       int replyDataLength) {
    const int result = Request(command, payload, payloadLength, reply, replyDataLength);
    if (result != 0) {
        PostCommError(result);
        return result;
    }
    // A controller that refuses the command answers with the command-error bit (or still asks
    // for a resend after the last one), sends no data and has changed nothing.
    return (reply[2] & (STATUS_COMMAND_ERROR | STATUS_RESEND)) != 0 ? kCommandRefused : 0;
}

namespace {

// One command without reply data on a borrowed link, after keeping what it replaces: 0, the link
// error code (posted), kCommandRefused, kPortNotOpen, or the keep's refusal (`keep` says why).
int RunMaintenanceCommand(CControllerSession& session, IPrompts* prompts, WriteKind kind,
                          KeepOutcome* keep, std::uint8_t command, const std::uint8_t* payload,
                          int payloadLength) {
    // The borrow lasts to the end of the function, so the keep and the command share one opening,
    // and polling resumes only after the reply.
    CControllerSession::LinkBorrow link(session);
    if (!link.IsOpen()) {
        return CControllerSession::kPortNotOpen;
    }
    // The intent marks parameters or points to match the kind: InitPoints sets points only, and
    // InitParameters sets parameters only.
    WriteIntent intent;
    intent.kind = kind;
    intent.parameters = kind == WriteKind::InitParameters;
    intent.points = kind == WriteKind::InitPoints;
    *keep = KeepBeforeWrite(session, prompts, intent);
    if (keep->result == KeepResult::Declined) {
        return CControllerSession::kWriteDeclined;
    }
    if (keep->result == KeepResult::Failed) {
        return CControllerSession::kSnapshotFailed;
    }
    // Earlier messages are cleared just before the command, so any error shown afterwards belongs
    // to it.
    session.PostClearMessage();
    std::array<std::uint8_t, 4> reply{};
    return session.RequestCommand(command, payload, payloadLength, reply.data(), 0);
}

}  // namespace

// snapshotFailure_ takes the keep's reason even on success, so FailureText for kWriteDeclined or
// kSnapshotFailed always reports the latest reset.
int CControllerSession::ResetPoints(IPrompts* prompts) {
    KeepOutcome keep;
    const int result = RunMaintenanceCommand(*this, prompts, WriteKind::InitPoints, &keep,
                                             CMD_INIT_POINTS, nullptr, 0);
    snapshotFailure_ = keep.reason;
    return result;
}

int CControllerSession::ResetParameters(qint32 code, IPrompts* prompts) {
    // The code goes out low byte first, so 0x1234 sends 0x34 then 0x12. Bits above the low 16 are
    // dropped.
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(code & 0xFF),
                                     static_cast<std::uint8_t>((code >> 8) & 0xFF)};
    KeepOutcome keep;
    const int result = RunMaintenanceCommand(*this, prompts, WriteKind::InitParameters, &keep,
                                             CMD_INIT_PARAMS, payload, sizeof payload);
    snapshotFailure_ = keep.reason;
    return result;
}

// Session codes get their own text, and the keep refusals reuse the reason stored by the last
// reset. Any other code is treated as a link error and gets the link's text.
QString CControllerSession::FailureText(int code) const {
    switch (code) {
        case kCommandRefused:
            return QStringLiteral("コントローラがコマンドを受け付けませんでした。");
        case kPortNotOpen:
            return PortNotOpenText();
        case kWriteDeclined:
        case kSnapshotFailed:
            return snapshotFailure_;
        case kLinkDeviceGone:
            return LinkLostText();
        default:
            return CCommLink::ErrorText(code);
    }
}

QString CControllerSession::PortNotOpenText() const {
    return WithOpenFailure(
        QStringLiteral("通信ポート %1 が開けません。").arg(settings_.PortName()));
}

QString CControllerSession::LinkLostText() const {
    return CCommLink::DeviceLostText(settings_.PortName());
}

// While the link is open, only the text is given. Otherwise the link's last open-failure reason is
// added on its own line, when there is one.
QString CControllerSession::WithOpenFailure(const QString& text) const {
    if (link_.IsLinkOpen()) {
        return text;
    }
    const QString reason = link_.LastOpenFailureText();
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

// Emits on every call, even when the state has not changed.
void CControllerSession::SetDetectedState(int state) {
    detectedState_ = state;
    Q_EMIT detectedStateChanged(state);
}

// An address outside 0..kAddressCount-1 is ignored with no signal. Nothing is saved here;
// SetAddressAndSave adds the saving.
void CControllerSession::SetAddress(int address) {
    if (address < 0 || address >= kAddressCount) {
        return;
    }
    settings_.address = address;
    link_.SetAddress(address);
    Q_EMIT addressChanged(address);
}

void CControllerSession::SetAddressAndSave(int address) {
    SetAddress(address);
    SaveSetting(QLatin1String(kAddressKey), settings_.address);
}

// ---- Settings
// --------------------------------------------------------------------------------------

void CControllerSession::SaveSetting(const QString& key, int value) {
    // With persistence off, nothing is written, so a session can change settings for the current
    // run only.
    if (persistSettings_) {
        LinkSettings::SaveValue(key, value);
    }
}

// The whole settings struct goes to the link, but only the named keys are saved. For example, keys
// {"EnableWait"} writes EnableWait alone even if the port changed too. RTS is guessed again only
// while the link is closed, since an open link has already reported it.
void CControllerSession::ApplySettings(const LinkSettings& settings, const QStringList& keys) {
    const int oldAddress = settings_.address;
    settings_ = settings;
    link_.SetSettings(settings_);
    // Pairs each saved key with its int member through a pointer to member, so the loop below can
    // read settings_.*member for each key listed.
    struct Field {
        const char* key;
        int LinkSettings::*member;
    };
    static constexpr Field kFields[] = {
        {"Port", &LinkSettings::port},           {"Baud", &LinkSettings::baud},
        {"TXTimeout", &LinkSettings::txTimeout}, {"RXTimeout", &LinkSettings::rxTimeout},
        {"CMDWait", &LinkSettings::cmdWait},     {"RetryMax", &LinkSettings::retryMax},
        {"ResendMax", &LinkSettings::resendMax}, {"EnableWait", &LinkSettings::enableWait},
        {"Address", &LinkSettings::address},
    };
    for (const Field& f : kFields) {
        if (keys.contains(QLatin1String(f.key))) {
            SaveSetting(QLatin1String(f.key), settings_.*f.member);
        }
    }
    if (settings_.address != oldAddress) {
        Q_EMIT addressChanged(settings_.address);
    }
    if (!link_.IsLinkOpen()) {
        switchesRts_ = ExpectsRtsSwitching();
    }
}

// Names are stored upper-cased so DeviceForPort finds them whatever case a caller uses; this
// mapping is never saved.
void CControllerSession::SetPortDevice(const QString& comName, const QString& device) {
    portDevices_.insert(comName.toUpper(), device);
    if (!link_.IsLinkOpen()) {
        switchesRts_ = ExpectsRtsSwitching();
    }
}

// The trimmed device is saved when persistence is on, even when blank. A blank device removes this
// run's mapping, and a non-blank one replaces it under the upper-cased COM name.
void CControllerSession::MapPort(const QString& comName, const QString& device) {
    const QString trimmed = device.trimmed();
    if (persistSettings_) {
        SavePortDevice(comName, trimmed);
    }
    if (trimmed.isEmpty()) {
        portDevices_.remove(comName.toUpper());
        if (!persistSettings_) {
            // This run's default, without the saved mapping.
            portDevices_.insert(comName.toUpper(), DevicePathForPort(comName));
        }
    } else {
        portDevices_.insert(comName.toUpper(), trimmed);
    }
    if (!link_.IsLinkOpen()) {
        switchesRts_ = ExpectsRtsSwitching();
    }
}

bool CControllerSession::ExpectsRtsSwitching() const {
    // Until the port opens and says, a serial port is taken to have RTS; a network line has none
    // (the device server drives the bus direction).
    return !settings_.kernelRs485 &&
           !platform::IsNetworkLinePath(DeviceForPort(settings_.PortName()).toStdString());
}

// Falls back to DevicePathForPort when the COM name has no mapping. A mapping stored for "COM3" is
// found for "com3".
QString CControllerSession::DeviceForPort(const QString& comName) const {
    const auto it = portDevices_.constFind(comName.toUpper());
    return it != portDevices_.cend() ? it.value() : DevicePathForPort(comName);
}

// Index 0 and 1 pick the first two speeds; any other index, negatives included, means the third.
int CControllerSession::JogSpeed(int index) const {
    switch (index) {
        case 0:
            return settings_.jogSpeed1;
        case 1:
            return settings_.jogSpeed2;
        default:
            return settings_.jogSpeed3;
    }
}

// Uses the same index rule as JogSpeed and changes only memory until SaveJogSpeeds runs.
void CControllerSession::SetJogSpeed(int index, int value) {
    switch (index) {
        case 0:
            settings_.jogSpeed1 = value;
            break;
        case 1:
            settings_.jogSpeed2 = value;
            break;
        default:
            settings_.jogSpeed3 = value;
            break;
    }
}

// Writes all three speeds together, and only when persistence is on.
void CControllerSession::SaveJogSpeeds() {
    SaveSetting(QStringLiteral("JogSpeed1"), settings_.jogSpeed1);
    SaveSetting(QStringLiteral("JogSpeed2"), settings_.jogSpeed2);
    SaveSetting(QStringLiteral("JogSpeed3"), settings_.jogSpeed3);
}

}  // namespace krn
