#include "shell/MyDocument.h"

#include "shell/GedcomImporterWarningSheet.h"

#include "panes/AsynchronousPrintingView.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StringTables.h"
#include "model/CoreDataPackageController.h"
#include "model/PackageOpenNotices.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"
#include "panes/PendingEdits.h"
#include "panes/AppImages.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/PrintToFile.h"
#include "panes/PathPaneBackgroundView.h"
#include "panes/PrintableView.h"
#include "shell/FileDialogs.h"
#include "shell/MainMenu.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowTitleBarButton.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/QuickAccessController.h"
#include "shell/SyncQuickAccessController.h"
#include "shell/MyDocumentController.h"
#include "shell/ProgressWindow.h"
#include "shell/ShellHooks.h"
#include "shell/StartupWindowController.h"
#include "sync/DatabaseSyncManager.h"
#include "foundation/UserDefaults.h"
#include "lists/BaseListPane.h"
#include "panes/PlainTextWidgets.h"
#include "foundation/DisplayText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QGuiApplication>
#include <QWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef GENORRA_HAS_XCB
#include <xcb/xcb.h>
#endif

namespace {

// For the main-road benchmark and the restart tests: once a list in the main window has painted with
// rows, the file named by GENORRA_LIST_PAINT_MARKER is written with the monotonic clock in
// nanoseconds and the row count. Nothing happens without the variable.
class ListPaintMarker : public QObject
{
public:
    ListPaintMarker(QWidget* window, QString path) : QObject(window), m_window(window), m_path(std::move(path))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_done)
            return false;
        auto* viewport = qobject_cast<QWidget*>(watched);
        auto* table = viewport ? qobject_cast<ListPaneTableView*>(viewport->parentWidget()) : nullptr;
        if (!table || table->viewport() != viewport || table->window() != m_window || !table->model()
            || table->model()->rowCount() == 0)
            return false;
        m_done = true;
        qApp->removeEventFilter(this);
        // Written after this paint has been drawn.
        QTimer::singleShot(0, this, [path = m_path, rows = table->model()->rowCount()] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                file.write(QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec) + ' ' + QByteArray::number(rows) + '\n');
        });
        return false;
    }

private:
    QWidget* m_window;
    QString m_path;
    bool m_done = false;
};

MyDocument::CloseQuestion g_closeQuestion;
MyDocument::PrintPanel g_printPanel;
MyDocument::SavePanel g_savePanel;
MyDocument::RevertQuestion g_revertQuestion;

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QString commonText(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Common"));
}

// The file's name as the progress windows show it: last component without extension.
QString displayNameOfURL(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).completeBaseName();
}

QImage documentIcon()
{
    return AppImages::iconNamed(QStringLiteral("DocIcon.png")).pixmap(64, 64).toImage();
}

} // namespace

void MyDocument::setPrintPanelForTesting(PrintPanel panel)
{
    g_printPanel = std::move(panel);
}

void MyDocument::setCloseQuestionForTesting(CloseQuestion question)
{
    g_closeQuestion = std::move(question);
}

void MyDocument::setSavePanelForTesting(SavePanel panel)
{
    g_savePanel = std::move(panel);
}

namespace {
std::optional<bool> s_windowPositionsKnown;
} // namespace

bool MyDocument::windowPositionsAreKnown()
{
    if (s_windowPositionsKnown)
        return *s_windowPositionsKnown;
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void MyDocument::setWindowPositionsKnownForTesting(std::optional<bool> known)
{
    s_windowPositionsKnown = known;
}

void MyDocument::setRevertQuestionForTesting(RevertQuestion question)
{
    g_revertQuestion = std::move(question);
}

MyDocument::MyDocument()
    : m_pageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20), QPageLayout::Point)
{
}

std::unique_ptr<MyDocument> MyDocument::makeUntitledDocument(std::optional<Error>* error)
{
    std::unique_ptr<MyDocument> document(new MyDocument);
    document->m_coreDataPackageController = CoreDataPackageController::getOrCreatePackageControllerForURL(QUrl());
    if (auto failure = document->m_coreDataPackageController->open()) {
        document->m_coreDataPackageController->deletePackage();
        if (error)
            *error = failure;
        return nullptr;
    }
    ContextLabels::addStandardLabels(document->managedObjectContext());
    document->managedObjectContext()->processPendingChanges();
    if (UndoManager* undo = document->undoManager())
        undo->removeAllActions();
    document->commonInit();
    return document;
}

std::unique_ptr<MyDocument> MyDocument::makeDocumentWithContentsOfURL(const QUrl& url, std::optional<Error>* error)
{
    std::unique_ptr<MyDocument> document(new MyDocument);
    if (auto failure = document->readFromURL(url)) {
        if (error)
            *error = failure;
        return nullptr;
    }
    document->commonInit();
    document->setFileURL(url);
    return document;
}

std::optional<Error> MyDocument::readFromURL(const QUrl& url)
{
    ProgressWindow progress;
    progress.setProgress(-1);
    progress.setIcon(documentIcon());
    progress.setHeadlineTextString(localized("_MyDocument_LoadingGNRDatabaseProgressHeadline"));
    progress.setInformativeTextString(displayNameOfURL(url));
    progress.open();

    if (m_coreDataPackageController) {
        CoreDataPackageController::removePackageController(m_coreDataPackageController);
        m_coreDataPackageController = nullptr;
    }
    // A synchronisation that stopped half-way is finished (or rolled back) before anything reads it.
    QString syncIntentNotice;
    if (auto failure = DatabaseSyncManager::recoverInterruptedRun(url.toLocalFile(), &syncIntentNotice))
        return failure;
    CoreDataPackageController* controller = CoreDataPackageController::getOrCreatePackageControllerForURL(url);
    if (controller->isCurrentlyOpen()) {
        // Some other part of the program holds it (a synchronisation): refuse rather than share.
        CoreDataPackageController::removePackageController(controller);
        return CoreDataPackageController::errorWithDescription(QStringLiteral("_Error_DatabaseInUse"));
    }
    if (auto failure = controller->open()) {
        CoreDataPackageController::removePackageController(controller);
        (void)PackageOpenNotices::takeLinks(url.toLocalFile()); // the error tells
        return failure;
    }
    m_coreDataPackageController = controller;
    if (!syncIntentNotice.isEmpty())
        m_openNotices.append(syncIntentNotice);
    const unsigned mended = PackageOpenNotices::take(url.toLocalFile());
    if (const QStringList links = PackageOpenNotices::takeLinks(url.toLocalFile()); !links.isEmpty())
        m_openNotices.append(localized("_MyDocument_LinksNotFollowedNotice").arg(links.join(QStringLiteral(", "))));
    if (mended & PackageOpenNotices::StoreRepaired)
        m_openNotices.append(localized("_MyDocument_DatabaseRepairedNotice"));
    if (mended & PackageOpenNotices::MetadataRecovered)
        m_openNotices.append(localized("_MyDocument_MetadataRecoveredNotice"));
    if (controller->isReadOnly())
        m_openNotices.append(localized("_MyDocument_ReadOnlyNotice"));
    if (mended & PackageOpenNotices::StoreDamaged)
        m_openNotices.append(localized("_MyDocument_DatabaseDamagedNotice"));
    // Files of deletions no undo can bring back any more (the last session ended in a crash, or an
    // undone deletion was closed unsaved); not from a store that was damaged or mended.
    if (!(mended & (PackageOpenNotices::StoreRepaired | PackageOpenNotices::StoreDamaged)))
        controller->removeUnreferencedFiles();
    m_noticeToken = NotificationCenter::defaultCenter().addObserver(
        PackageOpenNotices::NoticeArrivedNotification, nullptr, [this, path = url.toLocalFile()](const Notification& notice) {
            if (notice.userInfo.value(QStringLiteral("packagePath")).toString() != path)
                return;
            if (!(PackageOpenNotices::take(path) & PackageOpenNotices::StoreDamaged))
                return;
            if (MyDocumentController* documents = MyDocumentController::sharedDocumentController())
                documents->presentError(Error(QStringLiteral("Genorra"), 1004, localized("_MyDocument_DatabaseDamagedNotice")),
                                         m_window);
        });
    return std::nullopt;
}

void MyDocument::commonInit()
{
    if (UndoManager* undo = undoManager()) {
        auto count = [this](int delta) {
            // A new edit made after undoing past the saved state drops the redo history: the saved
            // state cannot come back by undo or redo any more. The edit a save counted while its
            // group was still open is no such edit.
            if (delta > 0 && !m_redoing) {
                if (m_savedWithOpenGroup)
                    m_savedWithOpenGroup = false;
                else if (m_undoPosition < m_savedUndoPosition)
                    m_savedUndoPosition = UnreachableUndoPosition;
            }
            m_undoPosition += delta;
            updateChangeCount();
        };
        connect(undo, &UndoManager::stateChanged, this, [this] { updateChangeCount(); });
        const auto observe = [&](const QString& name, int delta) {
            return NotificationCenter::defaultCenter().addObserver(name, undo,
                                                                   [count, delta](const Notification&) { count(delta); });
        };
        m_undoTokens.push_back(observe(UndoManager::DidCloseUndoGroupNotification, 1));
        m_undoTokens.push_back(observe(UndoManager::DidUndoChangeNotification, -1));
        // Each step is named after the first round of changes it holds, for the Edit menu.
        m_undoTokens.push_back(NotificationCenter::defaultCenter().addObserver(
            UndoManager::DidCloseUndoGroupNotification, undo, [this](const Notification&) { m_undoGroupNamed = false; }));
        if (ManagedObjectContext* context = managedObjectContext())
            m_undoTokens.push_back(NotificationCenter::defaultCenter().addObserver(
                ManagedObjectContext::ObjectsDidChangeNotification, context, [this, undo](const Notification& notification) {
                    if (undo->isUndoing() || undo->isRedoing() || !undo->isUndoRegistrationEnabled() || m_undoGroupNamed)
                        return;
                    // Changes that came after their step closed belong to that step, if it has no name.
                    const bool open = undo->groupingLevel() > 0;
                    if (!open && (!undo->canUndo() || !undo->undoActionName().isEmpty()))
                        return;
                    const QString name = MainMenu::undoActionNameForChanges(notification.userInfo);
                    if (name.isEmpty())
                        return;
                    undo->setActionName(name);
                    m_undoGroupNamed = open;
                }));
        m_undoTokens.push_back(NotificationCenter::defaultCenter().addObserver(
            UndoManager::DidRedoChangeNotification, undo, [this, count](const Notification&) {
                m_redoing = true;
                count(1);
                m_redoing = false;
            }));
    }
    // The title shows unsaved changes while the user types.
    connect(&PendingEdits::shared(), &PendingEdits::pendingChanged, this, [this](const ManagedObjectContext* context) {
        if (context && context == managedObjectContext())
            updateChangeCount();
    });
    if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
        if (controller->m_startupWindowController)
            controller->startupWindowController()->close();
}

MyDocument::~MyDocument()
{
    if (!m_closed)
        close();
    delete m_warningSheetToPresentAfterOpen.data();
}

void MyDocument::setGedcomImporterWarningSheetToPresentAfterOpen(GedcomImporterWarningSheet* sheet)
{
    if (m_warningSheetToPresentAfterOpen != sheet)
        delete m_warningSheetToPresentAfterOpen.data();
    m_warningSheetToPresentAfterOpen = sheet;
}

ManagedObjectContext* MyDocument::managedObjectContext() const
{
    return m_coreDataPackageController ? m_coreDataPackageController->managedObjectContext() : nullptr;
}

UndoManager* MyDocument::undoManager() const
{
    ManagedObjectContext* context = managedObjectContext();
    return context ? context->undoManager() : nullptr;
}

QString MyDocument::databaseIdentifier() const
{
    return m_coreDataPackageController
               ? m_coreDataPackageController->metadataValueForKey(coreDataPackageController_MetadataDatabaseIDKey).toString()
               : QString();
}

QString MyDocument::displayName() const
{
    if (m_fileURL.isEmpty())
        return localized("_MyDocument_UntitledDisplayName");
    return QFileInfo(m_fileURL.toLocalFile()).completeBaseName();
}

bool MyDocument::hasOpenUndoGroup() const
{
    const UndoManager* undo = undoManager();
    return undo && undo->groupingLevel() > 0;
}

bool MyDocument::isDocumentEdited() const
{
    // The open group of this turn counts as the step it becomes when it closes.
    return m_undoPosition + (hasOpenUndoGroup() ? 1 : 0) != m_savedUndoPosition || m_forcedEdited
        || PendingEdits::shared().hasPendingEdits(managedObjectContext());
}

void MyDocument::commitPendingEdits()
{
    if (ManagedObjectContext* context = managedObjectContext())
        PendingEdits::shared().commitAll(context);
}

void MyDocument::undo()
{
    UndoManager* manager = undoManager();
    if (!manager)
        return;
    // What is being typed is the last thing done: it becomes a step of its own, and Undo takes it back.
    commitPendingEdits();
    if (ManagedObjectContext* context = managedObjectContext())
        context->processPendingChanges();
    manager->undo();
}

void MyDocument::redo()
{
    UndoManager* manager = undoManager();
    if (!manager)
        return;
    // Typed text is a new edit, which ends what could be redone.
    commitPendingEdits();
    if (ManagedObjectContext* context = managedObjectContext())
        context->processPendingChanges();
    manager->redo();
}

void MyDocument::updateChangeCount()
{
    const bool edited = isDocumentEdited();
    if (m_window)
        m_window->setWindowModified(edited);
    if (edited != m_wasEdited) {
        m_wasEdited = edited;
        Q_EMIT editedStateChanged(edited);
    }
}

void MyDocument::markAsEdited()
{
    m_forcedEdited = true;
    updateChangeCount();
}

void MyDocument::setFileURL(const QUrl& url)
{
    m_fileURL = url;
    if (m_coreDataPackageController && m_coreDataPackageController->url() != url)
        m_coreDataPackageController->changeURLTo(url);
    if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
        controller->noteNewRecentDocumentURL(url);
    if (ShellHooks::shared().addKnownDatabaseURL)
        ShellHooks::shared().addKnownDatabaseURL(url);
    if (m_window)
        m_window->setWindowTitle(QStringLiteral("%1[*] - Genorra").arg(DisplayText::shown(displayName())));
    if (m_pathPaneContainerController)
        m_pathPaneContainerController->manualUpdateForDisplayNameChange();
    Q_EMIT fileURLChanged(url);
}

// Windows

namespace {

// Whether the X server draws OpenGL on a graphics card: it offers direct rendering. Xvfb and
// remote screens do not, and OpenGL there is drawn by the processor.
bool x11DrawsOpenGLOnACard()
{
#ifdef GENORRA_HAS_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, uint16_t(std::strlen(name)), name), nullptr);
        const bool present = reply && reply->present;
        std::free(reply);
        if (present)
            return true;
    }
    return false;
#else
    return true;
#endif
}

// The map and the 3D tree draw through the graphics card, and a window shows them by composing its
// content on the card too. A window made without that has to be made anew when the first such view
// appears in it: it vanishes, black, for a second or more. A hidden view of that kind from the start
// makes the window compose so at once (where the screen can: not on the offscreen platform of tests,
// nor without OpenGL). Not where OpenGL is drawn by the processor: composing every frame of the
// window there costs more than the one remake, and some 100 MB for as long as the window is open.
// Web views (reports among them) draw in software and need none of it.
void prepareForGraphicsCardViews(QWidget* window)
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return;
    if (platform == QLatin1String("xcb") && !x11DrawsOpenGLOnACard())
        return;
    static const bool canDraw = [] {
        QOpenGLContext context;
        return context.create();
    }();
    if (!canDraw)
        return;
    auto* host = new QOpenGLWidget(window);
    host->setObjectName(QStringLiteral("graphicsCardCompositionHost"));
    host->setAttribute(Qt::WA_DontShowOnScreen);
    host->hide();
}

} // namespace

void MyDocument::makeWindowControllers()
{
    if (m_window)
        return;
    auto* window = new MainWindow;
    m_window = window;
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    prepareForGraphicsCardViews(window);
    auto* paneArea = new QWidget;
    m_pathPaneContainerController = std::make_unique<PathPaneContainerController>();
    m_pathPaneContainerController->addAsSubViewToContainerView(paneArea);
    m_pathPaneContainerController->setDocument(this);
    m_window->setPathPaneContainerController(m_pathPaneContainerController.get());
    m_functionsList = new MainWindowFunctionsList(m_pathPaneContainerController.get(), this);
    window->setContent(m_functionsList, paneArea);
    m_quickAccessController = std::make_unique<QuickAccessController>(this);
    m_labelsQuickAccessController = std::make_unique<LabelsQuickAccessController>(this);
    m_syncQuickAccessController = std::make_unique<SyncQuickAccessController>(this);
    m_syncQuickAccessController->setMainWindowTitleBarSyncButtonForNewDeviceFlash(window->syncButton());
    window->setMenuProvider([this, window](MainWindowTitleBarPopupButton* button) -> QMenu* {
        if (button == window->quickAccessButton())
            return m_quickAccessController->menuForQuickAccessController();
        if (button == window->labelsAccessButton())
            return m_labelsQuickAccessController->menuForLabelsQuickAccessController();
        if (button == window->syncButton())
            return m_syncQuickAccessController->menuForSyncQuickAccessController();
        return nullptr;
    });
    m_functionsList->awakeFromNib();
    // The list answers the empty pane area's start-here arrow, then brings back this database's choice.
    if (PathPaneBackgroundView* background = m_pathPaneContainerController->pathPaneBackgroundView())
        background->setDelegate(m_functionsList->backgroundViewDelegate());
    m_functionsList->restoreSelectionFromPreferences();
    m_window->installEventFilter(this);
    m_window->setWindowTitle(QStringLiteral("%1[*] - Genorra").arg(DisplayText::shown(displayName())));
    MainMenu::install(m_window, this);
    // The database in front is the one being worked in: it heads the recent lists.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused && m_window && focused == m_window->windowHandle() && !m_fileURL.isEmpty() && !m_closed)
            if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
                controller->noteNewRecentDocumentURL(m_fileURL);
    });

    // Placement: the stored frame of this database, else centred.
    m_window->resize(1100, 750);
    const QString key = QStringLiteral("WindowPositionOfFile_%1").arg(m_fileURL.toLocalFile());
    const QString frame = m_fileURL.isEmpty() ? QString() : UserDefaults::standardUserDefaults().stringForKey(key);
    const QStringList parts = frame.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool placed = false;
    m_reopenMaximized = parts.size() == 5 && parts[4] == QLatin1String("maximized");
    if (parts.size() == 4 || parts.size() == 5) {
        bool ok[4];
        int x = parts[0].toInt(&ok[0]), y = parts[1].toInt(&ok[1]), w = parts[2].toInt(&ok[2]), h = parts[3].toInt(&ok[3]);
        if (ok[0] && ok[1] && ok[2] && ok[3] && w > 100 && h > 100) {
            // The frame may come from a larger screen (or from a maximized window): it is fitted into
            // the screen it lands on, so that the bottom bar and the title bar stay reachable.
            const QScreen* screen = QGuiApplication::screenAt(QPoint(x + w / 2, y + 10));
            if (!screen)
                screen = QGuiApplication::primaryScreen();
            QRect available;
            if (screen) {
                available = screen->availableGeometry().adjusted(0, WindowTitleAllowance, 0, 0);
                w = std::min(w, available.width());
                h = std::min(h, available.height());
            }
            m_window->resize(w, h);
            if (available.isValid()) {
                // The window's own minimum size may still exceed a small screen: then its top left stays on it.
                x = std::max(available.left(), std::min(x, available.right() + 1 - m_window->width()));
                y = std::max(available.top(), std::min(y, available.bottom() + 1 - m_window->height()));
            }
            // On Wayland only the size returns: the compositor places the window.
            if (windowPositionsAreKnown()) {
                m_window->move(x, y); // window managers that place windows themselves ignore this
                placed = true;
            }
        }
    }
    if (!placed)
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r(QPoint(), m_window->size());
            r.moveCenter(screen->availableGeometry().center());
            m_window->move(r.topLeft());
        }
    updateChangeCount();
}

MainWindowFunctionsList* MyDocument::functionsList() const
{
    return m_functionsList.data();
}

void MyDocument::showWindows()
{
    const bool firstShow = !m_window;
    makeWindowControllers();
    if (const QString marker = qEnvironmentVariable("GENORRA_LIST_PAINT_MARKER"); firstShow && !marker.isEmpty())
        new ListPaintMarker(m_window, marker);
    if (firstShow && m_reopenMaximized)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
    // A new window starts with the keyboard in its functions list, whatever way it was made (Import
    // GEDCOM File included); otherwise activation gives it to the first control that takes Tab, a
    // header button.
    if (firstShow && !m_window->focusWidget() && m_functionsList)
        m_functionsList->setFocus(Qt::ActiveWindowFocusReason);
    // Brought to the front means seen: a minimised window comes back as it was (maximised or not).
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (GedcomImporterWarningSheet* sheet = m_warningSheetToPresentAfterOpen.data()) {
        m_warningSheetToPresentAfterOpen = nullptr;
        sheet->prepareOpenWithManagedObjectContext(managedObjectContext());
        sheet->setWindowForSheet(windowForSheet());
        sheet->openSheetIfNeccessary();
    }
    if (m_openNotices.isEmpty())
        return;
    // Told over the window, once it is on the screen.
    QTimer::singleShot(0, m_window, [this, notices = std::exchange(m_openNotices, {})] {
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
            for (const QString& notice : notices)
                controller->presentError(Error(QStringLiteral("Genorra"), 1004, notice), m_window);
    });
}

bool MyDocument::ownsWindow(const QWidget* window) const
{
    if (!window)
        return false;
    if (window == m_window)
        return true;
    for (const auto& deferred : m_deferedWindows)
        if (deferred->window() == window)
            return true;
    return false;
}

QWidget* MyDocument::windowForSheet() const
{
    QWidget* active = QApplication::activeWindow();
    if (active && active != m_window && ownsWindow(active))
        return active;
    return m_window;
}

PathPaneDeferedWindowController*
MyDocument::newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr& description)
{
    auto controller = std::make_unique<PathPaneDeferedWindowController>(description, this);
    if (m_window && controller->window()) {
        controller->window()->resize(m_window->size());
        controller->window()->move(m_window->pos() + QPoint(32, 32));
    }
    if (PathPaneContainerWindow* window = controller->window()) {
        // A pane window has no menu bar of its own; Find reaches the database's search from it too.
        auto* find = new QAction(window);
        find->setObjectName(QStringLiteral("_MainMenu_Find"));
        find->setShortcuts(QKeySequence::keyBindings(QKeySequence::Find));
        connect(find, &QAction::triggered, this, [this] {
            if (!m_closed)
                performSearch();
        });
        window->addAction(find);
        window->show();
    }
    m_deferedWindows.push_back(std::move(controller));
    return m_deferedWindows.back().get();
}

FamilySearchCoordinator* MyDocument::familySearchCoordinator()
{
    if (!m_familySearchCoordinator && !m_closed) {
        m_familySearchCoordinator = std::make_unique<FamilySearchCoordinator>(this);
        m_familySearchCoordinator->setManagedObjectContext(managedObjectContext());
    }
    return m_familySearchCoordinator.get();
}

// Saving

bool MyDocument::saveToURL(const QUrl& url, SaveOperation operation, std::optional<Error>* error)
{
    if (operation == SaveOperation::SaveTo || !m_coreDataPackageController)
        return false;
    // What the keyboard is still in is saved too.
    commitPendingEdits();
    std::unique_ptr<ProgressWindow> progress;
    if (m_window && QApplication::activeWindow() == m_window && operation != SaveOperation::Autosave) {
        progress = std::make_unique<ProgressWindow>(m_window);
        progress->setProgress(-1);
        progress->setIcon(documentIcon());
        progress->setHeadlineTextString(localized("_MyDocument_WritingGNRDatabaseProgressHeadline"));
        progress->setInformativeTextString(displayNameOfURL(url));
        progress->open();
    }
    const bool deleteOld = operation == SaveOperation::SaveAs ? m_coreDataPackageController->isTemporaryURL() : true;
    const std::optional<Error> failure = m_coreDataPackageController->moveToURLAndSave(url, deleteOld);
    progress.reset();
    if (failure) {
        if (error)
            *error = failure;
        return false;
    }
    if (url != m_fileURL)
        setFileURL(url);
    // An edit of this very event-loop turn is saved too, though its undo group closes only after it.
    m_savedWithOpenGroup = hasOpenUndoGroup();
    m_savedUndoPosition = m_undoPosition + (m_savedWithOpenGroup ? 1 : 0);
    m_forcedEdited = false;
    updateChangeCount();
    // The document is the sender, so a pane can follow the saves of its own document only.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("DocumentHasBeenSaved"), this);
    return true;
}

bool MyDocument::saveDocument()
{
    if (m_fileURL.isEmpty())
        return saveDocumentAs();
    std::optional<Error> error;
    if (saveToURL(m_fileURL, SaveOperation::Save, &error))
        return true;
    if (error)
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
            controller->presentError(*error, windowForSheet());
    return false;
}

bool MyDocument::saveDocumentAs()
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    QString path;
    QString proposal = m_fileURL.isEmpty() ? displayName() : m_fileURL.toLocalFile();
    // A folder that cannot take the database is named with the reason, and the user chooses again.
    for (;;) {
        if (g_savePanel) {
            path = g_savePanel(this);
        } else {
            path = FileDialogs::runPackageSavePanel(
                windowForSheet(),
                StringTables::localizedString(QStringLiteral("_MyDocument_SavePanelTitle"), QStringLiteral("Localizable")),
                proposal);
        }
        if (path.isEmpty())
            return false;
        if (!path.endsWith(QLatin1String(".gnrpkg")))
            path += QStringLiteral(".gnrpkg");
        const QString folder = QFileInfo(path).absolutePath();
        const QString reason = ShellOpening::reasonFolderCannotTakeNewPackage(folder);
        if (reason.isEmpty())
            break;
        if (!controller)
            return false;
        controller->presentError(
            Error(QStringLiteral("Genorra"), 1008, localized("_MyDocument_SaveAsFolderNotWritableMessage").arg(folder),
                  {{QStringLiteral("NSLocalizedRecoverySuggestion"),
                    localized("_MyDocumentController_FolderNotWritableInformative").arg(reason)},
                   {Error::FilePathKey, folder}}),
            windowForSheet());
        proposal = path;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    // Another document's package cannot be replaced under it.
    if (controller && controller->documentForURL(url) && controller->documentForURL(url) != this) {
        controller->presentError(CoreDataPackageController::errorWithDescription(QStringLiteral("_Error_DatabaseInUse")),
                                 windowForSheet());
        return false;
    }
    std::optional<Error> error;
    if (saveToURL(url, SaveOperation::SaveAs, &error)) {
        FileDialogs::noteChosenPath(path, FileDialogs::DatabaseKind);
        return true;
    }
    if (error && controller)
        controller->presentError(*error, windowForSheet());
    return false;
}

void MyDocument::autosaveDocument()
{
    if (m_fileURL.isEmpty() || m_closed)
        return;
    std::optional<Error> error;
    if (!saveToURL(m_fileURL, SaveOperation::Autosave, &error) && error)
        qWarning("Autosave of %s failed: %s", qUtf8Printable(m_fileURL.toLocalFile()), qUtf8Printable(error->toString()));
}

bool MyDocument::revertDocumentToSaved()
{
    if (!canRevert())
        return false;
    bool confirmed = false;
    if (g_revertQuestion) {
        confirmed = g_revertQuestion(this);
    } else {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Genorra"),
                        localized("_MyDocument_RevertMessageText").arg(displayName()),
                        QMessageBox::NoButton, windowForSheet());
        PlainTextWidgets::setMessage(box, localized("_MyDocument_RevertMessageText").arg(displayName()),
                                     localized("_MyDocument_RevertInformativeText"));
        QPushButton* revert = box.addButton(localized("_MyDocument_RevertButton"), QMessageBox::DestructiveRole);
        box.addButton(commonText("_Common_CancelButton"), QMessageBox::RejectRole);
        box.exec();
        confirmed = box.clickedButton() == static_cast<QAbstractButton*>(revert);
    }
    if (!confirmed)
        return false;
    const QUrl url = m_fileURL;
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    // Reopened as a new document in the same place: panes hold objects of the old context.
    if (controller) {
        const QRect frame = m_window ? m_window->geometry() : QRect();
        controller->removeDocument(this); // deletes this document
        MyDocument* reopened = controller->openDocumentAndReportErrors(url);
        if (reopened && reopened->window() && frame.isValid())
            reopened->window()->setGeometry(frame);
        return reopened != nullptr;
    }
    return false;
}

void MyDocument::addCloseGuard(QObject* owner, std::function<bool()> guard)
{
    removeCloseGuard(owner);
    m_closeGuards.emplace_back(owner, std::move(guard));
}

void MyDocument::removeCloseGuard(QObject* owner)
{
    std::erase_if(m_closeGuards, [owner](const auto& entry) { return !entry.first || entry.first == owner; });
}

bool MyDocument::canCloseDocument()
{
    // Text still being typed counts as a change: written first, then asked about.
    commitPendingEdits();
    // Open editors first: what they hold is not in the database until they save it.
    const auto guards = m_closeGuards;
    for (const auto& [owner, guard] : guards)
        if (owner && guard && !guard())
            return false;
    if (!isDocumentEdited())
        return true;
    CloseAnswer answer = CloseAnswer::Cancel;
    if (g_closeQuestion) {
        answer = g_closeQuestion(this);
    } else {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Genorra"),
                        localized("_MyDocument_CloseMessageText").arg(displayName()), QMessageBox::NoButton,
                        windowForSheet());
        PlainTextWidgets::setMessage(box, localized("_MyDocument_CloseMessageText").arg(displayName()),
                                     localized("_MyDocument_CloseInformativeText"));
        QPushButton* save = box.addButton(localized("_MyDocument_SaveButton"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(localized("_MyDocument_DontSaveButton"), QMessageBox::DestructiveRole);
        box.addButton(commonText("_Common_CancelButton"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.exec();
        answer = box.clickedButton() == static_cast<QAbstractButton*>(save) ? CloseAnswer::Save
                 : box.clickedButton() == static_cast<QAbstractButton*>(discard) ? CloseAnswer::DontSave
                                                   : CloseAnswer::Cancel;
    }
    switch (answer) {
    case CloseAnswer::Save:
        return saveDocument();
    case CloseAnswer::DontSave:
        return true;
    case CloseAnswer::Cancel:
        break;
    }
    return false;
}

void MyDocument::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_undoTokens.clear();
    // The frame of this database's window, for the next time it opens.
    if (m_window && !m_fileURL.isEmpty()) {
        const QString key = QStringLiteral("WindowPositionOfFile_%1").arg(m_fileURL.toLocalFile());
        // A maximized window keeps the frame it returns to, and comes back maximized.
        const bool maximized = m_window->isMaximized();
        QRect r = maximized ? m_window->normalGeometry() : m_window->geometry();
        if (!r.isValid())
            r = m_window->geometry();
        if (!windowPositionsAreKnown()) {
            // Wayland tells no position: keep the one stored under a window system that does.
            const QStringList stored = UserDefaults::standardUserDefaults().stringForKey(key).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            bool okX = false, okY = false;
            const int x = stored.size() == 4 ? stored[0].toInt(&okX) : 0;
            const int y = stored.size() == 4 ? stored[1].toInt(&okY) : 0;
            r.moveTopLeft(okX && okY ? QPoint(x, y) : QPoint(0, 0));
        }
        QString stored = QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        if (maximized)
            stored += QStringLiteral(" maximized");
        UserDefaults::standardUserDefaults().setObject(stored, key);
    }
    m_familySearchCoordinator.reset();
    m_deferedWindows.clear();
    m_pathPaneContainerController.reset(); // panes go before their window and their context
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->hide(); // hidden, not closed: the user closed it already or the shell does
        m_window->deleteLater();
    }
    BaseFloatingWidget::releaseClosedWidgets();
    if (m_coreDataPackageController) {
        const bool temporary = m_coreDataPackageController->isTemporaryURL();
        m_coreDataPackageController->close();
        if (temporary)
            m_coreDataPackageController->deletePackage();
        CoreDataPackageController::removePackageController(m_coreDataPackageController);
        m_coreDataPackageController = nullptr;
    }
}

bool MyDocument::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        auto* closeEvent = static_cast<QCloseEvent*>(event);
        if (m_closing || !canCloseDocument()) {
            closeEvent->ignore();
            return true;
        }
        m_closing = true;
        closeEvent->accept();
        // Ended from the event loop: this event still runs inside the window.
        QTimer::singleShot(0, MyDocumentController::sharedDocumentController(), [document = QPointer<MyDocument>(this)] {
            if (document)
                if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
                    controller->removeDocument(document);
        });
        return false;
    }
    return QObject::eventFilter(watched, event);
}

// Printing

void MyDocument::setPageLayout(const QPageLayout& layout)
{
    m_pageLayout = layout;
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("PrintInfoChanged"));
}

QWidget* MyDocument::findObjectForPrinting() const
{
    QWidget* active = QApplication::activeWindow();
    if (!ownsWindow(active))
        active = m_window;
    if (auto* window = qobject_cast<PathPaneContainerWindow*>(active))
        return window->objectForPrinting();
    return nullptr;
}

bool MyDocument::printOperation(QPrinter* printer, std::optional<Error>* error)
{
    QWidget* view = findObjectForPrinting();
    if (!view) {
        if (error)
            *error = Error(QStringLiteral("Genorra"), -100);
        return false;
    }
    QPageLayout layout = m_pageLayout;
    layout.setUnits(QPageLayout::Point);
    layout.setMargins(QMarginsF(20, 20, 20, 20));
    printer->setPageLayout(layout);
    if (auto* printable = dynamic_cast<PrintableView*>(view))
        return printable->printIntoPrinter(printer, error);
    QPainter painter;
    if (!painter.begin(printer)) {
        if (error)
            *error = Error(QStringLiteral("Genorra"), -101, localized("_MyDocument_PrintFailed"));
        return false;
    }
    // The view fits the page's width and continues on as many pages as its height needs.
    const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution());
    const QSize size = view->size();
    const qreal scale = size.width() > 0 ? page.width() / size.width() : 1.0;
    const qreal pageHeightInView = page.height() / scale;
    const int pages = qMax(1, int(std::ceil(size.height() / pageHeightInView)));
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer->newPage();
        painter.save();
        painter.scale(scale, scale);
        const QRect source(0, int(i * pageHeightInView), size.width(), int(std::ceil(pageHeightInView)));
        // The region's top left lands at the page's.
        view->render(&painter, QPoint(0, 0), QRegion(source.intersected(view->rect())),
                     QWidget::DrawWindowBackground | QWidget::DrawChildren);
        painter.restore();
    }
    painter.end();
    return true;
}

QString MyDocument::proposedPrintFile(const QString& title)
{
    // One file name, whatever the title holds.
    QString name = title.trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("Print"));
    return QDir(FileDialogs::startFolder(QStringLiteral("pdf"))).filePath(name + QStringLiteral(".pdf"));
}

void MyDocument::proposePrintFile(QPrintDialog& dialog, const QString& title)
{
    // The dialog keeps its file in a line edit of this name; it reads the printer's file name only
    // when one is set, and setting one would choose the PDF printer over the user's own.
    if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
        file->setText(proposedPrintFile(title));
}

bool MyDocument::runPrintPanel(QPrinter& printer, const QString& title)
{
    printer.setDocName(title.isEmpty() ? displayName() : title);
    if (g_printPanel)
        return g_printPanel(printer);
    QPrintDialog dialog(&printer, windowForSheet());
    proposePrintFile(dialog, printer.docName());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        FileDialogs::noteChosenPath(printer.outputFileName(), QStringLiteral("pdf"));
    return true;
}

void MyDocument::printDocument()
{
    if (!canPrint())
        return;
    // A web page prints itself, asynchronously, and keeps the printer until it is done.
    if (auto* asynchronous = dynamic_cast<AsynchronousPrintingView*>(findObjectForPrinting())) {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setPageLayout(m_pageLayout);
        if (!runPrintPanel(*printer, asynchronous->printTitle()))
            return;
        // The view shows the print's progress and tells the user of a failure itself, also when this
        // document is closed before the print ends.
        asynchronous->printAsynchronously(printer, {});
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_pageLayout);
    // A view that names what it prints (a chart) gives the proposed file its name.
    const QWidget* printed = findObjectForPrinting();
    if (!runPrintPanel(printer, printed ? printed->windowTitle() : QString()))
        return;
    std::optional<Error> error;
    const bool failed = !PrintToFile::printReplacingTheChosenFile(
        printer, &error, [this](QPrinter* target, std::optional<Error>* failure) { return printOperation(target, failure); });
    if (failed && error)
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
            controller->presentError(*error, windowForSheet());
}

void MyDocument::runPageLayout()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_pageLayout);
    QPageSetupDialog dialog(&printer, windowForSheet());
    if (dialog.exec() == QDialog::Accepted)
        setPageLayout(printer.pageLayout());
}
