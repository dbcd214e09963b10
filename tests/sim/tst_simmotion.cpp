// The virtual controller's motion model, driven over the raw line: jog steps, origin return,
// point moves by mode, grips, stop, servo off and the alarms of moves.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "rawline.h"
#include "virtualbus.h"

using namespace simtest;

namespace {

// Bus address of the single controller; `Ask` sends every frame to it and `C()` reaches the same
// controller directly.
constexpr int kAddress = 1;
// Point number used in every record; `Point` stores it in byte 0, and after a successful point
// move `io[4] & 0x1F` must equal it.
constexpr int kPoint = 3;

// Full speed 5722 pps / 800 pulses * 13.98 mm = about 100 mm/s; soft limits 0..20.00 mm.
constexpr char kIni[] =
    "[A20-L3]\n"
    "SOFTLIMIT_PLUS_INIT=200\n"
    "SOFTLIMIT_MINUS_INIT=0\n"
    "STROKE_INIT=200\n"
    "ORGDIRECTION_INIT=0\n"
    "ORGSPEED_INIT=100\n"
    "PROGRAM_MAXSPEED_INIT=100\n"
    "HOLDSPEED_INIT=50\n"
    "POSITION_ENDPULSE_INIT=4\n"
    "MOTOR_PULSE_INIT=800\n"
    "REVDISTANT_INIT=1398\n"
    "ACTU_MAXSPEED_INIT=5722\n";

// Serves both as the limit for `WaitIdle` and as the polling deadline in `jogSteps`.
constexpr milliseconds kMotionTimeout{5000};

// Builds a 16-byte point record: number, mode, a 32-bit amount in bytes 2..5, speed, force, then
// the two 32-bit zone values in bytes 8..11 and 12..15, all little-endian; an amount of 1500
// (0x5DC) becomes DC 05 00 00.
std::array<std::uint8_t, 16> Point(int mode, std::int32_t amount, int speed, int force,
                                   std::int32_t zone1 = 0, std::int32_t zone2 = 0) {
    std::array<std::uint8_t, 16> record{};
    record[0] = kPoint;
    record[1] = static_cast<std::uint8_t>(mode);
    // Shifts the two's-complement bits one byte at a time, so negative amounts survive: -300
    // becomes D4 FE FF FF.
    const auto put = [&record](std::size_t at, std::int32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            record[at + i] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
        }
    };
    put(2, amount);
    record[6] = static_cast<std::uint8_t>(speed);
    record[7] = static_cast<std::uint8_t>(force);
    put(8, zone1);
    put(12, zone2);
    return record;
}

}  // namespace

// `init` and `cleanup` build and drop a fresh bus around each test, so position, origin state,
// alarms and point records never carry from one test to the next.
class SimMotionTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<krnsim::VirtualBus> bus_;
    std::unique_ptr<RawLine> line_;

    // Dereferences without a check, so it may only be used between `init` and `cleanup`.
    krnsim::VirtualController& C() { return *bus_->At(kAddress); }

    // A reply shorter than four bytes is replaced by four 0xEE bytes, so callers can index the
    // status byte [2] and the first data byte [3] without leaving the vector.
    Bytes Ask(int command, const Bytes& payload = {}) {
        const Bytes reply = line_->Exchange(Frame(kAddress, command, payload));
        return reply.size() >= 4 ? reply : Bytes(4, 0xEE);
    }
    // Decodes the 32-bit position at offset 3, right after the length, address and status bytes of
    // the 0x41 reply.
    std::int32_t WirePosition() { return Int32(Ask(0x41), 3); }

private Q_SLOTS:
    // The file is written once here; each `init` reads it again through a new bus.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QFile file(dir_.filePath("setting.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kIni);
    }

    // `Start` fills `error` on failure, and that text becomes the failure message; the line then
    // opens the pseudo-terminal slave that the bus provides.
    void init() {
        krnsim::BusOptions options;
        options.settingIni = dir_.filePath("setting.ini").toStdString();
        bus_ = std::make_unique<krnsim::VirtualBus>(options);
        bus_->AddController(kAddress);
        std::string error;
        QVERIFY2(bus_->Start(&error), error.c_str());
        line_ = std::make_unique<RawLine>(bus_->SlavePath());
        QVERIFY(line_->IsOpen());
    }

    // The line is released before the bus that provides its slave path.
    void cleanup() {
        line_.reset();
        bus_.reset();
    }

    // `delta` is 100 pulses, that is 1.00 mm; the origin direction flips the sign, so 0x12 moves
    // plus with the origin on the open side and minus with it on the closed side.
    void jogSteps_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("originDirection");
        QTest::addColumn<int>("delta");
        QTest::newRow("close, origin open") << 0x12 << 0 << 100;
        QTest::newRow("open, origin open") << 0x13 << 0 << -100;
        QTest::newRow("close, origin closed") << 0x12 << 1 << -100;
        QTest::newRow("open, origin closed") << 0x13 << 1 << 100;
    }
    void jogSteps() {
        QFETCH(int, command);
        QFETCH(int, originDirection);
        QFETCH(int, delta);
        // Writes parameter 5 as the little-endian word {originDirection, 0}; status 0 means the
        // write was accepted.
        QCOMPARE(int(Ask(0x62, {5, std::uint8_t(originDirection), 0})[2]), 0);
        // Starting at 1000, halfway between the soft limits 0 and 2000, leaves room for a step
        // either way.
        C().SetPosition(1000);
        // Jogging needs no origin return: 1.00 mm at 10 %.
        const Bytes reply = Ask(command, {100, 10, 100});
        // Status bit 0x01 is already set in the reply that starts the jog.
        QCOMPARE(reply[2] & 0x01, 0x01);
        std::int32_t last = 1000;
        const auto deadline = std::chrono::steady_clock::now() + kMotionTimeout;
        for (;;) {
            const Bytes position = Ask(0x41);
            const std::int32_t now = Int32(position, 3);
            // The product is never negative while the jaws move only along `delta`: with delta
            // -100, a step from 1000 to 960 gives -40 * -100 = 4000.
            QVERIFY2((now - last) * delta >= 0, "the jaws went back on their way");
            last = now;
            // The loop ends on the first sample whose moving bit 0x01 is clear.
            if ((position[2] & 0x01) == 0) {
                QCOMPARE(position[2] & 0x02, 0);  // in position at the end of the step
                break;
            }
            // Checked only after a sample that is still moving, so the test fails after 5 s
            // instead of hanging.
            QVERIFY(std::chrono::steady_clock::now() < deadline);
        }
        // The step must end exactly one `delta` away, with no overshoot.
        QCOMPARE(last, 1000 + delta);
    }

    // A close jog from INT32_MAX has no room in the number range; it still gets no command error
    // (0x20), and the position must not wrap.
    void jogStopsAtTheEndOfTheNumberRange() {
        C().SetPosition(INT32_MAX);
        QCOMPARE(Ask(0x12, {255, 100, 100})[2] & 0x20, 0);
        QVERIFY(C().WaitIdle(kMotionTimeout));
        QCOMPARE(WirePosition(), INT32_MAX);
    }

    // The 0x45 reply's data byte reads 0 while the origin return runs and 1 once it has finished;
    // the position then reads 0.
    void originReturn() {
        C().SetPosition(1500);
        const auto before = std::chrono::steady_clock::now();
        QCOMPARE(Ask(0x11)[2] & 0x01, 0x01);
        QCOMPARE(int(Ask(0x45)[3]), 0);
        QVERIFY(C().WaitIdle(kMotionTimeout));
        // 15 mm at about 100 mm/s, then the search for the reference mark.
        QVERIFY(std::chrono::steady_clock::now() - before >= milliseconds(150));
        QCOMPARE(int(Ask(0x45)[3]), 1);
        QCOMPARE(WirePosition(), 0);
        const Bytes io = Ask(0x52);
        QCOMPARE(io[4] & 0x20, 0x20);  // RORG
        // Status 0 after the return: no moving, position or alarm bits are left set.
        QCOMPARE(int(io[2]), 0);
    }

    // Positions are in 0.01 mm, so the soft limits are 0 and 2000; a move past a limit ends at
    // that limit with alarm 32, and a relative 1000 + INT32_MAX also stops at 2000 with alarm 32
    // instead of wrapping.
    void pointMoves_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("amount");
        QTest::addColumn<int>("force");
        QTest::addColumn<int>("zone1");
        QTest::addColumn<int>("zone2");
        QTest::addColumn<bool>("homed");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("alarm");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<bool>("inPosition");
        QTest::addColumn<bool>("zone");
        QTest::addColumn<int>("pointOutput");
        // The workpiece lies in the middle of the soft limits (10.00 mm) and needs 30 % force.
        QTest::newRow("absolute") << int('A') << 1500 << 0 << 0 << 0 << true << 0 << 1500 << 0
                                  << false << true << false << kPoint;
        QTest::newRow("relative") << int('I') << 300 << 0 << 0 << 0 << true << 1000 << 1300 << 0
                                  << false << true << false << kPoint;
        QTest::newRow("relative back") << int('I') << -300 << 0 << 0 << 0 << true << 1000 << 700
                                       << 0 << false << true << false << kPoint;
        QTest::newRow("past the plus limit") << int('A') << 2500 << 0 << 0 << 0 << true << 0 << 2000
                                             << 32 << false << false << false << 0;
        QTest::newRow("past the minus limit") << int('I') << -500 << 0 << 0 << 0 << true << 200 << 0
                                              << 32 << false << false << false << 0;
        QTest::newRow("already at the limit") << int('I') << 100 << 0 << 0 << 0 << true << 2000
                                              << 2000 << 32 << false << false << false << 0;
        QTest::newRow("relative beyond the number range")
            << int('I') << int(INT32_MAX) << 0 << 0 << 0 << true << 1000 << 2000 << 32 << false
            << false << false << 0;
        // Grip rows: a closing grip stops on the workpiece at 1000 and holds when its force is at
        // least 30 (50 here, 30 when opening); with 10 it passes through to the limit at 2000
        // without holding.
        QTest::newRow("grip closing holds") << int('C') << 0 << 50 << 0 << 0 << true << 0 << 1000
                                            << 0 << true << false << false << kPoint;
        QTest::newRow("grip too weak") << int('C') << 0 << 10 << 0 << 0 << true << 0 << 2000 << 0
                                       << false << true << false << kPoint;
        QTest::newRow("grip opening holds") << int('O') << 0 << 30 << 0 << 0 << true << 2000 << 1000
                                            << 0 << true << false << false << kPoint;
        // 'H' meets the workpiece at 1000 on its way to 1500; 'G' stops at 800 before reaching it,
        // so nothing is held.
        QTest::newRow("move and grip on the way") << int('H') << 1500 << 50 << 0 << 0 << true << 0
                                                  << 1000 << 0 << true << false << false << kPoint;
        QTest::newRow("move and grip, nothing there")
            << int('G') << 800 << 50 << 0 << 0 << true << 0 << 800 << 0 << false << true << false
            << kPoint;
        // 'M' turns the zone output on because 1000 lies between 500 and 1500; 'L' leaves it off
        // because 1000 is outside 0..200.
        QTest::newRow("zone output on") << int('M') << 1000 << 0 << 1500 << 500 << true << 0 << 1000
                                        << 0 << false << true << true << kPoint;
        QTest::newRow("zone output off") << int('L') << 1000 << 0 << 0 << 200 << true << 0 << 1000
                                         << 0 << false << true << false << kPoint;
        // An empty record (mode 255) and an unknown mode both give alarm 38 without moving; a move
        // without origin return gives 35 and stays at 0.
        QTest::newRow("empty point")
            << 255 << 0 << 0 << 0 << 0 << true << 500 << 500 << 38 << false << true << false << 0;
        QTest::newRow("unknown mode") << int('Z') << 900 << 0 << 0 << 0 << true << 500 << 500 << 38
                                      << false << true << false << 0;
        QTest::newRow("no origin return") << int('A') << 1500 << 0 << 0 << 0 << false << 0 << 0
                                          << 35 << false << true << false << 0;
    }
    // The record is written over the line, while origin state and start position are set on the
    // controller; the move runs at 100 % and is checked once the controller is idle.
    void pointMoves() {
        QFETCH(int, mode);
        QFETCH(int, amount);
        QFETCH(int, force);
        QFETCH(int, zone1);
        QFETCH(int, zone2);
        QFETCH(bool, homed);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, alarm);
        QFETCH(bool, hold);
        QFETCH(bool, inPosition);
        QFETCH(bool, zone);
        QFETCH(int, pointOutput);
        const auto record = Point(mode, amount, 100, force, zone1, zone2);
        QCOMPARE(int(Ask(0x60, Bytes(record.begin(), record.end()))[2]), 0);
        C().SetOriginDone(homed);
        C().SetPosition(start);

        const Bytes reply = Ask(0x1A, {kPoint, 100});
        // Even a move that ends in an alarm is accepted as a command: only the command-error bit
        // 0x20 is checked here.
        QCOMPARE(reply[2] & 0x20, 0);
        QVERIFY(C().WaitIdle(kMotionTimeout));

        const Bytes position = Ask(0x41);
        QCOMPARE(Int32(position, 3), end);
        QCOMPARE(int(Ask(0x47)[3]), alarm);
        // Both status bits 0x48 are set when there is an alarm and neither is set without one.
        QCOMPARE(position[2] & 0x48, alarm != 0 ? 0x48 : 0);
        QCOMPARE((position[2] & 0x02) == 0, inPosition);
        const Bytes io = Ask(0x52);
        // I/O byte 5 holds hold (0x10), in position (0x08) and alarm (0x04); byte 4 holds the zone
        // output (0x40) and the point number in its low 5 bits.
        QCOMPARE((io[5] & 0x10) != 0, hold);
        QCOMPARE((io[5] & 0x08) != 0, inPosition);
        QCOMPARE((io[5] & 0x04) != 0, alarm != 0);
        QCOMPARE((io[4] & 0x40) != 0, zone);
        QCOMPARE(io[4] & 0x1F, pointOutput);
    }

    // 1000 pulses take 100 ms at 100 % and 400 ms at 25 %; the bounds leave 5 ms of slack.
    void slowerMovesTakeLonger_data() {
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("leastMs");
        // 10.00 mm at about 100 mm/s times the percentage.
        QTest::newRow("100 %") << 100 << 95;
        QTest::newRow("25 %") << 25 << 395;
    }
    void slowerMovesTakeLonger() {
        QFETCH(int, speed);
        QFETCH(int, leastMs);
        // The record is placed on the controller directly, bypassing the 0x60 write.
        C().SetPointRecord(kPoint, Point('A', 1000, 100, 0));
        C().SetOriginDone(true);
        const auto before = std::chrono::steady_clock::now();
        // The speed byte of 0x1A is the percentage applied to the move.
        QCOMPARE(Ask(0x1A, {kPoint, std::uint8_t(speed)})[2] & 0x01, 0x01);
        QVERIFY(C().WaitIdle(kMotionTimeout));
        QVERIFY(std::chrono::steady_clock::now() - before >= milliseconds(leastMs));
        QCOMPARE(WirePosition(), 1000);
    }

    // At 5 % the 2000-pulse move lasts about 4 s, long enough to stop it halfway.
    void stopEndsTheMove() {
        C().SetPointRecord(kPoint, Point('A', 2000, 100, 0));
        C().SetOriginDone(true);
        QCOMPARE(Ask(0x1A, {kPoint, 5})[2] & 0x01, 0x01);  // about 5 mm/s: 4 s to go
        // Waiting until the position has moved past 0 makes sure the stop lands inside the move.
        QTRY_VERIFY_WITH_TIMEOUT(WirePosition() > 0, 3000);
        const Bytes stop = Ask(0x10);
        QCOMPARE(stop[2] & 0x03, 0);  // stopped, and in position where it stopped
        const std::int32_t stoppedAt = WirePosition();
        QVERIFY(stoppedAt > 0 && stoppedAt < 2000);
        // A zero timeout passes only if the controller is already idle when the stop reply
        // arrives, and the position must not creep afterwards.
        QVERIFY(C().WaitIdle(milliseconds(0)));
        QCOMPARE(WirePosition(), stoppedAt);
    }

    void servoOffRefusesMoves() {
        // Status bit 0x04 is set while the servo is off and clear once it is on again.
        QCOMPARE(int(Ask(0x31, {0})[2]), 0x04);
        QCOMPARE(int(Ask(0x46)[3]), 0);
        QCOMPARE(Ask(0x52)[5] & 0x01, 0);  // not READY
        // An open jog with the servo off is refused with alarm 36, and no motion starts.
        QCOMPARE(int(Ask(0x13, {100, 10, 100})[2]), 0x04 | 0x48);
        QCOMPARE(int(Ask(0x47)[3]), 36);
        QVERIFY(!C().Busy());
        QCOMPARE(int(Ask(0x31, {1})[2]), 0x00);  // servo on also resets the alarm
        QCOMPARE(int(Ask(0x46)[3]), 1);
    }

    // Alarm 1 makes the close jog answer exactly 0x48 and leaves the position at 0; stop (0x10)
    // clears it, and the next jog starts with no alarm bits (0x49 masked to 0x01).
    void alarmsAndMoves() {
        // An alarm raised from outside blocks moves until it is reset.
        C().RaiseAlarm(1);
        QCOMPARE(int(Ask(0x12, {50, 10, 100})[2]), 0x48);
        QCOMPARE(WirePosition(), 0);
        QCOMPARE(int(Ask(0x10)[2]), 0x00);
        QCOMPARE(Ask(0x12, {50, 10, 100})[2] & 0x49, 0x01);
        QVERIFY(C().WaitIdle(kMotionTimeout));

        // An alarm about a move is cleared by the next move.
        C().SetPointRecord(kPoint, Point('A', 300, 100, 0));
        QCOMPARE(int(Ask(0x1A, {kPoint, 100})[2]) & 0x48, 0x48);
        QCOMPARE(int(Ask(0x47)[3]), 35);
        C().SetOriginDone(true);
        QCOMPARE(Ask(0x1A, {kPoint, 100})[2] & 0x49, 0x01);
        QCOMPARE(int(Ask(0x47)[3]), 0);
        QVERIFY(C().WaitIdle(kMotionTimeout));
        QCOMPARE(WirePosition(), 300);
    }
};

QTEST_GUILESS_MAIN(SimMotionTest)
#include "tst_simmotion.moc"
