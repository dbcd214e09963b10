#include "app/mainfrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "app/appicon.h"
#include "app/childfrm.h"
#include "app/connectionmanager.h"
#include "app/dlgbarframe.h"
#include "app/krnt20.h"
#include "app/progressdlg.h"
#include "data/krnt20doc.h"
#include "data/prompts.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "views/dlgtemplate.h"
#include "views/krnt20pointview.h"

namespace krn {
namespace {

// Hands `url` to the desktop. Outside Windows the desktop's opener (xdg-open) says only by its
// exit status whether it found a program for the file, and it may run as long as that program
// does: it runs beside the window, and a failure comes back through `failedLater`.
bool OpenWithDesktop(QObject* owner, const QUrl& url, std::function<void()> failedLater) {
#ifdef _WIN32
    Q_UNUSED(owner);
    Q_UNUSED(failedLater);
    return QDesktopServices::openUrl(url);
#else
    constexpr int kStartMs = 5000;
    auto* process = new QProcess(owner);
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(kStartMs)) {
        delete process;
        return false;
    }
    QObject::connect(
        process, &QProcess::finished, owner,
        [process, failedLater = std::move(failedLater)](int exitCode, QProcess::ExitStatus status) {
            process->deleteLater();
            if (status != QProcess::NormalExit || exitCode != 0) {
                failedLater();
            }
        });
    return true;
#endif
}

// A document window's frame inside the MDI area: it asks the main window before it closes.
class CDocSubWindow : public QMdiSubWindow {
public:
    CDocSubWindow(CMainFrame* frame, CChildFrame* child) : frame_(frame), child_(child) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (child_ != nullptr && !frame_->CanCloseWindow(child_)) {
            event->ignore();
            return;
        }
        QMdiSubWindow::closeEvent(event);
        if (event->isAccepted() && child_ != nullptr) {
            // Gone from now on, although deleted later: a second window of the same document
            // closed right after this one must still ask.
            frame_->WindowClosing(child_);
        }
    }

private:
    CMainFrame* frame_;
    QPointer<CChildFrame> child_;
};

}  // namespace

CMainFrame::CMainFrame(CKrnT20App* app, CControllerSession* session, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      session_(session),
      connection_(std::make_unique<CConnectionManager>(app, session, this)),
      openUrl_([this](const QUrl& url, std::function<void()> failedLater) {
          return OpenWithDesktop(this, url, std::move(failedLater));
      }),
      programDir_(QCoreApplication::applicationDirPath()) {
    SetControlId(this, ids::IDR_MAINFRAME);
    setWindowIcon(AppIcon());
    setAcceptDrops(true);

    mdiArea_ = new QMdiArea;
    mdiArea_->setObjectName(QStringLiteral("mdiArea"));
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    statusDlgBar_ = new CStatusDlgBar;
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mdiArea_, 1);
    layout->addWidget(statusDlgBar_);
    setCentralWidget(central);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &CMainFrame::OnSubWindowActivated);
    // Paste and insert depend on what the clipboard holds, whoever put it there.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &CMainFrame::UpdateCommandUi);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusLine();
    wireWait_ = std::make_unique<CWireWaitShow>(statusBar());
    wireWait_->SetOnEnd([this] {
        if (closeAfterWait_) {
            QTimer::singleShot(0, this, &CMainFrame::CloseAfterWait);
        }
    });
    session_->SetWireWait(wireWait_.get());
    ConnectSession();

    clock_ = new QTimer(this);
    clock_->setInterval(kClockPeriodMs);
    connect(clock_, &QTimer::timeout, this, [this] {
        UpdateClock();
        UpdateCommandUi();
    });
    clock_->start();
    UpdateClock();
    SetMenus(false);
    UpdateTitle();
    UpdateCommandUi();
}

CMainFrame::~CMainFrame() {
    // The document windows and the MDI area go with the base class, after this window's members:
    // neither they nor the documents may report back any more (the MDI area announces a new
    // active window while its windows are deleted).
    disconnect(mdiArea_, nullptr, this, nullptr);
    for (CChildFrame* child : findChildren<CChildFrame*>()) {
        disconnect(child, nullptr, this, nullptr);
        if (CKrnT20Doc* doc = child->GetDocument()) {
            disconnect(doc, nullptr, this, nullptr);
        }
    }
    disconnect(session_, nullptr, this, nullptr);
    // The I/O monitor goes first, without reporting back; the session closes the link.
    connection_.reset();
    CloseProgress();
    session_->SetProgressWindow(nullptr);
    session_->SetWireWait(nullptr);
    clock_->stop();
}

// ---- The controller's messages ------------------------------------------------------------------

void CMainFrame::ConnectSession() {
    session_->SetProgressWindow(this);
    connect(session_, &CControllerSession::statusReceived, statusDlgBar_,
            [this](int status) { statusDlgBar_->SetStatus(static_cast<std::uint8_t>(status)); });
    connect(session_, &CControllerSession::alarmReceived, statusDlgBar_, [this](int code) {
        statusDlgBar_->SetAlarmText(LoadString(ids::IDS_ALARM_BASE + code) +
                                    QString::asprintf("(%02X)", code));
    });
    connect(session_, &CControllerSession::commErrorReceived, statusDlgBar_, [this](int code) {
        // An operation that borrowed the link has closed it again: its error is not shown.
        if (session_->IsLinkOpen()) {
            statusDlgBar_->SetErrorText(CCommLink::ErrorText(code));
        }
    });
    // A device that went away is said whether or not someone still holds the link.
    connect(session_, &CControllerSession::linkLost, statusDlgBar_,
            [this](const QString& text) { statusDlgBar_->SetErrorText(text); });
    connect(session_, &CControllerSession::messagesCleared, statusDlgBar_,
            [this] { statusDlgBar_->ClearMessages(); });
    connect(session_, &CControllerSession::linkOpenChanged, this, [this](bool open) {
        statusDlgBar_->SetOnline(open);
        UpdateCommandUi();
    });
    connect(session_, &CControllerSession::detectedStateChanged, this,
            &CMainFrame::UpdateCommandUi);
    connect(session_, &CControllerSession::addressChanged, this, [this](int address) {
        for (CChildFrame* child : DocumentWindows()) {
            child->SetAddressSelection(address);
        }
    });
    connect(connection_.get(), &CConnectionManager::stateChanged, this,
            &CMainFrame::UpdateCommandUi);
}

// ---- The progress window
// --------------------------------------------------------------------------

CProgressDlg* CMainFrame::Progress() const {
    return progress_;
}

void CMainFrame::ShowProgress(QWidget* over, const QString& text, int range) {
    CloseProgress();
    progress_ = new CProgressDlg(this);
    progress_->SetText(text);
    progress_->SetRange(range);
    progress_->ShowOver(over != nullptr ? over : this);
    CProgressDlg::Pump();
}

void CMainFrame::UpdateProgress(const QString& text, int position) {
    if (progress_ == nullptr) {
        return;
    }
    if (!text.isEmpty()) {
        progress_->SetText(text);
    }
    progress_->SetPosition(position);
    CProgressDlg::Pump();
}

void CMainFrame::CloseProgress() {
    delete progress_.data();
    progress_ = nullptr;
}

// ---- Status line
// ---------------------------------------------------------------------------------

void CMainFrame::CreateStatusLine() {
    QStatusBar* line = statusBar();
    line->setObjectName(QStringLiteral("statusLine"));
    auto* idle = new QLabel(QStringLiteral("レディ"));
    idle->setObjectName(QStringLiteral("idleText"));
    line->addWidget(idle, 1);
    auto pane = [line](int sizingString, const char* name) {
        auto* label = new QLabel;
        label->setObjectName(QLatin1String(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        const QString blanks = LoadString(sizingString);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(blanks) +
                               2 * label->frameWidth());
        line->addPermanentWidget(label);
        return label;
    };
    snapshotPane_ = new QLabel(QStringLiteral("書込履歴なし"));
    snapshotPane_->setObjectName(QStringLiteral("snapshotPane"));
    snapshotPane_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    snapshotPane_->setToolTip(
        QStringLiteral("このポートへの書込みは、書込前の内容を書込履歴に残しません。"));
    snapshotPane_->hide();
    line->addPermanentWidget(snapshotPane_);
    datePane_ = pane(ids::IDS_DATE_PANE, "datePane");
    timePane_ = pane(ids::IDS_TIME_PANE, "timePane");
    connect(Action(ids::ID_VIEW_STATUS_BAR), &QAction::toggled, line, &QStatusBar::setVisible);
}

QString CMainFrame::DateText() const {
    return datePane_->text();
}

QString CMainFrame::TimeText() const {
    return timePane_->text();
}

void CMainFrame::UpdateClock() {
    const QDateTime now = QDateTime::currentDateTime();
    datePane_->setText(now.toString(QStringLiteral(" yyyy/MM/dd ")));
    timePane_->setText(now.toString(QStringLiteral(" HH:mm ")));
}

void CMainFrame::UpdateRecentFiles(const QStringList& files) {
    for (int i = 0; i < recentActions_.size(); ++i) {
        QAction* action = recentActions_[i];
        if (i < files.size()) {
            action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]));
            action->setData(files[i]);
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
    for (QMenu* menu : {frameMenus_.constFirst(), docMenus_.constFirst()}) {
        if (auto* placeholder = menu->findChild<QAction*>(QStringLiteral("recentPlaceholder"))) {
            placeholder->setVisible(files.isEmpty());
        }
    }
}

// ---- Document windows and the title ---------------------------------------------------------

void CMainFrame::UpdateTitle() {
    // The product name, then the active document window: "ＫＲＮ－Ｔ２０ - [KRN1]" while that
    // window fills the area, "ＫＲＮ－Ｔ２０ - KRN1" while it is a window of its own (its own
    // caption shows the name too). The sub-window appends " - [name]" itself to a title that lacks
    // it, so the whole title is set here and the sub-window finds nothing to add.
    const CChildFrame* child = ActiveChildFrame();
    const auto* window =
        child != nullptr ? qobject_cast<QMdiSubWindow*>(child->parentWidget()) : nullptr;
    QString title = MessageCaption();
    if (child != nullptr && !child->windowTitle().isEmpty()) {
        const bool maximised = window != nullptr && window->isMaximized();
        title += (maximised ? QStringLiteral(" - [%1]") : QStringLiteral(" - %1"))
                     .arg(child->windowTitle());
    }
    setWindowTitle(title);
}

void CMainFrame::UpdateWindowMenu() {
    for (QAction* action : windowListActions_) {
        windowMenu_->removeAction(action);
        action->deleteLater();
    }
    windowListActions_.clear();
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
    if (windows.isEmpty()) {
        return;
    }
    windowListActions_.append(windowMenu_->addSeparator());
    int number = 1;
    for (QMdiSubWindow* window : windows) {
        QAction* action = windowMenu_->addAction(
            QStringLiteral("&%1 %2").arg(number++).arg(window->widget()->windowTitle()));
        action->setCheckable(true);
        action->setChecked(window == mdiArea_->activeSubWindow());
        connect(action, &QAction::triggered, this, [this, window = QPointer(window)] {
            if (window != nullptr) {
                mdiArea_->setActiveSubWindow(window);
            }
        });
        windowListActions_.append(action);
    }
}

// ---- Document windows ----------------------------------------------------------------------

CChildFrame* CMainFrame::AddDocumentWindow(CKrnT20Doc* doc) {
    auto* child = new CChildFrame(doc, this);
    auto* window = new CDocSubWindow(this, child);
    window->setWidget(child);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(AppIcon());
    window->setMinimumSize(CChildFrame::kMinimumSize);
    mdiArea_->addSubWindow(window);
    windows_.append(child);
    connect(child, &QWidget::windowTitleChanged, this, [this] { UpdateTitle(); });
    // After the sub-window has put back or taken over the main window's title for its new state.
    connect(window, &QMdiSubWindow::windowStateChanged, this, &CMainFrame::UpdateTitle,
            Qt::QueuedConnection);
    connect(doc, &CKrnT20Doc::updated, this, [this] { UpdateCommandUi(); });
    connect(child->PointView(), &QTreeWidget::itemSelectionChanged, this,
            [this] { UpdateCommandUi(); });
    connect(child, &CChildFrame::activeViewChanged, this, [this] { UpdateCommandUi(); });
    connect(doc, &CKrnT20Doc::modifiedChanged, this, [this] { UpdateCommandUi(); });
    const QPointer<CKrnT20Doc> watched(doc);
    connect(child, &QObject::destroyed, this, [this, child, watched] {
        windows_.removeAll(child);
        windows_.removeAll(nullptr);
        if (watched == nullptr) {
            return;
        }
        NumberWindows(watched);
        if (WindowsOf(watched).isEmpty()) {
            closingDocs_.removeAll(watched.data());
            app_->ReleaseDocument(watched);
        }
        if (windows_.isEmpty()) {
            SetMenus(false);
        }
        UpdateTitle();
        UpdateCommandUi();
    });
    NumberWindows(doc);
    window->showMaximized();
    mdiArea_->setActiveSubWindow(window);
    SetMenus(true);
    child->SetAddressSelection(session_->GetAddress());
    UpdateTitle();
    UpdateCommandUi();
    return child;
}

void CMainFrame::NumberWindows(const CKrnT20Doc* doc) {
    const QList<CChildFrame*> windows = WindowsOf(doc);
    int number = 1;
    for (CChildFrame* child : windows) {
        child->SetWindowNumber(windows.size() > 1 ? number++ : 0);
    }
}

QList<CChildFrame*> CMainFrame::DocumentWindows() const {
    QList<CChildFrame*> out;
    for (const QPointer<CChildFrame>& child : windows_) {
        if (child != nullptr) {
            out.append(child);
        }
    }
    return out;
}

QList<CChildFrame*> CMainFrame::WindowsOf(const CKrnT20Doc* doc) const {
    QList<CChildFrame*> out;
    for (CChildFrame* child : DocumentWindows()) {
        if (child->GetDocument() == doc) {
            out.append(child);
        }
    }
    return out;
}

CChildFrame* CMainFrame::ActiveChildFrame() const {
    QMdiSubWindow* window = mdiArea_->activeSubWindow();
    if (window == nullptr) {
        // The area forgets its active window while the application is inactive.
        const QList<QMdiSubWindow*> windows =
            mdiArea_->subWindowList(QMdiArea::ActivationHistoryOrder);
        window = windows.isEmpty() ? nullptr : windows.constLast();
    }
    return window != nullptr ? qobject_cast<CChildFrame*>(window->widget()) : nullptr;
}

CKrnT20Doc* CMainFrame::ActiveDocument() const {
    CChildFrame* child = ActiveChildFrame();
    return child != nullptr ? child->GetDocument() : nullptr;
}

void CMainFrame::OnSubWindowActivated(QMdiSubWindow* window) {
    Q_UNUSED(window);
    UpdateTitle();
    UpdateCommandUi();
}

bool CMainFrame::CanCloseWindow(CChildFrame* frame) {
    CKrnT20Doc* doc = frame->GetDocument();
    if (doc == nullptr || closingDocs_.contains(doc) || WindowsOf(doc).size() > 1) {
        return true;
    }
    return app_->SaveModified(doc);
}

void CMainFrame::WindowClosing(CChildFrame* frame) {
    windows_.removeAll(frame);
}

void CMainFrame::CloseWindowsOf(const CKrnT20Doc* doc) {
    closingDocs_.append(doc);
    for (CChildFrame* child : WindowsOf(doc)) {
        if (auto* window = qobject_cast<QMdiSubWindow*>(child->parentWidget())) {
            window->close();
        }
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (session_->IsWaitingOnWire()) {
        // Taken at once: the request on the line is cut off, the flow that waited for it ends
        // without its boxes, and then the window closes as it would have (asking to save).
        closeAfterWait_ = true;
        app_->SetClosing(true);
        for (CKrnT20Doc* doc : app_->Documents()) {
            doc->TakeFailedWriteNote();  // only what the cut-off leaves is told below
        }
        session_->CutOff();
        event->ignore();
        return;
    }
    app_->SetClosing(false);
    if (std::exchange(closeAfterWait_, false)) {
        // A write that was cut off has left part of its data in the controller: said before
        // the program goes, as the failure box the cut-off flow did not show would have.
        for (CKrnT20Doc* doc : app_->Documents()) {
            if (const QString note = doc->TakeFailedWriteNote(); !note.isEmpty()) {
                app_->Prompts()->Warning(note);
            }
        }
    }
    if (!app_->SaveAllModified()) {
        event->ignore();
        return;
    }
    for (CKrnT20Doc* doc : app_->Documents()) {
        CloseWindowsOf(doc);
    }
    event->accept();
}

void CMainFrame::CloseAfterWait() {
    if (!closeAfterWait_) {
        return;
    }
    if (session_->IsWaitingOnWire() || progress_ != nullptr ||
        QApplication::activeModalWidget() != nullptr) {
        // The flow that was cut off still runs (its progress window lets this timer through)
        // or holds a dialog of its own: the window closes once that has gone.
        QTimer::singleShot(kCloseRetryMs, this, &CMainFrame::CloseAfterWait);
        return;
    }
    close();
}

bool CMainFrame::IsMonitorOpen() const {
    return connection_ != nullptr && connection_->Monitor() != nullptr;
}

bool CMainFrame::IsCreatingDocument() const {
    return app_->creatingDocument;
}

IPrompts* CMainFrame::Prompts() const {
    return app_->Prompts();
}

void CMainFrame::OpenFile(const QString& path) {
    app_->OpenRecentFile(path);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            app_->OpenDocumentFile(url.toLocalFile());
        }
    }
}

}  // namespace krn
