#include "sync/SyncDatabaseMediator.h"
#include "sync/SyncDatabasesOrganizerMac.h"
#include "sync/SyncDatabasesOrganizerMacFileList.h"
#include "sync/SyncFraming.h"
#include "sync/SyncOrganizer.h"

#include "model/CoreDataModelHelper.h"
#include "model/CoreDataPackageController.h"

#include "foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The network side of a conversation, recording what the starting computer sends.
struct RecordingService : SyncServiceProtocol
{
    QVariantMap getDeviceInfoDict() const override { return {{QStringLiteral("deviceName"), QStringLiteral("Desk")}}; }
    bool startClient() override { return true; }
    bool isClientRunning() const override { return true; }
    void stopClient() override {}
    bool startServer() override { return true; }
    bool isServerRunning() const override { return false; }
    void stopServer() override {}
    void setServerDelegate(SyncServiceServerDelegate*) override {}
    bool startSyncModeWithMediator(const std::shared_ptr<SyncDatabaseMediator>&) override
    {
        if (syncMode)
            return false;
        return syncMode = true;
    }
    void stopSyncMode(bool) override { syncMode = false; }
    bool sendSyncMessage(const QVariantMap& message, bool) override
    {
        types << message.value(QStringLiteral("type")).toString();
        return true;
    }
    bool sendFile(const QString& path) override
    {
        files << path;
        return true;
    }
    bool startServerConnectionTo(const QVariant&) override { return true; }
    bool inSyncModus() const override { return syncMode; }

    bool syncMode = false;
    QStringList types;
    QStringList files;
};

struct RecordingGUI : SyncGUIControllerProtocol
{
    void mediatorSyncStart() override {}
    void mediatorSyncCanceled() override {}
    void mediatorSyncFinished() override {}
    void mediatorUpdateDatabases() override {}
    void mediatorDisplayErrorForUser(const QString& text) override { errors << text; }
    void mediatorDisplaySuccessfulSyncForUser(const QString&) override {}
    void mediatorDisplaySyncStatus(const QString&) override {}
    void mediatorDisplayProgress(double) override {}
    void askUserForAcceptOrDenie(const QString& question, AnswerCallback result, const QVariantMap& details) override
    {
        questions << question;
        questionDetails << details;
        result(false);
    }
    void displayConflict(const QVariantMap&, SyncConflictSolvedProtocol*) override {}
    void stopDisplayingConflictWithoutSolve() override {}
    QStringList errors;
    QStringList questions;
    QList<QVariantMap> questionDetails;
};

QVariantMap message(const QString& type, const QVariantMap& content = {})
{
    QVariantMap m{{QStringLiteral("type"), type}};
    if (!content.isEmpty())
        m.insert(QStringLiteral("contentDict"), content);
    return m;
}

// The starting computer's side of a conversation with a paired peer, driven message by message.
class ConversationChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        QFile::remove(SyncDatabasesOrganizerMacFileList::fileRefDictPath());
        m_package = m_dir.filePath(QStringLiteral("Family.gnrpkg"));
        CoreDataPackageController controller(QUrl::fromLocalFile(m_package));
        ASSERT_FALSE(controller.open());
        controller.setMetadataValue(QStringLiteral("global"), coreDataPackageController_MetadataSyncGlobalDatabaseIDKey);
        ASSERT_FALSE(controller.save());
        ASSERT_FALSE(controller.close());
        m_databases->addPathForSyncDatabaseManager(m_package);
        m_organizer = std::make_unique<SyncOrganizer>(m_databases, m_service, m_gui);
    }
    void TearDown() override
    {
        SyncDatabaseMediator::setTimeoutSecondsForTesting(60);
        if (m_mediator)
            m_mediator->cancelSync();
        m_mediator.reset();
        m_organizer.reset();
        QFile::remove(SyncDatabasesOrganizerMacFileList::fileRefDictPath());
        Paths::setTemporaryRootForTesting({});
    }

    // Started, and the peer has accepted and been asked for its technical details.
    void startConversation()
    {
        if (m_mediator)
            m_mediator->cancelSync();
        m_service->types.clear();
        m_service->files.clear();
        m_gui->errors.clear();
        m_mediator = std::make_shared<SyncDatabaseMediator>();
        m_mediator->setSync_gui_delegate(m_gui.get());
        ASSERT_TRUE(m_mediator->startSyncForDatabase(QUrl::fromLocalFile(m_package),
                                                     QVariantMap{{QStringLiteral("deviceName"), QStringLiteral("Laptop")}},
                                                     m_service.get()));
        m_mediator->receiveMessage(message(QStringLiteral("sync_start_accepted"), {{QStringLiteral("deviceName"), QStringLiteral("Laptop")}}));
        ASSERT_TRUE(m_service->types.contains(QStringLiteral("sync_request_tech_specs"))) << m_service->types.join(u',').toStdString();
    }

    QTemporaryDir m_dir;
    QString m_package;
    std::shared_ptr<SyncDatabasesOrganizerMac> m_databases = std::make_shared<SyncDatabasesOrganizerMac>();
    std::shared_ptr<RecordingService> m_service = std::make_shared<RecordingService>();
    std::shared_ptr<RecordingGUI> m_gui = std::make_shared<RecordingGUI>();
    std::unique_ptr<SyncOrganizer> m_organizer;
    std::shared_ptr<SyncDatabaseMediator> m_mediator;
};

TEST_F(ConversationChecks, AnotherModelVersionStopsBeforeTheDatabaseLookup)
{
    const int current = CoreDataModelHelper::currentDatabaseVersion();
    const QString lookup = QStringLiteral("sync_ask_for_db_with_golbal_id_and_linked_database_id");
    const QString refused = SyncFraming::localizedSyncText(QStringLiteral("_SYNC_ERROR_DIFFERENT_MODEL_VERSIONS"));
    const struct
    {
        const char* name;
        QVariant version;
        bool goesOn;
    } cases[] = {
        {"newer", current + 1, false},
        {"older", current - 1, false},
        {"missing", QVariant(), false},
        {"a text", QStringLiteral("many"), false},
        {"the same", current, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startConversation();
        QVariantMap specs;
        if (c.version.isValid())
            specs.insert(QStringLiteral("maxDatabaseVersion"), c.version);
        specs.insert(QStringLiteral("deviceName"), QStringLiteral("Laptop"));
        m_mediator->receiveMessage(message(QStringLiteral("sync_answer_for_tech_specs"), specs));
        EXPECT_EQ(m_service->types.contains(lookup), c.goesOn) << m_service->types.join(u',').toStdString();
        if (c.goesOn) {
            EXPECT_EQ(m_gui->errors, QStringList());
        } else {
            EXPECT_EQ(m_gui->errors, QStringList{refused});
        }
    }
}

TEST_F(ConversationChecks, ResourceIdentifiersNameOnlyListedFilesInsideThePackage)
{
    // One picture in the package; a private file beside it.
    const QString picture = CoreDataPackageController::urlForFileIdentifier(QStringLiteral("pictures/a.jpg"), QUrl::fromLocalFile(m_package)).toLocalFile();
    ASSERT_FALSE(picture.isEmpty());
    QDir().mkpath(QFileInfo(picture).absolutePath());
    for (const QString& path : {picture, m_dir.filePath(QStringLiteral("secret.txt"))}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    startConversation();
    const QStringList hostile{QStringLiteral("../secret.txt"), QStringLiteral("pictures/../../secret.txt"),
                              QStringLiteral("pictures/../../../secret.txt"), m_dir.filePath(QStringLiteral("secret.txt")),
                              QStringLiteral("pictures/sub/a.jpg"), QStringLiteral("pictures/missing.jpg")};
    for (const QString& id : hostile) {
        SCOPED_TRACE(id.toStdString());
        m_service->types.clear();
        m_mediator->receiveMessage(message(QStringLiteral("sync_send_resource_with_resource_id"), {{QStringLiteral("resourceID"), id}}));
        EXPECT_EQ(m_service->files, QStringList());
        EXPECT_EQ(m_service->types, QStringList{QStringLiteral("sync_requested_resource_not_available")});
        // Nor may the peer announce a file to be stored under such a name.
        if (id == QStringLiteral("pictures/missing.jpg"))
            continue;
        m_service->types.clear();
        m_mediator->receiveMessage(message(QStringLiteral("sync_prepare_for_incoming_resource_with_resource_id"),
                                           {{QStringLiteral("resourceID"), id}}));
        EXPECT_EQ(m_service->types, QStringList{QStringLiteral("sync_error")});
    }
    // The listed picture is sent.
    m_mediator->receiveMessage(message(QStringLiteral("sync_send_resource_with_resource_id"),
                                       {{QStringLiteral("resourceID"), QStringLiteral("pictures/a.jpg")}}));
    EXPECT_EQ(m_service->files, QStringList{QFileInfo(picture).absoluteFilePath()});
    // This side asked for no file (the starting computer never does): an announced one is refused, and
    // the conversation ends with the picture as it was.
    m_service->types.clear();
    m_mediator->receiveMessage(message(QStringLiteral("sync_prepare_for_incoming_resource_with_resource_id"),
                                       {{QStringLiteral("resourceID"), QStringLiteral("pictures/a.jpg")}}));
    EXPECT_EQ(m_service->types, QStringList{QStringLiteral("sync_error")});
    QFile kept(picture);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("bytes"));
    QFile secret(m_dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), QByteArray("bytes"));
}

// A conversation waiting on the other computer (say, for its user's answer) lives on while that
// computer answers pings, and ends with a message once it falls silent.
TEST_F(ConversationChecks, PingsKeepAWaitingConversationAliveAndSilenceEndsIt)
{
    SyncDatabaseMediator::setTimeoutSecondsForTesting(0.1);
    startConversation();
    const auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < TestSupport::HangGuardMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        m_service->types.clear();
        ASSERT_TRUE(waitFor([&] { return m_service->types.contains(QStringLiteral("ping")); }));
        m_mediator->receiveMessage(message(QStringLiteral("ping_answer")));
        EXPECT_EQ(m_gui->errors, QStringList());
        EXPECT_TRUE(m_service->syncMode);
    }
    ASSERT_TRUE(waitFor([&] { return !m_gui->errors.isEmpty(); }));
    EXPECT_TRUE(m_gui->errors.first().contains(QStringLiteral("Laptop"))) << m_gui->errors.first().toStdString();
    EXPECT_FALSE(m_service->syncMode);
}

// A paired computer that means harm, speaking first: what it names and lists reaches no file outside
// the package and no text longer than a name.
TEST_F(ConversationChecks, AHostileStartingComputerIsBoundedMessageByMessage)
{
    // This package is a linked copy of the other computer's database "desk-db", with one picture.
    {
        CoreDataPackageController controller(QUrl::fromLocalFile(m_package));
        ASSERT_FALSE(controller.open());
        controller.setMetadataValue(QStringLiteral("desk-db"), coreDataPackageController_MetadataSyncServerDatabaseIDKey);
        controller.setMetadataValue(QStringLiteral("desk-device"), coreDataPackageController_MetadataSyncServerDeviceIDKey);
        controller.setMetadataValue(QStringLiteral("Desk"), coreDataPackageController_MetadataSyncServerNameKey);
        ASSERT_FALSE(controller.save());
        ASSERT_FALSE(controller.close());
    }
    m_organizer->loadAvailableDatabases();
    const QString picture = CoreDataPackageController::urlForFileIdentifier(QStringLiteral("pictures/a.jpg"), QUrl::fromLocalFile(m_package)).toLocalFile();
    QDir().mkpath(QFileInfo(picture).absolutePath());
    for (const QString& path : {picture, m_dir.filePath(QStringLiteral("secret.txt"))}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    const QString longName = QString(QChar(0x202E)) + QString(100000, QLatin1Char('x'));

    m_mediator = std::make_shared<SyncDatabaseMediator>();
    ASSERT_TRUE(m_mediator->startSyncFromClientSyncService(m_service.get()));
    const struct
    {
        const char* name;
        QVariantMap message;
        QStringList answers; // what this computer sends back
    } steps[] = {
        {"start", message(QStringLiteral("request_sync_start")), {QStringLiteral("sync_start_accepted")}},
        {"a new database named outside its folder, from a long name",
         message(QStringLiteral("sync_ask_client_to_accept_new_database"),
                 {{QStringLiteral("databaseName"), QStringLiteral("../../.bashrc")}, {QStringLiteral("deviceName"), longName}}),
         {QStringLiteral("sync_answer_client_denied_new_database")}},
        {"the linked database",
         message(QStringLiteral("sync_ask_for_db_with_golbal_id_and_linked_database_id"),
                 {{QStringLiteral("globalDatabaseID"), QStringLiteral("global")},
                  {QStringLiteral("databaseIDOnCommunicationServer"), QStringLiteral("desk-db")}}),
         {QStringLiteral("answer_for_db_with_server_id_db_is_available")}},
        {"a file announced under a name outside the package",
         message(QStringLiteral("sync_prepare_for_incoming_resource_with_resource_id"),
                 {{QStringLiteral("resourceID"), QStringLiteral("pictures/../../secret.txt")}}),
         {QStringLiteral("sync_error")}},
        {"every media file called unused before any merged database came",
         message(QStringLiteral("sync_finished_succesfully_appendig_list_for_useless_resources"),
                 {{QStringLiteral("useless_resource_ids"),
                   QVariantList{QStringLiteral("pictures/a.jpg"), QStringLiteral("../secret.txt"), m_dir.filePath(QStringLiteral("secret.txt"))}}}),
         {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        m_service->types.clear();
        m_mediator->receiveMessage(step.message);
        EXPECT_EQ(m_service->types, step.answers);
    }
    // The question named one plain file and a short name without the reordering mark.
    ASSERT_EQ(m_gui->questionDetails.size(), 1);
    const QString proposed = m_gui->questionDetails.first().value(QStringLiteral("databaseName")).toString();
    EXPECT_FALSE(proposed.contains(QLatin1Char('/'))) << proposed.toStdString();
    EXPECT_EQ(Paths::safeFileName(proposed), proposed);
    const QString shownDevice = m_gui->questionDetails.first().value(QStringLiteral("deviceName")).toString();
    EXPECT_LE(shownDevice.size(), 80);
    EXPECT_FALSE(shownDevice.contains(QChar(0x202E)));
    EXPECT_LT(m_gui->questions.first().size(), 1000);
    // Nothing was deleted or written outside.
    EXPECT_TRUE(QFileInfo::exists(picture));
    QFile secret(m_dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), QByteArray("bytes"));
    EXPECT_FALSE(m_service->syncMode);

    // As the starting side: a partner's long name is cut before it reaches any text.
    startConversation();
    m_mediator->receiveMessage(message(QStringLiteral("sync_start_accepted"), {{QStringLiteral("deviceName"), longName}}));
    m_mediator->receiveMessage(message(QStringLiteral("sync_received_useless_file")));
    ASSERT_EQ(m_gui->errors.size(), 1);
    EXPECT_LT(m_gui->errors.first().size(), 400);
    EXPECT_FALSE(m_gui->errors.first().contains(QChar(0x202E)));
}

} // namespace
