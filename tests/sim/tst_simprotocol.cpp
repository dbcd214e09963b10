// The virtual controller seen from the line: raw bytes over the pseudo-terminal, checked against
// the frame format and the command set.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <thread>

#include "rawline.h"
#include "virtualbus.h"

using namespace simtest;
using krnsim::Fault;

// Registers both types so they can be used as QTest data columns.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(krnsim::Fault)

namespace {

// The first controller receives the requests under test.
constexpr int kAddress = 1;
// The second controller answers the probe frames and shows that faults on the first one do not
// spread.
constexpr int kOther = 5;

// Copies a 64-byte block into `Bytes` so `QCOMPARE` can compare and print it.
Bytes Block(const std::array<std::uint8_t, 64>& block) {
    return Bytes(block.begin(), block.end());
}

// Word n is little-endian at bytes 2n and 2n+1; word 21, for example, lies at bytes 42 and 43.
int WordOf(const std::array<std::uint8_t, 64>& block, int number) {
    return block[static_cast<std::size_t>(number) * 2] |
           (block[static_cast<std::size_t>(number) * 2 + 1] << 8);
}

// Uses the same 16-byte layout as the motion test's records, with the low bytes of the two zone
// fields fixed at 0x10 and 0x20.
Bytes PointRecord(int number, std::uint8_t mode, std::int32_t amount, std::uint8_t speed,
                  std::uint8_t force) {
    const auto u = static_cast<std::uint32_t>(amount);
    return {static_cast<std::uint8_t>(number),
            mode,
            static_cast<std::uint8_t>(u),
            static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24),
            speed,
            force,
            0x10,
            0,
            0,
            0,
            0x20,
            0,
            0,
            0};
}

}  // namespace

class SimProtocolTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString ini_;
    std::unique_ptr<krnsim::VirtualBus> bus_;
    std::unique_ptr<RawLine> line_;

    // Valid only while `bus_` exists, between `init` and `cleanup`.
    krnsim::VirtualController& Controller() { return *bus_->At(kAddress); }

    // Truncates the file, so shorter text replaces longer text completely.
    void WriteIni(const QByteArray& text) {
        QFile file(ini_);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Drops the old line and bus before building new ones; the two controllers get type codes 111
    // and 110, which the settings test pairs with the [A20-L3] and [A20] sections.
    void StartBus(bool realtime = false, int baud = 9600) {
        line_.reset();
        bus_.reset();
        krnsim::BusOptions options;
        options.settingIni = ini_.toStdString();
        options.realtime = realtime;
        options.baud = baud;
        bus_ = std::make_unique<krnsim::VirtualBus>(options);
        bus_->AddController(kAddress, 111);
        bus_->AddController(kOther, 110);
        std::string error;
        QVERIFY2(bus_->Start(&error), error.c_str());
        line_ = std::make_unique<RawLine>(bus_->SlavePath());
        QVERIFY(line_->IsOpen());
    }

    // The reply must be a well-formed frame from `address` with `dataSize` data bytes.
    static void CheckReply(const Bytes& reply, int address, std::size_t dataSize) {
        // The length byte counts the whole frame, including itself and the checksum, so 6 data
        // bytes give 10; the last byte is the sum of all bytes before it, as in 04 01 52 → 0x57.
        QCOMPARE(reply.size(), dataSize + 4);
        QCOMPARE(int(reply[0]), int(dataSize + 4));
        QCOMPARE(int(reply[1]), address);
        QCOMPARE(int(reply.back()), int(Sum(reply, reply.size() - 1)));
    }

    // The version reply of the other controller: a known frame that marks the end of whatever the
    // first controller sent before it.
    Bytes Probe() { return Frame(kOther, 0x40); }
    // The version reply of the other controller: its length, address and status, six ASCII
    // characters, and the checksum computed from those.
    Bytes ProbeReply() {
        Bytes reply = {10, kOther, 0, 'T', '2', '0', 'V', '1', '3'};
        reply.push_back(Sum(reply, reply.size()));
        return reply;
    }

    // Everything `address` sends for `request`, up to the probe's reply.
    Bytes SentFor(const Bytes& request) {
        // Request and probe are sent back to back; because the bus answers in order, everything
        // read before the probe's reply belongs to the request, even when that is nothing.
        line_->Send(request);
        line_->Send(Probe());
        Bytes got = line_->ReadThrough(ProbeReply());
        const Bytes tail = ProbeReply();
        // Checks that the collected bytes end with the probe's reply before stripping it.
        if (got.size() < tail.size() ||
            !std::equal(tail.begin(), tail.end(), got.end() - static_cast<long>(tail.size()))) {
            return {0xEE};  // the probe never came back: not a reply anybody expects
        }
        got.resize(got.size() - tail.size());
        return got;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        ini_ = dir_.filePath("setting.ini");
    }

    // The settings use CRLF line endings and start with a `;` comment line; the first controller's
    // type 111 pairs with the [A20-L3] section.
    void init() {
        WriteIni(
            "; test types\r\n"
            "[A20-L3]\r\n"
            "SOFTLIMIT_PLUS_INIT=200\r\n"
            "STROKE_INIT=200\r\n"
            "POSITION_ENDPULSE_INIT=4\r\n"
            "COMMTIMING_INIT=3\r\n"
            "[A20]\r\n"
            "STROKE_INIT=950\r\n");
        StartBus();
    }

    void cleanup() {
        line_.reset();
        bus_.reset();
    }

    // Reading from 31 returns one 16-byte record, while 1 and 16 return 15 records each; fifteen
    // records are 240 data bytes, and with 4 frame bytes that makes 244, within the 255 a one-byte
    // length allows.
    void everyCommandAnswersItsDataSize_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<int>("dataSize");
        const Bytes record = PointRecord(2, 'A', 100, 50, 0);
        Bytes fifteen;
        for (int n = 1; n <= 15; ++n) {
            fifteen = Cat(fifteen, PointRecord(n, 'I', n, 10, 0));
        }
        QTest::newRow("stop") << 0x10 << Bytes{} << 0;
        QTest::newRow("origin") << 0x11 << Bytes{} << 0;
        QTest::newRow("jog close") << 0x12 << Bytes{100, 10, 100} << 0;
        QTest::newRow("jog open") << 0x13 << Bytes{100, 10, 100} << 0;
        QTest::newRow("move point") << 0x1A << Bytes{1, 50} << 0;
        QTest::newRow("servo") << 0x31 << Bytes{1} << 0;
        QTest::newRow("version") << 0x40 << Bytes{} << 6;
        QTest::newRow("position") << 0x41 << Bytes{} << 4;
        QTest::newRow("read param") << 0x43 << Bytes{21} << 2;
        QTest::newRow("origin state") << 0x45 << Bytes{} << 1;
        QTest::newRow("servo state") << 0x46 << Bytes{} << 1;
        QTest::newRow("alarm code") << 0x47 << Bytes{} << 1;
        QTest::newRow("read points from 1") << 0x50 << Bytes{1} << 240;
        QTest::newRow("read points from 16") << 0x50 << Bytes{16} << 240;
        QTest::newRow("read points from 31") << 0x50 << Bytes{31} << 16;
        QTest::newRow("read params") << 0x51 << Bytes{} << 64;
        QTest::newRow("io state") << 0x52 << Bytes{} << 3;
        QTest::newRow("alarm history") << 0x53 << Bytes{} << 64;
        QTest::newRow("write one point") << 0x60 << record << 0;
        QTest::newRow("write fifteen points") << 0x60 << fifteen << 0;
        QTest::newRow("write params") << 0x61 << Bytes(64, 1) << 0;
        QTest::newRow("write param") << 0x62 << Bytes{21, 5, 0} << 0;
        QTest::newRow("init points") << 0x71 << Bytes{} << 0;
        QTest::newRow("init params") << 0x72 << Bytes{111, 0} << 0;
        QTest::newRow("clear history") << 0x73 << Bytes{} << 0;
        QTest::newRow("clear run time") << 0x74 << Bytes{} << 0;
    }
    void everyCommandAnswersItsDataSize() {
        QFETCH(int, command);
        QFETCH(Bytes, payload);
        QFETCH(int, dataSize);
        const Bytes reply = line_->Exchange(Frame(kAddress, command, payload));
        CheckReply(reply, kAddress, static_cast<std::size_t>(dataSize));
        QCOMPARE(reply[2] & 0x30, 0);  // neither resend nor command error
    }

    // Limits covered: payload lengths must match each command exactly, point numbers run 1..31,
    // and parameter numbers stop below 32 (64 bytes hold 32 words).
    void badCommandsAnswerCommandError_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<bool>("pointsIntact");
        QTest::newRow("unknown 0x00") << 0x00 << Bytes{} << true;
        QTest::newRow("unknown 0x42") << 0x42 << Bytes{} << true;
        QTest::newRow("unknown 0xFF") << 0xFF << Bytes{1, 2} << true;
        QTest::newRow("stop with payload") << 0x10 << Bytes{0} << true;
        QTest::newRow("version with payload") << 0x40 << Bytes{0} << true;
        QTest::newRow("jog short") << 0x12 << Bytes{100, 10} << true;
        QTest::newRow("move point long") << 0x1A << Bytes{1, 50, 0} << true;
        QTest::newRow("move point 0") << 0x1A << Bytes{0, 50} << true;
        QTest::newRow("move point 32") << 0x1A << Bytes{32, 50} << true;
        QTest::newRow("read param 32") << 0x43 << Bytes{32} << true;
        QTest::newRow("read points from 0") << 0x50 << Bytes{0} << true;
        QTest::newRow("read points from 32") << 0x50 << Bytes{32} << true;
        QTest::newRow("read points no payload") << 0x50 << Bytes{} << true;
        QTest::newRow("write points 15 bytes") << 0x60 << Bytes(15, 1) << true;
        QTest::newRow("write points 17 bytes")
            << 0x60 << Cat(PointRecord(1, 'A', 5, 5, 0), {1}) << true;
        // The first record is valid, yet point 1 must still read amount 7 afterwards, so a frame
        // with one bad record changes nothing at all.
        QTest::newRow("write points bad number")
            << 0x60 << Cat(PointRecord(1, 'A', 5, 5, 0), PointRecord(32, 'A', 5, 5, 0)) << true;
        QTest::newRow("write params 63 bytes") << 0x61 << Bytes(63, 1) << true;
        QTest::newRow("write param 32") << 0x62 << Bytes{32, 1, 0} << true;
        QTest::newRow("init params unknown type") << 0x72 << Bytes{0xE7, 0x03} << true;
        QTest::newRow("init points with payload") << 0x71 << Bytes{0} << true;
    }
    // Point 1 and the parameter block are captured before the bad command; they must not change,
    // and no motion may start.
    void badCommandsAnswerCommandError() {
        QFETCH(int, command);
        QFETCH(Bytes, payload);
        auto& c = Controller();
        c.SetPointRecord(1, {1, 'A', 7});
        const auto params = c.ParamBlock();
        const Bytes reply = line_->Exchange(Frame(kAddress, command, payload));
        CheckReply(reply, kAddress, 0);
        QCOMPARE(reply[2] & 0x20, 0x20);
        QCOMPARE(Block(c.ParamBlock()), Block(params));
        QCOMPARE(int(c.PointRecord(1)[1]), int('A'));
        QCOMPARE(int(c.PointRecord(1)[2]), 7);
        QVERIFY(!c.Busy());
    }

    void ioRequestExample() {
        // A hand-built frame: length 4, address 1, command 0x52, checksum 0x57 = 0x04 + 0x01 +
        // 0x52.
        const Bytes reply = line_->Exchange({0x04, 0x01, 0x52, 0x57});
        CheckReply(reply, 0x01, 3);
        // Start state: servo on, not moving, in position, no origin return, no alarm.
        QCOMPARE(int(reply[2]), 0x00);
        QCOMPARE(int(reply[4]), 0x00);                       // no RORG, no ZON
        QCOMPARE(int(reply[5]), 0x01 | 0x08 | 0x20 | 0x40);  // READY, INPOS, LED RUN, LED RDY
    }

    // Two's-complement, low byte first: -100 is 0xFFFFFF9C, so it goes out as 9C FF FF FF.
    void positionIsSignedLittleEndian_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<Bytes>("data");
        QTest::newRow("-1.00 mm") << -100 << Bytes{0x9C, 0xFF, 0xFF, 0xFF};
        QTest::newRow("12.34 mm") << 1234 << Bytes{0xD2, 0x04, 0x00, 0x00};
        QTest::newRow("lowest") << int(INT32_MIN) << Bytes{0x00, 0x00, 0x00, 0x80};
    }
    void positionIsSignedLittleEndian() {
        QFETCH(int, position);
        QFETCH(Bytes, data);
        Controller().SetPosition(position);
        const Bytes reply = line_->Exchange(Frame(kAddress, 0x41));
        CheckReply(reply, kAddress, 4);
        QCOMPARE(Hex(Bytes(reply.begin() + 3, reply.end() - 1)), Hex(data));
    }

    // Point 31 is set on the controller, then read back from the line and compared with the
    // helper's record, which checks the layout in both directions; byte 0 of each record shows
    // that all 31 come back in order.
    void readPointsInThreeFrames() {
        auto& c = Controller();
        const Bytes p31 = PointRecord(31, 'C', 0, 20, 40);
        c.SetPointRecord(31, {31, 'C', 0, 0, 0, 0, 20, 40, 0x10, 0, 0, 0, 0x20});
        std::vector<int> seen;
        for (const int first : {1, 16, 31}) {
            const Bytes reply = line_->Exchange(Frame(kAddress, 0x50, {std::uint8_t(first)}));
            const std::size_t records = first == 31 ? 1 : 15;
            CheckReply(reply, kAddress, records * 16);
            for (std::size_t r = 0; r < records; ++r) {
                seen.push_back(reply[3 + r * 16]);
                // All points except 31 are empty, marked by mode byte 255.
                if (seen.back() != 31) {
                    QCOMPARE(int(reply[3 + r * 16 + 1]), 255);  // empty points are sent too
                }
            }
            if (first == 31) {
                QCOMPARE(Hex(Bytes(reply.begin() + 3, reply.end() - 1)), Hex(p31));
            }
        }
        std::vector<int> expected(31);
        for (int n = 0; n < 31; ++n) {
            expected[static_cast<std::size_t>(n)] = n + 1;
        }
        QCOMPARE(seen, expected);
    }

    // Point 30 is the 15th record (index 14) of the frame that starts at 16, because 16 + 14 = 30.
    void writesReadBack() {
        auto& c = Controller();
        // Points: written, read back as written.
        const Bytes records =
            Cat(PointRecord(2, 'A', -250, 80, 0), PointRecord(30, 'K', 0, 20, 55));
        CheckReply(line_->Exchange(Frame(kAddress, 0x60, records)), kAddress, 0);
        Bytes reply = line_->Exchange(Frame(kAddress, 0x50, {16}));
        CheckReply(reply, kAddress, 240);
        QCOMPARE(Hex(Bytes(reply.begin() + 3 + 14 * 16, reply.begin() + 3 + 15 * 16)),
                 Hex(PointRecord(30, 'K', 0, 20, 55)));
        const auto point2 = c.PointRecord(2);
        // The amount is read from offset 2 of the stored record, so the sign of -250 must survive
        // storage.
        QCOMPARE(Int32(Bytes(point2.begin(), point2.end()), 2), -250);

        // Parameter block: word 18 is kept as written.
        Bytes block(64);
        // The values 1, 4, 7, … 190 differ at every offset, so a shifted or reordered write would
        // show.
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<std::uint8_t>(i * 3 + 1);
        }
        CheckReply(line_->Exchange(Frame(kAddress, 0x61, block)), kAddress, 0);
        reply = line_->Exchange(Frame(kAddress, 0x51));
        CheckReply(reply, kAddress, 64);
        QCOMPARE(Hex(Bytes(reply.begin() + 3, reply.end() - 1)), Hex(block));

        // One word, little-endian both ways.
        CheckReply(line_->Exchange(Frame(kAddress, 0x62, {21, 0x34, 0x12})), kAddress, 0);
        // Word 21 was written as 0x1234, low byte first, and must read back in the same byte
        // order.
        reply = line_->Exchange(Frame(kAddress, 0x43, {21}));
        CheckReply(reply, kAddress, 2);
        QCOMPARE(Hex(Bytes(reply.begin() + 3, reply.end() - 1)), Hex({0x34, 0x12}));

        // Initialisation: points empty, parameters from setting.ini for the given type.
        CheckReply(line_->Exchange(Frame(kAddress, 0x71)), kAddress, 0);
        // After initialisation the number byte remains, mode 255 marks the point as empty, and the
        // other 14 bytes are zero.
        const auto emptied = c.PointRecord(2);
        QCOMPARE(Hex(Bytes(emptied.begin(), emptied.end())), Hex(Cat({2, 255}, Bytes(14, 0))));
        // The payload {110, 0} is type 110 in little-endian; word 0 becomes 110 and word 3 takes
        // 950 from [A20], while word 21 drops from 0x1234 to 0 because that section has no value
        // for it.
        CheckReply(line_->Exchange(Frame(kAddress, 0x72, {110, 0})), kAddress, 0);
        const auto params = c.ParamBlock();
        QCOMPARE(WordOf(params, 0), 110);
        QCOMPARE(WordOf(params, 3), 950);
        QCOMPARE(WordOf(params, 18), 0);
        QCOMPARE(WordOf(params, 21), 0);
    }

    // None of these may be answered: address 2 has no controller, 0x10 is not a controller
    // address, the checksum 00 is wrong (04 + 01 + 40 would give 45), lengths 0 and 3 are below
    // the 4-byte minimum, and the last row mixes a frame to an empty address with loose bytes.
    void strayBytesAreNotAnswered_data() {
        QTest::addColumn<Bytes>("stray");
        QTest::newRow("address without controller") << Frame(2, 0x40);
        QTest::newRow("address 0x10") << Frame(0x10, 0x52);
        QTest::newRow("bad checksum") << Bytes{0x04, kAddress, 0x40, 0x00};
        QTest::newRow("length 0") << Bytes{0x00};
        QTest::newRow("length 3") << Bytes{0x03};
        QTest::newRow("several") << Cat(Frame(3, 0x51), Bytes{0x01, 0x02});
    }
    void strayBytesAreNotAnswered() {
        QFETCH(Bytes, stray);
        // The bus works through the bytes in order: had the stray bytes been answered, that
        // answer would come before the version reply.
        line_->Send(stray);
        const Bytes reply = line_->Exchange(Frame(kAddress, 0x40));
        CheckReply(reply, kAddress, 6);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&reply[3]), 6), QByteArray("T20V13"));
    }

    void partialFrameIsDroppedAfterGap() {
        // Only 3 bytes of a 5-byte frame are sent; without the gap, the next frame would be read
        // as the missing rest of this one.
        line_->Send({0x05, kAddress, 0x43});
        std::this_thread::sleep_for(krnsim::kFrameGap + milliseconds(50));  // make the gap
        const Bytes reply = line_->Exchange(Frame(kAddress, 0x45));
        CheckReply(reply, kAddress, 1);
    }

    void survivesReopeningTheSlave() {
        line_.reset();
        for (int round = 0; round < 3; ++round) {
            // Clearing the recorded frames each round makes the count of 4 refer to this round
            // alone: the 0x46 request and its reply, plus the 0x51 request and its reply.
            bus_->ClearFrames();
            {
                // Each operation of the program opens the port, purges it and talks.
                RawLine line(bus_->SlavePath());
                QVERIFY(line.IsOpen());
                line.Purge();
                CheckReply(line.Exchange(Frame(kAddress, 0x46)), kAddress, 1);
            }
            {
                // A reply that comes after the port was closed again waits in the line.
                RawLine writer(bus_->SlavePath());
                writer.Send(Frame(kOther, 0x51));
            }
            QVERIFY(bus_->WaitForFrames(4, kReplyTimeout));
        }
    }

    // `count` is how many requests the fault affects; in `sent`, an unchecked final checksum byte
    // is 0, while the length-200 row ends in 201 = 200 + 1 + 0; resend and command error answer
    // 0x10 or 0x20 without carrying out the write.
    void faults_data() {
        QTest::addColumn<krnsim::Fault>("fault");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("arg");
        QTest::addColumn<Bytes>("sent");  // what the controller sends while the fault lasts
        QTest::addColumn<bool>("checksumWrong");
        QTest::addColumn<bool>("executed");
        // The request is a write of parameter 20; its normal answer is 04 01 00 05.
        QTest::newRow("silence") << Fault::Silence << 2 << 0 << Bytes{} << false << false;
        QTest::newRow("cut after 2") << Fault::CutReply << 1 << 2 << Bytes{4, 1} << false << true;
        QTest::newRow("cut after 0") << Fault::CutReply << 1 << 0 << Bytes{} << false << true;
        QTest::newRow("delay") << Fault::Delay << 1 << 150 << Bytes{4, 1, 0, 5} << false << true;
        QTest::newRow("bad checksum")
            << Fault::BadChecksum << 2 << 0 << Bytes{4, 1, 0, 0} << true << true;
        QTest::newRow("length 200")
            << Fault::OversizedLength << 1 << 200 << Bytes{200, 1, 0, 201} << false << true;
        QTest::newRow("length default")
            << Fault::OversizedLength << 1 << 0 << Bytes{255, 1, 0, 0} << false << true;
        QTest::newRow("resend") << Fault::Resend << 3 << 0 << Bytes{4, 1, 0x10, 0x15} << false
                                << false;
        QTest::newRow("command error")
            << Fault::CommandError << 1 << 0 << Bytes{4, 1, 0x20, 0x25} << false << false;
    }
    // Request i writes the value i to parameter 20, so word 20 shows whether it was carried out;
    // the request after the last faulty one must get the normal answer and be carried out.
    void faults() {
        QFETCH(krnsim::Fault, fault);
        QFETCH(int, count);
        QFETCH(int, arg);
        QFETCH(Bytes, sent);
        QFETCH(bool, checksumWrong);
        QFETCH(bool, executed);
        auto& c = Controller();
        c.SetFault(fault, count, arg);
        for (int i = 1; i <= count + 1; ++i) {
            const bool faulty = i <= count;
            const auto before = std::chrono::steady_clock::now();
            const Bytes got = SentFor(Frame(kAddress, 0x62, {20, std::uint8_t(i), 0}));
            const auto took = std::chrono::steady_clock::now() - before;
            if (!faulty) {
                QCOMPARE(Hex(got), Hex({4, 1, 0, 5}));
                QCOMPARE(WordOf(c.ParamBlock(), 20), i);
                break;
            }
            if (checksumWrong) {
                QCOMPARE(got.size(), sent.size());
                QCOMPARE(Hex(Bytes(got.begin(), got.end() - 1)),
                         Hex(Bytes(sent.begin(), sent.end() - 1)));
                // With a bad checksum, every byte except the last matches `sent`, and the last
                // byte must differ from the true sum.
                QVERIFY(got.back() != Sum(got, got.size() - 1));
            } else {
                QCOMPARE(Hex(got), Hex(sent));
            }
            if (fault == Fault::Delay) {
                QVERIFY(took >= milliseconds(arg));
            }
            QCOMPARE(WordOf(c.ParamBlock(), 20), executed ? i : 0);
            // Each faulty request uses up one count.
            QCOMPARE(c.FaultRemaining(fault), count - i);
        }
        // The other controller never saw the fault.
        QCOMPARE(Hex(line_->Exchange(Frame(kOther, 0x62, {20, 1, 0}))), Hex({4, kOther, 0, 9}));
    }

    void faultUntilCleared() {
        // A count of -1 keeps resend active until it is set to 0; the silence set for one request
        // takes precedence over it for that single request.
        auto& c = Controller();
        c.SetFault(Fault::Resend, -1);
        c.SetFault(Fault::Silence, 1);
        QCOMPARE(Hex(SentFor(Frame(kAddress, 0x45))), Hex({}));  // silence wins
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Hex(line_->Exchange(Frame(kAddress, 0x45))), Hex({4, 1, 0x10, 0x15}));
        }
        c.SetFault(Fault::Resend, 0);
        // The normal reply to 0x45 here is 05 01 00 00 06: origin return not done.
        QCOMPARE(Hex(line_->Exchange(Frame(kAddress, 0x45))), Hex({5, 1, 0, 0, 6}));
        // `ClearFaults` also removes a fault whose count is -1.
        c.SetFault(Fault::CommandError, -1);
        c.ClearFaults();
        QCOMPARE(Hex(line_->Exchange(Frame(kAddress, 0x45))), Hex({5, 1, 0, 0, 6}));
    }

    void framesAreRecorded() {
        bus_->ClearFrames();
        // The 0x46 reply is cut after 3 bytes.
        Controller().SetFault(Fault::CutReply, 1, 3);
        // The request to address 2, which has no controller, is still recorded.
        line_->Send(Frame(2, 0x40));
        line_->Send(Frame(kAddress, 0x46));
        QVERIFY(bus_->WaitForFrames(3, kReplyTimeout));
        const auto frames = bus_->Frames();
        QCOMPARE(frames.size(), std::size_t(3));
        QCOMPARE(Hex(frames[0].bytes), Hex(Frame(2, 0x40)));
        QVERIFY(!frames[0].fromController);
        QCOMPARE(Hex(frames[1].bytes), Hex(Frame(kAddress, 0x46)));
        QVERIFY(!frames[1].fromController);
        QCOMPARE(Hex(frames[2].bytes), Hex({5, 1, 0}));  // recorded as it went out: cut
        QVERIFY(frames[2].fromController);
        QVERIFY(frames[1].time <= frames[2].time);
        // A 1 ms wait for a fourth frame must fail: nothing beyond the cut reply went out.
        QVERIFY(!bus_->WaitForFrames(4, milliseconds(1)));
    }

    void logShowsBothWays() {
        // Owns the temporary log file and closes it through `fclose` when the test ends.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::tmpfile(), &std::fclose);
        QVERIFY(log != nullptr);
        krnsim::BusOptions options;
        options.settingIni = ini_.toStdString();
        options.log = log.get();
        krnsim::VirtualBus bus(options);
        bus.AddController(kAddress);
        QVERIFY(bus.Start());
        RawLine line(bus.SlavePath());
        line.Send(Frame(2, 0x45));
        CheckReply(line.Exchange({0x04, 0x01, 0x52, 0x57}), kAddress, 3);
        QVERIFY(bus.WaitForFrames(3, kReplyTimeout));
        // The bus is stopped before the file is rewound and read.
        bus.Stop();
        std::rewind(log.get());
        QByteArray text(4096, '\0');
        // Reads at most 4096 bytes and shrinks `text` to the number actually read.
        text.truncate(static_cast<int>(std::fread(text.data(), 1, text.size(), log.get())));
        const QList<QByteArray> lines = text.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].endsWith("req   04 02 45 4B"), lines[0].constData());
        QVERIFY2(lines[1].endsWith("req   04 01 52 57"), lines[1].constData());
        // The io reply has 3 data bytes, so its length byte reads 07.
        QVERIFY2(lines[2].contains("rep   07 01 00"), lines[2].constData());
        QVERIFY(lines[0].trimmed().split(' ').first().toDouble() >= 0.0);  // seconds since start
    }

    // For example, 72 bytes × 11 bits at 9600 baud take 82 500 µs, and 20 625 µs at 38400.
    void realtimeRepliesTakeWireTime_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("commTiming");
        QTest::newRow("9600, 0 ms") << 9600 << 0;
        QTest::newRow("9600, 20 ms") << 9600 << 20;
        QTest::newRow("38400, 50 ms") << 38400 << 50;
    }
    void realtimeRepliesTakeWireTime() {
        QFETCH(int, baud);
        QFETCH(int, commTiming);
        StartBus(true, baud);
        auto params = Controller().ParamBlock();
        // Bytes 42 and 43 hold word 21, set here to `commTiming` milliseconds; the high byte is 0,
        // so values up to 255 fit.
        params[42] = static_cast<std::uint8_t>(commTiming);
        params[43] = 0;
        Controller().SetParamBlock(params);
        const auto before = std::chrono::steady_clock::now();
        const Bytes reply = line_->Exchange(Frame(kAddress, 0x51));
        const auto took = std::chrono::steady_clock::now() - before;
        CheckReply(reply, kAddress, 64);
        // 4 request bytes and 68 reply bytes of 11 bits each, then the controller's own wait.
        const auto wire = std::chrono::microseconds((4 + 68) * 11 * 1'000'000LL / baud);
        QVERIFY2(
            took >= wire + milliseconds(commTiming),
            qPrintable(QString::number(std::chrono::duration<double, std::milli>(took).count())));
    }

    void alarmsAndHistory() {
        auto& c = Controller();
        // The run time of 2 h 5 min shows up as 2, 0, 5 before the alarm code in each history
        // entry.
        c.SetRunTime(std::chrono::minutes(2 * 60 + 5));
        c.RaiseAlarm(32);
        Bytes reply = line_->Exchange(Frame(kAddress, 0x47));
        // Alarm 32 sets both status bits 0x48; the checksum is 5 + 1 + 0x48 + 0x20 = 0x6E.
        QCOMPARE(Hex(reply), Hex({5, 1, 0x48, 32, 0x6E}));
        reply = line_->Exchange(Frame(kAddress, 0x53));
        CheckReply(reply, kAddress, 64);
        QCOMPARE(Hex(Bytes(reply.begin() + 3, reply.begin() + 11)), Hex({2, 0, 5, 32, 0, 0, 0, 0}));

        c.ClearAlarm();
        c.RaiseAlarm(1);
        // The newer alarm takes the first 4-byte entry and moves the earlier one to the second.
        reply = line_->Exchange(Frame(kAddress, 0x53));
        QCOMPARE(Hex(Bytes(reply.begin() + 3, reply.begin() + 11)), Hex({2, 0, 5, 1, 2, 0, 5, 32}));
        // Stop resets the alarm; the history stays until it is cleared.
        QCOMPARE(Hex(line_->Exchange(Frame(kAddress, 0x10))), Hex({4, 1, 0, 5}));
        QCOMPARE(Hex(line_->Exchange(Frame(kAddress, 0x47))), Hex({5, 1, 0, 0, 6}));
        // Byte 6 is the code of the newest entry (offset 3 + 3), still 1 after the stop.
        QCOMPARE(int(line_->Exchange(Frame(kAddress, 0x53))[6]), 1);
        CheckReply(line_->Exchange(Frame(kAddress, 0x73)), kAddress, 0);
        reply = line_->Exchange(Frame(kAddress, 0x53));
        QCOMPARE(Hex(Bytes(reply.begin() + 3, reply.end() - 1)), Hex(Bytes(64, 0)));
        CheckReply(line_->Exchange(Frame(kAddress, 0x74)), kAddress, 0);
        // Clearing the run time brings it back below one minute.
        QVERIFY(c.RunTime() < std::chrono::minutes(1));
    }

    // Rows show how the settings parser works: section and key names ignore case, blanks are
    // trimmed, the leading digits are taken, values are cut to 16 bits (-5 → 0xFFFB, 70000 →
    // 4464), text that is not a number or a missing key gives 0, the first of two keys wins, `;`
    // lines are skipped, word 0 always holds the type code, and word 18 is never filled from the
    // file.
    void initialParametersFromSettingIni_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << QByteArray("[A20-L3]\nSTROKE_INIT=200\n") << 111 << 3 << 200;
        QTest::newRow("any case, blanks")
            << QByteArray("[a20-l3]\n  stroke_init = 200 \n") << 111 << 3 << 200;
        QTest::newRow("leading integer")
            << QByteArray("[A20]\nORGSPEED_INIT=12mm\n") << 110 << 6 << 12;
        QTest::newRow("negative as 16 bits")
            << QByteArray("[A20]\nORGSHIFT_INIT=-5\n") << 110 << 7 << 0xFFFB;
        QTest::newRow("above 16 bits")
            << QByteArray("[A20]\nACTU_MAXSPEED_INIT=70000\n") << 110 << 30 << 70000 - 65536;
        QTest::newRow("not a number") << QByteArray("[A20]\nSTROKE_INIT=abc\n") << 110 << 3 << 0;
        QTest::newRow("missing key") << QByteArray("[A20]\nSTROKE_INIT=5\n") << 110 << 21 << 0;
        QTest::newRow("other section") << QByteArray("[A20]\nSTROKE_INIT=5\n") << 111 << 3 << 0;
        QTest::newRow("first key wins")
            << QByteArray("[A20]\nSTROKE_INIT=5\nSTROKE_INIT=6\n") << 110 << 3 << 5;
        QTest::newRow("comment line") << QByteArray("[A20]\n;STROKE_INIT=5\n") << 110 << 3 << 0;
        QTest::newRow("type code in word 0") << QByteArray() << 330 << 0 << 330;
        QTest::newRow("word 18 stays 0") << QByteArray("[A20]\n_INIT=9\n") << 110 << 18 << 0;
    }
    // A bus that is never started is enough here: the parameters are read from the controller that
    // `AddController` returns.
    void initialParametersFromSettingIni() {
        QFETCH(QByteArray, ini);
        QFETCH(int, type);
        QFETCH(int, word);
        QFETCH(int, expected);
        WriteIni(ini);
        krnsim::BusOptions options;
        options.settingIni = ini_.toStdString();
        krnsim::VirtualBus bus(options);
        QCOMPARE(WordOf(bus.AddController(3, type).ParamBlock(), word), expected);
    }
};

QTEST_GUILESS_MAIN(SimProtocolTest)
#include "tst_simprotocol.moc"
