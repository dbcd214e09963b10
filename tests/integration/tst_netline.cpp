// Network lines: krnt20ctl through the virtual controller's own TCP port and through a real device
// server (ser2net) on the controller's pty, raw and with RFC 2217, against the pty directly; the
// failures of a connection.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ctlrun.h"
#include "link/linksettings.h"
#include "platform/netline.h"
#include "platform/telnetcodec.h"
#include "virtualbus.h"

namespace {

using krn::test::Ctl;
using Run = krn::test::CtlRun;
using Clock = std::chrono::steady_clock;

constexpr int kAddress = 1;
// Where Debian puts ser2net (a daemon: not on a user's PATH).
const QStringList kSbinDirs{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                            QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")};
// A failing connection ends well within this (connect time, negotiation time, one request).
constexpr qint64 kFailureBoundMs = 15000;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// A loopback listening socket on a free port.
int ListenLoopback(int backlog, quint16* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// A port on loopback that nothing listens on now (bound once, then let go).
quint16 FreePort() {
    quint16 port = 0;
    Fd fd(ListenLoopback(1, &port));
    return port;
}

int ConnectLoopback(quint16 port, bool blocking) {
    const int fd =
        ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// A server of one connection on a thread of its own: `script` gets the accepted socket. Joined
// when it goes; every wait in it is bounded.
class OneShotServer {
public:
    explicit OneShotServer(std::function<void(int)> script) {
        listener_ = ListenLoopback(1, &port_);
        thread_ = std::thread([this, script = std::move(script)] {
            pollfd pfd{listener_, POLLIN, 0};
            if (::poll(&pfd, 1, 20000) <= 0) {
                return;
            }
            Fd client(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
            if (client.Get() >= 0) {
                script(client.Get());
            }
        });
    }
    ~OneShotServer() {
        thread_.join();
        ::close(listener_);
    }
    OneShotServer(const OneShotServer&) = delete;
    OneShotServer& operator=(const OneShotServer&) = delete;
    QString Url(const char* scheme) const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port_);
    }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

// Reads what comes within `ms` (at most `capacity` bytes).
QByteArray ReadFor(int fd, int ms) {
    QByteArray got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    char buffer[256];
    while (Clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&pfd, 1, static_cast<int>(left.count()) + 1) <= 0) {
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        got.append(buffer, n);
    }
    return got;
}

void Send(int fd, const QByteArray& bytes) {
    [[maybe_unused]] const ssize_t n = ::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
}

QByteArray Bytes(std::initializer_list<int> bytes) {
    QByteArray out;
    for (const int b : bytes) {
        out.append(static_cast<char>(b));
    }
    return out;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// krnt20ctl through a device server. ser2net lets the pty go a moment after its last client left
// and turns a new one away meanwhile ("Port's device already in use"): such a run is tried again,
// any other outcome is the result.
Run CtlThroughServer(const QStringList& args) {
    Run r;
    for (int tries = 0; tries < 50; ++tries) {
        r = Ctl(args);
        // Raw, the server's words arrive as data and the connection ends during the request.
        if (r.exitCode != 3 || !(r.err.contains(QStringLiteral("が接続を拒否しました。")) ||
                                 r.err.contains(QStringLiteral("の接続が切れました。")))) {
            break;
        }
        QTest::qWait(50);
    }
    return r;
}

// A point record that holds 0xFF in its position, speed and comment bytes.
std::array<std::uint8_t, 16> RecordWithFf(int seed) {
    std::array<std::uint8_t, 16> r{};
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = i % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(seed + i);
    }
    return r;
}

}  // namespace

class TestNetLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameAsDirect_data();
    void sameAsDirect();
    void failures_data();
    void failures();
    void serverRefusesSettings_data();
    void serverRefusesSettings();
    void portsListsNetworkPorts();

private:
    bool StartSer2net();
    QString File(const QString& name) const { return dir_.filePath(name); }

    std::unique_ptr<krnsim::VirtualBus> bus_;
    QString pty_;
    QString simPort_;
    QString rawPort_;
    QString rfcPort_;
    QProcess ser2net_;
    QString ser2netMissing_;
    QTemporaryDir dir_;
};

void TestNetLine::initTestCase() {
#if defined(__SANITIZE_THREAD__)
    // Every case here starts krnt20ctl or ser2net from a process whose bus (and scripted servers)
    // run threads; the thread checker ends such a process once it starts a thread after the
    // fork. The network line's threads run under it in tst_netsim.
    QSKIP("krnt20ctl and ser2net cannot be started from here under the thread checker");
#endif
    krnsim::BusOptions options;
    options.listen = "127.0.0.1:0";
    bus_ = std::make_unique<krnsim::VirtualBus>(options);
    krnsim::VirtualController& c = bus_->AddController(kAddress);
    std::string error;
    QVERIFY2(bus_->Start(&error), error.c_str());
    pty_ = QString::fromStdString(bus_->SlavePath());
    simPort_ = QStringLiteral("tcp://") + QString::fromStdString(bus_->ListenAddress());
    c.SetVersion("T20NET");
    for (int n = 1; n <= 31; ++n) {
        c.SetPointRecord(n, RecordWithFf(n));
    }
    QVERIFY(dir_.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("ser2net"), kSbinDirs).isEmpty()) {
        ser2netMissing_ = QStringLiteral("ser2net is not installed (tools/install-deps)");
    } else {
        QVERIFY2(StartSer2net(), "ser2net did not start or its ports did not answer");
    }
}

bool TestNetLine::StartSer2net() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ser2net"), kSbinDirs);
    const quint16 raw = FreePort();
    const quint16 rfc = FreePort();
    // One connection a client: a new one takes the port over from one that is stale.
    const QString config = QStringLiteral(
                               "%YAML 1.1\n---\n"
                               "connection: &raw\n"
                               "  accepter: tcp,127.0.0.1,%1\n"
                               "  connector: serialdev,%3,9600e81,local\n"
                               "  options:\n"
                               "    kickolduser: true\n"
                               "connection: &rfc\n"
                               "  accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                               "  connector: serialdev,%3,9600e81,local\n"
                               "  options:\n"
                               "    kickolduser: true\n")
                               .arg(raw)
                               .arg(rfc)
                               .arg(pty_);
    QFile file(File(QStringLiteral("ser2net.yaml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        return false;
    }
    file.close();
    ser2net_.setProcessChannelMode(QProcess::MergedChannels);
    // It ends with this test, also when the test is killed or crashes.
    ser2net_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    ser2net_.start(program, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"),
                             file.fileName(), QStringLiteral("-P"), File(QStringLiteral("pid"))});
    if (!ser2net_.waitForStarted(10000)) {
        return false;
    }
    // Ready once both ports take connections.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (const quint16 port : {raw, rfc}) {
        for (;;) {
            Fd probe(ConnectLoopback(port, true));
            if (probe.Get() >= 0 && ::send(probe.Get(), "", 0, MSG_NOSIGNAL) == 0) {
                sockaddr_in peer{};
                socklen_t size = sizeof peer;
                if (::getpeername(probe.Get(), reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
                    break;
                }
            }
            if (Clock::now() > deadline) {
                return false;
            }
            QTest::qWait(50);
        }
    }
    rawPort_ = QStringLiteral("tcp://127.0.0.1:%1").arg(raw);
    rfcPort_ = QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfc);
    return true;
}

void TestNetLine::cleanupTestCase() {
    if (ser2net_.state() != QProcess::NotRunning) {
        ser2net_.terminate();
        if (!ser2net_.waitForFinished(5000)) {
            ser2net_.kill();
            ser2net_.waitForFinished(5000);
        }
    }
    bus_.reset();
}

void TestNetLine::sameAsDirect_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("the simulator's own port") << QStringLiteral("sim");
    QTest::newRow("ser2net raw") << QStringLiteral("raw");
    QTest::newRow("ser2net RFC 2217") << QStringLiteral("rfc2217");
}

// read, verify, write, scan and backup through the network line give what they give on the pty:
// the same file bytes, the same output; the point records carry 0xFF both ways.
void TestNetLine::sameAsDirect() {
    QFETCH(QString, which);
    if (which != QLatin1String("sim") && !ser2netMissing_.isEmpty()) {
        QSKIP(qPrintable(ser2netMissing_));
    }
    const QString port = which == QLatin1String("sim")   ? simPort_
                         : which == QLatin1String("raw") ? rawPort_
                                                         : rfcPort_;
    krnsim::VirtualController& c = *bus_->At(kAddress);
    const QStringList direct{"--port", pty_, "--address", "1"};
    const QStringList net{"--port", port, "--address", "1"};

    const QString a = File(which + QStringLiteral("-direct.krd"));
    const QString b = File(which + QStringLiteral("-net.krd"));
    Run r = Ctl(direct + QStringList{"read", a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    r = CtlThroughServer(net + QStringList{"read", b});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(ReadAll(b), ReadAll(a));
    r = CtlThroughServer(net + QStringList{"verify", a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));

    // Written directly and written through the network, the file leaves the controller the same,
    // 0xFF bytes and all.
    const auto scramble = [&c] {
        for (int n = 1; n <= 31; ++n) {
            c.SetPointRecord(n, RecordWithFf(n + 40));
        }
    };
    const auto records = [&c] {
        std::vector<std::array<std::uint8_t, 16>> all;
        for (int n = 1; n <= 31; ++n) {
            all.push_back(c.PointRecord(n));
        }
        return all;
    };
    scramble();
    QCOMPARE(Ctl(direct + QStringList{"write", a}).exitCode, 0);
    const auto writtenDirectly = records();
    QVERIFY(std::any_of(writtenDirectly.begin(), writtenDirectly.end(), [](const auto& record) {
        return std::count(record.begin(), record.end(), 0xFF) >= 3;
    }));
    scramble();
    QCOMPARE(CtlThroughServer(net + QStringList{"verify", a}).exitCode, 1);
    r = CtlThroughServer(net + QStringList{"write", a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(records() == writtenDirectly);
    QCOMPARE(CtlThroughServer(net + QStringList{"verify", a}).exitCode, 0);

    // Short waits for the silent addresses of scan and backup, with retries: ser2net holds the
    // pty a moment after its client left, and a reply it reads then is lost to the next user.
    const QStringList quick{"--rx-timeout", "50", "--retries", "3"};
    const Run scanDirect = Ctl(QStringList{"--port", pty_, "scan"} + quick);
    const Run scanNet = CtlThroughServer(QStringList{"--port", port, "scan"} + quick);
    QVERIFY2(scanNet.exitCode == 0 && scanDirect.exitCode == 0,
             qPrintable(scanDirect.out + scanDirect.err + scanNet.out + scanNet.err));
    QCOMPARE(scanNet.out, scanDirect.out);
    QCOMPARE(scanNet.out, QStringLiteral("01 T20NET\n"));

    const QString backupDirect = File(which + QStringLiteral("-backup-direct"));
    const QString backupNet = File(which + QStringLiteral("-backup-net"));
    QVERIFY(QDir().mkpath(backupDirect) && QDir().mkpath(backupNet));
    r = Ctl(QStringList{"--port", pty_} + quick + QStringList{"backup", backupDirect});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    r = CtlThroughServer(QStringList{"--port", port} + quick + QStringList{"backup", backupNet});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QCOMPARE(ReadAll(QDir(backupNet).filePath("addr-01.krd")),
             ReadAll(QDir(backupDirect).filePath("addr-01.krd")));
}

void TestNetLine::failures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");  // what stderr must hold
    QTest::newRow("connection refused") << "refused"
                                        << "が接続を拒否しました。";
    QTest::newRow("host not found") << "unknown"
                                    << "のホストが見つかりません。";
    QTest::newRow("no answer") << "silent"
                               << "から応答がありません。";
    QTest::newRow("dropped during a request") << "dropped"
                                              << "の接続が切れました。";
    QTest::newRow("server's port in use") << "busy"
                                          << "が接続を拒否しました。";
    QTest::newRow("not a network name") << "malformed"
                                        << "ネットワークポートの名前として正しくありません";
}

// Each failure says why, exits 3 and ends within its bound.
void TestNetLine::failures() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QString port;
    std::unique_ptr<OneShotServer> server;
    quint16 fullPort = 0;
    std::vector<std::unique_ptr<Fd>> fillers;
    std::unique_ptr<Fd> full;
    if (kind == QLatin1String("refused")) {
        port = QStringLiteral("tcp://127.0.0.1:%1").arg(FreePort());
    } else if (kind == QLatin1String("unknown")) {
        port = QStringLiteral("tcp://no-such-host.invalid:4001");
    } else if (kind == QLatin1String("malformed")) {
        port = QStringLiteral("tcp://127.0.0.1");
    } else if (kind == QLatin1String("silent")) {
        // A listener whose queue is full and which never takes a connection: the system drops
        // every further connection request unanswered, as a host that is not there.
        full = std::make_unique<Fd>(ListenLoopback(0, &fullPort));
        for (int i = 0; i < 3; ++i) {
            fillers.push_back(std::make_unique<Fd>(ConnectLoopback(fullPort, false)));
        }
        port = QStringLiteral("tcp://127.0.0.1:%1").arg(fullPort);
    } else if (kind == QLatin1String("busy")) {
        // As ser2net answers while its serial port is still taken: a word, and the hang-up.
        server = std::make_unique<OneShotServer>([](int fd) {
            ReadFor(fd, 200);
            Send(fd, "Port's device already in use\r\n");
        });
        port = server->Url("rfc2217");
    } else {
        // Takes the request and hangs up.
        server = std::make_unique<OneShotServer>([](int fd) { ReadFor(fd, 300); });
        port = server->Url("tcp");
    }
    QElapsedTimer timer;
    timer.start();
    const Run r = Ctl({"--port", port, "--address", "1", "version"});
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(text), qPrintable(r.err));
    QVERIFY2(r.err.contains(port), qPrintable(r.err));
    QVERIFY2(elapsed < kFailureBoundMs, qPrintable(QString::number(elapsed)));
}

void TestNetLine::serverRefusesSettings_data() {
    using C = krn::platform::TelnetCodec;
    QTest::addColumn<QByteArray>("answer");  // what the server says to the client's greeting
    const QByteArray accept = Bytes({C::kIac, C::kDo, C::kOptionComPort});
    QByteArray noParity = accept;
    for (const QByteArray& sub : {Bytes({101, 0x00, 0x00, 0x25, 0x80}), Bytes({102, 8}),
                                  Bytes({103, C::kParityNone}), Bytes({104, 1}), Bytes({105, 1})}) {
        noParity += Bytes({C::kIac, C::kSb, C::kOptionComPort});
        noParity += sub;
        noParity += Bytes({C::kIac, C::kSe});
    }
    QTest::newRow("no com-port control") << Bytes({C::kIac, C::kDont, C::kOptionComPort});
    QTest::newRow("no even parity") << noParity;
    QTest::newRow("no answer to the settings") << accept;
}

// A device server that refuses com-port control or the line settings: the line does not open,
// and the reason is said.
void TestNetLine::serverRefusesSettings() {
    QFETCH(QByteArray, answer);
    OneShotServer server([answer](int fd) {
        ReadFor(fd, 200);
        Send(fd, answer);
        ReadFor(fd, 4000);
    });
    QElapsedTimer timer;
    timer.start();
    const Run r = Ctl({"--port", server.Url("rfc2217"), "version"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(QStringLiteral("が通信条件の設定（RFC 2217）を受け付けません。")),
             qPrintable(r.err));
    QVERIFY(timer.elapsed() < kFailureBoundMs);
}

// krnt20ctl ports lists the network ports mapped in [Ports] besides the serial devices.
void TestNetLine::portsListsNetworkPorts() {
    krn::SavePortDevice(QStringLiteral("COM3"), QStringLiteral("tcp://10.0.0.5:4001"));
    krn::SavePortDevice(QStringLiteral("COM4"), QStringLiteral("rfc2217://server:4002"));
    krn::SavePortDevice(QStringLiteral("COM5"), QStringLiteral("/dev/ttyUSB7"));
    const Run r = Ctl({"ports"});
    krn::SavePortDevice(QStringLiteral("COM3"), QString());
    krn::SavePortDevice(QStringLiteral("COM4"), QString());
    krn::SavePortDevice(QStringLiteral("COM5"), QString());
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(QStringLiteral("tcp://10.0.0.5:4001\tCOM3\tnet\t-")),
             qPrintable(r.out));
    QVERIFY2(lines.contains(QStringLiteral("rfc2217://server:4002\tCOM4\tnet\t-")),
             qPrintable(r.out));
    QVERIFY2(!r.out.contains(QStringLiteral("ttyUSB7")), qPrintable(r.out));
}

QTEST_GUILESS_MAIN(TestNetLine)
#include "tst_netline.moc"
