// krnt20-screenshots: takes the README's pictures of the desktop program from its demo, one after
// the other in one run: the start-up choice, the detection and no-response windows and the
// automatic search (at an address nobody answers), the main window with the document read from
// the virtual controller, the verify's lists of differences, and the dialogs of the tool dialog
// bar and the menus. tools/screenshots
// runs it on a virtual X server.
//
// The program runs as a user runs it, with its real dialogs and message boxes. A list of steps
// waits for each window to come up (a timer that also fires inside the dialogs' own event loops),
// takes its picture and answers it. A picture "over the main window" is the main window with the
// windows above it drawn at their places, the modal one on top; a picture of a dialog alone is
// that dialog.
//
//   krnt20-screenshots OUTPUT-FOLDER DOCUMENT.krd
//
// DOCUMENT.krd receives the demo's document at the end, for the picture of the printed page.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/aboutdlg.h"
#include "app/childfrm.h"
#include "app/confirmdlg.h"
#include "app/demo.h"
#include "app/dlgbarchild.h"
#include "app/dlgbarframe.h"
#include "app/krnt20.h"
#include "app/mainfrm.h"
#include "app/newfiledlg.h"
#include "app/portsetdlg.h"
#include "app/seekdlg.h"
#include "app/timingdlg.h"
#include "data/krnt20doc.h"
#include "operation/alarmhistdlg.h"
#include "operation/jogsetdlg.h"
#include "operation/monitordlg.h"
#include "operation/movedlg.h"
#include "operation/pointdlg.h"
#include "operation/systemdlg.h"
#include "operation/timingadjustdlg.h"
#include "resources/ids.h"
#include "views/krnt20pointview.h"
#include "views/paramsheet.h"
#include "views/pointeditdlg.h"
#include "virtualbus.h"

namespace {

using krn::ids::IDOK;

// How long a step may wait for its window before the run gives up.
constexpr qint64 kStepDeadlineMs = 60000;
// An address where the demo has no controller: the detection fails there first.
constexpr int kSilentAddress = 3;
// Point 6 of the demo, a move-and-grip point, for the point editor.
constexpr int kEditedRow = 5;
// A move without origin return, and a move past a soft limit.
constexpr int kNoOriginAlarm = 35;
constexpr int kSoftLimitAlarm = 32;
// The point whose speed and grip force the controller holds otherwise than the document, for the
// verify's list of differences; the bytes of a point record that hold them.
constexpr int kDifferingPoint = 6;
constexpr std::uint8_t kDifferingSpeed = 45;
constexpr std::uint8_t kDifferingGripForce = 75;
constexpr size_t kRecordSpeed = 6;
constexpr size_t kRecordGripForce = 7;

[[noreturn]] void Die(const QString& why) {
    std::fprintf(stderr, "krnt20-screenshots: %s\n", qPrintable(why));
    std::fflush(stderr);
    ::_exit(1);
}

template <typename T = QWidget>
T* Control(QWidget* parent, int id) {
    auto* found = parent->findChild<T*>(QStringLiteral("id%1").arg(id));
    if (found == nullptr) {
        Die(QStringLiteral("control %1 missing in %2").arg(id).arg(parent->windowTitle()));
    }
    return found;
}

template <typename T>
T* Modal() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

template <typename T>
T* VisibleWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(w); found != nullptr && found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

QMessageBox* MessageBoxSaying(const QString& part) {
    auto* box = Modal<QMessageBox>();
    return box != nullptr && box->text().contains(part) ? box : nullptr;
}

// The message box's button that shows its details ("詳細を表示...").
QAbstractButton* DetailsButton(QMessageBox* box) {
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        if (box->buttonRole(button) == QMessageBox::ActionRole) {
            return button;
        }
    }
    Die(QStringLiteral("no details button in: %1").arg(box->text()));
}

class Photographer {
public:
    explicit Photographer(const QString& folder) : folder_(folder) {}

    // The main window with the windows above it: the other visible windows first, the modal
    // one last, each at its place on the screen.
    void OverMainWindow(QWidget* frame, const char* name) const {
        QPixmap picture = frame->grab();
        QPainter painter(&picture);
        const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
        QWidget* modal = QApplication::activeModalWidget();
        QList<QWidget*> above;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const Qt::WindowType type = w->windowType();
            if (w != frame && w != modal && w->isVisible() && type != Qt::ToolTip &&
                type != Qt::Popup) {
                above.append(w);
            }
        }
        if (modal != nullptr && modal != frame) {
            above.append(modal);
        }
        for (QWidget* w : above) {
            painter.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - origin, w->grab());
        }
        painter.end();
        Save(picture, name);
    }

    void Alone(QWidget* window, const char* name) const { Save(window->grab(), name); }

private:
    void Save(const QPixmap& picture, const char* name) const {
        const QString path = QDir(folder_).filePath(QLatin1String(name) + QStringLiteral(".png"));
        if (!picture.save(path, "PNG")) {
            Die(QStringLiteral("cannot write %1").arg(path));
        }
        std::printf("%s\n", qPrintable(path));
        std::fflush(stdout);
    }

    QString folder_;
};

// Steps run in order, each once its window is there. A step's action may open a modal window;
// the steps after it then run inside that window's event loop, which the polling timer reaches
// as well.
class Director : public QObject {
public:
    struct Step {
        const char* name;
        std::function<bool()> ready;
        std::function<void()> act;
        bool now;
    };

    // `act` runs soon after `ready` holds, from the event loop.
    void Add(const char* name, std::function<bool()> ready, std::function<void()> act) {
        steps_.push_back({name, std::move(ready), std::move(act), false});
    }

    // `act` (a picture, nothing that opens a window) runs the moment `ready` holds: for a state
    // that lasts only while the program lets its events through once, such as the detection
    // window before a search blocks.
    void AddNow(const char* name, std::function<bool()> ready, std::function<void()> act) {
        steps_.push_back({name, std::move(ready), std::move(act), true});
    }

    void Start() {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        // Zero: the timer also fires inside a single processEvents() of the program, such as the
        // one that shows the detection window before the search blocks.
        timer_.start(0);
        waited_.start();
    }

private:
    void Poll() {
        if (checking_ || starting_ || next_ >= steps_.size()) {
            return;
        }
        checking_ = true;
        const bool ready = steps_[next_].ready();
        checking_ = false;
        if (!ready) {
            if (waited_.elapsed() > kStepDeadlineMs) {
                Die(QStringLiteral("gave up waiting for: %1").arg(steps_[next_].name));
            }
            return;
        }
        const Step& step = steps_[next_++];
        std::printf("# %s\n", step.name);
        std::fflush(stdout);
        if (step.now) {
            waited_.restart();
            step.act();
            return;
        }
        // Not from inside this timer: a timer does not fire again while its own slot runs, and
        // the action may open a modal window whose steps the timer has to reach.
        starting_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, &step] {
                starting_ = false;
                waited_.restart();
                step.act();
            },
            Qt::QueuedConnection);
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    bool checking_ = false;
    bool starting_ = false;  // an action is on its way
    QTimer timer_;
    QElapsedTimer waited_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: krnt20-screenshots OUTPUT-FOLDER DOCUMENT.krd\n");
        return 2;
    }
    if (!QDir().mkpath(arguments[1])) {
        Die(QStringLiteral("cannot make %1").arg(arguments[1]));
    }
    const Photographer shoot(arguments[1]);
    const QString documentPath = arguments[2];

    krn::CKrnT20App app;
    krn::CMainFrame* frame = nullptr;
    Director director;
    auto window = [&frame]() -> krn::CChildFrame* {
        const QList<krn::CChildFrame*> windows = frame->DocumentWindows();
        return windows.isEmpty() ? nullptr : windows.constFirst();
    };
    auto status = [&frame]() { return frame->findChild<krn::CStatusDlgBar*>(); };
    auto offline = [&] {
        return status()->Control(krn::ids::IDC_STAT_ONLINE)->text() == QStringLiteral("ｵﾌﾗｲﾝ");
    };
    // Nothing modal up, the link closed again: ready for the next command.
    auto idle = [&] { return QApplication::activeModalWidget() == nullptr && offline(); };
    auto press = [&window](int id) { Control<QAbstractButton>(window()->Bar(), id)->click(); };
    auto close = [](QDialog* dialog) { dialog->reject(); };

    // ---- Start-up: the choice, the detection at a silent address, the search ----
    director.Add(
        "the start-up choice",
        [&] {
            frame = app.MainFrame();
            return frame != nullptr && frame->isVisible() && Modal<krn::CNewFileDlg>() != nullptr;
        },
        [&] {
            auto* dialog = Modal<krn::CNewFileDlg>();
            shoot.OverMainWindow(frame, "startup-choice");
            Control<QAbstractButton>(dialog, krn::ids::IDC_CONNECT)->click();
            Control<QComboBox>(dialog, krn::ids::IDC_ADDRESS)->setCurrentIndex(kSilentAddress);
            Control<QAbstractButton>(dialog, IDOK)->click();
        });
    director.AddNow(
        "the detection window",
        [] {
            auto* seek = VisibleWindow<krn::CSeekDlg>();
            return seek != nullptr && seek->Text() == QStringLiteral("コントローラチェック中....");
        },
        [&] { shoot.OverMainWindow(frame, "detection"); });
    director.Add(
        "the no-response dialog",
        [&] {
            return Modal<krn::CConfirmDlg>() != nullptr &&
                   !status()->Control(krn::ids::IDC_STAT_ERROR_LINE)->text().isEmpty();
        },
        [&] {
            auto* dialog = Modal<krn::CConfirmDlg>();
            shoot.OverMainWindow(frame, "no-response");
            Control<QAbstractButton>(dialog, krn::ids::IDC_ADDRESS_SEARCH)->click();
            Control<QAbstractButton>(dialog, IDOK)->click();
        });
    director.AddNow(
        "the automatic search",
        [] {
            auto* seek = VisibleWindow<krn::CSeekDlg>();
            return seek != nullptr &&
                   seek->Text() == QStringLiteral("コントローラの自動検出中 : %1")
                                       .arg(kSilentAddress, 2, 16, QLatin1Char('0'));
        },
        [&] { shoot.OverMainWindow(frame, "automatic-search"); });

    // ---- The document read from the controller ----
    director.Add(
        "the document read from the controller",
        [&] {
            return idle() && window() != nullptr && VisibleWindow<krn::CSeekDlg>() == nullptr &&
                   window()->GetDocument()->points[0].mode != krn::kEmptyMode;
        },
        [&] {
            shoot.OverMainWindow(frame, "main-window");
            press(krn::ids::IDC_BAR_PARAM_VERIFY);
        });
    director.Add(
        "the parameter verify question",
        [] { return MessageBoxSaying(QStringLiteral("照合")) != nullptr; },
        [] { MessageBoxSaying(QStringLiteral("照合"))->button(QMessageBox::Yes)->click(); });
    director.Add(
        "the parameter verify result",
        [] { return MessageBoxSaying(QStringLiteral("一致")) != nullptr; },
        [&] {
            shoot.OverMainWindow(frame, "parameter-verify");
            MessageBoxSaying(QStringLiteral("一致"))->button(QMessageBox::Ok)->click();
        });

    // A point verify that finds differences: the controller's copy of a point is changed behind
    // the document's back, and put back once the box has been taken.
    std::array<std::uint8_t, 16> keptRecord{};
    auto demoController = [&app] { return app.DemoBus()->At(krn::kDemoAddress); };
    director.Add("idle before the point verify", idle, [&] {
        keptRecord = demoController()->PointRecord(kDifferingPoint);
        std::array<std::uint8_t, 16> changed = keptRecord;
        changed[kRecordSpeed] = kDifferingSpeed;
        changed[kRecordGripForce] = kDifferingGripForce;
        demoController()->SetPointRecord(kDifferingPoint, changed);
        press(krn::ids::IDC_BAR_POINT_VERIFY);
    });
    director.Add(
        "the point verify question",
        [] { return MessageBoxSaying(QStringLiteral("ポイントデータの照合")) != nullptr; },
        [] {
            MessageBoxSaying(QStringLiteral("ポイントデータの照合"))
                ->button(QMessageBox::Yes)
                ->click();
        });
    director.Add(
        "the point verify differences",
        [] { return MessageBoxSaying(QStringLiteral("不一致")) != nullptr; },
        [] { DetailsButton(MessageBoxSaying(QStringLiteral("不一致")))->click(); });
    director.Add(
        "the point verify differences shown",
        [] {
            QMessageBox* box = MessageBoxSaying(QStringLiteral("不一致"));
            return box != nullptr && box->findChild<QTextEdit*>() != nullptr &&
                   box->findChild<QTextEdit*>()->isVisible();
        },
        [&] {
            shoot.OverMainWindow(frame, "verify-details");
            demoController()->SetPointRecord(kDifferingPoint, keptRecord);
            MessageBoxSaying(QStringLiteral("不一致"))->button(QMessageBox::Ok)->click();
        });

    // ---- Windows over the main window ----
    director.Add("idle before the About box", idle,
                 [&] { frame->Action(krn::ids::ID_APP_ABOUT)->trigger(); });
    director.Add(
        "the About box",
        [] {
            auto* about = Modal<krn::CAboutDlg>();
            return about != nullptr &&
                   !Control<QLabel>(about, krn::ids::IDC_ABOUT_CONTROLLER)->text().isEmpty();
        },
        [&] {
            shoot.OverMainWindow(frame, "about");
            close(Modal<krn::CAboutDlg>());
        });
    director.Add("idle before the system dialog", idle, [&] { press(krn::ids::IDC_BAR_SYSTEM); });
    director.Add(
        "the system dialog", [] { return Modal<krn::CSystemDlg>() != nullptr; },
        [&] {
            shoot.OverMainWindow(frame, "system");
            close(Modal<krn::CSystemDlg>());
        });
    director.Add("idle before the timing adjustment", idle,
                 [&] { press(krn::ids::IDC_BAR_TUNING); });
    director.Add(
        "the timing adjustment", [] { return Modal<krn::CTimingAdjustDlg>() != nullptr; },
        [&] {
            shoot.OverMainWindow(frame, "timing-adjust");
            close(Modal<krn::CTimingAdjustDlg>());
        });
    // The link's own settings, from the System menu: the port dialog with the device the demo's
    // COM1 stands for, and the link timing values.
    director.Add("idle before the port dialog", idle,
                 [&] { frame->Action(krn::ids::ID_SYSTEM_PORT)->trigger(); });
    director.Add(
        "the port dialog with its device",
        [] {
            auto* dialog = Modal<krn::CPortSetDlg>();
            return dialog != nullptr && !dialog->DeviceText().isEmpty();
        },
        [&] {
            shoot.OverMainWindow(frame, "port-settings");
            // The same dialog with COM3 on a device server, its network name typed in.
            auto* dialog = Modal<krn::CPortSetDlg>();
            auto* port =
                dialog->findChild<QComboBox*>(QStringLiteral("id%1").arg(krn::ids::IDC_PORT));
            auto* device = dialog->findChild<QComboBox*>(
                QStringLiteral("id%1").arg(krn::ids::IDC_PORT_DEVICE));
            if (port != nullptr && device != nullptr) {
                port->setCurrentIndex(2);
                device->setEditText(QStringLiteral("tcp://10.0.0.5:4001"));
                shoot.OverMainWindow(frame, "port-settings-network");
            }
            close(dialog);
        });
    director.Add("idle before the link timing", idle,
                 [&] { frame->Action(krn::ids::ID_SYSTEM_TIMING)->trigger(); });
    director.Add(
        "the link timing", [] { return Modal<krn::CTimingDlg>() != nullptr; },
        [&] {
            shoot.OverMainWindow(frame, "link-timing");
            close(Modal<krn::CTimingDlg>());
        });
    // ---- Dialogs alone ----
    director.Add("idle before the parameter sheet", idle,
                 [&] { press(krn::ids::IDC_BAR_PARAM_EDIT); });
    director.Add(
        "the parameter sheet", [] { return Modal<krn::CParamSheet>() != nullptr; },
        [&] {
            shoot.Alone(Modal<krn::CParamSheet>(), "parameter-sheet");
            close(Modal<krn::CParamSheet>());
        });
    director.Add("idle before the point editor", idle, [&] {
        krn::CKrnT20PointView* points = window()->PointView();
        points->clearSelection();
        points->setCurrentItem(points->topLevelItem(kEditedRow));
        press(krn::ids::IDC_BAR_POINT_EDIT);
    });
    director.Add(
        "the point editor", [] { return Modal<krn::CPointEditDlg>() != nullptr; },
        [&] {
            shoot.Alone(Modal<krn::CPointEditDlg>(), "point-edit");
            close(Modal<krn::CPointEditDlg>());
        });
    // The inching comes first of the operation windows: its origin return makes the position
    // known, which the later windows then show.
    director.Add("idle before the inching", idle, [&] { press(krn::ids::IDC_BAR_INCHING); });
    director.Add(
        "the inching with the origin state read",
        [] {
            auto* dialog = Modal<krn::CJogSetDlg>();
            return dialog != nullptr &&
                   !Control<QLabel>(dialog, krn::ids::IDC_JOG_ORIGIN_STATE)->text().isEmpty() &&
                   Control<QWidget>(dialog, krn::ids::IDC_JOG_ORIGIN)->isEnabled();
        },
        [] {
            Control<QAbstractButton>(Modal<krn::CJogSetDlg>(), krn::ids::IDC_JOG_ORIGIN)->click();
        });
    director.Add(
        "the inching after the origin return",
        [] {
            auto* dialog = Modal<krn::CJogSetDlg>();
            return dialog != nullptr &&
                   Control<QLabel>(dialog, krn::ids::IDC_JOG_ORIGIN_STATE)->text() ==
                       QStringLiteral("完了") &&
                   !Control<QLabel>(dialog, krn::ids::IDC_JOG_POSITION)->text().isEmpty() &&
                   !Control<QWidget>(dialog, krn::ids::IDC_JOG_STOP)->isEnabled();
        },
        [&] {
            shoot.Alone(Modal<krn::CJogSetDlg>(), "inching");
            close(Modal<krn::CJogSetDlg>());
        });

    director.Add("idle before the point operation", idle,
                 [&] { press(krn::ids::IDC_BAR_POINT_MOVE); });
    director.Add(
        "the point operation with the position read",
        [] {
            auto* dialog = Modal<krn::CPointDlg>();
            return dialog != nullptr &&
                   !Control<QLabel>(dialog, krn::ids::IDC_PM_POSITION)->text().isEmpty();
        },
        [&] {
            shoot.Alone(Modal<krn::CPointDlg>(), "point-operation");
            close(Modal<krn::CPointDlg>());
        });
    director.Add("idle before the continuous operation", idle,
                 [&] { press(krn::ids::IDC_BAR_CONTINUOUS); });
    director.Add(
        "the continuous operation with the position read",
        [] {
            auto* dialog = Modal<krn::CMoveDlg>();
            return dialog != nullptr &&
                   !Control<QLabel>(dialog, krn::ids::IDC_MV_POSITION)->text().isEmpty();
        },
        [&] {
            auto* dialog = Modal<krn::CMoveDlg>();
            // Points 1 to 5, over and over.
            Control<QComboBox>(dialog, krn::ids::IDC_MV_END)->setCurrentIndex(4);
            Control<QCheckBox>(dialog, krn::ids::IDC_MV_REPEAT)->setChecked(true);
            shoot.Alone(dialog, "continuous");
            close(dialog);
        });
    // ---- Windows over the main window, with the origin known ----
    director.Add("idle before the I/O monitor", idle, [&] { press(krn::ids::IDC_BAR_IO_MONITOR); });
    director.Add(
        "the I/O monitor with the position read",
        [&] {
            auto* monitor = VisibleWindow<krn::CMonitorDlg>();
            return monitor != nullptr && !offline() &&
                   !Control<QLabel>(monitor, krn::ids::IDC_MON_POSITION)->text().isEmpty();
        },
        [&] {
            shoot.OverMainWindow(frame, "io-monitor");
            Control<QAbstractButton>(VisibleWindow<krn::CMonitorDlg>(), krn::ids::IDC_MON_CLOSE)
                ->click();
        });
    // The demo controller has no past: two alarms, raised and reset on it as its control socket
    // would, give the history something to show.
    director.Add("idle before the alarm history", idle, [&] {
        krnsim::VirtualController* controller = app.DemoBus()->At(krn::kDemoAddress);
        for (int code : {kNoOriginAlarm, kSoftLimitAlarm}) {
            controller->RaiseAlarm(code);
            controller->ClearAlarm();
        }
        frame->Action(krn::ids::ID_SYSTEM_ALARM_HISTORY)->trigger();
    });
    director.Add(
        "the alarm history",
        [] {
            auto* history = Modal<krn::CAlarmHistoryDlg>();
            return history != nullptr &&
                   Control<QTreeWidget>(history, krn::ids::IDC_ALARM_LIST)->topLevelItemCount() > 0;
        },
        [&] {
            shoot.OverMainWindow(frame, "alarm-history");
            close(Modal<krn::CAlarmHistoryDlg>());
        });

    // ---- The document for the printed page, and the end ----
    director.Add("idle at the end", idle, [&] {
        QString error;
        if (!window()->GetDocument()->OnSaveDocument(documentPath, &error)) {
            Die(QStringLiteral("%1: %2").arg(documentPath, error));
        }
        ::_exit(0);
    });

    director.Start();
    int exitCode = 0;
    if (!app.InitInstance({QStringLiteral("--demo")}, &exitCode)) {
        Die(QStringLiteral("the program did not start (%1)").arg(exitCode));
    }
    return QApplication::exec();
}
