// How long the window's event loop stands still while the program talks to a controller: a timer
// ticks every 5 ms on the GUI thread and the longest gap between its ticks is the longest time the
// window could not repaint or take input. Measured for closing the I/O monitor while the controller
// is silent, "接続" at an address nobody answers, and a full point read at 9600 bit/s. The link
// runs with the program's default timings (receive timeout 1000 ms, three retries).
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/default/bin/bench_ui_stall
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "app/childfrm.h"
#include "app/dlgbarchild.h"
#include "apptestkit.h"
#include "operation/monitordlg.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

using namespace krn;
using namespace krn::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEmptyAddress = 5;

// The longest time between two ticks of a 5 ms timer on this thread.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        worst_ = {};
        started_ = last_ = Clock::now();
        timer_.start();
    }
    void Stop() {
        Tick();
        timer_.stop();
    }
    double WorstMs() const { return std::chrono::duration<double, std::milli>(worst_).count(); }
    double TotalMs() const {
        return std::chrono::duration<double, std::milli>(last_ - started_).count();
    }

private:
    void Tick() {
        const auto now = Clock::now();
        worst_ = std::max(worst_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    Clock::time_point started_;
    Clock::time_point last_;
    Clock::duration worst_{};
};

// An application with one virtual controller on COM1 at address 0, wired at 9600 bit/s, and
// the link at its default timings.
struct Fixture {
    Fixture() {
        krnsim::BusOptions options;
        options.realtime = true;
        options.recordFrames = false;
        bus = std::make_unique<krnsim::VirtualBus>(options);
        bus->AddController(0);
        std::string error;
        if (!bus->Start(&error)) {
            qFatal("virtual bus: %s", error.c_str());
        }
        app = std::make_unique<CKrnT20App>(&prompts, &choices);
        frame = app->CreateMainFrame(false);
        session = app->Session();
        session->SetPortDevice(QStringLiteral("COM1"), QString::fromStdString(bus->SlavePath()));
        LinkSettings settings;    // the defaults
        settings.enableWait = 0;  // a pseudo-terminal has no RTS to hold
        session->ApplySettings(settings, {});
        choices.startup = [](int*) { return StartupChoice::NewFile; };
        choices.selectType = [](qint32* code) {
            *code = 111;
            return true;
        };
        app->OnFileNew();
        session->SetDetectedState(CControllerSession::kDetected);
        window = frame->ActiveChildFrame();
    }
    ~Fixture() {
        app.reset();
        bus->Stop();
    }
    void Press(QWidget* parent, int id) {
        if (auto* button = FindControl<QPushButton>(parent, id); button && button->isEnabled()) {
            button->click();
        } else {
            qFatal("control %d cannot be pressed", id);
        }
    }

    ScriptedPrompts prompts;
    ScriptedChoices choices;
    std::unique_ptr<krnsim::VirtualBus> bus;
    std::unique_ptr<CKrnT20App> app;
    CMainFrame* frame = nullptr;
    CControllerSession* session = nullptr;
    CChildFrame* window = nullptr;
};

// Runs `act` from the event loop and lets the loop run `settleMs` after it; prints the figures.
void Measure(const char* what, const std::function<void()>& act, int settleMs = 200) {
    StallMeter meter;
    meter.Start();
    QTimer::singleShot(0, act);
    QTest::qWait(settleMs);
    meter.Stop();
    std::printf("%-44s longest stall %8.1f ms   (measured over %.0f ms)\n", what, meter.WorstMs(),
                meter.TotalMs());
    std::fflush(stdout);
}

void CloseMonitorWithSilentController() {
    Fixture f;
    f.Press(f.window->Bar(), ids::IDC_BAR_IO_MONITOR);
    QPointer<CMonitorDlg> monitor = f.frame->Connection()->Monitor();
    if (monitor == nullptr) {
        qFatal("the I/O monitor did not open");
    }
    QTest::qWait(300);  // polling runs
    f.bus->At(0)->SetFault(krnsim::Fault::Silence, -1);
    QTest::qWait(300);  // a poll now waits for a reply that does not come
    Measure("closing the I/O monitor, controller silent",
            [&] { f.Press(monitor, ids::IDC_MON_CLOSE); });
}

void ConnectAtEmptyAddress() {
    Fixture f;
    f.session->SetAddress(kEmptyAddress);
    f.choices.noResponse = [](int*) { return NoResponseChoice::Cancel; };
    Measure("\"接続\" at an address nobody answers",
            [&] { f.Press(f.window->Bar(), ids::IDC_BAR_DETECT); });
}

void FullPointRead() {
    Fixture f;
    Measure("point read, 31 points at 9600 bit/s",
            [&] { f.Press(f.window->Bar(), ids::IDC_BAR_POINT_READ); });
    std::printf("    %s\n", qPrintable(f.prompts.seen.join(QStringLiteral(" / "))));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ClearSavedSettings();
    CloseMonitorWithSilentController();
    ConnectAtEmptyAddress();
    FullPointRead();
    return 0;
}
