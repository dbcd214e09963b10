/*
 * The application object that starts and runs the program. InitInstance parses the command line
 * and takes a single-instance lock; a later start hands its document to the running copy instead
 * of opening a window. It then checks setting.ini, builds the main frame together with the
 * controller session (CreateMainFrame), and may start the demo bus. Finally it opens the named
 * file or runs File New. Documents are held as QPointers in documents_ and parented to the app.
 * The destructor tears down the windows, then the documents, the session and the demo bus, in that
 * order. The recent file list is read always but written back only when settings persist.
 */
#include "app/krnt20.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLayout>
#include <QLibraryInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPixmap>
#include <QPrinter>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "app/aboutdlg.h"
#include "app/appprompts.h"
#include "app/childfrm.h"
#include "app/connectionmanager.h"
#include "app/demo.h"
#include "app/mainfrm.h"
#include "data/actuatortype.h"
#include "data/clipblock.h"
#include "data/krnt20doc.h"
#include "data/snapshotkeep.h"
#include "krnconfig.h"
#include "link/linksettings.h"
#include "link/messages.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "views/dialogunits.h"
#include "virtualbus.h"

namespace krn {
namespace {

constexpr int kAddressCount = 16;
// The settings group holding the recent file list, under the keys File1 to File<kRecentFileCount>.
constexpr char kRecentGroup[] = "Recent File List";
// The name of the single-instance lock and of the channel documents are handed over on.
const QString kInstanceName = QStringLiteral("KrnT20");
// How long a later start waits for the running copy to open the document it hands over.
constexpr int kHandOverMs = 15000;

// A switch is "-" or "/" followed by Embedding or Automation, in any case: "/embedding" matches,
// but "--Embedding" does not, since mid(1) leaves "-Embedding".
bool IsAutomationSwitch(const QString& argument) {
    static const QStringList kSwitches = {QStringLiteral("Embedding"),
                                          QStringLiteral("Automation")};
    if (!argument.startsWith(QLatin1Char('-')) && !argument.startsWith(QLatin1Char('/'))) {
        return false;
    }
    return kSwitches.contains(argument.mid(1), Qt::CaseInsensitive);
}

// canonicalFilePath resolves links and "..", but it is empty for a file that does not exist; the
// absolute path then stands in, so two spellings of one existing file compare equal.
QString SamePath(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

}  // namespace

// ---- Command line --------------------------------------------------------------------------

QString CKrnT20App::Usage() {
    return QStringLiteral(
        "usage: krnt20 [FILE.krd] [--demo] [--connect] [--screenshot FILE.png [--delay MS]]\n"
        "       krnt20 --help | --version\n"
        "  FILE.krd         open this document instead of starting a new one\n"
        "  --demo           a virtual controller at address 00 on COM1, for this run only;\n"
        "                   nothing of the saved settings is read for the port or written\n"
        "  --connect        the first new document connects to the controller without asking\n"
        "  --screenshot F   after MS milliseconds (default 3000) save the main window's part of\n"
        "                   the screen, dialogs included, as a PNG and end the program at once\n");
}

// Arguments are read left to right into options, which keep their defaults where no argument sets
// them. On the first error the method returns false with the message in *error, and options may
// already be partly filled.
bool CKrnT20App::ParseArguments(const QStringList& arguments, Options* options, QString* error) {
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Takes the argument after the option by advancing i, so "--delay 500" uses two slots and
        // the loop resumes after "500".
        auto value = [&](QString* out) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            *out = arguments[++i];
            return true;
        };
        // Checked before the file case, so "/Automation" is never taken for a document name.
        if (IsAutomationSwitch(a)) {
            options->automation = true;
        } else if (a == QLatin1String("--demo")) {
            options->demo = true;
        } else if (a == QLatin1String("--connect")) {
            options->connect = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            options->help = true;
        } else if (a == QLatin1String("--version")) {
            options->version = true;
        } else if (a == QLatin1String("--screenshot")) {
            if (!value(&options->screenshot)) {
                return false;
            }
        } else if (a == QLatin1String("--delay")) {
            QString text;
            if (!value(&text)) {
                return false;
            }
            bool ok = false;
            options->screenshotDelayMs = text.toInt(&ok);
            // "abc" and "-5" are refused; "0" is accepted and means no delay.
            if (!ok || options->screenshotDelayMs < 0) {
                *error = QStringLiteral("--delay needs milliseconds, not '%1'").arg(text);
                return false;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        } else if (options->file.isEmpty()) {
            options->file = a;
        } else {
            *error = QStringLiteral("only one document can be named, not also '%1'").arg(a);
            return false;
        }
    }
    return true;
}

// ---- Construction and start-up -------------------------------------------------------------

CKrnT20App::CKrnT20App(QObject* parent) : QObject(parent) {
    // prompts_ always points to the closing wrapper, so SetClosing affects every prompt shown
    // through the app. The own prompts get their parent window later, in CreateMainFrame.
    ownPrompts_ = std::make_unique<CAppPrompts>();
    closingPrompts_ = std::make_unique<CClosingPrompts>(ownPrompts_.get());
    prompts_ = closingPrompts_.get();
}

void CKrnT20App::SetClosing(bool closing) {
    closingPrompts_->SetClosing(closing);
}

// Prompts and choices come from the caller and are not owned. ownPrompts_ stays null, so
// CreateMainFrame neither reparents them nor, when choices is non-null, makes dialog choices of
// its own.
CKrnT20App::CKrnT20App(IPrompts* prompts, IFlowChoices* choices, QObject* parent)
    : QObject(parent),
      closingPrompts_(std::make_unique<CClosingPrompts>(prompts)),
      prompts_(closingPrompts_.get()),
      choices_(choices) {}

CKrnT20App::~CKrnT20App() {
    // Set first so that ReleaseDocument, called while the windows are destroyed, leaves documents_
    // alone for the loop below.
    shuttingDown_ = true;
    // The windows go first (they show the documents), then the documents, then the controller
    // session they borrow with its link, then the virtual controller the link was talking to.
    frame_.reset();
    // A document already deleted shows as a null QPointer, and deleting null does nothing.
    for (const QPointer<CKrnT20Doc>& doc : documents_) {
        delete doc.data();
    }
    documents_.clear();
    session_.reset();
    demoBus_.reset();
}

QString CKrnT20App::InstanceLockPath() {
    return platform::InstanceLock::LockFilePath(kInstanceName);
}

bool CKrnT20App::TakeInstanceLock() {
    instanceLock_ = std::make_unique<platform::InstanceLock>(kInstanceName);
    // On failure the lock object is dropped, which is how ListenForDocuments knows this copy is
    // not the listener.
    if (!instanceLock_->TryLock()) {
        instanceLock_.reset();
        return false;
    }
    return true;
}

void CKrnT20App::ListenForDocuments() {
    // Only the copy holding the lock receives documents from later starts.
    if (instanceLock_ == nullptr) {
        return;
    }
    QString error;
    const bool listening = instanceLock_->Listen(
        [this](const QString& path, QString* why) {
            CKrnT20Doc* doc = TryOpenDocumentFile(path, why);
            // Returning false with *why lets the later start report the failure and end with 1.
            if (doc == nullptr) {
                // Said here too, once the later start has its answer.
                QTimer::singleShot(0, this, [this, text = *why] {
                    prompts_->Warning(QStringLiteral("ﾄﾞｷｭﾒﾝﾄを開くことができません。\n") + text);
                });
                return false;
            }
            // A handed-over document is brought to the user's attention by raising the main
            // window, restoring it first if it is minimised.
            if (frame_ != nullptr) {
                if (frame_->isMinimized()) {
                    frame_->showNormal();
                }
                frame_->raise();
                frame_->activateWindow();
            }
            return true;
        },
        &error);
    // Not being able to listen is not fatal: this copy runs on and only reports it.
    if (!listening) {
        std::fprintf(stderr, "krnt20: later starts cannot hand documents over: %s\n",
                     qPrintable(error));
    }
}

void CKrnT20App::InstallLookAndLanguage() {
    // Requests for the dialog font family are served by IPAPGothic where the former is not
    // installed.
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QApplication::setFont(DialogFont());
    // The translator is kept as a member because it must outlive its installation. If loading
    // fails, Qt's own texts simply stay untranslated.
    translator_ = std::make_unique<QTranslator>();
    if (translator_->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator_.get());
    }
    // The desktop's icon theme for the tool bar, where the platform names none.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        // Adwaita is chosen only when one of the search paths holds its index.theme; otherwise the
        // theme stays as it is.
        for (const QString& folder : QIcon::themeSearchPaths()) {
            if (QFileInfo::exists(folder + QStringLiteral("/Adwaita/index.theme"))) {
                QIcon::setThemeName(QStringLiteral("Adwaita"));
                break;
            }
        }
    }
}

// persistSettings is false in the demo: the session then keeps no snapshots, and SaveRecentFiles
// writes nothing.
CMainFrame* CKrnT20App::CreateMainFrame(bool persistSettings) {
    persistSettings_ = persistSettings;
    LoadRecentFiles();
    session_ = std::make_unique<CControllerSession>(persistSettings);
    // The lambda reads choices_ when the question is asked, so it works even though choices_ may
    // only be set below, once the frame exists.
    session_->SetTimingQuestion([this](const TimingBounds& bounds, TimingAdjustment* values) {
        return choices_->AskTimingAdjustment(bounds, values);
    });
    // Every write keeps what it replaces first; not in the demo, whose controller is not real.
    if (persistSettings) {
        snapshots_ = std::make_unique<CSnapshotKeeper>();
        session_->SetSnapshots(snapshots_.get());
    }
    frame_ = std::make_unique<CMainFrame>(this, session_.get());
    if (ownPrompts_ != nullptr) {
        static_cast<CAppPrompts*>(ownPrompts_.get())->SetParent(frame_.get());
    }
    // The dialog choices need the frame as their parent, so they can only be made after it.
    if (choices_ == nullptr) {
        ownChoices_ = std::make_unique<CDialogChoices>(frame_.get());
        choices_ = ownChoices_.get();
    }
    frame_->UpdateRecentFiles(recentFiles_);
    return frame_.get();
}

// Returns true when the event loop should run. On false, *exitCode says why: 0 for help, version
// or a second copy with nothing to hand over; 2 for bad arguments or a setting.ini problem; 1 for
// a failed handover, demo start or open.
bool CKrnT20App::InitInstance(const QStringList& arguments, int* exitCode) {
    *exitCode = 0;
    // Set before anything reads settings, since QSettings and ProfileOrganization depend on these
    // names.
    QCoreApplication::setOrganizationName(ProfileOrganization());
    QCoreApplication::setApplicationName(LoadString(ids::IDS_APP_TITLE));
    // The installed desktop entry: the desktop finds the menu entry and its icon for the windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.velmora.krnt20"));

    Options options;
    QString error;
    // The message is followed by the usage text, both on stderr.
    if (!ParseArguments(arguments, &options, &error)) {
        std::fprintf(stderr, "krnt20: %s\n%s", qPrintable(error), qPrintable(Usage()));
        *exitCode = 2;
        return false;
    }
    if (options.help) {
        std::fputs(qPrintable(Usage()), stdout);
        return false;
    }
    if (options.version) {
        std::printf("krnt20 %s\n", kVersion);
        return false;
    }
    // A second copy ends at once, without a window. A document it was given goes to the copy
    // that runs; it ends with 0 only once that copy has opened it.
    if (!TakeInstanceLock()) {
        // A second copy with no file, or started with a server switch, has nothing to hand over
        // and ends with 0.
        if (options.file.isEmpty() || options.automation) {
            return false;
        }
        QString why;
        // The path is made absolute, because the running copy resolves it against its own working
        // directory.
        if (!platform::InstanceLock::HandOver(
                kInstanceName, QFileInfo(options.file).absoluteFilePath(), kHandOverMs, &why)) {
            std::fprintf(stderr, "krnt20: the running copy did not open %s: %s\n",
                         qPrintable(options.file), qPrintable(why));
            *exitCode = 1;
        }
        return false;
    }
    // Without an automation layer the server switches have nothing to serve: end quietly, as
    // the server start would have ended without a window.
    if (options.automation) {
        return false;
    }
    // Installed before the setting.ini check, so that warning already appears in the dialog font
    // with translated buttons.
    InstallLookAndLanguage();
    // Without setting.ini a new document would get zeros for every value and limit, and zeros
    // could be written to a controller: the program does not start.
    if (const QString problem = SettingIniProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "krnt20: %s\n", qPrintable(problem));
        prompts_->Warning(problem);
        *exitCode = 2;
        return false;
    }
    // These values are set before the first document is created, since document creation and the
    // clipboard code read them.
    paramClipboardFormat = ClipboardMimeType(kParamClipboardFormat);
    pointClipboardFormat = ClipboardMimeType(kPointClipboardFormat);
    newDocActuatorCode = kInitialActuatorCode;
    creatingDocument = false;

    CMainFrame* frame = CreateMainFrame(!options.demo);
    // The demo needs session_, which CreateMainFrame has just made; StartDemo points its port at
    // the virtual bus.
    if (options.demo && !StartDemo(&error)) {
        std::fprintf(stderr, "krnt20: the virtual controller did not start: %s\n",
                     qPrintable(error));
        *exitCode = 1;
        return false;
    }
    // Read by OnFileNew, which then connects once without asking.
    connectAtStart_ = options.connect;
    ShowMainFrame(frame);
    if (!options.screenshot.isEmpty()) {
        // The timer starts here, before File New, so the picture may show the startup dialog that
        // is still open when the delay ends.
        ScheduleScreenshot(options.screenshot, options.screenshotDelayMs);
    }

    ListenForDocuments();
    if (!options.file.isEmpty()) {
        // A named file that cannot be opened ends the program with 1, after the warning.
        if (OpenDocumentFile(options.file) == nullptr) {
            *exitCode = 1;
            return false;
        }
    } else {
        OnFileNew();
    }
    // The product name reaches the user as the caption of every message box (MessageCaption)
    // and at the head of the main window's title. It is deliberately not made the application's
    // display name: the desktop would append that name to the title of every window, dialogs
    // included.
    return true;
}

void CKrnT20App::ShowMainFrame(CMainFrame* frame) {
    // Four fifths of the screen, centred; maximised where that would leave the document area
    // lower than a document window can be (1366x768, say), so that the document fits the area
    // and only its lists and the bar scroll.
    const QRect available = frame->screen()->availableGeometry();
    // For example, an available area of 1920x1040 gives a 1536x832 window, centred on the screen.
    frame->resize(available.width() * 4 / 5, available.height() * 4 / 5);
    frame->move(available.center() - frame->rect().center());
    // Activating the layout now gives the MDI area its final size before it is compared with a
    // document window's minimum.
    frame->layout()->activate();
    const QSize area = frame->MdiArea()->size();
    if (area.height() < CChildFrame::kMinimumSize.height() ||
        area.width() < CChildFrame::kMinimumSize.width()) {
        // The whole screen also where no window manager maximises (a virtual X server).
        frame->setGeometry(available);
        frame->showMaximized();
    } else {
        frame->show();
    }
}

void CKrnT20App::ScheduleScreenshot(const QString& path, int delayMs) {
    QTimer::singleShot(delayMs, this, [this, path] {
        // The screen under the main window shows the dialogs over it as well.
        QPixmap picture;
        // grabWindow(0, ...) copies that part of the screen, so any dialogs above the frame appear
        // in the picture.
        if (QScreen* screen = frame_->screen()) {
            const QRect area = frame_->frameGeometry();
            picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        }
        // An empty or all-grey result means the screen could not be read; frame_->grab() then
        // paints the window alone, without its dialogs.
        if (picture.isNull() || picture.toImage().allGray()) {
            picture = frame_->grab();
        }
        const bool saved = picture.save(path, "PNG");
        std::fprintf(saved ? stdout : stderr, "krnt20: %s %s\n",
                     saved ? "screenshot saved to" : "could not save the screenshot to",
                     qPrintable(path));
        // std::_Exit runs no destructors and flushes nothing itself, so both streams are flushed
        // here.
        std::fflush(stdout);
        std::fflush(stderr);
        // A picture-taking run ends here, whatever dialog is open: nothing is saved.
        std::_Exit(saved ? 0 : 1);
    });
}

bool CKrnT20App::StartDemo(QString* error) {
    demoBus_ = StartDemoBus(error);
    if (demoBus_ == nullptr) {
        return false;
    }
    // COM1 is mapped to the virtual bus's device, so the session opens the demo controller through
    // its ordinary port path.
    session_->SetPortDevice(QStringLiteral("COM1"), QString::fromStdString(demoBus_->SlavePath()));
    LinkSettings settings = session_->Settings();
    settings.port = 0;
    settings.address = kDemoAddress;
    session_->ApplySettings(settings, {});
    return true;
}

// ---- File New and the controller search -----------------------------------------------------

void CKrnT20App::OnFileNew() {
    // The connection is tried in a loop that ends on detection, or when the user declines the port
    // settings or cancels them. Whatever the result, it is stored as the session's detected state
    // and handed to the new document.
    CMainFrame* frame = frame_.get();
    connectResult = 0;
    int address = session_->GetAddress();
    StartupChoice choice = StartupChoice::Connect;
    // A pending --connect is used only once, with the session's current address, and skips the
    // startup question.
    if (connectAtStart_) {
        connectAtStart_ = false;
    } else {
        choice = choices_->AskStartup(&address);
    }
    if (choice == StartupChoice::Connect) {
        session_->SetAddress(address);
        for (;;) {
            connectResult = DetectController();
            if (connectResult == CControllerSession::kDetected) {
                break;
            }
            if (!prompts_->Question(QStringLiteral(
                    "コントローラが検出できませんでした。通信ポートの設定を行いますか？"))) {
                break;
            }
            if (!choices_->EditPortSettings()) {
                break;
            }
        }
    }
    session_->SetDetectedState(connectResult);
    creatingDocument = true;
    if (connectResult != CControllerSession::kDetected) {
        // Without a controller the user picks the actuator. newDocActuatorCode is never reset, so
        // the previous pick is the default for the next File New.
        choices_->SelectActuatorType(&newDocActuatorCode);
    }
    CKrnT20Doc* doc = CreateDocument();
    doc->OnNewDocument(newDocActuatorCode, connectResult);
    currentDoc = doc;
    // The session takes its timing bounds from the newest document.
    session_->timingBounds = doc->timingBounds;
    frame->AddDocumentWindow(doc);
    // creatingDocument spans document creation and window creation only; the views are refreshed
    // after it is cleared.
    creatingDocument = false;
    doc->UpdateAllViews();
    session_->PostClearMessage();
}

int CKrnT20App::DetectController() {
    return frame_->Connection()->DetectController();
}

// ---- Documents and files --------------------------------------------------------------------

CKrnT20Doc* CKrnT20App::CreateDocument() {
    // The new document is parented to the app at once, unlike an opened one, which is parented
    // only after it has loaded.
    auto* doc = new CKrnT20Doc(this);
    doc->AttachFrame(session_.get(), prompts_);
    documents_.append(doc);
    return doc;
}

// Documents deleted elsewhere are left out, because their QPointers have gone null.
QList<CKrnT20Doc*> CKrnT20App::Documents() const {
    QList<CKrnT20Doc*> out;
    for (const QPointer<CKrnT20Doc>& doc : documents_) {
        if (doc != nullptr) {
            out.append(doc);
        }
    }
    return out;
}

void CKrnT20App::ReleaseDocument(CKrnT20Doc* doc) {
    if (shuttingDown_ || doc == nullptr) {
        return;
    }
    documents_.removeAll(doc);
    if (currentDoc == doc) {
        currentDoc = nullptr;
    }
    // deleteLater keeps the document alive until control returns to the event loop, as its closing
    // windows may still use it.
    doc->deleteLater();
}

void CKrnT20App::OnFileOpen() {
    const QString path = choices_->AskOpenFileName();
    if (!path.isEmpty()) {
        OpenDocumentFile(path);
    }
}

void CKrnT20App::OpenRecentFile(const QString& path) {
    // A recent entry that fails to open is removed from the list, matching the path string exactly
    // as it is stored.
    if (OpenDocumentFile(path) == nullptr) {
        recentFiles_.removeAll(path);
        SaveRecentFiles();
        frame_->UpdateRecentFiles(recentFiles_);
    }
}

CKrnT20Doc* CKrnT20App::OpenDocumentFile(const QString& path) {
    QString error;
    CKrnT20Doc* doc = TryOpenDocumentFile(path, &error);
    if (doc == nullptr) {
        prompts_->Warning(QStringLiteral("ﾄﾞｷｭﾒﾝﾄを開くことができません。\n") + error);
    }
    return doc;
}

// A file already open as a document is not loaded a second time: its first window is activated and
// the existing document returned, without touching the recent list. Untitled documents have no
// path and never match.
CKrnT20Doc* CKrnT20App::TryOpenDocumentFile(const QString& path, QString* error) {
    const QString key = SamePath(path);
    for (CKrnT20Doc* doc : Documents()) {
        if (!doc->GetPathName().isEmpty() && SamePath(doc->GetPathName()) == key) {
            const QList<CChildFrame*> windows = frame_->WindowsOf(doc);
            if (!windows.isEmpty()) {
                windows.constFirst()->setFocus();
                if (auto* window =
                        qobject_cast<QMdiSubWindow*>(windows.constFirst()->parentWidget())) {
                    frame_->MdiArea()->setActiveSubWindow(window);
                }
            }
            return doc;
        }
    }
    // Until the load succeeds, unique_ptr owns the document, so a failed open deletes it.
    auto doc = std::make_unique<CKrnT20Doc>();
    doc->AttachFrame(session_.get(), prompts_);
    if (!doc->OnOpenDocument(path, error)) {
        return nullptr;
    }
    CKrnT20Doc* opened = doc.release();
    opened->setParent(this);
    documents_.append(opened);
    AddRecentFile(opened->GetPathName());
    frame_->AddDocumentWindow(opened);
    return opened;
}

bool CKrnT20App::SaveDocumentAs(CKrnT20Doc* doc, const QString& path) {
    QString error;
    if (!doc->OnSaveDocument(path, &error)) {
        prompts_->Warning(QStringLiteral("ﾄﾞｷｭﾒﾝﾄを保存できません。\n") + error);
        return false;
    }
    AddRecentFile(doc->GetPathName());
    return true;
}

bool CKrnT20App::OnFileSave(CKrnT20Doc* doc) {
    if (doc->GetPathName().isEmpty()) {
        return OnFileSaveAs(doc);
    }
    return SaveDocumentAs(doc, doc->GetPathName());
}

bool CKrnT20App::OnFileSaveAs(CKrnT20Doc* doc) {
    QString suggestion = doc->GetPathName();
    // An untitled document suggests its title plus ".krd".
    if (suggestion.isEmpty()) {
        suggestion = doc->GetTitle() + QStringLiteral(".krd");
    }
    const QString path = choices_->AskSaveFileName(suggestion);
    // An empty path means the user cancelled, which counts as not saved.
    return !path.isEmpty() && SaveDocumentAs(doc, path);
}

// Returns true when the caller may go on: nothing to save, saved, or discarded. Cancel and a
// failed save return false.
bool CKrnT20App::SaveModified(CKrnT20Doc* doc) {
    if (doc == nullptr || !doc->IsModified()) {
        return true;
    }
    switch (choices_->AskSaveChanges(doc->GetTitle())) {
        case SaveChoice::Save:
            return OnFileSave(doc);
        case SaveChoice::Discard:
            return true;
        case SaveChoice::Cancel:
            break;
    }
    return false;
}

bool CKrnT20App::SaveAllModified() {
    // Stops at the first false; documents saved before that stay saved.
    for (CKrnT20Doc* doc : Documents()) {
        if (!SaveModified(doc)) {
            return false;
        }
    }
    return true;
}

void CKrnT20App::OnFileClose(CKrnT20Doc* doc) {
    if (SaveModified(doc)) {
        frame_->CloseWindowsOf(doc);
    }
}

void CKrnT20App::LoadRecentFiles() {
    recentFiles_.clear();
    QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
    s.beginGroup(QLatin1String(kRecentGroup));
    // Empty keys are skipped, so gaps in the stored list close up.
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const QString file = s.value(QStringLiteral("File%1").arg(i)).toString();
        if (!file.isEmpty()) {
            recentFiles_.append(file);
        }
    }
}

void CKrnT20App::SaveRecentFiles() const {
    if (!persistSettings_) {
        return;
    }
    QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
    s.beginGroup(QLatin1String(kRecentGroup));
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        if (i <= recentFiles_.size()) {
            s.setValue(key, recentFiles_[i - 1]);
        } else {
            // Keys past the end of the list are removed, so a shorter list leaves no stale entries
            // behind.
            s.remove(key);
        }
    }
}

void CKrnT20App::AddRecentFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // A path already listed moves to the front rather than appearing twice. With a count of 4,
    // [a,b,c,d] plus c gives [c,a,b,d], and plus e gives [e,a,b,c].
    recentFiles_.removeAll(absolute);
    recentFiles_.prepend(absolute);
    while (recentFiles_.size() > kRecentFileCount) {
        recentFiles_.removeLast();
    }
    SaveRecentFiles();
    if (frame_ != nullptr) {
        frame_->UpdateRecentFiles(recentFiles_);
    }
}

QPrinter* CKrnT20App::Printer() {
    // Made on first use and kept, so the choices made in page setup last for the rest of the run.
    if (printer_ == nullptr) {
        printer_ = std::make_unique<QPrinter>();
    }
    return printer_.get();
}

void CKrnT20App::OnFilePrintSetup() {
    QPageSetupDialog dialog(Printer(), frame_.get());
    dialog.exec();
}

void CKrnT20App::OnAppAbout() {
    CAboutDlg dialog(session_.get(), frame_.get());
    dialog.exec();
}

}  // namespace krn
