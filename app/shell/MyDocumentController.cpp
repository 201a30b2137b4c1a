/*
 * Runs the program around its open documents: it sets up services at start, turns launch arguments
 * into opened files or posted callback URLs, saves documents on a timer and winds everything down
 * at quit. awakeFromNib has to run before applicationDidFinishLaunching, which looks at the update
 * checker made there when it builds the preference window. m_documents is the shared centre: the
 * startup action, autosave, quitting and the destructor all consult or empty it. Quitting has two
 * stages: terminate asks about prints and documents and may be called off, while
 * applicationWillTerminate only cleans up. ShellHooks carries functions that may be unset, so they
 * are tested before each call.
 */
#include "shell/MyDocumentController.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "gedcom/GedcomImporter.h"
#include "model/HistoryDatabase.h"
#include "sync/SyncOrganizer.h"
#include "panes/AppImages.h"
#include "panes/PathPaneContainerController.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/BackgroundPrintJobs.h"
#include "shell/MyDocument.h"
#include "shell/ProgressWindow.h"
#include "shell/ShellHooks.h"
#include "shell/StartupWindowController.h"
#include "shell/ValueTransformers.h"
#include "VTAutoUpdate.h"
#include "VanPreferenceWindowController.h"
#include "panes/PlainTextWidgets.h"

#include <QApplication>
#include <QDesktopServices>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QTimer>
#include <QWindow>

const QString MyDocumentController::StartupActionKey = QStringLiteral("startupAction");
const QString MyDocumentController::AutoSaveActiveKey = QStringLiteral("AutoSaveActive");
const QString MyDocumentController::AutoSaveIntervalKey = QStringLiteral("AutoSaveInterval");
const QString MyDocumentController::RecentDocumentsKey = QStringLiteral("RecentDocumentPaths");
// Page paths handed to StartupWindowController::siteURL together with SupportSiteURLKey; an
// invalid result there means that no page is opened.
const QString MyDocumentController::SupportPagePath = QStringLiteral("/support/");
const QString MyDocumentController::VideoTutorialsPagePath = QStringLiteral("/support/videos.html");

namespace {

// Set by the constructor and reset by the destructor; not an owner.
MyDocumentController* g_shared = nullptr;

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Only the prefix counts, and its case does not matter, as usual for URL schemes:
// "GNRFSCALLBACK:x" passes too.
bool isCallbackURL(const QString& argument)
{
    return argument.startsWith(QLatin1String("gnrfscallback:"), Qt::CaseInsensitive);
}

// The preference panes in their order: nib, icon, name key, class.
struct PaneEntry
{
    const char* nib;
    const char* icon;
    // A key of the Localizable table, looked up when the panes are added. The keys follow two
    // patterns ("_PreferencePaneGeneralName", "_PreferencePaneNamePDF") and must match the table
    // as they stand.
    const char* nameKey;
    // Empty for a plain pane. This decides which test applies at launch: hasNib for an empty name,
    // hasPaneClass for any other.
    const char* className;
};

constexpr PaneEntry PreferencePanes[] = {
    {"PreferencePaneGeneral", "PreferencePaneGeneral.png", "_PreferencePaneGeneralName", ""},
    {"PreferencePaneColors", "PreferencePaneColor.png", "_PreferencePaneColorName", "PreferencePaneColors"},
    {"PreferencePaneEventIcons", "PreferencePaneEventIcons.png", "_PreferencePaneEventIconsName", "PreferencePaneEventIcons"},
    {"PreferencePaneDateFormats", "PreferencePaneDateFormats.png", "_PreferencePaneDateFormatsName", "PreferencePaneDateFormats"},
    {"PreferencePaneNameFormat", "PreferencePaneNameFormat.png", "_PreferencePaneNameFormatName", ""},
    {"PreferencePanePDF", "PreferencePanePDF.png", "_PreferencePaneNamePDF", ""},
    {"PreferencePaneAutoSave", "PreferencePaneAutoSave.png", "_PreferencePaneNameAutoSave", ""},
    {"PreferencePaneFamilySearch", "PreferencePaneFamilySearch.png", "_PreferencePaneNameFamilySearch", "PreferencePaneFamilySearch"},
    {"PreferencePaneHistory", "PreferencePaneHistory.png", "_PreferencePaneNameHistory", "PreferencePaneHistory"},
};

} // namespace

MyDocumentController::MyDocumentController(QObject* parent) : QObject(parent)
{
    g_shared = this;
}

// g_shared still points here while the documents and the startup window are torn down, and is
// reset last. It is left alone when a controller constructed later has already replaced it.
MyDocumentController::~MyDocumentController()
{
    // The hook holds a bare pointer to the checker, so it has to be emptied before m_autoUpdate is
    // destroyed. Without a checker made here, the hook belongs to someone else and stays.
    if (m_autoUpdate) {
        ShellHooks::shared().checkForUpdate = nullptr;
    }
    // The timer's handler walks m_documents, so it goes before the list is emptied.
    terminateAutoSave();
    m_documents.clear();
    delete m_startupWindowController.data();
    if (g_shared == this)
        g_shared = nullptr;
}

// Null before a controller is constructed and after the current one is destroyed.
MyDocumentController* MyDocumentController::sharedDocumentController()
{
    return g_shared;
}

void MyDocumentController::awakeFromNib()
{
    m_syncObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("SyncFinished_NewDatabaseAdded"), nullptr,
        [this](const Notification& notification) { syncHasAddedNewDatabase(notification); });
    m_temporaryFilePaths.clear();
    // Databases in use are recorded by the sync organizer; until the sync stack brings its own (and takes
    // over this record), a plain one keeps it.
    if (!SyncOrganizer::getSyncOrganizer())
        m_syncOrganizer = std::make_unique<SyncOrganizer>();
    setStandardUserDefaults();
    // Reads the autosave keys at once, hence its place after setStandardUserDefaults.
    initAutoSave();

    // The update checker: its client closes every document before an update installs.
    struct UpdateClient : VTAutoUpdateClientDelegate
    {
        MyDocumentController* controller;
        explicit UpdateClient(MyDocumentController* owner) : controller(owner) {}
        // Answers at once and decides later: the documents are closed from the controller's event
        // loop, and the checker then hears continueInstall, or cancelInstallByClient when a
        // document stayed open.
        bool prepareForUpdateInstallAsync() override
        {
            // The controller may be destroyed before the queued call runs; the pointer is then
            // null and nothing happens.
            QPointer<MyDocumentController> guard(controller);
            QMetaObject::invokeMethod(controller, [guard] {
                if (!guard || !guard->m_autoUpdate)
                    return;
                if (guard->closeAllDocuments())
                    guard->m_autoUpdate->continueInstall();
                else
                    guard->m_autoUpdate->cancelInstallByClient();
            }, Qt::QueuedConnection);
            return true;
        }
    };
    // A second call keeps the existing checker, since the hook and the delegate already refer to
    // it.
    if (!m_autoUpdate) {
        // The checker is given only a raw pointer to this client, so the controller keeps the
        // client as a member.
        m_autoUpdateClient = std::make_unique<UpdateClient>(this);
        m_autoUpdate = std::make_unique<VTAutoUpdate>();
        m_autoUpdate->setClientDelegate(m_autoUpdateClient.get());
        VTAutoUpdate* checker = m_autoUpdate.get();
        ShellHooks::shared().checkForUpdate = [checker](bool withDialog) { checker->checkForUpdateWithDialog(withDialog); };
    }
}

// The user's own request, with the dialog (true); the check at launch passes false. Does nothing
// while the hook is unset.
void MyDocumentController::checkForUpdate()
{
    if (ShellHooks::shared().checkForUpdate)
        ShellHooks::shared().checkForUpdate(true);
}

void MyDocumentController::applicationDidFinishLaunching()
{
    if (m_didFinishLaunching)
        return;
    // From here on, handleLaunchArguments no longer marks a file as opened during launch.
    m_didFinishLaunching = true;
    // The launch location check has nothing to do here: the program is installed by the package
    // manager or runs from its build folder.
    ValueTransformers::registerApplicationValueTransformers();

    VanPreferenceWindowController* preferences = preferenceWindowController();
    // Panes are added in table order. For example, PreferencePaneGeneral has no class and needs
    // its nib, while PreferencePaneColors needs its class to be registered.
    for (const PaneEntry& entry : PreferencePanes) {
        const QString nib = QString::fromLatin1(entry.nib);
        const QString className = QString::fromLatin1(entry.className);
        // A pane of its own class builds its content itself; a plain pane needs its form. One that is
        // not part of the program (the PDF pane binds no setting) is left out.
        if (className.isEmpty() ? !VanPreferencePane::hasNib(nib) : !VanPreferencePane::hasPaneClass(className))
            continue;
        preferences->addPreferencePaneFromNibFileNamed(nib, localized(entry.nameKey),
                                                       AppImages::iconNamed(QString::fromLatin1(entry.icon)).pixmap(32, 32).toImage(),
                                                       className);
    }
    // The update settings come last.
    if (m_autoUpdate)
        preferences->addAutoUpdatePrefPane();
    else if (ShellHooks::shared().makeUpdatePreferencePane)
        if (VanPreferencePane* pane = ShellHooks::shared().makeUpdatePreferencePane())
            preferences->addPreferencePane(pane);

    HistoryDatabase::initializeHistoryDatabase();
    if (ShellHooks::shared().checkForUpdate)
        ShellHooks::shared().checkForUpdate(false);
    if (ShellHooks::shared().buildSyncStack)
        ShellHooks::shared().buildSyncStack(this);

    // A document that is already open, or a file named in the launch arguments, takes the place of
    // the startup action; otherwise the startup window or the last database would appear beside
    // it.
    if (!m_documents.empty() || m_openedDocumentDuringLaunch)
        return;
    // 0 shows the startup window and 1 reopens the first recent document, or shows the startup
    // window when there is none. Any other value opens nothing.
    const qint64 action = UserDefaults::standardUserDefaults().integerForKey(StartupActionKey);
    if (action == 0) {
        startupWindowController()->open();
    } else if (action == 1) {
        const QStringList recent = recentDocumentPaths();
        if (recent.isEmpty()) {
            startupWindowController()->open();
        } else {
            openDocumentWithContentsOfURL(QUrl::fromLocalFile(recent.first()), true);
            if (m_documents.empty())
                startupWindowController()->open(); // a failed open must not leave the user with no window
        }
    }
}

// Leaves in one of three ways: it returns with the program running, waits for the prints and calls
// itself again, or queues the closing of the documents. The program quits only when
// closeAllDocuments succeeds.
void MyDocumentController::terminate()
{
    if (m_terminating)
        return;
    BackgroundPrintJobs& prints = BackgroundPrintJobs::shared();
    // While a wait for the prints is already arranged, a further request to quit is dropped, so
    // the question is not asked twice.
    if (prints.count() > 0) {
        if (m_quitWhenPrintsDone)
            return;
        // Over a main window, never over a print's progress: that one goes when its print ends.
        QWidget* over = qobject_cast<QMainWindow*>(QApplication::activeWindow());
        // Used when no main window is active: the first document that is open and has a visible
        // window lends it to the question. If there is none, the question has no parent.
        for (const auto& document : m_documents)
            if (!over && document && !document->isClosed() && document->window() && document->window()->isVisible())
                over = document->window();
        switch (prints.askBeforeQuitting(over)) {
        case BackgroundPrintJobs::QuitAnswer::DontQuit:
            return;
        case BackgroundPrintJobs::QuitAnswer::QuitWhenDone: {
            // The prints may have ended while the question was open: then there is nothing to wait for.
            if (prints.count() == 0)
                break;
            m_quitWhenPrintsDone = true;
            // Lets the handler disconnect itself: the connection is known only after connect
            // returns, so the lambda shares a holder that is filled afterwards. Without the
            // disconnect, every later end of prints would quit the program.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(&prints, &BackgroundPrintJobs::allFinished, this, [this, connection] {
                disconnect(*connection);
                // Cleared before the new attempt: if another print has started meanwhile,
                // terminate asks again instead of returning at the flag.
                m_quitWhenPrintsDone = false;
                terminate();
            });
            return;
        }
        case BackgroundPrintJobs::QuitAnswer::CancelAndQuit:
            prints.cancelAll();
            break;
        }
    }
    // Covers the time until the queued closing starts, so that two quick requests queue it once.
    m_terminating = true;
    // The closing and its questions run from the event loop, after the caller has returned. The
    // flag is cleared first, so a quit the user cancels can be tried again.
    QTimer::singleShot(0, this, [this] {
        m_terminating = false;
        if (closeAllDocuments())
            QApplication::quit();
    });
}

// Expects the questions to be over: nothing here can be refused. The order matters, with prints
// and the autosave timer stopped before the documents they may use are released.
void MyDocumentController::applicationWillTerminate()
{
    // A print still running goes before the documents and the web engine it prints with.
    BackgroundPrintJobs::shared().cancelAll();
    terminateAutoSave();
    m_documents.clear();
    // The closed windows wait for an event loop that no longer runs: they, and the web pages in them,
    // go now, before the web engine's profile and the application go at exit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    HistoryDatabase::closeHistoryDatabase();
    purgeTemporaryFiles();
    UserDefaults::standardUserDefaults().synchronize();
}

void MyDocumentController::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // With nothing on screen, the startup window gives the user a way back in.
    if (!hasVisibleWindows) {
        startupWindowController()->open();
        return;
    }
    // Null while another application has the focus; then the first visible top-level window
    // without a parent is taken instead.
    QWidget* active = QApplication::activeWindow();
    if (!active) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->isWindow() && !widget->parentWidget()) {
                active = widget;
                break;
            }
    }
    if (active) {
        // Only the minimized flag is removed, so a window that was maximized before comes back
        // maximized.
        if (active->isMinimized())
            active->setWindowState(active->windowState() & ~Qt::WindowMinimized);
        active->raise();
        active->activateWindow();
    }
}

// Takes ownership of the channel, which must not be null. Arguments arriving through it count as a
// later launch.
void MyDocumentController::setInstanceChannel(ApplicationInstanceChannel* channel)
{
    m_channel = channel;
    channel->setParent(this);
    connect(channel, &ApplicationInstanceChannel::argumentsReceived, this,
            [this](const QStringList& arguments) {
                // Never in the middle of a job that holds a progress window.
                ProgressWindow::performWhenNoProgressWindowIsOpen(
                    this, [this, arguments] { handleLaunchArguments(arguments, true); });
            });
}

// Callback URLs are posted and absolute paths are opened; everything else is skipped.
// `fromLaterLaunch` matters only for an empty list, which asks the running program to show itself.
void MyDocumentController::handleLaunchArguments(const QStringList& arguments, bool fromLaterLaunch)
{
    bool any = false;
    for (const QString& argument : arguments) {
        // Tested before the path check, which would drop a callback URL because it is not an
        // absolute path.
        if (isCallbackURL(argument)) {
            handleGetURLEvent(argument);
            any = true;
            continue;
        }
        if (!QFileInfo(argument).isAbsolute())
            continue; // another program's URL, or a relative path the sender should have resolved
        any = true;
        if (!m_didFinishLaunching)
            m_openedDocumentDuringLaunch = true;
        openDocumentAndReportErrors(QUrl::fromLocalFile(argument));
    }
    // Only a launch without arguments counts as a reopen. A list holding just a relative path has
    // been skipped above and brings no window forward.
    if (fromLaterLaunch && !any && arguments.isEmpty()) {
        // Tooltips and popups are top-level widgets as well, but do not count as a window the user
        // can return to.
        bool visible = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && !widget->parentWidget() && widget->windowType() != Qt::ToolTip
                && widget->windowType() != Qt::Popup)
                visible = true;
        applicationShouldHandleReopen(visible);
    }
}

// Handles nothing itself: observers of "URLHasBeenCalled" find the address under "url" in the user
// info.
void MyDocumentController::handleGetURLEvent(const QString& url)
{
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("URLHasBeenCalled"), nullptr,
                                                         QVariantMap{{QStringLiteral("url"), url}});
}

// Only a notification flagged "isImportSync" opens its database; others are ignored.
void MyDocumentController::syncHasAddedNewDatabase(const Notification& notification)
{
    if (!notification.userInfo.value(QStringLiteral("isImportSync")).toBool())
        return;
    const QVariant value = notification.userInfo.value(QStringLiteral("databaseURL"));
    // Accepts a URL or a plain path. The text "/data/a.gnrpkg" also converts to a QUrl, but has no
    // file scheme, so isLocalFile fails and the text is read as a path.
    const QUrl url = value.canConvert<QUrl>() && value.toUrl().isLocalFile() ? value.toUrl()
                                                                              : QUrl::fromLocalFile(value.toString());
    if (!url.toLocalFile().isEmpty())
        openDocumentWithContentsOfURL(url, true);
}

// Created on first use; the destructor deletes it.
StartupWindowController* MyDocumentController::startupWindowController()
{
    if (!m_startupWindowController)
        m_startupWindowController = new StartupWindowController(this);
    return m_startupWindowController;
}

VanPreferenceWindowController* MyDocumentController::preferenceWindowController()
{
    if (!m_preferenceWindowController)
        m_preferenceWindowController = std::make_unique<VanPreferenceWindowController>();
    return m_preferenceWindowController.get();
}

void MyDocumentController::openPreferences()
{
    preferenceWindowController()->showWindow();
}

bool MyDocumentController::canOpenSyncOrganizerWindow() const
{
    return bool(ShellHooks::shared().openSyncOrganizerWindow);
}

void MyDocumentController::openSyncOrganizerWindow(QWidget* sender)
{
    if (ShellHooks::shared().openSyncOrganizerWindow)
        ShellHooks::shared().openSyncOrganizerWindow(sender);
}

bool MyDocumentController::canOpenSupportSite()
{
    return StartupWindowController::siteURL(StartupWindowController::SupportSiteURLKey, SupportPagePath).isValid();
}

void MyDocumentController::sendFeedback()
{
    if (const QUrl url = StartupWindowController::siteURL(StartupWindowController::SupportSiteURLKey, SupportPagePath);
        url.isValid())
        QDesktopServices::openUrl(url);
}

// Opens the same support page as sendFeedback.
void MyDocumentController::openFAQs()
{
    sendFeedback();
}

void MyDocumentController::openVideoTutorials()
{
    if (const QUrl url = StartupWindowController::siteURL(StartupWindowController::SupportSiteURLKey, VideoTutorialsPagePath);
        url.isValid())
        QDesktopServices::openUrl(url);
}

QString MyDocumentController::quickstartGuideResourcePath()
{
    // The guide ships inside the program; its name differs per language.
    const QString name = Paths::safeFileName(localized("_QuickStartGuideFileName"));
    // An empty name would leave a path that means the folder itself instead of a file in it.
    if (name.isEmpty())
        return {};
    const QString path = QStringLiteral("%1/%2").arg(QStringLiteral(":/Genorra/QuickStartGuide"), name);
    return QFileInfo::exists(path) ? path : QString();
}

void MyDocumentController::openQuickstartGuide(QWidget* parent)
{
    // Another application can only open a real file: the guide is copied into the temporary folder,
    // which is removed at quit.
    QString path;
    if (const QString resource = quickstartGuideResourcePath(); !resource.isEmpty()) {
        QFile file(resource);
        if (file.open(QIODevice::ReadOnly))
            path = createTemporaryFileForData(file.readAll(), QFileInfo(resource).suffix());
    }
    if (!path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    // One message for every failure: no guide for the language, no temporary copy, or no
    // application that opens it.
    presentError(Error(QStringLiteral("Genorra"), 1001, localized("_MyDocumentController_QuickStartGuideFailed")), parent);
}

// A presenter that is set replaces the message box completely. Otherwise the call blocks until the
// box is closed.
void MyDocumentController::presentError(const Error& error, QWidget* parent)
{
    if (m_errorPresenter) {
        m_errorPresenter(error, parent);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Genorra"), error.localizedDescription(), QMessageBox::Ok,
                    parent);
    const QString suggestion = error.userInfo().value(QStringLiteral("NSLocalizedRecoverySuggestion")).toString();
    // Errors name files and records.
    PlainTextWidgets::setMessage(box, error.localizedDescription(), suggestion);
    // The underlying error goes into the expandable details, and only when there is one.
    if (const QString details = error.userInfo().value(QStringLiteral("NSUnderlyingError")).toString(); !details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

// Autosave

void MyDocumentController::initAutoSave()
{
    // Dropping the old observers first keeps a repeated call from reacting twice to each change.
    m_autoSaveObservers.clear();
    for (const QString& key : {AutoSaveActiveKey, AutoSaveIntervalKey})
        m_autoSaveObservers.push_back(
            UserDefaults::standardUserDefaults().observeKey(key, [this](const QVariant&) { updateAutoSave(); }));
    // The observers report later changes; this call applies the values already stored.
    updateAutoSave();
}

// Discards the timer and builds it anew from the settings, so changing either key also restarts
// the countdown.
void MyDocumentController::updateAutoSave()
{
    delete m_autoSaveTimer;
    m_autoSaveTimer = nullptr;
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The switch may be stored as a number or as a boolean; autosave is off only when both
    // readings say so.
    if (defaults.integerForKey(AutoSaveActiveKey) == 0 && !defaults.boolForKey(AutoSaveActiveKey))
        return;
    // Less than a minute would save without pause.
    const qint64 minutes = std::clamp<qint64>(defaults.integerForKey(AutoSaveIntervalKey), 1, 24 * 60);
    m_autoSaveTimer = new QTimer(this);
    m_autoSaveTimer->setObjectName(QStringLiteral("autoSaveTimer"));
    m_autoSaveTimer->setInterval(std::chrono::minutes(minutes));
    connect(m_autoSaveTimer, &QTimer::timeout, this, &MyDocumentController::autoSaveTimerFired);
    m_autoSaveTimer->start();
}

void MyDocumentController::autoSaveTimerFired()
{
    ProgressWindow::performWhenNoProgressWindowIsOpen(this, [this] {
        // A document may close while another saves; walk a snapshot.
        QList<QPointer<MyDocument>> documents;
        for (const auto& document : m_documents)
            documents.append(document.get());
        // A document destroyed during an earlier save has turned null in the snapshot and is
        // passed over.
        for (const QPointer<MyDocument>& document : documents)
            if (document)
                document->autosaveDocument();
        Q_EMIT didAutosave();
    });
}

// Drops the observers along with the timer; otherwise a later change of either key would start a
// new one.
void MyDocumentController::terminateAutoSave()
{
    delete m_autoSaveTimer;
    m_autoSaveTimer = nullptr;
    m_autoSaveObservers.clear();
}

// Temporary files

void MyDocumentController::addPathToTemporaryFiles(const QString& path)
{
    m_temporaryFilePaths.append(path);
}

// Returns the path of a closed file holding all of `data`, or an empty string on failure, in which
// case no partial file is left behind.
QString MyDocumentController::createTemporaryFileForData(const QByteArray& data, const QString& withSuffix)
{
    // The folder is made on first use, and again if it has disappeared since, as after
    // purgeTemporaryFiles.
    if (m_temporaryFolder.isEmpty() || !QFileInfo(m_temporaryFolder).isDir())
        m_temporaryFolder = Paths::newTemporaryFolder(QStringLiteral("Temp"));
    if (m_temporaryFolder.isEmpty())
        return {};
    const QString suffix = Paths::safeFileName(withSuffix);
    // Exclusive creation under a new unique name: never a file that something else uses.
    QTemporaryFile file(m_temporaryFolder + QStringLiteral("/TempXXXXXX") +
                        (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix));
    // The QTemporaryFile object ends with this method and would otherwise take the file with it;
    // the file has to last for the application that opens it.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    const QString path = file.fileName();
    // A short write or a failed flush, for instance on a full disk, counts as failure.
    if (file.write(data) != data.size() || !file.flush()) {
        file.remove();
        return {};
    }
    file.close();
    // Closing can still report an error after a successful flush, so it is checked before the path
    // is handed out.
    if (file.error() != QFileDevice::NoError) {
        QFile::remove(path);
        return {};
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    addPathToTemporaryFiles(path);
    return path;
}

// Removes the whole folder at once instead of file by file. m_temporaryFolder keeps its value,
// which createTemporaryFileForData tests against the disk before using it again.
void MyDocumentController::purgeTemporaryFiles()
{
    if (!m_temporaryFolder.isEmpty())
        QDir(m_temporaryFolder).removeRecursively();
    m_temporaryFilePaths.clear();
}
