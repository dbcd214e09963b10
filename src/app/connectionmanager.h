// Connection management of the main window: finding the controller at the bus address (the
// start-up search with the no-response dialog and the automatic search over all sixteen addresses,
// and the bar's "接続" check), the I/O monitor, which holds the link open for as long as it exists,
// and the two link settings dialogs, which change the session's settings while the link is closed.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "operation/monitordlg.h"
#include "platform/serialports.h"

class QWidget;

namespace krn {

class CControllerSession;
class CKrnT20App;

class CConnectionManager : public QObject {
    Q_OBJECT

public:
    // `app` gives the prompts and the modal choices, `window` is where the windows stand. All
    // outlive the manager.
    CConnectionManager(CKrnT20App* app, CControllerSession* session, QWidget* window);
    // Destroys the I/O monitor without closing the link: the session closes it.
    ~CConnectionManager() override;

    // Looks for the controller at the bus address, with the no-response dialog and its search.
    // 256 found, 0 not found or abandoned, -1 the port did not open and the user gave up.
    int DetectController();
    // The detection check of the document windows' "接続" button.
    void DetectionCheck();

    // "I/O表示": shows the I/O monitor, opening it (and the link with it) when it is not open.
    // The link stays open until the monitor is destroyed.
    void OnIoMonitor();
    CMonitorDlg* Monitor() const { return monitor_; }

    // The port settings and timing dialogs; true after OK. Both refuse while the link is open, the
    // port settings with a warning that says why.
    bool OnPortSettings();
    bool OnTimingSettings();

    // "通信ポート COMn が開けません。"
    void WarnPortNotOpen();

    // Where the port dialog's device list comes from: the machine's serial devices unless a test
    // gives others.
    using DeviceLister = std::function<std::vector<platform::SerialPortInfo>()>;
    void SetDeviceLister(DeviceLister lister) { deviceLister_ = std::move(lister); }

Q_SIGNALS:
    // Something the commands' enabling depends on has changed (the monitor came or went).
    void stateChanged();

private:
    void OnMonitorDestroyed();

    CKrnT20App* app_;
    CControllerSession* session_;
    QWidget* window_;
    QPointer<CMonitorDlg> monitor_;
    DeviceLister deviceLister_ = [] { return platform::ListSerialPorts(); };
};

}  // namespace krn
