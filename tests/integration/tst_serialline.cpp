// The serial line and the framed transaction against a scripted far end on a pseudo-terminal:
// what the virtual controller cannot do on purpose (replies that trickle in, impossible length
// bytes, a line that goes away) and the receive buffer's own rules.
#include <QTemporaryFile>
#include <QtTest>
#include <chrono>

#include "link/control.h"
#include "link/linksettings.h"
#include "link/serial.h"
#include "platform/serialdevice.h"
#include "ptypeer.h"

using namespace krn;
using platform::OpenFailure;
using Steps = QList<PtyPeer::Step>;
// QTest::addColumn and QFETCH can only carry types known to the meta-type system, so the scripted
// step list and the failure reason are declared here for the data-driven tests below.
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(platform::OpenFailure)

namespace {

// Every transaction test sends these same four bytes, and the peer's record of what it received is
// compared against them afterwards.
const QByteArray kRequest = QByteArray::fromHex("04015257");  // I/O state of address 01

// Only the receive timeout varies between tests. The enable wait is zeroed so that the time
// measured around a transaction is spent waiting for the reply and not holding the line after the
// write; other fields keep their defaults.
ControlTimings Timings(int rxTimeoutMs) {
    ControlTimings t;
    t.rxTimeoutMs = rxTimeoutMs;
    t.enableWaitMs = 0;
    return t;
}

// Views the array's bytes as unsigned for the serial and control APIs. The pointer is only good
// while the array lives unchanged.
const std::uint8_t* Bytes(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

}  // namespace

class TestSerialLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openFailsAndLeavesNothingOpen_data();
    void openFailsAndLeavesNothingOpen();
    void openFailureFromErrno_data();
    void openFailureFromErrno();
    void openFailureText_data();
    void openFailureText();
    void openTwiceKeepsTheOpenPort();
    void closedPortDoesNothing();
    void readTakesFromTheFrontInOrder();
    void chunkThatDoesNotFitIsDroppedWhole();
    void purgeDiscardsReceivedBytes();
    void nothingToReadIsNotAHangUp();
    void transact_data();
    void transact();
    void trailingBytesGoWithTheNextPurge();
    void lineGoneIsASendError();
};

// Each row names a kind of unusable port, the reason the opening must report, and a fragment that
// the warning text must contain.
void TestSerialLine::openFailsAndLeavesNothingOpen_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<OpenFailure>("reason");
    QTest::addColumn<QString>("says");  // in the second line of the warning
    QTest::newRow("missing device") << "missing" << OpenFailure::kMissing << "見つかりません";
    QTest::newRow("not a terminal: /dev/null")
        << "null" << OpenFailure::kNotSerial << "シリアルポートではありません";
    QTest::newRow("not a terminal: a file")
        << "file" << OpenFailure::kNotSerial << "シリアルポートではありません";
    QTest::newRow("in use by another port") << "busy" << OpenFailure::kInUse << "使用中";
    // /dev/ttyS98: no such node, or a node with no UART behind it.
    QTest::newRow("COM name without a device")
        << "com" << OpenFailure::kMissing << "見つかりません";
}

// A temporary file is created for every row, though only the "file" row opens it. For "busy", a
// second CSerial holds the pty first, so the port under test meets a held device.
void TestSerialLine::openFailsAndLeavesNothingOpen() {
    QFETCH(QString, kind);
    QFETCH(OpenFailure, reason);
    QFETCH(QString, says);
    PtyPeer peer;
    QVERIFY(peer.Valid());
    CSerial holder;
    QTemporaryFile file;
    QVERIFY(file.open());
    QString name;
    if (kind == QLatin1String("missing")) {
        name = QStringLiteral("/dev/krn-no-such-port");
    } else if (kind == QLatin1String("null")) {
        name = QStringLiteral("/dev/null");
    } else if (kind == QLatin1String("file")) {
        name = file.fileName();
    } else if (kind == QLatin1String("busy")) {
        // The holder's open must succeed first; otherwise the later failure would say nothing
        // about a port in use.
        QCOMPARE(holder.Open(peer.SlavePath(), {}), kSerialOk);
        name = peer.SlavePath();
    } else {
        name = QStringLiteral("COM99");  // /dev/ttyS98 on any machine here
    }
    CSerial port;
    // Opening with default options must fail and leave the port closed with an error text and a
    // reason set.
    QCOMPARE(port.Open(name, {}), kSerialOpenFailed);
    QVERIFY(!port.IsOpen());
    QVERIFY(!port.LastError().isEmpty());
    QCOMPARE(port.LastOpenFailure().reason, reason);
    const QString text = port.LastOpenFailureText();
    QVERIFY2(text.contains(says), qPrintable(text));
    // A COM name is reported by the device path it maps to, so the text is checked for
    // DevicePathForPort(name) rather than "COM99". Every other kind must name the path exactly as
    // given.
    const QString device = kind == QLatin1String("com") ? DevicePathForPort(name) : name;
    QVERIFY2(text.contains(device), qPrintable(text));
    // A failed opening leaves nothing to close: Close reports kSerialNotOpen.
    QCOMPARE(port.Close(), kSerialNotOpen);
    if (kind == QLatin1String("busy")) {
        // The holder was not disturbed, and once it lets go the port opens.
        QVERIFY(holder.IsOpen());
        QCOMPARE(holder.Close(), kSerialOk);
        // The same CSerial whose opening failed opens the name once it is free, so a failure
        // leaves the object reusable.
        QCOMPARE(port.Open(name, {}), kSerialOk);
    }
}

// ENOENT, ENODEV and ENXIO all count as a missing device, EACCES and EPERM as refused permission,
// and an errno not listed in the mapping (EIO here) falls to kOther.
void TestSerialLine::openFailureFromErrno_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<OpenFailure>("reason");
    QTest::newRow("ENOENT") << ENOENT << OpenFailure::kMissing;
    QTest::newRow("ENODEV") << ENODEV << OpenFailure::kMissing;
    QTest::newRow("ENXIO: a node without hardware") << ENXIO << OpenFailure::kMissing;
    QTest::newRow("EBUSY: held exclusively") << EBUSY << OpenFailure::kInUse;
    QTest::newRow("EACCES") << EACCES << OpenFailure::kNotPermitted;
    QTest::newRow("EPERM") << EPERM << OpenFailure::kNotPermitted;
    QTest::newRow("ENOTTY") << ENOTTY << OpenFailure::kNotSerial;
    QTest::newRow("EIO") << EIO << OpenFailure::kOther;
}

void TestSerialLine::openFailureFromErrno() {
    QFETCH(int, error);
    QFETCH(OpenFailure, reason);
    QCOMPARE(platform::OpenFailureFromErrno(error), reason);
}

// A mode and gid of -1 stand for an owner the opening could not find. The group column is what the
// warning names, which for an unnamed gid is the number itself, as in "1234".
void TestSerialLine::openFailureText_data() {
    QTest::addColumn<OpenFailure>("reason");
    QTest::addColumn<int>("mode");  // of the device, for a refused opening
    QTest::addColumn<int>("gid");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("expected");
    const QString dev = QStringLiteral("/dev/ttyUSB0");
    // This advice applies when joining the owner's group would not grant read and write.
    const QString usualWay = QStringLiteral(
        "デバイス /dev/ttyUSB0 を開く権限がありません。所有グループにも権限がないため、udevルール"
        "でグループ「dialout」に読み書きを許可し、このユーザーをそのグループに加えてログインし直し"
        "て下さい。");
    QTest::newRow("missing") << OpenFailure::kMissing << 0 << 0 << QString()
                             << "デバイス /dev/ttyUSB0 が見つかりません。"
                                "アダプタの接続とポートの設定を確認して下さい。";
    QTest::newRow("in use") << OpenFailure::kInUse << 0 << 0 << QString()
                            << "デバイス /dev/ttyUSB0 は他のプログラムが使用中です。";
    QTest::newRow("not permitted, 0660 dialout")
        << OpenFailure::kNotPermitted << 0660 << 20 << "dialout"
        << "デバイス /dev/ttyUSB0 を開く権限がありません。グループ「dialout」にこのユーザーを"
           "加え、ログインし直して下さい。";
    QTest::newRow("not permitted, 0660 group without a name")
        << OpenFailure::kNotPermitted << 0660 << 1234 << "1234"
        << "デバイス /dev/ttyUSB0 を開く権限がありません。グループ「1234」にこのユーザーを"
           "加え、ログインし直して下さい。";
    QTest::newRow("not permitted, group unknown")
        << OpenFailure::kNotPermitted << -1 << -1 << QString()
        << "デバイス /dev/ttyUSB0 を開く権限がありません。デバイスを所有するグループにこの"
           "ユーザーを加え、ログインし直して下さい。";
    // Joining the owner's group would not help: the usual way instead.
    QTest::newRow("not permitted, 0600 dialout") << OpenFailure::kNotPermitted << 0600 << 20
                                                 << "dialout" << usualWay;
    // 0640 lets the group only read, so joining dialout would still not allow writing.
    QTest::newRow("not permitted, 0640 dialout: group may only read")
        << OpenFailure::kNotPermitted << 0640 << 20 << "dialout" << usualWay;
    // With 0660 but owner group root (gid 0), the expected text is still the usual-way advice
    // rather than telling the user to join root.
    QTest::newRow("not permitted, 0660 root") << OpenFailure::kNotPermitted << 0660 << 0
                                              << "root" << usualWay;
    // An unclassified failure adds no text at all: the expected string is empty.
    QTest::newRow("other: nothing to add")
        << OpenFailure::kOther << 0 << 0 << QString() << QString();
}

void TestSerialLine::openFailureText() {
    QFETCH(OpenFailure, reason);
    QFETCH(int, mode);
    QFETCH(int, gid);
    QFETCH(QString, group);
    QFETCH(QString, expected);
    platform::OpenFailureInfo failure;
    failure.reason = reason;
    failure.group = group.toStdString();
    // With a known mode, the failure is rebuilt by NotPermittedFailure from mode, gid and group,
    // replacing the reason and group set just above. The -1 row keeps the plain failure, which
    // yields the "owning group" wording.
    if (reason == OpenFailure::kNotPermitted && mode >= 0) {
        // What the device's owner and mode tell, as the opening finds them.
        failure = platform::NotPermittedFailure(static_cast<unsigned>(mode),
                                                static_cast<unsigned>(gid), group.toStdString());
    }
    QCOMPARE(OpenFailureText(failure, QStringLiteral("/dev/ttyUSB0")), expected);
}

// A second Open, even of another device, returns kSerialAlreadyOpen and must not disturb the
// first: a write afterwards still reaches the peer.
void TestSerialLine::openTwiceKeepsTheOpenPort() {
    PtyPeer peer;
    CSerial port;
    QCOMPARE(port.Open(peer.SlavePath(), {}), kSerialOk);
    QCOMPARE(port.Open(QStringLiteral("/dev/null"), {}), kSerialAlreadyOpen);
    QVERIFY(port.IsOpen());
    QCOMPARE(port.Write(Bytes(kRequest), kRequest.size(), 1000), kSerialOk);
    QCOMPARE(peer.ReadFrame(), kRequest);
    QCOMPARE(port.Close(), kSerialOk);
    QCOMPARE(port.Close(), kSerialNotOpen);
    // Closed and opened again: the exclusive hold of the first session is gone.
    QCOMPARE(port.Open(peer.SlavePath(), {}), kSerialOk);
}

// Every call on a never-opened port is harmless. Write reports kSerialOk although nothing goes
// out, Read returns 0 and leaves b untouched (b[0] stays 1), and PeekRx returns 0.
void TestSerialLine::closedPortDoesNothing() {
    CSerial port;
    std::uint8_t b[4] = {1, 2, 3, 4};
    QCOMPARE(port.Write(b, 4, 1000), kSerialOk);
    QCOMPARE(port.Read(b, 4), 0);
    QCOMPARE(port.PeekRx(0), std::uint8_t{0});
    port.Purge(kPurgeAll);
    port.SetRts(true);
    QCOMPARE(b[0], std::uint8_t{1});
}

// Read removes bytes from the front, and PeekRx indexes what remains. For example, ten bytes less
// four read leave six, so PeekRx(0) is 0x44 and PeekRx(5) is 0x99. Indices 6 and -1 lie outside
// and read as 0.
void TestSerialLine::readTakesFromTheFrontInOrder() {
    PtyPeer peer;
    CSerial port;
    QCOMPARE(port.Open(peer.SlavePath(), {}), kSerialOk);
    peer.Send(QByteArray::fromHex("00112233445566778899"));
    // Received bytes reach the buffer asynchronously, so the count is polled with QTRY_COMPARE
    // rather than checked once.
    QTRY_COMPARE(port.GetRxCount(), 10);
    std::uint8_t out[4] = {};
    QCOMPARE(port.Read(out, 4), 4);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4), QByteArray::fromHex("00112233"));
    QCOMPARE(port.GetRxCount(), 6);
    QCOMPARE(port.PeekRx(0), std::uint8_t{0x44});
    QCOMPARE(port.PeekRx(5), std::uint8_t{0x99});
    QCOMPARE(port.PeekRx(6), std::uint8_t{0});
    QCOMPARE(port.PeekRx(-1), std::uint8_t{0});
    std::uint8_t rest[16] = {};
    QCOMPARE(port.Read(rest, 16), 6);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(rest), 6), QByteArray::fromHex("445566778899"));
    QCOMPARE(port.GetRxCount(), 0);
}

void TestSerialLine::chunkThatDoesNotFitIsDroppedWhole() {
    PtyPeer peer;
    CSerial port;
    QCOMPARE(port.Open(peer.SlavePath(), {}), kSerialOk);
    peer.Send(QByteArray(1000, '\x11'));
    QTRY_COMPARE(port.GetRxCount(), 1000);
    // 1000 + 24 would reach 1024: the whole chunk goes.
    peer.Send(QByteArray(24, '\x22'));
    // DroppedBytes counts the bytes of the rejected chunk (24), and the 1000 bytes already held
    // stay as they were.
    QTRY_COMPARE(port.DroppedBytes(), 24LL);
    QCOMPARE(port.GetRxCount(), 1000);
    // 1000 + 23 = 1023 stays below the 1024 limit, so this chunk is kept whole. PeekRx(1000) then
    // shows 0x33 directly after the old bytes, with nothing left of the dropped 0x22 chunk.
    peer.Send(QByteArray(23, '\x33'));
    QTRY_COMPARE(port.GetRxCount(), 1023);
    QCOMPARE(port.PeekRx(999), std::uint8_t{0x11});
    QCOMPARE(port.PeekRx(1000), std::uint8_t{0x33});
    QCOMPARE(port.PeekRx(1022), std::uint8_t{0x33});
}

// Clearing the transmit side leaves received bytes alone; only kPurgeRxClear empties the receive
// buffer, and the port keeps receiving afterwards.
void TestSerialLine::purgeDiscardsReceivedBytes() {
    PtyPeer peer;
    CSerial port;
    QCOMPARE(port.Open(peer.SlavePath(), {}), kSerialOk);
    peer.Send(QByteArray::fromHex("0102030405"));
    QTRY_COMPARE(port.GetRxCount(), 5);
    port.Purge(kPurgeTxClear);
    QCOMPARE(port.GetRxCount(), 5);
    port.Purge(kPurgeRxClear);
    QCOMPARE(port.GetRxCount(), 0);
    peer.Send(QByteArray::fromHex("06"));
    QTRY_COMPARE(port.GetRxCount(), 1);
    QCOMPARE(port.PeekRx(0), std::uint8_t{6});
}

void TestSerialLine::nothingToReadIsNotAHangUp() {
    // A raw line reads 0 bytes when it is empty, which is also what the receiver meets when a
    // purge took the bytes that woke it. The port must go on receiving after that.
    PtyPeer peer;
    {
        platform::SerialDevice device;
        std::string error;
        QVERIFY2(device.Open(peer.SlavePath().toStdString(), {}, &error), error.c_str());
        std::uint8_t byte = 0;
        // On an empty raw line, ReadAvailable returns 0 at once instead of blocking or reporting a
        // hang-up.
        QCOMPARE(device.ReadAvailable(&byte, 1), 0L);
        peer.Send(QByteArray::fromHex("07"));
        long n = 0;
        // Keeps the first non-zero result, so QTRY_VERIFY can retry until the byte arrives without
        // a later retry overwriting n with 0.
        const auto readOnce = [&] {
            if (n == 0) {
                n = device.ReadAvailable(&byte, 1);
            }
            return n != 0;
        };
        QTRY_VERIFY(readOnce());
        QCOMPARE(n, 1L);
        QCOMPARE(byte, std::uint8_t{7});
    }
    // A late byte purged between its arrival and the receiver's read, many times over.
    CSerial port;
    QCOMPARE(port.Open(peer.SlavePath(), {}), kSerialOk);
    // Two hundred sends raced against purges give the receiver many chances to be woken by a byte
    // that a purge has already taken.
    for (int i = 0; i < 200; ++i) {
        peer.Send(QByteArray::fromHex("05"));
        port.Purge(kPurgeRxClear | kPurgeTxClear);
    }
    // A late "05" may still land after the last purge; what counts is that "01 02" arrives.
    peer.Send(QByteArray::fromHex("0102"));
    // Stray 0x05 bytes may precede the pair, so only the last two received bytes are checked
    // rather than an exact count.
    QTRY_VERIFY(port.GetRxCount() >= 2 && port.PeekRx(port.GetRxCount() - 2) == 1 &&
                port.PeekRx(port.GetRxCount() - 1) == 2);
}

// Each row scripts the far end as timed steps and gives the receive timeout, the reply buffer size
// and the expected result code.
void TestSerialLine::transact_data() {
    QTest::addColumn<int>("rxTimeoutMs");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("replySize");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("reply");  // the reply buffer afterwards, for result 0

    const QByteArray ioReply = PtyPeer::Reply(0x00, QByteArray::fromHex("214109"), 0x01);
    const QByteArray ack = PtyPeer::Reply(0x05, {}, 0x01);
    QByteArray corrupt = ioReply;
    // Flipping one bit of byte 3 leaves the length intact but breaks the checksum, which the "bad
    // checksum" row expects to be reported.
    corrupt[3] = static_cast<char>(corrupt[3] ^ 0x40);

    // The buffer of 16 is larger than the reply, so the test below can see that Transact stops at
    // the reply's own length.
    QTest::newRow("whole reply") << 1000 << Steps{{0, ioReply}} << 16 << kLinkOk << ioReply;
    QTest::newRow("four bytes, no data") << 1000 << Steps{{0, ack}} << 7 << kLinkOk << ack;
    // The reply arrives as 1 byte, then 3 bytes, then the rest, with 30 ms between pieces;
    // Transact must assemble it.
    QTest::newRow("reply in pieces")
        << 1000 << Steps{{0, ioReply.left(1)}, {30, ioReply.mid(1, 3)}, {30, ioReply.mid(4)}} << 16
        << kLinkOk << ioReply;
    // Each gap is shorter than the timeout, all together they are longer: every arrival restarts
    // the clock.
    QTest::newRow("gaps add up past the timeout") << 1500
                                                  << Steps{{0, ioReply.left(2)},
                                                           {600, ioReply.mid(2, 2)},
                                                           {600, ioReply.mid(4, 1)},
                                                           {600, ioReply.mid(5)}}
                                                  << 16 << kLinkOk << ioReply;
    QTest::newRow("silence") << 300 << Steps{} << 16 << kLinkReceiveTimeout << QByteArray();
    // Three bytes followed by silence must end in a receive timeout, not in a partial reply.
    QTest::newRow("stops half way")
        << 300 << Steps{{0, ioReply.left(3)}} << 16 << kLinkReceiveTimeout << QByteArray();
    // A receive timeout of 0 still ends a silent wait (the fixed bound).
    QTest::newRow("silence, timeout 0")
        << 0 << Steps{} << 16 << kLinkReceiveTimeout << QByteArray();
    // The length byte decides at once; a minute-long timeout would show as a hang.
    QTest::newRow("length beyond the buffer")
        << 60000 << Steps{{0, ioReply.left(1)}} << 6 << kLinkLengthError << QByteArray();
    // Length bytes of 3 and 0 are reported as checksum errors. The minute-long timeout makes any
    // wait for further bytes show as a hang.
    QTest::newRow("length byte 3") << 60000 << Steps{{0, QByteArray::fromHex("030000")}} << 16
                                   << kLinkChecksumError << QByteArray();
    QTest::newRow("length byte 0")
        << 60000 << Steps{{0, QByteArray(1, '\0')}} << 16 << kLinkChecksumError << QByteArray();
    QTest::newRow("bad checksum") << 1000 << Steps{{0, corrupt}} << 16 << kLinkChecksumError
                                  << QByteArray();
}

// The reply buffer is prefilled with 0xEE so that any byte written beyond the reply shows up. Open
// returns 1 on success, and Join waits for the scripted peer to finish before its recorded request
// is checked.
void TestSerialLine::transact() {
    QFETCH(int, rxTimeoutMs);
    QFETCH(Steps, steps);
    QFETCH(int, replySize);
    QFETCH(int, expected);
    QFETCH(QByteArray, reply);

    PtyPeer peer;
    CControl control;
    QCOMPARE(control.Open(peer.SlavePath(), 9600, Timings(rxTimeoutMs)), 1);
    peer.Answer(steps);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(replySize), 0xEE);
    const auto start = std::chrono::steady_clock::now();
    QCOMPARE(control.Transact(Bytes(kRequest), kRequest.size(), buffer.data(), replySize),
             expected);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    peer.Join();
    QCOMPARE(peer.Request(), kRequest);
    if (expected == kLinkOk) {
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer.data()), reply.size()), reply);
        // Nothing beyond the reply's own length is written into the buffer.
        for (int i = reply.size(); i < replySize; ++i) {
            QCOMPARE(buffer[static_cast<std::size_t>(i)], std::uint8_t{0xEE});
        }
    }
    // A timeout must not come early: the elapsed time is at least the configured timeout, or
    // CControl::kNoTimeoutBound when the timeout is 0.
    if (expected == kLinkReceiveTimeout) {
        const auto bound =
            rxTimeoutMs > 0 ? std::chrono::milliseconds(rxTimeoutMs) : CControl::kNoTimeoutBound;
        QVERIFY(elapsed >= bound);
    }
}

// The first reply is followed by three extra bytes. Transact returns after the reply's own length,
// so they stay in the receive buffer until the next transaction discards them, and the second
// reply is read clean with nothing left over.
void TestSerialLine::trailingBytesGoWithTheNextPurge() {
    PtyPeer peer;
    CControl control;
    QCOMPARE(control.Open(peer.SlavePath(), 9600, Timings(1000)), 1);
    const QByteArray first = PtyPeer::Reply(0x00, QByteArray::fromHex("0A0B"));
    peer.Answer({{0, first + QByteArray::fromHex("AABBCC")}});
    std::uint8_t buffer[16] = {};
    QCOMPARE(control.Transact(Bytes(kRequest), kRequest.size(), buffer, 16), kLinkOk);
    peer.Join();
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), first.size()), first);
    QTRY_COMPARE(control.Port().GetRxCount(), 3);

    const QByteArray second = PtyPeer::Reply(0x02, QByteArray::fromHex("0C"));
    peer.Answer({{0, second}});
    QCOMPARE(control.Transact(Bytes(kRequest), kRequest.size(), buffer, 16), kLinkOk);
    peer.Join();
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), second.size()), second);
    QCOMPARE(control.Port().GetRxCount(), 0);
}

// With the pty's master closed, the write fails and Transact reports kLinkSendError; the
// minute-long receive timeout means any wait for a reply would show as a hang. Close then leaves
// the control closed.
void TestSerialLine::lineGoneIsASendError() {
    PtyPeer peer;
    CControl control;
    QCOMPARE(control.Open(peer.SlavePath(), 9600, Timings(60000)), 1);
    peer.CloseMaster();
    std::uint8_t buffer[16] = {};
    QCOMPARE(control.Transact(Bytes(kRequest), kRequest.size(), buffer, 16), kLinkSendError);
    control.Close();
    QVERIFY(!control.IsOpen());
}

QTEST_GUILESS_MAIN(TestSerialLine)
#include "tst_serialline.moc"
