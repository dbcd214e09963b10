/*
 * Tests the platform layer: cp932 encoding and decoding, integer lookup in INI-style profiles,
 * finding data files beside or under an installed program, writing files without losing the old
 * contents, and handing documents from a later start to the copy that holds the instance lock.
 * Each data-driven test sets up a small case, such as bytes, a temporary folder tree or a filled
 * or read-only file system, and checks both the result and what is left on disk. The hand-over
 * test runs later starts on threads while the main thread turns the event loop, because the
 * running copy answers from there.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/cp932.h"
#include "platform/datafiles.h"
#include "platform/instancelock.h"
#include "platform/privateprofile.h"
#include "platform/safefile.h"

#include "../fullfilesystem.h"

using krn::PrivateProfile;
namespace cp932 = krn::cp932;

class TestPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encode_data();
    void encode();
    void decode();
    void profileInt_data();
    void profileInt();
    void profileMissingFile();
    void dataFileLookup_data();
    void dataFileLookup();
    void safeWriteFailureKeepsTheOldFile_data();
    void safeWriteFailureKeepsTheOldFile();
    void safeWriteReplacesInPlace();
    void handOverToTheRunningCopy_data();
    void handOverToTheRunningCopy();
};

void TestPlatform::encode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");  // empty: not representable
    // For each representable row, encoding must give exactly these bytes and decoding those bytes
    // must give the text back.
    QTest::newRow("full-width tilde") << QStringLiteral("～") << QByteArray("\x81\x60");
    QTest::newRow("full-width minus") << QStringLiteral("－") << QByteArray("\x81\x7C");
    QTest::newRow("kanji and kana")
        << QStringLiteral("把持テスト") << QByteArray("\x94\x63\x8E\x9D\x83\x65\x83\x58\x83\x67");
    QTest::newRow("half-width kana") << QStringLiteral("ｱ") << QByteArray("\xB1");
    QTest::newRow("NUL survives") << QString(QChar(0)) << QByteArray(1, '\0');
    // The emoji is outside the BMP, the surrogate has no pair, and the euro sign has no cp932
    // code, so Encode returns an empty result for each.
    QTest::newRow("emoji") << QStringLiteral("😀") << QByteArray();
    QTest::newRow("unpaired surrogate") << QString(QChar(0xD800)) << QByteArray();
    QTest::newRow("euro sign") << QStringLiteral("€") << QByteArray();
}

void TestPlatform::encode() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const auto encoded = cp932::Encode(text);
    // An empty expected byte array means Encode must fail, not produce an empty encoding.
    if (bytes.isEmpty()) {
        QVERIFY(!encoded);
        return;
    }
    QVERIFY(encoded);
    QCOMPARE(*encoded, bytes);
    QCOMPARE(cp932::Decode(bytes), text);
}

void TestPlatform::decode() {
    // Bytes that are not cp932 fail the strict decoding and show as one U+FFFD each.
    QVERIFY(!cp932::Decode(QByteArray("a\x80z")));
    QCOMPARE(cp932::DecodeForDisplay(QByteArray("a\x80z")), QStringLiteral("a\uFFFDz"));
    QCOMPARE(cp932::DecodeForDisplay(QByteArray("ok\x81")), QStringLiteral("ok\uFFFD"));
    // A character with two codes comes back as the other one: not a round trip.
    QVERIFY(cp932::Decode(QByteArray("\xED\x40")));
    // RoundTrips needs both a successful decode and a re-encode to the same bytes. A byte that
    // fails to decode also fails, and empty input passes.
    QVERIFY(!cp932::RoundTrips(QByteArray("\xED\x40")));
    QVERIFY(cp932::RoundTrips(QByteArray("\x81\x60")));
    QVERIFY(!cp932::RoundTrips(QByteArray("\xFF")));
    QVERIFY(cp932::RoundTrips(QByteArray()));
}

void TestPlatform::profileInt_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    // The default of -7 tells a missing key apart from a value that parses to 0.
    QTest::addColumn<int>("expected");  // default is -7

    const QByteArray basic("[A20]\nSTROKE_INIT=950\n");
    QTest::newRow("plain") << basic << "A20"
                           << "STROKE_INIT" << 950;
    // Section and key names match regardless of case.
    QTest::newRow("case of names") << basic << "a20"
                                   << "stroke_init" << 950;
    QTest::newRow("missing key") << basic << "A20"
                                 << "STROKE_MAX" << -7;
    QTest::newRow("missing section") << basic << "A28"
                                     << "STROKE_INIT" << -7;
    // Blanks around the brackets, the name and the value are trimmed, and CR before LF is dropped.
    QTest::newRow("blanks and CRLF") << QByteArray(" [ D(E)20 ] \r\n  KEY =  42  \r\n") << "d(e)20"
                                     << "key" << 42;
    // Values read like atoi: a leading minus is taken and reading stops at the first non-digit. A
    // plus sign is not accepted and gives 0, while surrounding double quotes are removed.
    QTest::newRow("negative, trailing text") << QByteArray("[S]\nK=-12mm\n") << "S"
                                             << "K" << -12;
    QTest::newRow("not a number") << QByteArray("[S]\nK=abc\n") << "S"
                                  << "K" << 0;
    QTest::newRow("empty value") << QByteArray("[S]\nK=\n") << "S"
                                 << "K" << 0;
    QTest::newRow("plus sign") << QByteArray("[S]\nK=+5\n") << "S"
                               << "K" << 0;
    QTest::newRow("quoted") << QByteArray("[S]\nK=\"7\"\n") << "S"
                            << "K" << 7;
    QTest::newRow("saturates") << QByteArray("[S]\nK=99999999999\n") << "S"
                               << "K" << std::numeric_limits<int>::max();
    // A line starting with ';' is a comment, so the key is missing and the default is returned.
    QTest::newRow("comment line") << QByteArray("[S]\n;K=5\n") << "S"
                                  << "K" << -7;
    // Only the first section whose name matches counts: [s] matches S but is ignored, so B is
    // missing. Likewise only the first A counts, and a key before any section belongs to none.
    QTest::newRow("first section counts") << QByteArray("[S]\nA=1\n[s]\nA=2\nB=3\n") << "S"
                                          << "B" << -7;
    QTest::newRow("first key counts") << QByteArray("[S]\nA=1\nA=2\n") << "S"
                                      << "A" << 1;
    QTest::newRow("key before any section") << QByteArray("A=1\n[S]\n") << "S"
                                            << "A" << -7;
}

void TestPlatform::profileInt() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, expected);
    // FromBytes parses in memory, so no file is involved.
    QCOMPARE(PrivateProfile::FromBytes(ini).GetInt(section, key, -7), expected);
}

void TestPlatform::profileMissingFile() {
    QTemporaryDir dir;
    // A profile loaded from a missing file behaves as empty, so the default comes back.
    QCOMPARE(PrivateProfile::Load(dir.filePath("none.ini")).GetInt("A20", "X", 200), 200);
}

// An installed program lives in <prefix>/bin with its data in <prefix>/share/krnt20; a build
// folder or a flat install keeps the data beside the program, which then comes first.
void TestPlatform::dataFileLookup_data() {
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("expected");  // relative to the prefix
    QTest::newRow("beside only") << true << false << "bin/setting.ini";
    QTest::newRow("installed only") << false << true << "share/krnt20/setting.ini";
    QTest::newRow("both: beside first") << true << true << "bin/setting.ini";
    QTest::newRow("neither: where the user would put it") << false << false << "bin/setting.ini";
}

void TestPlatform::dataFileLookup() {
    QFETCH(bool, beside);
    QFETCH(bool, installed);
    QFETCH(QString, expected);
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    const QString data = prefix.filePath("share/krnt20");
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(data));
    // setting.ini is created only in the folders this row asks for; when wanted is false, the open
    // is skipped.
    for (const auto& [wanted, folder] : {std::pair{beside, bin}, std::pair{installed, data}}) {
        QFile f(folder + "/setting.ini");
        QVERIFY(!wanted || f.open(QIODevice::WriteOnly));
    }
    // With both folders present, the list puts the program's own folder first and the installed
    // share/krnt20 folder second.
    QCOMPARE(krn::DataFolders(bin), (QStringList{bin, data}));
    // The path comes from the first folder holding the file; when no folder holds it, the path
    // falls back to the program's folder.
    QCOMPARE(krn::DataFilePath(bin, "setting.ini"), prefix.filePath(expected));
}

// A write that fails leaves the old file byte for byte, no temporary file, and says why.
void TestPlatform::safeWriteFailureKeepsTheOldFile_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full file system") << "full"
                                      << "ディスクの空き容量が足りません。";
    QTest::newRow("read-only file system") << "read-only"
                                           << "書き込みのできないドライブです。";
    QTest::newRow("no such folder") << "no folder"
                                    << "保存先のフォルダが見つかりません。";
    QTest::newRow("a folder of that name") << "folder"
                                           << "同じ名前のフォルダがあります。";
}

void TestPlatform::safeWriteFailureKeepsTheOldFile() {
    QFETCH(QString, situation);
    QFETCH(QString, reason);
    // The new contents (3000 bytes) are larger than the old (1000), so a filled file system cannot
    // take them.
    const QByteArray old(1000, 'o');
    // The small file system may not be mountable on this machine; those rows are skipped with its
    // reason.
    krn::test::SmallFileSystem fs;
    QTemporaryDir plain;
    QString path = plain.filePath("doc.krd");
    // names lists the files expected in the folder after the failure: the old document, plus the
    // filler on a full file system.
    QStringList names{"doc.krd"};
    if (situation == "full" || situation == "read-only") {
        if (!fs.Mounted()) {
            QSKIP(qPrintable(fs.Why()));
        }
        path = fs.FilePath("doc.krd");
        QVERIFY(fs.Put("doc.krd", old));
        if (situation == "full") {
            QVERIFY(fs.Fill());
            names << "filler";
        } else {
            QVERIFY(fs.MakeReadOnly());
        }
    } else if (situation == "no folder") {
        path = plain.filePath("none/doc.krd");
        // A folder that does not exist lists no files.
        names.clear();
    } else {
        // A folder named doc.krd is in the way. entryList with QDir::Files leaves it out, so no
        // files are expected.
        QVERIFY(QDir(plain.path()).mkdir("doc.krd"));
        names.clear();
    }

    krn::platform::WriteFailure failure;
    // The write must fail and fill in a readable reason and a non-empty detail.
    QVERIFY(!krn::platform::WriteFileSafely(path, QByteArray(3000, 'n'), &failure));
    QCOMPARE(failure.reason, reason);
    QVERIFY(!failure.detail.isEmpty());
    const QString folder = QFileInfo(path).path();
    // Hidden files are listed too, so a leftover dot-named temporary file would make this fail.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    if (!names.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
    }
}

// A replaced file keeps its permissions, and a link keeps pointing at the file that now holds the
// new bytes.
void TestPlatform::safeWriteReplacesInPlace() {
    QTemporaryDir dir;
    const QString real = dir.filePath("real.krd");
    // The first write creates the file; the permissions are then narrowed so the test can see
    // whether a rewrite keeps them.
    QVERIFY(krn::platform::WriteFileSafely(real, QByteArray(5000, 'a')));
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(real, mode));
#ifndef Q_OS_WIN
    const QString link = dir.filePath("link.krd");
    QVERIFY(QFile::link(real, link));
    // Writing through the link must replace the target's contents while the link stays a symbolic
    // link.
    QVERIFY(krn::platform::WriteFileSafely(link, "new"));
    QVERIFY(QFileInfo(link).isSymLink());
#else
    QVERIFY(krn::platform::WriteFileSafely(real, "new"));
#endif
    QFile file(real);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("new"));
#ifndef Q_OS_WIN
    // Owner, group and others (the "user" bits are the owner's again for the one who runs this).
    // Windows has only the read-only attribute, which the writer refuses to write over.
    QCOMPARE(QFile::permissions(real) & QFileDevice::Permissions(0x7077), mode);
#endif
    // Nothing else is left in the folder.
#ifndef Q_OS_WIN
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"link.krd", "real.krd"}));
#else
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"real.krd"});
#endif
}

void TestPlatform::handOverToTheRunningCopy_data() {
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QString>("said");
    QTest::newRow("opened") << true << true << 1 << QString();
    QTest::newRow("refused, with the reason")
        << true << false << 1 << QStringLiteral("not a document");
    // The second waits until the first has been served.
    QTest::newRow("two starts at once") << true << true << 2 << QString();
    QTest::newRow("no listener") << false << false << 1
                                 << QStringLiteral("the running copy takes no documents");
}

// Later starts hand their documents to the copy that holds the lock, which opens them from its
// event loop and answers each; a start that finds no listener hears so at once, not at the end of
// its wait.
void TestPlatform::handOverToTheRunningCopy() {
    QFETCH(bool, listening);
    QFETCH(bool, opens);
    QFETCH(int, starts);
    QFETCH(QString, said);
    // The process id goes into the lock name so that test runs at the same time use different
    // locks.
    const QString name = QStringLiteral("krnt20-test-%1").arg(QCoreApplication::applicationPid());
    krn::platform::InstanceLock running(name);
    // This process takes the lock and plays the running copy; the threads below are the later
    // starts.
    QVERIFY(running.TryLock());
    QStringList handed;
    if (listening) {
        QString error;
        // Listen registers the handler the running copy calls for each handed-over path. It
        // records the path, sets the refusal reason and answers opens.
        QVERIFY2(running.Listen(
                     [&](const QString& path, QString* why) {
                         handed << path;
                         *why = QStringLiteral("not a document");
                         return opens;
                     },
                     &error),
                 qPrintable(error));
    }
    // Not ASCII, with a blank: the path arrives as it was sent.
    QStringList paths;
    for (int i = 0; i < starts; ++i) {
        paths << QDir::tempPath() + QStringLiteral("/ポイント %1.krd").arg(i + 1);
    }
    // Each thread writes only its own element. vector<char> is used because vector<bool> packs
    // bits, and writes to neighbouring elements from different threads would race.
    std::vector<char> handedOver(static_cast<std::size_t>(starts), 0);
    QStringList errors(starts);
    std::atomic<int> done = 0;
    {
        std::vector<std::jthread> later;
        for (int i = 0; i < starts; ++i) {
            // Each later start waits up to 20 s for its answer and stores the result and error
            // text in its own slot.
            later.emplace_back([&, i] {
                handedOver[static_cast<std::size_t>(i)] =
                    krn::platform::InstanceLock::HandOver(name, paths[i], 20000, &errors[i]);
                ++done;
            });
        }
        // The running copy answers from this thread's event loop: keep it turning.
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), starts, 30000);
    }
    for (int i = 0; i < starts; ++i) {
        // Every start gets the listener's answer. The error text is empty on success, the
        // handler's reason on refusal, and a fixed message when nothing listens.
        QCOMPARE(static_cast<bool>(handedOver[static_cast<std::size_t>(i)]), opens);
        QCOMPARE(errors[i], said);
    }
    // The threads can arrive in any order, and the paths were built in sorted order, so sorting
    // makes the two lists comparable.
    handed.sort();
    QCOMPARE(handed, listening ? paths : QStringList{});
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
