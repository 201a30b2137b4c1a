#pragma once

#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApplicationInstanceChannel;
class GedcomImporter;
class SyncOrganizer;
class ManagedObjectContext;
class MyDocument;
class QTimer;
class QWidget;
class StartupWindowController;
class VanPreferenceWindowController;

// The application's one document controller and application delegate: launch and quit, the default
// settings, the open documents and the recent list, autosave, temporary files, and the call-back URLs
// and files that later launches forward.
//
// Launch: the program creates it, calls awakeFromNib(), opens the command line's files and then runs
// applicationDidFinishLaunching() from the event loop.
class VTAutoUpdate;
class VTAutoUpdateClientDelegate;

class MyDocumentController : public QObject
{
    Q_OBJECT
public:
    // Settings read here.
    static const QString StartupActionKey;     // "startupAction"
    static const QString AutoSaveActiveKey;    // "AutoSaveActive"
    static const QString AutoSaveIntervalKey;  // "AutoSaveInterval"
    static const QString RecentDocumentsKey;   // "RecentDocumentPaths": newest first
    static const int MaximumRecentDocuments = 10;

    explicit MyDocumentController(QObject* parent = nullptr);
    ~MyDocumentController() override;

    // The controller of the running application (the last one created); null before.
    [[nodiscard]] static MyDocumentController* sharedDocumentController();

    // Launch steps.
    void awakeFromNib();
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // The user asked for the application again (a launch without arguments): the start window when
    // no window is visible, else the active window comes to the front.
    void applicationShouldHandleReopen(bool hasVisibleWindows);
    [[nodiscard]] bool hasFinishedLaunching() const { return m_didFinishLaunching; }

    // Single copy: listens for later launches on `channel` (owned from now on).
    void setInstanceChannel(ApplicationInstanceChannel* channel);
    // Arguments of this launch or a later one: paths open, "gnrfscallback:" URLs are posted; an empty
    // list from a later launch means reopen.
    void handleLaunchArguments(const QStringList& arguments, bool fromLaterLaunch);

    // Default settings (written where absent) and the colour reset.
    static void setStandardUserDefaults();
    static void setStandardUserDefaultColors(bool overwrite);

    // Windows.
    [[nodiscard]] StartupWindowController* startupWindowController();
    [[nodiscard]] VanPreferenceWindowController* preferenceWindowController();
    void openPreferences();
    // The menu's update check: asks the update service and always shows the answer.
    void checkForUpdate();
    [[nodiscard]] VTAutoUpdate* autoUpdate() const { return m_autoUpdate.get(); }
    void openSyncOrganizerWindow(QWidget* sender = nullptr);
    [[nodiscard]] bool canOpenSyncOrganizerWindow() const;

    // Help: the support, FAQ and video pages of the maker's web site (the setting "supportSiteURL"),
    // and the quick start guide shipped with the program, opened with the default application.
    static const QString SupportPagePath;       // "/support/"
    static const QString VideoTutorialsPagePath; // "/support/videos.html"
    [[nodiscard]] static bool canOpenSupportSite();
    void sendFeedback();
    void openFAQs();
    void openVideoTutorials();
    // The guide's file name is the localized "_QuickStartGuideFileName"; a failure is shown on `parent`.
    void openQuickstartGuide(QWidget* parent = nullptr);
    [[nodiscard]] static QString quickstartGuideResourcePath();

    // Documents.
    [[nodiscard]] const std::vector<std::unique_ptr<MyDocument>>& documents() const { return m_documents; }
    [[nodiscard]] MyDocument* documentForURL(const QUrl& url) const;
    [[nodiscard]] ManagedObjectContext* managedObjectContextForOpenDatabaseAtURL(const QUrl& url) const;
    // Opens a file (package, older database, GEDCOM) as a document and shows it; an open one comes to
    // the front. Null with `error` set on failure, null without error when the user cancelled.
    MyDocument* openDocumentWithContentsOfURL(const QUrl& url, bool display, std::optional<Error>* error = nullptr);
    // The same, showing a failure to the user.
    MyDocument* openDocumentAndReportErrors(const QUrl& url);
    MyDocument* openUntitledDocumentAndDisplay(std::optional<Error>* error = nullptr);
    // Seams of the open roads for tests (conversion question, GEDCOM save panel).
    static void setConversionQuestionForTesting(std::function<bool(const QString& informative)> question);
    static void setGedcomSavePanelForTesting(std::function<QString(const QString& proposedPath)> panel);
    [[nodiscard]] static QString proposedPackagePathForGedcomFile(const QString& gedcomPath);
    // Closes one document (no questions).
    void removeDocument(MyDocument* document);
    // Asks about each changed document; false when the user cancelled (every document stays open).
    bool closeAllDocuments();
    // Quit as the user asks for it (menu, start window): prints that still run are asked about
    // first; the documents close from the event loop, never inside a handler of one of their windows.
    void terminate();

    // Recent documents, the last used first: a database counts as used when it is opened, saved
    // under a new name, brought to the front and closed.
    [[nodiscard]] QStringList recentDocumentPaths() const;
    void noteNewRecentDocumentURL(const QUrl& url);
    void clearRecentDocuments();

    // Actions of the menus and the start window.
    void newDocument();
    void openDocument(QWidget* parent = nullptr);
    void importGedcomFile(QWidget* parent = nullptr);

    // Autosave.
    void initAutoSave();
    void updateAutoSave();
    void autoSaveTimerFired();
    void terminateAutoSave();
    [[nodiscard]] QTimer* autoSaveTimer() const { return m_autoSaveTimer; }

    // Temporary files, removed at quit with their folder.
    void addPathToTemporaryFiles(const QString& path);
    // A new file with a unique name ending in ".<suffix>" holding `data`; empty when it could not be
    // written (nothing is left behind then).
    [[nodiscard]] QString createTemporaryFileForData(const QByteArray& data, const QString& withSuffix);
    void purgeTemporaryFiles();
    [[nodiscard]] QString temporaryFolder() const { return m_temporaryFolder; }
    [[nodiscard]] QStringList temporaryFilePaths() const { return m_temporaryFilePaths; }

    // Posts "URLHasBeenCalled" {"url": url}.
    void handleGetURLEvent(const QString& url);

    // Where dialogs of the controller open; tests answer them instead.
    using ErrorPresenter = std::function<void(const Error& error, QWidget* parent)>;
    void setErrorPresenterForTesting(ErrorPresenter presenter) { m_errorPresenter = std::move(presenter); }
    void presentError(const Error& error, QWidget* parent = nullptr);

Q_SIGNALS:
    // Each autosave run, after every document had its turn.
    void didAutosave();
    void documentsChanged();

private:
    friend class MyDocument;
    void syncHasAddedNewDatabase(const Notification& notification);
    void handleForwardedArguments(const QStringList& arguments);
    MyDocument* adoptDocument(std::unique_ptr<MyDocument> document, bool display);
    MyDocument* openDatabaseAtPath(const QString& path, bool display, std::optional<Error>* error);
    MyDocument* openGedcomFileAtPath(const QString& path, bool display, std::optional<Error>* error);

    QPointer<StartupWindowController> m_startupWindowController;
    std::unique_ptr<VanPreferenceWindowController> m_preferenceWindowController;
    std::unique_ptr<VTAutoUpdateClientDelegate> m_autoUpdateClient; // answers the install handshake
    std::unique_ptr<VTAutoUpdate> m_autoUpdate;
    ApplicationInstanceChannel* m_channel = nullptr; // child
    std::vector<std::unique_ptr<MyDocument>> m_documents;
    QStringList m_temporaryFilePaths;
    QString m_temporaryFolder;
    QTimer* m_autoSaveTimer = nullptr; // child while scheduled
    std::vector<ObserverToken> m_autoSaveObservers;
    ObserverToken m_syncObserver;
    ErrorPresenter m_errorPresenter;
    std::unique_ptr<SyncOrganizer> m_syncOrganizer;       // while no sync stack is registered
    bool m_didFinishLaunching = false;
    bool m_openedDocumentDuringLaunch = false;
    bool m_terminating = false;          // a quit is on its way through the event loop
    bool m_quitWhenPrintsDone = false;   // the user chose to quit once the running prints end
};

namespace ShellOpening {
// Why a new database cannot be made in `folder`, in the system's words; empty when it can.
[[nodiscard]] QString reasonFolderCannotTakeNewPackage(const QString& folder);
} // namespace ShellOpening
