// The link over a network line to the virtual controller's TCP port, in this process: on Linux a
// bus of its own with a TCP port beside its pty; in the Windows build (under wine) the Linux
// krnt20-sim --listen that tools/windows/run-tests starts and names in KRN_SIM_LISTEN, so that
// the Winsock line is tried against a real socket. And on Linux, a server that drops the
// connection: the link loses it like a vanished device and connects again on the next request.
#include <QtTest>
#include <algorithm>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "link/commandcodes.h"
#include "link/commlink.h"
#include "link/linksettings.h"
#include "messagequeue.h"
#include "simframe.h"
#include "virtualbus.h"

#ifndef _WIN32
namespace {

// A device server of two connections on a thread of its own: each answers version requests
// (4 bytes each) with "T20NET"; the first hangs up instead of answering its second request.
// Every wait is bounded; joined when it goes.
class DroppingServer {
public:
    DroppingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 2);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            Serve(1);   // the version, then the hang-up
            Serve(-1);  // until the client leaves
        });
    }
    ~DroppingServer() {
        thread_.join();
        ::close(listener_);
    }
    DroppingServer(const DroppingServer&) = delete;
    DroppingServer& operator=(const DroppingServer&) = delete;
    QString Url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }

private:
    static bool ReadRequest(int fd) {
        std::uint8_t request[4];
        std::size_t got = 0;
        while (got < sizeof request) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 10000) <= 0) {
                return false;
            }
            const ssize_t n = ::recv(fd, request + got, sizeof request - got, 0);
            if (n <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Answers `answers` requests (-1: all) on the next connection, then hangs up.
    void Serve(int answers) {
        pollfd pfd{listener_, POLLIN, 0};
        if (::poll(&pfd, 1, 10000) <= 0) {
            return;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const std::vector<std::uint8_t> reply =
            krnsim::BuildReply(0, 0, {'T', '2', '0', 'N', 'E', 'T'});
        for (int i = 0; (answers < 0 || i < answers) && ReadRequest(fd); ++i) {
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        if (answers >= 0) {
            ReadRequest(fd);  // the request that the hang-up cuts off
        }
        ::close(fd);
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

}  // namespace
#endif

class TestNetSim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsThroughTheSimulatorsPort();
    void linkConnectsAgainAfterADrop();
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

// The server hangs up during a request: that request ends as on a vanished device, the link says
// so once and closes, and the next request connects again.
void TestNetSim::linkConnectsAgainAfterADrop() {
#ifdef _WIN32
    QSKIP("the scripted server is POSIX");
#else
    DroppingServer server;
    MessageQueue messages;
    krn::CCommLink link(&messages);
    krn::LinkSettings settings;
    settings.address = 0;
    settings.retryMax = 0;
    link.SetSettings(settings);
    link.SetPortName(server.Url());
    // The server counts the requests it answers: no poll may come between them.
    link.SetPolling(false);
    QVERIFY(link.OpenLink());
    QString version;
    QCOMPARE(link.ReadVersion(&version), krn::kLinkOk);
    QCOMPARE(version, QStringLiteral("T20NET"));

    QCOMPARE(link.ReadVersion(&version), krn::kLinkDeviceGone);
    QVERIFY(messages.WaitForCount(krn::UM_COMM_ERROR, 1));
    const std::vector<Message> said = messages.Messages();
    QCOMPARE(
        std::count(said.begin(), said.end(), Message{krn::UM_COMM_ERROR, krn::kLinkDeviceGone}), 1);
    QVERIFY(!link.IsLinkOpen());

    version.clear();
    QCOMPARE(link.ReadVersion(&version), krn::kLinkOk);
    QCOMPARE(version, QStringLiteral("T20NET"));
    QVERIFY(link.IsLinkOpen());
    link.CloseLink();
#endif
}

QTEST_GUILESS_MAIN(TestNetSim)
#include "tst_netsim.moc"
