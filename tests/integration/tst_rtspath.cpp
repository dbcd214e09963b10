// The RS-485 transmit path of the serial line on a recording line: RTS up, write, drain, hold for
// the enable wait, RTS down, in that order, for adapters that switch direction by RTS. A
// pseudo-terminal has no RTS, so this path runs nowhere else in the tests.
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "link/serial.h"

using namespace krn;
using Clock = std::chrono::steady_clock;

namespace {

enum class Call { RtsUp, RtsDown, Write, Drain, Kernel485 };

struct Record {
    Call call;
    Clock::time_point at;
};

// A line with a wire and RTS that records what the serial line asks of it. The records are
// shared with the test, which keeps them after the line is gone.
struct Journal {
    std::mutex mutex;
    std::vector<Record> records;
    void Add(Call call) {
        std::lock_guard lock(mutex);
        records.push_back({call, Clock::now()});
    }
    std::vector<Record> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(records, {});
    }
};

class RecordingLine final : public platform::SerialPort {
public:
    RecordingLine(std::shared_ptr<Journal> journal, bool hasRts, bool kernelRs485)
        : journal_(std::move(journal)), hasRts_(hasRts), kernelRs485_(kernelRs485) {}

    bool Open(const std::string&, const platform::LineSettings&, std::string*) override {
        open_ = true;
        return true;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool HasWire() const override { return true; }
    bool SetRts(bool on) override {
        if (hasRts_) {
            journal_->Add(on ? Call::RtsUp : Call::RtsDown);
        }
        return hasRts_;
    }
    bool SetDtr(bool) override { return hasRts_; }
    bool EnableKernelRs485(int) override {
        if (kernelRs485_) {
            journal_->Add(Call::Kernel485);
        }
        return kernelRs485_;
    }
    bool WriteAll(const std::uint8_t*, std::size_t, Clock::time_point) override {
        journal_->Add(Call::Write);
        return true;
    }
    void Drain() override { journal_->Add(Call::Drain); }
    void DiscardInput() override {}
    void DiscardOutput() override {}
    void DiscardBoth() override {}
    bool WaitForInput(Clock::time_point deadline) override {
        if (deadline <= Clock::now()) {
            return false;
        }
        std::unique_lock lock(mutex_);
        woken_.wait_until(lock, deadline, [&] { return interrupted_; });
        interrupted_ = false;
        return false;
    }
    void InterruptWait() override {
        {
            std::lock_guard lock(mutex_);
            interrupted_ = true;
        }
        woken_.notify_all();
    }
    long ReadAvailable(std::uint8_t*, std::size_t) override { return 0; }

private:
    std::shared_ptr<Journal> journal_;
    bool hasRts_;
    bool kernelRs485_;
    bool open_ = false;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool interrupted_ = false;
};

std::vector<Call> Calls(const std::vector<Record>& records) {
    std::vector<Call> calls;
    for (const Record& r : records) {
        calls.push_back(r.call);
    }
    return calls;
}

QString Describe(const std::vector<Call>& calls) {
    static const char* const kNames[] = {"RTS up", "RTS down", "write", "drain", "RS-485 mode"};
    QStringList names;
    for (Call c : calls) {
        names << QLatin1String(kNames[static_cast<int>(c)]);
    }
    return names.join(QStringLiteral(", "));
}

}  // namespace

class TestRtsPath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeSwitchesRtsAroundTheFrame();
    void linesThatSwitchThemselves_data();
    void linesThatSwitchThemselves();
};

void TestRtsPath::writeSwitchesRtsAroundTheFrame() {
    constexpr int kEnableWaitMs = 40;
    auto journal = std::make_shared<Journal>();
    CSerial serial;
    CSerial::OpenOptions options;
    options.enableWaitMs = kEnableWaitMs;
    QCOMPARE(serial.Open(std::make_unique<RecordingLine>(journal, true, false),
                         QStringLiteral("recording"), options),
             kSerialOk);
    QVERIFY(serial.SwitchesRts());
    journal->Take();  // the opening raises RTS once; the frames are what matter here

    const std::uint8_t frame[] = {0x04, 0x01, 0x52, 0x57};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(serial.Write(frame, sizeof frame, 1000), kSerialOk);
        const std::vector<Record> records = journal->Take();
        const std::vector<Call> calls = Calls(records);
        const std::vector<Call> expected = {Call::RtsUp, Call::Write, Call::Drain, Call::RtsDown};
        QVERIFY2(calls == expected, qPrintable(Describe(calls)));
        // The driver stays enabled for the enable wait after the frame has left the port, not
        // after it was handed to the driver.
        QVERIFY(records[3].at - records[2].at >= std::chrono::milliseconds(kEnableWaitMs));
    }
    QCOMPARE(serial.Close(), kSerialOk);
}

void TestRtsPath::linesThatSwitchThemselves_data() {
    QTest::addColumn<bool>("hasRts");
    QTest::addColumn<bool>("kernelRs485");
    // An adapter that switches in hardware has no RTS to drive; the driver's RS-485 mode drives
    // it itself. Either way the program neither switches nor waits.
    QTest::newRow("no RTS") << false << false;
    QTest::newRow("driver's RS-485 mode") << true << true;
}

void TestRtsPath::linesThatSwitchThemselves() {
    QFETCH(bool, hasRts);
    QFETCH(bool, kernelRs485);
    auto journal = std::make_shared<Journal>();
    CSerial serial;
    CSerial::OpenOptions options;
    options.enableWaitMs = 1000;  // would hold every write for a second if it were applied
    options.kernelRs485 = kernelRs485;
    QCOMPARE(serial.Open(std::make_unique<RecordingLine>(journal, hasRts, kernelRs485),
                         QStringLiteral("recording"), options),
             kSerialOk);
    QVERIFY(!serial.SwitchesRts());
    QCOMPARE(serial.KernelRs485Active(), kernelRs485);
    journal->Take();
    const std::uint8_t frame[] = {0x04, 0x01, 0x52, 0x57};
    QCOMPARE(serial.Write(frame, sizeof frame, 1000), kSerialOk);
    const std::vector<Call> calls = Calls(journal->Take());
    const std::vector<Call> expected = {Call::Write, Call::Drain};
    QVERIFY2(calls == expected, qPrintable(Describe(calls)));
}

QTEST_GUILESS_MAIN(TestRtsPath)
#include "tst_rtspath.moc"
