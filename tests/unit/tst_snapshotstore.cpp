// The write history's store on its own: it stays within its bounds however many entries come,
// leaves no document the index does not name, and reads an index with damaged lines by skipping
// them (never a file outside its folder).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "data/snapshotstore.h"

using namespace krn;

namespace {

// Builds an entry that differs between calls only by address and time. It carries one difference
// row, which staysWithinItsBounds compares after reading back.
SnapshotEntry Entry(int address) {
    SnapshotEntry e;
    e.time = QDateTime::currentDateTimeUtc();
    e.user = QStringLiteral("ito");
    e.host = QStringLiteral("line3");
    e.port = QStringLiteral("COM1");
    e.address = address;
    e.actuatorCode = 111;
    e.kind = QStringLiteral("points");
    e.points = true;
    e.differences = {
        {QStringLiteral("ポイント 02 速度(%)"), QStringLiteral("0"), QStringLiteral("99")}};
    return e;
}

// Returns true only when the file opens and every byte is written.
bool Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestSnapshotStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void staysWithinItsBounds_data();
    void staysWithinItsBounds();
    void damagedIndexLines();
};

void TestSnapshotStore::staysWithinItsBounds_data() {
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<qint64>("maxBytes");
    // The first row exceeds only the entry count; the second has a 40 KiB size limit with a count
    // it never reaches.
    QTest::newRow("the count bounds") << 1200 << 25 << qint64(100) * 1024 * 1024;
    QTest::newRow("the size bounds") << 200 << 1000 << qint64(40) * 1024;
}

void TestSnapshotStore::staysWithinItsBounds() {
    QFETCH(int, writes);
    QFETCH(int, maxEntries);
    QFETCH(qint64, maxBytes);
    QTemporaryDir dir;
    SnapshotStore store(dir.filePath(QStringLiteral("snapshots")), maxEntries, maxBytes);
    CParamData params;
    PointTable points;
    for (int i = 1; i <= writes; ++i) {
        // One point's speed changes on each write, so every document differs from the one before.
        points[static_cast<size_t>(i % kPointCount)].speed = static_cast<quint32>(i % 100);
        SnapshotEntry e = Entry(i % 16);
        QString reason, detail;
        QVERIFY2(store.Add(&e, params, points, &reason, &detail), qPrintable(detail));
        // Add gives ids 1, 2, 3 … in order of writing, even after older entries have been dropped.
        QCOMPARE(e.id, qint64(i));
    }
    int skipped = -1;
    const std::vector<SnapshotEntry> entries = store.Entries(&skipped);
    QCOMPARE(skipped, 0);
    QVERIFY(!entries.empty());
    QVERIFY(static_cast<int>(entries.size()) <= maxEntries);
    QVERIFY2(store.TotalBytes() <= maxBytes, qPrintable(QString::number(store.TotalBytes())));
    // The newest, in order; exactly their documents are left, and each reads back.
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entries are newest first, so index i holds id writes − i.
        QCOMPARE(entries[i].id, qint64(writes) - static_cast<qint64>(i));
    }
    QCOMPARE(QDir(store.Folder()).entryList({QStringLiteral("*.krd")}, QDir::Files).size(),
             static_cast<qsizetype>(entries.size()));
    CParamData readParams;
    PointTable readPoints;
    QString error;
    QVERIFY2(store.ReadDocument(entries.front(), &readParams, &readPoints, &error),
             qPrintable(error));
    // The newest document holds the point table as it was after the last write.
    QCOMPARE(readPoints, points);
    QCOMPARE(entries.front().differences, Entry(0).differences);
}

void TestSnapshotStore::damagedIndexLines() {
    QTemporaryDir dir;
    SnapshotStore store(dir.path());
    CParamData params;
    PointTable points;
    SnapshotEntry first = Entry(1);
    QString reason, detail;
    QVERIFY(store.Add(&first, params, points, &reason, &detail));
    const QString index = dir.filePath(QLatin1String(SnapshotStore::kIndexName));
    QFile f(index);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();

    // line is the one good index line without its newline, and with() returns a copy of it with
    // one substitution made.
    QByteArray line = good.trimmed();
    const auto with = [&line](const char* from, const char* to) -> QByteArray {
        QByteArray changed = line;
        changed.replace(from, to);
        return changed + '\n';
    };
    // Nine lines are unreadable: not JSON, not an object, a path out of the folder, a negative id,
    // a refused address, a fractional id, a repeated id, a truncated line and a 5 MiB line. The
    // blank line is not counted.
    const QByteArray damaged =
        good + "{not json\n" + "[1, 2]\n" + "\n" +
        with("snapshot-000001.krd", "../../../etc/passwd") + with("\"id\":1", "\"id\":-3") +
        with("\"address\":\"01\"", "\"address\":\"1F\"") + with("\"id\":1", "\"id\":2.5") +
        good /* the same id again */ + line.left(line.size() / 2) + '\n' +
        QByteArray(5 * 1024 * 1024, 'x') + '\n';
    QVERIFY(Put(index, damaged));

    int skipped = 0;
    std::vector<SnapshotEntry> entries = store.Entries(&skipped);
    // Only the original entry survives, and none of the bad lines adds a file.
    QCOMPARE(skipped, 9);
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries.front().id, qint64(1));
    QCOMPARE(entries.front().file, QStringLiteral("snapshot-000001.krd"));

    // The next entry goes on from the readable ones; the old index is kept aside.
    SnapshotEntry second = Entry(2);
    // Add writes a new index holding only the readable entries and keeps the old one as
    // index.damaged, so a later read skips none.
    QVERIFY(store.Add(&second, params, points, &reason, &detail));
    QCOMPARE(second.id, qint64(2));
    entries = store.Entries(&skipped);
    QCOMPARE(skipped, 0);
    QCOMPARE(entries.size(), size_t(2));
    QVERIFY(QFile::exists(index + QStringLiteral(".damaged")));
    // Find looks up an entry by id and is empty for an id that does not exist.
    QVERIFY(store.Find(1).has_value());
    QVERIFY(!store.Find(3).has_value());
}

QTEST_GUILESS_MAIN(TestSnapshotStore)
#include "tst_snapshotstore.moc"
