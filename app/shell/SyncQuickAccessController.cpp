/*
 * Builds the menu of devices a database can sync with, starts a run with the chosen one, and
 * brings back databases that were closed for a run. The menu model merges the database's own
 * linked devices with those a shell hook reports as reachable, and an enabled item calls
 * startSync, which hands the file and device to another hook. Paths waiting to reopen sit in one
 * process-wide object behind the static methods, apart from any document. A path has to be
 * registered as waiting for a later finish, cancel or refusal to reopen it.
 */
#include "shell/SyncQuickAccessController.h"

#include "foundation/StringTables.h"
#include "model/CoreDataPackageController.h"
#include "model/DateParser.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AppImages.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowTitleBarButton.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/ShellHooks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>

#include <set>

namespace {

// When set, startSync calls this in place of showing its message box; an empty function brings the
// box back.
SyncQuickAccessController::Alert g_needsSaveAlert;

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Gives the one spelling under which paths are stored and compared, so "/a/../b" and "/b" count as
// the same database. Symbolic links are not resolved. A URL that is not a local file gives an
// empty string, which wait() ignores and which therefore never matches a waiting path.
QString cleanPath(const QUrl& url)
{
    return url.isLocalFile() ? QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath()) : QString();
}

// Takes a URL, a "file:" text or a plain path. A plain path such as "/a/b" can convert to a QUrl
// too, but without a scheme it is not a local file, so it falls through to fromLocalFile.
QUrl urlFromValue(const QVariant& value)
{
    if (value.canConvert<QUrl>() && value.toUrl().isLocalFile())
        return value.toUrl();
    const QString text = value.toString();
    if (text.startsWith(QLatin1String("file:")))
        return QUrl(text);
    return text.isEmpty() ? QUrl() : QUrl::fromLocalFile(text);
}

// Keeps the program running while it lives: with the database's window closed for a run, closing
// the status window or an error box would otherwise end the program.
class KeepRunning : public QObject
{
public:
    using QObject::QObject;

private:
    QEventLoopLocker m_locker;
};

// Databases closed for a synchronisation. This outlives the documents (each is closed for the run), so
// the database comes back whichever way the run ends.
class ReopenAfterSync
{
public:
    static ReopenAfterSync& shared()
    {
        // Created on first use, and its constructor subscribes to the end-of-run notifications, so
        // an end posted before the first call to shared() would go unheard.
        static ReopenAfterSync instance;
        return instance;
    }
    // Call this before the database's window closes, so that the program is already held open when
    // the last window goes. The set absorbs a repeated path, and one KeepRunning serves all
    // waiting paths. It is a child of the application object, and the QPointer turns null whoever
    // deletes it.
    void wait(const QString& path)
    {
        if (path.isEmpty())
            return;
        m_paths.insert(path);
        if (!m_keepRunning && QCoreApplication::instance())
            m_keepRunning = new KeepRunning(QCoreApplication::instance());
    }
    [[nodiscard]] bool isWaiting(const QString& path) const { return m_paths.count(path) > 0; }
    // A finished run reopens its own database. A cancel reopens it too; a cancel that names no database
    // (the engine does not always say) ends every wait, since nothing else could have closed them.
    void ended(const Notification& notification, bool canceled)
    {
        // A path that is named but not waiting is left alone, and so is a success that names no
        // path; only a cancel without a path falls back to reopening everything.
        const QString path = cleanPath(urlFromValue(notification.userInfo.value(QStringLiteral("databaseURL"))));
        if (!path.isEmpty() && isWaiting(path))
            reopen({path});
        else if (path.isEmpty() && canceled)
            reopenAll();
    }
    // Passes a copy of the set, because reopen() erases from m_paths as it goes.
    void reopenAll() { reopen(std::vector<QString>(m_paths.begin(), m_paths.end())); }
    // A run can be refused before its database was ever closed; such a path is not waiting, and
    // nothing is opened.
    void refused(const QString& path)
    {
        if (isWaiting(path))
            reopen({path});
    }

private:
    ReopenAfterSync()
    {
        NotificationCenter& center = NotificationCenter::defaultCenter();
        m_tokens.push_back(center.addObserver(QStringLiteral("SYNC_FINISHED_SUCESSFULL"), nullptr,
                                              [this](const Notification& n) { ended(n, false); }));
        m_tokens.push_back(center.addObserver(QStringLiteral("SYNC_CANCELED"), nullptr,
                                              [this](const Notification& n) { ended(n, true); }));
    }
    void reopen(const std::vector<QString>& paths)
    {
        QList<QWidget*> windows;
        for (const QString& path : paths) {
            // Erased before the attempt to open, so a call that arrives while the document opens
            // cannot reopen it a second time. The path also stops waiting when opening fails or
            // the document is already open.
            m_paths.erase(path);
            MyDocumentController* controller = MyDocumentController::sharedDocumentController();
            if (!controller || controller->documentForURL(QUrl::fromLocalFile(path)))
                continue;
            // A database that does not open again says why: its window is the user's way back to it.
            std::optional<Error> error;
            if (MyDocument* document = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error))
                windows.append(document->windowForSheet());
            else if (error)
                controller->presentError(*error);
        }
        // The messages that tell how the run ended were open before the window came back: they stay
        // above it, as a window manager keeps a dialog above its own window.
        QWidget* top = windows.isEmpty() || !windows.first() ? nullptr : windows.first()->window();
        // winId() forces the native window into being; without it windowHandle() may still be
        // null, and the dialogs below would have nothing to be attached to.
        if (top)
            top->winId();
        QWindow* back = top ? top->windowHandle() : nullptr;
        // Only visible dialogs without a parent are attached, since one with a parent already
        // belongs to a window. When several databases come back, the dialogs all go above the
        // first one's window.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (!back || !dialog || !dialog->isVisible() || dialog->parentWidget() || !dialog->windowHandle())
                continue;
            dialog->windowHandle()->setTransientParent(back);
            dialog->raise();
        }
        // Released last, after the windows are back: dropping the locker while no window is open
        // could let the program end. It stays as long as another path waits, and the next wait()
        // after the release makes a new one.
        if (m_paths.empty())
            delete m_keepRunning.data();
    }

    std::set<QString> m_paths;
    std::vector<ObserverToken> m_tokens;
    QPointer<KeepRunning> m_keepRunning;
};

} // namespace

SyncQuickAccessController::SyncQuickAccessController(MyDocument* document)
    : m_document(document)
{
    // Touched only to have the shared object subscribed before this controller can start a run.
    ReopenAfterSync::shared();
    m_devicesObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("SYNC_AVAILABLE_DEVICES_CHANGED"), nullptr, [this](const Notification&) { syncDeviceChanged(); });
}

SyncQuickAccessController::~SyncQuickAccessController() = default;

void SyncQuickAccessController::setNeedsSaveAlertForTesting(Alert alert)
{
    g_needsSaveAlert = std::move(alert);
}

bool SyncQuickAccessController::isWaitingToReopen(const QUrl& url)
{
    return ReopenAfterSync::shared().isWaiting(cleanPath(url));
}

void SyncQuickAccessController::waitToReopenAfterSync(const QUrl& url)
{
    ReopenAfterSync::shared().wait(cleanPath(url));
}

// Does nothing unless the database is waiting, so it may be called whether or not the database had
// been closed already.
void SyncQuickAccessController::syncDidNotStart(const QUrl& url)
{
    ReopenAfterSync::shared().refused(cleanPath(url));
}

// Reopens every waiting database, not just one.
void SyncQuickAccessController::syncEnded()
{
    ReopenAfterSync::shared().reopenAll();
}

void SyncQuickAccessController::setMainWindowTitleBarSyncButtonForNewDeviceFlash(MainWindowTitleBarButton* button)
{
    m_syncMainWindowTitleBarButton = button;
}

void SyncQuickAccessController::syncDeviceChanged()
{
    if (m_syncMainWindowTitleBarButton)
        m_syncMainWindowTitleBarButton->flashButton();
}

// Breaks greedily at spaces, and each line keeps a trailing space that counts towards the next
// check. With width 10, "one two three" gives "one two " (8 + 5 exceeds 10) and then "three ". A
// word longer than the width gets a line of its own, uncut.
QStringList SyncQuickAccessController::wrappedLines(const QString& text, int width)
{
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        if (!line.isEmpty() && line.size() + word.size() > width) {
            lines.append(line);
            line.clear();
        }
        line += word + QLatin1Char(' ');
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

MenuModelItem SyncQuickAccessController::itemForDeviceDictionary(const QVariantMap& device, bool enabled) const
{
    MenuModelItem item;
    item.title = device.value(QStringLiteral("deviceName")).toString();
    const QString type = device.value(QStringLiteral("deviceType")).toString();
    // An unknown or absent type leaves the item without picture and tag. Offline entries from
    // menuModel() carry no type, so they take this path.
    const char* image = type == QLatin1String("Mac") ? "SyncGUIMacIcon.png"
                        : (type == QLatin1String("iPhone") || type == QLatin1String("iPod touch") || type == QLatin1String("iPad"))
                            ? "SyncGUIiOSIcon.png"
                            : nullptr;
    if (image) {
        const QIcon icon = AppImages::iconNamed(QString::fromLatin1(image));
        if (!icon.isNull()) {
            // Asks for 16 by 16 points at twice the density, so up to 32 by 32 pixels; the ratio
            // set on the image keeps it from being drawn at double size.
            item.image = icon.pixmap(QSize(16, 16), 2.0).toImage();
            item.image.setDevicePixelRatio(2);
        }
        item.tag = 1; // tests see which picture was chosen
        item.object = QVariant();
    }
    // The details go in brackets after the name: an offline device with a known date reads "Name
    // (offline text, last sync text: time span)". Without a valid date that part and its comma
    // drop out, and with no details there are no brackets.
    QString details;
    if (!enabled)
        details = localized("_SyncQuickAccessController_DeviceOffline");
    const QDateTime last = device.value(QStringLiteral("lastSyncDate")).toDateTime();
    if (last.isValid()) {
        if (!details.isEmpty())
            details += QStringLiteral(", ");
        details += QStringLiteral("%1: %2").arg(localized("_SyncQuickAccessController_LastSync"),
                                                DateParser::localizedStringForDateSpanBetweenEarlierDate(last, QDateTime::currentDateTimeUtc()));
    }
    if (!details.isEmpty())
        item.title += QStringLiteral(" (%1)").arg(details);
    item.indentation = 1;
    item.enabled = enabled;
    item.object = device;
    // The action holds its own copy of the device but a bare pointer to this controller, so the
    // menu item must not be triggered after the controller is gone.
    if (enabled)
        item.action = [this, device] { const_cast<SyncQuickAccessController*>(this)->startSync(device); };
    return item;
}

MenuModel SyncQuickAccessController::menuModel() const
{
    // Linked devices: the clients of this database, and its server when it is a linked copy.
    QList<QVariantMap> linked;
    if (ManagedObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr) {
        Error error;
        for (ManagedObject* client : context->executeFetchRequest(FetchRequest(QStringLiteral("SyncClient")), &error))
            linked.append({{QStringLiteral("deviceID"), client->value(QStringLiteral("deviceID"))},
                           {QStringLiteral("displayName"), client->value(QStringLiteral("displayName"))},
                           {QStringLiteral("lastSyncDate"), client->value(QStringLiteral("lastSyncDate"))}});
    }
    if (CoreDataPackageController* package = m_document ? m_document->coreDataPackageController() : nullptr) {
        const QVariant server = package->metadataValueForKey(QStringLiteral("syncServerDeviceID"));
        if (server.isValid() && !server.toString().isEmpty())
            linked.append({{QStringLiteral("deviceID"), server},
                           {QStringLiteral("displayName"), package->metadataValueForKey(QStringLiteral("syncServerName"))},
                           {QStringLiteral("lastSyncDate"), package->metadataValueForKey(QStringLiteral("syncServerLastSyncDate"))}});
    }
    // From here on, matched devices are taken out of this list, so what remains are the reachable
    // devices not yet linked. With A and B linked and A and C reachable, A ends as linked and
    // online, B as linked and offline, and C stays here.
    QVariantList reachable = ShellHooks::shared().onlineSyncDevices ? ShellHooks::shared().onlineSyncDevices() : QVariantList();

    QList<QVariantMap> linkedOnline, linkedOffline;
    for (const QVariantMap& l : std::as_const(linked)) {
        bool found = false;
        // The index moves only when nothing was removed, because a removal shifts the next entry
        // into the same place. Repeated entries with one ID are thus all taken out.
        for (qsizetype i = 0; i < reachable.size();) {
            QVariantMap r = reachable[i].toMap();
            // An empty ID matches nothing; otherwise a linked and a reachable device that both
            // lack an ID would be taken for the same one.
            if (!r.value(QStringLiteral("deviceID")).toString().isEmpty()
                && r.value(QStringLiteral("deviceID")) == l.value(QStringLiteral("deviceID"))) {
                reachable.removeAt(i);
                // Name and type come from the reachable entry, but the last sync date is the one
                // this database recorded.
                r.insert(QStringLiteral("lastSyncDate"), l.value(QStringLiteral("lastSyncDate")));
                linkedOnline.append(r);
                found = true;
            } else {
                ++i;
            }
        }
        if (!found)
            linkedOffline.append({{QStringLiteral("deviceName"), l.value(QStringLiteral("displayName"))},
                                  {QStringLiteral("lastSyncDate"), l.value(QStringLiteral("lastSyncDate"))}});
    }

    MenuModel menu;
    const auto disabledText = [](const QString& title) {
        MenuModelItem item;
        item.title = title;
        item.enabled = false;
        return item;
    };
    if (linkedOnline.isEmpty() && linkedOffline.isEmpty()) {
        menu.push_back(disabledText(localized("_SyncQuickAccessController_NoSyncedDevicesFound")));
    } else {
        menu.push_back(disabledText(localized("_SyncQuickAccessController_SyncedDevices")));
        for (const QVariantMap& d : std::as_const(linkedOnline))
            menu.push_back(itemForDeviceDictionary(d, true));
        for (const QVariantMap& d : std::as_const(linkedOffline))
            menu.push_back(itemForDeviceDictionary(d, false));
    }
    // With a linked device online and no others reachable, the menu is complete. If the linked
    // ones are all offline, or there are none, it goes on to the text saying that no devices were
    // found.
    if (reachable.isEmpty() && !linkedOnline.isEmpty())
        return menu;
    menu.push_back(MenuModelItem::separatorItem());
    if (!reachable.isEmpty()) {
        menu.push_back(disabledText(localized("_SyncQuickAccessController_NotSyncedDevices")));
        for (const QVariant& d : std::as_const(reachable))
            menu.push_back(itemForDeviceDictionary(d.toMap(), true));
    } else {
        for (const QString& line : wrappedLines(localized("_SyncQuickAccessController_NoDevices")))
            menu.push_back(disabledText(line));
    }
    return menu;
}

QMenu* SyncQuickAccessController::menuForSyncQuickAccessController() const
{
    return MenuModelRendering::menuFromModel(menuModel());
}

void SyncQuickAccessController::startSync(const QVariantMap& device)
{
    if (!m_document)
        return;
    // A document never saved has no file to hand over or to reopen afterwards, so the run stops
    // here with a request to save first.
    if (m_document->fileURL().isEmpty()) {
        if (g_needsSaveAlert) {
            g_needsSaveAlert(m_document);
            return;
        }
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Genorra"),
                                    localized("_SyncQuickAccessController_NeedsSaveAsFirstMessage"), QMessageBox::NoButton,
                                    m_document->windowForSheet());
        box->setInformativeText(localized("_SyncQuickAccessController_NeedsSaveAsFirstInformative"));
        box->addButton(StringTables::localizedString(QStringLiteral("_Common_OKButton"), QStringLiteral("Common")),
                       QMessageBox::AcceptRole);
        // open() returns at once, so the box has to delete itself when it closes.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return;
    }
    // Taken before the run starts: the hook may close the document, so what follows the call
    // relies only on this local path and the shared object.
    const QString path = cleanPath(m_document->fileURL());
    m_devicesObserver = ObserverToken();
    // The organizer closes the database for the run and has it wait to come back.
    const auto& start = ShellHooks::shared().startSyncForDevice;
    // A missing hook counts as a refusal. If the database was closed before the start failed,
    // refused() brings it back; if it is still open and not waiting, nothing happens.
    if (!start || !start(QUrl::fromLocalFile(path), device, true))
        ReopenAfterSync::shared().refused(path);
}
