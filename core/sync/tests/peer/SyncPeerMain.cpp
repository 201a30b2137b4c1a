// One running copy of the synchronisation stack for the two-process tests: its own home, temporary
// folder and device, the loopback discovery, and a scripted user. It prints what the user would
// see as lines "EVENT …", "CODE …" and finally "RESULT success|error|canceled …".
#include "sync/SyncBonjourService.h"
#include "sync/SyncDatabaseMediator.h"
#include "sync/SyncDatabasesOrganizerMac.h"
#include "sync/SyncOrganizer.h"

#include "VTDevice.h"
#include "foundation/AtomicFileWriter.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "objectstore/ManagedObjectContext.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// The computer dies (as if killed) once it would print a line starting with this.
QString s_dieOn;

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    if (!s_dieOn.isEmpty() && line.startsWith(s_dieOn))
        std::raise(SIGKILL);
}

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// The keyring of this test computer: a file in its home (tests only).
class FileSecretStore : public SyncSecretStore
{
public:
    explicit FileSecretStore(QString folder) : m_folder(std::move(folder)) {}
    std::optional<QByteArray> readSecret(const QString& key) override
    {
        QFile file(QDir(m_folder).filePath(key));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    bool writeSecret(const QString& key, const QByteArray& secret) override
    {
        QDir().mkpath(m_folder);
        return !AtomicFileWriter::writeFile(QDir(m_folder).filePath(key), secret);
    }

private:
    QString m_folder;
};

// A computer that means harm: the sending step of its synchronisation is changed. "empty-store" sends
// the merged database back with every person, family, event, source and media record removed and names
// every media file unused; "random-store" sends 64 KB of random bytes as the database; "push-resource"
// announces one of the package's media files, unasked, and sends other bytes as that file.
class TamperingService : public SyncServiceProtocol
{
public:
    TamperingService(std::shared_ptr<SyncBonjourService> inner, QString mode, QUrl package, QString folder)
        : m_inner(std::move(inner)), m_mode(std::move(mode)), m_package(std::move(package)), m_folder(std::move(folder))
    {
    }

    QVariantMap getDeviceInfoDict() const override { return m_inner->getDeviceInfoDict(); }
    bool startClient() override { return m_inner->startClient(); }
    bool isClientRunning() const override { return m_inner->isClientRunning(); }
    void stopClient() override { m_inner->stopClient(); }
    bool startServer() override { return m_inner->startServer(); }
    bool isServerRunning() const override { return m_inner->isServerRunning(); }
    void stopServer() override { m_inner->stopServer(); }
    void setServerDelegate(SyncServiceServerDelegate* delegate) override { m_inner->setServerDelegate(delegate); }
    bool startSyncModeWithMediator(const std::shared_ptr<SyncDatabaseMediator>& mediator) override
    {
        return m_inner->startSyncModeWithMediator(mediator);
    }
    void stopSyncMode(bool successfully) override { m_inner->stopSyncMode(successfully); }
    bool startServerConnectionTo(const QVariant& address) override { return m_inner->startServerConnectionTo(address); }
    bool inSyncModus() const override { return m_inner->inSyncModus(); }
    bool allowPairing(int seconds) override { return m_inner->allowPairing(seconds); }
    void stopAllowingPairing() override { m_inner->stopAllowingPairing(); }
    IdentityState identityState() const override { return m_inner->identityState(); }
    QString identityError() const override { return m_inner->identityError(); }
    void prepareIdentity() override { m_inner->prepareIdentity(); }

    bool sendSyncMessage(const QVariantMap& message, bool synchronous) override
    {
        const QString type = message.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("sync_final_database_transfer_definitions")) {
            m_finalStoreNext = true;
            if (m_mode == QLatin1String("push-resource"))
                pushResource();
        }
        if (type == QLatin1String("sync_finished_succesfully_appendig_list_for_useless_resources")
            && m_mode == QLatin1String("empty-store")) {
            const QStringList all = CoreDataPackageController::allFileIdentifiersForPackageAtURL(m_package);
            QVariantMap changed = message;
            changed.insert(QStringLiteral("contentDict"),
                           QVariantMap{{QStringLiteral("useless_resource_ids"), QVariant::fromValue(QSet<QString>(all.begin(), all.end()))}});
            say(QStringLiteral("EVENT tampered useless files %1").arg(all.size()));
            return m_inner->sendSyncMessage(changed, synchronous);
        }
        return m_inner->sendSyncMessage(message, synchronous);
    }

    bool sendFile(const QString& path) override
    {
        if (!m_finalStoreNext)
            return m_inner->sendFile(path);
        m_finalStoreNext = false;
        if (m_mode == QLatin1String("random-store")) {
            const QString random = QDir(m_folder).filePath(QStringLiteral("random-store"));
            QFile file(random);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            QByteArray bytes(64 * 1024, '\0');
            for (char& b : bytes)
                b = char(QRandomGenerator::global()->bounded(256));
            file.write(bytes);
            file.close();
            say(QStringLiteral("EVENT tampered store random"));
            return m_inner->sendFile(random);
        }
        if (m_mode == QLatin1String("empty-store")) {
            const QString emptied = emptiedCopyOf(QFileInfo(path).absolutePath());
            if (emptied.isEmpty())
                return false;
            say(QStringLiteral("EVENT tampered store empty"));
            return m_inner->sendFile(emptied);
        }
        return m_inner->sendFile(path);
    }

private:
    QString emptiedCopyOf(const QString& package)
    {
        const QUrl copy = QUrl::fromLocalFile(QDir(m_folder).filePath(QStringLiteral("emptied.gnrpkg")));
        if (CoreDataPackageController(QUrl::fromLocalFile(package)).copyToURL(copy, false))
            return {};
        CoreDataPackageController controller(copy);
        if (controller.open())
            return {};
        ManagedObjectContext* context = controller.managedObjectContext();
        for (const char* entity : {"Person", "Family", "Event", "Source", "BaseMedia"}) {
            for (ManagedObject* object : context->executeFetchRequest(FetchRequest(QString::fromLatin1(entity))))
                if (!object->isDeleted())
                    context->deleteObject(object);
        }
        if (controller.save() || controller.close())
            return {};
        return CoreDataPackageController::databaseURLForPackageURL(copy).toLocalFile();
    }

    void pushResource()
    {
        QStringList ids = CoreDataPackageController::allFileIdentifiersForPackageAtURL(m_package);
        ids.sort();
        if (ids.isEmpty())
            return;
        const QString id = ids.first();
        const QString other = QDir(m_folder).filePath(QStringLiteral("pushed"));
        QFile file(other);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("not the picture you had");
        file.close();
        m_inner->sendSyncMessage({{QStringLiteral("type"), QStringLiteral("sync_prepare_for_incoming_resource_with_resource_id")},
                                  {QStringLiteral("contentDict"), QVariantMap{{QStringLiteral("resourceID"), id}}}},
                                 false);
        m_inner->sendFile(other);
        say(QStringLiteral("EVENT pushed ") + id);
    }

    std::shared_ptr<SyncBonjourService> m_inner;
    QString m_mode;
    QUrl m_package;
    QString m_folder;
    bool m_finalStoreNext = false;
};

struct ScriptedUser : SyncGUIControllerProtocol, SyncServiceServerDelegate
{
    QString acceptSavePath;  // empty: declines a new database
    QString conflictAnswer = QStringLiteral("Client");
    // Or "refuse", "none" (the user walks away), or "stdin": a line "confirm" or "refuse" from the test,
    // which compares the codes both screens show as the users would.
    QString pairingAnswer = QStringLiteral("confirm");
    QString pairWith;        // the asking computer the user picks in the pairing window
    bool pairingChosen = false;
    int pairingChoiceDelayMs = 0;
    QString target;          // the device to synchronise with
    QUrl package;
    QString withdrawFolder;  // discovery records removed when a sync starts
    bool exitAfterSync = false;
    bool started = false;
    bool pendingResult = false;
    int conflicts = 0;

    void finish(const QString& result)
    {
        say(QStringLiteral("RESULT ") + oneLine(result));
        if (exitAfterSync)
            QTimer::singleShot(300, qApp, &QCoreApplication::quit);
    }

    void mediatorSyncStart() override
    {
        say(QStringLiteral("EVENT start"));
        // As when the discovery daemon withdraws the record: the conversation itself goes on.
        if (!withdrawFolder.isEmpty()) {
            QDir folder(withdrawFolder);
            for (const QString& record : folder.entryList({QStringLiteral("*.service")}))
                folder.remove(record);
            say(QStringLiteral("EVENT withdrawn"));
        }
    }
    void mediatorSyncCanceled() override
    {
        say(QStringLiteral("EVENT canceled"));
        QTimer::singleShot(200, qApp, [this] {
            if (!pendingResult)
                finish(QStringLiteral("canceled"));
        });
    }
    void mediatorSyncFinished() override
    {
        say(QStringLiteral("EVENT finished"));
        QTimer::singleShot(200, qApp, [this] {
            if (!pendingResult)
                finish(QStringLiteral("success"));
        });
    }
    void mediatorUpdateDatabases() override {}
    void mediatorDisplayErrorForUser(const QString& text) override
    {
        say(QStringLiteral("EVENT error ") + oneLine(text));
        pendingResult = true;
        QTimer::singleShot(200, qApp, [this, text] { finish(QStringLiteral("error ") + text); });
    }
    void mediatorDisplaySuccessfulSyncForUser(const QString& text) override
    {
        pendingResult = true;
        finish(QStringLiteral("success ") + text);
    }
    void mediatorDisplaySyncStatus(const QString& text) override { say(QStringLiteral("EVENT status ") + oneLine(text)); }
    void mediatorDisplayProgress(double fraction) override { say(QStringLiteral("EVENT progress %1").arg(fraction, 0, 'f', 2)); }
    void askUserForAcceptOrDenie(const QString& question, AnswerCallback result, const QVariantMap&) override
    {
        say(QStringLiteral("EVENT question ") + oneLine(question));
        if (acceptSavePath.isEmpty())
            result(false);
        else
            result(QVariantMap{{QStringLiteral("accepted"), true}, {QStringLiteral("savePath"), acceptSavePath}});
    }
    void displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* resultTarget) override
    {
        ++conflicts;
        say(QStringLiteral("EVENT conflict ") + conflict.value(QStringLiteral("TypeConflictInfoKey")).toString() + QLatin1Char(' ')
            + oneLine(conflict.value(QStringLiteral("DescriptionConflictInfoKey")).toString()));
        QTimer::singleShot(0, qApp, [this, resultTarget] { resultTarget->conflictSolve(conflictAnswer); });
    }
    void stopDisplayingConflictWithoutSolve() override {}
    void pairingAllowed(int seconds, std::function<void()>) override
    {
        say(QStringLiteral("EVENT pairing allowed %1").arg(seconds));
    }
    void askUserToConfirmPairing(const QString& code, const QString& peerName, bool answering,
                                 std::function<void(bool)> result) override
    {
        say(QStringLiteral("CODE %1 for %2%3").arg(code, peerName, answering ? QStringLiteral(" (answering)") : QString()));
        if (pairingAnswer == QLatin1String("none"))
            return;
        if (pairingAnswer == QLatin1String("stdin")) {
            auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
            QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier, result] {
                char line[64] = {};
                const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
                notifier->setEnabled(false);
                notifier->deleteLater();
                result(n > 0 && QByteArray(line, int(n)).startsWith("confirm"));
            });
            return;
        }
        const bool confirm = pairingAnswer == QLatin1String("confirm");
        QTimer::singleShot(100, qApp, [result, confirm] { result(confirm); });
    }
    void showPairingRequests(const QList<QVariantMap>& requests, int, std::function<void(int)> choose) override
    {
        for (const QVariantMap& request : requests) {
            const QString name = request.value(QStringLiteral("deviceName")).toString();
            say(QStringLiteral("EVENT pairing request %1 at %2").arg(name, request.value(QStringLiteral("address")).toString()));
            // The user picks the computer it started the synchronisation on (any, when not told).
            if (!pairingChosen && (pairWith.isEmpty() || name == pairWith)) {
                pairingChosen = true;
                const int id = request.value(QStringLiteral("id")).toInt();
                QTimer::singleShot(pairingChoiceDelayMs, qApp, [choose, id] { choose(id); });
            }
        }
    }
    void pairingEnded() override
    {
        pairingChosen = false;
        say(QStringLiteral("EVENT pairing ended"));
    }
    void showPairingWarning(const QString& text, std::function<void()>) override
    {
        say(QStringLiteral("EVENT pairing warning ") + oneLine(text));
    }

    void updateServicesArray(const QList<QVariantMap>& services) override
    {
        if (started || target.isEmpty())
            return;
        for (const QVariantMap& entry : services) {
            if (entry.value(QStringLiteral("deviceName")).toString() != target)
                continue;
            started = true;
            const QVariant address = entry.value(QStringLiteral("netService"));
            QTimer::singleShot(0, qApp, [this, address] {
                if (!SyncOrganizer::getSyncOrganizer()->startSyncForDatabase(package, address))
                    finish(QStringLiteral("error the synchronisation did not start"));
            });
            return;
        }
    }
    void updateDatabasesList() override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("root"), QStringLiteral("system root with etc/machine-id"), QStringLiteral("dir")},
                       {QStringLiteral("discovery"), QStringLiteral("shared discovery folder"), QStringLiteral("dir")},
                       {QStringLiteral("package"), QStringLiteral("known package"), QStringLiteral("path")},
                       {QStringLiteral("sync-with"), QStringLiteral("device to sync with"), QStringLiteral("name")},
                       {QStringLiteral("accept"), QStringLiteral("save path for an offered database"), QStringLiteral("path")},
                       {QStringLiteral("allow-pairing"), QStringLiteral("accept one pairing request for that many seconds"), QStringLiteral("seconds")},
                       {QStringLiteral("pairing-answer"), QStringLiteral("confirm, refuse, none or stdin"), QStringLiteral("answer")},
                       {QStringLiteral("answer"), QStringLiteral("conflict answer"), QStringLiteral("answer")},
                       {QStringLiteral("pair-with"), QStringLiteral("the asking computer to pair with"), QStringLiteral("name")},
                       {QStringLiteral("pair-after"), QStringLiteral("milliseconds before the user picks"), QStringLiteral("ms")},
                       {QStringLiteral("exit-after-sync"), QStringLiteral("quit when a synchronisation ended")},
                       {QStringLiteral("die-on"), QStringLiteral("killed when printing a line with this start"), QStringLiteral("text")},
                       {QStringLiteral("die-at-install"), QStringLiteral("killed at this stage of installing files"), QStringLiteral("stage")},
                       {QStringLiteral("fail-install"), QStringLiteral("installing the received files fails half way")},
                       {QStringLiteral("withdraw-on-start"), QStringLiteral("the own service record vanishes when a sync starts")},
                       {QStringLiteral("tamper"), QStringLiteral("empty-store, random-store or push-resource"), QStringLiteral("mode")},
                       {QStringLiteral("damage-installed"), QStringLiteral("the store installed in this package is damaged before it opens"), QStringLiteral("package")}});
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    const QString root = parser.value(QStringLiteral("root"));
    // Its own home: settings, data (known databases, certificate, pairings) and temporary files.
    setenv("XDG_CONFIG_HOME", qPrintable(root + QStringLiteral("/config")), 1);
    setenv("XDG_DATA_HOME", qPrintable(root + QStringLiteral("/data")), 1);
    setenv("XDG_CACHE_HOME", qPrintable(root + QStringLiteral("/cache")), 1);
    setenv("LANG", "en_US.UTF-8", 1);
    // The program merges with a GUI application: conflict pages of persons with families draw a chart.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Genorra"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    VTDevice::setSystemRootForTesting(root);
    QDir().mkpath(root + QStringLiteral("/tmp"));
    Paths::setTemporaryRootForTesting(root + QStringLiteral("/tmp"));
    SyncDatabaseMediator::setTimeoutSecondsForTesting(20);
    SyncBonjourService::setQueryTimingForTesting(0.2, 5);
    s_dieOn = parser.value(QStringLiteral("die-on"));
    if (parser.isSet(QStringLiteral("die-at-install")) || parser.isSet(QStringLiteral("fail-install"))
        || parser.isSet(QStringLiteral("damage-installed"))) {
        const QByteArray dieAt = parser.value(QStringLiteral("die-at-install")).toUtf8();
        const bool fail = parser.isSet(QStringLiteral("fail-install"));
        const QString damage = parser.value(QStringLiteral("damage-installed"));
        SyncDatabaseMediator::setInstallHookForTesting([dieAt, fail, damage](const char* reached) {
            if (!damage.isEmpty() && QByteArray(reached) == "installed") {
                QFile store(CoreDataPackageController::databaseURLForPackageURL(QUrl::fromLocalFile(damage)).toLocalFile());
                if (store.open(QIODevice::ReadWrite)) {
                    store.seek(0);
                    store.write(QByteArray(4096, '\x5a'));
                }
                say(QStringLiteral("EVENT damaged the installed store"));
            }
            if (dieAt == reached) {
                say(QStringLiteral("EVENT killed at ") + QString::fromUtf8(reached));
                std::raise(SIGKILL);
            }
            if (fail && QByteArray(reached) == "betweenFiles") {
                say(QStringLiteral("EVENT install fails"));
                return false;
            }
            return true;
        });
    }

    auto user = std::make_shared<ScriptedUser>();
    if (parser.isSet(QStringLiteral("pairing-answer")))
        user->pairingAnswer = parser.value(QStringLiteral("pairing-answer"));
    user->acceptSavePath = parser.value(QStringLiteral("accept"));
    user->pairWith = parser.value(QStringLiteral("pair-with"));
    user->pairingChoiceDelayMs = parser.value(QStringLiteral("pair-after")).toInt();
    if (parser.isSet(QStringLiteral("answer")))
        user->conflictAnswer = parser.value(QStringLiteral("answer"));
    user->target = parser.value(QStringLiteral("sync-with"));
    user->exitAfterSync = parser.isSet(QStringLiteral("exit-after-sync"));
    if (parser.isSet(QStringLiteral("withdraw-on-start")))
        user->withdrawFolder = parser.value(QStringLiteral("discovery"));
    if (parser.isSet(QStringLiteral("package")))
        user->package = QUrl::fromLocalFile(parser.value(QStringLiteral("package")));

    auto databases = std::make_shared<SyncDatabasesOrganizerMac>();
    auto service = std::make_shared<SyncBonjourService>(
        std::make_unique<SyncLoopbackDiscovery>(parser.value(QStringLiteral("discovery"))),
        std::make_shared<FileSecretStore>(root + QStringLiteral("/keyring")), QHostAddress::LocalHost);
    std::shared_ptr<SyncServiceProtocol> sending = service;
    if (parser.isSet(QStringLiteral("tamper")))
        sending = std::make_shared<TamperingService>(service, parser.value(QStringLiteral("tamper")), user->package,
                                                     Paths::newTemporaryFolder(QStringLiteral("tamper-")));
    SyncOrganizer organizer(databases, sending, user);
    if (!service->isClientRunning()) {
        say(QStringLiteral("RESULT error the service did not start: ") + service->identityError());
        return 2;
    }
    if (user->package.isValid())
        databases->addURLForSyncDatabaseManager(user->package);
    databases->loadAvailableDatabases();
    // As the application does: a database received as new joins the known databases.
    ObserverToken added = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("SyncFinished_NewDatabaseAdded"), nullptr, [&databases](const Notification& notification) {
            if (notification.userInfo.value(QStringLiteral("isImportSync")).toBool())
                databases->addURLForSyncDatabaseManager(notification.userInfo.value(QStringLiteral("databaseURL")).toUrl());
        });
    if (!user->target.isEmpty())
        organizer.setServiceServerDelegate(user.get());
    // As the user's click on "Pair with Another Computer…", for a time of the test's choosing.
    if (parser.isSet(QStringLiteral("allow-pairing")))
        service->allowPairing(parser.value(QStringLiteral("allow-pairing")).toInt());
    say(QStringLiteral("READY %1").arg(service->serviceName()));
    const int code = app.exec();
    organizer.setServiceServerDelegate(nullptr);
    return code;
}
