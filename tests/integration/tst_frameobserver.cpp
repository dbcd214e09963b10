// What the link reports to a frame observer, against the virtual controller: every try, retry and
// resend with the bytes that came back (also when they stopped coming), the polling and alarm-query
// frames marked as such, a full queue that drops and counts instead of holding the link up, and the
// statistics the traffic monitor draws from the frames.
#include <QtTest>
#include <memory>
#include <vector>

#include "link/commands.h"
#include "link/commlink.h"
#include "link/framequeue.h"
#include "link/linkstatistics.h"
#include "messagequeue.h"
#include "virtualbus.h"

using namespace krn;
using namespace std::chrono_literals;

namespace {

// The controller's address on the virtual bus and in the link settings; every frame in faults() is
// checked against it, and it is part of the expected request bytes.
constexpr int kAddress = 1;
// The receive timeout given to the link; in the Silence and CutReply cases the link gives up after
// this long and tries again.
constexpr int kRxTimeoutMs = 100;

// One frame as the table of a case expects it: 'S' or 'R', the try, the resend, the result.
struct Step {
    // 'S' for a sent frame or 'R' for a received one, matching how faults() maps FrameDirection.
    char direction;
    // Counts from 1; a new try starts after a timeout or a bad reply.
    int attempt;
    // Counts from 0 and rises within one try while the controller asks for the request again.
    int resend;
    // The link result the frame carries; sent frames in the tables expect 0.
    int result;
};

// Builds one token per frame as direction, try/resend, result and length, for example "S1/0:0(4)"
// for a first 4-byte request, so a count mismatch shows what actually arrived.
QString Describe(const std::vector<FrameEvent>& frames) {
    QStringList parts;
    for (const FrameEvent& f : frames) {
        parts << QStringLiteral("%1%2/%3:%4(%5)")
                     .arg(f.direction == FrameDirection::Sent ? 'S' : 'R')
                     .arg(f.attempt)
                     .arg(f.resend)
                     .arg(f.result)
                     .arg(f.length);
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace

// Both declarations let QTest::addColumn and QFETCH carry these types in the data tables.
Q_DECLARE_METATYPE(krnsim::Fault)
Q_DECLARE_METATYPE(std::vector<Step>)

class TestFrameObserver : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test function gets a new bus, queue and link, with the queue attached as observer
    // before any test opens the link, so the first frame is already seen.
    void init();
    // Order matters: the link holds a raw pointer to the queue, so the link goes first and the bus
    // last.
    void cleanup();

    // Each row injects one fault and lists the exact frame sequence, the bytes of the first failed
    // reply and the five error counters.
    void faults_data();
    void faults();
    void alarmQueryAndPolling();
    void fullQueueDropsAndCounts();
    void detachedObserverHearsNothing();
    void replyTimeMedian_data();
    void replyTimeMedian();

private:
    // Sets retryMax 3, which leaves room for the third try in "silent twice", and resendMax 10,
    // above the two resends any row asks for.
    void OpenLink();
    // Takes frames from the queue until `count` have come or ten seconds pass.
    std::vector<FrameEvent> TakeFrames(std::size_t count);

    // controller_ points into this bus, so it is valid only while bus_ lives and is replaced in
    // each init().
    std::unique_ptr<krnsim::VirtualBus> bus_;
    krnsim::VirtualController* controller_ = nullptr;
    // Receives the link's messages; detachedObserverHearsNothing counts its UM_STATUS entries.
    MessageQueue sink_;
    std::unique_ptr<CFrameQueue> queue_;
    std::unique_ptr<CCommLink> link_;
};

void TestFrameObserver::init() {
    bus_ = std::make_unique<krnsim::VirtualBus>();
    controller_ = &bus_->AddController(kAddress);
    std::string error;
    // On failure QVERIFY2 returns from init() with the bus error as the message.
    QVERIFY2(bus_->Start(&error), error.c_str());
    queue_ = std::make_unique<CFrameQueue>();
    link_ = std::make_unique<CCommLink>(&sink_);
    link_->SetFrameObserver(queue_.get());
}

void TestFrameObserver::cleanup() {
    link_.reset();
    queue_.reset();
    bus_.reset();
}

void TestFrameObserver::OpenLink() {
    LinkSettings s;
    s.rxTimeout = kRxTimeoutMs;
    s.retryMax = 3;
    s.resendMax = 10;
    s.enableWait = 0;
    s.cmdWait = 0;
    s.address = kAddress;
    link_->SetSettings(s);
    link_->SetPortName(QString::fromStdString(bus_->SlavePath()));
    // With polling off, only the test's own requests produce frames.
    link_->SetPolling(false);
    QVERIFY(link_->OpenLink());
}

// Waits in slices of at most 50 ms and gathers whatever the queue holds, so the result may hold
// more than count when frames come in a batch, or fewer at the deadline.
std::vector<FrameEvent> TestFrameObserver::TakeFrames(std::size_t count) {
    std::vector<FrameEvent> frames;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
        // std::min keeps the last wait from running past the ten-second deadline.
        queue_->WaitForFrames(std::min(deadline, std::chrono::steady_clock::now() + 50ms));
        queue_->Take(&frames);
    }
    return frames;
}

void TestFrameObserver::faults_data() {
    QTest::addColumn<krnsim::Fault>("fault");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("arg");
    QTest::addColumn<std::vector<Step>>("steps");
    QTest::addColumn<int>("receivedOnFailure");    // bytes of the first, failed reply
    QTest::addColumn<QList<long long>>("counts");  // retries, resend requests, timeouts,
                                                   // checksum errors, length errors

    using F = krnsim::Fault;
    // One bad checksum: the 8-byte reply arrives whole but is rejected, so one retry and one
    // checksum error, and try 2 succeeds.
    QTest::newRow("bad checksum, then a good reply")
        << F::BadChecksum << 1 << 0
        << std::vector<Step>{{'S', 1, 0, 0},
                             {'R', 1, 0, kLinkChecksumError},
                             {'S', 2, 0, 0},
                             {'R', 2, 0, kLinkOk}}
        << 8 << QList<long long>{1, 0, 0, 1, 0};
    // No reply twice: two timeouts each start a new try, and try 3 succeeds; nothing came back the
    // first time, so the length is 0.
    QTest::newRow("silent twice") << F::Silence << 2 << 0
                                  << std::vector<Step>{{'S', 1, 0, 0},
                                                       {'R', 1, 0, kLinkReceiveTimeout},
                                                       {'S', 2, 0, 0},
                                                       {'R', 2, 0, kLinkReceiveTimeout},
                                                       {'S', 3, 0, 0},
                                                       {'R', 3, 0, kLinkOk}}
                                  << 0 << QList<long long>{2, 0, 2, 0, 0};
    // The controller asks for the request again twice: the try stays 1 while the resend counter
    // rises, the replies themselves are kLinkOk, and only resend requests are counted, not
    // retries.
    QTest::newRow("asks for a resend twice")
        << F::Resend << 2 << 0
        << std::vector<Step>{{'S', 1, 0, 0},       {'R', 1, 0, kLinkOk}, {'S', 1, 1, 0},
                             {'R', 1, 1, kLinkOk}, {'S', 1, 2, 0},       {'R', 1, 2, kLinkOk}}
        << 4 << QList<long long>{0, 2, 0, 0, 0};
    // Three bytes come and then nothing, so the link times out holding 3 bytes; this counts as
    // both a retry and a timeout.
    QTest::newRow("reply cut after 3 bytes") << F::CutReply << 1 << 3
                                             << std::vector<Step>{{'S', 1, 0, 0},
                                                                  {'R', 1, 0, kLinkReceiveTimeout},
                                                                  {'S', 2, 0, 0},
                                                                  {'R', 2, 0, kLinkOk}}
                                             << 3 << QList<long long>{1, 0, 1, 0, 0};
    // Here receivedOnFailure is -1, so faults() checks that the first byte received equals arg
    // (200) instead of checking a length.
    QTest::newRow("length byte beyond the buffer")
        << F::OversizedLength << 1 << 200
        << std::vector<Step>{{'S', 1, 0, 0},
                             {'R', 1, 0, kLinkLengthError},
                             {'S', 2, 0, 0},
                             {'R', 2, 0, kLinkOk}}
        << -1 << QList<long long>{1, 0, 0, 0, 1};
}

void TestFrameObserver::faults() {
    QFETCH(krnsim::Fault, fault);
    QFETCH(int, count);
    QFETCH(int, arg);
    QFETCH(std::vector<Step>, steps);
    QFETCH(int, receivedOnFailure);
    QFETCH(QList<long long>, counts);
    OpenLink();
    // The position read back at the end must be this negative value, decoded as signed.
    controller_->SetPosition(-100);
    controller_->SetFault(fault, count, arg);
    // Request is told kPositionLength, but the buffer has room for the whole frame.
    std::uint8_t reply[kPositionLength + kFrameOverhead] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, kPositionLength), kLinkOk);

    const std::vector<FrameEvent> frames = TakeFrames(steps.size());
    QVERIFY2(frames.size() == steps.size(), qPrintable(Describe(frames)));
    CLinkStatistics stats;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const FrameEvent& f = frames[i];
        const Step& s = steps[i];
        QCOMPARE(f.direction == FrameDirection::Sent ? 'S' : 'R', s.direction);
        QCOMPARE(int{f.attempt}, s.attempt);
        QCOMPARE(int{f.resend}, s.resend);
        QCOMPARE(int{f.result}, s.result);
        QCOMPARE(int{f.address}, kAddress);
        QCOMPARE(int{f.command}, int{CMD_POSITION});
        QVERIFY(!f.poll && !f.alarmQuery);
        if (f.direction == FrameDirection::Sent) {
            // Length 4, address, command, then the sum of those three as the last byte.
            const std::uint8_t request[] = {4, kAddress, CMD_POSITION, 4 + kAddress + CMD_POSITION};
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.bytes.data()), f.length),
                     QByteArray(reinterpret_cast<const char*>(request), 4));
        } else {
            // replySize is the size the link expected, even when fewer bytes arrived.
            QCOMPARE(int{f.replySize}, kPositionLength + kFrameOverhead);
            QVERIFY(f.elapsedUs >= 0);
            // i - 1 is always valid here, because every table starts with a sent frame.
            QVERIFY(f.timeUs >= frames[i - 1].timeUs);
        }
        // The statistics are fed the same frames a traffic monitor would get.
        stats.Add(f);
    }
    // What came back the first time, as far as it came.
    const FrameEvent& first = frames[1];
    if (receivedOnFailure >= 0) {
        QCOMPARE(int{first.length}, receivedOnFailure);
    } else {
        QVERIFY(first.length >= 1);
        QCOMPARE(int{first.bytes[0]}, arg);
    }
    // The last reply is the good one, whole.
    const FrameEvent& last = frames.back();
    QCOMPARE(int{last.length}, kPositionLength + kFrameOverhead);
    // The value starts after the three header bytes of the reply.
    QCOMPARE(GetLe32(last.bytes.data() + 3), -100);

    const CLinkStatistics::Counts& c = stats.Totals();
    QCOMPARE(c.requests, 1);
    QCOMPARE((QList<long long>{c.retries, c.resendRequests, c.timeouts, c.checksumErrors,
                               c.lengthErrors}),
             counts);
    QCOMPARE(c.alarmQueries, 0);
    const auto times = stats.ReplyTimesByAddress();
    QCOMPARE(times.size(), std::size_t{1});
    QCOMPARE(times[0].address, kAddress);
    // With a single reply the worst and median times are equal, so the check allows equality.
    QVERIFY(times[0].worstUs >= times[0].medianUs);
    // The default queue never fills in these cases.
    QCOMPARE(queue_->Dropped(), std::uint64_t{0});
}

void TestFrameObserver::alarmQueryAndPolling() {
    OpenLink();
    // With an alarm raised, the link follows the request with an alarm-code query: frames 2 and 3
    // are that query's send and reply, and reply byte 3 carries the code.
    controller_->RaiseAlarm(32);
    std::uint8_t reply[kPositionLength + kFrameOverhead] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, kPositionLength), kLinkOk);
    std::vector<FrameEvent> frames = TakeFrames(4);
    QCOMPARE(frames.size(), std::size_t{4});
    QVERIFY(!frames[1].alarmQuery);
    QVERIFY(frames[2].alarmQuery && frames[3].alarmQuery);
    QCOMPARE(int{frames[2].command}, int{CMD_ALARM_CODE});
    QCOMPARE(int{frames[3].bytes[3]}, 32);

    // Polling: the I/O state and the position, and the alarm query that follows while the alarm
    // stays, all marked as polling.
    link_->SetPolling(true);
    // In the polling cycle the sent frames sit at even indices: I/O state, then the alarm query,
    // then the position.
    frames = TakeFrames(12);
    link_->SetPolling(false);
    QVERIFY(frames.size() >= 12);
    CLinkStatistics stats;
    for (const FrameEvent& f : frames) {
        QVERIFY(f.poll);
        stats.Add(f);
    }
    QCOMPARE(int{frames[0].command}, int{CMD_IO_STATE});
    QCOMPARE(int{frames[2].command}, int{CMD_ALARM_CODE});
    QCOMPARE(int{frames[4].command}, int{CMD_POSITION});
    QVERIFY(stats.Totals().alarmQueries >= 2);
    // Every request in this stretch came from polling.
    QCOMPARE(stats.Totals().polls, stats.Totals().requests);
}

void TestFrameObserver::fullQueueDropsAndCounts() {
    // A queue that holds three frames.
    auto small = std::make_unique<CFrameQueue>(3);
    // The link is switched to the new queue before the move assignment destroys the old one, so it
    // never points at a freed queue.
    link_->SetFrameObserver(small.get());
    queue_ = std::move(small);
    OpenLink();
    controller_->SetFault(krnsim::Fault::BadChecksum);
    std::uint8_t reply[kPositionLength + kFrameOverhead] = {};
    // Nobody reads: the link goes on as if nothing watched it.
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, kPositionLength), kLinkOk);
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, kPositionLength), kLinkOk);
    std::vector<FrameEvent> frames;
    // Two requests produced six frames: three fit and three are counted as dropped.
    QCOMPARE(queue_->Take(&frames), std::size_t{3});
    QCOMPARE(queue_->Dropped(), std::uint64_t{3});
    // The oldest frames are kept, in order; the queue takes new ones once read.
    QCOMPARE(int{frames[1].result}, kLinkChecksumError);
    // Frame 2 is the send of the second try.
    QCOMPARE(int{frames[2].attempt}, 2);
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, kPositionLength), kLinkOk);
    QCOMPARE(queue_->Take(&frames), std::size_t{2});
    // After reading, the third request's two frames fit, so the drop count stays at 3.
    QCOMPARE(queue_->Dropped(), std::uint64_t{3});
}

void TestFrameObserver::detachedObserverHearsNothing() {
    OpenLink();
    // With no observer, the request must still succeed.
    link_->SetFrameObserver(nullptr);
    std::uint8_t reply[kPositionLength + kFrameOverhead] = {};
    QCOMPARE(link_->Request(CMD_POSITION, nullptr, 0, reply, kPositionLength), kLinkOk);
    // Detaching while the link polls: once SetFrameObserver returns, nothing more arrives.
    link_->SetFrameObserver(queue_.get());
    link_->SetPolling(true);
    QVERIFY(!TakeFrames(4).empty());
    link_->SetFrameObserver(nullptr);
    std::vector<FrameEvent> rest;
    // Drains anything that arrived before the detach.
    queue_->Take(&rest);
    const std::vector<Message> before = sink_.Messages();
    const auto statuses = std::count_if(before.begin(), before.end(),
                                        [](const Message& m) { return m.message == UM_STATUS; });
    // Counts the status messages already posted and waits for two new ones, as evidence that
    // polling went on after the detach.
    QVERIFY(sink_.WaitForCount(UM_STATUS, static_cast<int>(statuses) + 2));
    link_->SetPolling(false);
    rest.clear();
    // Nothing may arrive after detaching, even though polling ran on.
    QCOMPARE(queue_->Take(&rest), std::size_t{0});
}

void TestFrameObserver::replyTimeMedian_data() {
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<qint64>("median");
    QTest::addColumn<qint64>("worst");
    QTest::newRow("one") << QList<qint64>{37} << qint64{37} << qint64{37};
    QTest::newRow("odd count") << QList<qint64>{900, 100, 82'500} << qint64{900} << qint64{82'500};
    // Sorted, this is 10, 20, 30, 40; the lower of the two middle values is 20.
    QTest::newRow("even count: the lower middle")
        << QList<qint64>{40, 10, 30, 20} << qint64{20} << qint64{40};
    QTest::newRow("zero and a second")
        << QList<qint64>{0, 0, 1'000'000} << qint64{0} << qint64{1'000'000};
}

// Feeds bare received frames for address 5 with only elapsedUs set, so only the reply-time
// statistics are exercised.
void TestFrameObserver::replyTimeMedian() {
    QFETCH(QList<qint64>, times);
    QFETCH(qint64, median);
    QFETCH(qint64, worst);
    CLinkStatistics stats;
    for (qint64 us : times) {
        FrameEvent e;
        e.direction = FrameDirection::Received;
        e.address = 5;
        e.elapsedUs = us;
        stats.Add(e);
    }
    const auto byAddress = stats.ReplyTimesByAddress();
    QCOMPARE(byAddress.size(), std::size_t{1});
    QCOMPARE(byAddress[0].address, 5);
    QCOMPARE(byAddress[0].replies, times.size());
    QCOMPARE(byAddress[0].worstUs, worst);
    // Exact to within one percent.
    QVERIFY2(std::abs(byAddress[0].medianUs - median) <= median / 100,
             qPrintable(QString::number(byAddress[0].medianUs)));
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestFrameObserver)
#include "tst_frameobserver.moc"
