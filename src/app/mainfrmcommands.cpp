// CMainFrame's command table: the actions with their texts and keys, the two menu sets, the tool
// bar, what each command and each bar button does, and when each is enabled.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <span>

#include "app/appicon.h"
#include "app/appprompts.h"
#include "app/childfrm.h"
#include "app/connectionmanager.h"
#include "app/krnt20.h"
#include "app/mainfrm.h"
#include "data/krnt20doc.h"
#include "operation/jogsetdlg.h"
#include "operation/maintenance.h"
#include "operation/movedlg.h"
#include "operation/pointdlg.h"
#include "operation/systemdlg.h"
#include "platform/datafiles.h"
#include "resources/historyids.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "views/dlgtemplate.h"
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
    // Each of the six bar transfer ids calls its own document method, and any other id does
    // nothing. The only caller has already checked that `doc` is not null and that the id is in
    // kTransferCommands.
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

// A linear search, which is enough for the six-entry kTransferCommands table; it is true only when
// `id` appears in `list`.
bool Contains(std::span<const int> list, int id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The desktop theme's icon comes first; the style's standard pixmap is used when the theme has no
// icon of that name.
QIcon ToolIcon(QWidget* widget, const char* theme, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(theme), widget->style()->standardIcon(fallback));
}

}  // namespace

// ---- Commands, menus, tool bar, status line --------------------------------------------------

QAction* CMainFrame::AddAction(int id, const QString& text, const QList<QKeySequence>& keys) {
    // Each action is parented to the frame, so it lives as long as the window. Its object name and
    // kIdProperty both carry the resource number: for example, id 57600 gives the name "id57600".
    // The tool tip is set only when a string resource exists for the id.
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
    // Every action goes through OnCommand, and UpdateCommandUi then runs after it.
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    // A second AddAction with the same id replaces the first in the hash, so Action(id) would find
    // only the later one.
    actions_.insert(id, action);
    return action;
}

// This must run before CreateMenus and CreateToolBar. Both look the actions up through Action(id),
// and the tool bar calls setIcon on the result without a null check.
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

    // Undo, cut, copy and paste each take two key sequences, and either one triggers the same
    // action.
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
    AddAction(ids::ID_SYSTEM_WRITE_HISTORY, QStringLiteral("書込履歴"));

    // The tool bar item starts checked, matching the visible bar. CreateToolBar ties its toggles
    // to the bar's visibility.
    QAction* toolBar = AddAction(ids::ID_VIEW_TOOLBAR, QStringLiteral("ﾂｰﾙ ﾊﾞｰ(&T)"));
    toolBar->setCheckable(true);
    toolBar->setChecked(true);
    // Like the tool bar item, the status bar item starts checked and checkable.
    QAction* statusLine = AddAction(ids::ID_VIEW_STATUS_BAR, QStringLiteral("ｽﾃｰﾀｽ ﾊﾞｰ(&S)"));
    statusLine->setCheckable(true);
    statusLine->setChecked(true);
    AddAction(ids::ID_VIEW_TRAFFIC_MONITOR, QStringLiteral("通信ﾓﾆﾀ(&M)"));

    AddAction(ids::ID_WINDOW_NEW, QStringLiteral("新しいｳｨﾝﾄﾞｳを開く(&N)"));
    AddAction(ids::ID_WINDOW_CASCADE, QStringLiteral("重ねて表示(&C)"));

    AddAction(ids::ID_APP_ABOUT, QStringLiteral("ＫＲＮ－Ｔ２０ のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    AddAction(ids::ID_HELP_SHOW, QStringLiteral("ﾍﾙﾌﾟ表示"), {K(Qt::Key_F1)});
    AddAction(ids::ID_MANUAL_SOFTWARE, QStringLiteral("HVG4_QX_ｻﾎﾟｰﾄｿﾌﾄﾏﾆｭｱﾙ表示"));
    AddAction(ids::ID_MANUAL_BODY, QStringLiteral("HVG4_QX_本体ﾏﾆｭｱﾙ表示"));
    AddAction(ids::ID_MANUAL_CONTROLLER, QStringLiteral("HVG4_QX_ｺﾝﾄﾛｰﾗﾏﾆｭｱﾙ表示"));
    AddAction(ids::ID_MANUAL_RS485, QStringLiteral("HVG4_RS485通信ﾏﾆｭｱﾙ表示"));

    AddAction(ids::ID_NEXT_PANE, QStringLiteral("次のﾍﾟｲﾝ"), {K(Qt::Key_F6)});
    AddAction(ids::ID_PREV_PANE, QStringLiteral("前のﾍﾟｲﾝ"), {K(Qt::SHIFT | Qt::Key_F6)});

    // The recent-file entries bypass AddAction. They are not in actions_ and have no shortcut, and
    // they stay hidden until UpdateRecentFiles gives them a path in data(). The id property counts
    // up from ID_FILE_MRU_FILE1, so i = 2 is the third entry.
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
    // The lambda builds two separate File menus. The document one adds close, save, save-as and
    // the print commands, and both share the same QAction objects.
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
        // A disabled label that heads the recent-file entries; it is never a command.
        auto* placeholder = menu->addAction(QStringLiteral("最近使ったﾌｧｲﾙ"));
        placeholder->setEnabled(false);
        placeholder->setObjectName(QStringLiteral("recentPlaceholder"));
        // The same recentActions_ objects go into both File menus, so hiding or renaming an entry
        // changes it in both.
        menu->addActions(recentActions_);
        menu->addSeparator();
        menu->addAction(Action(ids::ID_APP_EXIT));
        return menu;
    };

    auto* viewMenu = new QMenu(QStringLiteral("表示(&V)"), this);
    viewMenu->addAction(Action(ids::ID_VIEW_TOOLBAR));
    viewMenu->addAction(Action(ids::ID_VIEW_STATUS_BAR));
    viewMenu->addSeparator();
    viewMenu->addAction(Action(ids::ID_VIEW_TRAFFIC_MONITOR));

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
    systemMenu->addAction(Action(ids::ID_SYSTEM_WRITE_HISTORY));
    systemMenu->addSeparator();
    systemMenu->addAction(Action(ids::ID_SYSTEM_PORT));
    systemMenu->addAction(Action(ids::ID_SYSTEM_TIMING));

    windowMenu_ = new QMenu(QStringLiteral("ｳｨﾝﾄﾞｳ(&W)"), this);
    windowMenu_->addAction(Action(ids::ID_WINDOW_NEW));
    windowMenu_->addAction(Action(ids::ID_WINDOW_CASCADE));
    // The window list is rebuilt each time the menu opens, so it always reflects the current
    // document windows.
    connect(windowMenu_, &QMenu::aboutToShow, this, &CMainFrame::UpdateWindowMenu);

    // The frame set has three menus and the document set has six. The View and Help menu objects
    // are shared by both sets, not copied.
    frameMenus_ = {fileMenu(false), viewMenu, helpMenu};
    docMenus_ = {fileMenu(true), editMenu, systemMenu, viewMenu, windowMenu_, helpMenu};
}

// The menus are parented to the frame, not to the menu bar, so clearing the bar only takes them
// off it and they can be added again. Shortcuts still work because every action is also on the
// window.
void CMainFrame::SetMenus(bool document) {
    documentMenus_ = document;
    // Clearing first keeps the other set's menus from staying on the bar.
    menuBar()->clear();
    for (QMenu* menu : document ? docMenus_ : frameMenus_) {
        menuBar()->addMenu(menu);
    }
}

// The tool bar reuses the command actions, so its buttons share the menus' enabling and handlers.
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
    // An entry with id 0 stands for a separator, so the loop adds one there instead of a button.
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
        // Action(b.id) must exist here, which is why CreateActions has to run first.
        QAction* action = Action(b.id);
        action->setIcon(ToolIcon(this, b.theme, b.fallback));
        bar->addAction(action);
    }
    // The desktop's "about" picture varies (a star on some); the program draws its own.
    Action(ids::ID_APP_ABOUT)->setIcon(AboutIcon());
    // The link works both ways. Checking the menu item shows or hides the bar, and hiding the bar
    // any other way unchecks the item. setChecked emits toggled only on a real change, so the pair
    // does not loop.
    connect(Action(ids::ID_VIEW_TOOLBAR), &QAction::toggled, bar, &QToolBar::setVisible);
    connect(bar, &QToolBar::visibilityChanged, Action(ids::ID_VIEW_TOOLBAR), &QAction::setChecked);
}

// ---- Command handling ----------------------------------------------------------------------

void CMainFrame::OnCommand(int id) {
    // Read once per command. The three maintenance commands below run only when the controller is
    // detected, whatever the menu enabling says.
    const bool detected = session_->DetectedState() == CControllerSession::kDetected;
    switch (id) {
        case ids::ID_FILE_NEW:
            app_->OnFileNew();
            break;
        case ids::ID_FILE_OPEN:
            app_->OnFileOpen();
            break;
        case ids::ID_FILE_CLOSE:
            // Close, save and save-as act on the active window's document, and do nothing when no
            // document window is active.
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
            // Goes through close(), so closeEvent decides whether the window really closes.
            close();
            break;
        case ids::ID_EDIT_EDIT:
            OnEditEdit();
            break;
        case ids::ID_EDIT_UNDO:
            // Undo runs only when the document reports a snapshot. SwapUndo is then left to
            // exchange the state.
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
            connection_->OnPortSettings();
            break;
        case ids::ID_SYSTEM_TIMING:
            connection_->OnTimingSettings();
            break;
        case ids::ID_SYSTEM_WRITE_HISTORY:
            OnWriteHistory();
            break;
        case ids::ID_SYSTEM_ALARM_HISTORY:
            if (detected) {
                // Each maintenance call builds a new CMaintenance from the session and the app's
                // prompts.
                Maintenance().ShowAlarmHistory(this);
            }
            break;
        case ids::ID_SYSTEM_INIT_POINTS:
            if (detected) {
                // The active document is passed as it is; it may be null when no window is active.
                Maintenance().InitPoints(ActiveDocument(), this);
            }
            break;
        case ids::ID_SYSTEM_INIT_PARAMS:
            if (detected) {
                Maintenance().InitParameters(ActiveDocument(), this);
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
            OnHelp();
            break;
        case ids::ID_VIEW_TRAFFIC_MONITOR:
            OnTrafficMonitor();
            break;
        case ids::ID_MANUAL_RS485:
        case ids::ID_MANUAL_BODY:
        case ids::ID_MANUAL_CONTROLLER:
        case ids::ID_MANUAL_SOFTWARE:
            OnManual(id);
            break;
        case ids::ID_NEXT_PANE:
        case ids::ID_PREV_PANE:
            FocusNextPane(id == ids::ID_NEXT_PANE);
            break;
        default:
            break;
    }
    // Any command may change documents, the link or focus, so enabling is recomputed after every
    // command.
    UpdateCommandUi();
}

// With two panes, "next" and "previous" both switch to the other pane. When neither view is active
// (for example, if ActiveView gives something else), focus goes to the parameter view.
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

// The program's file name with its last suffix replaced: for example, "krnt20.exe" gives
// "krnt20.chm". DataFilePath then resolves it from programDir_.
QString CMainFrame::HelpFilePath() const {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    return DataFilePath(programDir_, program.completeBaseName() + QStringLiteral(".chm"));
}

QString CMainFrame::GuidePath() const {
    return DataFilePath(programDir_, QStringLiteral("guide/index.html"));
}

// Each manual command maps to a string resource holding the manual's file name. Any other command
// gives an empty path, which OnManual treats as nothing to open.
QString CMainFrame::ManualPath(int command) const {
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
    return DataFilePath(programDir_, LoadString(stringId));
}

namespace {

// The data folders, one an indented line, for a message that says where a file was looked for.
QString SearchedFolders(const QString& programDir) {
    // Each folder goes on its own line, indented two spaces and in native separators. The lines
    // are joined without a trailing newline.
    QStringList lines;
    for (const QString& folder : DataFolders(programDir)) {
        lines << QStringLiteral("  ") + QDir::toNativeSeparators(folder);
    }
    return lines.join(u'\n');
}

}  // namespace

// Only files that exist are offered, the help file before the guide. When both exist and the
// desktop cannot open the help file, OpenFirstOf falls back to the guide.
void CMainFrame::OnHelp() {
    const QString help = HelpFilePath();
    const QString guide = GuidePath();
    // A help file the desktop has no program for (as usual outside Windows) leaves the guide.
    QStringList files;
    for (const QString& file : {help, guide}) {
        if (QFileInfo::exists(file)) {
            files << file;
        }
    }
    if (!files.isEmpty()) {
        OpenFirstOf(files);
        return;
    }
    // Reached only when neither file exists. The message names the help file, the guide path and
    // every folder searched.
    app_->Prompts()->Warning(
        QStringLiteral("ヘルプが見つかりません。\n%1 と %2 を次のフォルダで探しました：\n%3")
            .arg(QFileInfo(help).fileName(),
                 QDir::toNativeSeparators(QStringLiteral("guide/index.html")),
                 SearchedFolders(programDir_)));
}

// `files` must not be empty, because takeFirst needs an element. The list is taken by value, so
// each step holds its own rest of the list.
void CMainFrame::OpenFirstOf(QStringList files) {
    const QString file = files.takeFirst();
    // Called at most once: at once when the desktop took nothing, or later when its opener found
    // no program for the file.
    auto next = [this, files, file] {
        if (files.isEmpty()) {
            app_->Prompts()->Warning(QStringLiteral("ヘルプを開けませんでした。\n%1")
                                         .arg(QDir::toNativeSeparators(file)));
        } else {
            OpenFirstOf(files);
        }
    };
    // When the opener returns false it took nothing, so the next file is tried at once. When it
    // returns true, it alone may call `next` later.
    if (!openUrl_(QUrl::fromLocalFile(file), next)) {
        next();
    }
}

// An unknown command is ignored, and a file that does not exist is reported before the desktop is
// asked.
void CMainFrame::OnManual(int command) {
    const QString path = ManualPath(command);
    if (path.isEmpty()) {
        return;
    }
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo::exists(path)) {
        app_->Prompts()->Warning(
            QStringLiteral("マニュアル %1 が見つかりません。\n次のフォルダを探しました：\n%2")
                .arg(name, SearchedFolders(programDir_)));
        return;
    }
    // The same warning is used for both outcomes: an immediate refusal, or a later report from the
    // opener that no program handles the file.
    auto cannotOpen = [this, name, path] {
        app_->Prompts()->Warning(QStringLiteral("マニュアル %1 を開けませんでした。\n%2")
                                     .arg(name, QDir::toNativeSeparators(path)));
    };
    if (!openUrl_(QUrl::fromLocalFile(path), cannotOpen)) {
        cannotOpen();
    }
}

// Always true, so enabling depends only on the conditions in UpdateCommandUi and in each document
// window.
bool CMainFrame::HasCommand(int id) const {
    // Every command of the bar has its window.
    Q_UNUSED(id);
    return true;
}

// Enabling is derived from the active document, the link state and the detection state. The enable
// lambda skips ids with no action.
void CMainFrame::UpdateCommandUi() {
    CKrnT20Doc* doc = ActiveDocument();
    const bool hasDoc = doc != nullptr;
    const bool linkClosed = !session_->IsLinkOpen();
    const bool detected = session_->DetectedState() == CControllerSession::kDetected;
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
    // The point list counts as in front only when the active window's active view is its point
    // view; otherwise the parameter rules apply.
    const bool pointsInFront =
        child != nullptr && child->ActiveView() == static_cast<QWidget*>(child->PointView());
    const bool pointSelected = pointsInFront && child->PointView()->FirstSelectedRow() >= 0;
    const bool pointEditable = pointSelected && HasCommand(ids::IDC_BAR_POINT_EDIT);
    // For example, with the point list in front and no row selected, 編集 and Copy are disabled.
    // With the parameter list in front, 編集 is enabled whenever there is a document.
    enable(ids::ID_EDIT_EDIT, hasDoc && (!pointsInFront || pointEditable));
    // The clipboard commands follow the list in front: the parameter list copies and pastes its
    // record only; the point list works on its selection.
    if (pointsInFront) {
        // With the point list in front, Paste and Insert need both a selected row and point data
        // on the clipboard.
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
    // The short-circuit keeps `doc` from being read when there is no active document.
    enable(ids::ID_EDIT_UNDO, hasDoc && doc->undoAvailable);
    // Port and timing settings can be changed only while the link is closed.
    enable(ids::ID_SYSTEM_PORT, linkClosed);
    enable(ids::ID_SYSTEM_TIMING, linkClosed);
    for (int id :
         {ids::ID_SYSTEM_INIT_POINTS, ids::ID_SYSTEM_INIT_PARAMS, ids::ID_SYSTEM_ALARM_HISTORY}) {
        enable(id, detected);
    }
    // Each document window then enables its own bar, and the snapshot pane is refreshed last.
    for (CChildFrame* child : DocumentWindows()) {
        child->UpdateCommandUi();
    }
    UpdateSnapshotPane();
}

// ---- Bar commands ----------------------------------------------------------------------------

void CMainFrame::OnBarCommand(CChildFrame* frame, int id) {
    // A null frame is ignored. `doc` may still be null, so the document-based handlers below check
    // it themselves or through their callees.
    if (frame == nullptr || !HasCommand(id)) {
        return;
    }
    CKrnT20Doc* doc = frame->GetDocument();
    // Detection and the I/O monitor are handed to the connection manager and do not use the
    // document.
    if (id == ids::IDC_BAR_DETECT) {
        connection_->DetectionCheck();
    } else if (id == ids::IDC_BAR_IO_MONITOR) {
        connection_->OnIoMonitor();
    } else if (id == ids::IDC_BAR_PARAM_EDIT) {
        frame->ParamView()->EditParameters();
    } else if (id == ids::IDC_BAR_POINT_EDIT) {
        // The bar's point edit uses the first selected row and warns when no row is selected.
        const int row = frame->PointView()->FirstSelectedRow();
        if (row < 0) {
            app_->Prompts()->Warning(QStringLiteral("ポイントが選択されていません。"));
        } else {
            frame->PointView()->EditPoint(row);
        }
    } else if (id == ids::IDC_BAR_SYSTEM) {
        OnSystemDialog(doc);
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
    // As after menu commands, the bar's result may change the link or the document, so enabling is
    // recomputed.
    UpdateCommandUi();
}

// The same command id is forwarded unchanged to whichever view is in front, and that view
// interprets it.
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

namespace {

// Where a window of `size` (at least `least`) goes so that it does not cover `main`: in the
// largest free strip of the screen `area` right of, below, left of or above it, made smaller to
// fit it; where no strip is large enough, at the screen's lower right corner, over the main
// window's corner.
QRect PlaceBeside(const QRect& main, QSize size, QSize least, const QRect& area) {
    // The four strips are to the right of, below, left of and above `main`, each spanning the
    // whole `area` the other way. When `main` reaches the area's edge, that strip has no width or
    // height and fails the fit test.
    const QRect strips[] = {
        QRect(QPoint(main.right() + 1, area.top()), area.bottomRight()),
        QRect(QPoint(area.left(), main.bottom() + 1), area.bottomRight()),
        QRect(area.topLeft(), QPoint(main.left() - 1, area.bottom())),
        QRect(area.topLeft(), QPoint(area.right(), main.top() - 1)),
    };
    const QRect* best = nullptr;
    for (const QRect& strip : strips) {
        const bool fits = strip.width() >= least.width() && strip.height() >= least.height();
        // Room is the area of `size` cut down to the strip, so a huge strip does not beat one that
        // already holds the whole window.
        const auto room = [&](const QRect& r) {
            const QSize used = size.boundedTo(r.size());
            return qint64(used.width()) * used.height();
        };
        // A strict comparison keeps the earlier strip on a tie, so right wins over below at equal
        // room. For example, with area 1920x1080, main 0,0–999,699, size 600x400 and least
        // 300x200: right gives 240000 and below gives 228000, so right wins.
        if (fits && (best == nullptr || room(strip) > room(*best))) {
            best = &strip;
        }
    }
    // No strip fits the least size. The window is bounded to the area and its bottom-right corner
    // is put on the area's: for example, 600x400 in 1920x1080 lands at 1320,680.
    if (best == nullptr) {
        size = size.boundedTo(area.size());
        return {area.bottomRight() - QPoint(size.width(), size.height()) + QPoint(1, 1), size};
    }
    // Bounding `size` to the strip keeps the clamp's upper limit at or above its lower limit.
    size = size.boundedTo(best->size());
    // Next to the main window, level with its top or its left edge where the strip allows.
    QPoint at = best->topLeft();
    // In a side strip, the top is level with main's top where possible; a left-strip window ends
    // flush with main's left edge. In the example above the result is 1000,0 with size 600x400.
    if (best == &strips[0] || best == &strips[2]) {
        at.setY(std::clamp(main.top(), best->top(), best->bottom() + 1 - size.height()));
        if (best == &strips[2]) {
            at.setX(best->right() + 1 - size.width());
        }
    } else {
        at.setX(std::clamp(main.left(), best->left(), best->right() + 1 - size.width()));
        // Otherwise the left edge is level with main's left; an above-strip window ends flush with
        // main's top edge.
        if (best == &strips[3]) {
            at.setY(best->bottom() + 1 - size.height());
        }
    }
    return {at, size};
}

}  // namespace

// ---- The operation windows
// ------------------------------------------------------------------------

CMaintenance CMainFrame::Maintenance() const {
    // A fresh CMaintenance is built on each call from the session and the app's prompts and
    // choices.
    return CMaintenance(session_, app_->Prompts(), app_->Choices());
}

void CMainFrame::OnTrafficMonitor() {
    // The QPointer turns null once the dialog is gone, so the monitor is created again only then.
    // Placement happens only at creation.
    if (trafficMonitor_ == nullptr) {
        trafficMonitor_ = new CTrafficMonitorDlg(session_->FrameSource(), this);
        // The monitor watches what the main window does: it opens beside it, not over it.
        const QScreen* screen = this->screen();
        if (screen != nullptr) {
            // Its frame as thick as the main window's: known only once the window is shown.
            const QSize frame = frameGeometry().size() - size();
            const QRect place = PlaceBeside(frameGeometry(), trafficMonitor_->size() + frame,
                                            trafficMonitor_->minimumSizeHint() + frame,
                                            screen->availableGeometry());
            // Without a screen, the monitor keeps the default position the window system gives it.
            trafficMonitor_->resize(place.size() - frame);
            trafficMonitor_->move(place.topLeft());
        }
    }
    // Later calls only show the monitor again, raise it and activate it, leaving its position
    // alone.
    trafficMonitor_->show();
    trafficMonitor_->raise();
    trafficMonitor_->activateWindow();
}

void CMainFrame::OnSystemDialog(CKrnT20Doc* doc) {
    // The dialog uses the session's current bus address at the moment it opens.
    CSystemDlg dialog(session_, app_->Prompts(), app_->Choices(), doc, session_->GetAddress(),
                      this);
    // These connections let the modal dialog open the port, timing and history dialogs. They end
    // with the dialog, which lives on the stack.
    connect(&dialog, &CSystemDlg::portSettingsRequested, connection_.get(),
            &CConnectionManager::OnPortSettings);
    connect(&dialog, &CSystemDlg::timingSettingsRequested, connection_.get(),
            &CConnectionManager::OnTimingSettings);
    connect(&dialog, &CSystemDlg::writeHistoryRequested, this, &CMainFrame::OnWriteHistory);
    dialog.exec();
    // The dialog may have changed the link or the controller's state, so enabling is recomputed.
    UpdateCommandUi();
}

void CMainFrame::OnInching(CKrnT20Doc* doc) {
    if (doc == nullptr) {
        return;
    }
    // The user is warned about unwritten edits before the controller moves.
    doc->WarnUnwrittenEdits();
    bool updated = false;
    // The dialog works on a copy. The document changes only when the dialog reports that it
    // updated the points.
    PointTable points = doc->points;
    {
        CJogSetDlg dialog(session_, app_->Prompts(), session_->GetAddress(), points, doc->limits,
                          this);
        dialog.exec();
        updated = dialog.PointsUpdated();
        if (updated) {
            points = dialog.Points();
        }
    }
    // The dialog's scope has closed by now. The snapshot is taken before the points are replaced
    // so that undo brings back the old ones.
    if (updated) {
        doc->SaveUndoSnapshot();
        doc->points = points;
        // The controller does not have them yet.
        session_->SetPointsUnwritten(true);
        doc->UpdateAllViews();
    }
}

// The point table is given to the dialog as it stands, and nothing is copied back into the
// document.
void CMainFrame::OnPointOperation(CKrnT20Doc* doc) {
    if (doc == nullptr) {
        return;
    }
    doc->WarnUnwrittenEdits();
    CPointDlg dialog(session_, app_->Prompts(), session_->GetAddress(), doc->points, this);
    dialog.exec();
}

// Like the point operation, the continuous run warns first and leaves the document's points
// unchanged.
void CMainFrame::OnContinuous(CKrnT20Doc* doc) {
    if (doc == nullptr) {
        return;
    }
    doc->WarnUnwrittenEdits();
    CMoveDlg dialog(session_, app_->Prompts(), session_->GetAddress(), doc->points, this);
    dialog.exec();
}

}  // namespace krn
