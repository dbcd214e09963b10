// What continuous polling costs the user's programs: `krnt20ctl monitor`, and the desktop program
// with the I/O monitor open, each polling a virtual controller for a while. The controller is
// krnt20-sim in another process, so that its own work is not counted; it answers once as fast as
// a pseudo-terminal carries the bytes (the most polls a second the programs can make) and once in
// real time at 9600 bit/s (what a controller on the wire allows). The figures are CPU time per
// second of wall time, user and system together, as `ps` shows it.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/default/bin/bench_polling [SECONDS]
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/childfrm.h"
#include "app/dlgbarchild.h"
#include "apptestkit.h"
#include "benchdesktop.h"
#include "childprocess.h"
#include "link/messages.h"
#include "operation/monitordlg.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

using namespace krn;
using namespace krn::test;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<benchkit::ChildProcess> StartSim(const QString& bin, const QString& link,
                                                 bool realtime) {
    auto sim = benchkit::StartSim(
        bin + QStringLiteral("/krnt20-sim"), link, 0,
        realtime ? std::vector<std::string>{"--realtime"} : std::vector<std::string>{}, true);
    if (!sim) {
        std::printf("  krnt20-sim did not start\n");
    }
    return sim;
}

// Counts the status messages that reach the window: one per poll cycle.
class PollCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (static_cast<int>(event->type()) == UM_STATUS) {
            polls_.fetch_add(1, std::memory_order_relaxed);
        }
        return QObject::eventFilter(watched, event);
    }
    long Polls() const { return polls_.load(std::memory_order_relaxed); }

private:
    std::atomic<long> polls_{0};
};

void MonitorCommand(const QString& bin, const QString& link, int seconds) {
    const auto wall0 = Clock::now();
    benchkit::ChildProcess monitor(
        {QString(bin + QStringLiteral("/krnt20ctl")).toStdString(), "--port", link.toStdString(),
         "--address", "0", "monitor", "--seconds", std::to_string(seconds)},
        true);
    const double cpu = monitor.Wait();
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf("   krnt20ctl monitor            %6.2f %% of one core\n", 100.0 * cpu / wall);
}

void DesktopMonitor(const QString& link, int seconds) {
    benchkit::BenchDesktop desktop(link);
    auto* button = FindControl<QPushButton>(desktop.window->Bar(), ids::IDC_BAR_IO_MONITOR);
    if (button == nullptr || !button->isEnabled()) {
        std::printf("   desktop: the I/O monitor cannot be opened\n");
        return;
    }
    PollCounter counter;
    qApp->installEventFilter(&counter);
    button->click();
    // Polling settles first: the figures are of the monitor running, not of its opening.
    QTest::qWait(1000);
    const long polls0 = counter.Polls();
    const double cpu0 = benchkit::OwnCpuSeconds();
    const auto wall0 = Clock::now();
    // The program's own event loop, as it runs for the user (QTest::qWait would wake every 10 ms
    // on its own and count that too).
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double cpu = benchkit::OwnCpuSeconds() - cpu0;
    const long polls = counter.Polls() - polls0;
    std::printf("   desktop with the I/O monitor %6.2f %% of one core, %.0f polls/s\n",
                100.0 * cpu / wall, static_cast<double>(polls) / wall);
    if (QPointer<CMonitorDlg> monitor = desktop.frame->Connection()->Monitor()) {
        if (auto* close = FindControl<QPushButton>(monitor, ids::IDC_MON_CLOSE)) {
            close->click();
        }
    }
    qApp->removeEventFilter(&counter);
    QTest::qWait(100);
}

}  // namespace

int main(int argc, char** argv) {
    // The settings and the write history of this run stay in a folder of its own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString bin = QCoreApplication::applicationDirPath();
    const QString link = home.filePath(QStringLiteral("ttyKRN"));
    std::printf("CPU of continuous polling, %d s each\n", seconds);
    for (const bool realtime : {false, true}) {
        std::printf("%s\n", realtime ? "the controller in real time at 9600 bit/s:"
                                     : "the controller as fast as a pseudo-terminal answers:");
        {
            auto sim = StartSim(bin, link, realtime);
            if (!sim) {
                return 1;
            }
            MonitorCommand(bin, link, seconds);
        }
        {
            auto sim = StartSim(bin, link, realtime);
            if (!sim) {
                return 1;
            }
            DesktopMonitor(link, seconds);
        }
        std::fflush(stdout);
    }
    return 0;
}
