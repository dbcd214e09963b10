// The main window: the document windows in an MDI area, the menus, the tool bar, the status line
// with its clock, and the controller status bar below the documents. It borrows the controller
// session (which owns the link and everything about the controller on line), draws the session's
// progress window and shows its messages on the status bar. The command table and its enabling
// live in mainfrmcommands.cpp; the connection checks, the I/O monitor and the link settings
// dialogs in CConnectionManager.
#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

#include "app/wirewait.h"
#include "operation/trafficmonitordlg.h"
#include "session/controllersession.h"
#include "views/childhost.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;

namespace krn {

class CConnectionManager;
class CKrnT20App;
class CKrnT20Doc;
class CMaintenance;
class CStatusDlgBar;
class CProgressDlg;

class CMainFrame : public QMainWindow, public IChildHost, public IProgressWindow {
    Q_OBJECT

public:
    static constexpr int kClockPeriodMs = 1000;
    // How often a close that waits for a cut-off flow to end looks again.
    static constexpr int kCloseRetryMs = 50;

    // `app` gives the documents and the prompts; `session` is the controller on line. Both
    // outlive the window.
    CMainFrame(CKrnT20App* app, CControllerSession* session, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CControllerSession* Session() const { return session_; }
    CConnectionManager* Connection() const { return connection_.get(); }

    // ---- The progress window (IProgressWindow) ----
    void ShowProgress(QWidget* over, const QString& text, int range) override;
    void UpdateProgress(const QString& text, int position) override;
    void CloseProgress() override;
    CProgressDlg* Progress() const;

    // ---- The document windows (IChildHost) ----
    int DetectedState() const override { return session_->DetectedState(); }
    bool IsLinkOpen() const override { return session_->IsLinkOpen(); }
    bool IsMonitorOpen() const override;
    int GetAddress() const override { return session_->GetAddress(); }
    // Sets the bus address (not saved); every document window's address list follows it.
    void SetAddress(int address) override { session_->SetAddress(address); }
    bool IsCreatingDocument() const override;
    bool HasCommand(int id) const override;
    void OnBarCommand(CChildFrame* frame, int id) override;
    IPrompts* Prompts() const override;
    void SetParamsUnwritten(bool on) override { session_->SetParamsUnwritten(on); }
    void SetPointsUnwritten(bool on) override { session_->SetPointsUnwritten(on); }

    // The Edit menu's "編集": the parameter sheet, or the point editor when the point list of
    // the active window is in front.
    void OnEditEdit();
    // Cut, copy, paste and insert of the Edit menu, for the list in front.
    void OnEditClipboard(int id);

    // "通信モニタ": shows the traffic monitor on the session's link, opening it when it is not
    // open. It is modeless and goes when it is closed.
    void OnTrafficMonitor();
    CTrafficMonitorDlg* TrafficMonitor() const { return trafficMonitor_; }

    // "ﾍﾙﾌﾟ表示" (F1): the help file when there is one and the desktop opens it, else the user's
    // guide in the desktop's browser; when neither is there, or the desktop opens neither, a
    // warning says so.
    void OnHelp();
    // The manual commands: the manual by its file name, or a warning that names the missing file.
    void OnManual(int command);

    // The system dialog (the bar's "システム") on the current bus address and `doc`, modally.
    void OnSystemDialog(CKrnT20Doc* doc);
    // "インチング" on `doc`'s points: after the dialog the document takes the points it changed
    // (undo snapshot first, views refreshed).
    void OnInching(CKrnT20Doc* doc);
    // "ポイント指定": moves the controller to one of `doc`'s points.
    void OnPointOperation(CKrnT20Doc* doc);
    // "書込履歴": the write history, modally; a row opened becomes a document window.
    void OnWriteHistory();
    // The status line says when the writes to the current port are not kept first.
    void UpdateSnapshotPane();
    // "連続": cycles the controller through a range of `doc`'s points.
    void OnContinuous(CKrnT20Doc* doc);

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

    // The help file (named like the program, with ".chm"), the user's guide's start page
    // (guide/index.html) and the manuals: beside the program, or else in the installed data folder.
    QString HelpFilePath() const;
    QString GuidePath() const;
    QString ManualPath(int command) const;
    // How files are handed to the desktop. The opener returns false when the desktop took
    // nothing; when it took the file but finds later that it has no program for it, it calls
    // `failedLater` (at most once). Tests replace it.
    using UrlOpener = std::function<bool(const QUrl& url, std::function<void()> failedLater)>;
    void SetUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }
    // An opener that answers at once.
    void SetUrlOpener(std::function<bool(const QUrl&)> opener) {
        openUrl_ = [opener = std::move(opener)](const QUrl& url, const std::function<void()>&) {
            return opener(url);
        };
    }
    // The folder the help file, the guide and the manuals are looked for from (the program's
    // folder); tests point it elsewhere.
    void SetProgramDir(const QString& dir) { programDir_ = dir; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The command table (mainfrmcommands.cpp).
    void CreateActions();
    QAction* AddAction(int id, const QString& text, const QList<QKeySequence>& keys = {});
    void CreateMenus();
    void CreateToolBar();
    void SetMenus(bool document);
    void OnCommand(int id);
    void FocusNextPane(bool forward);
    CMaintenance Maintenance() const;

    void CreateStatusLine();
    void ConnectSession();
    void UpdateWindowMenu();
    void UpdateTitle();
    void NumberWindows(const CKrnT20Doc* doc);
    void OnSubWindowActivated(QMdiSubWindow* window);
    void OpenFile(const QString& path);

    // The user closed the window while it waited for the controller: the wait was cut off,
    // and the window closes once the flow that waited has ended.
    void CloseAfterWait();

    CKrnT20App* app_;
    CControllerSession* session_;
    std::unique_ptr<CConnectionManager> connection_;
    std::unique_ptr<CWireWaitShow> wireWait_;
    bool closeAfterWait_ = false;

    QMdiArea* mdiArea_ = nullptr;
    CStatusDlgBar* statusDlgBar_ = nullptr;
    QPointer<CProgressDlg> progress_;
    QPointer<CTrafficMonitorDlg> trafficMonitor_;
    QLabel* datePane_ = nullptr;
    QLabel* timePane_ = nullptr;
    QLabel* snapshotPane_ = nullptr;  // "書込履歴なし" while the port's writes are not kept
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
    // Tries `files` in turn, the next when the desktop has no program for one; the last that
    // fails is named in a warning.
    void OpenFirstOf(QStringList files);
    UrlOpener openUrl_;
    QString programDir_;
};

}  // namespace krn
