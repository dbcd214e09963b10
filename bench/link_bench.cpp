// Figures of the controller link against the virtual controller (krnt20-sim, run as a child
// process so that the CPU figures are the link's own):
//   1. request overhead: one Request(CMD_POSITION), median and 99th percentile, next to the floor
//      of a bare write and poll-read of the same frames on the same pseudo-terminal; then the same
//      request with a frame observer (a queue drained by a thread of its own, as the trace and the
//      traffic monitor use it) next to one without;
//   2. cost of waiting: CPU time per second of wall time while a request waits on a silent
//      address, while the link is open and idle, and while it polls continuously;
//   3. memory: resident size after 1,000 and after 100,000 requests;
//   4. real time: reading the parameter block at 38400 bit/s with wire time and the controller's
//      COMMTIMING emulated, next to the physical floor.
// Usage: bench_link [--requests N] (N for the memory figure, default 100000)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "link/commands.h"
#include "link/commlink.h"
#include "link/framequeue.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;
using namespace std::chrono_literals;

constexpr int kAddress = 1;
constexpr int kSilentAddress = 9;  // no controller answers there
constexpr int kOverheadSamples = 3000;
constexpr int kCommTimingMs = 20;
constexpr int kBitsPerByte = 11;  // start, 8 data, parity, stop

// A sink that only counts, so that posting costs next to nothing.
class CountingSink : public krn::IMessageSink {
public:
    void Post(int message, std::intptr_t) override {
        if (message == krn::UM_STATUS) {
            ++polls_;
        }
    }
    long Polls() const { return polls_.load(); }

private:
    std::atomic<long> polls_{0};
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

void Configure(krn::CCommLink& link, const QString& port, int baud, int rxTimeoutMs, int retryMax) {
    krn::LinkSettings s;
    s.baud = baud == 9600 ? 0 : 1;
    s.rxTimeout = rxTimeoutMs;
    s.retryMax = retryMax;
    s.resendMax = 0;
    s.cmdWait = 0;
    s.enableWait = 0;
    s.address = kAddress;
    link.SetSettings(s);
    link.SetPortName(port);
    link.SetPolling(false);
}

int PositionRequest(krn::CCommLink& link) {
    std::uint8_t reply[krn::kPositionLength + krn::kFrameOverhead];
    return link.Request(krn::CMD_POSITION, nullptr, 0, reply, krn::kPositionLength);
}

// The floor: the same request and reply, written and read by hand on a raw descriptor of the
// same pseudo-terminal.
class BareLine {
public:
    explicit BareLine(const QString& port)
        : fd_(::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (fd_ >= 0) {
            termios tio{};
            ::tcgetattr(fd_, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~BareLine() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    BareLine(const BareLine&) = delete;
    BareLine& operator=(const BareLine&) = delete;
    bool IsOpen() const { return fd_ >= 0; }

    // One round trip in microseconds; negative when the reply did not come.
    double RoundTrip() {
        std::uint8_t request[4] = {4, kAddress, krn::CMD_POSITION, 0};
        request[3] = static_cast<std::uint8_t>(request[0] + request[1] + request[2]);
        std::uint8_t reply[64];
        const auto start = Clock::now();
        if (::write(fd_, request, sizeof request) != static_cast<ssize_t>(sizeof request)) {
            return -1;
        }
        int have = 0;
        int need = 1;
        while (have < need) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 1000) <= 0) {
                return -1;
            }
            const ssize_t n =
                ::read(fd_, reply + have, sizeof reply - static_cast<std::size_t>(have));
            if (n > 0) {
                have += static_cast<int>(n);
                need = reply[0];
            }
        }
        return Micros(Clock::now() - start).count();
    }

private:
    int fd_;
};

// One request through the link, in microseconds; negative when it failed.
double RequestTime(krn::CCommLink& link) {
    const auto start = Clock::now();
    if (PositionRequest(link) != krn::kLinkOk) {
        return -1;
    }
    return Micros(Clock::now() - start).count();
}

std::vector<double> RequestTimes(krn::CCommLink& link, int samples) {
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        const double t = RequestTime(link);
        if (t < 0) {
            std::printf("  request failed\n");
            break;
        }
        out.push_back(t);
    }
    return out;
}

void RequestOverhead(const QString& port) {
    CountingSink sink;
    krn::CCommLink link(&sink);
    Configure(link, port, 9600, 1000, 0);
    // The floor and the request take turns sample by sample, so that both see the same machine:
    // the floor itself moves by a factor of several with what the machine does meanwhile. The
    // two use descriptors of their own on the same line, one at a time (the link's thread keeps
    // off the line while requests come in a row).
    BareLine bare(port);
    if (!bare.IsOpen() || !link.OpenLink()) {
        std::printf("  cannot open %s\n", qPrintable(port));
        return;
    }
    constexpr int kWarmUp = 200;
    std::vector<double> floor;
    std::vector<double> request;
    for (int i = 0; i < kOverheadSamples + kWarmUp; ++i) {
        const double r = RequestTime(link);
        const double f = bare.RoundTrip();
        if (r < 0 || f < 0) {
            std::printf("  request failed\n");
            break;
        }
        if (i >= kWarmUp) {
            request.push_back(r);
            floor.push_back(f);
        }
    }
    link.CloseLink();
    if (floor.empty() || request.empty()) {
        std::printf("  no samples\n");
        return;
    }
    const double floorMedian = Percentile(floor, 0.5);
    const double requestMedian = Percentile(request, 0.5);
    std::printf("1. request overhead, CMD_POSITION, %zu samples each\n", request.size());
    std::printf("   floor (bare write + poll-read)  median %8.1f us   p99 %8.1f us\n", floorMedian,
                Percentile(floor, 0.99));
    std::printf("   Request                         median %8.1f us   p99 %8.1f us\n",
                requestMedian, Percentile(request, 0.99));
    std::printf("   ratio of medians %.2f (goal <= 1.50)\n", requestMedian / floorMedian);
}

// A reader that empties the queue as the trace of krnt20ctl does.
class QueueReader {
public:
    explicit QueueReader(krn::CFrameQueue& queue)
        : queue_(queue), thread_([this] {
              std::vector<krn::FrameEvent> frames;
              while (!stop_.load()) {
                  queue_.WaitForFrames(Clock::now() + 50ms);
                  frames.clear();
                  queue_.Take(&frames);
              }
          }) {}
    ~QueueReader() {
        stop_.store(true);
        queue_.Wake();
        thread_.join();
    }

private:
    krn::CFrameQueue& queue_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void ObserverOverhead(const QString& port) {
    CountingSink sink;
    krn::CCommLink link(&sink);
    Configure(link, port, 9600, 1000, 0);
    krn::CFrameQueue queue;
    std::vector<double> bare;
    std::vector<double> observed;
    {
        QueueReader reader(queue);
        if (!link.OpenLink()) {
            return;
        }
        RequestTimes(link, 50);
        for (int block = 0; block < 6; ++block) {
            const bool withObserver = block % 2 == 1;
            link.SetFrameObserver(withObserver ? &queue : nullptr);
            const std::vector<double> r = RequestTimes(link, kOverheadSamples / 3);
            (withObserver ? observed : bare)
                .insert((withObserver ? observed : bare).end(), r.begin(), r.end());
        }
        link.SetFrameObserver(nullptr);
        link.CloseLink();
    }
    if (bare.empty() || observed.empty()) {
        return;
    }
    std::printf("   without an observer             median %8.1f us   p99 %8.1f us\n",
                Percentile(bare, 0.5), Percentile(bare, 0.99));
    std::printf("   with a frame queue observing    median %8.1f us   p99 %8.1f us\n",
                Percentile(observed, 0.5), Percentile(observed, 0.99));
    std::printf("   %zu frames handed over, %llu dropped (queue of %zu)\n", observed.size() * 2,
                static_cast<unsigned long long>(queue.Dropped()), queue.Capacity());
}

void CostOfWaiting(const QString& port) {
    CountingSink sink;
    krn::CCommLink link(&sink);
    Configure(link, port, 9600, 1000, 0);
    link.SetAddress(kSilentAddress);
    if (!link.OpenLink()) {
        return;
    }
    std::printf("2. cost of waiting (CPU time per second of wall time, whole process)\n");
    constexpr int kSilentRequests = 4;
    double cpu0 = benchkit::OwnCpuSeconds();
    auto wall0 = Clock::now();
    for (int i = 0; i < kSilentRequests; ++i) {
        PositionRequest(link);
    }
    double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf("   Request waiting on a silent address  %6.3f %% of one core (%d x 1 s)\n",
                100.0 * (benchkit::OwnCpuSeconds() - cpu0) / wall, kSilentRequests);

    cpu0 = benchkit::OwnCpuSeconds();
    wall0 = Clock::now();
    std::this_thread::sleep_for(3s);
    wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf("   link open, polling off, idle         %6.3f %% of one core\n",
                100.0 * (benchkit::OwnCpuSeconds() - cpu0) / wall);

    link.SetAddress(kAddress);
    const long polls0 = sink.Polls();
    cpu0 = benchkit::OwnCpuSeconds();
    wall0 = Clock::now();
    link.SetPolling(true);
    std::this_thread::sleep_for(3s);
    link.SetPolling(false);
    wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf("   polling continuously                 %6.3f %% of one core, %.0f cycles/s\n",
                100.0 * (benchkit::OwnCpuSeconds() - cpu0) / wall,
                static_cast<double>(sink.Polls() - polls0) / wall);
    link.CloseLink();
}

void Memory(const QString& port, int requests) {
    CountingSink sink;
    krn::CCommLink link(&sink);
    Configure(link, port, 9600, 1000, 0);
    if (!link.OpenLink()) {
        return;
    }
    int done = 0;
    long after1000 = 0;
    for (; done < requests; ++done) {
        if (PositionRequest(link) != krn::kLinkOk) {
            break;
        }
        if (done + 1 == 1000) {
            after1000 = ResidentKiB();
        }
    }
    std::printf("3. memory: resident %ld KiB after 1,000 requests, %ld KiB after %d\n", after1000,
                ResidentKiB(), done);
    link.CloseLink();
}

void RealTime(const QString& port) {
    CountingSink sink;
    krn::CCommLink link(&sink);
    Configure(link, port, 38400, 1000, 0);
    if (!link.OpenLink()) {
        return;
    }
    // COMMTIMING (parameter 21) at least as large as EnableWait.
    const std::uint8_t write[3] = {21, kCommTimingMs, 0};
    std::uint8_t ack[krn::kFrameOverhead];
    if (link.Request(krn::CMD_WRITE_PARAM, write, 3, ack, 0) != krn::kLinkOk) {
        std::printf("4. real time: cannot set COMMTIMING\n");
        return;
    }
    std::vector<double> times;
    std::uint8_t reply[krn::kParamBlockLength + krn::kFrameOverhead];
    for (int i = 0; i < 40; ++i) {
        const auto start = Clock::now();
        if (link.Request(krn::CMD_READ_PARAMS, nullptr, 0, reply, krn::kParamBlockLength) !=
            krn::kLinkOk) {
            break;
        }
        times.push_back(Micros(Clock::now() - start).count());
    }
    link.CloseLink();
    if (times.empty()) {
        return;
    }
    const double wireUs = 1e6 * kBitsPerByte / 38400.0;
    const double floorUs =
        4 * wireUs + kCommTimingMs * 1000.0 + (krn::kParamBlockLength + 4) * wireUs;
    const double median = Percentile(times, 0.5);
    std::printf("4. real time, 38400 bit/s, COMMTIMING %d ms, read of the parameter block\n",
                kCommTimingMs);
    std::printf("   floor %.2f ms (wire 4 bytes + COMMTIMING + wire 68 bytes)\n", floorUs / 1000);
    std::printf("   Request median %.2f ms, p99 %.2f ms, ratio %.3f (goal <= 1.05)\n",
                median / 1000, Percentile(times, 0.99) / 1000, median / floorUs);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int requests = 100000;
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--requests")) {
        requests = std::max(1000, args[2].toInt());
    }
    const QString sim = QCoreApplication::applicationDirPath() + QStringLiteral("/krnt20-sim");
    QTemporaryDir dir;
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("load average at start: %s, %u cores\n", load.c_str(),
                std::thread::hardware_concurrency());
    {
        const QString port = dir.filePath(QStringLiteral("port"));
        const auto child = benchkit::StartSim(sim, port, kAddress);
        if (!child) {
            std::printf("krnt20-sim did not start (%s)\n", qPrintable(sim));
            return 1;
        }
        RequestOverhead(port);
        ObserverOverhead(port);
        CostOfWaiting(port);
        Memory(port, requests);
    }
    {
        const QString port = dir.filePath(QStringLiteral("port-rt"));
        const auto child =
            benchkit::StartSim(sim, port, kAddress, {"--realtime", "--baud", "38400"});
        if (!child) {
            return 1;
        }
        RealTime(port);
    }
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("load average at end: %s\n", load.c_str());
    return 0;
}
