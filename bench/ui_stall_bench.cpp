// How long the window's event loop stands still while the program talks to a controller: a timer
// ticks every 5 ms on the GUI thread and the longest gap between its ticks is the longest time the
// window could not repaint or take input. Every command that talks to the controller is measured
// twice: with the controller silent (a cable pulled; the link at the program's default timings,
// receive timeout 1000 ms and three retries, so that each request waits 4 s for nothing), and
// with it answering in real time at 9600 bit/s.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/default/bin/bench_ui_stall
// KRN_BENCH_ONLY=TEXT measures only the commands whose names contain TEXT.
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/childfrm.h"
#include "app/dlgbarchild.h"
#include "apptestkit.h"
#include "benchdesktop.h"
#include "operation/alarmhistdlg.h"
#include "operation/jogsetdlg.h"
#include "operation/monitordlg.h"
#include "operation/movedlg.h"
#include "operation/pointdlg.h"
#include "operation/systemdlg.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

using namespace krn;
using namespace krn::test;
using Clock = std::chrono::steady_clock;

namespace {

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

// The virtual bus the fixture's window talks to: one controller at address 0, wired at
// 9600 bit/s. Made before the window, stopped after it.
struct Bus {
    Bus() {
        krnsim::BusOptions options;
        options.realtime = true;
        options.recordFrames = false;
        bus = std::make_unique<krnsim::VirtualBus>(options);
        bus->AddController(0);
        std::string error;
        if (!bus->Start(&error)) {
            qFatal("virtual bus: %s", error.c_str());
        }
    }
    ~Bus() { bus->Stop(); }
    std::unique_ptr<krnsim::VirtualBus> bus;
};

// The desktop program with a new document, on COM1 wired to the bus.
struct Fixture : Bus, benchkit::BenchDesktop {
    Fixture() : BenchDesktop(QString::fromStdString(bus->SlavePath())) {
        choices.timingAdjustment = [](const TimingBounds&, TimingAdjustment*) { return true; };
    }
    void Press(QWidget* parent, int id) {
        if (auto* button = FindControl<QPushButton>(parent, id); button && button->isEnabled()) {
            button->click();
        } else {
            qFatal("control %d cannot be pressed", id);
        }
    }
};

// Runs `act` from the event loop and lets the loop run `settleMs` after it; the longest stall.
double Measure(const std::function<void()>& act, int settleMs = 200) {
    StallMeter meter;
    meter.Start();
    QTimer::singleShot(0, act);
    QTest::qWait(settleMs);
    meter.Stop();
    return meter.WorstMs();
}

// Runs `act` on the modal dialog of type D once it is shown, then closes it (its close box).
template <class D>
void OnDialog(const std::function<void(D*)>& act) {
    auto timer = std::make_shared<QTimer>();
    timer->setInterval(5);
    QObject::connect(timer.get(), &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        timer->stop();
        act(dialog);
        dialog->close();
    });
    timer->start();
}

void Click(QWidget* dialog, int id) {
    if (auto* button = FindControl<QPushButton>(dialog, id); button && button->isEnabled()) {
        button->click();
    }
}

// The hand on the mouse, as the window system delivers it.
void Hand(QWidget* widget, bool press) {
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    if (press) {
        QTest::mousePress(widget->window()->windowHandle(), Qt::LeftButton, {}, at);
    } else {
        QTest::mouseRelease(widget->window()->windowHandle(), Qt::LeftButton, {}, at);
    }
}

// One command of the table: `run` carries it out on the fixture; `silence` makes the controller
// fall silent, called by `run` when the command itself begins (after a dialog has opened).
struct Command {
    const char* name;
    std::function<void(Fixture&, const std::function<void()>& silence)> run;
};

void Bar(Fixture& f, int id, const std::function<void()>& silence) {
    silence();
    f.Press(f.window->Bar(), id);
}

// Opens the operation dialog of bar button `barId`, then runs `inside` on it with the controller
// silent from then on.
template <class D>
void InDialog(Fixture& f, int barId, const std::function<void()>& silence,
              const std::function<void(D*)>& inside) {
    OnDialog<D>([&f, silence, inside](D* dialog) {
        silence();
        inside(dialog);
        QTest::qWait(100);
    });
    f.Press(f.window->Bar(), barId);
}

std::vector<Command> Commands() {
    using Silence = const std::function<void()>&;
    return {
        {"パラメータ読出", [](Fixture& f, Silence s) { Bar(f, ids::IDC_BAR_PARAM_READ, s); }},
        {"パラメータ照合", [](Fixture& f, Silence s) { Bar(f, ids::IDC_BAR_PARAM_VERIFY, s); }},
        {"パラメータ書込", [](Fixture& f, Silence s) { Bar(f, ids::IDC_BAR_PARAM_WRITE, s); }},
        {"ポイント読出", [](Fixture& f, Silence s) { Bar(f, ids::IDC_BAR_POINT_READ, s); }},
        {"ポイント照合", [](Fixture& f, Silence s) { Bar(f, ids::IDC_BAR_POINT_VERIFY, s); }},
        {"ポイント書込", [](Fixture& f, Silence s) { Bar(f, ids::IDC_BAR_POINT_WRITE, s); }},
        {"接続", [](Fixture& f, Silence s) { Bar(f, ids::IDC_BAR_DETECT, s); }},
        {"I/Oモニタ open and close",
         [](Fixture& f, Silence s) {
             s();
             f.Press(f.window->Bar(), ids::IDC_BAR_IO_MONITOR);
             QTest::qWait(300);
             if (QPointer<CMonitorDlg> monitor = f.frame->Connection()->Monitor()) {
                 f.Press(monitor, ids::IDC_MON_CLOSE);
             }
         }},
        {"ポイント指定 opening",
         [](Fixture& f, Silence s) {
             s();
             OnDialog<CPointDlg>([](CPointDlg*) {});
             f.Press(f.window->Bar(), ids::IDC_BAR_POINT_MOVE);
         }},
        {"ポイント指定 GO",
         [](Fixture& f, Silence s) {
             InDialog<CPointDlg>(f, ids::IDC_BAR_POINT_MOVE, s,
                                 [](CPointDlg* d) { Click(d, ids::IDC_PM_GO); });
         }},
        {"ポイント指定 ORG",
         [](Fixture& f, Silence s) {
             InDialog<CPointDlg>(f, ids::IDC_BAR_POINT_MOVE, s,
                                 [](CPointDlg* d) { Click(d, ids::IDC_PM_ORIGIN); });
         }},
        {"ポイント指定 STOP",
         [](Fixture& f, Silence s) {
             InDialog<CPointDlg>(f, ids::IDC_BAR_POINT_MOVE, s,
                                 [](CPointDlg* d) { Click(d, ids::IDC_PM_STOP); });
         }},
        {"インチング servo",
         [](Fixture& f, Silence s) {
             InDialog<CJogSetDlg>(f, ids::IDC_BAR_INCHING, s,
                                  [](CJogSetDlg* d) { Click(d, ids::IDC_JOG_SERVO_OFF); });
         }},
        {"インチング jog press and release",
         [](Fixture& f, Silence s) {
             InDialog<CJogSetDlg>(f, ids::IDC_BAR_INCHING, s, [](CJogSetDlg* d) {
                 QWidget* jog = FindControl<QWidget>(d, ids::IDC_JOG_OPEN);
                 Hand(jog, true);
                 QTest::qWait(300);
                 Hand(jog, false);
             });
         }},
        {"連続運転 start and stop",
         [](Fixture& f, Silence s) {
             InDialog<CMoveDlg>(f, ids::IDC_BAR_CONTINUOUS, s, [](CMoveDlg* d) {
                 Click(d, ids::IDC_MV_GO);
                 QTest::qWait(300);
                 Click(d, ids::IDC_MV_STOP);
             });
         }},
        {"システム opening",
         [](Fixture& f, Silence s) {
             s();
             OnDialog<CSystemDlg>([](CSystemDlg*) {});
             f.Press(f.window->Bar(), ids::IDC_BAR_SYSTEM);
         }},
        {"ｱﾗｰﾑ履歴表示",
         [](Fixture& f, Silence s) {
             OnDialog<CAlarmHistoryDlg>([](CAlarmHistoryDlg*) {});
             InDialog<CSystemDlg>(f, ids::IDC_BAR_SYSTEM, s,
                                  [](CSystemDlg* d) { Click(d, ids::IDC_SYS_ALARM_HISTORY); });
         }},
        {"ﾎﾟｲﾝﾄﾃﾞｰﾀ初期化",
         [](Fixture& f, Silence s) {
             InDialog<CSystemDlg>(f, ids::IDC_BAR_SYSTEM, s,
                                  [](CSystemDlg* d) { Click(d, ids::IDC_SYS_INIT_POINTS); });
         }},
        {"ﾊﾟﾗﾒｰﾀ初期化",
         [](Fixture& f, Silence s) {
             InDialog<CSystemDlg>(f, ids::IDC_BAR_SYSTEM, s,
                                  [](CSystemDlg* d) { Click(d, ids::IDC_SYS_INIT_PARAMS); });
         }},
        {"調整 → 設定", [](Fixture& f, Silence s) { Bar(f, ids::IDC_BAR_TUNING, s); }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ClearSavedSettings();
    std::printf("%-40s %14s %14s\n", "command", "silent", "9600 bit/s");
    double worst = 0;
    const QByteArray only = qgetenv("KRN_BENCH_ONLY");
    for (const Command& command : Commands()) {
        if (!only.isEmpty() && !QByteArray(command.name).contains(only)) {
            continue;
        }
        double stall[2] = {};
        for (const bool silent : {true, false}) {
            Fixture f;
            const auto silence = [&f, silent] {
                if (silent) {
                    f.bus->At(0)->SetFault(krnsim::Fault::Silence, -1);
                }
            };
            stall[silent ? 0 : 1] = Measure([&] { command.run(f, silence); });
            worst = std::max({worst, stall[0], stall[1]});
        }
        std::printf("%-40s %11.1f ms %11.1f ms\n", command.name, stall[0], stall[1]);
        std::fflush(stdout);
    }
    std::printf("longest stall of all: %.1f ms\n", worst);
    return 0;
}
