// What the application tests share: scripted answers for every question and dialog of the flows,
// and a virtual controller on COM1 behind a main window.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>

#include "app/appprompts.h"
#include "app/connectionmanager.h"
#include "app/krnt20.h"
#include "app/mainfrm.h"
#include "app/seekdlg.h"
#include "link/linksettings.h"
#include "session/controllersession.h"
#include "virtualbus.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace krn::test {

// Message boxes: every text is recorded with its kind; questions take the next scripted answer
// (Yes when the script has run out).
class ScriptedPrompts : public IPrompts {
public:
    bool Question(const QString& text) override { return Answer(QStringLiteral("?"), text); }
    bool WarningQuestion(const QString& text) override {
        return Answer(QStringLiteral("!?"), text);
    }
    void Information(const QString& text) override { seen << QStringLiteral("i ") + text; }
    void Warning(const QString& text) override { seen << QStringLiteral("! ") + text; }
    void WarningWithDetails(const QString& text, const QString& detailText) override {
        Warning(text);
        details << detailText;
    }

    std::deque<bool> answers;
    QStringList seen;     // "? text", "!? text", "i text", "! text"
    QStringList details;  // of each warning with details, in order

private:
    bool Answer(const QString& kind, const QString& text) {
        seen << kind + QLatin1Char(' ') + text;
        if (answers.empty()) {
            return true;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// The modal choices. Each is a function the test sets; the defaults cancel. Every call is
// recorded by name.
class ScriptedChoices : public IFlowChoices {
public:
    StartupChoice AskStartup(int* address) override {
        calls << QStringLiteral("startup");
        return startup(address);
    }
    NoResponseChoice AskNoResponse(int* address) override {
        calls << QStringLiteral("noresponse");
        return noResponse(address);
    }
    bool SelectActuatorType(qint32* code) override {
        calls << QStringLiteral("type");
        return selectType(code);
    }
    bool EditPortSettings() override {
        calls << QStringLiteral("port");
        return portSettings();
    }
    bool SeekCancelRequested(const CSeekDlg& window) override { return seekCancel(window); }
    SaveChoice AskSaveChanges(const QString& title) override {
        calls << QStringLiteral("save ") + title;
        return saveChanges(title);
    }
    QString AskOpenFileName() override { return openFileName; }
    QString AskSaveFileName(const QString& suggestion) override {
        calls << QStringLiteral("saveas ") + suggestion;
        return saveFileName;
    }
    bool AskAdminPassword(QWidget* parent, QString* password) override {
        Q_UNUSED(parent);
        calls << QStringLiteral("password");
        return adminPassword(password);
    }
    bool AskTimingAdjustment(const TimingBounds& bounds, TimingAdjustment* values) override {
        calls << QStringLiteral("timing");
        return timingAdjustment(bounds, values);
    }

    std::function<StartupChoice(int*)> startup = [](int*) { return StartupChoice::Cancel; };
    std::function<NoResponseChoice(int*)> noResponse = [](int*) {
        return NoResponseChoice::Cancel;
    };
    std::function<bool(qint32*)> selectType = [](qint32*) { return false; };
    std::function<bool()> portSettings = [] { return false; };
    std::function<bool(const CSeekDlg&)> seekCancel = [](const CSeekDlg& w) {
        return w.CancelRequested();
    };
    std::function<SaveChoice(const QString&)> saveChanges = [](const QString&) {
        return SaveChoice::Cancel;
    };
    std::function<bool(QString*)> adminPassword = [](QString*) { return false; };
    std::function<bool(const TimingBounds&, TimingAdjustment*)> timingAdjustment =
        [](const TimingBounds&, TimingAdjustment*) { return false; };
    QString openFileName;
    QString saveFileName;
    QStringList calls;
};

// The saved value of group Settings, or -1 when there is none.
inline int SavedSetting(const char* key) {
    QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
    return s.value(QStringLiteral("Settings/") + QLatin1String(key), -1).toInt();
}

inline void ClearSavedSettings() {
    QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
    s.clear();
    s.sync();
}

// An application with scripted answers, its main window, and virtual controllers at
// `addresses` on COM1. Failed reads give up quickly: one attempt with a short receive timeout.
class AppFixture {
public:
    explicit AppFixture(std::initializer_list<int> addresses = {0}, bool persist = true) {
        krnsim::BusOptions options;
        bus = std::make_unique<krnsim::VirtualBus>(options);
        for (int a : addresses) {
            bus->AddController(a);
        }
        std::string error;
        if (!bus->Start(&error)) {
            qFatal("virtual bus: %s", error.c_str());
        }
        app = std::make_unique<CKrnT20App>(&prompts, &choices);
        frame = app->CreateMainFrame(persist);
        session = app->Session();
        // Writes keep no snapshot here: the tests count the frames of each command, and the
        // write history's test gives the session a keeper of its own.
        session->SetSnapshots(nullptr);
        session->SetPortDevice(QStringLiteral("COM1"), QString::fromStdString(bus->SlavePath()));
        LinkSettings settings = session->Settings();
        settings.port = 0;
        settings.rxTimeout = kQuickTimeoutMs;
        settings.retryMax = 0;
        settings.resendMax = 0;
        settings.enableWait = 0;
        session->ApplySettings(settings, {});
    }
    ~AppFixture() {
        app.reset();
        bus->Stop();
    }

#ifndef _WIN32
    // COM1 by a stable name (as /dev/serial/by-id names an adapter) that points at the bus, with
    // waits far longer than any test's deadline: a loss taken for a silent controller would
    // wait them out before anything is said.
    bool UseStableName() {
        stable = portDir.filePath(QStringLiteral("usb-adapter-if00-port0"));
        if (::symlink(bus->SlavePath().c_str(), stable.toLocal8Bit().constData()) != 0) {
            return false;
        }
        session->SetPortDevice(QStringLiteral("COM1"), stable);
        LinkSettings settings = session->Settings();
        settings.rxTimeout = 20000;
        settings.retryMax = 3;
        session->ApplySettings(settings, {});
        return true;
    }
    // COM1 on a device server: a new bus at `addresses` that also serves its bus over TCP, and
    // COM1 mapped to it as tcp://127.0.0.1:PORT.
    bool UseNetworkPort(std::initializer_list<int> addresses = {0}) {
        bus->Stop();
        krnsim::BusOptions options;
        options.listen = "127.0.0.1:0";
        bus = std::make_unique<krnsim::VirtualBus>(options);
        for (int a : addresses) {
            bus->AddController(a);
        }
        if (!bus->Start()) {
            return false;
        }
        session->SetPortDevice(
            QStringLiteral("COM1"),
            QStringLiteral("tcp://") + QString::fromStdString(bus->ListenAddress()));
        return true;
    }
    // Ends the bus: its pseudo-terminal closes as an adapter's device does when it is pulled.
    void Unplug() {
        bus->Stop();
    }
    // A new bus with controllers at `addresses`, under the same stable name.
    bool Plug(std::initializer_list<int> addresses = {0}) {
        bus = std::make_unique<krnsim::VirtualBus>();
        for (int a : addresses) {
            bus->AddController(a);
        }
        const QByteArray name = stable.toLocal8Bit();
        return bus->Start() && ::unlink(name.constData()) == 0 &&
               ::symlink(bus->SlavePath().c_str(), name.constData()) == 0;
    }
#endif

    // The bus addresses of the version requests the bus saw, in order.
    QList<int> VersionRequests() const {
        QList<int> out;
        for (const krnsim::FrameRecord& f : bus->Frames()) {
            if (!f.fromController && f.bytes.size() >= 3 && f.bytes[2] == 0x40) {
                out << f.bytes[1];
            }
        }
        return out;
    }

    static constexpr int kQuickTimeoutMs = 150;

    ScriptedPrompts prompts;
    ScriptedChoices choices;
    std::unique_ptr<krnsim::VirtualBus> bus;
    std::unique_ptr<CKrnT20App> app;
    CMainFrame* frame = nullptr;
    CControllerSession* session = nullptr;
    QTemporaryDir portDir;
    QString stable;  // the stable name of COM1, once UseStableName made it
};

// Runs `act` on the modal dialog of type D as soon as it is shown, then accepts it whatever `act`
// did. `act` runs at most once.
template <class D>
class WhenShown {
public:
    explicit WhenShown(std::function<void(D*)> act) : act_(std::move(act)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            timer_.stop();
            shown = true;
            act_(dialog);
            dialog->accept();
        });
        timer_.start();
    }
    bool shown = false;

private:
    QTimer timer_;
    std::function<void(D*)> act_;
};

}  // namespace krn::test
