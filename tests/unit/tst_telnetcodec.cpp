// The Telnet side of an RFC 2217 line: 0xFF doubled both ways, the answers owed to the server's
// negotiation, the server's answers to the line settings, and the names of network lines.
#include <QtTest>
#include <vector>

#include "platform/netline.h"
#include "platform/telnetcodec.h"

using krn::platform::LineSettings;
using krn::platform::TelnetCodec;
using Bytes = std::vector<std::uint8_t>;

Q_DECLARE_METATYPE(Bytes)

namespace {

constexpr std::uint8_t kIac = TelnetCodec::kIac;
constexpr std::uint8_t kSb = TelnetCodec::kSb;
constexpr std::uint8_t kSe = TelnetCodec::kSe;
constexpr std::uint8_t kCom = TelnetCodec::kOptionComPort;

// Feeds `in` in pieces of `piece` bytes; returns the data bytes, the answers in `answers`.
Bytes Feed(TelnetCodec& codec, const Bytes& in, std::size_t piece, Bytes* answers) {
    Bytes data;
    for (std::size_t at = 0; at < in.size(); at += piece) {
        const std::size_t n = std::min(piece, in.size() - at);
        std::uint8_t out[64];
        const std::size_t produced = codec.Decode(in.data() + at, n, out, answers);
        data.insert(data.end(), out, out + produced);
    }
    return data;
}

Bytes Sub(std::initializer_list<std::uint8_t> body) {
    // Byte by byte: GCC 12 at -O3 takes a short insert for an overflow (a false warning).
    Bytes out;
    for (const std::uint8_t b : {kIac, kSb, kCom}) {
        out.push_back(b);
    }
    for (const std::uint8_t b : body) {
        out.push_back(b);
    }
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

class TestTelnetCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escapeDoublesFf();
    void decode_data();
    void decode();
    void settingsAnswers();
    void networkNames_data();
    void networkNames();
};

void TestTelnetCodec::escapeDoublesFf() {
    Bytes out;
    const Bytes data{0x01, 0xFF, 0x02, 0xFF, 0xFF};
    TelnetCodec::Escape(data.data(), data.size(), &out);
    QCOMPARE(out, (Bytes{0x01, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}));
}

void TestTelnetCodec::decode_data() {
    QTest::addColumn<Bytes>("in");
    QTest::addColumn<Bytes>("data");     // the data bytes among them
    QTest::addColumn<Bytes>("answers");  // what the client owes the server
    // Each row is fed whole and byte by byte: a command split over two receives is still one.
    QTest::newRow("doubled 0xFF is one data byte")
        << Bytes{0x41, kIac, kIac, 0x42} << Bytes{0x41, 0xFF, 0x42} << Bytes{};
    QTest::newRow("the server agrees to what the client asked: no answer")
        << Bytes{kIac, TelnetCodec::kDo,   kCom, kIac, TelnetCodec::kDo, 0,
                 kIac, TelnetCodec::kWill, 0,    0x10}
        << Bytes{0x10} << Bytes{};
    QTest::newRow("options the client does not do are refused")
        << Bytes{kIac, TelnetCodec::kDo, 1, kIac, TelnetCodec::kWill, 1, 0x20} << Bytes{0x20}
        << Bytes{kIac, TelnetCodec::kWont, 1, kIac, TelnetCodec::kDont, 1};
    QTest::newRow("a refusal of a request is not answered")
        << Bytes{kIac, TelnetCodec::kWont, 3, kIac, TelnetCodec::kDont, 3} << Bytes{} << Bytes{};
    QTest::newRow("notices and other sub-negotiations are not data")
        << Sub({106, 0x60}) + Bytes{0x30} + Bytes{kIac, kSb, 24, 1, kIac, kSe} + Bytes{0x31}
        << Bytes{0x30, 0x31} << Bytes{};
    Bytes oversized{kIac, kSb, kCom, 101};
    oversized.insert(oversized.end(), 200, 0x07);
    QTest::newRow("an oversized sub-negotiation is dropped, the data after it kept")
        << oversized + Bytes{kIac, kSe, 0x55} << Bytes{0x55} << Bytes{};
    QTest::newRow("no-operation and go-ahead are skipped")
        << Bytes{0x01, kIac, 241, 0x02, kIac, 249, 0x03} << Bytes{0x01, 0x02, 0x03} << Bytes{};
}

void TestTelnetCodec::decode() {
    QFETCH(Bytes, in);
    QFETCH(Bytes, data);
    QFETCH(Bytes, answers);
    for (const std::size_t piece : {in.size(), std::size_t{1}}) {
        TelnetCodec codec;
        codec.Greeting();
        Bytes owed;
        QCOMPARE(Feed(codec, in, piece, &owed), data);
        QCOMPARE(owed, answers);
    }
}

void TestTelnetCodec::settingsAnswers() {
    const LineSettings line{38400, 8, 'E', 1, true};
    // The request: speed as four bytes (0x9600 = 38400), size, even parity, one stop bit, no flow
    // control, each in its own sub-negotiation.
    QCOMPARE(TelnetCodec::SettingsRequest(line), Sub({1, 0x00, 0x00, 0x96, 0x00}) + Sub({2, 8}) +
                                                     Sub({3, 3}) + Sub({4, 1}) + Sub({5, 1}));

    TelnetCodec codec;
    codec.Greeting();
    Bytes owed;
    Feed(codec, Bytes{kIac, TelnetCodec::kDo, kCom}, 64, &owed);
    QCOMPARE(codec.ComPortState(), TelnetCodec::ComPort::kAccepted);
    Feed(codec, Sub({101, 0x00, 0x00, 0x96, 0x00}) + Sub({102, 8}) + Sub({103, 3}), 1, &owed);
    QVERIFY(!codec.SettingsAnswered());
    Feed(codec, Sub({104, 1}), 64, &owed);
    QVERIFY(codec.SettingsAnswered());
    QCOMPARE(codec.SettingsMismatch(line), std::string());
    QVERIFY(owed.empty());

    // A server that sets something else: a speed whose bytes hold 0xFF (doubled inside the
    // sub-negotiation) and no parity.
    TelnetCodec other;
    Feed(other,
         Bytes{kIac, kSb, kCom, 101, 0x00, 0x00, kIac, kIac, kIac, kIac, kIac, kSe} + Sub({103, 1}),
         64, &owed);
    QCOMPARE(*other.Answered().baud, 0xFFFFu);
    QCOMPARE(other.SettingsMismatch(line), std::string("baud rate 65535 instead of 38400, "
                                                       "parity 1 instead of 3"));
    // Com-port control refused.
    Feed(other, Bytes{kIac, TelnetCodec::kDont, kCom}, 64, &owed);
    QCOMPARE(other.ComPortState(), TelnetCodec::ComPort::kRefused);
}

void TestTelnetCodec::networkNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("network");  // taken for a network line by its prefix
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("raw") << "tcp://10.0.0.5:4001" << true << true << false << "10.0.0.5"
                         << "4001";
    QTest::newRow("rfc2217 by name")
        << "RFC2217://server.local:2217" << true << true << true << "server.local"
        << "2217";
    QTest::newRow("IPv6 in brackets")
        << "tcp://[fd00::5]:4001" << true << true << false << "fd00::5"
        << "4001";
    QTest::newRow("no port") << "tcp://10.0.0.5" << true << false << false << ""
                             << "";
    QTest::newRow("port 0") << "tcp://10.0.0.5:0" << true << false << false << ""
                            << "";
    QTest::newRow("port too large") << "tcp://h:65536" << true << false << false << ""
                                    << "";
    QTest::newRow("IPv6 without brackets") << "tcp://fd00::5:4001" << true << false << false << ""
                                           << "";
    QTest::newRow("no host") << "rfc2217://:4001" << true << false << false << ""
                             << "";
    QTest::newRow("a device") << "/dev/ttyUSB0" << false << false << false << ""
                              << "";
    QTest::newRow("a COM name") << "COM3" << false << false << false << ""
                                << "";
}

void TestTelnetCodec::networkNames() {
    QFETCH(QString, path);
    QFETCH(bool, network);
    QFETCH(bool, valid);
    QFETCH(bool, telnet);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QCOMPARE(krn::platform::IsNetworkLinePath(path.toStdString()), network);
    krn::platform::NetworkAddress address;
    QCOMPARE(krn::platform::ParseNetworkLinePath(path.toStdString(), &address), valid);
    if (valid) {
        QCOMPARE(address.telnet, telnet);
        QCOMPARE(QString::fromStdString(address.host), host);
        QCOMPARE(QString::fromStdString(address.port), port);
    }
}

QTEST_GUILESS_MAIN(TestTelnetCodec)
#include "tst_telnetcodec.moc"
