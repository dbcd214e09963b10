// A full read (the parameter block, then the 31 points, as "read" does) from the virtual
// controller, over the same pseudo-terminal three ways in one run, turn about:
//   direct        the program opens the pty itself;
//   sim tcp       the controller's own TCP port (krnt20-sim --listen);
//   ser2net raw   a real device server (ser2net, a child process) on the pty, raw TCP;
//   ser2net 2217  the same with RFC 2217 (the line settings negotiated at each opening).
// Each read opens the line (connecting and negotiating included) and closes it again, as one
// krnt20ctl read does. Prints median, fastest and slowest per way and each way's median against
// the direct one. Without ser2net installed its rows are left out.
// Then the same with the wire time of 9600 bit/s and the controller's COMMTIMING emulated, as on
// a real bus, with a sixth of the reads.
// Usage: bench_net [--reads N] (default 30 per way)
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "data/krnt20doc.h"
#include "link/commlink.h"
#include "session/headlessframe.h"
#include "virtualbus.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using Transfer = krn::CKrnT20Doc::Transfer;
using Outcome = krn::CKrnT20Doc::TransferOutcome;

constexpr int kAddress = 1;
constexpr int kNewDocumentType = 111;

class NullSink : public krn::IMessageSink {
public:
    void Post(int, std::intptr_t) override {}
};

quint16 FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool Accepts(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// ser2net on `pty`, raw at `raw` and RFC 2217 at `rfc`; stopped when it goes.
class Ser2net {
public:
    bool Start(const QString& pty, quint16 raw, quint16 rfc, const QString& dir) {
        const QString program = QStandardPaths::findExecutable(
            QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (program.isEmpty()) {
            return false;
        }
        const QString config = dir + QStringLiteral("/ser2net.yaml");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) {
            return false;
        }
        f.write(QStringLiteral("%YAML 1.1\n---\n"
                               "connection: &raw\n  accepter: tcp,127.0.0.1,%1\n"
                               "  connector: serialdev,%3,9600e81,local\n"
                               "  options:\n    kickolduser: true\n    chardelay: false\n"
                               "connection: &rfc\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                               "  connector: serialdev,%3,9600e81,local\n"
                               "  options:\n    kickolduser: true\n    chardelay: false\n")
                    .arg(raw)
                    .arg(rfc)
                    .arg(pty)
                    .toUtf8());
        f.close();
        const std::string path = program.toStdString();
        const std::string file = config.toStdString();
        std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("-n"),
                                const_cast<char*>("-u"),         const_cast<char*>("-c"),
                                const_cast<char*>(file.c_str()), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return false;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!(Accepts(raw) && Accepts(rfc))) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    ~Ser2net() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

struct Way {
    const char* name;
    QString port;
    std::vector<double> ms;
    std::vector<double> openMs;  // of those, opening the line (connecting, negotiating)
};

double lastOpenMs = 0;  // the opening of the last full read

// One full read through `port`, opening and closing the line; the time in ms, or -1 on failure.
double FullReadOnce(const QString& port, bool sayWhy) {
    NullSink sink;
    krn::CCommLink link(&sink);
    krn::LinkSettings settings;
    settings.address = kAddress;
    link.SetSettings(settings);
    link.SetPortName(port);
    krn::CHeadlessFrame frame(link);
    krn::CKrnT20Doc doc;
    doc.OnNewDocument(kNewDocumentType);
    doc.AttachFrame(&frame, nullptr);
    const auto start = Clock::now();
    if (!link.OpenLink()) {
        if (!sayWhy) {
            return -1;
        }
        std::fprintf(stderr, "bench_net: %s: %s\n", qPrintable(port),
                     qPrintable(link.LastOpenFailureText() + u' ' + link.LastOpenError()));
        return -1;
    }
    lastOpenMs = Millis(Clock::now() - start).count();
    const bool ok = doc.RunTransferCommand(Transfer::ParamRead) == Outcome::Done &&
                    doc.RunTransferCommand(Transfer::PointRead) == Outcome::Done;
    link.CloseLink();
    const double ms = Millis(Clock::now() - start).count();
    doc.AttachFrame(nullptr, nullptr);
    return ok ? ms : -1;
}

// A device server lets its serial port go a moment after a client left; until then it turns the
// next client away. The turned-away tries are counted, not timed.
int turnedAway = 0;

// One full read through `port`, opening and closing the line; the time in ms, or -1 on failure.
double FullRead(const QString& port) {
    constexpr int kTries = 50;
    for (int i = 1; i < kTries; ++i) {
        if (const double ms = FullReadOnce(port, false); ms >= 0) {
            return ms;
        }
        ++turnedAway;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FullReadOnce(port, true);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The four ways on one bus, `reads` times each, turn about; prints the table. False on failure.
bool RunWays(bool realtime, int reads, const QString& dir) {
    krnsim::BusOptions options;
    options.listen = "127.0.0.1:0";
    options.recordFrames = false;
    options.realtime = realtime;
    krnsim::VirtualBus bus(options);
    bus.AddController(kAddress);
    std::string error;
    if (!bus.Start(&error)) {
        std::fprintf(stderr, "bench_net: %s\n", error.c_str());
        return false;
    }
    const QString pty = QString::fromStdString(bus.SlavePath());
    std::vector<Way> ways{
        {"direct", pty, {}, {}},
        {"sim tcp", "tcp://" + QString::fromStdString(bus.ListenAddress()), {}, {}}};
    Ser2net ser2net;
    const quint16 raw = FreePort();
    const quint16 rfc = FreePort();
    if (ser2net.Start(pty, raw, rfc, dir)) {
        ways.push_back({"ser2net raw", QStringLiteral("tcp://127.0.0.1:%1").arg(raw), {}, {}});
        ways.push_back({"ser2net 2217", QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfc), {}, {}});
    } else {
        std::printf("ser2net is not installed or did not start: its rows are left out\n");
    }
    for (Way& way : ways) {
        FullRead(way.port);  // warm up: the first opening of each way
    }
    for (int i = 0; i < reads; ++i) {
        for (Way& way : ways) {
            const double ms = FullRead(way.port);
            if (ms < 0) {
                std::fprintf(stderr, "bench_net: a read through %s failed\n", way.name);
                return false;
            }
            way.ms.push_back(ms);
            way.openMs.push_back(lastOpenMs);
        }
    }
    std::printf("\nfull read (parameters + 31 points, open to close), %d reads per way, %s\n",
                reads,
                realtime ? "wire time of 9600 bit/s and the controller's COMMTIMING emulated"
                         : "no wire time emulated (the pty's own speed)");
    std::printf("%-14s %10s %10s %10s %10s %10s\n", "way", "median ms", "fastest", "slowest",
                "vs direct", "open ms");
    const double direct = Median(ways.front().ms);
    for (const Way& way : ways) {
        const double median = Median(way.ms);
        std::printf("%-14s %10.2f %10.2f %10.2f %9.2fx %10.2f\n", way.name, median,
                    *std::min_element(way.ms.begin(), way.ms.end()),
                    *std::max_element(way.ms.begin(), way.ms.end()), median / direct,
                    Median(way.openMs));
    }
    if (turnedAway > 0) {
        std::printf(
            "(ser2net turned a new connection away %d times while it let its port go; "
            "those tries are not timed)\n",
            turnedAway);
        turnedAway = 0;
    }
    std::fflush(stdout);
    bus.Stop();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int reads = 30;
    if (argc == 3 && std::string(argv[1]) == "--reads") {
        reads = std::max(1, std::atoi(argv[2]));
    }
    QTemporaryDir dir;
    if (!RunWays(false, reads, dir.path())) {
        return 1;
    }
    // Wire time makes a read last about a second: fewer of them.
    return RunWays(true, std::max(1, reads / 6), dir.path()) ? 0 : 1;
}
