// The application: start-up (one copy per user, the Japanese look, the command line), the
// documents and their files, File New with the start-up choice and the controller search, and the
// About box. The main window shows the documents; the application owns them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "platform/instancelock.h"

namespace krnsim {
class VirtualBus;
}

class QPrinter;
class QTranslator;

namespace krn {

class CControllerSession;
class CSnapshotKeeper;
class CKrnT20Doc;
class CMainFrame;
class IPrompts;
class CClosingPrompts;
class IFlowChoices;

class CKrnT20App : public QObject {
    Q_OBJECT

public:
    static constexpr qint32 kInitialActuatorCode = 111;
    static constexpr int kRecentFileCount = 4;
    // How long --screenshot waits by default before it takes the picture.
    static constexpr int kScreenshotDelayMs = 3000;

    struct Options {
        QString file;             // a document to open instead of File New
        bool automation = false;  // started as an embedded or automation server
        bool demo = false;        // a virtual controller at address 00 on COM1, for this run only
        bool connect = false;     // the first File New connects without asking
        QString screenshot;       // a PNG of the main window's screen area, then the program ends
        int screenshotDelayMs = kScreenshotDelayMs;
        bool help = false;
        bool version = false;
    };
    // Reads the command line (without the program name). False with `error` for a bad option.
    static bool ParseArguments(const QStringList& arguments, Options* options, QString* error);
    static QString Usage();

    // The program: real message boxes and dialogs.
    explicit CKrnT20App(QObject* parent = nullptr);
    // Tests: scripted answers; neither is owned.
    CKrnT20App(IPrompts* prompts, IFlowChoices* choices, QObject* parent = nullptr);
    ~CKrnT20App() override;

    // The whole start-up. True when the program runs on; false when it ends now with `exitCode`
    // (0 for a second copy, which ends silently, and for the automation switches).
    bool InitInstance(const QStringList& arguments, int* exitCode);

    // The Japanese look: "ＭＳ Ｐゴシック" drawn in the IPA face at 9 pt, Qt's own texts in
    // Japanese. Tests call it too.
    void InstallLookAndLanguage();
    // The single-instance lock in the runtime folder; false when another copy holds it.
    bool TakeInstanceLock();
    static QString InstanceLockPath();

    // Creates the controller session and the main window (not shown). With `persistSettings` off
    // nothing is saved.
    CMainFrame* CreateMainFrame(bool persistSettings = true);
    CMainFrame* MainFrame() const { return frame_.get(); }
    // Shows the main window the way the program starts: centred at four fifths of the screen,
    // or maximised where the document would not fit that.
    static void ShowMainFrame(CMainFrame* frame);
    CControllerSession* Session() const { return session_.get(); }
    IPrompts* Prompts() const { return prompts_; }
    // While the program closes after cutting a transfer off, the boxes of the flow that was cut
    // off are not shown.
    void SetClosing(bool closing);
    IFlowChoices* Choices() const { return choices_; }

    // A virtual controller at address 00 on COM1 for this run; false with `error` if it cannot
    // start. Needs the main window.
    bool StartDemo(QString* error);
    krnsim::VirtualBus* DemoBus() const { return demoBus_.get(); }

    // ---- Commands ----
    // The start-up choice, the connection loop, the type selection and a new document.
    void OnFileNew();
    void OnFileOpen();
    void OpenRecentFile(const QString& path);
    // Opens `path` in a new window (or shows the window that has it already); nullptr when the
    // file cannot be read, which has been reported.
    CKrnT20Doc* OpenDocumentFile(const QString& path);
    // The same without a word: nullptr with the reason in `error`.
    CKrnT20Doc* TryOpenDocumentFile(const QString& path, QString* error);
    // The copy that holds the single-instance lock opens the documents later starts hand over.
    void ListenForDocuments();
    bool OnFileSave(CKrnT20Doc* doc);
    bool OnFileSaveAs(CKrnT20Doc* doc);
    void OnFileClose(CKrnT20Doc* doc);
    void OnFilePrintSetup();
    void OnAppAbout();

    // Looks for the controller at the bus address, with the no-response dialog and its search.
    // 256 found, 0 not found or abandoned, -1 the port did not open and the user gave up.
    int DetectController();

    // The save prompt of a modified document; false when the user cancelled (or a save failed).
    bool SaveModified(CKrnT20Doc* doc);
    bool SaveAllModified();

    QList<CKrnT20Doc*> Documents() const;
    // The last window of `doc` has closed.
    void ReleaseDocument(CKrnT20Doc* doc);

    QStringList RecentFiles() const { return recentFiles_; }
    void AddRecentFile(const QString& path);

    // The printer that Print Setup configures.
    QPrinter* Printer();

    // ---- State of File New ----
    QPointer<CKrnT20Doc> currentDoc;
    bool creatingDocument = false;
    int connectResult = 0;
    qint32 newDocActuatorCode = kInitialActuatorCode;

    // The clipboard types of the parameter and the point formats, fixed at start-up (Windows
    // knows them by the names "CF_QPS_PARAM" and "CF_QPS_POINT"; see ClipboardMimeType).
    QString paramClipboardFormat;
    QString pointClipboardFormat;

private:
    CKrnT20Doc* CreateDocument();
    bool SaveDocumentAs(CKrnT20Doc* doc, const QString& path);
    void LoadRecentFiles();
    void SaveRecentFiles() const;
    void ScheduleScreenshot(const QString& path, int delayMs);

    std::unique_ptr<IPrompts> ownPrompts_;
    std::unique_ptr<IFlowChoices> ownChoices_;
    std::unique_ptr<CClosingPrompts> closingPrompts_;
    IPrompts* prompts_ = nullptr;
    IFlowChoices* choices_ = nullptr;
    std::unique_ptr<platform::InstanceLock> instanceLock_;
    std::unique_ptr<QTranslator> translator_;
    std::unique_ptr<krnsim::VirtualBus> demoBus_;
    // What the session keeps before every write (the desktop's own store), outliving the session.
    std::unique_ptr<CSnapshotKeeper> snapshots_;
    std::unique_ptr<CControllerSession> session_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<QPrinter> printer_;
    QList<QPointer<CKrnT20Doc>> documents_;
    QStringList recentFiles_;
    bool persistSettings_ = true;
    bool connectAtStart_ = false;
    bool shuttingDown_ = false;
};

}  // namespace krn
