// The difference lists: parameters by their labels in the list's formats, the verify rule against a
// received block (word 18, values their word cannot hold), points field by field under the point
// list's captions, comments only between files, and the text of a message box's details.
#include <QTest>

#include "data/docdiff.h"

using namespace krn;

namespace {

// Each difference as "what | first | second".
QStringList Lines(const DocDifferences& differences) {
    // Each difference becomes one line joined with " | ", so a row can state every expected
    // difference, in order, as plain text.
    QStringList out;
    for (const DocDifference& d : differences) {
        out << d.what + QStringLiteral(" | ") + d.first + QStringLiteral(" | ") + d.second;
    }
    return out;
}

}  // namespace

class TestDocDiff : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parameters_data();
    void parameters();
    void verifyAgainstBlock_data();
    void verifyAgainstBlock();
    void points_data();
    void points();
    void detailsText();
};

void TestDocDiff::parameters_data() {
    QTest::addColumn<QList<int>>("changes");  // slot, value of the second record, ...
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("equal") << QList<int>{} << QStringList{};
    // The first record is a default CParamData, so its column shows the defaults, for example
    // STROKE 950, shown as 95.0 mm in tenths of a millimetre. The second record's 900 shows as
    // 90.0 mm.
    QTest::newRow("a length, a percentage and a choice")
        << QList<int>{STROKE, 900, ORGSPEED, 25, MOTOR_DIRECTION, 1}
        << QStringList{"ストローク | 95.0 mm | 90.0 mm", "原点復帰速度 | 10 % | 25 %",
                       "モータ回転方向 | CW | CCW"};
    // The list order, not the slot order; "その他" is listed whatever the full-parameter mode.
    QTest::newRow("list order") << QList<int>{ACCELCOEFF, 60, ORGSHIFT, -5, COMMTIMING, 3}
                                << QStringList{"タイミング調整 | 1 mSec | 3 mSec",
                                               "原点シフト | 0.00 mm | -0.05 mm",
                                               "加速度係数 | 57 | 60"};
    QTest::newRow("two choices that read alike")
        << QList<int>{ORGDIRECTION, 1, ORGRETURN, 2}
        << QStringList{"原点復帰方向 | OPEN | CLOSE",
                       "原点復帰方式 | ストローク端＋Z相検出 (1) | "
                       "ストローク端＋Z相検出 (2)"};
    QTest::newRow("codes without a type name")
        << QList<int>{ACTUATOR_CODE, 7} << QStringList{"アクチュエータタイプ | A20 | 7"};
    // 950 + 65536 = 66486, shown as 6648.6 mm. The full value is kept, not its low 16 bits, and a
    // note says it does not fit the word.
    QTest::newRow("beyond the word")
        << QList<int>{STROKE, 950 + 0x10000}
        << QStringList{"ストローク | 95.0 mm | 6648.6 mm（16 ビットに収まりません）"};
    // In an unsigned slot, -1 is read as 4294967295, and in hundredths of a millimetre that is
    // 42949672.95 mm. The default 4 shows as 0.04 mm.
    QTest::newRow("unsigned slot negative")
        << QList<int>{POSITION_ENDPULSE, -1}
        << QStringList{"位置決め完了距離 | 0.04 mm | 42949672.95 mm（16 ビットに収まりません）"};
    // The reserved slot's difference comes after the other parameter differences and is shown as a
    // bare number.
    QTest::newRow("reserved slot last")
        << QList<int>{RESERVED_18, 3, MOTOR_DIRECTION, 1}
        << QStringList{"モータ回転方向 | CW | CCW", "予約パラメータ 18 | 0 | 3"};
}

void TestDocDiff::parameters() {
    QFETCH(QList<int>, changes);
    QFETCH(QStringList, lines);
    // first is left at its defaults, and second differs only in the slots the row names.
    const CParamData first;
    CParamData second;
    // The changes are read as slot and value pairs. A trailing odd entry would be skipped by the
    // loop condition.
    for (qsizetype i = 0; i + 1 < changes.size(); i += 2) {
        second[changes[i]] = changes[i + 1];
    }
    const DocDifferences found = ParamDifferences(first, second);
    QCOMPARE(Lines(found), lines);
    // A parameter difference carries point 0, and firstValue is the first record's raw slot value,
    // not its formatted text.
    if (!found.empty()) {
        QCOMPARE(found.front().point, 0);
        QCOMPARE(found.front().firstValue, qint64{first[found.front().slot]});
    }
}

void TestDocDiff::verifyAgainstBlock_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("documentValue");  // in the document
    QTest::addColumn<int>("word");           // the controller's word of the same slot
    QTest::addColumn<QStringList>("lines");
    // 0xFFF6 is -10 as a signed 16-bit word, so the block holds what the document holds and there
    // is no difference. 0xFFF5 in the next row is -11, shown as -1.1 mm.
    QTest::newRow("as written") << int(SOFTLIMIT_MINUS) << -10 << 0xFFF6 << QStringList{};
    QTest::newRow("a different word") << int(SOFTLIMIT_MINUS) << -10 << 0xFFF5
                                      << QStringList{"（－）ソフトリミット | -1.0 mm | -1.1 mm"};
    // The low 16 bits agree, yet the controller does not hold the document's value.
    QTest::newRow("beyond the word, low bits equal")
        << int(COMMTIMING) << 0x10007 << 7
        << QStringList{"タイミング調整 | 65543 mSec（16 ビットに収まりません） | 7 mSec"};
    // ORGSPEED is unsigned, so its word is zero-extended: 0xFFF6 is 65526, equal to the document.
    // The next row's -10 does not equal 65526, so it is flagged as not fitting.
    QTest::newRow("the same word, zero-extended")
        << int(ORGSPEED) << 65526 << 0xFFF6 << QStringList{};
    QTest::newRow("negative in an unsigned slot")
        << int(ORGSPEED) << -10 << 0xFFF6
        << QStringList{"原点復帰速度 | -10 %（16 ビットに収まりません） | 65526 %"};
    // Word 18 is sent as 0 whatever the document holds, and must come back as 0.
    QTest::newRow("reserved in the document only") << int(RESERVED_18) << 5 << 0 << QStringList{};
    QTest::newRow("reserved word in the controller")
        << int(RESERVED_18) << 0 << 1 << QStringList{"予約パラメータ 18 | 0 | 1"};
    // Both bytes of word 18 are compared, so a non-zero high byte alone (0x100 = 256) is a
    // difference.
    QTest::newRow("reserved word's high byte in the controller")
        << int(RESERVED_18) << 0 << 0x100 << QStringList{"予約パラメータ 18 | 0 | 256"};
}

void TestDocDiff::verifyAgainstBlock() {
    QFETCH(int, slot);
    QFETCH(int, documentValue);
    QFETCH(int, word);
    QFETCH(QStringList, lines);
    CParamData document;
    document[slot] = documentValue;
    // The block is packed from the document first, so every other slot agrees. Only the tested
    // slot's two bytes are then overwritten, low byte first at offset 2 × slot.
    auto block = PackParamBlock(document);
    block[static_cast<size_t>(2 * slot)] = static_cast<std::uint8_t>(word);
    block[static_cast<size_t>(2 * slot + 1)] = static_cast<std::uint8_t>(word >> 8);
    QCOMPARE(Lines(ParamBlockDifferences(document, block)), lines);
}

void TestDocDiff::points_data() {
    QTest::addColumn<bool>("comments");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("verify: numbers only")
        << false
        << QStringList{"ポイント 02 動作モード | 絶対位置移動 | 定速移動把持\u3000->> 閉 <<-",
                       "ポイント 02 速度(%) | 50 | 99",
                       "ポイント 05 移動量(mm) | 12.00 | -0.05",
                       "ポイント 05 ZON範囲2(mm) | 0.00 | 3.00",
                       "ポイント 30 動作モード | なし | なし (0)",
                       "ポイント 31 速度(%) | 300（8 ビットに収まりません） | 44"};
    QTest::newRow("between files: comments too")
        << true
        << QStringList{"ポイント 02 動作モード | 絶対位置移動 | 定速移動把持\u3000->> 閉 <<-",
                       "ポイント 02 速度(%) | 50 | 99",
                       "ポイント 05 移動量(mm) | 12.00 | -0.05",
                       "ポイント 05 ZON範囲2(mm) | 0.00 | 3.00",
                       "ポイント 05 コメント | ワーク | ワーク２",
                       "ポイント 07 コメント | \t改行\nあり | ",
                       "ポイント 30 動作モード | なし | なし (0)",
                       "ポイント 31 速度(%) | 300（8 ビットに収まりません） | 44",
                       "ポイント 31 コメント | ⅰ [ee ef] | ⅰ [fa 40]"};
}

void TestDocDiff::points() {
    QFETCH(bool, comments);
    QFETCH(QStringList, lines);
    PointTable first;
    // Table indices are zero-based, and the lines number points from 1, so index 1 is "ポイント 02"
    // and index 30 is "ポイント 31".
    first[1].mode = 'A';
    first[1].speed = 50;
    first[4].mode = 'A';
    first[4].moveAmount = 1200;
    first[4].comment = QByteArray("\x83\x8f\x81\x5b\x83\x4e");  // ワーク in cp932
    first[6].comment = QByteArray("\t\x89\xfc\x8d\x73\n\x82\xa0\x82\xe8");
    // The value 300 does not fit the 8 bits the speed is checked against, so the line flags it
    // next to the first value.
    first[30].speed = 300;
    // second starts as a copy of first, so only the fields changed below differ.
    PointTable second = first;
    second[1].mode = 'C';
    second[1].speed = 99;
    second[4].moveAmount = -5;
    second[4].zonRange2 = 300;
    second[4].comment.append("\x82\x51");  // ２
    second[6].comment.clear();
    // Mode 0 and the first table's mode at this index both read "なし", so the second is shown with
    // its code, "(0)", to tell the two apart.
    second[29].mode = 0;
    second[30].speed = 44;
    // Two cp932 codes of one character (the NEC-selected and the IBM row): the texts agree, so
    // the bytes are shown.
    first[30].comment = QByteArray("\xee\xef");
    second[30].comment = QByteArray("\xfa\x40");
    // The comments flag decides whether comment differences are listed. The verify row passes
    // false and the between-files row passes true.
    const DocDifferences found = PointDifferences(first, second, comments);
    QCOMPARE(Lines(found), lines);
    // The first point difference records its point number, its field, the raw mode character as
    // firstValue, and slot -1 because it belongs to no parameter.
    QCOMPARE(found.front().point, 2);
    QCOMPARE(found.front().field, PointField::Mode);
    QCOMPARE(found.front().firstValue, qint64{'A'});
    QCOMPARE(found.front().slot, -1);
}

void TestDocDiff::detailsText() {
    CParamData first;
    CParamData second;
    second[STROKE] = 900;
    PointTable a;
    PointTable b;
    b[1].speed = 7;
    DocDifferences list = ParamDifferences(first, second);
    const DocDifferences points = PointDifferences(a, b, false);
    // Point differences are appended after the parameter ones, and DifferencesText keeps that
    // order.
    list.insert(list.end(), points.begin(), points.end());
    // Each difference becomes "what: label first / label second". Lines are joined by newlines
    // with none after the last, and an empty list gives an empty string.
    QCOMPARE(DifferencesText(list, QStringLiteral("ドキュメント"), QStringLiteral("コントローラ")),
             QStringLiteral("ストローク: ドキュメント 95.0 mm / コントローラ 90.0 mm\n"
                            "ポイント 02 速度(%): ドキュメント 0 / コントローラ 7"));
    QCOMPARE(DifferencesText({}, QStringLiteral("A"), QStringLiteral("B")), QString());
}

QTEST_GUILESS_MAIN(TestDocDiff)
#include "tst_docdiff.moc"
