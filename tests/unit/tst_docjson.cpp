/*
 * Tests that a document's parameters and point table survive a JSON export and import exactly, and
 * that bad JSON is refused. A document counts as unchanged when WriteKrd gives the same .krd
 * bytes. Round trips cover comment lengths, text that is not cp932, and extreme field values, and
 * a stored export must import to its .krd twin and export back byte for byte. Each refused input
 * changes one thing in a valid export. It must fail with a message whose start names the bad key
 * or path, and it must leave the caller's parameters and points unchanged.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "data/docjson.h"
#include "data/krdfile.h"
#include "platform/cp932.h"

using namespace krn;

namespace {

// Fixtures are read from the KRN_UNIT_DATA directory. A missing one stops the whole test run
// through qFatal instead of failing a single case.
QByteArray Fixture(const char* name) {
    QFile f(QStringLiteral(KRN_UNIT_DATA "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", name);
    }
    return f.readAll();
}

// A valid export to start the error cases from.
QJsonObject ValidJson() {
    // The export of a default document is parsed back into an object, so each error row can change
    // one key and leave the rest valid.
    return QJsonDocument::fromJson(DocumentToJson(CParamData(), PointTable())).object();
}

}  // namespace

class TestDocJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripIsByteExact_data();
    void roundTripIsByteExact();
    void storedExportImports();
    void refused_data();
    void refused();
};

void TestDocJson::roundTripIsByteExact_data() {
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<bool>("needsHex");
    // The lengths sit around 255 bytes and well past 65535, so a comment of any length must
    // round-trip. needsHex says whether the export must add "commentHex" because the bytes cannot
    // be carried as text alone.
    QTest::newRow("0 bytes") << QByteArray() << false;
    QTest::newRow("1 byte") << QByteArray("a") << false;
    QTest::newRow("254 bytes") << QByteArray(254, 'b') << false;
    QTest::newRow("255 bytes") << QByteArray(255, 'c') << false;
    QTest::newRow("300 bytes") << QByteArray(300, 'd') << false;
    QTest::newRow("70000 bytes") << QByteArray(70000, '\x82').replace("\x82\x82", "\x82\xA0")
                                 << false;  // あ × 35000
    QTest::newRow("Japanese") << *cp932::Encode(QStringLiteral("把持（ワーク）～ｱｲｳ")) << false;
    QTest::newRow("not cp932") << QByteArray("\x80\xFF\x81", 3) << true;
    QTest::newRow("cut in a double-byte char") << QByteArray("ok\x83") << true;
    // The row's bytes are one of two codes for the same character, so text alone could not tell
    // which code was stored, and the export must add the hex.
    QTest::newRow("character with two codes") << QByteArray("\xED\x40") << true;
    QTest::newRow("NUL, tab, line break") << QByteArray("a\0b\tc\nd", 7) << false;
}

void TestDocJson::roundTripIsByteExact() {
    QFETCH(QByteArray, comment);
    QFETCH(bool, needsHex);
    CParamData params;
    // The values are chosen at the edges: a negative signed slot, an unsigned slot with its top
    // bit set, a non-zero reserved word, the smallest qint32 in a point field, and an all-ones
    // speed.
    params[ACTUATOR_CODE] = 320;
    params[SOFTLIMIT_MINUS] = -10;
    params[POSITION_ENDPULSE] = static_cast<qint32>(0xFFFFFFF0u);  // unsigned slot, top bit set
    params[RESERVED_18] = 77;
    PointTable points;
    points[6].mode = 'K';
    points[6].zonRange1 = std::numeric_limits<qint32>::min();
    points[6].speed = 0xFFFFFFFFu;
    points[6].comment = comment;
    points[30].comment = comment;
    // The .krd bytes written from the original document are the reference that the imported
    // document must reproduce.
    const QByteArray file = *WriteKrd(params, points);

    const QByteArray json = DocumentToJson(params, points);
    // Index 6 of the exported points array is the point whose comment the row sets.
    const QJsonObject point7 =
        QJsonDocument::fromJson(json).object()["points"].toArray()[6].toObject();
    QCOMPARE(point7.contains("commentHex"), needsHex);

    CParamData backParams;
    PointTable backPoints;
    QString error;
    QVERIFY2(DocumentFromJson(json, &backParams, &backPoints, &error), qPrintable(error));
    QCOMPARE(*WriteKrd(backParams, backPoints), file);
}

void TestDocJson::storedExportImports() {
    // comments.json is the export of comments.krd; importing it gives that file byte for byte.
    CParamData params;
    PointTable points;
    QString error;
    QVERIFY2(DocumentFromJson(Fixture("comments.json"), &params, &points, &error),
             qPrintable(error));
    QCOMPARE(*WriteKrd(params, points), Fixture("comments.krd"));
    QCOMPARE(DocumentToJson(params, points), Fixture("comments.json"));
}

void TestDocJson::refused_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    // Each helper re-serializes a valid export after one change. QJsonObject and QJsonArray values
    // are copies, so every nested edit is written back level by level.
    auto edited = [](auto change) {
        QJsonObject root = ValidJson();
        change(root);
        return QJsonDocument(root).toJson();
    };
    auto editParams = [&](auto change) {
        return edited([&](QJsonObject& root) {
            QJsonObject p = root["parameters"].toObject();
            change(p);
            root["parameters"] = p;
        });
    };
    auto editPoint = [&](int index, auto change) {
        return edited([&](QJsonObject& root) {
            QJsonArray a = root["points"].toArray();
            QJsonObject p = a[index].toObject();
            change(p);
            a[index] = p;
            root["points"] = a;
        });
    };

    QTest::newRow("not JSON") << QByteArray("{\"parameters\": ") << "not valid JSON at byte";
    QTest::newRow("array at the top") << QByteArray("[]") << "expected a JSON object at the top";
    QTest::newRow("unknown top key")
        << edited([](QJsonObject& r) { r["param"] = 1; }) << "unknown key \"param\"";
    QTest::newRow("other format") << edited([](QJsonObject& r) { r["format"] = "x"; })
                                  << "format: expected";
    QTest::newRow("missing slot") << editParams([](QJsonObject& p) { p.remove("STROKE"); })
                                  << "parameters: missing \"STROKE\"";
    QTest::newRow("misspelt slot") << editParams([](QJsonObject& p) { p["STORKE"] = 1; })
                                   << "parameters: unknown key \"STORKE\"";
    // Signed slots accept only whole numbers in the qint32 range, so 1.5 is refused even though it
    // lies inside that range.
    QTest::newRow("fraction") << editParams([](QJsonObject& p) {
        p["STROKE"] = 1.5;
    }) << "parameters.STROKE: expected an integer from -2147483648 to 2147483647";
    QTest::newRow("negative unsigned slot")
        << editParams([](QJsonObject& p) { p["ORGSPEED"] = -1; })
        << "parameters.ORGSPEED: expected an integer from 0 to 4294967295";
    // 4294967296 is 2^32, one past the largest value an unsigned slot accepts.
    QTest::newRow("beyond 32 bits")
        << editParams([](QJsonObject& p) { p["ORGSPEED"] = 4294967296.0; })
        << "parameters.ORGSPEED: expected an integer";
    QTest::newRow("text for a number")
        << editParams([](QJsonObject& p) { p["STROKE"] = "950"; }) << "parameters.STROKE:";
    // Removing the last point leaves 30, and the import requires exactly 31.
    QTest::newRow("30 points") << edited([](QJsonObject& r) {
        QJsonArray a = r["points"].toArray();
        a.removeLast();
        r["points"] = a;
    }) << "points: expected an array of 31 points";
    QTest::newRow("point without speed") << editPoint(3, [](QJsonObject& p) { p.remove("speed"); })
                                         << "points[3]: missing \"speed\"";
    // Each point's number must equal its index plus one, so the point at index 3 must say 4.
    QTest::newRow("points out of order")
        << editPoint(3, [](QJsonObject& p) { p["number"] = 5; }) << "points[3].number: expected 4";
    QTest::newRow("unknown point key") << editPoint(0, [](QJsonObject& p) { p["remark"] = ""; })
                                       << "points[0]: unknown key \"remark\"";
    QTest::newRow("comment not cp932")
        << editPoint(0, [](QJsonObject& p) { p["comment"] = QStringLiteral("😀"); })
        << "points[0].comment: holds a character that cp932 cannot represent";
    // Only the start of the message is fixed, so an odd length and characters that are not hex are
    // both refused, whatever the rest of the text says.
    QTest::newRow("odd hex") << editPoint(0, [](QJsonObject& p) { p["commentHex"] = "abc"; })
                             << "points[0].commentHex:";
    QTest::newRow("hex with other characters")
        << editPoint(0, [](QJsonObject& p) { p["commentHex"] = "zz"; }) << "points[0].commentHex:";
    QTest::newRow("no comment at all") << editPoint(0, [](QJsonObject& p) { p.remove("comment"); })
                                       << "points[0]: missing \"comment\"";
}

void TestDocJson::refused() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    // The outputs are pre-filled with marker values. Checking them after the failure shows that a
    // refused import writes nothing back, not even the parts that were read before the error.
    CParamData params;
    params[STROKE] = 4242;
    PointTable points;
    points[0].comment = "untouched";
    QString actual;
    QVERIFY(!DocumentFromJson(json, &params, &points, &actual));
    // startsWith lets each row give only the leading part of the message, and a mismatch prints
    // the whole actual text.
    QVERIFY2(actual.startsWith(error), qPrintable(actual));
    QCOMPARE(params[STROKE], 4242);
    QCOMPARE(points[0].comment, QByteArray("untouched"));
}

QTEST_GUILESS_MAIN(TestDocJson)
#include "tst_docjson.moc"
