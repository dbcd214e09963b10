// Figures of the traffic monitor window with a full table (run on the offscreen platform unless a
// display is set):
//   1. taking a batch of 100 frames (one tick's worth of a busy bus) while the table fills up to
//      its 10,000 rows, and once it is full and every batch pushes the oldest rows out;
//   2. the same with the address filter on;
//   3. painting the window with 10,000 rows.
// Usage: bench_traffic
#include <QApplication>
#include <QSortFilterProxyModel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "link/commands.h"
#include "link/commlink.h"
#include "operation/trafficmodel.h"
#include "operation/trafficmonitordlg.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr int kBatch = 100;

// A poll cycle's four frames over and over, at addresses 1 and 2.
std::vector<krn::FrameEvent> Batch(std::int64_t* now) {
    std::vector<krn::FrameEvent> frames(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        krn::FrameEvent& f = frames[static_cast<std::size_t>(i)];
        f.timeUs = (*now += 150);
        f.address = static_cast<std::uint8_t>(1 + (i / 4) % 2);
        f.command = i % 4 < 2 ? krn::CMD_IO_STATE : krn::CMD_POSITION;
        f.poll = true;
        f.direction = i % 2 == 0 ? krn::FrameDirection::Sent : krn::FrameDirection::Received;
        if (f.direction == krn::FrameDirection::Sent) {
            f.bytes = {4, f.address, f.command,
                       static_cast<std::uint8_t>(4 + f.address + f.command)};
            f.length = 4;
        } else {
            f.elapsedUs = 120;
            f.replySize = 8;
            f.bytes = {
                7, f.address, 0, 0x21, 0, 0x05, static_cast<std::uint8_t>(7 + f.address + 0x26)};
            f.length = 7;
        }
    }
    return frames;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Worst(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

struct Times {
    std::vector<double> take;   // Accept: statistics, words, model, filter, scrolling
    std::vector<double> paint;  // the repaint that follows
};

Times Take(krn::CTrafficMonitorDlg& dlg, int batches, std::int64_t* now) {
    Times times;
    for (int b = 0; b < batches; ++b) {
        const std::vector<krn::FrameEvent> frames = Batch(now);
        const auto start = Clock::now();
        dlg.Accept(frames);
        const auto taken = Clock::now();
        QCoreApplication::processEvents();
        times.take.push_back(Micros(taken - start).count());
        times.paint.push_back(Micros(Clock::now() - taken).count());
    }
    return times;
}

void Print(const char* what, const Times& t) {
    std::printf("   %-26s take median %7.0f us worst %7.0f us, repaint median %7.0f us\n", what,
                Median(t.take), Worst(t.take), Median(t.paint));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    krn::CCommLink link(nullptr);
    auto* dlg = new krn::CTrafficMonitorDlg(link);
    dlg->show();
    std::int64_t now = dlg->OriginUs();
    const int fill = krn::CTrafficModel::kMaxRows / kBatch;

    std::printf("1. a batch of %d frames into the table\n", kBatch);
    Print("filling up to 10,000 rows", Take(*dlg, fill, &now));
    Print("table full", Take(*dlg, 200, &now));
    dlg->SetAddressFilter(2);
    std::printf("2. with the address filter (%d of %d rows listed)\n", dlg->Listed()->rowCount(),
                dlg->Model()->rowCount());
    Print("table full, filtered", Take(*dlg, 200, &now));
    dlg->SetAddressFilter(krn::CTrafficMonitorDlg::kAllAddresses);

    std::vector<double> paints;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        dlg->grab();
        paints.push_back(Micros(Clock::now() - start).count());
    }
    std::printf("3. painting the window      median %8.0f us   worst %8.0f us\n", Median(paints),
                Worst(paints));
    delete dlg;
    return 0;
}
