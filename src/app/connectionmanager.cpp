#include "app/connectionmanager.h"

#include <QCoreApplication>

#include "app/appprompts.h"
#include "app/krnt20.h"
#include "app/portsetdlg.h"
#include "app/seekdlg.h"
#include "app/timingdlg.h"
#include "link/control.h"
#include "link/messages.h"
#include "session/controllersession.h"

namespace krn {
namespace {

const QString kSearchFoundNothing = QStringLiteral(
    "アドレス 00～0F の16台すべてに問い合わせましたが、コントローラから応答がありません。\n"
    "通信ポート、配線、通信速度、コントローラの電源を確認して下さい。");

// The version request of a detection. The window keeps painting meanwhile and takes no new
// command (the session's wire wait); at an address nobody answers the request takes RXTimeout
// for every try.
int ReadVersionWhilePainting(CControllerSession* session) {
    return session->ReadVersion(nullptr);
}

// The user closed the program while the request waited: the detection ends without asking.
bool CutOff(int result) {
    return result == kLinkCancelled || result == kLinkClosed;
}

}  // namespace

CConnectionManager::CConnectionManager(CKrnT20App* app, CControllerSession* session,
                                       QWidget* window)
    : app_(app), session_(session), window_(window) {}

CConnectionManager::~CConnectionManager() {
    // The monitor goes without reporting back: whoever ends the program closes the link.
    if (monitor_ != nullptr) {
        disconnect(monitor_, nullptr, this, nullptr);
        delete monitor_.data();
    }
}

// ---- Finding the controller
// ----------------------------------------------------------------------

int CConnectionManager::DetectController() {
    IPrompts* prompts = app_->Prompts();
    IFlowChoices* choices = app_->Choices();
    session_->SetPolling(false);
    const bool linkWasOpen = session_->IsLinkOpen();
    if (!linkWasOpen) {
        while (!session_->OpenLink()) {
            if (!prompts->Question(session_->WithOpenFailure(
                    QStringLiteral("通信ポートが開けません。通信ポートの設定を行いますか？")))) {
                session_->SetPolling(true);
                return -1;
            }
            choices->EditPortSettings();
        }
    }
    int result = 0;
    {
        CSeekDlg seek(window_);
        seek.ShowOver(window_);
        auto showAddress = [&seek](int address) {
            CMessageEvent progress(UM_SEEK_PROGRESS, address);
            QCoreApplication::sendEvent(&seek, &progress);
        };
        bool finished = false;
        while (!finished) {
            const int tried = session_->GetAddress();
            const int answer = ReadVersionWhilePainting(session_);
            if (answer == 0) {
                result = CControllerSession::kDetected;
                break;
            }
            if (CutOff(answer)) {
                break;
            }
            int address = tried;
            switch (choices->AskNoResponse(&address)) {
                case NoResponseChoice::Cancel:
                    finished = true;
                    break;
                case NoResponseChoice::ResetAddress:
                    session_->SetAddress(address);
                    break;
                case NoResponseChoice::Search: {
                    // A late reply of the controller at one address never counts for the next.
                    session_->SetOwnAddressOnly(true);
                    const struct AnyAddressAgain {
                        CControllerSession* session;
                        ~AnyAddressAgain() { session->SetOwnAddressOnly(false); }
                    } anyAddressAgain{session_};
                    showAddress(tried);
                    QCoreApplication::processEvents();
                    const int again = ReadVersionWhilePainting(session_);
                    if (again == 0) {
                        result = CControllerSession::kDetected;
                        break;
                    }
                    if (CutOff(again)) {
                        finished = true;
                        break;
                    }
                    bool found = false;
                    for (int i = 0; i < CControllerSession::kAddressCount && !finished; ++i) {
                        QCoreApplication::processEvents();
                        if (choices->SeekCancelRequested(seek) &&
                            prompts->Question(
                                QStringLiteral("コントローラの自動検出を中断しますか？"))) {
                            finished = true;
                            break;
                        }
                        showAddress(i);
                        if (i != tried) {
                            session_->SetAddressAndSave(i);
                            const int reply = ReadVersionWhilePainting(session_);
                            if (reply == 0) {
                                result = CControllerSession::kDetected;
                                found = true;
                                break;
                            }
                            if (CutOff(reply)) {
                                finished = true;
                                break;
                            }
                        }
                    }
                    if (!found) {
                        session_->SetAddressAndSave(tried);
                    }
                    if (!found && !finished) {
                        // The same question again would only lead to the same search: say what
                        // was tried and what to look at instead.
                        prompts->Warning(kSearchFoundNothing);
                        finished = true;
                    }
                    break;
                }
            }
        }
    }
    if (!linkWasOpen) {
        session_->CloseLink();
    }
    session_->SetPolling(true);
    return result;
}

void CConnectionManager::DetectionCheck() {
    IPrompts* prompts = app_->Prompts();
    if (session_->IsLinkOpen()) {
        prompts->Warning(QStringLiteral(
            "通信中は接続検出を行えません。I/Oモニタ表示中の場合は終了させて下さい。"));
        return;
    }
    if (!prompts->Question(QStringLiteral("コントローラの接続検出を行いますか？"))) {
        return;
    }
    int result = 0;
    {
        CSeekDlg seek(window_);
        seek.ShowOver(window_);
        // Polling off first, as in the start-up search: at an address nobody answers, a poll
        // cycle would run all its retries before the version request is even sent.
        session_->SetPolling(false);
        session_->OpenLink();
        result = ReadVersionWhilePainting(session_);
        session_->CloseLink();
        session_->SetPolling(true);
    }
    if (result != 0) {
        prompts->Warning(QStringLiteral(
            "コントローラを検出できませんでした。アドレスおよび通信ポート設定を確認して下さい。"));
        session_->SetDetectedState(0);
    } else {
        prompts->Information(QStringLiteral("コントローラを検出しました。"));
        session_->SetDetectedState(CControllerSession::kDetected);
    }
}

void CConnectionManager::WarnPortNotOpen() {
    app_->Prompts()->Warning(session_->PortNotOpenText());
}

// ---- The I/O monitor
// -------------------------------------------------------------------------------

void CConnectionManager::OnIoMonitor() {
    if (monitor_ != nullptr) {
        monitor_->ShowAgain();
        return;
    }
    if (!session_->OpenLink()) {
        WarnPortNotOpen();
        return;
    }
    monitor_ = new CMonitorDlg(session_, window_);
    CMonitorDlg* monitor = monitor_;
    // The session's polling feeds the monitor; the connections end with the window.
    connect(session_, &CControllerSession::ioStatusReceived, monitor,
            [monitor](int lParam) { monitor->OnIoStatus(lParam); });
    connect(session_, &CControllerSession::positionReceived, monitor,
            [monitor](int position) { monitor->OnPosition(position); });
    connect(monitor, &QObject::destroyed, this, &CConnectionManager::OnMonitorDestroyed);
    monitor->show();
    monitor->SetAddress(session_->GetAddress());
    session_->SetPolling(true);
    Q_EMIT stateChanged();
}

void CConnectionManager::OnMonitorDestroyed() {
    // The link was held open for the monitor, also when it had been open before.
    monitor_ = nullptr;
    session_->CloseLink();
    session_->PostClearMessage();
    Q_EMIT stateChanged();
}

// ---- Link settings
// ----------------------------------------------------------------------------------

bool CConnectionManager::OnPortSettings() {
    if (session_->IsLinkOpen()) {
        // The menu and the system dialog offer nothing while the link is open; the search's
        // question does, and gets the reason.
        app_->Prompts()->Warning(QStringLiteral(
            "通信中は通信ポートの設定を行えません。I/Oモニタ表示中の場合は終了させて下さい。"));
        return false;
    }
    const LinkSettings& current = session_->Settings();
    CPortSetDlg dialog(
        current.port, current.baud,
        [this](const QString& name) { return session_->DeviceForPort(name); }, deviceLister_(),
        window_);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    if (dialog.DeviceChanged()) {
        session_->MapPort(dialog.PortName(), dialog.Device());
    }
    // A list left without a selection keeps its setting.
    LinkSettings changed = session_->Settings();
    QStringList keys;
    if (dialog.PortIndex() >= 0) {
        changed.port = dialog.PortIndex();
        keys << QStringLiteral("Port");
    }
    if (dialog.BaudIndex() >= 0) {
        changed.baud = dialog.BaudIndex();
        keys << QStringLiteral("Baud");
    }
    session_->ApplySettings(changed, keys);
    return true;
}

bool CConnectionManager::OnTimingSettings() {
    if (session_->IsLinkOpen()) {
        return false;
    }
    CTimingDlg dialog(session_->Settings(), app_->Prompts(), window_);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    session_->ApplySettings(
        dialog.Apply(session_->Settings()),
        {QStringLiteral("TXTimeout"), QStringLiteral("RXTimeout"), QStringLiteral("CMDWait"),
         QStringLiteral("RetryMax"), QStringLiteral("ResendMax"), QStringLiteral("EnableWait")});
    return true;
}

}  // namespace krn
