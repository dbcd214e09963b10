/*
 * Tests how parameter slots convert between entered text, stored integers, display text, the
 * 16-bit little-endian parameter block and the rows of the parameter list. Each data-driven test
 * names a slot, so the same text or word is checked against that slot's own scale, signedness or
 * choice table. The list tests also check which rows appear in normal and full mode and how limits
 * become range text. The last test checks full parameter mode, which is read from the
 * application's QSettings and is on only for one exact top-level value.
 */
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "data/actuatortype.h"
#include "data/paramdata.h"
#include "data/paramlist.h"

using namespace krn;

class TestParamData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Settings go to a test location even when the test runs outside ctest's private home.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void entryFromText_data();
    void entryFromText();
    void valueText_data();
    void valueText();
    void blockWidening_data();
    void blockWidening();
    void blockPacking();
    void listRows();
    void accelerationRange_data();
    void accelerationRange();
    void fullParameterMode_data();
    void fullParameterMode();
};

void TestParamData::entryFromText_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    // 0.1 mm fields round half up on the scaled value.
    QTest::newRow("12.35 mm") << int(SOFTLIMIT_PLUS) << "12.35" << 124;
    // Half up means toward plus, even for negatives: -1.25 becomes -12.5, which rounds to -12,
    // while -0.06 becomes -0.6, which rounds to -1.
    QTest::newRow("-1.25 mm") << int(SOFTLIMIT_MINUS) << "-1.25" << -12;
    QTest::newRow("-0.06 mm") << int(SOFTLIMIT_MINUS) << "-0.06" << -1;
    QTest::newRow("9.5 mm") << int(STROKE) << "9.5" << 95;
    // The pair shows the rounding is not symmetric: 0.25 gives 2.5, which becomes 3, but -0.25
    // gives -2.5, which becomes -2.
    QTest::newRow("0.25 mm") << int(STROKE) << "0.25" << 3;
    QTest::newRow("-0.25 mm") << int(STROKE) << "-0.25" << -2;
    // 95.04 becomes 950.4 and rounds down to 950; 95.25 becomes 952.5 and rounds up to 953.
    QTest::newRow("95.04 mm") << int(STROKE) << "95.04" << 950;
    QTest::newRow("95.25 mm") << int(STROKE) << "95.25" << 953;
    // 0.01 mm fields.
    QTest::newRow("0.01 mm field") << int(ORGSHIFT) << "-1.5" << -150;
    QTest::newRow("unsigned 0.01 mm field") << int(POSITION_ENDPULSE) << "0.04" << 4;
    // Integer fields read like atoi.
    QTest::newRow("integer drops fraction") << int(ORGSPEED) << "12.7" << 12;
    QTest::newRow("integer negative") << int(ACCELCHANGE) << "-3" << -3;
    QTest::newRow("leading blanks") << int(ORGSPEED) << "  7" << 7;
    // Text that is no number enters 0 everywhere.
    QTest::newRow("letters, integer") << int(ORGSPEED) << "abc" << 0;
    QTest::newRow("letters, scaled") << int(STROKE) << "x12" << 0;
    QTest::newRow("lone minus") << int(STROKE) << "-" << 0;
    QTest::newRow("lone point") << int(STROKE) << "." << 0;
    QTest::newRow("empty") << int(ORGSHIFT) << "" << 0;
    QTest::newRow("inf is not a number") << int(STROKE) << "inf" << 0;
    QTest::newRow("hex is not a number") << int(STROKE) << "0x10" << 0;
    // An exponent is read as part of the number (1e2 is 100 mm, so 1000 tenths). Text after the
    // number is ignored (1.5mm gives 15).
    QTest::newRow("exponent") << int(STROKE) << "1e2" << 1000;
    QTest::newRow("trailing text") << int(STROKE) << "1.5mm" << 15;
    // Beyond the 32-bit range the value saturates instead of wrapping.
    QTest::newRow("huge scaled") << int(STROKE) << "1e300" << std::numeric_limits<int>::max();
    QTest::newRow("huge negative scaled")
        << int(STROKE) << "-300000000" << std::numeric_limits<int>::min();
    QTest::newRow("huge integer") << int(ORGSPEED) << "99999999999"
                                  << std::numeric_limits<int>::max();
}

void TestParamData::entryFromText() {
    QFETCH(int, slot);
    QFETCH(QString, text);
    QFETCH(int, expected);
    // The slot chooses the parser: scaled slots multiply and round, plain slots read like atoi.
    QCOMPARE(ParamEntryFromText(slot, text), expected);
}

void TestParamData::valueText_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");

    // 95 tenths is shown with one decimal as 9.5 mm. Hundredths slots show two decimals, as in 4
    // becoming 0.04 mm.
    QTest::newRow("soft limit") << int(SOFTLIMIT_PLUS) << 95 << "9.5 mm";
    QTest::newRow("negative tenths") << int(SOFTLIMIT_PLUS) << -5 << "-0.5 mm";
    QTest::newRow("hundredths") << int(POSITION_ENDPULSE) << 4 << "0.04 mm";
    QTest::newRow("unsigned hundredths, top bit")
        << int(POSITION_ENDPULSE) << std::numeric_limits<int>::min() << "21474836.48 mm";
    QTest::newRow("signed hundredths") << int(ORGSHIFT) << -150 << "-1.50 mm";
    QTest::newRow("per revolution") << int(REVDISTANT) << 1398 << "13.98 mm/rev";
    QTest::newRow("percent") << int(ORGSPEED) << 10 << "10 %";
    // 65526 is what an unsigned slot holds after 0xFFF6 is widened (see blockWidening). Percent
    // text shows it unchanged.
    QTest::newRow("widened word as percent") << int(ORGSPEED) << 65526 << "65526 %";
    QTest::newRow("milliseconds") << int(COMMTIMING) << 1 << "1 mSec";
    QTest::newRow("pps") << int(STARTUP_FREQ) << 100 << "100 pps";
    QTest::newRow("plain is signed") << int(ACCELCOEFF) << -1 << "-1";
    // ORGDIRECTION shows OPEN only for 0; every other value tested, including 2 and -1, shows
    // CLOSE.
    QTest::newRow("choice 0") << int(ORGDIRECTION) << 0 << "OPEN";
    QTest::newRow("choice 1") << int(ORGDIRECTION) << 1 << "CLOSE";
    QTest::newRow("choice 2") << int(ORGDIRECTION) << 2 << "CLOSE";
    QTest::newRow("choice -1") << int(ORGDIRECTION) << -1 << "CLOSE";
    QTest::newRow("origin return") << int(ORGRETURN) << 1 << "ストローク端＋Z相検出";
    QTest::newRow("baud rate") << int(COMBAUDRATE) << 1 << "38400bps";
    // The actuator code is looked up by number; a code with no known type, such as 109, gives
    // empty text.
    QTest::newRow("type name") << int(ACTUATOR_CODE) << 330 << "D(E)42";
    QTest::newRow("unknown type") << int(ACTUATOR_CODE) << 109 << "";
}

void TestParamData::valueText() {
    QFETCH(int, slot);
    QFETCH(int, value);
    QFETCH(QString, expected);
    CParamData params;
    // Only this slot is set; every other slot keeps the CParamData default.
    params[slot] = value;
    QCOMPARE(ParamValueText(params, slot), expected);
}

void TestParamData::blockWidening_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("expected");
    // 0xFFF6 is 65526. A signed slot sign-extends it to -10 and an unsigned slot keeps 65526;
    // 0x8000 likewise gives -32768 or 32768.
    QTest::newRow("-10 into a signed slot") << int(SOFTLIMIT_MINUS) << 0xFFF6 << -10;
    QTest::newRow("-10 into an unsigned slot") << int(ORGSPEED) << 0xFFF6 << 65526;
    QTest::newRow("signed 0.01 mm slot") << int(REVDISTANT) << 0x8000 << -32768;
    QTest::newRow("unsigned 0.01 mm slot") << int(POSITION_ENDPULSE) << 0x8000 << 32768;
}

void TestParamData::blockWidening() {
    QFETCH(int, slot);
    QFETCH(int, word);
    QFETCH(int, expected);
    // The block starts all zero, and the word goes in little-endian at byte 2 × slot.
    std::array<std::uint8_t, kParamBlockSize> block{};
    block[static_cast<size_t>(2 * slot)] = static_cast<std::uint8_t>(word & 0xFF);
    block[static_cast<size_t>(2 * slot + 1)] = static_cast<std::uint8_t>(word >> 8);
    CParamData params;
    UnpackParamBlock(block, &params);
    QCOMPARE(params[slot], expected);
    // Unpacking the whole block and widening the single word must agree for the same slot.
    QCOMPARE(WidenParamWord(slot, static_cast<quint16>(word)), expected);
}

void TestParamData::blockPacking() {
    CParamData params;
    // 65636 is 0x10064, so the packed word is 100 with a high byte of 0.
    params[STROKE] = 65536 + 100;  // only the low 16 bits travel
    params[SOFTLIMIT_MINUS] = -10;
    params[RESERVED_18] = 0x1234;  // never sent
    const auto block = PackParamBlock(params);
    QCOMPARE(block[2 * STROKE], 100);
    QCOMPARE(block[2 * STROKE + 1], 0);
    // -10 is 0xFFF6, stored low byte first as F6 then FF.
    QCOMPARE(block[2 * SOFTLIMIT_MINUS], 0xF6);
    QCOMPARE(block[2 * SOFTLIMIT_MINUS + 1], 0xFF);
    QCOMPARE(block[2 * RESERVED_18], 0);
    QCOMPARE(block[2 * RESERVED_18 + 1], 0);
    // Slot 0 carries the low byte of the default actuator code, 110.
    QCOMPARE(block[0], 110);  // little-endian actuator code first

    // A received non-zero word 18 leaves slot 18 as it was; the rest comes back as sent.
    auto received = block;
    // Only word 18 is altered; every other byte of the received copy matches what was packed.
    received[2 * RESERVED_18] = 0x55;
    CParamData back;
    // Slot 18 starts at 0, so a value taken from the wire would show up as 0x55.
    back[RESERVED_18] = 0;
    UnpackParamBlock(received, &back);
    QCOMPARE(back[RESERVED_18], 0);
    QCOMPARE(back[STROKE], 100);
    QCOMPARE(back[SOFTLIMIT_MINUS], -10);
    // Slots this test never set still pass through packing and unpacking with their default
    // values.
    for (const int slot : {ACTUATOR_CODE, SOFTLIMIT_PLUS, ORGSHIFT, REVDISTANT, ACTU_MAXSPEED}) {
        QCOMPARE(back[slot], params[slot]);
    }
}

void TestParamData::listRows() {
    CParamData params;
    ParamLimits limits;
    // Only the stroke limit is given: 950 tenths shows as 95.0 in the range text.
    limits[LimitKey::STROKE] = {0, 950};

    // The list includes group header rows; false selects normal mode.
    const auto rows = ParamListRows(params, limits, false);
    QCOMPARE(rows.size(), size_t(19));
    QCOMPARE(rows.front().group, QStringLiteral("初期設定"));
    QCOMPARE(rows[8].group, QStringLiteral("動作関連"));
    QCOMPARE(rows[14].group, QStringLiteral("原点関連"));
    QCOMPARE(rows.back().label, QStringLiteral("原点復帰方式"));
    QCOMPARE(rows[1].label, QStringLiteral("アクチュエータタイプ"));
    QCOMPARE(rows[1].value, QStringLiteral("A20"));
    // The actuator type row shows no range text.
    QVERIFY(rows[1].range.isEmpty());
    QCOMPARE(rows[4].label, QStringLiteral("ストローク"));
    QCOMPARE(rows[4].value, QStringLiteral("95.0 mm"));
    QCOMPARE(rows[4].range, QStringLiteral("(0.0～95.0)"));
    // Row 5 has no limits entry, so both ends show as 0 at that slot's two-decimal scale.
    QCOMPARE(rows[5].range, QStringLiteral("(0.00～0.00)"));  // missing limits show as 0
    QCOMPARE(rows[7].label, QStringLiteral("動作ディレイ時間"));
    for (const ParamListRow& r : rows) {
        // A row is a group header exactly when its slot is negative, and reserved slot 18 never
        // gets a row.
        QCOMPARE(r.slot < 0, !r.group.isEmpty());
        QVERIFY(r.slot != RESERVED_18);
    }

    const auto full = ParamListRows(params, limits, true);
    // Full mode adds 16 rows after the 19 normal ones, and they begin with the その他 header.
    QCOMPARE(full.size(), size_t(35));
    QCOMPARE(full[19].group, QStringLiteral("その他"));
    QCOMPARE(full[20].label, QStringLiteral("通信速度"));
    QCOMPARE(full.back().label, QStringLiteral("把持モード逆転速度"));
}

void TestParamData::accelerationRange_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("range");
    // Codes below 300 get no acceleration range; codes from 300 on show the ACCELERATION limits.
    QTest::newRow("299") << 299 << "";
    QTest::newRow("C42") << 230 << "";
    QTest::newRow("300") << 300 << "(10～100)";
    QTest::newRow("D(E)20") << 310 << "(10～100)";
    // -1 is compared as unsigned, 4294967295, so it counts as at least 300.
    QTest::newRow("top bit set") << -1 << "(10～100)";  // compared as unsigned
}

void TestParamData::accelerationRange() {
    QFETCH(int, code);
    QFETCH(QString, range);
    CParamData params;
    params[ACTUATOR_CODE] = code;
    ParamLimits limits;
    limits[LimitKey::ACCELERATION] = {10, 100};
    // The acceleration row is at index 9, and its default value shows as 100 %.
    const auto rows = ParamListRows(params, limits, false);
    QCOMPARE(rows[9].label, QStringLiteral("加速度"));
    QCOMPARE(rows[9].value, QStringLiteral("100 %"));
    QCOMPARE(rows[9].range, range);
}

void TestParamData::fullParameterMode_data() {
    // An invalid QVariant row means the top-level key is never written.
    QTest::addColumn<QVariant>("edit");  // invalid: no value at all
    QTest::addColumn<bool>("on");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("empty") << QVariant(QString()) << false;
    // Only this exact top-level string turns the mode on; a change of case, a trailing blank or
    // one wrong letter all leave it off.
    QTest::newRow("lower case") << QVariant(QStringLiteral("kwtznbeq")) << false;
    QTest::newRow("trailing blank") << QVariant(QStringLiteral("KWTZNBEQ ")) << false;
    QTest::newRow("one letter off") << QVariant(QStringLiteral("KWTZNBEX")) << false;
    QTest::newRow("exact") << QVariant(QStringLiteral("KWTZNBEQ")) << true;
}

void TestParamData::fullParameterMode() {
    QFETCH(QVariant, edit);
    QFETCH(bool, on);
    {
        // The block ends before the check, so QSettings is destroyed first and its writes are
        // synced. clear() removes values left by earlier rows.
        QSettings settings(QStringLiteral("Velmora"), QStringLiteral("KrnT20"));
        settings.clear();
        // The value inside the Settings section does not count.
        settings.setValue(QStringLiteral("Settings/Edit"), QStringLiteral("KWTZNBEQ"));
        if (edit.isValid()) {
            settings.setValue(QStringLiteral("Edit"), edit);
        }
    }
    // IsFullParameterMode reads the same settings store the block above wrote to.
    QCOMPARE(IsFullParameterMode(), on);
}

QTEST_GUILESS_MAIN(TestParamData)
#include "tst_paramdata.moc"
