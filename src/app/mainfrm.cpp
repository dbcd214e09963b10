#include "app/mainfrm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/appicon.h"
#include "app/appprompts.h"
#include "app/childfrm.h"
#include "app/dlgbarframe.h"
#include "app/dlgtemplate.h"
#include "app/krnt20.h"
#include "app/portsetdlg.h"
#include "app/progressdlg.h"
#include "app/seekdlg.h"
#include "app/timingdlg.h"
#include "data/actuatortype.h"
#include "data/krnt20doc.h"
#include "link/commandcodes.h"
#include "operation/alarmhistdlg.h"
#include "operation/jogsetdlg.h"
#include "operation/monitordlg.h"
#include "operation/movedlg.h"
#include "operation/pointdlg.h"
#include "operation/systemdlg.h"
#include "platform/datafiles.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "views/krnt20paramview.h"
#include "views/krnt20pointview.h"

namespace krn {
namespace {

constexpr int kAddressCount = 16;
constexpr char kAddressKey[] = "Address";

// The controller transfers of the bar.
constexpr int kTransferCommands[] = {
    ids::IDC_BAR_PARAM_READ, ids::IDC_BAR_PARAM_VERIFY, ids::IDC_BAR_PARAM_WRITE,
    ids::IDC_BAR_POINT_READ, ids::IDC_BAR_POINT_VERIFY, ids::IDC_BAR_POINT_WRITE,
};

// The six transfer buttons: the document asks, transfers and tells the result itself.
void RunTransfer(CKrnT20Doc* doc, int id) {
    switch (id) {
        case ids::IDC_BAR_PARAM_READ:
            doc->OnParamRead();
            break;
        case ids::IDC_BAR_PARAM_VERIFY:
            doc->OnParamVerify();
            break;
        case ids::IDC_BAR_PARAM_WRITE:
            doc->OnParamWrite();
            break;
        case ids::IDC_BAR_POINT_READ:
            doc->OnPointRead();
            break;
        case ids::IDC_BAR_POINT_VERIFY:
            doc->OnPointVerify();
            break;
        case ids::IDC_BAR_POINT_WRITE:
            doc->OnPointWrite();
            break;
        default:
            break;
    }
}

bool Contains(std::span<const int> list, int id) {
    return std::find(list.begin(), list.end(), id) != list.end();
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

QIcon ToolIcon(QWidget* widget, const char* theme, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(theme), widget->style()->standardIcon(fallback));
}

}  // namespace

CMainFrame::CMainFrame(CKrnT20App* app, bool persistSettings, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      persistSettings_(persistSettings),
      sink_(this),
      link_(&sink_),
      openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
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

    detectedState_ = 0;
    settings_ = LinkSettings::Load();
    if (settings_.address < 0 || settings_.address >= kAddressCount) {
        settings_.address = LinkSettings::kDefaultAddress;
    }
    link_.SetSettings(settings_);
    moveMemory = MoveDialogMemory{};
    paramsUnwritten_ = false;
    pointsUnwritten_ = false;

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
    // The monitor goes first, without reporting back: this window closes the link itself.
    if (monitor_ != nullptr) {
        disconnect(monitor_, nullptr, this, nullptr);
        delete monitor_.data();
    }
    CloseProgress();
    if (link_.IsLinkOpen()) {
        link_.CloseLink();
    }
    SaveSetting(QLatin1String(kAddressKey), settings_.address);
    clock_->stop();
}

// ---- Commands, menus, tool bar, status line --------------------------------------------------

QAction* CMainFrame::AddAction(int id, const QString& text, const QList<QKeySequence>& keys) {
    auto* action = new QAction(text, this);
    action->setObjectName(QStringLiteral("id%1").arg(id));
    action->setProperty(ids::kIdProperty, id);
    if (!keys.isEmpty()) {
        action->setShortcuts(keys);
    }
    if (HasString(id)) {
        action->setToolTip(LoadString(id));
    }
    // Accelerators work whichever menus the bar shows.
    addAction(action);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    actions_.insert(id, action);
    return action;
}

void CMainFrame::CreateActions() {
    using K = QKeySequence;
    AddAction(ids::ID_FILE_NEW, QStringLiteral("新規作成(&N)"), {K(Qt::CTRL | Qt::Key_N)});
    AddAction(ids::ID_FILE_OPEN, QStringLiteral("開く(&O)..."), {K(Qt::CTRL | Qt::Key_O)});
    AddAction(ids::ID_FILE_CLOSE, QStringLiteral("閉じる(&C)"));
    AddAction(ids::ID_FILE_SAVE, QStringLiteral("上書き保存(&S)"), {K(Qt::CTRL | Qt::Key_S)});
    AddAction(ids::ID_FILE_SAVE_AS, QStringLiteral("名前を付けて保存(&A)..."));
    AddAction(ids::ID_FILE_PRINT, QStringLiteral("印刷(&P)..."), {K(Qt::CTRL | Qt::Key_P)});
    AddAction(ids::ID_FILE_PRINT_PREVIEW, QStringLiteral("印刷ﾌﾟﾚﾋﾞｭｰ(&V)"));
    AddAction(ids::ID_FILE_PRINT_SETUP, QStringLiteral("ﾌﾟﾘﾝﾀの設定(&R)..."));
    AddAction(ids::ID_APP_EXIT, QStringLiteral("ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"));

    AddAction(ids::ID_EDIT_UNDO, QStringLiteral("元に戻す(&U)"),
              {K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)});
    AddAction(ids::ID_EDIT_CUT, QStringLiteral("切り取り(&T)"),
              {K(Qt::CTRL | Qt::Key_X), K(Qt::SHIFT | Qt::Key_Delete)});
    AddAction(ids::ID_EDIT_COPY, QStringLiteral("ｺﾋﾟｰ(&C)"),
              {K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)});
    AddAction(ids::ID_EDIT_PASTE, QStringLiteral("貼り付け(&P)"),
              {K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)});
    AddAction(ids::ID_EDIT_INSERT, QStringLiteral("挿入(&I)"), {K(Qt::CTRL | Qt::Key_I)});
    AddAction(ids::ID_EDIT_EDIT, QStringLiteral("編集"));

    AddAction(ids::ID_SYSTEM_INIT_POINTS, QStringLiteral("ﾎﾟｲﾝﾄﾃﾞｰﾀ初期化"));
    AddAction(ids::ID_SYSTEM_INIT_PARAMS, QStringLiteral("ﾊﾟﾗﾒｰﾀ初期化"));
    AddAction(ids::ID_SYSTEM_ALARM_HISTORY, QStringLiteral("ｱﾗｰﾑ履歴表示"));
    AddAction(ids::ID_SYSTEM_PORT, QStringLiteral("通信ﾎﾟｰﾄ設定"));
    AddAction(ids::ID_SYSTEM_TIMING, QStringLiteral("タイミング調整"));

    QAction* toolBar = AddAction(ids::ID_VIEW_TOOLBAR, QStringLiteral("ﾂｰﾙ ﾊﾞｰ(&T)"));
    toolBar->setCheckable(true);
    toolBar->setChecked(true);
    QAction* statusLine = AddAction(ids::ID_VIEW_STATUS_BAR, QStringLiteral("ｽﾃｰﾀｽ ﾊﾞｰ(&S)"));
    statusLine->setCheckable(true);
    statusLine->setChecked(true);

    AddAction(ids::ID_WINDOW_NEW, QStringLiteral("新しいｳｨﾝﾄﾞｳを開く(&N)"));
    AddAction(ids::ID_WINDOW_CASCADE, QStringLiteral("重ねて表示(&C)"));

    AddAction(ids::ID_APP_ABOUT, QStringLiteral("ＫＲＮ－Ｔ２０ のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    AddAction(ids::ID_HELP_SHOW, QStringLiteral("ﾍﾙﾌﾟ表示"));
    AddAction(ids::ID_MANUAL_SOFTWARE, QStringLiteral("HVG4_QX_ｻﾎﾟｰﾄｿﾌﾄﾏﾆｭｱﾙ表示"));
    AddAction(ids::ID_MANUAL_BODY, QStringLiteral("HVG4_QX_本体ﾏﾆｭｱﾙ表示"));
    AddAction(ids::ID_MANUAL_CONTROLLER, QStringLiteral("HVG4_QX_ｺﾝﾄﾛｰﾗﾏﾆｭｱﾙ表示"));
    AddAction(ids::ID_MANUAL_RS485, QStringLiteral("HVG4_RS485通信ﾏﾆｭｱﾙ表示"));

    AddAction(ids::ID_NEXT_PANE, QStringLiteral("次のﾍﾟｲﾝ"), {K(Qt::Key_F6)});
    AddAction(ids::ID_PREV_PANE, QStringLiteral("前のﾍﾟｲﾝ"), {K(Qt::SHIFT | Qt::Key_F6)});

    for (int i = 0; i < CKrnT20App::kRecentFileCount; ++i) {
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("id%1").arg(ids::ID_FILE_MRU_FILE1 + i));
        action->setProperty(ids::kIdProperty, ids::ID_FILE_MRU_FILE1 + i);
        action->setVisible(false);
        connect(action, &QAction::triggered, this,
                [this, action] { OpenFile(action->data().toString()); });
        recentActions_.append(action);
    }
}

void CMainFrame::CreateMenus() {
    auto fileMenu = [this](bool document) {
        auto* menu = new QMenu(QStringLiteral("ﾌｧｲﾙ(&F)"), this);
        menu->addAction(Action(ids::ID_FILE_NEW));
        menu->addAction(Action(ids::ID_FILE_OPEN));
        if (document) {
            menu->addAction(Action(ids::ID_FILE_CLOSE));
            menu->addAction(Action(ids::ID_FILE_SAVE));
            menu->addAction(Action(ids::ID_FILE_SAVE_AS));
            menu->addSeparator();
            menu->addAction(Action(ids::ID_FILE_PRINT));
            menu->addAction(Action(ids::ID_FILE_PRINT_PREVIEW));
        }
        menu->addAction(Action(ids::ID_FILE_PRINT_SETUP));
        menu->addSeparator();
        auto* placeholder = menu->addAction(QStringLiteral("最近使ったﾌｧｲﾙ"));
        placeholder->setEnabled(false);
        placeholder->setObjectName(QStringLiteral("recentPlaceholder"));
        menu->addActions(recentActions_);
        menu->addSeparator();
        menu->addAction(Action(ids::ID_APP_EXIT));
        return menu;
    };

    auto* viewMenu = new QMenu(QStringLiteral("表示(&V)"), this);
    viewMenu->addAction(Action(ids::ID_VIEW_TOOLBAR));
    viewMenu->addAction(Action(ids::ID_VIEW_STATUS_BAR));

    auto* helpMenu = new QMenu(QStringLiteral("ﾍﾙﾌﾟ(&H)"), this);
    helpMenu->addAction(Action(ids::ID_APP_ABOUT));
    helpMenu->addAction(Action(ids::ID_HELP_SHOW));
    helpMenu->addAction(Action(ids::ID_MANUAL_SOFTWARE));
    helpMenu->addAction(Action(ids::ID_MANUAL_BODY));
    helpMenu->addAction(Action(ids::ID_MANUAL_CONTROLLER));
    helpMenu->addAction(Action(ids::ID_MANUAL_RS485));

    auto* editMenu = new QMenu(QStringLiteral("編集(&E)"), this);
    editMenu->addAction(Action(ids::ID_EDIT_UNDO));
    editMenu->addSeparator();
    editMenu->addAction(Action(ids::ID_EDIT_CUT));
    editMenu->addAction(Action(ids::ID_EDIT_COPY));
    editMenu->addAction(Action(ids::ID_EDIT_PASTE));
    editMenu->addAction(Action(ids::ID_EDIT_INSERT));
    editMenu->addSeparator();
    editMenu->addAction(Action(ids::ID_EDIT_EDIT));
    // "編集" depends on which list has the focus; look again as the menu opens.
    connect(editMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);

    auto* systemMenu = new QMenu(QStringLiteral("ｼｽﾃﾑ(&S)"), this);
    systemMenu->addAction(Action(ids::ID_SYSTEM_INIT_POINTS));
    systemMenu->addAction(Action(ids::ID_SYSTEM_INIT_PARAMS));
    systemMenu->addSeparator();
    systemMenu->addAction(Action(ids::ID_SYSTEM_ALARM_HISTORY));
    systemMenu->addSeparator();
    systemMenu->addAction(Action(ids::ID_SYSTEM_PORT));
    systemMenu->addAction(Action(ids::ID_SYSTEM_TIMING));

    windowMenu_ = new QMenu(QStringLiteral("ｳｨﾝﾄﾞｳ(&W)"), this);
    windowMenu_->addAction(Action(ids::ID_WINDOW_NEW));
    windowMenu_->addAction(Action(ids::ID_WINDOW_CASCADE));
    connect(windowMenu_, &QMenu::aboutToShow, this, &CMainFrame::UpdateWindowMenu);

    frameMenus_ = {fileMenu(false), viewMenu, helpMenu};
    docMenus_ = {fileMenu(true), editMenu, systemMenu, viewMenu, windowMenu_, helpMenu};
}

void CMainFrame::SetMenus(bool document) {
    documentMenus_ = document;
    menuBar()->clear();
    for (QMenu* menu : document ? docMenus_ : frameMenus_) {
        menuBar()->addMenu(menu);
    }
}

void CMainFrame::CreateToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("ﾂｰﾙ ﾊﾞｰ"));
    SetControlId(bar, ids::IDR_MAINFRAME);
    bar->setIconSize(QSize(16, 15));
    bar->setMovable(true);
    struct Button {
        int id;
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    const Button buttons[] = {
        {ids::ID_FILE_NEW, "document-new", QStyle::SP_FileIcon},
        {ids::ID_FILE_OPEN, "document-open", QStyle::SP_DialogOpenButton},
        {ids::ID_FILE_SAVE, "document-save", QStyle::SP_DialogSaveButton},
        {0, nullptr, {}},
        {ids::ID_EDIT_CUT, "edit-cut", QStyle::SP_TrashIcon},
        {ids::ID_EDIT_COPY, "edit-copy", QStyle::SP_FileLinkIcon},
        {ids::ID_EDIT_PASTE, "edit-paste", QStyle::SP_DialogApplyButton},
        {ids::ID_EDIT_INSERT, "insert-object", QStyle::SP_ArrowDown},
        {0, nullptr, {}},
        {ids::ID_FILE_PRINT, "document-print", QStyle::SP_ComputerIcon},
        {0, nullptr, {}},
        {ids::ID_APP_ABOUT, "help-about", QStyle::SP_MessageBoxQuestion},
    };
    for (const Button& b : buttons) {
        if (b.id == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* action = Action(b.id);
        action->setIcon(ToolIcon(this, b.theme, b.fallback));
        bar->addAction(action);
    }
    connect(Action(ids::ID_VIEW_TOOLBAR), &QAction::toggled, bar, &QToolBar::setVisible);
    connect(bar, &QToolBar::visibilityChanged, Action(ids::ID_VIEW_TOOLBAR), &QAction::setChecked);
}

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

// ---- Command handling ----------------------------------------------------------------------

void CMainFrame::OnCommand(int id) {
    switch (id) {
        case ids::ID_FILE_NEW:
            app_->OnFileNew();
            break;
        case ids::ID_FILE_OPEN:
            app_->OnFileOpen();
            break;
        case ids::ID_FILE_CLOSE:
            if (CKrnT20Doc* doc = ActiveDocument()) {
                app_->OnFileClose(doc);
            }
            break;
        case ids::ID_FILE_SAVE:
            if (CKrnT20Doc* doc = ActiveDocument()) {
                app_->OnFileSave(doc);
            }
            break;
        case ids::ID_FILE_SAVE_AS:
            if (CKrnT20Doc* doc = ActiveDocument()) {
                app_->OnFileSaveAs(doc);
            }
            break;
        case ids::ID_FILE_PRINT:
        case ids::ID_FILE_PRINT_PREVIEW:
            // Either list in front: the parameter view of the window produces the pages.
            if (CChildFrame* child = ActiveChildFrame()) {
                if (id == ids::ID_FILE_PRINT) {
                    child->ParamView()->OnFilePrint(app_->Printer());
                } else {
                    child->ParamView()->OnFilePrintPreview(app_->Printer());
                }
            }
            break;
        case ids::ID_FILE_PRINT_SETUP:
            app_->OnFilePrintSetup();
            break;
        case ids::ID_APP_EXIT:
            close();
            break;
        case ids::ID_EDIT_EDIT:
            OnEditEdit();
            break;
        case ids::ID_EDIT_UNDO:
            if (CKrnT20Doc* doc = ActiveDocument(); doc != nullptr && doc->undoAvailable) {
                doc->SwapUndo();
            }
            break;
        case ids::ID_EDIT_CUT:
        case ids::ID_EDIT_COPY:
        case ids::ID_EDIT_PASTE:
        case ids::ID_EDIT_INSERT:
            OnEditClipboard(id);
            break;
        case ids::ID_SYSTEM_PORT:
            OnPortSettings();
            break;
        case ids::ID_SYSTEM_TIMING:
            OnTimingSettings();
            break;
        case ids::ID_SYSTEM_ALARM_HISTORY:
            if (detectedState_ == kDetected) {
                ShowAlarmHistory(this);
            }
            break;
        case ids::ID_SYSTEM_INIT_POINTS:
            if (detectedState_ == kDetected) {
                InitPoints(this);
            }
            break;
        case ids::ID_SYSTEM_INIT_PARAMS:
            if (detectedState_ == kDetected) {
                InitParameters(this);
            }
            break;
        case ids::ID_WINDOW_NEW:
            if (CKrnT20Doc* doc = ActiveDocument()) {
                AddDocumentWindow(doc);
            }
            break;
        case ids::ID_WINDOW_CASCADE:
            mdiArea_->cascadeSubWindows();
            break;
        case ids::ID_APP_ABOUT:
            app_->OnAppAbout();
            break;
        case ids::ID_HELP_SHOW:
            openUrl_(QUrl::fromLocalFile(HelpFilePath()));
            break;
        case ids::ID_MANUAL_RS485:
        case ids::ID_MANUAL_BODY:
        case ids::ID_MANUAL_CONTROLLER:
        case ids::ID_MANUAL_SOFTWARE:
            openUrl_(QUrl::fromLocalFile(ManualPath(id)));
            break;
        case ids::ID_NEXT_PANE:
        case ids::ID_PREV_PANE:
            FocusNextPane(id == ids::ID_NEXT_PANE);
            break;
        default:
            break;
    }
    UpdateCommandUi();
}

void CMainFrame::OpenFile(const QString& path) {
    app_->OpenRecentFile(path);
}

void CMainFrame::FocusNextPane(bool forward) {
    CChildFrame* child = ActiveChildFrame();
    if (child == nullptr) {
        return;
    }
    // Two panes: either direction moves to the other one.
    Q_UNUSED(forward);
    QWidget* next = child->ActiveView() == static_cast<QWidget*>(child->ParamView())
                        ? static_cast<QWidget*>(child->PointView())
                        : static_cast<QWidget*>(child->ParamView());
    next->setFocus(Qt::OtherFocusReason);
}

QString CMainFrame::HelpFilePath() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    return DataFilePath(program.completeBaseName() + QStringLiteral(".chm"));
}

QString CMainFrame::ManualPath(int command) {
    int stringId = 0;
    switch (command) {
        case ids::ID_MANUAL_RS485:
            stringId = ids::IDS_MANUAL_RS485;
            break;
        case ids::ID_MANUAL_BODY:
            stringId = ids::IDS_MANUAL_BODY;
            break;
        case ids::ID_MANUAL_CONTROLLER:
            stringId = ids::IDS_MANUAL_CONTROLLER;
            break;
        case ids::ID_MANUAL_SOFTWARE:
            stringId = ids::IDS_MANUAL_SOFTWARE;
            break;
        default:
            return {};
    }
    return DataFilePath(LoadString(stringId));
}

bool CMainFrame::HasCommand(int id) const {
    // Every command of the bar has its window.
    Q_UNUSED(id);
    return true;
}

void CMainFrame::UpdateCommandUi() {
    CKrnT20Doc* doc = ActiveDocument();
    const bool hasDoc = doc != nullptr;
    const bool linkClosed = !IsLinkOpen();
    const bool detected = detectedState_ == kDetected;
    auto enable = [this](int id, bool on) {
        if (QAction* action = Action(id)) {
            action->setEnabled(on && HasCommand(id));
        }
    };
    for (int id : {ids::ID_FILE_CLOSE, ids::ID_FILE_SAVE, ids::ID_FILE_SAVE_AS, ids::ID_FILE_PRINT,
                   ids::ID_FILE_PRINT_PREVIEW, ids::ID_WINDOW_NEW, ids::ID_WINDOW_CASCADE}) {
        enable(id, hasDoc);
    }
    // "編集" edits what the list in front shows: the parameters, or the first selected point.
    const CChildFrame* child = ActiveChildFrame();
    const bool pointsInFront =
        child != nullptr && child->ActiveView() == static_cast<QWidget*>(child->PointView());
    const bool pointSelected = pointsInFront && child->PointView()->FirstSelectedRow() >= 0;
    const bool pointEditable = pointSelected && HasCommand(ids::IDC_BAR_POINT_EDIT);
    enable(ids::ID_EDIT_EDIT, hasDoc && (!pointsInFront || pointEditable));
    // The clipboard commands follow the list in front: the parameter list copies and pastes its
    // record only; the point list works on its selection.
    if (pointsInFront) {
        const bool pointData = CKrnT20PointView::ClipboardHasPoints();
        enable(ids::ID_EDIT_CUT, true);
        enable(ids::ID_EDIT_COPY, pointSelected);
        enable(ids::ID_EDIT_PASTE, pointSelected && pointData);
        enable(ids::ID_EDIT_INSERT, pointSelected && pointData);
    } else {
        enable(ids::ID_EDIT_CUT, false);
        enable(ids::ID_EDIT_COPY, hasDoc);
        enable(ids::ID_EDIT_PASTE, hasDoc && CKrnT20ParamView::ClipboardHasParameters());
        enable(ids::ID_EDIT_INSERT, false);
    }
    enable(ids::ID_EDIT_UNDO, hasDoc && doc->undoAvailable);
    enable(ids::ID_SYSTEM_PORT, linkClosed);
    enable(ids::ID_SYSTEM_TIMING, linkClosed);
    for (int id :
         {ids::ID_SYSTEM_INIT_POINTS, ids::ID_SYSTEM_INIT_PARAMS, ids::ID_SYSTEM_ALARM_HISTORY}) {
        enable(id, detected);
    }
    for (CChildFrame* child : DocumentWindows()) {
        child->UpdateCommandUi();
    }
}

void CMainFrame::UpdateTitle() {
    CKrnT20Doc* doc = ActiveDocument();
    setWindowTitle(doc != nullptr ? ActiveChildFrame()->windowTitle() : MessageCaption());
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
    child->SetAddressSelection(GetAddress());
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
    if (!app_->SaveAllModified()) {
        event->ignore();
        return;
    }
    for (CKrnT20Doc* doc : app_->Documents()) {
        CloseWindowsOf(doc);
    }
    event->accept();
}

// ---- Bar commands ----------------------------------------------------------------------------

bool CMainFrame::IsCreatingDocument() const {
    return app_->creatingDocument;
}

void CMainFrame::OnBarCommand(CChildFrame* frame, int id) {
    if (frame == nullptr || !HasCommand(id)) {
        return;
    }
    CKrnT20Doc* doc = frame->GetDocument();
    if (id == ids::IDC_BAR_DETECT) {
        DetectionCheck();
    } else if (id == ids::IDC_BAR_IO_MONITOR) {
        OnIoMonitor();
    } else if (id == ids::IDC_BAR_PARAM_EDIT) {
        frame->ParamView()->EditParameters();
    } else if (id == ids::IDC_BAR_POINT_EDIT) {
        const int row = frame->PointView()->FirstSelectedRow();
        if (row < 0) {
            app_->Prompts()->Warning(QStringLiteral("ポイントが選択されていません。"));
        } else {
            frame->PointView()->EditPoint(row);
        }
    } else if (id == ids::IDC_BAR_SYSTEM) {
        OnSystemDialog();
    } else if (id == ids::IDC_BAR_INCHING) {
        OnInching(doc);
    } else if (id == ids::IDC_BAR_POINT_MOVE) {
        OnPointOperation(doc);
    } else if (id == ids::IDC_BAR_CONTINUOUS) {
        OnContinuous(doc);
    } else if (id == ids::IDC_BAR_TUNING) {
        if (doc != nullptr) {
            doc->AdjustTiming();
        }
    } else if (doc != nullptr && Contains(kTransferCommands, id)) {
        RunTransfer(doc, id);
    }
    UpdateCommandUi();
}

IPrompts* CMainFrame::Prompts() const {
    return app_->Prompts();
}

void CMainFrame::OnEditClipboard(int id) {
    // The list in front of the active window handles the command.
    CChildFrame* child = ActiveChildFrame();
    if (child == nullptr) {
        return;
    }
    if (child->ActiveView() == static_cast<QWidget*>(child->PointView())) {
        child->PointView()->OnCommand(id);
    } else {
        child->ParamView()->OnCommand(id);
    }
}

void CMainFrame::OnEditEdit() {
    // The Edit menu's "編集" edits what the list in front of the active window shows: the
    // parameters, or the first selected point.
    CChildFrame* child = ActiveChildFrame();
    if (child == nullptr) {
        return;
    }
    if (child->ActiveView() == static_cast<QWidget*>(child->PointView())) {
        child->PointView()->EditSelectedPoint();
    } else {
        child->ParamView()->EditParameters();
    }
}

// ---- Connection -----------------------------------------------------------------------------

void CMainFrame::SetDetectedState(int state) {
    detectedState_ = state;
    UpdateCommandUi();
}

int CMainFrame::GetAddress() const {
    return settings_.address;
}

void CMainFrame::SetAddress(int address) {
    if (address < 0 || address >= kAddressCount) {
        return;
    }
    settings_.address = address;
    link_.SetAddress(address);
    for (CChildFrame* child : DocumentWindows()) {
        child->SetAddressSelection(address);
    }
}

void CMainFrame::SetAddressAndSave(int address) {
    SetAddress(address);
    SaveSetting(QLatin1String(kAddressKey), settings_.address);
}

void CMainFrame::DetectionCheck() {
    IPrompts* prompts = app_->Prompts();
    if (IsLinkOpen()) {
        prompts->Warning(QStringLiteral(
            "通信中は接続検出を行えません。I/Oモニタ表示中の場合は終了させて下さい。"));
        return;
    }
    if (!prompts->Question(QStringLiteral("コントローラの接続検出を行いますか？"))) {
        return;
    }
    int result = 0;
    {
        CSeekDlg seek(this);
        seek.ShowOver(this);
        OpenLink();
        result = ReadVersion(nullptr);
        CloseLink();
    }
    if (result != 0) {
        prompts->Warning(QStringLiteral(
            "コントローラを検出できませんでした。アドレスおよび通信ポート設定を確認して下さい。"));
        SetDetectedState(0);
    } else {
        prompts->Information(QStringLiteral("コントローラを検出しました。"));
        SetDetectedState(kDetected);
    }
}

void CMainFrame::WarnPortNotOpen() {
    app_->Prompts()->Warning(
        QStringLiteral("通信ポート %1 が開けません。").arg(settings_.PortName()));
}

void CMainFrame::OnIoMonitor() {
    if (monitor_ != nullptr) {
        monitor_->show();
        monitor_->raise();
        monitor_->activateWindow();
        return;
    }
    if (!OpenLink()) {
        WarnPortNotOpen();
        return;
    }
    monitor_ = new CMonitorDlg(this, this);
    connect(monitor_, &QObject::destroyed, this, &CMainFrame::OnMonitorDestroyed);
    monitor_->show();
    monitor_->SetAddress(GetAddress());
    SetPolling(true);
    UpdateCommandUi();
}

void CMainFrame::OnMonitorDestroyed() {
    // The link was held open for the monitor, also when it had been open before.
    monitor_ = nullptr;
    CloseLink();
    PostClearMessage();
    UpdateCommandUi();
}

void CMainFrame::ShowAlarmHistory(QWidget* parent) {
    SetPolling(false);
    const bool wasOpen = IsLinkOpen();
    if (!wasOpen && !OpenLink()) {
        // Without the port nothing could be read, and the error of the read would never show
        // (the link is closed again before it is handled): say so instead.
        WarnPortNotOpen();
        SetPolling(true);
        return;
    }
    ShowProgressOver(parent, QStringLiteral("通信中...."), 100);
    PostClearMessage();
    std::array<std::uint8_t, CAlarmHistoryDlg::kReplySize> reply{};
    const int result =
        Request(CMD_ALARM_HISTORY, nullptr, 0, reply.data(), CAlarmHistoryDlg::kHistoryLength);
    if (result != 0) {
        PostCommError(result);
        CloseProgress();
    } else {
        UpdateProgress(QString(), 100);
        CloseProgress();
        SetPolling(true);
        CAlarmHistoryDlg dialog(reply.data(), this, app_->Prompts(), app_->Choices(), parent);
        dialog.exec();
    }
    if (!wasOpen) {
        CloseLink();
    }
    SetPolling(true);
}

void CMainFrame::OnInching(CKrnT20Doc* doc) {
    if (doc == nullptr) {
        return;
    }
    doc->WarnUnwrittenEdits();
    bool updated = false;
    PointTable points = doc->points;
    {
        CJogSetDlg dialog(this, GetAddress(), points, doc->limits, this);
        dialog.exec();
        updated = dialog.PointsUpdated();
        if (updated) {
            points = dialog.Points();
        }
    }
    if (updated) {
        doc->SaveUndoSnapshot();
        doc->points = points;
        // The controller does not have them yet.
        SetPointsUnwritten(true);
        doc->UpdateAllViews();
    }
}

void CMainFrame::OnPointOperation(CKrnT20Doc* doc) {
    if (doc == nullptr) {
        return;
    }
    doc->WarnUnwrittenEdits();
    CPointDlg dialog(this, GetAddress(), doc->points, this);
    dialog.exec();
}

void CMainFrame::OnContinuous(CKrnT20Doc* doc) {
    if (doc == nullptr) {
        return;
    }
    doc->WarnUnwrittenEdits();
    CMoveDlg dialog(this, GetAddress(), doc->points, this);
    dialog.exec();
}

int CMainFrame::JogSpeed(int index) const {
    switch (index) {
        case 0:
            return settings_.jogSpeed1;
        case 1:
            return settings_.jogSpeed2;
        default:
            return settings_.jogSpeed3;
    }
}

void CMainFrame::SetJogSpeed(int index, int value) {
    switch (index) {
        case 0:
            settings_.jogSpeed1 = value;
            break;
        case 1:
            settings_.jogSpeed2 = value;
            break;
        default:
            settings_.jogSpeed3 = value;
            break;
    }
}

void CMainFrame::SaveJogSpeeds() {
    SaveSetting(QStringLiteral("JogSpeed1"), settings_.jogSpeed1);
    SaveSetting(QStringLiteral("JogSpeed2"), settings_.jogSpeed2);
    SaveSetting(QStringLiteral("JogSpeed3"), settings_.jogSpeed3);
}

void CMainFrame::OnSystemDialog() {
    CSystemDlg dialog(this, GetAddress(), this);
    dialog.exec();
    UpdateCommandUi();
}

// Borrows the link for one maintenance command: polling off and the link opened if it is closed,
// then closed again and polling on. A port that cannot be opened is said so at once (a request on
// a closed link fails silently: its error is not shown while the link is closed).
class CMainFrame::LinkBorrow {
public:
    explicit LinkBorrow(CMainFrame* frame) : frame_(frame) {
        frame_->SetPolling(false);
        wasOpen_ = frame_->IsLinkOpen();
        open_ = wasOpen_ || frame_->OpenLink();
        if (!open_) {
            frame_->WarnPortNotOpen();
        }
    }
    ~LinkBorrow() {
        if (!wasOpen_) {
            frame_->CloseLink();
        }
        frame_->SetPolling(true);
    }
    LinkBorrow(const LinkBorrow&) = delete;
    LinkBorrow& operator=(const LinkBorrow&) = delete;
    bool IsOpen() const { return open_; }

private:
    CMainFrame* frame_;
    bool wasOpen_ = false;
    bool open_ = false;
};

int CMainFrame::RunMaintenanceCommand(std::uint8_t command, const std::uint8_t* payload,
                                      int payloadLength) {
    PostClearMessage();
    std::array<std::uint8_t, 4> reply{};
    const int result = Request(command, payload, payloadLength, reply.data(), 0);
    if (result != 0) {
        PostCommError(result);
        return result;
    }
    // A controller that refuses the command answers with the command-error bit (or still asks
    // for a resend after the last one) and has changed nothing.
    return (reply[2] & (STATUS_COMMAND_ERROR | STATUS_RESEND)) != 0 ? CKrnT20Doc::kCommandRefused
                                                                    : 0;
}

void CMainFrame::InitPoints(QWidget* parent) {
    CKrnT20Doc* doc = ActiveDocument();
    if (doc == nullptr || !app_->Prompts()->Question(QStringLiteral(
                              "ポイントデータを全て初期化します。よろしいですか？"))) {
        return;
    }
    LinkBorrow link(this);
    if (!link.IsOpen()) {
        return;
    }
    if (RunMaintenanceCommand(CMD_INIT_POINTS, nullptr, 0) != 0) {
        return;
    }
    // Emptied only now that the controller has emptied its own: the document then holds what the
    // controller holds, even if the read below fails.
    doc->ClearPoints();
    const QPointer<QWidget> previous = progressOver_;
    progressOver_ = parent;
    const int read = doc->ReadPoints();
    progressOver_ = previous;
    if (read != 0) {
        app_->Prompts()->Information(QStringLiteral("ポイントデータの初期化を完了しました。"));
    } else {
        app_->Prompts()->Warning(QStringLiteral("ポイントデータの読出しでエラーが発生しました。"));
    }
}

void CMainFrame::InitParameters(QWidget* parent) {
    CKrnT20Doc* doc = ActiveDocument();
    if (doc == nullptr) {
        return;
    }
    qint32 code = doc->params[ACTUATOR_CODE];
    if (!app_->Choices()->SelectActuatorType(&code)) {
        return;
    }
    if (!app_->Prompts()->Question(
            QStringLiteral("アクチュエータタイプ %1 でパラメータを初期化します。よろしいですか？")
                .arg(ActuatorTypeName(code)))) {
        return;
    }
    LinkBorrow link(this);
    if (!link.IsOpen()) {
        return;
    }
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(code & 0xFF),
                                     static_cast<std::uint8_t>((code >> 8) & 0xFF)};
    if (RunMaintenanceCommand(CMD_INIT_PARAMS, payload, sizeof payload) != 0) {
        return;
    }
    const QPointer<QWidget> previous = progressOver_;
    progressOver_ = parent;
    const int read = doc->ReadParameters();
    progressOver_ = previous;
    if (read != 0) {
        app_->Prompts()->Information(QStringLiteral("パラメータの初期化を完了しました。"));
        SetParamsUnwritten(false);
    } else {
        app_->Prompts()->Warning(QStringLiteral("パラメータの読出しでエラーが発生しました。"));
    }
}

// ---- Settings -------------------------------------------------------------------------------

void CMainFrame::SaveSetting(const QString& key, int value) {
    if (persistSettings_) {
        LinkSettings::SaveValue(key, value);
    }
}

void CMainFrame::ApplySettings(const LinkSettings& settings, const QStringList& keys) {
    settings_ = settings;
    link_.SetSettings(settings_);
    struct Field {
        const char* key;
        int LinkSettings::*member;
    };
    static constexpr Field kFields[] = {
        {"Port", &LinkSettings::port},           {"Baud", &LinkSettings::baud},
        {"TXTimeout", &LinkSettings::txTimeout}, {"RXTimeout", &LinkSettings::rxTimeout},
        {"CMDWait", &LinkSettings::cmdWait},     {"RetryMax", &LinkSettings::retryMax},
        {"ResendMax", &LinkSettings::resendMax}, {"EnableWait", &LinkSettings::enableWait},
        {"Address", &LinkSettings::address},
    };
    for (const Field& f : kFields) {
        if (keys.contains(QLatin1String(f.key))) {
            SaveSetting(QLatin1String(f.key), settings_.*f.member);
        }
    }
}

void CMainFrame::SetPortDevice(const QString& comName, const QString& device) {
    portDevices_.insert(comName.toUpper(), device);
}

QString CMainFrame::DeviceForPort(const QString& comName) const {
    const auto it = portDevices_.constFind(comName.toUpper());
    return it != portDevices_.cend() ? it.value() : DevicePathForPort(comName);
}

void CMainFrame::SetEnableWait(int ms) {
    LinkSettings changed = settings_;
    changed.enableWait = ms;
    ApplySettings(changed, {QStringLiteral("EnableWait")});
}

bool CMainFrame::AskTimingAdjustment(TimingAdjustment* values) {
    return app_->Choices()->AskTimingAdjustment(timingBounds, values);
}

bool CMainFrame::OnPortSettings() {
    if (IsLinkOpen()) {
        return false;
    }
    CPortSetDlg dialog(
        settings_.port, settings_.baud, [this](const QString& name) { return DeviceForPort(name); },
        this);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    // A list left without a selection keeps its setting.
    LinkSettings changed = settings_;
    QStringList keys;
    if (dialog.PortIndex() >= 0) {
        changed.port = dialog.PortIndex();
        keys << QStringLiteral("Port");
    }
    if (dialog.BaudIndex() >= 0) {
        changed.baud = dialog.BaudIndex();
        keys << QStringLiteral("Baud");
    }
    ApplySettings(changed, keys);
    return true;
}

bool CMainFrame::OnTimingSettings() {
    if (IsLinkOpen()) {
        return false;
    }
    CTimingDlg dialog(settings_, this);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    ApplySettings(
        dialog.Apply(settings_),
        {QStringLiteral("TXTimeout"), QStringLiteral("RXTimeout"), QStringLiteral("CMDWait"),
         QStringLiteral("RetryMax"), QStringLiteral("ResendMax"), QStringLiteral("EnableWait")});
    return true;
}

// ---- The link -------------------------------------------------------------------------------

int CMainFrame::Request(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                        std::uint8_t* reply, int replyDataLength) {
    return link_.Request(command, payload, payloadLength, reply, replyDataLength);
}

void CMainFrame::SetPolling(bool on) {
    link_.SetPolling(on);
}

bool CMainFrame::OpenLink() {
    if (link_.IsLinkOpen()) {
        return true;
    }
    link_.SetSettings(settings_);
    link_.SetPortName(DeviceForPort(settings_.PortName()));
    if (!link_.OpenLink()) {
        return false;
    }
    statusDlgBar_->SetOnline(true);
    UpdateCommandUi();
    return true;
}

void CMainFrame::CloseLink() {
    if (!link_.IsLinkOpen()) {
        return;
    }
    link_.CloseLink();
    statusDlgBar_->SetOnline(false);
    UpdateCommandUi();
}

bool CMainFrame::IsLinkOpen() const {
    return link_.IsLinkOpen();
}

int CMainFrame::ReadVersion(QString* version) {
    return link_.ReadVersion(version);
}

void CMainFrame::PostCommError(int code) {
    link_.PostCommError(code);
}

void CMainFrame::PostClearMessage() {
    link_.PostClearMessage();
}

CProgressDlg* CMainFrame::Progress() const {
    return progress_;
}

void CMainFrame::ShowProgress(const QString& text, int range) {
    ShowProgressOver(progressOver_ != nullptr ? progressOver_.data() : this, text, range);
}

void CMainFrame::ShowProgressOver(QWidget* over, const QString& text, int range) {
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

void CMainFrame::customEvent(QEvent* event) {
    const int message = static_cast<int>(event->type());
    if (message < kAppMessageBase) {
        QMainWindow::customEvent(event);
        return;
    }
    const std::intptr_t lParam = static_cast<CMessageEvent*>(event)->LParam();
    switch (message) {
        case UM_STATUS:
            statusDlgBar_->SetStatus(static_cast<std::uint8_t>(lParam));
            break;
        case UM_IO_STATUS:
            if (monitor_ != nullptr) {
                QCoreApplication::postEvent(monitor_, new CMessageEvent(message, lParam));
            }
            Q_EMIT ioStatusReceived(static_cast<int>(lParam));
            break;
        case UM_POSITION:
            if (monitor_ != nullptr) {
                QCoreApplication::postEvent(monitor_, new CMessageEvent(message, lParam));
            }
            Q_EMIT positionReceived(static_cast<int>(lParam));
            break;
        case UM_ALARM: {
            const int code = static_cast<int>(lParam & 0xFF);
            statusDlgBar_->SetAlarmText(LoadString(ids::IDS_ALARM_BASE + code) +
                                        QString::asprintf("(%02X)", code));
            break;
        }
        case UM_COMM_ERROR:
            // An operation that borrowed the link has closed it again: its error is not shown.
            if (IsLinkOpen()) {
                statusDlgBar_->SetErrorText(CCommLink::ErrorText(static_cast<int>(lParam)));
            }
            break;
        case UM_CLEAR_MESSAGE:
            statusDlgBar_->ClearMessages();
            break;
        default:
            break;
    }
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
