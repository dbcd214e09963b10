// krnt20ctl's link commands against the virtual controller: what they print, how they fail, and
// their exit statuses.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "ctlrun.h"
#include "virtualbus.h"

// Registering krnsim::Fault as a metatype lets traceShowsEveryTry_data use it as a column type,
// while refusedCommands_data stores the fault as an int and casts it back.
Q_DECLARE_METATYPE(krnsim::Fault)

namespace {

using krn::test::Ctl;
using Run = krn::test::CtlRun;

// The one controller on the shared bus sits here; no controller is added at 5, which silentAddress
// and the json link-failure row rely on, and the scan row expects this address printed as "02".
constexpr int kAddress = 2;

}  // namespace

class TestCtlLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void commands_data();
    void commands();
    void refusedCommands_data();
    void refusedCommands();
    void silentAddress();
    void traceShowsEveryTry_data();
    void traceShowsEveryTry();
    void traceOptionErrors();
    void optionForms_data();
    void optionForms();
    void json_data();
    void json();
    void monitorEndsWhenTheDeviceGoes();

private:
    // Builds the --port prefix from port_, so it is only usable after initTestCase has started the
    // bus.
    QStringList Port() const { return {QStringLiteral("--port"), port_}; }

    // One bus serves every test function: it is created in initTestCase and destroyed in
    // cleanupTestCase, so faults set by one test must be cleared or used up before the next one
    // runs.
    std::unique_ptr<krnsim::VirtualBus> bus_;
    QString port_;
    // Shared by the json rows: the backup row writes into this folder and the later restore row
    // reads from it, so the row order matters.
    QTemporaryDir backupDir_;
};

void TestCtlLink::initTestCase() {
    bus_ = std::make_unique<krnsim::VirtualBus>();
    krnsim::VirtualController& c = bus_->AddController(kAddress);
    std::string error;
    QVERIFY2(bus_->Start(&error), error.c_str());
    port_ = QString::fromStdString(bus_->SlavePath());
    c.SetVersion("KRN1.0");
    c.SetPosition(-100);
    c.SetInputs(0x21);  // POSI0, START
    // 300 hours and 59 minutes appear as the "300" and "59" columns of the alarms row.
    c.SetRunTime(std::chrono::hours(300) + std::chrono::minutes(59));
    // The alarm is raised and then cleared, yet the alarms and json rows still expect code 32, so
    // the cleared alarm is expected to stay in the list that the alarms command prints.
    c.RaiseAlarm(32);
    c.ClearAlarm();
}

void TestCtlLink::cleanupTestCase() {
    bus_.reset();
}

// Exit status 0 means success and 2 means bad usage, and stderr is matched by containment, so an
// empty err cell matches any stderr.
void TestCtlLink::commands_data() {
    QTest::addColumn<QStringList>("args");  // after --port
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outLines");  // lines stdout must hold
    QTest::addColumn<QString>("err");           // text stderr must hold

    const QString a = QStringLiteral("--address");
    const QString addr = QString::number(kAddress);
    QTest::newRow("version") << QStringList{a, addr, "version"} << 0 << QStringList{"KRN1.0"}
                             << QString();
    QTest::newRow("position") << QStringList{a, addr, "position"} << 0 << QStringList{"-1.00 mm"}
                              << QString();
    QTest::newRow("io") << QStringList{a, addr, "io"} << 0
                        << QStringList{"POSI0    1", "POSI1    0", "START    1", "LED ALM  0"}
                        << QString();
    QTest::newRow("alarms") << QStringList{a, addr, "alarms"} << 0
                            << QStringList{"積算時間（時間）\t時間（分）\tアラーム番号\tメッセージ",
                                           "300\t59\t32\tソフトリミットオーバー"}
                            << QString();
    QTest::newRow("monitor") << QStringList{a, addr, "monitor", "--seconds", "1"} << 0
                             << QStringList{"position -1.00 mm"} << QString();
    QTest::newRow("extra argument") << QStringList{a, addr, "version", "now"} << 2 << QStringList{}
                                    << "usage: krnt20ctl version";
    // No --address is given: the unusable --seconds value alone must give the usage text and
    // status 2.
    QTest::newRow("monitor, bad seconds") << QStringList{"monitor", "--seconds", "x"} << 2
                                          << QStringList{} << "usage: krnt20ctl monitor";
}

// Each expected line must appear as a whole line of stdout, in any order; on success stderr must
// also be empty, which is the only check an empty err cell adds.
void TestCtlLink::commands() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outLines);
    QFETCH(QString, err);
    const Run r = Ctl(Port() + args);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    const QStringList lines = r.out.split(u'\n');
    for (const QString& line : outLines) {
        QVERIFY2(lines.contains(line), qPrintable(r.out));
    }
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    if (exitCode == 0) {
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    }
}

// Each of the four commands gets two rows: a command error is expected to report status 20, and a
// resend request is expected to report status 10.
void TestCtlLink::refusedCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("status");
    for (const char* command : {"version", "position", "io", "alarms"}) {
        QTest::addRow("%s, command error", command)
            << command << int(krnsim::Fault::CommandError) << QStringLiteral("20");
        QTest::addRow("%s, resend requests", command)
            << command << int(krnsim::Fault::Resend) << QStringLiteral("10");
    }
}

void TestCtlLink::refusedCommands() {
    // A refusal carries no data: nothing is printed as if it were the answer.
    QFETCH(QString, command);
    QFETCH(int, fault);
    QFETCH(QString, status);
    // The fault is cleared right after the run and before any check, because a failed QCOMPARE
    // returns early and would otherwise leave the fault set for later tests.
    bus_->At(kAddress)->SetFault(static_cast<krnsim::Fault>(fault), -1);
    // With --retries 0 the program sends one try, so the refusal is final at once.
    const Run r = Ctl(
        Port() + QStringList{"--address", QString::number(kAddress), "--retries", "0", command});
    bus_->At(kAddress)->ClearFaults();
    // A refusal counts as a link failure, which gives status 3 with stdout left empty.
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QVERIFY2(
        r.err.contains(QStringLiteral("コントローラがコマンドを受け付けませんでした。 (status %1)")
                           .arg(status)),
        qPrintable(r.err));
}

// The timing and the frame count below both follow from --retries 2 and --rx-timeout 200.
void TestCtlLink::silentAddress() {
    // No controller at 5: RetryMax + 1 tries of one receive timeout each, then the text, status 3.
    const auto start = std::chrono::steady_clock::now();
    const Run r = Ctl(
        Port() + QStringList{"--address", "5", "--rx-timeout", "200", "--retries", "2", "version"});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(QStringLiteral("受信タイムアウトエラーが発生しました。 (-2)")),
             qPrintable(r.err));
    int tries = 0;
    for (const krnsim::FrameRecord& f : bus_->Frames()) {
        // A frame counts as a try when the program sent it and byte 1, the address byte (the scan
        // test reads addresses from the same place), is 5. Frames are not cleared first, so the
        // count holds only while no earlier test here has addressed 5.
        tries += !f.fromController && f.bytes.size() > 1 && f.bytes[1] == 5 ? 1 : 0;
    }
    // Two retries give three tries, so at least 3 × 200 ms = 600 ms must pass.
    QCOMPARE(tries, 3);
    QVERIFY(elapsed >= std::chrono::milliseconds(3 * 200));

    // A port that does not exist: nothing opens, status 3.
    const Run missing = Ctl({"--port", "/dev/krn-no-such-port", "version"});
    QCOMPARE(missing.exitCode, 3);
    QVERIFY2(
        missing.err.contains(QStringLiteral("通信ポート /dev/krn-no-such-port が開けません。\n"
                                            "デバイス /dev/krn-no-such-port が見つかりません。")),
        qPrintable(missing.err));
    // A port another copy of the program holds (its lock on the line): the same status, and the
    // reason says so.
    const int holder = ::open(bus_->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const Run busy = Ctl(Port() << QStringLiteral("version"));
    ::close(holder);
    QCOMPARE(busy.exitCode, 3);
    QVERIFY2(busy.err.contains(QStringLiteral("は他のプログラムが使用中です。")),
             qPrintable(busy.err));
}

// --trace: a line for every frame, so that a bad reply, the retries and the resends it causes show
// one by one; with =FILE the lines go there and stderr stays empty.
void TestCtlLink::traceShowsEveryTry_data() {
    // The patterns are regular expressions, hence the escaped "|" and parentheses; each one is
    // checked after a timestamp that traceShowsEveryTry adds.
    QTest::addColumn<krnsim::Fault>("fault");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QStringList>("lines");  // patterns after the time, in order

    const QString request = QStringLiteral("送信 04 02 41 47 \\| 02 CMD_POSITION");
    const QString reply =
        QStringLiteral("受信 08 02 00 9C FF FF FF A3 \\| 02 CMD_POSITION 状態 00");
    const QString position = QStringLiteral(", 位置 -1.00 mm, [0-9.]+ ms");
    const QString silent = QStringLiteral("受信 - \\| 02 CMD_POSITION, ");
    // One bad checksum gives four lines: the request, the bad reply, the resent request marked
    // retry 1, and the good reply with the position.
    QTest::newRow("bad checksum, to a file")
        << krnsim::Fault::BadChecksum << 1 << true
        << QStringList{request,
                       "受信 08 02 00 9C FF FF FF A4 \\| 02 CMD_POSITION 状態 00, チェックサム A4 "
                       "\\(正しくは A3\\), [0-9.]+ ms",
                       request + ", リトライ 1", reply + ", リトライ 1" + position};
    // Two silences give six lines; each request after a timeout carries the next retry number.
    QTest::newRow("silent twice, to stderr")
        << krnsim::Fault::Silence << 2 << false
        << QStringList{request,
                       silent + "応答なし \\(受信タイムアウト\\), [0-9.]+ ms",
                       request + ", リトライ 1",
                       silent + "リトライ 1, 応答なし \\(受信タイムアウト\\), [0-9.]+ ms",
                       request + ", リトライ 2",
                       reply + ", リトライ 2" + position};
    // Resend requests are counted as 再送, not as retries, on both the requests and the replies.
    QTest::newRow("resend requests, to a file")
        << krnsim::Fault::Resend << 2 << true
        << QStringList{request,
                       "受信 04 02 10 16 \\| 02 CMD_POSITION 状態 10 再送要求, [0-9.]+ ms",
                       request + ", 再送 1",
                       "受信 04 02 10 16 \\| 02 CMD_POSITION 状態 10 再送要求, 再送 1, [0-9.]+ ms",
                       request + ", 再送 2",
                       reply + ", 再送 2" + position};
}

void TestCtlLink::traceShowsEveryTry() {
    QFETCH(krnsim::Fault, fault);
    QFETCH(int, count);
    QFETCH(bool, toFile);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    // The count matches the number of bad replies in the expected lines, after which the
    // controller answers normally and the run succeeds.
    bus_->At(kAddress)->SetFault(fault, count);
    const QString traceOption =
        toFile ? QStringLiteral("--trace=") + path : QStringLiteral("--trace");
    const Run r = Ctl(Port() + QStringList{"--address", QString::number(kAddress), "--rx-timeout",
                                           "100", traceOption, "position"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("-1.00 mm\n"));
    QString trace = r.err;
    if (toFile) {
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        trace = QString::fromUtf8(file.readAll());
    }
    // SkipEmptyParts drops the empty piece after the final newline; the line count must then match
    // exactly, so any extra or missing frame line fails.
    const QStringList got = trace.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(got.size() == lines.size(), qPrintable(trace));
    for (int i = 0; i < lines.size(); ++i) {
        // The pattern is anchored at both ends, after a seconds.microseconds timestamp with six
        // decimals and a space.
        const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]{6} ") + lines[i] + u'$');
        QVERIFY2(pattern.match(got[i]).hasMatch(), qPrintable(got[i] + u" !~ " + lines[i]));
    }
}

// Both a bad --trace value and a file that cannot be written give status 2 before any link work.
void TestCtlLink::traceOptionErrors() {
    const Run empty = Ctl(Port() + QStringList{"--trace=", "version"});
    QCOMPARE(empty.exitCode, 2);
    QVERIFY2(empty.err.contains(QStringLiteral("--trace= needs a file name")),
             qPrintable(empty.err));
    const Run unwritable =
        Ctl(Port() + QStringList{"--trace=/nonexistent-folder/trace.txt", "version"});
    QCOMPARE(unwritable.exitCode, 2);
    QVERIFY2(unwritable.err.contains(QStringLiteral("cannot write the trace to")),
             qPrintable(unwritable.err));
}

// Every form of the link options reaches the link: the controller at address 2 answers only when
// both the port and the address were taken.
void TestCtlLink::optionForms_data() {
    // optionForms replaces PORT with the pseudo-terminal path.
    QTest::addColumn<QStringList>("args");  // PORT stands for the serial port
    QTest::newRow("--opt VALUE") << QStringList{"--port", "PORT", "--address", "2", "version"};
    QTest::newRow("--opt=VALUE") << QStringList{"--port=PORT", "--address=2", "version"};
    QTest::newRow("short options") << QStringList{"-p", "PORT", "-a", "2", "-b", "9600", "version"};
    // "02", "0x2" and "0x02" must all select address 2, and the options may also follow the
    // command name.
    QTest::newRow("after the command") << QStringList{"version", "-p", "PORT", "--address=02"};
    QTest::newRow("-- ends the options") << QStringList{"-p", "PORT", "-a", "0x2", "--", "version"};
    QTest::newRow("hex as the bus shows it, lower case")
        << QStringList{"--port=PORT", "-a", "0x02", "--rx-timeout=500", "--retries=1", "version"};
}

void TestCtlLink::optionForms() {
    QFETCH(QStringList, args);
    // replaceInStrings works on substrings, so "--port=PORT" becomes "--port=" followed by the
    // path.
    args.replaceInStrings(QStringLiteral("PORT"), port_);
    const Run r = Ctl(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("KRN1.0\n"));
}

namespace {

// The value at a path such as "controllers/0/address" in a JSON object.
QJsonValue At(const QJsonObject& object, const QString& path) {
    QJsonValue v = object;
    for (const QString& step : path.split(u'/')) {
        bool index = false;
        const int i = step.toInt(&index);
        v = index ? v.toArray().at(i) : v.toObject().value(step);
    }
    return v;
}

}  // namespace

// --json: stdout is one JSON object with its format, for results and link failures alike.
void TestCtlLink::json_data() {
    QTest::addColumn<QStringList>("args");  // after --port; DIR stands for a backup folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value");

    const QStringList at{"--address", QString::number(kAddress), "--rx-timeout", "100"};
    // The value is unused for this row: json checks only that "ports" is an array.
    QTest::newRow("ports") << QStringList{"ports", "--json"} << 0 << "krnt20-ports"
                           << "ports"
                           << QJsonValue();  // an array; which ports depends on the machine
    QTest::newRow("version") << at + QStringList{"version", "--json"} << 0 << "krnt20-version"
                             << "version" << QJsonValue("KRN1.0");
    QTest::newRow("position") << at + QStringList{"--json", "position"} << 0 << "krnt20-position"
                              << "position" << QJsonValue(-1.0);
    QTest::newRow("io") << at + QStringList{"io", "--json"} << 0 << "krnt20-io"
                        << "signals/0/name" << QJsonValue("POSI0");
    QTest::newRow("alarms") << at + QStringList{"alarms", "--json"} << 0 << "krnt20-alarms"
                            << "alarms/0/code" << QJsonValue(32);
    // No --address is given here; the short timeout and zero retries keep the scan of the empty
    // addresses quick.
    QTest::newRow("scan") << QStringList{"--rx-timeout", "50", "--retries", "0", "scan", "--json"}
                          << 0 << "krnt20-scan"
                          << "controllers/0/address" << QJsonValue("02");
    QTest::newRow("backup") << QStringList{"--rx-timeout", "50",     "--retries", "0",
                                           "backup",       "--json", "DIR"}
                            << 0 << "krnt20-backup"
                            << "controllers/0/result" << QJsonValue("ok");
    QTest::newRow("restore") << QStringList{"--rx-timeout", "100", "restore", "--json", "DIR"} << 0
                             << "krnt20-restore"
                             << "controllers/0/result" << QJsonValue("ok");
    // An empty address gives a receive timeout, reported as code -2 and status 3.
    QTest::newRow("link failure") << QStringList{"-a",        "5", "--rx-timeout", "50",
                                                 "--retries", "0", "version",      "--json"}
                                  << 3 << "krnt20-error"
                                  << "code" << QJsonValue(-2);
    // A port that never opens has no link code, so "code" must be JSON null.
    QTest::newRow("port that does not open")
        << QStringList{"--port=/dev/krn-no-such-port", "version", "--json"} << 3 << "krnt20-error"
        << "code" << QJsonValue(QJsonValue::Null);
}

void TestCtlLink::json() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, format);
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    // DIR becomes the shared backup folder, so restore finds what the backup row wrote.
    args.replaceInStrings(QStringLiteral("DIR"), backupDir_.path());
    const Run r = Ctl(Port() + args);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    QJsonParseError error{};
    // All of stdout must parse as a single JSON object; any text before or after it fails the
    // check.
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(r.out));
    QCOMPARE(doc.object().value("format").toString(), format);
    QCOMPARE(doc.object().value("formatVersion").toInt(), 1);
    if (path == QLatin1String("ports")) {
        QVERIFY(doc.object().value("ports").isArray());
    } else {
        QCOMPARE(At(doc.object(), path), value);
    }
}

void TestCtlLink::monitorEndsWhenTheDeviceGoes() {
#if defined(__SANITIZE_THREAD__)
    // The thread checker ends the forked child of a process whose second bus runs its threads
    // ("starting new threads after multi-threaded fork"), before krnt20ctl is started. The link's
    // side of a vanishing device runs under it in tst_commlink (vanishedDeviceClosesTheLink).
    QSKIP("krnt20ctl cannot be started from here under the thread checker");
#endif
    // A bus of its own: ending it closes its pseudo-terminal, as pulling an adapter does.
    krnsim::VirtualBus bus;
    bus.AddController(kAddress);
    std::string error;
    QVERIFY2(bus.Start(&error), error.c_str());
    const QString port = QString::fromStdString(bus.SlavePath());
    // QProcess is used directly rather than Ctl, because the bus must be stopped while the monitor
    // is still running.
    QProcess monitor;
    monitor.start(
        QCoreApplication::applicationDirPath() + QStringLiteral("/krnt20ctl"),
        {QStringLiteral("--port"), port, QStringLiteral("--address"), QString::number(kAddress),
         QStringLiteral("--rx-timeout"), QStringLiteral("20000"), QStringLiteral("monitor")});
    QVERIFY(monitor.waitForStarted());
    QByteArray out;
    // The monitor's stdout is gathered on each retry until a position line shows that it is
    // polling, with a limit of 10 s.
    QTRY_VERIFY_WITH_TIMEOUT((out += monitor.readAllStandardOutput()).contains("position"), 10000);
    bus.Stop();
    // Far below the receive timeout: the loss ends the monitor, not a wait for a reply.
    QVERIFY(monitor.waitForFinished(10000));
    // NormalExit rules out a crash; the status must be 3, and stderr must hold only the disconnect
    // message for this port.
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(monitor.readAllStandardError());
    QVERIFY2(monitor.exitCode() == 3, qPrintable(err));
    QCOMPARE(err.trimmed(), QStringLiteral("krnt20ctl: 通信ポート %1 が切断されました。"
                                           "アダプタの接続を確認して下さい。")
                                .arg(port));
}

// No GUI application is created; the QCoreApplication it provides is what applicationDirPath needs
// to find krnt20ctl.
QTEST_GUILESS_MAIN(TestCtlLink)
#include "tst_ctllink.moc"
