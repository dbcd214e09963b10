// What the write history costs a write: the time of a parameter write and of a point write to the
// virtual controller in real time (wire time of every byte and the controller's reply delay
// emulated) at 9600 and 38400 bit/s, without and with the snapshot before it (one read of what the
// write replaces, and the store's two files). Median of a few runs each.
// Usage: bench_snapshot [--runs N] (default 5)
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "data/krnt20doc.h"
#include "data/snapshotkeep.h"
#include "link/commlink.h"
#include "session/headlessframe.h"
#include "virtualbus.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kAddress = 1;

class NullSink : public krn::IMessageSink {
public:
    void Post(int, std::intptr_t) override {}
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs"));
        at > 0 && at + 1 < args.size()) {
        runs = std::max(1, args[at + 1].toInt());
    }
    QTemporaryDir store;
    krn::CSnapshotKeeper keeper{krn::SnapshotStore(store.path())};

    std::printf("write time, real time on the virtual controller, median of %d runs\n", runs);
    std::printf("%-6s %-11s %12s %12s %12s\n", "bit/s", "write", "plain (s)", "kept (s)",
                "added (s)");
    for (const int baud : {9600, 38400}) {
        krnsim::BusOptions options;
        options.baud = baud;
        options.realtime = true;
        options.recordFrames = false;
        krnsim::VirtualBus bus(options);
        bus.AddController(kAddress);
        std::string error;
        if (!bus.Start(&error)) {
            std::fprintf(stderr, "virtual bus: %s\n", error.c_str());
            return 1;
        }
        NullSink sink;
        krn::CCommLink link(&sink);
        krn::LinkSettings settings;
        settings.address = kAddress;
        settings.baud = baud == 9600 ? 0 : 1;
        settings.enableWait = 0;
        link.SetSettings(settings);
        link.SetPortName(QString::fromStdString(bus.SlavePath()));
        krn::CHeadlessFrame frame(link);
        krn::CKrnT20Doc doc;
        doc.OnNewDocument(111);
        doc.AttachFrame(&frame, nullptr);

        const std::pair<const char*, std::function<int()>> writes[] = {
            {"parameters", [&doc] { return doc.WriteParameters(); }},
            {"points", [&doc] { return doc.WritePoints(); }},
        };
        for (const auto& [name, write] : writes) {
            double medians[2] = {0, 0};
            for (const bool kept : {false, true}) {
                frame.SetSnapshots(kept ? &keeper : nullptr);
                std::vector<double> times;
                for (int i = 0; i < runs; ++i) {
                    const auto start = Clock::now();
                    if (write() == 0) {
                        std::fprintf(stderr, "the %s write failed\n", name);
                        return 1;
                    }
                    times.push_back(Seconds(Clock::now() - start).count());
                }
                medians[kept ? 1 : 0] = Median(times);
            }
            std::printf("%-6d %-11s %12.3f %12.3f %12.3f\n", baud, name, medians[0], medians[1],
                        medians[1] - medians[0]);
            std::fflush(stdout);
        }
        doc.AttachFrame(nullptr, nullptr);
    }
    return 0;
}
