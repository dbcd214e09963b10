/*
 * Tests point data: how one point becomes the columns of the point list, full-width conversion of
 * text, the 16-byte record sent to the controller and read back, the speed and grip limits each
 * mode draws from the parameter limits, and Clear. The list and limits depend on the point's mode
 * letter; an unknown or empty mode gives blank cells and no mode entry.
 */
#include <QTest>

#include "data/pointdata.h"

using namespace krn;

class TestPointData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listRow_data();
    void listRow();
    void numberText();
    void toFullWidth_data();
    void toFullWidth();
    void controllerRecord();
    void modeLimits_data();
    void modeLimits();
    void clearKeepsComment();
};

void TestPointData::listRow_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("cells");  // columns 1..7

    const QString c = QStringLiteral("ワーク");
    // moveAmount 500 hundredths shows as 5.00. Grip force appears only in gripping modes, and the
    // ZON ranges only in J, K, L and M.
    QTest::newRow("A") << int('A') << QStringList{"絶対位置移動", "5.00", "30", "", "", "", c};
    QTest::newRow("I") << int('I') << QStringList{"相対位置移動", "5.00", "30", "", "", "", c};
    // The constant-speed gripping modes C, O, J and K leave the move column empty.
    QTest::newRow("C: no move cell")
        << int('C') << QStringList{"定速移動把持\u3000->> 閉 <<-", "", "30", "40", "", "", c};
    QTest::newRow("O") << int('O')
                       << QStringList{"定速移動把持\u3000<<- 開 ->>", "", "30", "40", "", "", c};
    QTest::newRow("G") << int('G')
                       << QStringList{"加減速相対位置移動・把持", "5.00", "30", "40", "", "", c};
    QTest::newRow("H") << int('H')
                       << QStringList{"加減速絶対位置移動・把持", "5.00", "30", "40", "", "", c};
    QTest::newRow("J")
        << int('J')
        << QStringList{
               "ＺＯＮ出力付き定速移動把持\u3000<<- 開 ->>", "", "30", "40", "-1.50", "25.00", c};
    QTest::newRow("K")
        << int('K')
        << QStringList{
               "ＺＯＮ出力付き定速移動把持\u3000->> 閉 <<-", "", "30", "40", "-1.50", "25.00", c};
    QTest::newRow("L")
        << int('L')
        << QStringList{"相対位置移動（ＺＯＮ出力付き）", "5.00", "30", "", "-1.50", "25.00", c};
    QTest::newRow("M")
        << int('M')
        << QStringList{"絶対位置移動（ＺＯＮ出力付き）", "5.00", "30", "", "-1.50", "25.00", c};
    const QStringList blank{"", "", "", "", "", "", ""};
    // The mode is compared in full, so 0x141, whose low byte is 'A', still gives blank cells and
    // hides the comment too.
    QTest::newRow("empty point hides its comment") << 255 << blank;
    QTest::newRow("mode 0") << 0 << blank;
    QTest::newRow("lower-case letter") << int('a') << blank;
    QTest::newRow("code beyond a byte") << 0x141 << blank;
}

void TestPointData::listRow() {
    QFETCH(int, mode);
    QFETCH(QStringList, cells);
    CPointData p;
    p.mode = static_cast<quint32>(mode);
    p.moveAmount = 500;
    p.speed = 30;
    p.gripForce = 40;
    p.zonRange1 = -150;
    p.zonRange2 = 2500;
    p.comment = QByteArray("\x83\x8F\x81\x5B\x83\x4E");  // ワーク in cp932
    // The row for index 4 is numbered 05: the shown number is the index plus one, in full-width
    // digits after an ideographic space.
    const auto row = PointListRow(4, p);
    QCOMPARE(row[0], QStringLiteral("\u3000０５"));
    // Cell 0 is the number; cells 1 up to kPointListColumns - 1 are checked against the row's
    // list.
    for (int i = 1; i < kPointListColumns; ++i) {
        QCOMPARE(row[static_cast<size_t>(i)], cells[i - 1]);
    }
}

void TestPointData::numberText() {
    QCOMPARE(PointNumberText(1), QStringLiteral("\u3000０１"));
    QCOMPARE(PointNumberText(31), QStringLiteral("\u3000３１"));
}

void TestPointData::toFullWidth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << "A1 ~!"
                           << "Ａ１\u3000～！";
    // A half-width kana followed by a voiced or semi-voiced mark becomes one full-width character.
    QTest::newRow("voiced kana") << "ｶﾞｷﾞﾂﾞﾎﾞ"
                                 << "ガギヅボ";
    QTest::newRow("semi-voiced") << "ﾊﾟﾎﾟ"
                                 << "パポ";
    QTest::newRow("vu") << "ｳﾞ"
                        << "ヴ";
    // Where no combined character exists, the kana and the mark are each widened on their own.
    QTest::newRow("mark without a voiced form") << "ｱﾞｯﾞｶﾟ"
                                                << "ア゛ッ゛カ゜";
    QTest::newRow("punctuation and long vowel") << "｢ｰ｣｡"
                                                << "「ー」。";
    QTest::newRow("already full width") << "漢字ＡＢ"
                                        << "漢字ＡＢ";
}

void TestPointData::toFullWidth() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ToFullWidth(text), expected);
}

void TestPointData::controllerRecord() {
    CPointData p;
    p.mode = 'A';
    p.moveAmount = -1234;
    p.speed = 300;          // one byte on the wire: 44
    p.gripForce = 256 + 7;  // 7
    p.zonRange1 = -150;
    p.zonRange2 = 70000;
    // Record layout, little-endian: byte 0 is point 5, byte 1 is mode 'A' (0x41), bytes 2–5 are
    // -1234 as 0xFFFFFB2E, bytes 6 and 7 are the low bytes of speed and grip, bytes 8–11 are -150
    // as 0xFFFFFF6A, and bytes 12–15 are 70000 as 0x00011170.
    const auto r = PackPointRecord(5, p);
    const std::array<std::uint8_t, kPointRecordSize> expected = {
        5, 0x41, 0x2E, 0xFB, 0xFF, 0xFF, 44, 7, 0x6A, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00};
    QCOMPARE(r, expected);

    CPointData back;
    back.comment = "kept";
    auto received = r;
    // Changing byte 6 shows that the speed is taken from the received record.
    received[6] = 200;
    UnpackPointRecord(received, &back);
    QCOMPARE(back.mode, quint32(65));
    QCOMPARE(back.moveAmount, -1234);
    QCOMPARE(back.speed, quint32(200));
    QCOMPARE(back.gripForce, quint32(7));
    QCOMPARE(back.zonRange1, -150);
    QCOMPARE(back.zonRange2, 70000);
    // Unpacking leaves the comment alone, because the record carries none.
    QCOMPARE(back.comment, QByteArray("kept"));
}

void TestPointData::modeLimits_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("speedMin");
    QTest::addColumn<int>("speedMax");
    QTest::addColumn<int>("gripMin");
    QTest::addColumn<int>("gripMax");
    QTest::addColumn<bool>("offered");
    QTest::newRow("A") << int('A') << 1 << 90 << 0 << 100 << true;
    QTest::newRow("I") << int('I') << 1 << 90 << 0 << 100 << true;
    QTest::newRow("O") << int('O') << 2 << 40 << 30 << 80 << true;
    QTest::newRow("C") << int('C') << 2 << 40 << 30 << 80 << true;
    QTest::newRow("G") << int('G') << 1 << 90 << 30 << 80 << true;
    QTest::newRow("H") << int('H') << 1 << 90 << 30 << 80 << true;
    QTest::newRow("J") << int('J') << 2 << 40 << 30 << 80 << true;
    QTest::newRow("K") << int('K') << 2 << 40 << 30 << 80 << true;
    QTest::newRow("L") << int('L') << 0 << 100 << 0 << 100 << false;
    QTest::newRow("M") << int('M') << 0 << 100 << 0 << 100 << false;
}

void TestPointData::modeLimits() {
    QFETCH(int, mode);
    QFETCH(int, speedMin);
    QFETCH(int, speedMax);
    QFETCH(int, gripMin);
    QFETCH(int, gripMax);
    QFETCH(bool, offered);
    ParamLimits limits;
    limits[LimitKey::PROGRAM_MAXSPEED] = {1, 90};
    limits[LimitKey::HOLDSPEED] = {2, 40};
    limits[LimitKey::HOLDPOWER] = {30, 80};
    const PointMode* m = FindPointMode(static_cast<quint32>(mode));
    QVERIFY(m != nullptr);
    QCOMPARE(SpeedLimits(*m, limits), (LimitPair{speedMin, speedMax}));
    QCOMPARE(GripLimits(*m, limits), (LimitPair{gripMin, gripMax}));
    QCOMPARE(m->offeredInEditor, offered);
    // The empty mode has no mode entry.
    QVERIFY(FindPointMode(kEmptyMode) == nullptr);
}

void TestPointData::clearKeepsComment() {
    CPointData p;
    p.mode = 'G';
    p.moveAmount = 1;
    p.speed = 2;
    p.gripForce = 3;
    p.zonRange1 = 4;
    p.zonRange2 = 5;
    p.comment = "note";
    // Clear resets every field except the comment.
    p.Clear();
    CPointData expected;
    expected.comment = "note";
    QCOMPARE(p, expected);
}

QTEST_GUILESS_MAIN(TestPointData)
#include "tst_pointdata.moc"
