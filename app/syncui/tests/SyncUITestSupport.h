#pragma once

#include "syncui/SyncGUIControllerMac.h"
#include "syncui/SyncUIPresenter.h"

#include "sync/SyncOrganizer.h"
#include "sync/SyncOrganizerDatabaseInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QList>
#include <QWidget>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

// A network service that never talks to the network: browsing can be switched on and calls are counted.
class FakeSyncService : public SyncServiceProtocol
{
public:
    QVariantMap getDeviceInfoDict() const override { return {}; }
    // The assignment is also the result: the flag is set and true is returned, so starting
    // succeeds.
    bool startClient() override { return client = true; }
    bool isClientRunning() const override { return client; }
    void stopClient() override { client = false; }
    bool startServer() override { return server = true; }
    bool isServerRunning() const override { return server; }
    void stopServer() override { server = false; }
    void setServerDelegate(SyncServiceServerDelegate* d) override { delegate = d; }
    // The mediator is ignored; just the flag that inSyncModus() reports changes.
    bool startSyncModeWithMediator(const std::shared_ptr<SyncDatabaseMediator>&) override { return syncMode = true; }
    void stopSyncMode(bool) override { syncMode = false; }
    // Messages, files and server connections are refused, so code under test sees these calls
    // fail.
    bool sendSyncMessage(const QVariantMap&, bool) override { return false; }
    bool sendFile(const QString&) override { return false; }
    bool startServerConnectionTo(const QVariant&) override { return false; }
    bool inSyncModus() const override { return syncMode; }
    bool allowPairing(int seconds) override
    {
        // The requested time is kept even when `canPair` makes the call fail.
        pairingSeconds = seconds;
        return canPair;
    }
    IdentityState identityState() const override { return identity; }
    QString identityError() const override { return identityProblem; }
    // Counts the request and leaves `identity` alone; a test that wants another state sets it
    // itself.
    void prepareIdentity() override { ++identityRequests; }

    IdentityState identity = IdentityState::Ready;
    QString identityProblem;
    int identityRequests = 0;
    bool client = false;
    bool canPair = true;
    int pairingSeconds = 0;
    bool server = false;
    bool syncMode = false;
    // Not owned; whoever sets the delegate keeps it alive.
    SyncServiceServerDelegate* delegate = nullptr;
};

// The known databases, set by the test.
class FakeDatabasesOrganizer : public SyncDatabasesOrganizerProtocol
{
public:
    void loadAvailableDatabases() override { ++loads; }
    QUrl getStandardDatabasesURL() const override { return {}; }
    // The lookups find nothing, even for entries in `list`; databases() is the one way to see
    // them.
    SyncOrganizerDatabaseInfoPtr dbInfoAtURL(const QUrl&) const override { return nullptr; }
    SyncOrganizerDatabaseInfoPtr dbInfoForDeviceDatabaseID(const QString&) const override { return nullptr; }
    SyncOrganizerDatabaseInfoPtr dbInfoForServerDatabaseID(const QString&) const override { return nullptr; }
    QList<SyncOrganizerDatabaseInfoPtr> dbInfoForGlobalDatabaseID(const QString&) const override { return {}; }
    QString deviceDependentDatabaseIDAtURL(const QUrl&) const override { return {}; }
    QString globalDatabaseIDAtURL(const QUrl&) const override { return {}; }
    QList<SyncOrganizerDatabaseInfoPtr> databases() const override { return list; }

    QList<SyncOrganizerDatabaseInfoPtr> list;
    int loads = 0;
};

inline SyncOrganizerDeviceInfoPtr linkedDevice(const QString& id, const QString& name, bool isServer,
                                              const QString& databaseID = QStringLiteral("db-on-device"))
{
    auto device = std::make_shared<SyncOrganizerDeviceInfo>();
    device->deviceID = id;
    device->deviceName = name;
    device->isServer = isServer;
    device->databaseIDOnDevice = databaseID;
    return device;
}

inline SyncOrganizerDatabaseInfoPtr knownDatabase(const QString& name, const QString& identifier)
{
    auto info = std::make_shared<SyncOrganizerDatabaseInfo>();
    info->name = name;
    info->identifier = identifier;
    // "Family" becomes /data/Family.gnrpkg. No file is created there.
    info->databaseURL = QUrl::fromLocalFile(QStringLiteral("/data/") + name + QStringLiteral(".gnrpkg"));
    return info;
}

inline QVariantMap onlineDevice(const QString& name, const QString& id = {})
{
    // The service is a plain string, for instance "service-Study", not a real network service
    // object.
    QVariantMap device{{QStringLiteral("deviceName"), name}, {QStringLiteral("netService"), QStringLiteral("service-") + name}};
    // Without an id the key is missing altogether rather than present and empty.
    if (!id.isEmpty())
        device.insert(QStringLiteral("deviceID"), id);
    return device;
}

// Answers every request of the sync windows in place of a user, recording it.
struct ScriptedPresenter
{
    struct Seen
    {
        SyncUIRequest request;
        SyncUIPresenter::Reply reply;
    };
    std::vector<Seen> seen;
    // Answer given at once (invalid: the request waits in `seen` until the test replies).
    std::function<QVariant(const SyncUIRequest&)> answer;

    ScriptedPresenter()
    {
        // The handler is set for the whole process and captures `this`: keep one presenter alive
        // at a time, and do not copy or move it.
        SyncUIPresenter::setHandlerForTesting([this](const SyncUIRequest& request, SyncUIPresenter::Reply reply) {
            // Recorded before it is answered, and answered through the local `reply`: a reply may
            // raise the next request, which grows `seen` and can move its elements.
            seen.push_back({request, reply});
            if (answer) {
                const QVariant value = answer(request);
                if (value.isValid())
                    reply(value);
            }
        });
    }
    ~ScriptedPresenter() { SyncUIPresenter::setHandlerForTesting({}); }
    [[nodiscard]] QStringList informativeTexts() const
    {
        QStringList texts;
        for (const Seen& s : seen)
            texts << s.request.informative;
        return texts;
    }
};

// An organizer over fakes, with our GUI controller.
struct FakeSyncStack
{
    std::shared_ptr<FakeDatabasesOrganizer> databases = std::make_shared<FakeDatabasesOrganizer>();
    std::shared_ptr<FakeSyncService> service = std::make_shared<FakeSyncService>();
    std::shared_ptr<SyncGUIControllerMac> gui = std::make_shared<SyncGUIControllerMac>();
    // Declared last because members are initialized in order and the organizer takes the three
    // above.
    std::unique_ptr<SyncOrganizer> organizer = std::make_unique<SyncOrganizer>(databases, service, gui);
};

// A picture of the window at device pixel ratio 2 in the build folder's test-artifacts.
inline QImage saveArtifact(QWidget* widget, const QString& name)
{
    // Twice the widget's size in pixels matches the ratio set below: a 900 x 600 window gives 1800
    // x 1200.
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage has undefined content, which would show wherever the widget paints nothing.
    image.fill(Qt::white);
    widget->render(&image);
    QDir dir(QCoreApplication::applicationDirPath());
    // Climbs from the executable to the first folder with a CMakeCache.txt. If there is none, the
    // climb ends where cdUp() fails and that folder is used.
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    QDir().mkpath(dir.filePath(QStringLiteral("test-artifacts")));
    image.save(dir.filePath(QStringLiteral("test-artifacts/%1.png").arg(name)));
    return image;
}
