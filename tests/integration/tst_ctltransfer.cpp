// krnt20ctl's transfer commands against the virtual controller: read, write and verify of whole
// documents and of one half, a controller changed behind the document's back, failures and their
// exit statuses, and the scan of a bus with two controllers.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <memory>

#include "ctlrun.h"
#include "virtualbus.h"

namespace {

using krn::test::Ctl;
using Run = krn::test::CtlRun;

constexpr int kFirst = 1;
constexpr int kSecond = 5;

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

private:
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
    QCOMPARE(r.out, QStringLiteral("パラメータは一致しています。\n"));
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
        << QStringList{"write", "in.krd"} << kFirst << true << 3
        << QStringList{"パラメータの書込みでエラーが発生しました。",
                       "krnt20ctl: the controller refused the command (status 20)"};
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

QTEST_GUILESS_MAIN(TestCtlTransfer)
#include "tst_ctltransfer.moc"
