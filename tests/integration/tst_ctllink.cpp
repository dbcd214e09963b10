// krnt20ctl's link commands against the virtual controller: what they print, how they fail, and
// their exit statuses.
#include <QtTest>
#include <chrono>

#include "ctlrun.h"
#include "virtualbus.h"

namespace {

using krn::test::Ctl;
using Run = krn::test::CtlRun;

constexpr int kAddress = 2;

}  // namespace

class TestCtlLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void commands_data();
    void commands();
    void silentAddress();

private:
    QStringList Port() const { return {QStringLiteral("--port"), port_}; }

    std::unique_ptr<krnsim::VirtualBus> bus_;
    QString port_;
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
    c.SetRunTime(std::chrono::hours(300) + std::chrono::minutes(59));
    c.RaiseAlarm(32);
    c.ClearAlarm();
}

void TestCtlLink::cleanupTestCase() {
    bus_.reset();
}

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
    QTest::newRow("monitor, bad seconds") << QStringList{"monitor", "--seconds", "x"} << 2
                                          << QStringList{} << "usage: krnt20ctl monitor";
}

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
        tries += !f.fromController && f.bytes.size() > 1 && f.bytes[1] == 5 ? 1 : 0;
    }
    QCOMPARE(tries, 3);
    QVERIFY(elapsed >= std::chrono::milliseconds(3 * 200));

    // A port that does not exist: nothing opens, status 3.
    const Run missing = Ctl({"--port", "/dev/krn-no-such-port", "version"});
    QCOMPARE(missing.exitCode, 3);
    QVERIFY2(
        missing.err.contains(QStringLiteral("通信ポート /dev/krn-no-such-port が開けません。")),
        qPrintable(missing.err));
}

QTEST_GUILESS_MAIN(TestCtlLink)
#include "tst_ctllink.moc"
