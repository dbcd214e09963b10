// The communication thread and Request against the virtual controller over a pseudo-terminal,
// through the real serial line: retries, resends, the alarm query, polling, the order of the
// posted messages, and what happens to submitters when the link closes.
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "link/commands.h"
#include "link/commlink.h"
#include "messagequeue.h"
#include "ptypeer.h"
#include "virtualbus.h"

using namespace krn;
using namespace std::chrono_literals;

namespace {

constexpr int kAddress = 1;
constexpr int kOtherAddress = 2;

// Every frame the link reports, kept for the test.
class FrameLog : public IFrameObserver {
public:
    void OnFrame(const FrameEvent& event) noexcept override {
        std::lock_guard lock(mutex_);
        frames_.push_back(event);
        threads_.push_back(std::this_thread::get_id());
    }
    // The thread that sent the last request frame.
    std::thread::id LastSender() const {
        std::lock_guard lock(mutex_);
        for (std::size_t i = frames_.size(); i-- > 0;) {
            if (frames_[i].direction == FrameDirection::Sent) {
                return threads_[i];
            }
        }
        return {};
    }
    // The bytes of the frames discarded as late, in order.
    QList<QByteArray> Stale() const {
        std::lock_guard lock(mutex_);
        QList<QByteArray> out;
        for (const FrameEvent& e : frames_) {
            if (e.stale) {
                out.append(QByteArray(reinterpret_cast<const char*>(e.bytes.data()), e.length));
            }
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<FrameEvent> frames_;
    std::vector<std::thread::id> threads_;
};

// Requests the bus saw, as command bytes.
QList<int> RequestCommands(const krnsim::VirtualBus& bus) {
    QList<int> out;
    for (const krnsim::FrameRecord& f : bus.Frames()) {
        if (!f.fromController && f.bytes.size() >= 3) {
            out.append(f.bytes[2]);
        }
    }
    return out;
}

std::vector<std::uint8_t> LastRequest(const krnsim::VirtualBus& bus) {
    std::vector<std::uint8_t> last;
    for (const krnsim::FrameRecord& f : bus.Frames()) {
        if (!f.fromController) {
            last = f.bytes;
        }
    }
    return last;
}

// The link errors among `messages`, in order. (The tests that use it need a pseudo-terminal.)
[[maybe_unused]] QList<int> CommErrors(const std::vector<Message>& messages) {
    QList<int> out;
    for (const Message& m : messages) {
        if (m.message == UM_COMM_ERROR) {
            out << static_cast<int>(m.lParam);
        }
    }
    return out;
}

QString Describe(const std::vector<Message>& messages) {
    QStringList parts;
    for (const Message& m : messages) {
        parts << QStringLiteral("%1:%2").arg(m.message - kAppMessageBase, 0, 16).arg(m.lParam);
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace

class TestCommLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void requestWithTheLinkClosed();
    void silentControllerIsRetried_data();
    void silentControllerIsRetried();
    void resendRequests_data();
    void resendRequests();
    void alarmCodeIsQueried();
    void failedAlarmQueryMarksTheReply();
    void shortReplyReadsAsZero();
    void singleValueReadsAndAddress();
    void pollingOnlyWhenAllowed();
    void pollingQueriesAlarms();
    void pollingFailuresKeepTheErrorBit();
    void closingReleasesSubmitters_data();
    void closingReleasesSubmitters();
    void requestRunsOnItsCallersThread();
    void submittersTakeTurns();
    void motionStopGoesFirst();
    void pollingGivesWayBetweenFrames();
    void waitMotionEnd();
    void finalStatusEndsTheRequest_data();
    void finalStatusEndsTheRequest();
    void lateFramesAreNotTheReply_data();
    void lateFramesAreNotTheReply();
    void lateReplyIsDrainedAfterATimeout();
    void vanishedDeviceClosesTheLink_data();
    void vanishedDeviceClosesTheLink();

private:
    void OpenLink(int rxTimeoutMs = 1000, int retryMax = 3, int resendMax = 10);
    // The link on a scripted far end instead of the virtual controller.
    void OpenOnPeer(const PtyPeer& peer, int rxTimeoutMs, int retryMax,
                    bool ownAddressOnly = false);

    std::unique_ptr<krnsim::VirtualBus> bus_;
    krnsim::VirtualController* controller_ = nullptr;
    MessageQueue sink_;
    std::unique_ptr<CCommLink> link_;
};

void TestCommLink::init() {
    bus_ = std::make_unique<krnsim::VirtualBus>();
    controller_ = &bus_->AddController(kAddress);
    bus_->AddController(kOtherAddress).SetVersion("V2.000");
    std::string error;
    QVERIFY2(bus_->Start(&error), error.c_str());
    sink_.Clear();
    link_ = std::make_unique<CCommLink>(&sink_);
}

void TestCommLink::cleanup() {
    link_.reset();
    bus_.reset();
}

void TestCommLink::OpenLink(int rxTimeoutMs, int retryMax, int resendMax) {
    LinkSettings s;
    s.rxTimeout = rxTimeoutMs;
    s.retryMax = retryMax;
    s.resendMax = resendMax;
    s.enableWait = 0;
    s.address = kAddress;
    link_->SetSettings(s);
    link_->SetPortName(QString::fromStdString(bus_->SlavePath()));
    link_->SetPolling(false);
    QVERIFY(link_->OpenLink());
    QVERIFY(link_->IsLinkOpen());
}

void TestCommLink::requestWithTheLinkClosed() {
    std::uint8_t reply[8] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkClosed);
    QVERIFY(!bus_->WaitForFrames(1, 200ms));

    // A port that cannot be opened leaves the link closed, with the same answer.
    link_->SetPortName(QStringLiteral("/dev/krn-no-such-port"));
    QVERIFY(!link_->OpenLink());
    QVERIFY(!link_->IsLinkOpen());
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkClosed);
    QCOMPARE(CCommLink::ErrorText(kLinkClosed), QStringLiteral("ERROR -7"));
}

void TestCommLink::silentControllerIsRetried_data() {
    QTest::addColumn<int>("retryMax");
    QTest::addColumn<int>("resendMax");
    QTest::addColumn<int>("tries");
    QTest::newRow("defaults: 4 tries, no resend") << 3 << 10 << 4;
    QTest::newRow("no retries") << 0 << 0 << 1;
    QTest::newRow("negative counts as 0") << -1 << -5 << 1;
}

void TestCommLink::silentControllerIsRetried() {
    QFETCH(int, retryMax);
    QFETCH(int, resendMax);
    QFETCH(int, tries);
    OpenLink(100, retryMax, resendMax);
    controller_->SetFault(krnsim::Fault::Silence, -1);
    std::uint8_t reply[8];
    std::fill(std::begin(reply), std::end(reply), 0x55);
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkReceiveTimeout);
    QCOMPARE(reply[2], STATUS_COMM_ERROR);
    QCOMPARE(RequestCommands(*bus_), QList<int>(tries, CMD_POSITION));
    // The thread reported the error before it released the submitter.
    QVERIFY2(sink_.Messages() == std::vector<Message>({{UM_COMM_ERROR, kLinkReceiveTimeout}}),
             qPrintable(Describe(sink_.Messages())));
    QCOMPARE(link_->LastResult(), kLinkReceiveTimeout);
    QCOMPARE(link_->LastStatus(), STATUS_COMM_ERROR);
}

void TestCommLink::resendRequests_data() {
    QTest::addColumn<int>("resendMax");
    QTest::addColumn<int>("resendFaults");  // -1: the controller asks for ever
    QTest::addColumn<int>("passes");
    QTest::addColumn<bool>("lastAsksAgain");
    QTest::newRow("asks for ever: ResendMax + 1 passes") << 10 << -1 << 11 << true;
    QTest::newRow("asks twice, then answers") << 10 << 2 << 3 << false;
    QTest::newRow("ResendMax 0") << 0 << -1 << 1 << true;
    QTest::newRow("negative ResendMax counts as 0") << -3 << -1 << 1 << true;
}

void TestCommLink::resendRequests() {
    QFETCH(int, resendMax);
    QFETCH(int, resendFaults);
    QFETCH(int, passes);
    QFETCH(bool, lastAsksAgain);
    OpenLink(1000, 3, resendMax);
    controller_->SetPosition(4321);
    controller_->SetFault(krnsim::Fault::Resend, resendFaults);
    std::uint8_t reply[8] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkOk);
    QCOMPARE(RequestCommands(*bus_), QList<int>(passes, CMD_POSITION));
    QCOMPARE((reply[2] & STATUS_RESEND) != 0, lastAsksAgain);
    QCOMPARE(GetLe32(reply + 3), lastAsksAgain ? 0 : 4321);
    QVERIFY(sink_.Messages().empty());
}

void TestCommLink::alarmCodeIsQueried() {
    OpenLink();
    controller_->RaiseAlarm(32);
    std::uint8_t reply[8] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkOk);
    QCOMPARE(RequestCommands(*bus_), (QList<int>{CMD_POSITION, CMD_ALARM_CODE}));
    QCOMPARE(reply[2] & (STATUS_ALARM_CODE | STATUS_ALARM), STATUS_ALARM_CODE | STATUS_ALARM);
    QVERIFY2(sink_.Messages() == std::vector<Message>({{UM_ALARM, 32}}),
             qPrintable(Describe(sink_.Messages())));

    // A command error ends the request without a query.
    bus_->ClearFrames();
    controller_->ClearAlarm();
    controller_->SetFault(krnsim::Fault::CommandError);
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkOk);
    QCOMPARE(RequestCommands(*bus_), QList<int>{CMD_POSITION});
    QCOMPARE(reply[2] & STATUS_COMMAND_ERROR, STATUS_COMMAND_ERROR);
}

void TestCommLink::failedAlarmQueryMarksTheReply() {
    // The virtual controller cannot fail only the query, so a scripted far end plays it: an
    // answer that announces an alarm code, then silence to the query.
    PtyPeer peer;
    LinkSettings s;
    s.rxTimeout = 1000;
    s.retryMax = 0;
    s.enableWait = 0;
    s.address = 3;
    link_->SetSettings(s);
    link_->SetPortName(peer.SlavePath());
    link_->SetPolling(false);
    QVERIFY(link_->OpenLink());
    peer.AnswerFrames({{{0, PtyPeer::Reply(STATUS_ALARM_CODE | STATUS_ALARM,
                                           QByteArray::fromHex("10270000"), 3)}},
                       {}});
    std::uint8_t reply[8] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkReceiveTimeout);
    peer.Join();
    QCOMPARE(peer.Requests(),
             (QList<QByteArray>{QByteArray::fromHex("04034148"), QByteArray::fromHex("0403474e")}));
    QCOMPARE(reply[2], STATUS_COMM_ERROR);
    QCOMPARE(GetLe32(reply + 3), 10000);
    QVERIFY2(sink_.Messages() ==
                 std::vector<Message>({{UM_ALARM, 0}, {UM_COMM_ERROR, kLinkReceiveTimeout}}),
             qPrintable(Describe(sink_.Messages())));
}

void TestCommLink::shortReplyReadsAsZero() {
    OpenLink();
    controller_->SetVersion("A1.2.3");
    std::uint8_t reply[24];
    std::fill(std::begin(reply), std::end(reply), 0xEE);
    QCOMPARE(link_->Request(CMD_VERSION, nullptr, 0, reply, 20), kLinkOk);
    QCOMPARE(reply[0], std::uint8_t{10});
    QCOMPARE(QByteArray(reinterpret_cast<char*>(reply + 3), 6), QByteArray("A1.2.3"));
    for (int i = 9; i < 24; ++i) {
        QCOMPARE(reply[i], std::uint8_t{0});
    }
}

void TestCommLink::singleValueReadsAndAddress() {
    OpenLink();
    controller_->SetPosition(-100);
    controller_->SetOriginDone(true);
    controller_->SetVersion("V1.0");  // shorter than six: ends at the first zero byte
    std::int32_t position = 0;
    std::uint8_t status = 0xFF;
    QCOMPARE(link_->ReadPosition(&position, &status), kLinkOk);
    QCOMPARE(position, -100);
    QCOMPARE(status, controller_->StatusByte());
    std::uint8_t origin = 0;
    QCOMPARE(link_->ReadOriginState(&origin, &status), kLinkOk);
    QVERIFY(origin != 0);
    std::uint8_t servo = 0xFF;
    QCOMPARE(link_->ReadServoState(&servo, &status), kLinkOk);
    QCOMPARE(servo != 0, controller_->ServoOn());
    QString version;
    QCOMPARE(link_->ReadVersion(&version), kLinkOk);
    QCOMPARE(version, QStringLiteral("V1.0"));

    // The address is taken for each request, also while the link is open.
    link_->SetAddress(kOtherAddress);
    QCOMPARE(link_->ReadVersion(&version), kLinkOk);
    QCOMPARE(version, QStringLiteral("V2.000"));
    QCOMPARE(LastRequest(*bus_), (std::vector<std::uint8_t>{4, kOtherAddress, CMD_VERSION, 0x46}));
}

void TestCommLink::pollingOnlyWhenAllowed() {
    OpenLink();
    controller_->SetPosition(12345);
    controller_->SetInputs(0x21);
    // Open with polling off: nothing goes on the line.
    QVERIFY(!bus_->WaitForFrames(1, 300ms));

    link_->SetPolling(true);
    QVERIFY(sink_.WaitForCount(UM_STATUS, 2));
    link_->SetPolling(false);
    const std::vector<Message> all = sink_.Messages();
    const std::array<std::uint8_t, 3> io = controller_->IoState();
    const std::vector<Message> cycle = {{UM_IO_STATUS, PackIoState(io.data())},
                                        {UM_POSITION, 12345},
                                        {UM_STATUS, controller_->StatusByte()}};
    QVERIFY2(std::vector<Message>(all.begin(), all.begin() + 6) ==
                 std::vector<Message>({cycle[0], cycle[1], cycle[2], cycle[0], cycle[1], cycle[2]}),
             qPrintable(Describe(all)));
    QCOMPARE(IoStateByte(all[0].lParam, 0), std::uint8_t{0x21});
    const QList<int> commands = RequestCommands(*bus_);
    QCOMPARE(commands.mid(0, 4),
             (QList<int>{CMD_IO_STATE, CMD_POSITION, CMD_IO_STATE, CMD_POSITION}));

    // A request between poll cycles is taken up and answered.
    std::int32_t position = 0;
    QCOMPARE(link_->ReadPosition(&position, nullptr), kLinkOk);
    QCOMPARE(position, 12345);

    // Polling off again: once the cycle in progress is over, the line stays quiet. Every request
    // so far has its reply (the bus records a reply once it has sent it).
    const auto frames = static_cast<std::size_t>(2 * RequestCommands(*bus_).size());
    QVERIFY(bus_->WaitForFrames(frames, 5s));
    QVERIFY(!bus_->WaitForFrames(frames + 1, 300ms));
}

void TestCommLink::pollingQueriesAlarms() {
    OpenLink();
    controller_->RaiseAlarm(5);
    link_->SetPolling(true);
    QVERIFY(sink_.WaitForCount(UM_STATUS, 2));
    link_->CloseLink();
    // Both reads of a cycle announce the alarm, so each is followed by its query.
    const std::vector<Message> all = sink_.Messages();
    QVERIFY(all.size() >= 5);
    QVERIFY2(all[0] == (Message{UM_ALARM, 5}) && all[1].message == UM_IO_STATUS &&
                 all[2] == (Message{UM_ALARM, 5}) && all[3].message == UM_POSITION &&
                 all[4].message == UM_STATUS,
             qPrintable(Describe(all)));
    QCOMPARE(all[4].lParam & (STATUS_ALARM_CODE | STATUS_ALARM), STATUS_ALARM_CODE | STATUS_ALARM);
    QCOMPARE(RequestCommands(*bus_).mid(0, 4),
             (QList<int>{CMD_IO_STATE, CMD_ALARM_CODE, CMD_POSITION, CMD_ALARM_CODE}));
}

void TestCommLink::pollingFailuresKeepTheErrorBit() {
    OpenLink(100, 0, 0);
    controller_->SetFault(krnsim::Fault::Silence, -1);
    link_->SetPolling(true);
    QVERIFY(sink_.WaitForCount(UM_STATUS, 3));
    link_->CloseLink();
    // Each failed cycle reports both reads and a status with the communication error bit, also
    // when the status before already had it.
    const std::vector<Message> all = sink_.Messages();
    const Message error{UM_COMM_ERROR, kLinkReceiveTimeout};
    for (std::size_t cycle = 0; cycle < 3; ++cycle) {
        const std::size_t i = cycle * 3;
        QVERIFY2(all[i] == error && all[i + 1] == error && all[i + 2].message == UM_STATUS &&
                     (all[i + 2].lParam & STATUS_COMM_ERROR) != 0,
                 qPrintable(Describe(all)));
    }
}

void TestCommLink::closingReleasesSubmitters_data() {
    QTest::addColumn<int>("rxTimeoutMs");
    QTest::addColumn<int>("cmdWaitMs");
    // Closing cuts the wait for a reply and the rest after a failed attempt alike.
    QTest::newRow("waiting for the reply") << 10000 << 0;
    QTest::newRow("resting between attempts") << 20 << 60000;
}

void TestCommLink::closingReleasesSubmitters() {
    QFETCH(int, rxTimeoutMs);
    QFETCH(int, cmdWaitMs);
    // A silent controller with waits far longer than the test's deadline: only the closing can
    // end the first request in time. The second is still waiting for its turn then.
    LinkSettings s;
    s.rxTimeout = rxTimeoutMs;
    s.cmdWait = cmdWaitMs;
    s.retryMax = 3;
    s.resendMax = 0;
    s.enableWait = 0;
    s.address = kAddress;
    link_->SetSettings(s);
    link_->SetPortName(QString::fromStdString(bus_->SlavePath()));
    link_->SetPolling(false);
    QVERIFY(link_->OpenLink());
    controller_->SetFault(krnsim::Fault::Silence, -1);
    std::uint8_t replyA[8] = {};
    std::uint8_t replyB[8] = {};
    auto first = std::async(std::launch::async,
                            [&] { return link_->Request(CMD_POSITION, nullptr, 0, replyA, 4); });
    QVERIFY(bus_->WaitForFrames(1, 5s));  // the first request is on the line
    auto second = std::async(std::launch::async,
                             [&] { return link_->Request(CMD_IO_STATE, nullptr, 0, replyB, 3); });
    auto closing = std::async(std::launch::async, [&] { link_->CloseLink(); });
    // Far below the waits of the settings: the closing did not wait for them.
    QCOMPARE(closing.wait_for(5s), std::future_status::ready);
    QCOMPARE(first.wait_for(5s), std::future_status::ready);
    QVERIFY(!link_->IsLinkOpen());
    // The request on the line is cut off with its own code; the one still waiting gets -7.
    QCOMPARE(first.get(), kLinkCancelled);
    QVERIFY((replyA[2] & STATUS_COMM_ERROR) != 0);
    QCOMPARE(second.get(), kLinkClosed);
    QCOMPARE(RequestCommands(*bus_), QList<int>{CMD_POSITION});
    // The cut-off is the submitter's to report: no error message for the windows.
    for (const Message& m : sink_.Messages()) {
        QVERIFY2(m.message != UM_COMM_ERROR, qPrintable(Describe({m})));
    }
    QCOMPARE(CCommLink::ErrorText(kLinkCancelled), QStringLiteral("通信が中断されました。"));
    std::uint8_t reply[8] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkClosed);
    // The link opens again afterwards and works as before.
    controller_->ClearFaults();
    s.cmdWait = 0;
    link_->SetSettings(s);
    link_->SetPortName(QString::fromStdString(bus_->SlavePath()));
    QVERIFY(link_->OpenLink());
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkOk);
}

// A request that finds the line free runs on its caller's own thread, with no hand-over to the
// link's thread and back. Closing the link cuts it off as it does a queued one, and closes the
// port only once it has let go of the line.
void TestCommLink::requestRunsOnItsCallersThread() {
    FrameLog log;
    link_->SetFrameObserver(&log);
    // The line is free right after a request; only a test thread kept off the processor for
    // longer than the link's hold-off would find the link's thread on it instead, so a few tries
    // make sure the case is met.
    bool onThisThread = false;
    for (int attempt = 0; attempt < 5 && !onThisThread; ++attempt) {
        controller_->ClearFaults();
        OpenLink(10000, 0, 0);
        std::uint8_t reply[8] = {};
        QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkOk);
        controller_->SetFault(krnsim::Fault::Silence, -1);
        const std::size_t seen = bus_->Frames().size();
        auto closing = std::async(std::launch::async, [&] {
            bus_->WaitForFrames(seen + 1, 5s);  // the request is on the line
            link_->CloseLink();
        });
        // Far below the receive timeout: only the closing can end it in time.
        QCOMPARE(link_->Request(CMD_IO_STATE, nullptr, 0, reply, 3), kLinkCancelled);
        QVERIFY((reply[2] & STATUS_COMM_ERROR) != 0);
        QCOMPARE(closing.wait_for(5s), std::future_status::ready);
        QVERIFY(!link_->IsLinkOpen());
        onThisThread = log.LastSender() == std::this_thread::get_id();
    }
    link_->SetFrameObserver(nullptr);
    QVERIFY(onThisThread);
    for (const Message& m : sink_.Messages()) {
        QVERIFY2(m.message != UM_COMM_ERROR, qPrintable(Describe({m})));
    }
}

void TestCommLink::submittersTakeTurns() {
    OpenLink();
    controller_->SetPosition(777);
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::future<int>> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.push_back(std::async(std::launch::async, [&] {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                std::int32_t position = 0;
                std::uint8_t status = 0;
                if (link_->ReadPosition(&position, &status) != kLinkOk || position != 777) {
                    ++failures;
                }
            }
            return failures;
        }));
    }
    for (auto& w : workers) {
        QCOMPARE(w.get(), 0);
    }
    QCOMPARE(RequestCommands(*bus_).size(), kThreads * kEach);
}

// A stop submitted while a request waits for a silent controller goes before the request that
// was queued earlier; the submitter's buffers may go at once, the link keeps its own copies.
void TestCommLink::motionStopGoesFirst() {
    OpenLink(300, 0, 0);
    controller_->SetFault(krnsim::Fault::Silence, 1);
    auto first = link_->Submit(CMD_VERSION, nullptr, 0, kVersionLength, false, {});
    QTRY_COMPARE(RequestCommands(*bus_).size(), 1);
    std::atomic<int> told{0};
    std::shared_ptr<const CCommLink::Ticket> position;
    {
        const std::uint8_t unused[1] = {0};
        position = link_->Submit(CMD_POSITION, unused, 0, kPositionLength, false, [&] { ++told; });
    }
    auto stop = link_->Submit(CMD_STOP, nullptr, 0, 0, true, [&] { ++told; });
    QTRY_VERIFY(first->Done() && position->Done() && stop->Done());
    QCOMPARE(first->Result(), kLinkReceiveTimeout);
    QCOMPARE(stop->Result(), kLinkOk);
    QCOMPARE(position->Result(), kLinkOk);
    QCOMPARE(told.load(), 2);
    QCOMPARE(RequestCommands(*bus_), (QList<int>{CMD_VERSION, CMD_STOP, CMD_POSITION}));
}

// Polling a silent controller with three retries: a request that comes during the first try
// is sent right after it, not after the poll cycle's every try and its second frame.
void TestCommLink::pollingGivesWayBetweenFrames() {
    OpenLink(300, 3, 0);
    controller_->SetFault(krnsim::Fault::Silence, 1);
    link_->SetPolling(true);
    QTRY_COMPARE(RequestCommands(*bus_).size(), 1);
    std::uint8_t reply[kVersionLength + kFrameOverhead] = {};
    QCOMPARE(link_->Request(CMD_VERSION, nullptr, 0, reply, kVersionLength), kLinkOk);
    link_->SetPolling(false);
    QCOMPARE(RequestCommands(*bus_).mid(0, 2), (QList<int>{CMD_IO_STATE, CMD_VERSION}));
}

void TestCommLink::waitMotionEnd() {
    OpenLink(1000, 0, 0);
    controller_->SetPosition(250);
    MessageQueue dialog;
    QCOMPARE(link_->WaitMotionEnd(dialog), kLinkOk);
    QVERIFY2(dialog.Messages() ==
                 std::vector<Message>({{UM_POSITION, 250}, {UM_STATUS, controller_->StatusByte()}}),
             qPrintable(Describe(dialog.Messages())));

    // Without any answer nothing is posted to the dialog.
    dialog.Clear();
    controller_->SetFault(krnsim::Fault::Silence, -1);
    QCOMPARE(link_->WaitMotionEnd(dialog), kLinkReceiveTimeout);
    QVERIFY(dialog.Messages().empty());
}

void TestCommLink::OpenOnPeer(const PtyPeer& peer, int rxTimeoutMs, int retryMax,
                              bool ownAddressOnly) {
    LinkSettings s;
    s.rxTimeout = rxTimeoutMs;
    s.retryMax = retryMax;
    s.resendMax = 10;
    s.cmdWait = 0;
    s.enableWait = 0;
    s.address = kAddress;
    link_->SetSettings(s);
    link_->SetOwnAddressOnly(ownAddressOnly);
    link_->SetPortName(peer.SlavePath());
    link_->SetPolling(false);
    QVERIFY(link_->OpenLink());
}

// A reply that asks for the request again but also reports a command error or an alarm is final;
// the alarm code is asked for on its own bit, not on the alarm bit.
void TestCommLink::finalStatusEndsTheRequest_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("queried");
    QTest::newRow("resend with a command error: sent once")
        << (STATUS_RESEND | STATUS_COMMAND_ERROR) << false;
    QTest::newRow("resend with an alarm: sent once") << (STATUS_RESEND | STATUS_ALARM) << false;
    QTest::newRow("alarm bit alone: no query") << int{STATUS_ALARM} << false;
    QTest::newRow("alarm code bit alone: one query") << int{STATUS_ALARM_CODE} << true;
}

void TestCommLink::finalStatusEndsTheRequest() {
    QFETCH(int, status);
    QFETCH(bool, queried);
    PtyPeer peer;
    QVERIFY(peer.Valid());
    OpenOnPeer(peer, 300, 0);
    const auto code = static_cast<std::uint8_t>(status);
    QList<QList<PtyPeer::Step>> answers = {
        {{0, PtyPeer::Reply(code, QByteArray::fromHex("10270000"), kAddress)}}};
    if (queried) {
        answers.append({{0, PtyPeer::Reply(code, QByteArray::fromHex("20"), kAddress)}});
    }
    peer.AnswerFrames(answers);
    std::uint8_t reply[8] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkOk);
    peer.Join();
    // Anything sent after the listed answers would have been seen by now: the request either
    // ended or is still waiting for a reply that never comes.
    QList<QByteArray> expected = {QByteArray::fromHex("04014146")};
    if (queried) {
        expected.append(QByteArray::fromHex("0401474c"));
    }
    QCOMPARE(peer.Requests(), expected);
    QCOMPARE(reply[2], code);
    QCOMPARE(GetLe32(reply + 3), 10000);
    const std::vector<Message> alarm = {{UM_ALARM, 0x20}};
    QVERIFY2(sink_.Messages() == (queried ? alarm : std::vector<Message>{}),
             qPrintable(Describe(sink_.Messages())));
}

// Frames that come before the reply but cannot be it (another command's reply, a point block
// that starts at another point, another controller's reply where the address is the question)
// are discarded and told to the observer; the reply after them is taken.
void TestCommLink::lateFramesAreNotTheReply_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<bool>("ownAddressOnly");
    QTest::addColumn<QByteArray>("late");   // a whole frame
    QTest::addColumn<QByteArray>("reply");  // data of the reply that follows; empty: none
    QTest::addColumn<int>("result");

    const QByteArray points1 = QByteArray(16, '\x01') + QByteArray(16 * 14, '\x11');
    QByteArray points16(16 * 15, '\x22');
    points16[0] = 16;
    QTest::newRow("I/O state for a position")
        << int{CMD_POSITION} << QByteArray() << 4 << false
        << PtyPeer::Reply(0, QByteArray::fromHex("000069"), kAddress)
        << QByteArray::fromHex("10270000") << kLinkOk;
    QTest::newRow("a write's answer for the parameter block")
        << int{CMD_READ_PARAMS} << QByteArray() << 64 << false << PtyPeer::Reply(0, {}, kAddress)
        << QByteArray(64, '\x33') << kLinkOk;
    QTest::newRow("points from 1 for points from 16")
        << int{CMD_READ_POINTS} << QByteArray("\x10", 1) << 240 << false
        << PtyPeer::Reply(0, points1, kAddress) << points16 << kLinkOk;
    QTest::newRow("only a late frame: a timeout")
        << int{CMD_READ_POINTS} << QByteArray("\x10", 1) << 240 << false
        << PtyPeer::Reply(0, points1, kAddress) << QByteArray() << kLinkReceiveTimeout;
    QTest::newRow("another controller's version while searching")
        << int{CMD_VERSION} << QByteArray() << 6 << true << PtyPeer::Reply(0, "OTHER1", 0x0C)
        << QByteArray("T20V13") << kLinkOk;
    QTest::newRow("another address byte counts otherwise")
        << int{CMD_VERSION} << QByteArray() << 6 << false << PtyPeer::Reply(0, "OTHER1", 0x0C)
        << QByteArray() << kLinkOk;
}

void TestCommLink::lateFramesAreNotTheReply() {
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(int, dataLength);
    QFETCH(bool, ownAddressOnly);
    QFETCH(QByteArray, late);
    QFETCH(QByteArray, reply);
    QFETCH(int, result);
    PtyPeer peer;
    QVERIFY(peer.Valid());
    FrameLog log;
    link_->SetFrameObserver(&log);
    OpenOnPeer(peer, 150, 0, ownAddressOnly);
    QList<PtyPeer::Step> steps = {{0, late}};
    if (!reply.isEmpty()) {
        steps.append({20, PtyPeer::Reply(0, reply, kAddress)});
    }
    peer.Answer(steps);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(dataLength + 4), 0xEE);
    QCOMPARE(link_->Request(static_cast<std::uint8_t>(command),
                            reinterpret_cast<const std::uint8_t*>(payload.constData()),
                            static_cast<int>(payload.size()), buffer.data(), dataLength),
             result);
    peer.Join();
    link_->CloseLink();
    link_->SetFrameObserver(nullptr);
    const bool taken = result == kLinkOk && reply.isEmpty();  // the first frame was the reply
    QCOMPARE(log.Stale(), taken ? QList<QByteArray>{} : QList<QByteArray>{late});
    if (result == kLinkOk) {
        const QByteArray expected = taken ? late.mid(3, late.size() - 4) : reply;
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer.data() + 3), expected.size()),
                 expected);
    }
}

// A reply that comes after the receive timeout is drained before the next request, so that the
// next request, although it asks the same, gets its own reply and not the late one.
void TestCommLink::lateReplyIsDrainedAfterATimeout() {
    PtyPeer peer;
    QVERIFY(peer.Valid());
    FrameLog log;
    link_->SetFrameObserver(&log);
    OpenOnPeer(peer, 200, 0);
    // Late by 80 ms: well inside the guard time, which is as long as the receive timeout.
    const QByteArray late = PtyPeer::Reply(0, QByteArray::fromHex("11110000"), kAddress);
    peer.AnswerFrames(
        {{{280, late}}, {{0, PtyPeer::Reply(0, QByteArray::fromHex("22220000"), kAddress)}}});
    std::uint8_t reply[8] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkReceiveTimeout);
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkOk);
    QCOMPARE(GetLe32(reply + 3), 0x2222);
    peer.Join();
    link_->CloseLink();
    link_->SetFrameObserver(nullptr);
    QCOMPARE(log.Stale(), QList<QByteArray>{late});
}

void TestCommLink::vanishedDeviceClosesTheLink_data() {
    QTest::addColumn<bool>("polling");  // else requests in a row from another thread
    QTest::newRow("while polling (I/O monitor)") << true;
    QTest::newRow("requests in a row (an operation)") << false;
}

void TestCommLink::vanishedDeviceClosesTheLink() {
#ifdef _WIN32
    QSKIP("the virtual controller sits behind an in-memory line here");
#else
    QFETCH(bool, polling);
    // The port is opened by a stable name (as /dev/serial/by-id names an adapter), which points
    // at whichever pseudo-terminal the virtual controller has now.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString stable = dir.filePath(QStringLiteral("usb-adapter-port0"));
    QCOMPARE(::symlink(bus_->SlavePath().c_str(), stable.toLocal8Bit().constData()), 0);
    // Waits far beyond the test's deadlines: a loss taken for a silent controller would retry
    // them all before anything is said.
    LinkSettings s;
    s.rxTimeout = 20000;
    s.retryMax = 3;
    s.resendMax = 3;
    s.enableWait = 0;
    s.address = kAddress;
    link_->SetSettings(s);
    link_->SetPortName(stable);
    link_->SetPolling(polling);
    QVERIFY(link_->OpenLink());

    std::atomic<bool> stop{false};
    std::future<int> worker;
    struct StopWorker {
        std::atomic<bool>& stop;
        ~StopWorker() { stop = true; }
    } stopWorker{stop};
    if (polling) {
        QVERIFY(sink_.WaitForCount(UM_STATUS, 2));
    } else {
        worker = std::async(std::launch::async, [&] {
            int result = kLinkOk;
            while (result == kLinkOk && !stop) {
                std::int32_t position = 0;
                result = link_->ReadPosition(&position, nullptr);
            }
            return result;
        });
        QVERIFY(bus_->WaitForFrames(4, 5s));
    }

    // Ending the virtual controller closes its pseudo-terminal, as pulling an adapter does.
    bus_->Stop();
    QVERIFY2(sink_.WaitUntil(
                 [](const std::vector<Message>& all) {
                     return CommErrors(all).contains(kLinkDeviceGone);
                 },
                 5s),
             qPrintable(Describe(sink_.Messages())));
    QVERIFY(!link_->IsLinkOpen());
    QVERIFY(link_->IsLost());
    QCOMPARE(link_->Losses(), 1u);
    if (!polling) {
        QCOMPARE(worker.wait_for(5s), std::future_status::ready);
        QCOMPARE(worker.get(), kLinkDeviceGone);
    }
    // Said once, and no send or receive error before it: the loss is no retryable error.
    QCOMPARE(CommErrors(sink_.Messages()), QList<int>{kLinkDeviceGone});

    // While the device is away a request tries the port again and hears that it is gone.
    std::uint8_t reply[8] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkDeviceGone);
    QVERIFY(link_->IsLost());

    // The device comes back under the same name: the next request opens it again, and polling
    // goes on as it was.
    bus_ = std::make_unique<krnsim::VirtualBus>();
    bus_->AddController(kAddress).SetPosition(4321);
    std::string error;
    QVERIFY2(bus_->Start(&error), error.c_str());
    QCOMPARE(::unlink(stable.toLocal8Bit().constData()), 0);
    QCOMPARE(::symlink(bus_->SlavePath().c_str(), stable.toLocal8Bit().constData()), 0);
    sink_.Clear();
    std::int32_t position = 0;
    QCOMPARE(link_->ReadPosition(&position, nullptr), kLinkOk);
    QCOMPARE(position, 4321);
    QVERIFY(link_->IsLinkOpen());
    QVERIFY(!link_->IsLost());
    if (polling) {
        QVERIFY(sink_.WaitForCount(UM_POSITION, 2));
    }

    // Lost again, then closed by its owner: nothing opens it behind the owner's back.
    bus_->Stop();
    // Noticed also with polling off and no request under way.
    QVERIFY(sink_.WaitUntil(
        [](const std::vector<Message>& all) { return CommErrors(all).contains(kLinkDeviceGone); },
        5s));
    QVERIFY(link_->IsLost());
    link_->CloseLink();
    QVERIFY(!link_->IsLost());
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, 4), kLinkClosed);
    QCOMPARE(link_->Losses(), 2u);
    controller_ = nullptr;
#endif
}

QTEST_GUILESS_MAIN(TestCommLink)
#include "tst_commlink.moc"
