/*
 * Drives CKrnT20Doc in-process: making new documents from a setting.ini, undo by exchanging the
 * state with one snapshot, and opening and saving .krd files. It also checks the setting.ini
 * shipped with the build and the messages SettingIniProblem gives. Tests reach the document
 * through OnNewDocument, SaveUndoSnapshot, SwapUndo, ClearPoints, OnOpenDocument and
 * OnSaveDocument. They then compare its public params, points and undo copies, and count its
 * updated and modifiedChanged signals. Each test makes its own documents and temporary folder. The
 * one exception is the number in untitled titles, which keeps rising from one document to the
 * next.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "data/actuatortype.h"
#include "data/krdfile.h"
#include "data/krnt20doc.h"
#include "platform/privateprofile.h"

using namespace krn;

namespace {

// Writes setting.ini into the folder and returns its path. A failed open or a short write aborts
// the run, so no test reads a partial file.
QString WriteIni(const QTemporaryDir& dir, const QByteArray& contents) {
    const QString path = dir.filePath(QStringLiteral("setting.ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(contents) != contents.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

}  // namespace

class TestKrnT20Doc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newDocumentFromIni();
    void newDocumentTitles();
    void undoSwapsAndRedoes();
    void clearPointsKeepsComments();
    void openResetsUndo();
    void failedOpenChangesNothing();
    void saveReplacesWholeFile();
    void saveFailureReported();
    void shippedSettingIni();
    void settingIniProblem_data();
    void settingIniProblem();
};

// Type 111 reads section [A20-L3] and type 330 reads [D(E)42]. A key absent from its section
// leaves its parameter at 0, so the expected record is all zero except the type code and the
// stroke.
void TestKrnT20Doc::newDocumentFromIni() {
    QTemporaryDir dir;
    CKrnT20Doc doc;
    doc.SetSettingIniPath(WriteIni(dir,
                                   "[A20-L3]\nSTROKE_INIT=200\nTIMING_MAX=50\n"
                                   "[D(E)42]\nSTROKE_MIN=-5\nSTROKE_MAX=700\nHOLDPOWER_MAX=9\n"));
    QSignalSpy updated(&doc, &CKrnT20Doc::updated);
    QVERIFY(doc.OnNewDocument(111));
    // A new document emits updated at least once, starts unmodified, and has no undo.
    QVERIFY(updated.count() >= 1);
    CParamData expected;
    for (int slot = 0; slot < kParamSlotCount; ++slot) {
        expected[slot] = 0;
    }
    expected[ACTUATOR_CODE] = 111;
    expected[STROKE] = 200;
    QCOMPARE(doc.params, expected);
    QCOMPARE(doc.timingBounds, (TimingBounds{0, 50, 0, 200}));
    QVERIFY(!doc.IsModified());
    QVERIFY(!doc.undoAvailable);

    // Code 330 is never offered for new documents but still has its section.
    doc.LoadLimits(330);
    // A missing _MIN reads as 0. STROKE keeps -5..700, HOLDPOWER becomes 0..9, and ORGSPEED, with
    // neither key, becomes 0..0.
    QCOMPARE(doc.limits[LimitKey::STROKE], (LimitPair{-5, 700}));
    QCOMPARE(doc.limits[LimitKey::HOLDPOWER], (LimitPair{0, 9}));
    QCOMPARE(doc.limits[LimitKey::ORGSPEED], (LimitPair{0, 0}));

    // A code without a type name reads no section; a missing file reads nothing at all.
    doc.OnNewDocument(999);
    QCOMPARE(doc.params[ACTUATOR_CODE], 999);
    QCOMPARE(doc.params[STROKE], 0);
    doc.SetSettingIniPath(dir.filePath(QStringLiteral("missing.ini")));
    doc.OnNewDocument(111);
    QCOMPARE(doc.params[STROKE], 0);
    // Without a file, the timing bounds keep their default-constructed value.
    QCOMPARE(doc.timingBounds, TimingBounds{});
}

// Untitled documents are named KRN plus a number that rises by one with each new document across
// instances. The first may exceed 1 because earlier tests already took numbers.
void TestKrnT20Doc::newDocumentTitles() {
    CKrnT20Doc a;
    CKrnT20Doc b;
    a.OnNewDocument(111);
    b.OnNewDocument(111);
    QVERIFY(a.GetTitle().startsWith(QLatin1String("KRN")));
    const int first = a.GetTitle().mid(3).toInt();
    QVERIFY(first >= 1);
    QCOMPARE(b.GetTitle(), QStringLiteral("KRN%1").arg(first + 1));
    QVERIFY(a.GetPathName().isEmpty());
}

// Undo becomes available after the snapshot, and modifiedChanged fires once across the snapshot
// and the edits. SwapUndo exchanges the current state with the snapshot, so a second call restores
// the edit. The document stays modified, and modifiedChanged does not fire again.
void TestKrnT20Doc::undoSwapsAndRedoes() {
    CKrnT20Doc doc;
    doc.OnNewDocument(110);
    const CParamData original = doc.params;
    QSignalSpy modified(&doc, &CKrnT20Doc::modifiedChanged);

    doc.SaveUndoSnapshot();
    doc.params[STROKE] = 123;
    doc.points[4].mode = 'A';
    doc.points[4].comment = "edited";
    QVERIFY(doc.IsModified());
    QVERIFY(doc.undoAvailable);
    QCOMPARE(modified.count(), 1);

    QSignalSpy updated(&doc, &CKrnT20Doc::updated);
    doc.SwapUndo();
    QCOMPARE(doc.params, original);
    QCOMPARE(doc.points[4], CPointData());
    QCOMPARE(updated.count(), 1);
    QVERIFY(doc.undoAvailable);

    doc.SwapUndo();  // a second undo brings the edit back
    QCOMPARE(doc.params[STROKE], 123);
    QCOMPARE(doc.points[4].comment, QByteArray("edited"));
    QVERIFY(doc.IsModified());
    QCOMPARE(modified.count(), 1);
}

void TestKrnT20Doc::clearPointsKeepsComments() {
    CKrnT20Doc doc;
    doc.OnNewDocument(110);
    doc.points[0].mode = 'C';
    doc.points[0].speed = 20;
    doc.points[0].comment = "jaw";
    // ClearPoints empties each point's mode and values but keeps its comment. It takes its own
    // snapshot, so one SwapUndo brings the mode back.
    doc.ClearPoints();
    QCOMPARE(doc.points[0].mode, kEmptyMode);
    QCOMPARE(doc.points[0].speed, 0u);
    QCOMPARE(doc.points[0].comment, QByteArray("jaw"));
    QVERIFY(doc.undoAvailable);
    doc.SwapUndo();
    QCOMPARE(doc.points[0].mode, quint32('C'));
}

void TestKrnT20Doc::openResetsUndo() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.krd"));
    CKrnT20Doc source;
    source.OnNewDocument(110);
    source.points[2].mode = 'I';
    source.points[2].comment = "saved";
    QString error;
    QVERIFY2(source.OnSaveDocument(path, &error), qPrintable(error));

    CKrnT20Doc doc;
    doc.OnNewDocument(110);
    doc.SaveUndoSnapshot();
    doc.params[STROKE] = 1;
    // Opening replaces the state and discards undo: both undo copies return to default-constructed
    // values, and the title becomes the file name.
    QVERIFY2(doc.OnOpenDocument(path, &error), qPrintable(error));
    QCOMPARE(doc.points, source.points);
    QCOMPARE(doc.params, source.params);
    QVERIFY(!doc.undoAvailable);
    QVERIFY(!doc.IsModified());
    QCOMPARE(doc.undoParams, CParamData());
    QCOMPARE(doc.undoPoints, PointTable());
    QCOMPARE(doc.GetTitle(), QStringLiteral("a.krd"));
    QCOMPARE(doc.GetPathName(), path);
}

void TestKrnT20Doc::failedOpenChangesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.krd"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first 500 bytes of a 995-byte document make a truncated file. A failed open must
        // leave params, points, undo, the modified flag and the title as they were.
        f.write(WriteKrd(CParamData(), PointTable())->first(500));
    }
    CKrnT20Doc doc;
    doc.OnNewDocument(110);
    doc.SaveUndoSnapshot();
    doc.points[1].comment = "mine";
    const auto params = doc.params;
    const auto points = doc.points;
    const auto undoPoints = doc.undoPoints;
    const QString title = doc.GetTitle();

    // The reason for the user in Japanese, the detail for the command line in English.
    QString error, detail;
    QVERIFY(!doc.OnOpenDocument(path, &error, &detail));
    QCOMPARE(error, QStringLiteral("ファイルのデータが途中で終わっています。"));
    QVERIFY2(detail.startsWith(path + QLatin1String(": truncated at byte")), qPrintable(detail));
    QCOMPARE(doc.params, params);
    QCOMPARE(doc.points, points);
    QCOMPARE(doc.undoPoints, undoPoints);
    QVERIFY(doc.undoAvailable);
    QVERIFY(doc.IsModified());
    QCOMPARE(doc.GetTitle(), title);

    // A missing file and a path that is a folder give different Japanese reasons. The detail
    // argument may be left out.
    QVERIFY(!doc.OnOpenDocument(dir.filePath(QStringLiteral("none.krd")), &error, &detail));
    QCOMPARE(error, QStringLiteral("ファイルが見つかりません。"));
    QVERIFY2(detail.contains(QLatin1String("none.krd: cannot open")), qPrintable(detail));
    QVERIFY(!doc.OnOpenDocument(dir.path(), &error));
    QCOMPARE(error, QStringLiteral("ファイルを開けませんでした。"));
    QCOMPARE(doc.points, points);
}

void TestKrnT20Doc::saveReplacesWholeFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.krd"));
    CKrnT20Doc doc;
    doc.OnNewDocument(110);
    // The 5000-byte comment makes the first file longer. The second save, with the comment
    // emptied, must truncate the file to 995 bytes and clear the modified flag.
    doc.points[0].comment = QByteArray(5000, 'c');
    QString error;
    QVERIFY(doc.OnSaveDocument(path, &error));
    doc.SaveUndoSnapshot();
    doc.points[0].comment.clear();
    QVERIFY(doc.IsModified());
    QVERIFY(doc.OnSaveDocument(path, &error));
    QVERIFY(!doc.IsModified());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.size(), 995);  // no tail of the longer file left behind
}

void TestKrnT20Doc::saveFailureReported() {
    QTemporaryDir dir;
    CKrnT20Doc doc;
    doc.OnNewDocument(110);
    doc.SaveUndoSnapshot();
    QString error, detail;
    const QString path = dir.filePath(QStringLiteral("no/such/dir/c.krd"));
    // Saving into a folder that does not exist fails, keeps the document modified, and does not
    // adopt the path.
    QVERIFY(!doc.OnSaveDocument(path, &error, &detail));
    QCOMPARE(error,
             QStringLiteral("ファイルに書き込めませんでした。保存先のフォルダが見つかりません。"));
    QVERIFY2(detail.startsWith(path + QLatin1String(": cannot write")), qPrintable(detail));
    QVERIFY(doc.IsModified());
    QVERIFY(doc.GetPathName().isEmpty());
}

// The setting.ini that ships beside the program: every type complete, consistent and within what
// the controller's 16-bit words can carry; the A20 starts from the factory record.
void TestKrnT20Doc::shippedSettingIni() {
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("setting.ini");
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const PrivateProfile ini = PrivateProfile::Load(path);
    // There are 16 known types. For each one, every _INIT key of a catalogued parameter, each
    // limit's _MIN and _MAX, and the four timing keys must be present. require reports the first
    // missing key, and the test stops there.
    QCOMPARE(ActuatorTypes().size(), size_t(16));
    for (const ActuatorType& type : ActuatorTypes()) {
        const QString section = QString::fromLatin1(type.name);
        auto require = [&](const QString& key) {
            if (!ini.Value(section, key)) {
                QTest::qFail(qPrintable(QStringLiteral("[%1] lacks %2").arg(section, key)),
                             __FILE__, __LINE__);
                return false;
            }
            return true;
        };
        for (const ParamInfo& info : ParamCatalogue()) {
            if (info.hasInitKey && !require(QLatin1String(info.key) + QLatin1String("_INIT"))) {
                return;
            }
        }
        for (int k = 0; k < kLimitKeyCount; ++k) {
            const QString stem = QLatin1String(LimitKeyName(static_cast<LimitKey>(k)));
            if (!require(stem + QLatin1String("_MIN")) || !require(stem + QLatin1String("_MAX"))) {
                return;
            }
        }
        for (const char* key : {"TIMING_MIN", "TIMING_MAX", "ENABLE_MIN", "ENABLE_MAX"}) {
            if (!require(QLatin1String(key))) {
                return;
            }
        }

        const CParamData init = ReadInitialParameters(ini, type.code);
        const ParamLimits limits = ReadLimits(ini, type.code);
        const TimingBounds timing = ReadTimingBounds(ini, type.code);
        for (const ParamInfo& info : ParamCatalogue()) {
            if (!info.hasInitKey) {
                continue;
            }
            const qint32 v = init[info.slot];
            const QString what = QStringLiteral("[%1] %2 = %3").arg(section, info.key).arg(v);
            // Signed parameters must fit -32768..32767 and unsigned ones 0..65535. Each limit pair
            // must satisfy min <= max and contain the initial value. Each bound, cut to 16 bits
            // and widened back, must return itself: a signed -5 must not come back as 65531.
            QVERIFY2(info.isSigned ? (v >= -32768 && v <= 32767) : (v >= 0 && v <= 65535),
                     qPrintable(what + " does not fit a parameter word"));
            if (info.limit) {
                const LimitPair pair = limits[*info.limit];
                QVERIFY2(pair.min <= pair.max, qPrintable(what + ": limits reversed"));
                QVERIFY2(pair.Contains(v), qPrintable(what + ": outside its limits"));
                QCOMPARE(WidenParamWord(info.slot, static_cast<quint16>(pair.max)), pair.max);
                QCOMPARE(WidenParamWord(info.slot, static_cast<quint16>(pair.min)), pair.min);
            } else if (info.format == ValueFormat::kChoice) {
                // A choice parameter without limits may only start at 0 or 1.
                QVERIFY2(v == 0 || v == 1, qPrintable(what));
            }
        }
        QVERIFY(limits[LimitKey::HOLDPOWER].min <= limits[LimitKey::HOLDPOWER].max);
        QVERIFY(timing.timingMin <= init[COMMTIMING] && init[COMMTIMING] <= timing.timingMax);
        QVERIFY(timing.enableMin <= timing.enableMax);
    }

    CParamData factory;  // the A20 starts from exactly the record of a fresh document
    // Type 110's initial values read from the file must equal a default-constructed record.
    QCOMPARE(ReadInitialParameters(ini, 110), factory);
}

void TestKrnT20Doc::settingIniProblem_data() {
    QTest::addColumn<QByteArray>("contents");  // empty: no file; "<dir>": a folder of that name
    QTest::addColumn<QString>("problem");      // the start of the message; empty: none
    QTest::newRow("usable") << QByteArray("[A20]\nSTROKE_INIT=95\n") << QString();
    // A section is matched to a type name without regard to case.
    QTest::newRow("section names compare without case") << QByteArray("[d(e)42]\n") << QString();
    QTest::newRow("missing") << QByteArray() << "setting.ini が見つかりません。";
    QTest::newRow("a folder, not a file")
        << QByteArray("<dir>") << "setting.ini を読み込めません。";
    QTest::newRow("empty file") << QByteArray("\n")
                                << "setting.ini にアクチュエータタイプの設定がありません。";
    // Keys before any section, and a section named after no known type, both count as no type
    // setting.
    QTest::newRow("no section of a known type")
        << QByteArray("STROKE_INIT=95\n[A99]\nSTROKE_INIT=95\n")
        << "setting.ini にアクチュエータタイプの設定がありません。";
}

void TestKrnT20Doc::settingIniProblem() {
#ifdef Q_OS_WIN
    QSKIP(
        "the message gives the path in the system's own separators, which these cases do not "
        "build yet");
#endif
    QFETCH(QByteArray, contents);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath("setting.ini");
    if (contents == "<dir>") {
        QVERIFY(QDir().mkdir(path));
    } else if (!contents.isEmpty()) {
        WriteIni(dir, contents);
    }
    // searched names a second folder that does not exist. When no file exists, the message must
    // list both folders. Otherwise it must name the file it could not use.
    const QString searched = dir.filePath("elsewhere");
    const QString message = SettingIniProblem(path, {dir.path(), searched});
    QVERIFY2(problem.isEmpty() ? message.isEmpty() : message.startsWith(problem),
             qPrintable(message));
    // The user is told where the program looked, or which file it could not use.
    if (contents.isEmpty()) {
        QVERIFY(message.contains(dir.path()) && message.contains(searched));
    } else if (!problem.isEmpty()) {
        QVERIFY(message.contains(path));
    }
}

QTEST_GUILESS_MAIN(TestKrnT20Doc)
#include "tst_krnt20doc.moc"
