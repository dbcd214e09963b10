#include "link/commlink.h"

#include <algorithm>
#include <cstring>

#include "link/commands.h"
#include "link/linksettings.h"
#include "platform/netline.h"

namespace krn {

CCommLink::CCommLink(IMessageSink* sink) : sink_(sink) {}

CCommLink::~CCommLink() {
    CloseLink();
}

bool CCommLink::SetSink(IMessageSink* sink) {
    std::lock_guard lock(mutex_);
    if (open_) {
        return false;
    }
    sink_ = sink;
    return true;
}

void CCommLink::SetFrameObserver(IFrameObserver* observer) {
    std::lock_guard lock(observerMutex_);
    observer_ = observer;
    observed_.store(observer != nullptr, std::memory_order_relaxed);
}

void CCommLink::SetSettings(const LinkSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    portName_ = settings.PortName();
    baudRate_ = settings.BaudRate();
}

LinkSettings CCommLink::Settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void CCommLink::SetPortName(const QString& name) {
    std::lock_guard lock(mutex_);
    portName_ = name;
}

QString CCommLink::PortName() const {
    std::lock_guard lock(mutex_);
    return portName_;
}

void CCommLink::SetBaudRate(int baud) {
    std::lock_guard lock(mutex_);
    baudRate_ = baud;
}

int CCommLink::BaudRate() const {
    std::lock_guard lock(mutex_);
    return baudRate_;
}

void CCommLink::SetAddress(int address) {
    std::lock_guard lock(mutex_);
    settings_.address = address;
}

void CCommLink::SetOwnAddressOnly(bool on) {
    std::lock_guard lock(mutex_);
    ownAddressOnly_ = on;
}

int CCommLink::Address() const {
    std::lock_guard lock(mutex_);
    return settings_.address;
}

bool CCommLink::OpenLink() {
    std::lock_guard opening(openMutex_);
    return OpenLinkLocked();
}

bool CCommLink::ReopenLost() {
    std::lock_guard opening(openMutex_);
    if (open_) {
        return true;
    }
    return lost_ && OpenLinkLocked();
}

void CCommLink::JoinEnded() {
    // A thread that ended after a loss has closed the port itself, or is just doing so.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

bool CCommLink::OpenLinkLocked() {
    if (open_) {
        return true;
    }
    JoinEnded();
    QString port;
    int baud = 0;
    ControlTimings timings;
    {
        std::lock_guard lock(mutex_);
        port = portName_;
        baud = baudRate_;
        timings.txTimeoutMs = settings_.txTimeout;
        timings.rxTimeoutMs = settings_.rxTimeout;
        timings.enableWaitMs = settings_.enableWait;
        timings.kernelRs485 = settings_.kernelRs485;
    }
    if (control_.Open(port, baud, timings) == 0) {
        return false;
    }
    switchesRts_ = control_.Port().SwitchesRts();
    std::lock_guard lock(mutex_);
    run_ = true;
    lostToClose_ = false;
    pollDue_ = Clock::now();
    watchDue_ = pollDue_;
    thread_ = std::thread(&CCommLink::ThreadMain, this);
    threadId_ = thread_.get_id();
    open_ = true;
    lost_ = false;
    return true;
}

void CCommLink::CloseLink() {
    std::lock_guard opening(openMutex_);
    lost_ = false;
    {
        std::unique_lock lock(mutex_);
        if (!open_) {
            lock.unlock();
            JoinEnded();
            return;
        }
        // From here on new requests get -7; the one under way ends at once with kLinkCancelled,
        // whatever the controller does, and the thread ends.
        open_ = false;
        run_ = false;
    }
    control_.Cancel();
    work_.notify_all();
    thread_.join();
    {
        std::unique_lock lock(mutex_);
        // A request on its caller's thread ends at once, cancelled; the port closes after it.
        ++lineWaiters_;
        work_.wait(lock, [&] { return !lineBusy_; });
        --lineWaiters_;
        threadId_ = {};
        // Never taken up: their submitters return -7 instead of waiting for ever.
        FailQueuedLocked(kLinkClosed);
    }
    control_.Close();
}

QString CCommLink::LastOpenError() const {
    // A request on another thread may be opening the port again just now.
    std::lock_guard opening(openMutex_);
    return control_.LastOpenError();
}

QString CCommLink::LastOpenFailureText() const {
    std::lock_guard opening(openMutex_);
    return control_.LastOpenFailureText();
}

void CCommLink::SetPolling(bool on) {
    {
        std::lock_guard lock(mutex_);
        polling_ = on;
    }
    WakeThread();
}

void CCommLink::WakeThread() {
    work_.notify_all();
    // A thread that waits on the line itself is woken there (a stray wake only makes its next
    // wait on the line start again).
    if (watching_.load()) {
        control_.Port().Wake();
    }
}

bool CCommLink::IsPolling() const {
    std::lock_guard lock(mutex_);
    return polling_;
}

int CCommLink::LastResult() const {
    std::lock_guard lock(mutex_);
    return lastResult_;
}

std::uint8_t CCommLink::LastStatus() const {
    std::lock_guard lock(mutex_);
    return lastStatus_;
}

CCommLink::TicketPtr CCommLink::MakeTicket(std::uint8_t command, const std::uint8_t* payload,
                                           int payloadLength, int replyDataLength, bool urgent,
                                           std::function<void()> onDone, int* refused) {
    auto ticket = std::make_shared<Ticket>();
    ticket->onDone_ = std::move(onDone);
    if (!Frameable(payload, payloadLength, replyDataLength)) {
        *refused = kLinkSendError;  // nothing is sent
        return ticket;
    }
    ticket->command_ = command;
    if (payloadLength > 0) {
        std::memcpy(ticket->payload_.data(), payload, static_cast<std::size_t>(payloadLength));
    }
    ticket->payloadLength_ = payloadLength;
    ticket->replyDataLength_ = replyDataLength;
    ticket->urgent_ = urgent;
    *refused = Enqueue(ticket);
    return ticket;
}

int CCommLink::Enqueue(const TicketPtr& ticket) {
    // After a loss the next request opens the port again: the device may be back.
    if (!open_ && lost_ && !ReopenLost() && lost_) {
        return kLinkDeviceGone;
    }
    {
        std::lock_guard lock(mutex_);
        if (!open_) {
            return kLinkClosed;
        }
        if (std::this_thread::get_id() == threadId_) {
            return kLinkSendError;  // the link's own thread would wait for itself
        }
        auto place = queue_.end();
        if (ticket->urgent_) {
            place = std::find_if(queue_.begin(), queue_.end(),
                                 [](const TicketPtr& queued) { return !queued->urgent_; });
        }
        queue_.insert(place, ticket);
        queued_.store(static_cast<int>(queue_.size()), std::memory_order_relaxed);
    }
    // Notified without the lock held, so that the thread does not wake only to wait for it.
    WakeThread();
    return kLinkOk;
}

void CCommLink::CompleteLocked(Ticket& ticket, int result) {
    ticket.result_ = result;
    ticket.done_.store(true, std::memory_order_release);
    done_.notify_all();
    if (ticket.onDone_) {
        ticket.onDone_();
    }
}

void CCommLink::FailQueuedLocked(int result) {
    std::deque<TicketPtr> queued;
    queued.swap(queue_);
    queued_.store(0, std::memory_order_relaxed);
    for (const TicketPtr& ticket : queued) {
        ticket->reply_[2] |= STATUS_COMM_ERROR;
        CompleteLocked(*ticket, result);
    }
}

std::shared_ptr<const CCommLink::Ticket> CCommLink::Submit(std::uint8_t command,
                                                           const std::uint8_t* payload,
                                                           int payloadLength, int replyDataLength,
                                                           bool urgent,
                                                           std::function<void()> onDone) {
    int refused = kLinkOk;
    TicketPtr ticket = MakeTicket(command, payload, payloadLength, replyDataLength, urgent,
                                  std::move(onDone), &refused);
    if (refused != kLinkOk) {
        std::lock_guard lock(mutex_);
        CompleteLocked(*ticket, refused);
    }
    return ticket;
}

int CCommLink::WaitFor(const TicketPtr& ticket, std::uint8_t* reply) {
    {
        std::unique_lock lock(mutex_);
        // Done comes from the thread, or from the closing when the thread ended before taking
        // the request up.
        done_.wait(lock, [&] { return ticket->Done(); });
    }
    std::memcpy(reply, ticket->reply_.data(),
                static_cast<std::size_t>(ticket->replyDataLength_ + kFrameOverhead));
    return ticket->result_;
}

int CCommLink::Request(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                       std::uint8_t* reply, int replyDataLength) {
    return Call(command, payload, payloadLength, reply, replyDataLength, false);
}

int CCommLink::RequestUrgent(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                             std::uint8_t* reply, int replyDataLength) {
    return Call(command, payload, payloadLength, reply, replyDataLength, true);
}

int CCommLink::Call(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                    std::uint8_t* reply, int replyDataLength, bool urgent) {
    if (reply == nullptr) {
        return kLinkSendError;
    }
    int result = kLinkOk;
    if (TryDirect(command, payload, payloadLength, reply, replyDataLength, &result)) {
        return result;
    }
    const TicketPtr ticket =
        MakeTicket(command, payload, payloadLength, replyDataLength, urgent, {}, &result);
    return result != kLinkOk ? result : WaitFor(ticket, reply);
}

bool CCommLink::TryDirect(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                          std::uint8_t* reply, int replyDataLength, int* result) {
    if (!Frameable(payload, payloadLength, replyDataLength)) {
        return false;  // the queue refuses it
    }
    RequestSettings settings;
    {
        std::lock_guard lock(mutex_);
        if (!open_ || lineBusy_ || watching_ || !queue_.empty() ||
            std::this_thread::get_id() == threadId_) {
            return false;
        }
        lineBusy_ = true;
        settings = RequestSettingsLocked();
    }
    *result = Execute(command, payload, payloadLength, reply, replyDataLength, settings);
    PostFailure(*result);
    std::lock_guard lock(mutex_);
    FinishRequestLocked(*result, reply[2]);
    lineBusy_ = false;
    ++lineFreed_;
    if (lineWaiters_ > 0) {
        // Under the lock: once the line is free, a closing may end the link and the link itself.
        work_.notify_all();
    }
    return true;
}

bool CCommLink::Frameable(const std::uint8_t* payload, int payloadLength, int replyDataLength) {
    return payloadLength >= 0 && payloadLength <= kMaxPayload &&
           (payloadLength == 0 || payload != nullptr) && replyDataLength >= 0 &&
           replyDataLength <= kMaxReplyData;
}

void CCommLink::PostFailure(int result) {
    // A request cut off by the closing is its submitter's to report, not the windows'; a loss is
    // said once, when the link has closed.
    if (result != kLinkOk && result != kLinkCancelled && result != kLinkDeviceGone) {
        Post(UM_COMM_ERROR, result);
    }
}

void CCommLink::FinishRequestLocked(int result, std::uint8_t status) {
    // Closed before the submitter hears of it, so that it finds the link lost.
    if (control_.Port().Gone()) {
        MarkLostLocked();
    }
    lastResult_ = result;
    lastStatus_ = status;
    pollDue_ = Clock::now() + kPollHoldOff;
    watchDue_ = Clock::now() + kWatchHoldOff;
}

CCommLink::RequestSettings CCommLink::RequestSettingsLocked() const {
    RequestSettings s;
    s.address = settings_.address;
    s.cmdWaitMs = settings_.cmdWait;
    s.retryMax = std::max(settings_.retryMax, 0);
    s.resendMax = std::max(settings_.resendMax, 0);
    s.ownAddressOnly = ownAddressOnly_;
    return s;
}

void CCommLink::ThreadMain() {
    // Polling may start at once; after a request it holds off for kPollHoldOff, after a poll
    // cycle it rests for kPollRest, and cycles start at most every kPollPeriod. While a caller runs
    // a request on its own thread (lineBusy_), nothing here touches the line: what needs the line
    // waits until it is free.
    std::unique_lock lock(mutex_);
    // Until the caller's request is done: the next may follow at once, and what the thread wanted
    // to do is looked at again then (a request pushes polling and the watch back).
    const auto waitForLine = [&] {
        ++lineWaiters_;
        const unsigned freed = lineFreed_;
        work_.wait(lock, [&] { return lineFreed_ != freed || !run_; });
        --lineWaiters_;
    };
    while (run_) {
        if (!lineBusy_ && control_.Port().Gone()) {
            MarkLostLocked();
            break;
        }
        if (!queue_.empty()) {
            if (lineBusy_) {
                waitForLine();
                continue;
            }
            const TicketPtr request = queue_.front();
            queue_.pop_front();
            queued_.store(static_cast<int>(queue_.size()), std::memory_order_relaxed);
            const RequestSettings settings = RequestSettingsLocked();
            lineBusy_ = true;
            lock.unlock();
            std::uint8_t* reply = request->reply_.data();
            const int result =
                Execute(request->command_, request->payload_.data(), request->payloadLength_, reply,
                        request->replyDataLength_, settings);
            PostFailure(result);
            lock.lock();
            lineBusy_ = false;
            FinishRequestLocked(result, reply[2]);
            CompleteLocked(*request, result);
            continue;
        }
        if (!polling_) {
            if (Clock::now() < watchDue_) {
                // Requests may come in a row: the line stays free for their callers a moment.
                work_.wait_until(lock, watchDue_,
                                 [&] { return !run_ || !queue_.empty() || polling_; });
                continue;
            }
            if (lineBusy_) {
                waitForLine();
                continue;
            }
            // Nothing to do: the thread waits on the line, which also tells at once when its
            // device goes away. A request, polling or the closing wakes it (WakeThread, Cancel).
            watching_ = true;
            lock.unlock();
            control_.Port().WatchIdle();
            lock.lock();
            watching_ = false;
            continue;
        }
        if (Clock::now() < pollDue_) {
            work_.wait_until(lock, pollDue_, [&] { return !run_ || !queue_.empty() || !polling_; });
            continue;
        }
        if (lineBusy_) {
            waitForLine();
            continue;
        }
        const RequestSettings settings = RequestSettingsLocked();
        lineBusy_ = true;
        lock.unlock();
        const auto cycleStart = Clock::now();
        PollCycle(settings);
        lock.lock();
        lineBusy_ = false;
        pollDue_ = std::max({pollDue_, Clock::now() + kPollRest, cycleStart + kPollPeriod});
    }
    if (!std::exchange(lostToClose_, false)) {
        return;  // the owner closes the port
    }
    // The device went away: nothing more is sent, the port closes now, and the windows hear
    // of it once the link is closed. The thread is joined by the next opening or closing.
    lock.unlock();
    control_.Close();
    Post(UM_COMM_ERROR, kLinkDeviceGone);
}

bool CCommLink::MarkLostLocked() {
    if (!run_) {
        return false;  // the owner is closing the link anyway
    }
    run_ = false;
    open_ = false;
    threadId_ = {};
    // Never taken up: their submitters hear of the loss instead of waiting.
    FailQueuedLocked(kLinkDeviceGone);
    ++losses_;
    lost_ = true;
    lostToClose_ = true;
    work_.notify_all();  // a thread waiting for the line ends and closes the port
    return true;
}

CCommLink::PostBatch::~PostBatch() {
    for (std::size_t i = 0; i < count_; ++i) {
        link_.Post(messages_[i].first, messages_[i].second);
    }
}

void CCommLink::PostBatch::Add(int message, std::intptr_t lParam) {
    if (count_ == messages_.size()) {
        link_.Post(message, lParam);  // more than a cycle says: never, but nothing is lost
        return;
    }
    messages_[count_++] = {message, lParam};
}

void CCommLink::PollCycle(const RequestSettings& settings) {
    std::uint8_t io[kIoStateLength + kFrameOverhead];
    std::uint8_t position[kPositionLength + kFrameOverhead];
    PostBatch batch(*this);
    const int ioResult = Execute(CMD_IO_STATE, nullptr, 0, io, kIoStateLength, settings, &batch);
    if (ioResult == kLinkCancelled || ioResult == kLinkDeviceGone) {
        return;  // the link is closing, or a request goes first: nothing more to read or to say
    }
    if (ioResult == kLinkOk) {
        batch.Add(UM_IO_STATUS, PackIoState(io + 3));
    } else {
        batch.Add(UM_COMM_ERROR, ioResult);
    }
    if (RequestWaiting()) {
        return;  // the position is read in the next cycle
    }
    const int result =
        Execute(CMD_POSITION, nullptr, 0, position, kPositionLength, settings, &batch);
    if (result == kLinkCancelled || result == kLinkDeviceGone) {
        return;
    }
    std::uint8_t status = 0;
    if (result == kLinkOk) {
        status = position[2];
        batch.Add(UM_POSITION, GetLe32(position + 3));
    } else {
        status = static_cast<std::uint8_t>(LastStatus() | STATUS_COMM_ERROR);
        batch.Add(UM_COMM_ERROR, result);
    }
    batch.Add(UM_STATUS, status);
    std::lock_guard lock(mutex_);
    lastStatus_ = status;
    lastResult_ = result;
}

// The request on the line, for CControl: which frames are its reply, and where the others go.
class CCommLink::ReplyCheck : public IReplyFilter {
public:
    ReplyCheck(CCommLink& link, const FrameEvent& sent, bool ownAddressOnly)
        : link_(link), sent_(sent), ownAddressOnly_(ownAddressOnly) {}

    bool Fits(const std::uint8_t* frame, int length) const override {
        return ReplyFitsRequest(sent_.bytes.data(), sent_.length, frame, length, ownAddressOnly_);
    }

    bool TellsDiscarded() const override { return link_.observed_.load(std::memory_order_relaxed); }

    void Discarded(const std::uint8_t* bytes, int length) override {
        if (!TellsDiscarded()) {
            return;
        }
        FrameEvent event = sent_;
        event.timeUs = FrameClockMicros();
        event.elapsedUs = event.timeUs - sent_.timeUs;
        event.direction = FrameDirection::Received;
        event.stale = true;
        event.result = kLinkOk;
        event.length = static_cast<std::uint8_t>(std::clamp(length, 0, kMaxFrameLength));
        std::copy(bytes, bytes + event.length, event.bytes.begin());
        link_.Observe(event);
    }

private:
    CCommLink& link_;
    const FrameEvent& sent_;
    bool ownAddressOnly_;
};

void CCommLink::Observe(const FrameEvent& event) {
    std::lock_guard lock(observerMutex_);
    if (observer_ != nullptr) {
        observer_->OnFrame(event);
    }
}

int CCommLink::Transact(const std::uint8_t* frame, int frameLength, std::uint8_t* reply,
                        int replySize, const FrameTag& tag, bool ownAddressOnly) {
    FrameEvent event;
    event.address = frame[1];
    event.command = frame[2];
    event.attempt = static_cast<std::uint8_t>(std::min(tag.attempt, 255));
    event.resend = static_cast<std::uint8_t>(std::min(tag.resend, 255));
    event.poll = tag.poll;
    event.alarmQuery = tag.alarmQuery;
    event.replySize = static_cast<std::uint8_t>(replySize);
    event.length = static_cast<std::uint8_t>(frameLength);
    std::copy(frame, frame + frameLength, event.bytes.begin());
    event.timeUs = FrameClockMicros();
    ReplyCheck check(*this, event, ownAddressOnly);
    // Bytes drained after a failed exchange are told before the request that follows them.
    if (!control_.Drain(&check)) {
        return kLinkCancelled;
    }
    const std::int64_t sentUs = FrameClockMicros();
    event.timeUs = sentUs;
    if (!observed_.load(std::memory_order_relaxed)) {
        return control_.Transact(frame, frameLength, reply, replySize, nullptr, &check);
    }
    Observe(event);

    ReceivedBytes received;
    const int result = control_.Transact(frame, frameLength, reply, replySize, &received, &check);

    FrameEvent outcome = event;
    outcome.timeUs = FrameClockMicros();
    outcome.elapsedUs = outcome.timeUs - sentUs;
    outcome.direction = FrameDirection::Received;
    outcome.result = static_cast<std::int8_t>(result);
    outcome.length = static_cast<std::uint8_t>(received.length);
    std::copy(received.bytes, received.bytes + received.length, outcome.bytes.begin());
    Observe(outcome);
    return result;
}

int CCommLink::Execute(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                       std::uint8_t* reply, int replyDataLength, const RequestSettings& settings,
                       PostBatch* batch) {
    const bool poll = batch != nullptr;
    const auto address = static_cast<std::uint8_t>(settings.address);
    std::uint8_t frame[kMaxFrameLength];
    const int frameLength = payloadLength + kFrameOverhead;
    frame[0] = static_cast<std::uint8_t>(frameLength);
    frame[1] = address;
    frame[2] = command;
    if (payloadLength > 0) {
        std::memcpy(frame + 3, payload, static_cast<std::size_t>(payloadLength));
    }
    frame[frameLength - 1] = CControl::CheckSum(frame, frameLength - 1);
    const int replySize = replyDataLength + kFrameOverhead;

    int result = kLinkSendError;
    std::uint8_t status = 0;
    for (int pass = 0; pass <= settings.resendMax; ++pass) {
        for (int attempt = 0; attempt <= settings.retryMax; ++attempt) {
            // Cleared for every attempt, so that what a reply does not carry reads as 0 and
            // nothing of an earlier, longer reply survives.
            std::memset(reply, 0, static_cast<std::size_t>(replySize));
            result = Transact(frame, frameLength, reply, replySize,
                              FrameTag{poll, false, attempt + 1, pass}, settings.ownAddressOnly);
            if (control_.Port().Gone()) {
                // No retry, no resend, no rest: the device is not there to answer.
                reply[2] |= STATUS_COMM_ERROR;
                return kLinkDeviceGone;
            }
            // A reply that came keeps its result even when the closing cuts the rest short.
            const bool rested = result != kLinkCancelled && control_.Rest(settings.cmdWaitMs);
            if (result != kLinkOk && !rested) {
                reply[2] |= STATUS_COMM_ERROR;
                return kLinkCancelled;
            }
            if (result == kLinkOk) {
                // A reply with fewer data bytes than asked for puts its checksum where data was
                // expected; clear it so that the missing data reads as 0, not as the checksum.
                const int length = reply[0];
                if (length < replySize) {
                    reply[length - 1] = 0;
                }
                break;
            }
            if (poll && RequestWaiting()) {
                // A poll gives way to a request between its tries: the user's command does
                // not wait for a silent controller's every retry.
                reply[2] |= STATUS_COMM_ERROR;
                return kLinkCancelled;
            }
        }
        status = reply[2];
        if (result != kLinkOk) {
            // OR, not add: a status that already carries the bit must keep it.
            status |= STATUS_COMM_ERROR;
            reply[2] = status;
        }
        if ((status & kFinalStatusMask) != 0 || (status & STATUS_RESEND) == 0) {
            break;
        }
    }

    if ((status & STATUS_ALARM_CODE) != 0) {
        std::uint8_t query[kFrameOverhead] = {kFrameOverhead, address, CMD_ALARM_CODE, 0};
        query[3] = CControl::CheckSum(query, 3);
        std::uint8_t alarm[1 + kFrameOverhead] = {};
        result = Transact(query, kFrameOverhead, alarm, sizeof alarm, FrameTag{poll, true, 1, 0},
                          settings.ownAddressOnly);
        if (control_.Port().Gone()) {
            reply[2] |= STATUS_COMM_ERROR;
            return kLinkDeviceGone;
        }
        if (result == kLinkCancelled) {
            reply[2] |= STATUS_COMM_ERROR;
            return kLinkCancelled;
        }
        control_.Rest(settings.cmdWaitMs);
        if (result != kLinkOk) {
            reply[2] = static_cast<std::uint8_t>(alarm[2] | STATUS_COMM_ERROR);
        }
        if (batch != nullptr) {
            batch->Add(UM_ALARM, alarm[3]);
        } else {
            Post(UM_ALARM, alarm[3]);
        }
    }
    return result;
}

void CCommLink::Post(int message, std::intptr_t lParam) {
    if (IMessageSink* sink = sink_.load()) {
        sink->Post(message, lParam);
    }
}

void CCommLink::PostCommError(int code) {
    Post(UM_COMM_ERROR, code);
}

void CCommLink::PostClearMessage() {
    Post(UM_CLEAR_MESSAGE, 0);
}

QString CCommLink::ResultText(int code) const {
    return code == kLinkDeviceGone ? DeviceLostText(PortName()) : ErrorText(code);
}

QString CCommLink::DeviceLostText(const QString& port) {
    const QString device = DevicePathForPort(port);
    if (platform::IsNetworkLinePath(device.toStdString())) {
        // The connection to a device server ended: the server, the network or a firewall.
        const QString name = device == port ? port : QStringLiteral("%1 (%2)").arg(port, device);
        return QStringLiteral(
                   "通信ポート %1 "
                   "の接続が切れました。デバイスサーバとネットワークを確認して下さい。"
                   "次の操作で接続し直します。")
            .arg(name);
    }
    return QStringLiteral("通信ポート %1 が切断されました。アダプタの接続を確認して下さい。")
        .arg(port);
}

QString CCommLink::ErrorText(int code) {
    switch (code) {
        case kLinkSendError:
            return QStringLiteral("送信タイムアウトエラーが発生しました。");
        case kLinkReceiveTimeout:
            return QStringLiteral("受信タイムアウトエラーが発生しました。");
        case kLinkLengthError:
            return QStringLiteral("受信データ長エラーが発生しました。");
        case kLinkChecksumError:
            return QStringLiteral("チェックサムエラーが発生しました。");
        case kLinkThreadTimeout:
            return QStringLiteral("スレッドタイムアウトが発生しました。");
        case kLinkCancelled:
            return QStringLiteral("通信が中断されました。");
        case kLinkDeviceGone:
            return QStringLiteral("通信ポートが切断されました。アダプタの接続を確認して下さい。");
        default:
            return QStringLiteral("ERROR %1").arg(code);
    }
}

}  // namespace krn
