// The main window: the document windows in an MDI area, the menus, the tool bar, the status line
// with its clock, and the controller status bar below the documents. It owns the controller link
// and everything that belongs to the one controller on line: the bus address, whether a
// controller was detected, the two unwritten-edit flags and the progress window of transfers.
#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <functional>

#include "data/framelink.h"
#include "data/paramlimits.h"
#include "link/commlink.h"
#include "link/linksettings.h"
#include "link/messages.h"
#include "operation/monitordlg.h"
#include "views/childhost.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;

namespace krn {

class CKrnT20App;
class CKrnT20Doc;
class CStatusDlgBar;
class CProgressDlg;
class CSeekDlg;

// What the continuous-operation dialog keeps between its openings while the program runs.
struct MoveDialogMemory {
    int speed = 50;
    int timer = 200;
    int startIndex = 0;
    int endIndex = 0;
    bool repeat = false;
};

class CMainFrame : public QMainWindow, public IFrameLink, public IChildHost {
    Q_OBJECT

public:
    static constexpr int kDetected = 256;
    static constexpr int kClockPeriodMs = 1000;

    // Reads the link settings; `app` gives the documents and the prompts. With `persistSettings`
    // off (the demo), every setting the window changes lives for this run only.
    explicit CMainFrame(CKrnT20App* app, bool persistSettings = true, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // ---- The link (IFrameLink) ----
    int Request(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                std::uint8_t* reply, int replyDataLength) override;
    void SetPolling(bool on) override;
    bool OpenLink() override;
    void CloseLink() override;
    bool IsLinkOpen() const override;
    void ShowProgress(const QString& text, int range) override;
    void UpdateProgress(const QString& text, int position) override;
    void CloseProgress() override;
    // The progress window centred over `over` instead of the main window.
    void ShowProgressOver(QWidget* over, const QString& text, int range);
    void PostCommError(int code) override;
    void PostClearMessage() override;
    int GetAddress() const override;
    bool ParamsUnwritten() const override { return paramsUnwritten_; }
    void SetParamsUnwritten(bool on) override { paramsUnwritten_ = on; }
    bool PointsUnwritten() const override { return pointsUnwritten_; }
    void SetPointsUnwritten(bool on) override { pointsUnwritten_ = on; }
    int EnableWait() const override { return settings_.enableWait; }
    // Takes the value for the next opening of the link and saves it.
    void SetEnableWait(int ms) override;
    // The timing adjustment dialog, its checks within timingBounds.
    bool AskTimingAdjustment(TimingAdjustment* values) override;

    // The controller's version text; 0 or a link error code.
    int ReadVersion(QString* version);
    CProgressDlg* Progress() const;

    // ---- The document windows (IChildHost) ----
    int DetectedState() const override { return detectedState_; }
    // Sets the bus address (not saved) and selects it in every document window's address list.
    void SetAddress(int address) override;
    bool IsCreatingDocument() const override;
    bool HasCommand(int id) const override;
    void OnBarCommand(CChildFrame* frame, int id) override;
    IPrompts* Prompts() const override;

    void SetDetectedState(int state);
    // Sets the bus address and saves it.
    void SetAddressAndSave(int address);

    // ---- Link settings ----
    const LinkSettings& Settings() const { return settings_; }
    // Takes new settings for the next opening of the link and saves the values named in `keys`
    // ("Port", "Baud", "TXTimeout", ...).
    void ApplySettings(const LinkSettings& settings, const QStringList& keys);
    // Makes `comName` stand for `device` for this run only (nothing is saved).
    void SetPortDevice(const QString& comName, const QString& device);
    // The device a COM name stands for: this run's mapping, else the saved one.
    QString DeviceForPort(const QString& comName) const;
    bool PersistsSettings() const { return persistSettings_; }

    // The port settings and timing dialogs; true after OK. Both refuse while the link is open.
    bool OnPortSettings();
    bool OnTimingSettings();
    // The detection check of the document windows' "接続" button.
    void DetectionCheck();
    // The Edit menu's "編集": the parameter sheet, or the point editor when the point list of
    // the active window is in front.
    void OnEditEdit();
    // Cut, copy, paste and insert of the Edit menu, for the list in front.
    void OnEditClipboard(int id);

    // "I/O表示": shows the I/O monitor, opening it (and the link with it) when it is not open.
    // The link stays open until the monitor is destroyed.
    void OnIoMonitor();
    CMonitorDlg* Monitor() const { return monitor_; }
    // Reads the controller's alarm history and shows it modally over `parent`; its clearing
    // commands use the link while it is shown.
    void ShowAlarmHistory(QWidget* parent);
    // The system dialog (the bar's "システム") on the current bus address, modally.
    void OnSystemDialog();
    // "インチング" on `doc`'s points: after the dialog the document takes the points it changed
    // (undo snapshot first, views refreshed).
    void OnInching(CKrnT20Doc* doc);
    // "ポイント指定": moves the controller to one of `doc`'s points.
    void OnPointOperation(CKrnT20Doc* doc);
    // "連続": cycles the controller through a range of `doc`'s points.
    void OnContinuous(CKrnT20Doc* doc);

    // ---- Single-value reads and the motion end, from any thread ----
    int ReadPosition(std::int32_t* position, std::uint8_t* status) {
        return link_.ReadPosition(position, status);
    }
    int ReadOriginState(std::uint8_t* state, std::uint8_t* status) {
        return link_.ReadOriginState(state, status);
    }
    int ReadServoState(std::uint8_t* servo, std::uint8_t* status) {
        return link_.ReadServoState(servo, status);
    }
    int WaitMotionEnd(IMessageSink& dialog) { return link_.WaitMotionEnd(dialog); }

    // The three inching step distances (index 0..2, 0.01 mm), and saving them.
    int JogSpeed(int index) const;
    void SetJogSpeed(int index, int value);
    void SaveJogSpeeds();
    // Reset the controller's points, or its parameters for an actuator type the user chooses, and
    // read them back into the active document. Questions, the port warning and the progress
    // windows of the reads stand over `parent`'s place.
    void InitPoints(QWidget* parent);
    void InitParameters(QWidget* parent);

    // The timing bounds of the last new document's actuator type.
    TimingBounds timingBounds;
    MoveDialogMemory moveMemory;

    // ---- Windows ----
    // Opens a maximised document window on `doc` and makes it active.
    CChildFrame* AddDocumentWindow(CKrnT20Doc* doc);
    QList<CChildFrame*> DocumentWindows() const;
    QList<CChildFrame*> WindowsOf(const CKrnT20Doc* doc) const;
    CChildFrame* ActiveChildFrame() const;
    CKrnT20Doc* ActiveDocument() const;
    // Closes every window of `doc` without asking.
    void CloseWindowsOf(const CKrnT20Doc* doc);
    // Whether the window may close: the last window of a modified document asks first.
    bool CanCloseWindow(CChildFrame* frame);
    // A window has agreed to close; it no longer counts as one of its document's windows.
    void WindowClosing(CChildFrame* frame);

    CStatusDlgBar* StatusDlgBar() const { return statusDlgBar_; }
    QMdiArea* MdiArea() const { return mdiArea_; }
    // The command with resource number `id` (menus, tool bar, accelerators), or nullptr.
    QAction* Action(int id) const { return actions_.value(id, nullptr); }
    // Whether the menu bar shows the document menus (129) or the frame menus (128).
    bool ShowsDocumentMenus() const { return documentMenus_; }
    QString DateText() const;
    QString TimeText() const;
    void UpdateClock();

    // Enables every command and every document window's bar by the current state.
    void UpdateCommandUi();
    // Rebuilds the recent-file entries of the File menus.
    void UpdateRecentFiles(const QStringList& files);

    // The help file (named like the program, with ".chm") and the manuals: beside the program, or
    // else in the installed data folder.
    static QString HelpFilePath();
    static QString ManualPath(int command);
    // How files are handed to the desktop; tests replace it.
    void SetUrlOpener(std::function<bool(const QUrl&)> opener) { openUrl_ = std::move(opener); }

Q_SIGNALS:
    // UM_IO_STATUS and UM_POSITION, for the windows that watch the controller.
    void ioStatusReceived(int lParam);
    void positionReceived(int position);

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateActions();
    QAction* AddAction(int id, const QString& text, const QList<QKeySequence>& keys = {});
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusLine();
    void SetMenus(bool document);
    void UpdateWindowMenu();
    void UpdateTitle();
    void NumberWindows(const CKrnT20Doc* doc);
    void OnSubWindowActivated(QMdiSubWindow* window);
    void OnCommand(int id);
    void OpenFile(const QString& path);
    void FocusNextPane(bool forward);
    void SaveSetting(const QString& key, int value);
    void OnMonitorDestroyed();
    void WarnPortNotOpen();
    // One command without reply data for InitPoints and InitParameters: 0, the link error code
    // (posted) or CKrnT20Doc::kCommandRefused.
    int RunMaintenanceCommand(std::uint8_t command, const std::uint8_t* payload, int payloadLength);
    class LinkBorrow;

    CKrnT20App* app_;
    bool persistSettings_;
    QtMessageSink sink_;  // outlives link_
    CCommLink link_;
    LinkSettings settings_;
    QHash<QString, QString> portDevices_;
    int detectedState_ = 0;
    bool paramsUnwritten_ = false;
    bool pointsUnwritten_ = false;

    QMdiArea* mdiArea_ = nullptr;
    CStatusDlgBar* statusDlgBar_ = nullptr;
    QPointer<CProgressDlg> progress_;
    // Where ShowProgress puts the progress window while an operation runs over a dialog.
    QPointer<QWidget> progressOver_;
    QPointer<CMonitorDlg> monitor_;
    QLabel* datePane_ = nullptr;
    QLabel* timePane_ = nullptr;
    QTimer* clock_ = nullptr;

    QHash<int, QAction*> actions_;
    QList<QAction*> recentActions_;
    QList<QMenu*> frameMenus_;
    QList<QMenu*> docMenus_;
    QMenu* windowMenu_ = nullptr;
    QList<QAction*> windowListActions_;
    bool documentMenus_ = false;
    QList<QPointer<CChildFrame>> windows_;
    QList<const CKrnT20Doc*> closingDocs_;
    std::function<bool(const QUrl&)> openUrl_;
};

}  // namespace krn
