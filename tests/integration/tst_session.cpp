// The controller session without any window: the link's messages become signals in the order they
// were posted, borrowing the link nests, and the maintenance commands tell how they ended.
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "link/commlink.h"
#include "link/control.h"
#include "session/controllersession.h"
#include "virtualbus.h"

using namespace krn;

namespace {

constexpr int kAddress = 3;

}  // namespace

class TestSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void messagesBecomeSignals();
    void linkBorrowsNest();
    void maintenanceOutcomes_data();
    void maintenanceOutcomes();
    void networkLineSwitchesNoRts();

private:
    std::unique_ptr<krnsim::VirtualBus> bus_;
    std::unique_ptr<CControllerSession> session_;
};

void TestSession::init() {
    bus_ = std::make_unique<krnsim::VirtualBus>(krnsim::BusOptions{});
    bus_->AddController(kAddress);
    std::string error;
    QVERIFY2(bus_->Start(&error), error.c_str());
    // Nothing of this run is saved.
    session_ = std::make_unique<CControllerSession>(false);
    session_->SetPortDevice(QStringLiteral("COM1"), QString::fromStdString(bus_->SlavePath()));
    LinkSettings settings = session_->Settings();
    settings.port = 0;
    settings.address = kAddress;
    // Long enough for a slow sanitizer build on a busy machine; only the silent case waits it out.
    settings.rxTimeout = 2000;
    settings.retryMax = 0;
    settings.resendMax = 0;
    settings.enableWait = 0;
    session_->ApplySettings(settings, {});
}

void TestSession::cleanup() {
    session_.reset();
    bus_->Stop();
    bus_.reset();
}

void TestSession::messagesBecomeSignals() {
    QStringList seen;
    connect(session_.get(), &CControllerSession::ioStatusReceived, this,
            [&seen] { seen << QStringLiteral("io"); });
    connect(session_.get(), &CControllerSession::commErrorReceived, this,
            [&seen](int code) { seen << QStringLiteral("error %1").arg(code); });
    connect(session_.get(), &CControllerSession::messagesCleared, this,
            [&seen] { seen << QStringLiteral("clear"); });
    QSignalSpy opened(session_.get(), &CControllerSession::linkOpenChanged);
    QSignalSpy positions(session_.get(), &CControllerSession::positionReceived);

    QVERIFY(session_->OpenLink());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).at(0).toBool(), true);
    // Polling reports the I/O lines and the position over and over.
    QTRY_VERIFY(seen.contains(QStringLiteral("io")) && !positions.isEmpty());
    // A poll already under way when polling stops may still report: only the two posted
    // messages are followed from here.
    session_->SetPolling(false);
    seen.clear();
    session_->PostCommError(kLinkReceiveTimeout);
    session_->PostClearMessage();
    const QStringList posted{QStringLiteral("error %1").arg(kLinkReceiveTimeout),
                             QStringLiteral("clear")};
    QTRY_COMPARE(seen.filter(QRegularExpression(QStringLiteral("^(error|clear)"))), posted);
    session_->CloseLink();
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(1).at(0).toBool(), false);
}

void TestSession::linkBorrowsNest() {
    QVERIFY(!session_->IsLinkOpen());
    QVERIFY(session_->IsPolling());
    {
        CControllerSession::LinkBorrow outer(*session_);
        QVERIFY(outer.IsOpen());
        QVERIFY(!session_->IsPolling());
        {
            CControllerSession::LinkBorrow inner(*session_);
            QVERIFY(inner.IsOpen());
        }
        // The inner borrow found the link open and polling off: it leaves both so.
        QVERIFY(session_->IsLinkOpen());
        QVERIFY(!session_->IsPolling());
    }
    QVERIFY(!session_->IsLinkOpen());
    QVERIFY(session_->IsPolling());
}

void TestSession::maintenanceOutcomes_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("result");
    QTest::newRow("taken") << QString() << 0;
    QTest::newRow("refused") << QStringLiteral("cmderror")
                             << int{CControllerSession::kCommandRefused};
    QTest::newRow("resend beyond the last")
        << QStringLiteral("resend") << int{CControllerSession::kCommandRefused};
    QTest::newRow("silent") << QStringLiteral("silence") << int{kLinkReceiveTimeout};
    QTest::newRow("no port") << QStringLiteral("noport") << int{CControllerSession::kPortNotOpen};
}

void TestSession::maintenanceOutcomes() {
    QFETCH(QString, setup);
    QFETCH(int, result);
    krnsim::VirtualController* controller = bus_->At(kAddress);
    if (setup == QLatin1String("cmderror")) {
        controller->SetFault(krnsim::Fault::CommandError, -1);
    } else if (setup == QLatin1String("resend")) {
        controller->SetFault(krnsim::Fault::Resend, -1);
    } else if (setup == QLatin1String("silence")) {
        controller->SetFault(krnsim::Fault::Silence, -1);
    } else if (setup == QLatin1String("noport")) {
        session_->SetPortDevice(QStringLiteral("COM1"), QStringLiteral("/nonexistent/tty"));
    }
    QCOMPARE(session_->ResetParameters(110), result);
    QCOMPARE(session_->ResetPoints(), result);
    // Each command borrowed the link for itself only.
    QVERIFY(!session_->IsLinkOpen());
    QVERIFY(session_->IsPolling());
}

// A port on a device server has no RTS for the program to switch: the COMMTIMING question of a
// parameter write is not asked, before the line first opens as after.
void TestSession::networkLineSwitchesNoRts() {
#ifdef _WIN32
    QSKIP("the simulator serves TCP on Linux only (under wine tst_netsim reads through it)");
#endif
    QVERIFY(session_->SwitchesRts());  // a serial port is taken to have RTS until it opens
    krnsim::BusOptions options;
    options.listen = "127.0.0.1:0";
    krnsim::VirtualBus networked(options);
    networked.AddController(kAddress);
    std::string error;
    QVERIFY2(networked.Start(&error), error.c_str());
    session_->SetPortDevice(
        QStringLiteral("COM1"),
        QStringLiteral("tcp://") + QString::fromStdString(networked.ListenAddress()));
    QVERIFY(!session_->SwitchesRts());
    QVERIFY(session_->OpenLink());
    QVERIFY(!session_->SwitchesRts());
    session_->CloseLink();
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
