// One framed transaction against the virtual controller, through the real serial line: every
// result code, from a controller that answers well, late, partly, wrongly or not at all. Each case
// runs over both lines the virtual controller offers: a pseudo-terminal (not on Windows) and the
// in-memory line.
#include <QtTest>
#include <memory>

#include "link/commands.h"
#include "link/control.h"
#include "link/serial.h"
#include "virtualbus.h"

using namespace krn;
using krnsim::Fault;

Q_DECLARE_METATYPE(krnsim::Fault)

namespace {

constexpr int kAddress = 4;
// Generous, so that a loaded machine (sanitizers, parallel tests) still answers in time.
constexpr int kRxTimeoutMs = 1000;

// The lines the virtual controller can sit behind here, with a name for the test rows.
std::vector<std::pair<const char*, bool>> LineKinds() {
#ifdef _WIN32
    return {{"memory", true}};
#else
    return {{"pty", false}, {"memory", true}};
#endif
}

krnsim::BusOptions OnLine(bool inMemory) {
    krnsim::BusOptions options;
    options.inMemory = inMemory;
    return options;
}

// A position request to kAddress.
std::vector<std::uint8_t> PositionRequest() {
    std::vector<std::uint8_t> f = {4, kAddress, CMD_POSITION, 0};
    f[3] = CControl::CheckSum(f.data(), 3);
    return f;
}

}  // namespace

class TestTransaction : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resultCodes_data();
    void resultCodes();
    void lineGone_data();
    void lineGone();
    void memoryLineOpensOnceAndOnlyWhileItExists();
};

void TestTransaction::resultCodes_data() {
    QTest::addColumn<bool>("inMemory");
    QTest::addColumn<bool>("faulty");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("arg");
    QTest::addColumn<int>("replySize");
    QTest::addColumn<int>("expected");

    for (const auto& [kind, inMemory] : LineKinds()) {
        const auto row = [&, kind = kind, inMemory = inMemory](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", kind, name) << inMemory;
        };
        row("answer") << false << Fault::Silence << 0 << 8 << kLinkOk;
        row("answer, buffer larger") << false << Fault::Silence << 0 << 40 << kLinkOk;
        row("answer later, within the timeout")
            << true << Fault::Delay << kRxTimeoutMs / 4 << 8 << kLinkOk;
        row("silence") << true << Fault::Silence << 0 << 8 << kLinkReceiveTimeout;
        row("answer too late") << true << Fault::Delay << kRxTimeoutMs * 2 << 8
                               << kLinkReceiveTimeout;
        row("reply cut after 5 bytes") << true << Fault::CutReply << 5 << 8 << kLinkReceiveTimeout;
        row("length byte 255, buffer of 8")
            << true << Fault::OversizedLength << 0 << 8 << kLinkLengthError;
        row("length byte 12, rest never comes")
            << true << Fault::OversizedLength << 12 << 16 << kLinkReceiveTimeout;
        row("bad checksum") << true << Fault::BadChecksum << 0 << 8 << kLinkChecksumError;
        row("command error is still a good frame")
            << true << Fault::CommandError << 0 << 8 << kLinkOk;
    }
}

void TestTransaction::resultCodes() {
    QFETCH(bool, inMemory);
    QFETCH(bool, faulty);
    QFETCH(Fault, fault);
    QFETCH(int, arg);
    QFETCH(int, replySize);
    QFETCH(int, expected);

    krnsim::VirtualBus bus(OnLine(inMemory));
    krnsim::VirtualController& controller = bus.AddController(kAddress);
    controller.SetPosition(-100);
    std::string error;
    QVERIFY2(bus.Start(&error), error.c_str());
    if (faulty) {
        controller.SetFault(fault, 1, arg);
    }
    CControl control;
    ControlTimings timings;
    timings.rxTimeoutMs = kRxTimeoutMs;
    timings.enableWaitMs = 0;
    QCOMPARE(control.Open(QString::fromStdString(bus.SlavePath()), 9600, timings), 1);
    QCOMPARE(control.Open(QString::fromStdString(bus.SlavePath()), 9600, timings), 0);

    const std::vector<std::uint8_t> request = PositionRequest();
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(replySize), 0);
    QCOMPARE(
        control.Transact(request.data(), static_cast<int>(request.size()), reply.data(), replySize),
        expected);
    QVERIFY(bus.WaitForFrames(1, std::chrono::seconds(5)));
    QCOMPARE(bus.Frames().front().bytes, request);
    if (expected == kLinkOk && fault != Fault::CommandError) {
        // 8 bytes: length, address, status, position -1.00 mm, checksum.
        QCOMPARE(reply[0], std::uint8_t{8});
        QCOMPARE(reply[2], controller.StatusByte());
        QCOMPARE(GetLe32(reply.data() + 3), -100);
        QCOMPARE(reply[7], CControl::CheckSum(reply.data(), 7));
    }
    if (fault == Fault::CommandError) {
        QCOMPARE(reply[0], std::uint8_t{4});
        QCOMPARE(reply[2] & STATUS_COMMAND_ERROR, STATUS_COMMAND_ERROR);
    }

    // Whatever the last reply left on the line, the next transaction starts clean. (A late reply
    // is let go by first: it would land in the middle of the next transaction.)
    if (faulty && fault == Fault::Delay) {
        QVERIFY(bus.WaitForFrames(2, std::chrono::seconds(5)));
    }
    controller.ClearFaults();
    controller.WaitIdle(std::chrono::seconds(5));
    std::fill(reply.begin(), reply.end(), 0);
    QCOMPARE(
        control.Transact(request.data(), static_cast<int>(request.size()), reply.data(), replySize),
        kLinkOk);
    QCOMPARE(GetLe32(reply.data() + 3), -100);
}

void TestTransaction::lineGone_data() {
    QTest::addColumn<bool>("inMemory");
    for (const auto& [kind, inMemory] : LineKinds()) {
        QTest::newRow(kind) << inMemory;
    }
}

void TestTransaction::lineGone() {
    QFETCH(bool, inMemory);
    krnsim::VirtualBus bus(OnLine(inMemory));
    bus.AddController(kAddress);
    QVERIFY(bus.Start());
    CControl control;
    QCOMPARE(control.Open(QString::fromStdString(bus.SlavePath()), 38400, {}), 1);
    bus.Stop();
    const std::vector<std::uint8_t> request = PositionRequest();
    std::uint8_t reply[8] = {};
    QCOMPARE(control.Transact(request.data(), 4, reply, 8), kLinkSendError);
}

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"

void TestTransaction::memoryLineOpensOnceAndOnlyWhileItExists() {
    auto bus = std::make_unique<krnsim::VirtualBus>(OnLine(true));
    QVERIFY(bus->Start());
    const QString path = QString::fromStdString(bus->SlavePath());
    CSerial first;
    CSerial second;
    QCOMPARE(first.Open(path, {}), kSerialOk);
    QCOMPARE(second.Open(path, {}), kSerialOpenFailed);
    QVERIFY2(second.LastError().contains(QStringLiteral("in use")), qPrintable(second.LastError()));
    QCOMPARE(first.Close(), kSerialOk);
    QCOMPARE(second.Open(path, {}), kSerialOk);
    QCOMPARE(second.Close(), kSerialOk);
    bus.reset();
    QCOMPARE(first.Open(path, {}), kSerialOpenFailed);
    QCOMPARE(first.IsOpen(), false);
}
