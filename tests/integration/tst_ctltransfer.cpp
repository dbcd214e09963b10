// krnt20ctl's transfer commands against the virtual controller: read, write and verify of whole
// documents and of one half, a controller changed behind the document's back and the differences
// verify lists, failures and their exit statuses, the scan of a bus with two controllers, and the
// backup and restore of that bus.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <memory>

#include "../fullfilesystem.h"
#include "controlchannel.h"
#include "ctlrun.h"
#include "virtualbus.h"

namespace {

using krn::test::Ctl;
using Run = krn::test::CtlRun;

constexpr int kFirst = 1;
constexpr int kSecond = 5;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

}  // namespace

class TestCtlTransfer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void readVerifyWrite();
    void halves();
    void failures_data();
    void failures();
    void scan();
    void verifyListsTheDifferences();
    void backupAndRestore();
    void restoreGoesOnAfterAFailure();
    void fullDiskKeepsTheOldFiles_data();
    void fullDiskKeepsTheOldFiles();

private:
    // A line of the virtual controller's control language, as through its socket.
    void Control(const char* line) {
        const std::string answer = krnsim::RunControlCommand(*bus_, line);
        QVERIFY2(answer == "ok", answer.c_str());
    }

    QStringList At(int address) const {
        return {QStringLiteral("--port"), port_, QStringLiteral("--address"),
                QString::number(address, 16)};
    }
    QString File(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    struct Initial {
        std::array<std::uint8_t, 64> params;
        std::array<std::array<std::uint8_t, 16>, 31> points;
    };

    std::unique_ptr<krnsim::VirtualBus> bus_;
    QList<Initial> initial_;
    krnsim::VirtualController* first_ = nullptr;
    krnsim::VirtualController* second_ = nullptr;
    QString port_;
    QTemporaryDir dir_;
};

// One bus for the whole run: once a child process has been started, ThreadSanitizer refuses new
// threads in this process, so the bus thread must exist before the first krnt20ctl runs. Each
// test starts from the controllers' first state.
void TestCtlTransfer::initTestCase() {
    bus_ = std::make_unique<krnsim::VirtualBus>();
    first_ = &bus_->AddController(kFirst, 111);
    second_ = &bus_->AddController(kSecond, 110);
    std::string error;
    QVERIFY2(bus_->Start(&error), error.c_str());
    port_ = QString::fromStdString(bus_->SlavePath());
    first_->SetVersion("T20V13");
    second_->SetVersion("T20V20");
    for (krnsim::VirtualController* c : {first_, second_}) {
        Initial state{c->ParamBlock(), {}};
        for (int n = 1; n <= 31; ++n) {
            state.points[static_cast<size_t>(n - 1)] = c->PointRecord(n);
        }
        initial_.append(state);
    }
}

void TestCtlTransfer::cleanupTestCase() {
    bus_.reset();
}

void TestCtlTransfer::init() {
    QVERIFY(bus_ != nullptr);
    krnsim::VirtualController* controllers[] = {first_, second_};
    for (int i = 0; i < 2; ++i) {
        krnsim::VirtualController* c = controllers[i];
        c->ClearFaults();
        c->SetParamBlock(initial_[i].params);
        for (int n = 1; n <= 31; ++n) {
            c->SetPointRecord(n, initial_[i].points[static_cast<size_t>(n - 1)]);
        }
    }
    // The two controllers' points differ in point 2.
    auto record = first_->PointRecord(2);
    record[1] = 'A';
    record[2] = 0x10;
    first_->SetPointRecord(2, record);
    bus_->ClearFrames();
}

void TestCtlTransfer::readVerifyWrite() {
    const QString a = File("a.krd");
    Run r = Ctl(At(kFirst) + QStringList{"read", a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("パラメータの読出しを完了しました。\n"
                                   "ポイントデータの読出しを完了しました。\n"));
    QVERIFY(QFile::exists(a));

    r = Ctl(At(kFirst) + QStringList{"verify", a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("パラメータは一致しています。\n"
                                   "ポイントデータは一致しています。\n"));

    // Behind the document's back, one point changes in the controller.
    auto record = first_->PointRecord(2);
    record[6] = 99;
    first_->SetPointRecord(2, record);
    r = Ctl(At(kFirst) + QStringList{"verify", a});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QStringLiteral("パラメータは一致しています。\nポイント 02 速度(%)\t0\t99\n"));
    QCOMPARE(r.err, QStringLiteral("ポイントデータが不一致です。\n"));

    // Writing the document back makes them agree again; written to the other controller it
    // gives that one the same data.
    r = Ctl(At(kFirst) + QStringList{"write", a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("パラメータの書込みを完了しました。\n"
                                   "ポイントデータの書込みを完了しました。\n"));
    QCOMPARE(Ctl(At(kFirst) + QStringList{"verify", a}).exitCode, 0);
    QCOMPARE(Ctl(At(kSecond) + QStringList{"verify", a}).exitCode, 1);
    QCOMPARE(Ctl(At(kSecond) + QStringList{"write", a}).exitCode, 0);
    QCOMPARE(second_->ParamBlock(), first_->ParamBlock());
    for (int n = 1; n <= 31; ++n) {
        QCOMPARE(second_->PointRecord(n), first_->PointRecord(n));
    }
}

void TestCtlTransfer::halves() {
    const QString a = File("a.krd");
    QCOMPARE(Ctl(At(kFirst) + QStringList{"read", a}).exitCode, 0);

    // The other controller's parameters into the same file: its points stay those of the first.
    Run r = Ctl(At(kSecond) + QStringList{"read-params", a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("パラメータの読出しを完了しました。\n"));
    QCOMPARE(Ctl(At(kSecond) + QStringList{"verify-params", a}).exitCode, 0);
    QCOMPARE(Ctl(At(kFirst) + QStringList{"verify-params", a}).exitCode, 1);
    QCOMPARE(Ctl(At(kFirst) + QStringList{"verify-points", a}).exitCode, 0);
    QCOMPARE(Ctl(At(kSecond) + QStringList{"verify-points", a}).exitCode, 1);

    // Each write half changes only its half of the controller.
    const auto secondPoints = second_->PointRecord(2);
    QCOMPARE(Ctl(At(kFirst) + QStringList{"write-params", a}).exitCode, 0);
    QCOMPARE(first_->ParamBlock(), second_->ParamBlock());
    QCOMPARE(Ctl(At(kSecond) + QStringList{"write-points", a}).exitCode, 0);
    QCOMPARE(second_->PointRecord(2), first_->PointRecord(2));
    QVERIFY(secondPoints != first_->PointRecord(2));

    // read-points into a file that does not exist yet starts a new document.
    const QString b = File("b.krd");
    QCOMPARE(Ctl(At(kFirst) + QStringList{"read-points", b}).exitCode, 0);
    QCOMPARE(Ctl(At(kFirst) + QStringList{"verify-points", b}).exitCode, 0);
}

void TestCtlTransfer::failures_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("commandError");  // the controller refuses every command
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("errLines");
    const QStringList quick{"--rx-timeout", "100", "--retries", "0"};
    QTest::newRow("read from a silent address")
        << quick + QStringList{"read", "out.krd"} << 7 << false << 3
        << QStringList{"パラメータの読出しでエラーが発生しました。",
                       "krnt20ctl: 受信タイムアウトエラーが発生しました。 (-2)"};
    QTest::newRow("read-points refused")
        << QStringList{"read-points", "out.krd"} << kFirst << true << 3
        << QStringList{"ポイントデータの読出しでエラーが発生しました。",
                       "krnt20ctl: the controller refused the command (status 20)"};
    QTest::newRow("write refused")
        << QStringList{"--no-snapshot", "write", "in.krd"} << kFirst << true << 3
        << QStringList{"パラメータの書込みでエラーが発生しました。",
                       "krnt20ctl: the controller refused the command (status 20)"};
    QTest::newRow("write whose read before it is refused")
        << QStringList{"write", "in.krd"} << kFirst << true << 3
        << QStringList{"書込前の読出しに失敗しました。",
                       "krnt20ctl: the read before the write failed; nothing was written "
                       "(--no-snapshot writes without keeping what the write replaces)"};
    QTest::newRow("verify of a file that is not there")
        << QStringList{"verify", "missing.krd"} << kFirst << false << 2 << QStringList{};
    QTest::newRow("write without a file")
        << QStringList{"write"} << kFirst << false << 2
        << QStringList{"krnt20ctl: usage: krnt20ctl write FILE.krd"};
    QTest::newRow("port that does not open")
        << QStringList{"--port", "/dev/krn-no-such-port", "verify", "in.krd"} << kFirst << false
        << 3 << QStringList{};
}

void TestCtlTransfer::failures() {
    QFETCH(QStringList, args);
    QFETCH(int, address);
    QFETCH(bool, commandError);
    QFETCH(int, exitCode);
    QFETCH(QStringList, errLines);
    QCOMPARE(Ctl({"new", File("in.krd")}).exitCode, 0);
    if (commandError) {
        first_->SetFault(krnsim::Fault::CommandError, -1);
    }
    for (QString& arg : args) {
        if (arg.endsWith(QLatin1String(".krd"))) {
            arg = File(arg.toLatin1().constData());
        }
    }
    bus_->ClearFrames();
    // The later --port wins over the one of At().
    const Run r = Ctl(At(address) + args);
    QCOMPARE(r.exitCode, exitCode);
    const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : errLines) {
        QVERIFY2(lines.contains(line), qPrintable(r.err));
    }
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QVERIFY(!QFile::exists(File("out.krd")));  // a failed read writes no file
    if (exitCode == 3 && args.contains(QStringLiteral("write"))) {
        // The first refusal ends the write: the points are not sent.
        int writes = 0;
        for (const krnsim::FrameRecord& f : bus_->Frames()) {
            writes += !f.fromController && f.bytes.size() > 2 && f.bytes[2] == 0x60 ? 1 : 0;
        }
        QCOMPARE(writes, 0);
    }
}

void TestCtlTransfer::scan() {
    // The link options after the command name, as a script would write them.
    const Run r = Ctl({"scan", "--port", port_, "--rx-timeout", "50", "--retries", "0"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("01 T20V13\n05 T20V20\n"));
    // Every address was asked once.
    QList<int> asked;
    for (const krnsim::FrameRecord& f : bus_->Frames()) {
        if (!f.fromController && f.bytes.size() > 2 && f.bytes[2] == 0x40) {
            asked.append(f.bytes[1]);
        }
    }
    QCOMPARE(asked, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

// A parameter and two fields of one point changed behind the document's back.
void TestCtlTransfer::verifyListsTheDifferences() {
    const QString a = File("a.krd");
    QCOMPARE(Ctl(At(kFirst) + QStringList{"read", a}).exitCode, 0);
    Control("@1 param 3 1400");
    Control("@1 point 2 speed 77");
    Control("@1 point 2 zon2 -150");

    Run r = Ctl(At(kFirst) + QStringList{"verify", a});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QStringLiteral("パラメータが不一致です。\nポイントデータが不一致です。\n"));
    QCOMPARE(r.out, QStringLiteral("ストローク\t145.0 mm\t140.0 mm\n"
                                   "ポイント 02 速度(%)\t0\t77\n"
                                   "ポイント 02 ZON範囲2(mm)\t0.00\t-1.50\n"));
    r = Ctl(At(kFirst) + QStringList{"verify-points", a});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out.count(u'\n'), 2);

    // JSON on stdout; the boxes go to stderr.
    r = Ctl(At(kFirst) + QStringList{"verify", "--json", a});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QStringLiteral("パラメータが不一致です。\nポイントデータが不一致です。\n"));
    const QJsonObject report = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(report["format"].toString(), QStringLiteral("krnt20-verify"));
    QCOMPARE(report["address"].toString(), QStringLiteral("01"));
    const QJsonObject params = report["parameters"].toObject();
    QCOMPARE(params["result"].toString(), QStringLiteral("mismatch"));
    const QJsonArray paramList = params["differences"].toArray();
    QCOMPARE(paramList.size(), 1);
    QCOMPARE(paramList[0]["parameter"].toString(), QStringLiteral("STROKE"));
    QCOMPARE(paramList[0]["document"].toString(), QStringLiteral("145.0 mm"));
    QCOMPARE(paramList[0]["controllerValue"].toInt(), 1400);
    const QJsonArray pointList = report["points"]["differences"].toArray();
    QCOMPARE(pointList.size(), 2);
    QCOMPARE(pointList[1]["point"].toInt(), 2);
    QCOMPARE(pointList[1]["field"].toString(), QStringLiteral("zonRange2"));
    QCOMPARE(pointList[1]["controllerValue"].toInt(), -150);

    // A controller that agrees: no lines, and an empty list in JSON.
    QCOMPARE(Ctl(At(kFirst) + QStringList{"write", a}).exitCode, 0);
    r = Ctl(At(kFirst) + QStringList{"verify", "--json", a});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject agreed = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(agreed["points"]["result"].toString(), QStringLiteral("match"));
    QCOMPARE(agreed["points"]["differences"].toArray().size(), 0);
    QCOMPARE(Ctl(At(kFirst) + QStringList{"verify", a}).out,
             QStringLiteral("パラメータは一致しています。\nポイントデータは一致しています。\n"));
}

void TestCtlTransfer::backupAndRestore() {
    const QStringList quick{"--port", port_, "--rx-timeout", "100", "--retries", "0"};
    const QString dir = File("bus");
    Run r = Ctl(quick + QStringList{"backup", dir});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("01 T20V13 ok\n05 T20V20 ok\n"));
    QCOMPARE(QDir(dir).entryList(QDir::Files), (QStringList{"addr-01.krd", "addr-05.krd"}));
    // Each file is what read gives for its address.
    for (const int address : {kFirst, kSecond}) {
        const QString read = File("read.krd");
        QCOMPARE(Ctl(At(address) + QStringList{"read", read}).exitCode, 0);
        QCOMPARE(ReadAll(QDir(dir).filePath(QStringLiteral("addr-0%1.krd").arg(address))),
                 ReadAll(read));
    }

    // Both controllers change; the backups no longer verify.
    Control("param 3 1000");
    Control("@5 point 9 mode K");
    Control("@1 point 2 move 5000");
    for (const int address : {kFirst, kSecond}) {
        const QString file = QDir(dir).filePath(QStringLiteral("addr-0%1.krd").arg(address));
        QCOMPARE(Ctl(At(address) + QStringList{"verify", file}).exitCode, 1);
    }
    r = Ctl(quick + QStringList{"restore", dir});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("01 ok\n05 ok\n"));
    for (const int address : {kFirst, kSecond}) {
        const QString file = QDir(dir).filePath(QStringLiteral("addr-0%1.krd").arg(address));
        QCOMPARE(Ctl(At(address) + QStringList{"verify", file}).exitCode, 0);
    }

    // A controller whose reply breaks off after the scan: its old backup stays as it was, the
    // other one is replaced, and no partial or temporary file is left.
    const QString second = QDir(dir).filePath("addr-05.krd");
    const QByteArray before = ReadAll(second);
    Control("@1 param 3 1100");
    Control("@5 fault cut 60 always");  // the version reply is shorter and passes
    r = Ctl(quick + QStringList{"backup", dir});
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.out, QStringLiteral("01 T20V13 ok\n"
                                   "05 T20V20 受信タイムアウトエラーが発生しました。 (-2)\n"));
    QCOMPARE(ReadAll(second), before);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"addr-01.krd", "addr-05.krd"}));
    QCOMPARE(Ctl(At(kFirst) + QStringList{"verify", QDir(dir).filePath("addr-01.krd")}).exitCode,
             0);
}

// Restore reports every address and goes on: a refused write at one, a word that does not keep
// what is written at another, a file that does not load at a third.
void TestCtlTransfer::restoreGoesOnAfterAFailure() {
    const QString dir = File("restore");
    QVERIFY(QDir().mkpath(dir));
    QCOMPARE(Ctl(At(kFirst) + QStringList{"read", QDir(dir).filePath("addr-01.krd")}).exitCode, 0);
    QCOMPARE(Ctl(At(kSecond) + QStringList{"read", QDir(dir).filePath("addr-05.krd")}).exitCode, 0);
    QFile bad(QDir(dir).filePath("addr-0a.krd"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a document");
    bad.close();
    QFile other(QDir(dir).filePath("notes.txt"));  // not a backup file: left alone
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();

    first_->HoldParamWord(3, 1234);
    Control("@5 fault cmderror always");
    const Run r = Ctl({"--port", port_, "restore", dir});
    first_->HoldParamWord(-1, 0);
    QCOMPARE(r.exitCode, 3);
    const QStringList lines = r.out.split(u'\n');
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("01 mismatch"));
    QCOMPARE(lines[1], QStringLiteral("\tストローク\t145.0 mm\t123.4 mm"));
    // The refusal stops it before the write: what it would replace cannot be read and kept.
    QCOMPARE(lines[2], QStringLiteral("05 the read before the write failed; nothing was written "
                                      "(--no-snapshot writes without keeping what the write "
                                      "replaces)"));
    QVERIFY2(lines[3].startsWith(QStringLiteral("0A ")) && lines[3].contains(u"addr-0a.krd"),
             qPrintable(lines[3]));
    QCOMPARE(lines[4], QString());

    // Usage and a folder without backups are bad input.
    QCOMPARE(Ctl({"--port", port_, "restore", File("nowhere")}).exitCode, 2);
    QCOMPARE(Ctl({"--port", port_, "restore", File("")}).exitCode, 2);
    QCOMPARE(Ctl({"--port", port_, "backup"}).exitCode, 2);
}

// Every command that writes a file, over existing files on a full disk: the old bytes stay, no
// temporary file is left, the reason is said and the status is 2. @FS stands for the full file
// system's folder, @OLD for a document elsewhere.
void TestCtlTransfer::fullDiskKeepsTheOldFiles_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<bool>("onStdout");  // backup says it in the address's line
    const QStringList doc{"doc.krd"};
    QTest::newRow("new") << QStringList{"new", "@FS/doc.krd"} << doc << false;
    QTest::newRow("import") << QStringList{"import", "@JSON", "@FS/doc.krd"} << doc << false;
    QTest::newRow("read") << QStringList{"--address", "1", "read", "@FS/doc.krd"} << doc << false;
    QTest::newRow("read-params") << QStringList{"--address", "1", "read-params", "@FS/doc.krd"}
                                 << doc << false;
    QTest::newRow("backup") << QStringList{"backup", "@FS"}
                            << QStringList{"addr-01.krd", "addr-05.krd"} << true;
#ifdef KRN_CLI_PRINT
    QTest::newRow("print") << QStringList{"print", "@OLD", "@FS/doc.pdf"} << QStringList{"doc.pdf"}
                           << false;
#endif
}

void TestCtlTransfer::fullDiskKeepsTheOldFiles() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, targets);
    QFETCH(bool, onStdout);
    krn::test::SmallFileSystem fs;
    if (!fs.Mounted()) {
        QSKIP(qPrintable(fs.Why()));
    }
    const QString old = File("old.krd");
    QCOMPARE(Ctl(At(kSecond) + QStringList{"read", old}).exitCode, 0);
    const Run exported = Ctl({"export", old});
    QCOMPARE(exported.exitCode, 0);
    QFile json(File("doc.json"));
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(exported.out.toUtf8());
    json.close();
    const QByteArray before = ReadAll(old);
    for (const QString& target : targets) {
        QVERIFY(fs.Put(target, before));
    }
    QVERIFY(fs.Fill());

    for (QString& arg : args) {
        arg.replace(QLatin1String("@FS"), fs.Path())
            .replace(QLatin1String("@OLD"), old)
            .replace(QLatin1String("@JSON"), json.fileName());
    }
    const Run r = Ctl(QStringList{"--port", port_, "--rx-timeout", "100", "--retries", "0"} + args);
    QCOMPARE(r.exitCode, 2);
    const QString said = onStdout ? r.out : r.err;
    QVERIFY2(said.contains(QStringLiteral(
                 "ファイルに書き込めませんでした。ディスクの空き容量が足りません。")),
             qPrintable(said));
    if (onStdout) {
        QVERIFY2(r.out.startsWith(QStringLiteral("01 T20V13 ファイルに書き込めませんでした。")),
                 qPrintable(r.out));
    }
    for (const QString& target : targets) {
        QCOMPARE(ReadAll(fs.FilePath(target)), before);
    }
    QCOMPARE(fs.Names(), QStringList(targets) << "filler");
}

QTEST_GUILESS_MAIN(TestCtlTransfer)
#include "tst_ctltransfer.moc"
