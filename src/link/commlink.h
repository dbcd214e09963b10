// CCommLink: the communication thread and the request interface. The link owns one thread while
// it is open. Other threads hand commands to it with Request, which waits for the result, or with
// Submit, which does not (a window's thread, which must keep painting); they take their turns in
// a queue that motion stops jump. A command is framed, sent with retries and resends, and
// followed by a question for the alarm code when the controller signals one. While idle with
// polling on, the thread reads the I/O state and the position over and over. Results reach the
// windows as messages posted to the sink.
//
// One party is on the line at a time. A Request that finds the line free (no poll cycle under
// way, nobody queued, the thread not watching the line) runs its transaction on the caller's own
// thread, which then waits in poll() for its reply itself: no hand-over to the link's thread and
// back. Otherwise it is queued, and the link's thread runs it when its turn comes.
//
// Nothing here spins: the thread sleeps on a condition variable until a request arrives, polling
// is due, the line comes free or the link closes (with polling off and nothing asked for a
// moment, it sleeps on the line itself, which also tells it when the device goes away), and a
// submitter sleeps until its request is done.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "link/control.h"
#include "link/frameobserver.h"
#include "link/linksettings.h"
#include "link/messages.h"
#include "link/requester.h"

namespace krn {

class CCommLink : public IFrameSource, public IRequester {
public:
    // After a request, polling waits this long before it resumes, so that a caller with several
    // requests in a row gets the line back first.
    static constexpr std::chrono::milliseconds kPollHoldOff{10};
    // Rest between two poll cycles. A request cuts it short.
    static constexpr std::chrono::milliseconds kPollRest{3};
    // A poll cycle starts at most this often (100 a second), which a screen cannot outrun. The
    // bytes of a cycle alone take 26 ms on the wire at 9600 bit/s and 7 ms at 38400 bit/s, and the
    // controller waits its COMMTIMING before each reply: only one at 38400 bit/s with a COMMTIMING
    // under 2 ms, or the virtual one that answers at once, could be asked faster.
    static constexpr std::chrono::milliseconds kPollPeriod{10};
    // With polling off, the thread starts watching the line this long after the last request,
    // so that a caller with requests in a row finds the line free.
    static constexpr std::chrono::milliseconds kWatchHoldOff{20};
    // The largest payload and reply data a frame can carry.
    static constexpr int kMaxPayload = kMaxFrameLength - kFrameOverhead;
    static constexpr int kMaxReplyData = kMaxFrameLength - kFrameOverhead;
    // Position reads of WaitMotionEnd while the controller still reports an operation.
    static constexpr int kMotionEndReads = krn::kMotionEndReads;

    // `sink` receives every message of the thread and of PostCommError / PostClearMessage; it
    // must outlive the link. Settings start at their defaults (see SetSettings).
    explicit CCommLink(IMessageSink* sink);
    ~CCommLink() override;
    CCommLink(const CCommLink&) = delete;
    CCommLink& operator=(const CCommLink&) = delete;

    // Replaces the sink; refused (false) while the link is open.
    bool SetSink(IMessageSink* sink);

    // Hands every frame sent and every reply received (or failed) to `observer` on the thread on
    // the line (see IFrameObserver), at any time, open or closed; nullptr stops it. Once this
    // returns, the previous observer is no longer called and may go. The observer must outlive its
    // use here. Without one the link pays a single flag test per transaction.
    void SetFrameObserver(IFrameObserver* observer) override;

    // ---- Settings ----
    // Takes all values and derives the port name and baud rate from Port and Baud. Port, Baud,
    // TXTimeout, RXTimeout and EnableWait take effect at the next OpenLink; CMDWait, RetryMax,
    // ResendMax and Address at the next request.
    void SetSettings(const LinkSettings& settings);
    LinkSettings Settings() const;
    void SetPortName(const QString& name);  // a COM name or a device path; next OpenLink
    QString PortName() const;
    // ErrorText of `code`, and for a device that went away the text that names this link's port
    // (DeviceLostText).
    QString ResultText(int code) const;
    void SetBaudRate(int baud);  // next OpenLink
    int BaudRate() const;
    void SetAddress(int address);  // next request
    int Address() const;
    // Where the address is the question (a search of the bus, a backup or restore by address),
    // a reply counts only when it carries the address asked for; one that names another address
    // is a late reply of another controller and is discarded like any other late frame. Off by
    // default: a controller need not echo its address. Next request.
    void SetOwnAddressOnly(bool on);

    // ---- Link ----
    // Opens the port and starts the thread; true when the link is open afterwards.
    bool OpenLink();
    // Stops the thread and closes the port at once: a request being executed ends with
    // kLinkCancelled (-6), whatever the controller does; one still waiting returns -7. Called by
    // the link's owner, never from the link's own thread. Also ends a lost link (see IsLost).
    void CloseLink();
    bool IsLinkOpen() const { return open_.load(); }

    // When the port's device goes away while the link is open (an adapter pulled out), the link
    // closes itself at once: polling ends, the request under way and any waiting one return
    // kLinkDeviceGone, and UM_COMM_ERROR with kLinkDeviceGone is posted once, after the close.
    // The link then stays lost until its owner closes it or it opens again: the next Request
    // opens the same port again (the device may be back), and so does ReopenLost.
    bool IsLost() const { return lost_.load(); }
    // Opens a lost link again: true when the link is open afterwards; false, trying nothing,
    // when it is not lost.
    bool ReopenLost();
    // How often the link has been lost since it was made; the one who says so can tell a loss
    // it has already reported from a new one.
    unsigned Losses() const { return losses_.load(); }
    // "通信ポート %1 が切断されました。アダプタの接続を確認して下さい。"
    static QString DeviceLostText(const QString& port);
    // Whether the program holds the line driver for the enable wait after each request on the
    // open line (see CSerial::SwitchesRts); as found when the link last opened.
    bool SwitchesRts() const { return switchesRts_.load(); }
    QString LastOpenError() const;  // why the last OpenLink failed
    // The same as the user reads it: the second line under "通信ポート … が開けません。", empty
    // after an opening that succeeded.
    QString LastOpenFailureText() const;
    void SetPolling(bool on);
    bool IsPolling() const;

    // Submits one command and waits for its result: 0 or a negative link error code (-7 when the
    // link is closed or closes before the request was taken up). `reply` holds at least
    // replyDataLength + 4 bytes; it receives the reply frame: byte 2 is the status (with 0x80 when
    // the exchange failed), data from byte 3, and what the controller did not send reads as 0.
    // A status with the command-error or alarm bit still returns 0. Submitters take turns in
    // the order they came, except that an urgent request (a motion stop) goes before every
    // request still waiting. Must not be called from the link's own thread (nor from the sink's
    // Post). The sink may hear of this request (an error, an alarm) on the caller's thread.
    int Request(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                std::uint8_t* reply, int replyDataLength) override;
    int RequestUrgent(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                      std::uint8_t* reply, int replyDataLength);

    // A request handed over without waiting for it. The link keeps its own copy of the payload
    // and of the reply, so the submitter's buffers may go at once.
    class Ticket {
    public:
        bool Done() const { return done_.load(std::memory_order_acquire); }
        // Once Done: the result and the reply frame as Request gives them.
        int Result() const { return result_; }
        const std::uint8_t* Reply() const { return reply_.data(); }

    private:
        friend class CCommLink;
        std::uint8_t command_ = 0;
        std::array<std::uint8_t, kMaxFrameLength> payload_{};
        int payloadLength_ = 0;
        std::array<std::uint8_t, kMaxFrameLength> reply_{};
        int replyDataLength_ = 0;
        bool urgent_ = false;
        std::function<void()> onDone_;
        int result_ = 0;
        std::atomic<bool> done_{false};
    };
    // Queues a request as Request does and returns at once. `onDone` (may be empty) is called
    // once the ticket is done, on whichever thread finished it (the link's, or the one closing
    // the link, or this one when the request could not be queued); it must only hand the news
    // on (post an event), never call the link. A request that cannot be framed or finds the
    // link closed comes back done.
    std::shared_ptr<const Ticket> Submit(std::uint8_t command, const std::uint8_t* payload,
                                         int payloadLength, int replyDataLength, bool urgent,
                                         std::function<void()> onDone);

    // Result and status byte of the last request or poll cycle.
    int LastResult() const;
    std::uint8_t LastStatus() const;

    void PostCommError(int code);
    void PostClearMessage();

    // After a stop or servo command: reads the position until the controller no longer reports
    // an operation in progress (at most kMotionEndReads times), posting UM_POSITION and
    // UM_STATUS to `dialog`. Returns the result of the last read.
    int WaitMotionEnd(IMessageSink& dialog) { return krn::WaitMotionEnd(*this, dialog); }

    // ---- Single-value reads; 0 or a link error code, outputs set only on success ----
    int ReadPosition(std::int32_t* position, std::uint8_t* status) {
        return krn::ReadPosition(*this, position, status);
    }
    int ReadOriginState(std::uint8_t* state, std::uint8_t* status) {
        return krn::ReadOriginState(*this, state, status);
    }
    int ReadServoState(std::uint8_t* servo, std::uint8_t* status) {
        return krn::ReadServoState(*this, servo, status);
    }
    int ReadVersion(QString* version) { return krn::ReadVersion(*this, version); }

    // The text shown for a link error code.
    static QString ErrorText(int code);

private:
    using Clock = std::chrono::steady_clock;
    using TicketPtr = std::shared_ptr<Ticket>;
    // The per-request settings, read once for each request.
    struct RequestSettings {
        int address = 0;
        int cmdWaitMs = 0;
        int retryMax = 0;
        int resendMax = 0;
        bool ownAddressOnly = false;
    };
    // Where a transaction stands, for the frame observer.
    struct FrameTag {
        bool poll = false;
        bool alarmQuery = false;
        int attempt = 1;
        int resend = 0;
    };

    // Queues a ticket (mutex_ held): kLinkOk, or the code it is done with at once.
    TicketPtr MakeTicket(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                         int replyDataLength, bool urgent, std::function<void()> onDone,
                         int* refused);
    int Enqueue(const TicketPtr& ticket);
    // Gives `ticket` its result and tells whoever waits for it (mutex_ held).
    void CompleteLocked(Ticket& ticket, int result);
    // Every ticket still queued ends with `result` (mutex_ held).
    void FailQueuedLocked(int result);
    int WaitFor(const TicketPtr& ticket, std::uint8_t* reply);
    // Request and RequestUrgent: on the caller's thread when the line is free, else queued.
    int Call(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
             std::uint8_t* reply, int replyDataLength, bool urgent);
    // Runs the request on the caller's thread when the line is free: true, with its result in
    // `result`; false (nothing done) when the line is taken or someone waits for it.
    bool TryDirect(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                   std::uint8_t* reply, int replyDataLength, int* result);
    // Whether a frame can be made of these (else nothing is sent and the request gets -1).
    static bool Frameable(const std::uint8_t* payload, int payloadLength, int replyDataLength);
    // After a request, by whoever ran it: its error for the windows (not the lock held), then
    // (mutex_ held) the link's state, polling's hold-off, a loss found on the way.
    void PostFailure(int result);
    void FinishRequestLocked(int result, std::uint8_t status);
    // A request waits behind the poll cycle under way: it gives way between its frames.
    bool RequestWaiting() const { return queued_.load(std::memory_order_relaxed) > 0; }
    void ThreadMain();
    // The link's own thread found the device gone: the link is closed from here on. `mutex_`
    // held; false when an owner is already closing it.
    bool MarkLostLocked();
    bool OpenLinkLocked();  // openMutex_ held
    void JoinEnded();       // openMutex_ held: joins a thread that ended on its own
    // The messages of one poll cycle, posted together when it ends: the window's thread wakes
    // once per cycle, not once per reply.
    class PostBatch {
    public:
        explicit PostBatch(CCommLink& link) : link_(link) {}
        ~PostBatch();
        PostBatch(const PostBatch&) = delete;
        PostBatch& operator=(const PostBatch&) = delete;
        void Add(int message, std::intptr_t lParam);

    private:
        CCommLink& link_;
        std::array<std::pair<int, std::intptr_t>, 8> messages_{};
        std::size_t count_ = 0;
    };
    // A poll cycle gives its `batch`: the frames are polls, and the messages go through it.
    // Without one, a request's messages are posted at once.
    int Execute(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                std::uint8_t* reply, int replyDataLength, const RequestSettings& settings,
                PostBatch* batch = nullptr);
    // One transaction; reports both frames to the observer when there is one.
    // Late frames that do not fit the request are discarded there and told to the observer.
    int Transact(const std::uint8_t* frame, int frameLength, std::uint8_t* reply, int replySize,
                 const FrameTag& tag, bool ownAddressOnly);
    class ReplyCheck;
    void Observe(const FrameEvent& event);
    void PollCycle(const RequestSettings& settings);
    RequestSettings RequestSettingsLocked() const;
    void Post(int message, std::intptr_t lParam);
    // Wakes the thread for a request, polling or the end, wherever it waits.
    void WakeThread();

    std::atomic<IMessageSink*> sink_;
    std::atomic<bool> observed_{false};  // an observer is set: the only cost without one
    std::mutex observerMutex_;           // held while the observer is called
    IFrameObserver* observer_ = nullptr;
    CControl
        control_;  // used by whoever is on the line while open, by OpenLink/CloseLink otherwise

    // One opening or closing at a time (the owner, a request reopening); also guards what the
    // last opening left to be read.
    mutable std::mutex openMutex_;
    std::atomic<bool> lost_{false};
    std::atomic<unsigned> losses_{0};

    mutable std::mutex mutex_;      // guards everything below
    std::condition_variable work_;  // the thread: a request, polling or the end
    std::condition_variable done_;  // submitters: a request is done
    LinkSettings settings_;
    QString portName_ = QStringLiteral("COM1");
    int baudRate_ = 9600;
    bool polling_ = true;
    bool ownAddressOnly_ = false;
    bool run_ = false;
    std::atomic<bool> open_{false};
    std::atomic<bool> switchesRts_{false};
    std::deque<TicketPtr> queue_;        // urgent requests first, then in the order they came
    std::atomic<int> queued_{0};         // the queue's length, read by polling without the lock
    std::atomic<bool> watching_{false};  // the thread waits on the line with nothing to do
    bool lineBusy_ = false;              // a request or a poll cycle is on the line
    int lineWaiters_ = 0;                // threads waiting for the line to come free
    unsigned lineFreed_ = 0;             // how often a caller gave the line back
    bool lostToClose_ = false;           // a loss was found: the thread closes the port
    Clock::time_point pollDue_{};        // when polling may go on
    Clock::time_point watchDue_{};       // when the idle thread may watch the line
    int lastResult_ = 0;
    std::uint8_t lastStatus_ = 0;
    std::thread::id threadId_;
    std::thread thread_;
};

}  // namespace krn
