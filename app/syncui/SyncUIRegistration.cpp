// Fills the shell's sync hooks: the sync stack built at launch (databases list, network service, GUI
// controller, organizer window controller), the sync menu's devices and start, the organizer window.
#include "syncui/SyncGUIControllerMac.h"
#include "syncui/SyncOrganizerWindowController.h"
#include "syncui/Travora2DatabaseSyncSheet.h"
#include "syncui/Travora2DevicePane.h"
#include "syncui/TravoraPane.h"

#include "foundation/Paths.h"
#include "panes/AppRegistration.h"
#include "shell/MyDocumentController.h"
#include "shell/ShellHooks.h"
#include "sync/SyncAvahiDiscovery.h"
#include "sync/SyncBonjourService.h"
#include "sync/SyncDatabasesOrganizerMac.h"
#include "sync/SyncDeviceIdentity.h"
#include "sync/SyncOrganizer.h"
#include "sync/SyncServiceDiscovery.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

namespace {

// Lives as a child of the document controller, so it goes with it.
class SyncStack : public QObject
{
public:
    explicit SyncStack(QObject* parent) : QObject(parent) {}
    ~SyncStack() override
    {
        window.reset();
        organizer.reset();
    }

    std::shared_ptr<SyncGUIControllerMac> gui;
    std::shared_ptr<SyncDatabasesOrganizerMac> databases;
    std::shared_ptr<SyncBonjourService> service;
    std::unique_ptr<SyncOrganizer> organizer;
    std::unique_ptr<SyncOrganizerWindowController> window;
};

QPointer<SyncStack>& stack()
{
    static QPointer<SyncStack> s;
    return s;
}

// Peers are found through the loopback discovery, in a folder only this user can read.
QString discoveryFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = Paths::privateTemporaryFolder();
    const QString folder = QDir(base).filePath(QStringLiteral("genorra-sync"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

void buildSyncStack(MyDocumentController* controller)
{
    if (stack())
        return;
    auto* s = new SyncStack(controller);
    SyncOrganizer* before = SyncOrganizer::getSyncOrganizer();
    const QList<QUrl> inUse = before ? before->databaseURLsInUse() : QList<QUrl>();
    s->gui = std::make_shared<SyncGUIControllerMac>();
    s->databases = std::make_shared<SyncDatabasesOrganizerMac>();
    s->gui->setMacDatabasesOrganizer(s->databases.get());
    // With the network's discovery daemon other computers find this one; without it only copies on this
    // computer do, through the loopback stand-in.
    auto avahi = std::make_unique<SyncAvahiDiscovery>();
    const bool network = avahi->isRunning();
    std::unique_ptr<SyncServiceDiscovery> discovery;
    if (network)
        discovery = std::move(avahi);
    else
        discovery = std::make_unique<SyncLoopbackDiscovery>(discoveryFolder());
    s->service = std::make_shared<SyncBonjourService>(std::move(discovery), SyncSecretStore::standardStore(),
                                                      network ? QHostAddress::Any : QHostAddress::LocalHost);
    // Built at launch: nothing here waits for the keyring, and a new identity waits for the user.
    s->service->setMakesIdentityOnlyWhenAsked(true);
    s->organizer = std::make_unique<SyncOrganizer>(s->databases, s->service, s->gui);
    // Databases opened before the stack existed stay recorded as in use.
    for (const QUrl& url : inUse)
        s->organizer->registerDatabaseURLAsInUse(url);
    s->databases->loadAvailableDatabases();
    s->window = SyncOrganizerWindowController::create(s->organizer.get(), s->gui.get(), s->databases.get());
    stack() = s;
}

void registerSyncUI()
{
    FunctionPaneClass::registerClass<TravoraPane>();
    FunctionPaneClass::registerClass<Travora2DevicePane>();
    Travora2DatabaseSyncSheet::registerNib();
    ShellHooks& hooks = ShellHooks::shared();
    hooks.buildSyncStack = buildSyncStack;
    hooks.onlineSyncDevices = [] {
        QVariantList devices;
        if (stack() && stack()->window)
            for (const QVariantMap& device : stack()->window->onlineDevicesArray())
                devices.append(device);
        return devices;
    };
    hooks.startSyncForDevice = [](const QUrl& url, const QVariantMap& device, bool forceCloseIfSaved) {
        return stack() && stack()->window && stack()->window->startSyncFor(url, device, forceCloseIfSaved);
    };
    hooks.openSyncOrganizerWindow = [](QWidget*) {
        if (!stack() && MyDocumentController::sharedDocumentController())
            buildSyncStack(MyDocumentController::sharedDocumentController());
        if (stack() && stack()->window)
            stack()->window->showWindow();
    };
    hooks.addKnownDatabaseURL = [](const QUrl& url) {
        if (stack() && stack()->databases && url.isLocalFile())
            stack()->databases->addURLForSyncDatabaseManager(url);
    };
}

} // namespace

GENORRA_APP_REGISTRATION("syncui", registerSyncUI)
