// The desktop program as the benchmarks drive it: its main window with a new document of actuator
// type 111, COM1 on `port` at the link's default timings (no enable wait: a pseudo-terminal has
// no RTS to hold), and the controller at address 0 taken as detected. Scripted answers stand in
// for the user.
#pragma once

#include <QString>
#include <memory>

#include "app/childfrm.h"
#include "apptestkit.h"

namespace benchkit {

struct BenchDesktop {
    explicit BenchDesktop(const QString& port) {
        using namespace krn;
        app = std::make_unique<CKrnT20App>(&prompts, &choices);
        frame = app->CreateMainFrame(false);
        session = app->Session();
        session->SetPortDevice(QStringLiteral("COM1"), port);
        LinkSettings settings;
        settings.enableWait = 0;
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

    krn::test::ScriptedPrompts prompts;
    krn::test::ScriptedChoices choices;
    std::unique_ptr<krn::CKrnT20App> app;
    krn::CMainFrame* frame = nullptr;
    krn::CControllerSession* session = nullptr;
    krn::CChildFrame* window = nullptr;
};

}  // namespace benchkit
