#include "SyncUITestSupport.h"
#include <QTest>

#include "syncui/LinkedDevicesLegendView.h"
#include "syncui/MacLinkedDevicesView.h"
#include "syncui/MacUnlinkButton.h"
#include "syncui/SyncDatabasesTableView.h"
#include "syncui/SyncOrganizerWindowController.h"
#include "syncui/SyncUIStrings.h"

#include "foundation/UserDefaults.h"
#include "panes/PreferenceSavingArrayController.h"
#include "sync/SyncDatabasesOrganizerMac.h"
#include "sync/SyncDatabasesOrganizerMacFileList.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "foundation/Paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using SyncUIStrings::syncText;
using Request = SyncOrganizerWindowController::LinkRequest;

namespace {

struct OrganizerWindowFixture : ::testing::Test
{
    FakeSyncStack stack;
    SyncDatabasesOrganizerMac macDatabases;
    std::unique_ptr<SyncOrganizerWindowController> controller;
    ScriptedPresenter presenter;
    QList<std::pair<QUrl, QVariant>> started;

    void SetUp() override
    {
        // Alpha: a linked copy of the database on X (named only by its identifier there), with
        // linked copies on Y and Z. Beta: a linked copy lives on X. Gamma: linked with nothing.
        auto alpha = knownDatabase(QStringLiteral("Alpha"), QStringLiteral("alpha"));
        alpha->syncedServerDevice = linkedDevice(QStringLiteral("x"), QString(), true, QStringLiteral("alpha-on-x"));
        alpha->addClientDeviceInfo(linkedDevice(QStringLiteral("y"), QStringLiteral("Yew"), false));
        alpha->addClientDeviceInfo(linkedDevice(QStringLiteral("z"), QStringLiteral("Zed"), false));
        auto beta = knownDatabase(QStringLiteral("Beta"), QStringLiteral("beta"));
        beta->addClientDeviceInfo(linkedDevice(QStringLiteral("x"), QStringLiteral("Ex"), false));
        stack.databases->list = {alpha, beta, knownDatabase(QStringLiteral("Gamma"), QStringLiteral("gamma"))};
        controller = SyncOrganizerWindowController::create(stack.organizer.get(), stack.gui.get(), &macDatabases);
        ASSERT_TRUE(controller);
        // Online: Yew (answered its identifier) and a peer that has not answered yet.
        controller->updateServicesArray({onlineDevice(QStringLiteral("Yew"), QStringLiteral("y")),
                                         onlineDevice(QStringLiteral("Quiet"))});
        SyncOrganizerWindowController::setSyncStarterForTesting([this](const QUrl& url, const QVariant& service) {
            started.append({url, service});
            return true;
        });
        controller->window()->resize(760, 520);
        controller->window()->show();
        QApplication::processEvents();
    }
    void TearDown() override { SyncOrganizerWindowController::setSyncStarterForTesting({}); }

    int databaseRow(const QString& name) const
    {
        const QVariantList rows = controller->databasesArrayController()->arrangedObjects();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].toMap().value(QStringLiteral("name")).toString() == name)
                return i;
        return -1;
    }
    int deviceRow(const QString& name) const
    {
        const QVariantList rows = controller->devicesArrayController()->arrangedObjects();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].toMap().value(QStringLiteral("deviceName")).toString() == name)
                return i;
        return -1;
    }
    void select(const QString& database, const QString& device)
    {
        controller->devicesArrayController()->setSelectionIndexes(device.isEmpty() ? QList<int>() : QList<int>{deviceRow(device)});
        controller->databasesArrayController()->setSelectionIndexes(database.isEmpty() ? QList<int>() : QList<int>{databaseRow(database)});
    }
    std::vector<Request> arrowsShown() const
    {
        std::vector<Request> shown;
        for (const auto& arrow : controller->linkedDevices()->connectionsToDraw())
            shown.emplace_back(arrow->startCell, arrow->endCell, arrow->type);
        return shown;
    }
};

TEST_F(OrganizerWindowFixture, DeviceListHoldsOnlinePeersThenOfflineLinkPartners)
{
    QStringList names;
    for (const QVariantMap& device : controller->allDevicesArray())
        names << device.value(QStringLiteral("deviceName")).toString()
                     + (device.value(QStringLiteral("isOfflineDevice")).toBool() ? QStringLiteral(" (offline)") : QString());
    // Yew is listed once, as online; Quiet has no identifier yet, so Zed's offline entry stays beside it;
    // X has no name and is listed by its database's identifier there.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Yew"), QStringLiteral("Quiet"), QStringLiteral("alpha-on-x (offline)"),
                                  QStringLiteral("Zed (offline)")}));
}

TEST_F(OrganizerWindowFixture, SelectionsGiveTheirLinkRequests)
{
    const int alpha = databaseRow(QStringLiteral("Alpha"));
    const int beta = databaseRow(QStringLiteral("Beta"));
    const int x = deviceRow(QStringLiteral("alpha-on-x"));
    const int yew = deviceRow(QStringLiteral("Yew"));
    const int zed = deviceRow(QStringLiteral("Zed"));
    struct Case
    {
        const char* name;
        QString database, device;
        bool databasesTable;
        std::vector<Request> expected;
    };
    const Case cases[] = {
        {"only a database: server, then clients ascending", QStringLiteral("Alpha"), {}, true,
         {{alpha, x, 1}, {alpha, std::min(yew, zed), 2}, {alpha, std::max(yew, zed), 2}}},
        {"only a device: server databases, then client copies", {}, QStringLiteral("alpha-on-x"), false,
         {{alpha, x, 4}, {beta, x, 5}}},
        {"both, linked", QStringLiteral("Alpha"), QStringLiteral("Zed"), false, {{alpha, zed, 3}}},
        {"both, not linked", QStringLiteral("Gamma"), QStringLiteral("Zed"), true,
         {{databaseRow(QStringLiteral("Gamma")), zed, 6}}},
        {"device deselected: the database's arrows again", QStringLiteral("Alpha"), {}, false,
         {{alpha, x, 1}, {alpha, std::min(yew, zed), 2}, {alpha, std::max(yew, zed), 2}}},
        {"a peer without identifier is linked with nothing", {}, QStringLiteral("Quiet"), false, {}},
    };
    for (const Case& c : cases) {
        select(c.database, c.device);
        EXPECT_EQ(controller->linkRequestsForSelectionChange(c.databasesTable), c.expected) << c.name;
        controller->tableViewSelectionDidChange(c.databasesTable);
        EXPECT_EQ(arrowsShown(), c.expected) << c.name;
    }
    // The legend follows what is drawn: a linked pair gives its entry and the unlink entry.
    select(QStringLiteral("Alpha"), QStringLiteral("Zed"));
    controller->tableViewSelectionDidChange(false);
    EXPECT_EQ(controller->legendView()->dataArray().size(), 2);
    EXPECT_TRUE(controller->linkedDevices()->unlinkButton()->isVisible());
    // The pictures show what the user sees once the earlier arrows have faded out: only the shown
    // arrows' two stubs and one bar per link type are left.
    const auto settled = [this] {
        QTest::qWait(150);
        MacLinkedDevicesView* view = controller->linkedDevices();
        EXPECT_EQ(view->rootLayer()->sublayers().size(),
                  2 * view->connectionsToDraw().size() + size_t(view->bodyToDraw().size()));
    };
    settled();
    saveArtifact(controller->window(), QStringLiteral("sync-organizer-linked-pair"));
    select(QStringLiteral("Alpha"), {});
    controller->tableViewSelectionDidChange(true);
    settled();
    saveArtifact(controller->window(), QStringLiteral("sync-organizer-database-arrows"));
}

TEST_F(OrganizerWindowFixture, ArrowsKeepTheirRowsAfterSorting)
{
    select(QStringLiteral("Alpha"), {});
    controller->tableViewSelectionDidChange(true);
    controller->devicesTableView()->sortByColumn(0, Qt::DescendingOrder);
    controller->tableViewDidClickTableColumn(false);
    // Each arrow still ends at the row of its device, wherever that moved.
    std::map<int, QString> ends;
    for (const auto& arrow : controller->linkedDevices()->connectionsToDraw())
        ends[arrow->type * 100 + arrow->endCell] = controller->devicesArrayController()->objectAtRow(arrow->endCell).toMap().value(
            QStringLiteral("deviceName")).toString();
    QStringList names;
    for (const auto& [key, name] : ends)
        names << QString::number(key / 100) + name;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("1alpha-on-x"), QStringLiteral("2Yew"), QStringLiteral("2Zed")}));
    EXPECT_EQ(deviceRow(QStringLiteral("Zed")), 0) << "the sort took effect";
}

TEST_F(OrganizerWindowFixture, RowsScrolledOutPinToTheVisibleEdges)
{
    QList<SyncOrganizerDatabaseInfoPtr> many;
    for (int i = 0; i < 40; ++i)
        many << knownDatabase(QStringLiteral("Database %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("id%1").arg(i));
    stack.databases->list = many;
    controller->updateDatabasesList();
    QApplication::processEvents();
    QTableView* table = controller->databasesTableView();
    const double H = controller->linkedDevices()->height();
    auto up = [&](int y) {
        return H - controller->linkedDevices()->mapFrom(controller->window(), table->mapTo(controller->window(), QPoint(0, y))).y();
    };
    const double bottom = up(table->height());
    const double top = up(0);
    EXPECT_EQ(controller->heightOfRow(39, true), bottom);
    const double first = controller->heightOfRow(0, true);
    EXPECT_LT(first, top - 17);
    EXPECT_GT(first, top - 17 - 20);
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    EXPECT_EQ(controller->heightOfRow(0, true), top - 17);
    // The devices table pins 15 below its top.
    controller->updateServicesArray([] {
        QList<QVariantMap> peers;
        for (int i = 0; i < 12; ++i)
            peers << onlineDevice(QStringLiteral("Peer %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("p%1").arg(i));
        return peers;
    }());
    QTableView* devices = controller->devicesTableView();
    QApplication::processEvents();
    devices->verticalScrollBar()->setValue(devices->verticalScrollBar()->maximum());
    const double devicesTop = H - controller->linkedDevices()->mapFrom(controller->window(), devices->mapTo(controller->window(), QPoint(0, 0))).y();
    EXPECT_EQ(controller->heightOfRow(0, false), devicesTop - 15);
}

TEST_F(OrganizerWindowFixture, StartNeedsADatabaseAndAnOnlineDevice)
{
    // The offline server of Alpha cannot be synchronised with.
    select(QStringLiteral("Alpha"), QStringLiteral("alpha-on-x"));
    controller->startSync();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(presenter.informativeTexts(), QStringList{syncText("_SYNC_ERROR_NO_DEVICE_OR_DATABASE_SELECTED")});

    select(QStringLiteral("Alpha"), QStringLiteral("Yew"));
    controller->startSync();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].first, QUrl::fromLocalFile(QStringLiteral("/data/Alpha.gnrpkg")));
    EXPECT_EQ(started[0].second.toString(), QStringLiteral("service-Yew"));

    // While a synchronisation runs, nothing starts and the user is told.
    stack.service->syncMode = true;
    presenter.seen.clear();
    EXPECT_FALSE(controller->startSyncFor(started[0].first, onlineDevice(QStringLiteral("Yew"), QStringLiteral("y")), true));
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(presenter.informativeTexts(), QStringList{syncText("_SYNC_ERROR_SYNC_IN_PROGRESS")});
    // The sync menu's form needs a found service.
    stack.service->syncMode = false;
    EXPECT_FALSE(controller->startSyncFor(started[0].first, QVariantMap{{QStringLiteral("deviceName"), QStringLiteral("Zed")}}, true));
}

TEST_F(OrganizerWindowFixture, PairButtonOffersPairingForALimitedTimeOrSaysWhyNot)
{
    auto* pair = controller->window()->findChild<QPushButton*>(QStringLiteral("pairButton"));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->text(), syncText("_SYNC_PAIRING_ALLOW"));
    pair->click();
    EXPECT_EQ(stack.service->pairingSeconds, SyncOrganizer::PairingSeconds);
    EXPECT_TRUE(presenter.seen.empty());
    stack.service->canPair = false;
    pair->click();
    EXPECT_EQ(presenter.informativeTexts(), QStringList{syncText("_SYNC_PAIRING_UNAVAILABLE")});
}

// Without this computer's identity (the keyring refused, or has not answered) the window says why,
// pairing and starting say the same, and opening the window asks the keyring again.
TEST_F(OrganizerWindowFixture, WithoutAnIdentityTheWindowSaysWhatTheKeyringDid)
{
    auto* label = controller->window()->findChild<QLabel*>(QStringLiteral("identityLabel"));
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->isVisible());
    const int requests = stack.service->identityRequests;
    controller->showWindow();
    EXPECT_EQ(stack.service->identityRequests, requests + 1);

    stack.service->identity = SyncServiceProtocol::IdentityState::NotAnswered;
    controller->updateIdentityState();
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), syncText("_SYNC_IDENTITY_NOT_ANSWERED"));

    stack.service->identity = SyncServiceProtocol::IdentityState::Failed;
    stack.service->identityProblem = QStringLiteral("The keyring is not available (refused by its user)");
    controller->updateIdentityState();
    EXPECT_TRUE(label->text().contains(stack.service->identityProblem)) << label->text().toStdString();
    stack.service->canPair = false;
    controller->allowPairing();
    select(QStringLiteral("Alpha"), QStringLiteral("Yew"));
    controller->startSync();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(presenter.informativeTexts(), (QStringList{label->text(), label->text()}));

    stack.service->identity = SyncServiceProtocol::IdentityState::Ready;
    controller->updateIdentityState();
    EXPECT_FALSE(label->isVisible());
}

TEST_F(OrganizerWindowFixture, UnlinkAsksWithTheNamesInOrderAndARefusalChangesNothing)
{
    controller->unlinkSelectedDatabaseFromSelectedDevice();
    EXPECT_EQ(presenter.informativeTexts(), QStringList{syncText("_SYNC_UNLINK_FAILED_REASON_MISSING_SELECTION")});

    presenter.seen.clear();
    select(QStringLiteral("Alpha"), QStringLiteral("Zed"));
    controller->tableViewSelectionDidChange(false);
    const auto devicesBefore = controller->allDevicesArray();
    const auto arrowsBefore = arrowsShown();
    presenter.answer = [](const SyncUIRequest&) { return QVariant(1); }; // Cancel
    controller->unlinkSelectedDatabaseFromSelectedDevice();
    ASSERT_EQ(presenter.seen.size(), 1u);
    const QString text = presenter.seen[0].request.informative;
    const qsizetype firstDatabase = text.indexOf(QLatin1String("Alpha"));
    const qsizetype firstDevice = text.indexOf(QLatin1String("Zed"));
    const qsizetype secondDevice = text.indexOf(QLatin1String("Zed"), firstDevice + 1);
    const qsizetype secondDatabase = text.indexOf(QLatin1String("Alpha"), firstDatabase + 1);
    EXPECT_TRUE(firstDatabase >= 0 && firstDatabase < firstDevice && firstDevice < secondDevice && secondDevice < secondDatabase)
        << qPrintable(text);
    EXPECT_EQ(presenter.seen[0].request.buttons, (QStringList{syncText("_UNLINK"), syncText("_CANCEL")}));
    EXPECT_EQ(controller->allDevicesArray(), devicesBefore);
    EXPECT_EQ(arrowsShown(), arrowsBefore);

    // Not while a synchronisation runs.
    presenter.seen.clear();
    stack.service->syncMode = true;
    controller->unlinkSelectedDatabaseFromSelectedDevice();
    EXPECT_EQ(presenter.informativeTexts(), QStringList{syncText("_SYNC_UNLINK_FAILED_REASON_SYNC_IN_PROGRESS")});
    stack.service->syncMode = false;
}

TEST_F(OrganizerWindowFixture, AddingDatabasesByPanelAndByDrop)
{
    QTemporaryDir folder;
    const QString packageA = folder.filePath(QStringLiteral("A.gnrpkg"));
    const QString packageB = folder.filePath(QStringLiteral("B.gnrpkg"));
    QDir().mkpath(packageA);
    QDir().mkpath(packageB);
    UserDefaults::standardUserDefaults().setObject(folder.path(), QStringLiteral("syncOrganizerAddPath"));

    presenter.answer = [&](const SyncUIRequest&) { return QVariant(QStringList{packageA}); };
    controller->addDatabase();
    ASSERT_EQ(presenter.seen.size(), 1u);
    EXPECT_EQ(presenter.seen[0].request.directory, folder.path());
    EXPECT_EQ(presenter.seen[0].request.suffix, QStringLiteral("gnrpkg"));
    macDatabases.loadAvailableDatabases();
    ASSERT_EQ(macDatabases.databases().size(), 1);
    EXPECT_EQ(macDatabases.databases()[0]->databaseURL.toLocalFile(), packageA);

    // A drop of mixed files adds only the packages; a drop without any is refused.
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.txt"))), QUrl::fromLocalFile(packageB + QLatin1Char('/')),
                   QUrl(QStringLiteral("https://example.org/C.gnrpkg"))});
    const QStringList dropped = SyncDatabasesTableView::packagePathsOfDrag(&mixed);
    EXPECT_EQ(dropped, QStringList{packageB});
    EXPECT_TRUE(controller->acceptDroppedPaths(dropped));
    macDatabases.loadAvailableDatabases();
    EXPECT_EQ(macDatabases.databases().size(), 2);
    QMimeData none;
    none.setUrls({QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.txt")))});
    EXPECT_TRUE(SyncDatabasesTableView::packagePathsOfDrag(&none).isEmpty());
}

// Accepting the unlink sheet removes the link from the closed package and refreshes both lists.
TEST(SyncOrganizerWindowTest, AnAcceptedUnlinkChangesThePackageAndRefreshesTheLists)
{
    QTemporaryDir folder;
    Paths::setTemporaryRootForTesting(folder.path());
    QFile::remove(SyncDatabasesOrganizerMacFileList::fileRefDictPath());
    const QString path = folder.filePath(QStringLiteral("Family.gnrpkg"));
    {
        CoreDataPackageController package(QUrl::fromLocalFile(path));
        ASSERT_FALSE(package.open());
        package.setMetadataValue(QStringLiteral("global"), coreDataPackageController_MetadataSyncGlobalDatabaseIDKey);
        for (const auto& [id, name] : {std::pair{"laptop", "Laptop"}, std::pair{"tablet", "Tablet"}})
            package.managedObjectContext()->addSyncClientDatabaseID(QStringLiteral("copy-") + QLatin1String(id), QLatin1String(id),
                                                                    QLatin1String(name), QDateTime::currentDateTimeUtc(),
                                                                    QStringLiteral("sync-1"));
        package.managedObjectContext()->updateMetadataAboutLinkedClients();
        ASSERT_FALSE(package.save());
        ASSERT_FALSE(package.close());
    }
    auto databases = std::make_shared<SyncDatabasesOrganizerMac>();
    auto service = std::make_shared<FakeSyncService>();
    auto gui = std::make_shared<SyncGUIControllerMac>();
    SyncOrganizer organizer(databases, service, gui);
    databases->addPathForSyncDatabaseManager(path);
    auto controller = SyncOrganizerWindowController::create(&organizer, gui.get(), databases.get());
    ASSERT_TRUE(controller);
    controller->window()->resize(760, 520);
    controller->window()->show();
    controller->updateDatabasesList();
    QApplication::processEvents();

    auto deviceNames = [&] {
        QStringList names;
        for (const QVariantMap& device : controller->allDevicesArray())
            names << device.value(QStringLiteral("deviceName")).toString();
        names.sort();
        return names;
    };
    auto rowOf = [](PreferenceSavingArrayController* rows, const QString& key, const QString& value) {
        const QVariantList objects = rows->arrangedObjects();
        for (int i = 0; i < objects.size(); ++i)
            if (objects[i].toMap().value(key).toString() == value)
                return i;
        return -1;
    };
    ASSERT_EQ(deviceNames(), (QStringList{QStringLiteral("Laptop"), QStringLiteral("Tablet")}));
    controller->databasesArrayController()->setSelectionIndexes({rowOf(controller->databasesArrayController(), QStringLiteral("name"), QStringLiteral("Family"))});
    controller->devicesArrayController()->setSelectionIndexes({rowOf(controller->devicesArrayController(), QStringLiteral("deviceName"), QStringLiteral("Laptop"))});
    controller->tableViewSelectionDidChange(false);
    ASSERT_FALSE(controller->linkedDevices()->connectionsToDraw().empty());

    ScriptedPresenter presenter;
    presenter.answer = [](const SyncUIRequest&) { return QVariant(0); }; // Unlink
    controller->unlinkSelectedDatabaseFromSelectedDevice();
    ASSERT_EQ(presenter.seen.size(), 1u) << "only the question, no error";
    QApplication::processEvents();

    // The package itself lost the link (read afresh from its metadata) and is closed again.
    {
        SyncDatabasesOrganizerMac fresh;
        fresh.loadAvailableDatabases();
        const SyncOrganizerDatabaseInfoPtr info = fresh.dbInfoAtURL(QUrl::fromLocalFile(path));
        ASSERT_TRUE(info);
        ASSERT_EQ(info->syncedClientDevices().size(), 1);
        EXPECT_EQ(info->syncedClientDevices()[0]->deviceName, QStringLiteral("Tablet"));
    }
    EXPECT_TRUE(organizer.databaseURLsInUse().isEmpty());
    // Both lists and the arrows follow: the laptop no longer matters to any database.
    ASSERT_EQ(controller->databasesArray().size(), 1);
    EXPECT_EQ(controller->databasesArray()[0]->syncedClientDevices().size(), 1);
    EXPECT_EQ(deviceNames(), QStringList{QStringLiteral("Tablet")});
    const QVariantList deviceRows = controller->devicesArrayController()->arrangedObjects();
    for (const auto& arrow : controller->linkedDevices()->connectionsToDraw())
        EXPECT_EQ(deviceRows.value(arrow->endCell).toMap().value(QStringLiteral("deviceName")).toString(), QStringLiteral("Tablet"));
    controller.reset();
    QFile::remove(SyncDatabasesOrganizerMacFileList::fileRefDictPath());
    Paths::setTemporaryRootForTesting({});
}

TEST(SyncOrganizerWindowTest, ARefreshBeforeTheWindowExistsOnlyKeepsTheList)
{
    FakeSyncStack stack;
    auto controller = SyncOrganizerWindowController::create(stack.organizer.get(), stack.gui.get(), nullptr);
    ASSERT_TRUE(controller);
    EXPECT_TRUE(stack.service->server) << "browsing starts with the controller";
    EXPECT_EQ(stack.gui->guiPaneController(), controller.get());
    stack.databases->list = {knownDatabase(QStringLiteral("Alpha"), QStringLiteral("alpha"))};
    stack.gui->mediatorUpdateDatabases();
    EXPECT_FALSE(controller->isWindowLoaded());
    EXPECT_EQ(controller->databasesArray().size(), 1);
    EXPECT_EQ(stack.databases->loads, 1);
    controller.reset();
    EXPECT_FALSE(stack.service->server) << "browsing stops with it";
    EXPECT_EQ(stack.gui->guiPaneController(), nullptr);
    // Without a GUI controller there is no window controller.
    EXPECT_FALSE(SyncOrganizerWindowController::create(stack.organizer.get(), nullptr, nullptr));
}

} // namespace
