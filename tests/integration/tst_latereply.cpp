// A controller that answers late, around the receive timeout, must never make krnt20ctl report
// success with data that came from another request: read either brings the controller's exact
// data or fails, and scan lists a late controller at its own address or not at all.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "controlchannel.h"
#include "ctlrun.h"
#include "virtualbus.h"

namespace {

using krn::test::Ctl;
using Run = krn::test::CtlRun;

constexpr int kLate = 1;      // the controller the faults are set on
constexpr int kPunctual = 5;  // answers at once
constexpr int kExitLinkError = 3;
// Short enough for a quick table; every delay below is measured against it.
constexpr int kRxTimeoutMs = 60;

}  // namespace

class TestLateReply : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void readIsExactOrFails_data();
    void readIsExactOrFails();
    void scanListsOwnAddressOnly_data();
    void scanListsOwnAddressOnly();

private:
    void Control(const QString& line) {
        const std::string answer = krnsim::RunControlCommand(*bus_, line.toStdString());
        QVERIFY2(answer == "ok", answer.c_str());
    }
    QStringList Link(int retries) const {
        return {QStringLiteral("--port"),       port_,
                QStringLiteral("--rx-timeout"), QString::number(kRxTimeoutMs),
                QStringLiteral("--retries"),    QString::number(retries)};
    }
    static void AddDelayColumns();

    std::unique_ptr<krnsim::VirtualBus> bus_;
    QString port_;
    QTemporaryDir dir_;
};

// One bus for the whole run: once a child process has been started, ThreadSanitizer refuses new
// threads in this process.
void TestLateReply::initTestCase() {
    bus_ = std::make_unique<krnsim::VirtualBus>();
    bus_->AddController(kLate, 111).SetVersion("T20V13");
    bus_->AddController(kPunctual, 110).SetVersion("T20V20");
    std::string error;
    QVERIFY2(bus_->Start(&error), error.c_str());
    port_ = QString::fromStdString(bus_->SlavePath());
    // Every block of points differs from the others, so that a block taken for another shows.
    for (const int n : {1, 2, 15, 16, 17, 30, 31}) {
        Control(QStringLiteral("@%1 point %2 mode A").arg(kLate).arg(n));
        Control(QStringLiteral("@%1 point %2 move %3").arg(kLate).arg(n).arg(1000 + n * 37));
        Control(QStringLiteral("@%1 point %2 speed %3").arg(kLate).arg(n).arg(n + 10));
    }
}

void TestLateReply::cleanupTestCase() {
    bus_.reset();
}

void TestLateReply::init() {
    Control(QStringLiteral("fault clear"));
}

void TestLateReply::AddDelayColumns() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("count");  // frames the delay applies to
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("mustSucceed");
}

void TestLateReply::readIsExactOrFails_data() {
    AddDelayColumns();
    QTest::newRow("below, no retries") << 20 << "always" << 0 << true;
    QTest::newRow("below, retries") << 20 << "always" << 3 << true;
    QTest::newRow("just above, no retries") << 90 << "always" << 0 << false;
    QTest::newRow("just above, retries") << 90 << "always" << 3 << false;
    QTest::newRow("just above once, retries") << 90 << "1" << 3 << true;
    QTest::newRow("far above, no retries") << 400 << "always" << 0 << false;
    QTest::newRow("far above, retries") << 400 << "always" << 3 << false;
    QTest::newRow("far above once, retries") << 400 << "1" << 3 << false;
}

void TestLateReply::readIsExactOrFails() {
    QFETCH(int, delayMs);
    QFETCH(QString, count);
    QFETCH(int, retries);
    QFETCH(bool, mustSucceed);
    const QString file = dir_.filePath(QStringLiteral("%1.krd").arg(QTest::currentDataTag()));
    Control(QStringLiteral("@%1 fault delay %2 %3").arg(kLate).arg(delayMs).arg(count));
    const Run read = Ctl(Link(retries) + QStringList{QStringLiteral("--address"),
                                                     QString::number(kLate), "read", file});
    Control(QStringLiteral("fault clear"));
    if (read.exitCode != 0) {
        QVERIFY2(!mustSucceed, qPrintable(read.err));
        QCOMPARE(read.exitCode, kExitLinkError);
        QVERIFY2(!read.out.contains(QStringLiteral("ポイントデータの読出しを完了しました。")),
                 qPrintable(read.out));
        QVERIFY(!QFile::exists(file));
        return;
    }
    QCOMPARE(read.out, QStringLiteral("パラメータの読出しを完了しました。\n"
                                      "ポイントデータの読出しを完了しました。\n"));
    // What was read is exactly what the controller holds. Replies still late from the read may
    // come first: the verify waits long enough to get past them.
    const Run verify = Ctl({QStringLiteral("--port"), port_, QStringLiteral("--rx-timeout"),
                            QStringLiteral("1000"), QStringLiteral("--address"),
                            QString::number(kLate), "verify", file});
    QVERIFY2(verify.exitCode == 0, qPrintable(verify.out + verify.err));
}

void TestLateReply::scanListsOwnAddressOnly_data() {
    AddDelayColumns();
    QTest::newRow("below, no retries") << 20 << "always" << 0 << true;
    QTest::newRow("just above, no retries") << 90 << "always" << 0 << false;
    QTest::newRow("just above, retries") << 90 << "always" << 2 << false;
    QTest::newRow("far above, no retries") << 400 << "always" << 0 << false;
    QTest::newRow("far above, retries") << 400 << "always" << 2 << false;
}

void TestLateReply::scanListsOwnAddressOnly() {
    QFETCH(int, delayMs);
    QFETCH(QString, count);
    QFETCH(int, retries);
    QFETCH(bool, mustSucceed);
    Control(QStringLiteral("@%1 fault delay %2 %3").arg(kLate).arg(delayMs).arg(count));
    const Run scan = Ctl(Link(retries) + QStringList{"scan"});
    QStringList lines = scan.out.split(u'\n', Qt::SkipEmptyParts);
    if (mustSucceed) {
        QCOMPARE(lines, (QStringList{"01 T20V13", "05 T20V20"}));
        return;
    }
    // Each line names a controller at its own address; the late one may be missing. (The punctual
    // one may be missing too: on the virtual bus its reply waits behind the late one's.)
    for (const QString& line : lines) {
        QVERIFY2(line == QStringLiteral("01 T20V13") || line == QStringLiteral("05 T20V20"),
                 qPrintable(scan.out));
    }
    QCOMPARE(lines.removeDuplicates(), 0);
    QVERIFY(scan.exitCode == 0 || scan.exitCode == kExitLinkError);
}

QTEST_GUILESS_MAIN(TestLateReply)
#include "tst_latereply.moc"
