// The link over a network line to the virtual controller's TCP port, in this process: on Linux a
// bus of its own with a TCP port beside its pty; in the Windows build (under wine) the Linux
// krnt20-sim --listen that tools/windows/run-tests starts and names in KRN_SIM_LISTEN, so that
// the Winsock line is tried against a real socket.
#include <QtTest>
#include <memory>

#include "link/commlink.h"
#include "link/linksettings.h"
#include "messagequeue.h"
#include "virtualbus.h"

class TestNetSim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsThroughTheSimulatorsPort();
};

void TestNetSim::readsThroughTheSimulatorsPort() {
    QString port = qEnvironmentVariable("KRN_SIM_LISTEN");  // tcp://HOST:PORT
    std::unique_ptr<krnsim::VirtualBus> bus;
#ifndef _WIN32
    if (port.isEmpty()) {
        krnsim::BusOptions options;
        options.listen = "127.0.0.1:0";
        bus = std::make_unique<krnsim::VirtualBus>(options);
        bus->AddController(0);
        std::string error;
        QVERIFY2(bus->Start(&error), error.c_str());
        port = QStringLiteral("tcp://") + QString::fromStdString(bus->ListenAddress());
    }
#endif
    if (port.isEmpty()) {
        QSKIP("KRN_SIM_LISTEN names no krnt20-sim --listen (tools/windows/run-tests starts one)");
    }
    MessageQueue messages;
    krn::CCommLink link(&messages);
    krn::LinkSettings settings;
    settings.address = 0;
    link.SetSettings(settings);
    link.SetPortName(port);
    QVERIFY2(link.OpenLink(), qPrintable(link.LastOpenFailureText() + link.LastOpenError()));
    // A line without RTS: the program does not switch it, so no COMMTIMING question comes up.
    QVERIFY(!link.SwitchesRts());
    QString version;
    QCOMPARE(link.ReadVersion(&version), krn::kLinkOk);
    QVERIFY(!version.isEmpty());
    std::int32_t position = 0;
    std::uint8_t status = 0;
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(link.ReadPosition(&position, &status), krn::kLinkOk);
    }
    link.CloseLink();
}

QTEST_GUILESS_MAIN(TestNetSim)
#include "tst_netsim.moc"
