/*
 * Checks how the document file is written and read: a parameter block, then a table of 31 points,
 * each part introduced by a class header. Tests check the byte layout of a new document, check
 * that the fixtures are read and written back unchanged, and check the length prefixes of comments
 * in single-byte, 16-bit, 32-bit and UTF-16 forms. Failed reads are checked for their exact
 * message and FileFailure kind. Every truncation must be refused without changing the caller's
 * parameters or points. The byte offsets used throughout come from the layout that
 * newDocumentLayout pins down.
 */
#include <QFile>
#include <QTest>

#include "data/archive.h"
#include "data/krdfile.h"
#include "platform/cp932.h"

using namespace krn;

namespace {

QByteArray Fixture(const char* name) {
    QFile f(QStringLiteral(KRN_UNIT_DATA "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) {
        // A missing fixture aborts the whole run, because later comparisons against an empty array
        // would mislead.
        qFatal("missing fixture %s", name);
    }
    return f.readAll();
}

// Little-endian: the low byte comes first.
QByteArray Le16(quint16 v) {
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}

}  // namespace

class TestKrdFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newDocumentLayout();
    void fixturesRoundTrip_data();
    void fixturesRoundTrip();
    void stringPrefix_data();
    void stringPrefix();
    void utf16Comments();
    void utf16Unrepresentable();
    void everyTruncationRefused();
    void refused_data();
    void refused();
};

void TestKrdFile::newDocumentLayout() {
    CParamData params;
    PointTable points;
    const auto bytes = WriteKrd(params, points);
    QVERIFY(bytes);
    // The tag before point 1 is its class header. Each of points 2–31 has a 2-byte tag and 25
    // bytes of its own, and the trailing 30 × 2 counts those tags.
    QCOMPARE(bytes->size(), 995);  // 16 + 128 + 16 + 31 × 25 + 30 × 2
    QCOMPARE(bytes->first(16), QByteArray("\xFF\xFF\x01\x00\x0A\x00"
                                          "CParamData",
                                          16));
    QCOMPARE(bytes->sliced(16, 4), QByteArray("\x6E\x00\x00\x00", 4));  // code 110
    QCOMPARE(bytes->sliced(144, 16), QByteArray("\xFF\xFF\x01\x00\x0A\x00"
                                                "CPointData",
                                                16));
    QCOMPARE(bytes->sliced(160, 4), QByteArray("\xFF\x00\x00\x00", 4));  // mode 255
    // Point 1 starts at byte 160, and its 24 bytes of fields end at byte 184, where the comment's
    // length prefix begins. A single zero byte marks an empty comment.
    QCOMPARE(bytes->at(184), '\0');                                      // empty comment
    QCOMPARE(bytes->sliced(185, 2), QByteArray("\x03\x80", 2));          // point 2's class tag
    QCOMPARE(*bytes, Fixture("a20-new.krd"));
}

void TestKrdFile::fixturesRoundTrip_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("new A20") << Fixture("a20-new.krd");
    QTest::newRow("modes, comments, odd values") << Fixture("comments.krd");
}

void TestKrdFile::fixturesRoundTrip() {
    QFETCH(QByteArray, file);
    CParamData params;
    PointTable points;
    QString error;
    // A round trip must give back the same bytes, so the reader must keep every value it does not
    // interpret.
    QVERIFY2(ReadKrd(file, &params, &points, &error), qPrintable(error));
    QCOMPARE(WriteKrd(params, points), file);
}

void TestKrdFile::stringPrefix_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("prefix");
    // Lengths up to 254 take one byte. From 255 to 65533 they take FF followed by a 16-bit length.
    // Larger lengths take FF FFFF followed by a 32-bit length. For example, 300 = 0x012C is
    // written as FF 2C 01, and 70000 = 0x00011170 as FF FFFF 70 11 01 00.
    QTest::newRow("0") << 0 << QByteArray(1, '\0');
    QTest::newRow("1") << 1 << QByteArray("\x01");
    QTest::newRow("254") << 254 << QByteArray("\xFE");
    QTest::newRow("255") << 255 << QByteArray("\xFF\xFF\x00", 3);
    QTest::newRow("300") << 300 << QByteArray("\xFF\x2C\x01");
    QTest::newRow("65533") << 65533 << QByteArray("\xFF\xFD\xFF");
    QTest::newRow("65534") << 65534 << QByteArray("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7);
    QTest::newRow("70000") << 70000 << QByteArray("\xFF\xFF\xFF\x70\x11\x01\x00", 7);
}

void TestKrdFile::stringPrefix() {
    QFETCH(int, length);
    QFETCH(QByteArray, prefix);
    CParamData params;
    PointTable points;
    points[16].comment = QByteArray(length, 'k');
    const QByteArray file = *WriteKrd(params, points);
    // Point 1 takes 25 bytes and each later point 27 bytes, tag included, so point 17's fields
    // start at 160 + 25 + 15 × 27 = 592 = 160 + 16 × 27, and its comment 24 bytes later.
    const qsizetype at = 160 + 16 * 27 + 24;  // point 17's comment
    QCOMPARE(file.sliced(at, prefix.size()), prefix);

    PointTable back;
    QString error;
    QVERIFY2(ReadKrd(file, &params, &back, &error), qPrintable(error));
    QCOMPARE(back[16].comment, points[16].comment);
}

void TestKrdFile::utf16Comments() {
    CParamData params;
    PointTable points;
    QString error;
    QVERIFY2(ReadKrd(Fixture("utf16-comments.krd"), &params, &points, &error), qPrintable(error));
    QCOMPARE(points[0].comment, *cp932::Encode(QStringLiteral("把持テスト")));
    // The fixture stores the comments as UTF-16. Reading converts them to cp932, 300 characters
    // included.
    QCOMPARE(points[1].comment, *cp932::Encode(QString(300, QChar(u'ア'))));
    QCOMPARE(points[2].comment, QByteArray());
    QCOMPARE(params, CParamData());
    // Saved again, the comments are cp932 with ordinary prefixes.
    QCOMPARE(WriteKrd(params, points)->sliced(184, 11),
             QByteArray("\x0A\x94\x63\x8E\x9D\x83\x65\x83\x58\x83\x67"));
}

void TestKrdFile::utf16Unrepresentable() {
    QByteArray file = *WriteKrd(CParamData(), PointTable());
    // Point 1's empty comment becomes a UTF-16 text of one emoji (two 16-bit units).
    file.replace(184, 1, QByteArray("\xFF\xFE\xFF\x02\x3D\xD8\x00\xDE", 8));
    CParamData params;
    PointTable points;
    QString error;
    QVERIFY(!ReadKrd(file, &params, &points, &error));
    QVERIFY2(error.contains(QLatin1String("cp932")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("point 1")), qPrintable(error));
}

void TestKrdFile::everyTruncationRefused() {
    const QByteArray file = Fixture("comments.krd");
    // The sentinel values prove that a failed read leaves both output objects as the caller passed
    // them in.
    const CParamData sentinelParams = [] {
        CParamData p;
        p[STROKE] = 4242;
        return p;
    }();
    // Every strictly shorter prefix of the fixture must be refused, including the empty one.
    for (qsizetype n = 0; n < file.size(); ++n) {
        CParamData params = sentinelParams;
        PointTable points;
        points[3].comment = "untouched";
        QString error;
        FileFailure kind = FileFailure::kNone;
        QVERIFY2(!ReadKrd(file.first(n), &params, &points, &error, &kind),
                 qPrintable(QString::number(n)));
        QVERIFY2(error.startsWith(QLatin1String("truncated at byte")), qPrintable(error));
        // Too short for the first class header it is no document at all; after that, cut short.
        QCOMPARE(kind, n < 16 ? FileFailure::kNotDocument : FileFailure::kTruncated);
        QCOMPARE(params, sentinelParams);
        QCOMPARE(points[3].comment, QByteArray("untouched"));
    }
    // A cut inside point 17 names it.
    CParamData params;
    PointTable points;
    QString error;
    // Point 17's fields start at 592, so the cut at 596 comes exactly before a 4-byte field.
    QVERIFY(!ReadKrd(WriteKrd(params, points)->first(596), &params, &points, &error));
    QCOMPARE(error, QStringLiteral("truncated at byte 596 (4 bytes needed, 0 left) while reading "
                                   "point 17"));
}

void TestKrdFile::refused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    QTest::addColumn<FileFailure>("failure");
    const QByteArray good = *WriteKrd(CParamData(), PointTable());
    // Overwrites bytes in place, so the file keeps its size and only the named field is damaged.
    auto with = [&](qsizetype at, const QByteArray& bytes) {
        QByteArray f = good;
        f.replace(at, bytes.size(), bytes);
        return f;
    };
    // A fault in the parameter class means the file is not a document at all. The same fault in
    // the point class, at 144 + 6, is reported as damage.
    QTest::newRow("parameter class name")
        << with(6, "CFooData\x01Z") << "class name is 'CFooData\\x01Z', expected 'CParamData'"
        << FileFailure::kNotDocument;
    QTest::newRow("point class name")
        << with(150, "CParamData") << "class name is 'CParamData', expected 'CPointData'"
        << FileFailure::kDamaged;
    // The 16-bit length at byte 4 says 8, so the header ends after the 8-character name and the
    // rest of the file follows from byte 16.
    QTest::newRow("shorter class name")
        << good.first(4) + Le16(8) + "CFooData" + good.sliced(16)
        << "class name is 'CFooData', expected 'CParamData'" << FileFailure::kNotDocument;
    QTest::newRow("schema") << with(2, Le16(2)) << "schema of CParamData is 2, expected 1"
                            << FileFailure::kNotDocument;
    QTest::newRow("point schema") << with(146, Le16(0)) << "schema of CPointData is 0, expected 1"
                                  << FileFailure::kDamaged;
    QTest::newRow("first tag") << with(0, Le16(0x8001))
                               << "bad tag 0x8001 at byte 0, expected 0xFFFF (the class CParamData)"
                               << FileFailure::kNotDocument;
    QTest::newRow("object reference instead of a point")
        << with(185, Le16(0x0004))
        << "bad tag 0x0004 at byte 185 before point 2, expected 0x8003 (another CPointData)"
        << FileFailure::kDamaged;
    QTest::newRow("class declared again")
        << with(185, Le16(0xFFFF))
        << "bad tag 0xFFFF at byte 185 before point 2, expected 0x8003 (another CPointData)"
        << FileFailure::kDamaged;
    QTest::newRow("trailing byte")
        << good + 'x' << "1 unexpected bytes after point 31, from byte 995"
        << FileFailure::kTrailingBytes;
    // The 7-byte prefix at 184 ends at 191, leaving 995 − 191 = 804 bytes.
    QTest::newRow("32-bit text length beyond the file")
        << with(184, QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7))
        << "truncated at byte 191 (4294967295 bytes needed, 804 left) while reading point 1"
        << FileFailure::kTruncated;
    // After the marker FF FE FF, the 16-bit length FFFD asks for 65533 units, that is 131066
    // bytes, from byte 190, where only 805 are left.
    QTest::newRow("UTF-16 length beyond the file")
        << with(184, QByteArray("\xFF\xFE\xFF\xFF\xFD\xFF", 6))
        << "truncated at byte 190 (131066 bytes needed, 805 left) while reading point 1"
        << FileFailure::kTruncated;
    QTest::newRow("UTF-16 marker twice")
        << with(184, QByteArray("\xFF\xFE\xFF\xFF\xFE\xFF", 6))
        << "repeated UTF-16 marker at byte 187 while reading point 1" << FileFailure::kBadComment;
    // An empty file fails on its first 2-byte tag and counts as not a document, which matches the
    // n < 16 rule of everyTruncationRefused.
    QTest::newRow("empty file") << QByteArray()
                                << "truncated at byte 0 (2 bytes needed, 0 left) while reading the "
                                   "parameter class"
                                << FileFailure::kNotDocument;
}

void TestKrdFile::refused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    QFETCH(FileFailure, failure);
    CParamData params;
    PointTable points;
    QString actual;
    FileFailure kind = FileFailure::kNone;
    QVERIFY(!ReadKrd(file, &params, &points, &actual, &kind));
    QCOMPARE(actual, error);
    QCOMPARE(kind, failure);
    // Each kind has its Japanese sentence for the user.
    QVERIFY(FileFailureText(kind).endsWith(QStringLiteral("。")));
}

QTEST_GUILESS_MAIN(TestKrdFile)
#include "tst_krdfile.moc"
