// The frame decoder: the name of every command of the command set and what its request and reply
// say, the status bits by name, and what is wrong with a bad or missing reply.
#include <QTest>
#include <initializer_list>
#include <vector>

#include "link/commands.h"
#include "link/framedecoder.h"

using namespace krn;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A well-formed frame: length, address (request) or status (reply, at byte 2), body, checksum.
Bytes Frame(std::uint8_t second, std::uint8_t third, const Bytes& body) {
    // kFrameOverhead covers the length, second, third and checksum bytes, so the length byte
    // counts the whole frame. In traceLine, an empty-body request to address 1 for 0x41 comes out
    // as 04 01 41 46, and 0x46 is 0x04 + 0x01 + 0x41.
    Bytes f(body.size() + kFrameOverhead);
    f[0] = static_cast<std::uint8_t>(f.size());
    f[1] = second;
    f[2] = third;
    std::copy(body.begin(), body.end(), f.begin() + 3);
    // The checksum covers every byte before it, so it must be computed after all the other bytes
    // are in place.
    f.back() = CControl::CheckSum(f.data(), static_cast<int>(f.size()) - 1);
    return f;
}

// The event always carries address 1; badRequests overwrites it when a row's frame says otherwise.
FrameEvent Event(FrameDirection direction, std::uint8_t command, const Bytes& bytes,
                 int result = kLinkOk, int replyDataLength = 0) {
    FrameEvent e;
    e.direction = direction;
    e.address = 1;
    e.command = command;
    e.result = static_cast<std::int8_t>(result);
    // replySize is the whole frame the reply was expected to fill. For example, 4 data bytes give
    // 4 + kFrameOverhead, which the "length byte too large" row reports as a receive window of 8
    // bytes.
    e.replySize = static_cast<std::uint8_t>(replyDataLength + kFrameOverhead);
    e.length = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), e.bytes.begin());
    return e;
}

// Builds zeroed point records whose first byte holds the point number. Points({16, 17, 30}) is
// described by its first and last number and the count: 16～30, 3 records.
Bytes Points(std::initializer_list<int> numbers) {
    Bytes out;
    for (int n : numbers) {
        Bytes record(kPointRecordSize, 0);
        record[0] = static_cast<std::uint8_t>(n);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

}  // namespace

// Without this declaration, the QTest columns and QFETCH could not hold a std::vector of bytes.
Q_DECLARE_METATYPE(Bytes)

class TestFrameDecoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each "_data" slot fills a table of rows, and the slot of the same name without the suffix
    // runs once per row; QTest pairs them by name.
    void commands_data();
    void commands();
    void unknownCommand();
    void statusBits();
    void badRequests_data();
    void badRequests();
    void badReplies_data();
    void badReplies();
    void replyOfFewerRecords();
    void traceLine();
};

// Every command: its name, what a request with a typical payload says, and what a reply with
// typical data says.
void TestFrameDecoder::commands_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<QString>("request");
    QTest::addColumn<Bytes>("data");
    QTest::addColumn<QString>("reply");

    const Bytes none;
    // The first byte of a parameter block is reported as its type code, so setting it to 111 gives
    // the expected text "種別コード 111".
    Bytes params(kParamBlockLength, 0);
    params[0] = 111;
    // Two nonzero entries in the history, at bytes 3 and 7, give the expected count of 2.
    Bytes history(kAlarmHistoryLength, 0);
    history[3] = 32;
    history[7] = 35;

    QTest::newRow("stop") << 0x10 << "CMD_STOP" << none << "" << none << "";
    QTest::newRow("origin") << 0x11 << "CMD_ORIGIN" << none << "" << none << "";
    // The first payload byte counts hundredths of a millimetre, so 100 reads as 1.00 mm. The next
    // two bytes are expected to be 10 100; the following row shows that any other values are named
    // in the text.
    QTest::newRow("jog close") << 0x12 << "CMD_JOG_CLOSE" << Bytes{100, 10, 100} << "閉方向 1.00 mm"
                               << none << "";
    QTest::newRow("jog open, odd fixed bytes")
        << 0x13 << "CMD_JOG_OPEN" << Bytes{1, 9, 100}
        << "開方向 0.01 mm, 固定値 9 100 (通常 10 100)" << none << "";
    QTest::newRow("move point") << 0x1A << "CMD_MOVE_POINT" << Bytes{3, 50}
                                << "ポイント 3, 速度 50 %" << none << "";
    QTest::newRow("servo off") << 0x31 << "CMD_SERVO" << Bytes{0} << "サーボオフ" << none << "";
    QTest::newRow("version") << 0x40 << "CMD_VERSION" << none << ""
                             << Bytes{'K', 'R', 'N', '1', '.', '0'} << "バージョン \"KRN1.0\"";
    // Little-endian signed 32-bit value: FFFFFF9C is -100 hundredths, which gives -1.00 mm.
    QTest::newRow("position") << 0x41 << "CMD_POSITION" << none << ""
                              << Bytes{0x9C, 0xFF, 0xFF, 0xFF} << "位置 -1.00 mm";
    QTest::newRow("read param") << 0x43 << "CMD_READ_PARAM" << Bytes{21} << "パラメータ 21"
                                << Bytes{20, 0} << "値 20";
    QTest::newRow("origin state") << 0x45 << "CMD_ORIGIN_STATE" << none << "" << Bytes{1}
                                  << "原点復帰済み";
    QTest::newRow("servo state") << 0x46 << "CMD_SERVO_STATE" << none << "" << Bytes{0}
                                 << "サーボオフ";
    QTest::newRow("alarm code") << 0x47 << "CMD_ALARM_CODE" << none << "" << Bytes{32}
                                << "アラームコード 32 ソフトリミットオーバー";
    QTest::newRow("read points") << 0x50 << "CMD_READ_POINTS" << Bytes{16} << "ポイント 16 から"
                                 << Points({16, 17, 18}) << "ポイント 16～18 (3 件)";
    QTest::newRow("read params") << 0x51 << "CMD_READ_PARAMS" << none << "" << params
                                 << "パラメータ 32 語, 種別コード 111";
    QTest::newRow("io state") << 0x52 << "CMD_IO_STATE" << none << "" << Bytes{0x21, 0x80, 0x01}
                              << "入力 21 出力 80 01 (POSI0 START READY)";
    QTest::newRow("alarm history")
        << 0x53 << "CMD_ALARM_HISTORY" << none << "" << history << "履歴 2 件";
    QTest::newRow("write points") << 0x60 << "CMD_WRITE_POINTS" << Points({16, 17, 30})
                                  << "ポイント 16～30 (3 件)" << none << "";
    QTest::newRow("write params") << 0x61 << "CMD_WRITE_PARAMS" << params
                                  << "パラメータ 32 語, 種別コード 111" << none << "";
    // The 16-bit value FFFF is shown both unsigned (65535) and signed (-1).
    QTest::newRow("write param, negative") << 0x62 << "CMD_WRITE_PARAM" << Bytes{1, 0xFF, 0xFF}
                                           << "パラメータ 1 = 65535 (-1)" << none << "";
    QTest::newRow("init points") << 0x71 << "CMD_INIT_POINTS" << none << "" << none << "";
    QTest::newRow("init params") << 0x72 << "CMD_INIT_PARAMS" << Bytes{111, 0} << "種別コード 111"
                                 << none << "";
    QTest::newRow("clear alarm history")
        << 0x73 << "CMD_CLEAR_ALARM_HISTORY" << none << "" << none << "";
    QTest::newRow("clear run time") << 0x74 << "CMD_CLEAR_RUN_TIME" << none << "" << none << "";
}

// Each row is checked twice: once as a request, with the command at byte 2, and once as a reply,
// with status 0 at byte 2 and exactly as many data bytes as expected, so no problem is reported
// either way.
void TestFrameDecoder::commands() {
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(Bytes, payload);
    QFETCH(QString, request);
    QFETCH(Bytes, data);
    QFETCH(QString, reply);
    const auto command = static_cast<std::uint8_t>(code);
    QCOMPARE(CommandName(command), name);

    const FrameDescription sent =
        DescribeFrame(Event(FrameDirection::Sent, command, Frame(1, command, payload)));
    QCOMPARE(sent.address, QStringLiteral("01"));
    QCOMPARE(sent.command, name);
    QCOMPARE(sent.meaning, request);
    QCOMPARE(sent.problem, QString());
    QCOMPARE(sent.status, QString());

    const FrameDescription received =
        DescribeFrame(Event(FrameDirection::Received, command, Frame(1, 0, data), kLinkOk,
                            static_cast<int>(data.size())));
    QCOMPARE(received.command, name);
    QCOMPARE(received.status, QStringLiteral("00"));
    QCOMPARE(received.meaning, reply);
    QCOMPARE(received.problem, QString());
}

void TestFrameDecoder::unknownCommand() {
    // 0x42 lies between 0x41 and 0x43 but has no entry in the command set, so it gets an empty
    // name and is reported as undefined.
    QCOMPARE(CommandName(0x42), QString());
    const FrameDescription d = DescribeFrame(Event(FrameDirection::Sent, 0x42, Frame(1, 0x42, {})));
    QCOMPARE(d.command, QStringLiteral("42 未定義"));
    QCOMPARE(d.problem, QStringLiteral("コマンドセットにないコード"));
}

void TestFrameDecoder::statusBits() {
    QCOMPARE(StatusBitNames(0), QString());
    // Names are listed from the lowest bit up. 0x11 sets bits 0 and 4, which are the first and
    // fifth names of the 0xFF list.
    QCOMPARE(StatusBitNames(0x11), QStringLiteral("動作中 再送要求"));
    QCOMPARE(StatusBitNames(0xFF),
             QStringLiteral("動作中 範囲外 サーボオフ アラームコード 再送要求 コマンドエラー "
                            "アラーム 通信エラー"));
    // 0x48 sets bits 3 and 6. The reply has no data although 4 bytes were expected.
    const FrameDescription d = DescribeFrame(
        Event(FrameDirection::Received, CMD_POSITION, Frame(1, 0x48, {}), kLinkOk, 4));
    QCOMPARE(d.status, QStringLiteral("48 アラームコード アラーム"));
    // A reply without data that says why (an alarm) is not reported as short of data.
    QCOMPARE(d.meaning, QString());
}

void TestFrameDecoder::badRequests_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<QString>("problem");

    // Flipping the lowest bit turns the checksum 0x46 into 0x47, and the expected text gives both
    // values.
    Bytes badSum = Frame(1, CMD_POSITION, {});
    badSum.back() ^= 1;
    Bytes badLength = Frame(1, CMD_POSITION, {});
    badLength[0] = 5;
    Bytes wrongAddress = Frame(0x10, CMD_POSITION, {});
    QTest::newRow("checksum") << badSum << "チェックサム 47 (正しくは 46)";
    QTest::newRow("length byte") << badLength << "長さバイト 5 と実際の 4 バイトが合わない";
    // A 3-byte frame is shorter than the frame overhead, so it is reported as too short before any
    // other check.
    QTest::newRow("too short") << Bytes{3, 1, 0x41} << "フレームが短すぎる (3 バイト)";
    QTest::newRow("address") << wrongAddress << "アドレス 10 は 00～0F の外";
    QTest::newRow("payload missing")
        << Frame(1, CMD_MOVE_POINT, {3}) << "ペイロード 1 バイト (2 バイトのはず)";
    QTest::newRow("points not whole records") << Frame(1, CMD_WRITE_POINTS, Bytes(20, 1))
                                              << "ペイロード 20 バイト (16～240 バイトのはず)";
}

void TestFrameDecoder::badRequests() {
    QFETCH(Bytes, bytes);
    QFETCH(QString, problem);
    // Byte 2 is the command of a request. The guard keeps the index in range, and every row has at
    // least 3 bytes, so bytes[1] is valid too.
    FrameEvent e = Event(FrameDirection::Sent, bytes.size() > 2 ? bytes[2] : 0, bytes);
    e.address = bytes[1];
    const FrameDescription d = DescribeFrame(e);
    QCOMPARE(d.problem, problem);
    QCOMPARE(d.meaning, QString());
}

void TestFrameDecoder::badReplies_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("meaning");

    // 08 + 01 + 00 + 10 + 27 = 0x40, so adding one gives the reported 41 against the correct 40.
    // The data 10 27 00 00 is 10000 hundredths, which is 100.00 mm in the row about a reply from
    // another address.
    Bytes badSum = Frame(1, 0, {0x10, 0x27, 0, 0});
    badSum.back() = static_cast<std::uint8_t>(badSum.back() + 1);
    // The length byte announces 8 bytes, but only 3 arrived before the timeout.
    const Bytes cut = {8, 1, 0};
    QTest::newRow("no reply") << Bytes{} << kLinkReceiveTimeout << ""
                              << "応答なし (受信タイムアウト)"
                              << "";
    QTest::newRow("cut reply") << cut << kLinkReceiveTimeout << ""
                               << "受信タイムアウト: 8 バイトのうち 3 バイトで途切れた"
                               << "";
    QTest::newRow("checksum") << badSum << kLinkChecksumError << "00"
                              << "チェックサム 41 (正しくは 40)"
                              << "";
    QTest::newRow("length byte below 4") << Bytes{2, 1} << kLinkChecksumError << ""
                                         << "長さバイト 2 ではフレームにならない"
                                         << "";
    QTest::newRow("length byte too large") << Bytes{0xFF} << kLinkLengthError << ""
                                           << "長さバイト 255 が受信枠 8 バイトを超える"
                                           << "";
    QTest::newRow("not sent") << Bytes{} << kLinkSendError << ""
                              << "送信できなかった"
                              << "";
    // A reply from the wrong address is still decoded: the problem is reported and the position is
    // still given.
    QTest::newRow("answer from another address")
        << Frame(3, 0, {0x10, 0x27, 0, 0}) << kLinkOk << "00"
        << "応答のアドレス 03 (要求は 01)"
        << "位置 100.00 mm";
    // Short data is reported as the meaning, not as a problem. The event asks for 4 data bytes and
    // the frame has none.
    QTest::newRow("fewer data bytes than asked") << Frame(1, 0, {}) << kLinkOk << "00"
                                                 << ""
                                                 << "データ 0 バイト (要求 4)";
    // As with an alarm, a status that asks for a resend explains the missing data, so the meaning
    // stays empty.
    QTest::newRow("resend request") << Frame(1, STATUS_RESEND, {}) << kLinkOk << "10 再送要求"
                                    << ""
                                    << "";
}

void TestFrameDecoder::badReplies() {
    QFETCH(Bytes, bytes);
    QFETCH(int, result);
    QFETCH(QString, status);
    QFETCH(QString, problem);
    QFETCH(QString, meaning);
    const FrameDescription d =
        DescribeFrame(Event(FrameDirection::Received, CMD_POSITION, bytes, result, 4));
    QCOMPARE(d.status, status);
    QCOMPARE(d.problem, problem);
    QCOMPARE(d.meaning, meaning);
}

// A read of points may come back with fewer records than it asked room for: not worth a remark.
void TestFrameDecoder::replyOfFewerRecords() {
    // The event leaves room for a full frame of kPointsPerFrame records, but only point 31 comes
    // back, and no problem is expected.
    const FrameDescription d =
        DescribeFrame(Event(FrameDirection::Received, CMD_READ_POINTS, Frame(1, 0, Points({31})),
                            kLinkOk, kPointsPerFrame * kPointRecordSize));
    QCOMPARE(d.meaning, QStringLiteral("ポイント 31 (1 件)"));
    QCOMPARE(d.problem, QString());
}

void TestFrameDecoder::traceLine() {
    FrameEvent sent = Event(FrameDirection::Sent, CMD_POSITION, Frame(1, CMD_POSITION, {}));
    // Trace times are shown in seconds relative to the second argument of TraceLine: 1'000'123 -
    // 1'000'000 µs gives 0.000123.
    sent.timeUs = 1'000'123;
    // Attempt 2 is the first retry, so the trace shows "リトライ 1".
    sent.attempt = 2;
    sent.resend = 1;
    QCOMPARE(TraceLine(sent, 1'000'000),
             QStringLiteral("0.000123 送信 04 01 41 46 | 01 CMD_POSITION, リトライ 1, 再送 1"));

    FrameEvent reply = Event(FrameDirection::Received, CMD_IO_STATE, Frame(1, 0x11, {0, 0, 0}),
                             kLinkOk, kIoStateLength);
    reply.timeUs = 3'250'000;
    // 1234 µs of elapsed time is shown as 1.234 ms.
    reply.elapsedUs = 1234;
    reply.poll = true;
    QCOMPARE(TraceLine(reply, 1'000'000),
             QStringLiteral("2.250000 受信 07 01 11 00 00 00 19 | 01 CMD_IO_STATE 状態 11 動作中 "
                            "再送要求, ポーリング, 入力 00 出力 00 00, 1.234 ms"));
    // The reply's status 0x11 includes the resend bit, so it counts as trouble. The sent frame,
    // which has a retry and a resend recorded, counts as trouble as well.
    QVERIFY(FrameHasTrouble(reply));
    QVERIFY(FrameHasTrouble(sent));
    // With status 0x01 only the running bit is set, and the reply no longer counts as trouble.
    reply.bytes[2] = 0x01;
    QVERIFY(!FrameHasTrouble(reply));
}

QTEST_APPLESS_MAIN(TestFrameDecoder)
#include "tst_framedecoder.moc"
