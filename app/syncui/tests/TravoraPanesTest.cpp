/*
 * Exercises the panes for companion devices over a real TCP connection on the loopback address.
 * FakeCompanionDevice plays the device: it answers the desktop's frames, hands out a prepared
 * database and keeps the uploaded one, while ScriptedDiscovery announces devices when a test says
 * so. The fixture opens a saved document with Anna and Karl and points the panes to the fake's
 * port. A typical test sets the announced trees, opens the device pane, waits for its state,
 * sends, and reads the uploaded bytes back through CompanionStore.
 */
#include "SyncUITestSupport.h"
#include "TestSupport.h"

#include "syncui/Travora2DatabaseSyncSheet.h"
#include "syncui/Travora2DevicePane.h"
#include "syncui/TravoraPane.h"

#include "sync/Travora2DatabaseCreator.h"
#include "sync/Travora2DatabaseSync.h"
#include "sync/TravoraFrames.h"

#include "foundation/NotificationCenter.h"

#include <QHostAddress>
#include "foundation/StringTables.h"
#include "objectstore/FetchRequest.h"
#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "panes/AppImages.h"
#include "panes/AppRegistration.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/PathPaneBackgroundView.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/ProgressWindow.h"
#include "lists/MergePersonsController.h"
#include "model/Person.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Joins the parts of a service name: device name, type and major version, as in Pixel§§§Phone§§§2.
// The later parts may be missing.
const QString Sep = QStringLiteral("\u00a7\u00a7\u00a7");

// Discovery driven by the test: services appear and go when it says so.
class ScriptedDiscovery : public SyncServiceDiscovery
{
public:
    bool publish(const QString&, quint16) override { return false; }
    void unpublish() override {}
    QString publishedInstanceID() const override { return {}; }
    bool browse() override { return browsing = true; }
    void stopBrowsing() override { browsing = false; }
    // Only noted. service() fills in the host from the start, so the tests need no answer to a
    // resolve.
    void resolve(const SyncNetServicePtr& service) override { resolved << service; }
    bool browsing = false;
    QList<SyncNetServicePtr> resolved;
};

// Has a host but no port of its own; the port comes from the user defaults, where SetUp stores
// that of the fake device.
SyncNetServicePtr service(const QString& name)
{
    auto s = std::make_shared<SyncNetService>();
    s->name = name;
    s->host = QStringLiteral("127.0.0.1");
    return s;
}

// A companion device on 127.0.0.1: answers the desktop's commands, keeps what is uploaded, and
// misbehaves on request.
class FakeCompanionDevice : public QObject
{
public:
    // Mute and UnsolicitedDatabase act on the first request for device information.
    // DropDuringFetch and HugeCommand act on GetDatabase, so a test has to get the pane to fetch
    // before they show.
    enum class Misbehaviour { None, Mute, UnsolicitedDatabase, DropDuringFetch, HugeCommand };

    explicit FakeCompanionDevice(const QString& folder) : m_folder(folder)
    {
        // No port is given, so the system picks a free one, and test runs side by side do not
        // collide.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            socket = server.nextPendingConnection();
            // A fresh reader for each connection: half a frame left from an earlier pane must not
            // run into the bytes of the next.
            reader = std::make_unique<TravoraFrameReader>(m_folder);
            connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        });
    }
    void read()
    {
        QList<TravoraFrameReader::Frame> frames;
        // TCP does not keep frame borders. One read may complete no frame or several, and the
        // reader holds the rest until more bytes come.
        if (!reader->appendBytes(socket->readAll(), &frames))
            ADD_FAILURE() << "the desktop sent a broken frame";
        for (const TravoraFrameReader::Frame& frame : frames)
            handle(frame);
    }
    void handle(const TravoraFrameReader::Frame& frame)
    {
        const QString command = frame.dictionary.value(u"Command"_s).toString();
        // Noted before any misbehaviour, so `commands` also shows requests that got no reply.
        commands << command;
        if (command == u"GetDeviceAndTreeInfo"_s) {
            if (misbehaviour == Misbehaviour::Mute)
                return;
            // The tree names decide which way the pane goes: if the document's own name is among
            // them, it fetches the device's database before sending.
            socket->write(*TravoraFrames::frame({{u"TravoraVersion"_s, u"2.4"_s}, {u"AvailableTrees"_s, trees}}));
            // A database of 100 bytes that nobody asked for, sent directly behind the proper
            // answer.
            if (misbehaviour == Misbehaviour::UnsolicitedDatabase)
                socket->write(*TravoraFrames::frame({{u"Command"_s, u"WriteDatabase"_s}}, QByteArray(100, 'x')));
        } else if (command == u"GetDatabase"_s) {
            requestedTree = frame.dictionary.value(u"DatabaseName"_s).toString();
            const QByteArray reply = *TravoraFrames::frame({{u"Command"_s, u"WriteDatabase"_s}}, database);
            if (misbehaviour == Misbehaviour::DropDuringFetch) {
                // Half of a valid frame goes out before the hang-up, so the desktop loses the
                // connection in the middle of the data.
                socket->write(reply.left(reply.size() / 2));
                socket->flush();
                socket->disconnectFromHost();
            } else if (misbehaviour == Misbehaviour::HugeCommand) {
                // Announces sizes of 99999999 with nothing behind them. The desktop has to refuse
                // on the numbers alone, without waiting for the data.
                socket->write(QByteArray("        99999999        99999999"));
            } else {
                socket->write(reply);
            }
        } else if (command == u"WriteDatabase"_s) {
            uploadedName = frame.dictionary.value(u"Name"_s).toString();
            // The reader has put the payload into a file in the device folder. It is read into
            // memory and removed, so repeated uploads leave nothing behind.
            QFile file(frame.dataPath);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            uploaded = file.readAll();
            file.remove();
        }
    }

    QTcpServer server;
    // The server owns the socket; the QPointer turns null when the socket is deleted.
    QPointer<QTcpSocket> socket;
    std::unique_ptr<TravoraFrameReader> reader;
    QVariantList trees;
    QByteArray database;
    Misbehaviour misbehaviour = Misbehaviour::None;
    QStringList commands;
    QString requestedTree;
    QString uploadedName;
    // The tests wait for this to become non-empty as the sign that an upload has arrived, so clear
    // it before waiting for a second one.
    QByteArray uploaded;

private:
    QString m_folder;
};

// A companion database opened like the device does, to read or change it.
struct CompanionStore
{
    // Declared before the context that is attached to it; the destructor takes them down the other
    // way round.
    std::shared_ptr<PersistentStoreCoordinator> coordinator =
        std::make_shared<PersistentStoreCoordinator>(Travora2DatabaseCreator::travoraModel());
    std::unique_ptr<ManagedObjectContext> context = std::make_unique<ManagedObjectContext>();
    explicit CompanionStore(const QString& path)
    {
        EXPECT_TRUE(coordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType, path));
        context->setPersistentStoreCoordinator(coordinator);
        context->setUndoManager(nullptr);
    }
    ~CompanionStore()
    {
        // The context goes before its store. Removing the store ends this object's use of the
        // file, so tests let a CompanionStore go out of scope before they read the file's bytes.
        context.reset();
        coordinator->removePersistentStore(coordinator->firstPersistentStore());
    }
    QStringList firstNames()
    {
        QStringList names;
        for (ManagedObject* p : context->executeFetchRequest(FetchRequest(u"Person"_s)))
            names << p->value(u"firstName"_s).toString();
        // Sorted, so comparisons do not depend on the order in which the fetch returns the
        // persons.
        names.sort();
        return names;
    }
    // Adds a person and the two log rows that belong to it, `seconds` after 9:00. The review sheet
    // therefore shows two changes for one person.
    void logInsertedPerson(const QString& firstName, int seconds)
    {
        ManagedObject* p = context->insertNewObjectForEntityForName(u"Person"_s);
        p->setValue(firstName, u"firstName"_s);
        context->processPendingChanges();
        // Saved before the log rows are made, because they refer to the person by its object ID.
        ASSERT_TRUE(context->save());
        // The later row is written first. With seconds = 10, the row for 9:00:11 has changeType 0
        // and the one for 9:00:10 has changeType 1, so the order of the rows and the order of
        // their times disagree.
        for (int type : {1, 0}) {
            ManagedObject* change = context->insertNewObjectForEntityForName(u"DatabaseChange"_s);
            change->setValue(QDateTime(QDate(2026, 2, 1), QTime(9, 0)).addSecs(seconds + type), u"time"_s);
            change->setValue(1 - type, u"changeType"_s);
            change->setValue(u"Person"_s, u"affectedClassName"_s);
            change->setValue(p->objectID().URIRepresentation(), u"trvObjectID"_s);
        }
        context->processPendingChanges();
        ASSERT_TRUE(context->save());
    }
    // A picture inserted on the device whose data no decoder reads: it cannot be applied.
    void logInsertedBrokenPicture(int seconds)
    {
        ManagedObject* picture = context->insertNewObjectForEntityForName(u"MediaPicture"_s);
        ManagedObject* data = context->insertNewObjectForEntityForName(u"MediaPictureData"_s);
        // The bytes are stored like those of a real picture; the failure shows only when the
        // desktop tries to apply the change.
        data->setValue(QByteArray("not a picture"), u"data"_s);
        picture->setToOne(data, u"data"_s);
        context->processPendingChanges();
        ASSERT_TRUE(context->save());
        // One log row here, where a person gets two.
        ManagedObject* change = context->insertNewObjectForEntityForName(u"DatabaseChange"_s);
        change->setValue(QDateTime(QDate(2026, 2, 1), QTime(9, 0)).addSecs(seconds), u"time"_s);
        change->setValue(1, u"changeType"_s);
        change->setValue(u"MediaPicture"_s, u"affectedClassName"_s);
        change->setValue(picture->objectID().URIRepresentation(), u"trvObjectID"_s);
        context->processPendingChanges();
        ASSERT_TRUE(context->save());
    }
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Shared by the pane tests. The discovery factory, the timeouts and the settings folder are set
// through static calls or the shared defaults, so they reach beyond one test.
struct TravoraFixture : ::testing::Test
{
    QTemporaryDir settings;
    QTemporaryDir dir;
    std::unique_ptr<MyDocumentController> documents;
    ScriptedPresenter presenter;
    MyDocument* document = nullptr;
    std::unique_ptr<FakeCompanionDevice> device;

    void SetUp() override
    {
        AppRegistration::registerAll();
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(settings.path());
        // Shorter than the values TearDown puts back, so an exchange that hangs ends within
        // seconds.
        Travora2DevicePane::setTimeoutsForTesting(2000, 2000, 2000);
        documents = std::make_unique<MyDocumentController>();
        documents->awakeFromNib();
        document = documents->openUntitledDocumentAndDisplay();
        ASSERT_NE(document, nullptr);
        for (const QString& name : {u"Anna"_s, u"Karl"_s}) {
            ManagedObject* person = document->managedObjectContext()->insertNewObjectForEntityForName(u"Person"_s);
            person->setValue(name, u"firstName"_s);
        }
        document->managedObjectContext()->processPendingChanges();
        // The file name doubles as the tree's name on the device: Familie Müller is what the fake
        // lists and what an upload is called. Saving also leaves the document unedited, which Send
        // requires.
        ASSERT_TRUE(document->saveToURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Familie Müller.gnrpkg"))),
                                        MyDocument::SaveOperation::SaveAs));
        // The fake keeps received payloads in its own folder, apart from the pane's data folder
        // that the tests check for leftovers.
        QDir().mkpath(dir.filePath(u"device"_s));
        device = std::make_unique<FakeCompanionDevice>(dir.filePath(u"device"_s));
        // Has to be stored before a device pane is opened, as the fake's port differs from run to
        // run.
        UserDefaults::standardUserDefaults().setInteger(device->server.serverPort(), Travora2DevicePane::PortKey);
        // This discovery announces nothing by itself. The list test installs a factory of its own
        // to get hold of the object.
        TravoraPane::setDiscoveryFactory([] { return std::make_unique<ScriptedDiscovery>(); });
    }
    void TearDown() override
    {
        TravoraPane::setDiscoveryFactory({});
        Travora2DevicePane::setTimeoutsForTesting(10000, 10000, 60000);
        device.reset();
        documents.reset();
        // Deletions queued while the documents closed are carried out here, while this test's
        // folders and settings still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    PathPaneContainerController* path() const { return document->pathPaneContainerController(); }
    Travora2DevicePane* openDevicePane(const QString& name = QStringLiteral("Pixel") + Sep + u"Phone"_s + Sep + u"2"_s)
    {
        // From the device list, as the user gets there.
        if (!qobject_cast<TravoraPane*>(path()->currentPaneController()))
            path()->appendFunctionPaneWithFunctionPaneDescription(
                FunctionPaneDescription::create(u"TravoraPane"_s, document->managedObjectContext()));
        auto description = FunctionPaneDescription::create(u"Travora2DevicePane"_s, document->managedObjectContext());
        // The pane gets its device from this attribute, the same kind of service object that
        // discovery would deliver.
        description->localFunctionPaneAttributes().insert(u"NSNetService"_s, QVariant::fromValue(service(name)));
        path()->appendFunctionPaneWithFunctionPaneDescription(description);
        // Null when another kind of pane ended up on top.
        return qobject_cast<Travora2DevicePane*>(path()->currentPaneController());
    }
    // Runs the event loop until the pane reaches `state`. The pane may delete itself meanwhile;
    // the guard then keeps the check false, and the wait runs out and returns false.
    bool waitFor(Travora2DevicePane* pane, Travora2DevicePane::State state)
    {
        QPointer<Travora2DevicePane> guard(pane);
        return QTest::qWaitFor([&] { return guard && guard->state() == state; }, TestSupport::HangGuardMs);
    }
    QStringList messages() const
    {
        QStringList list;
        // Message and explanation of each request in one string, for searching and for failure
        // output.
        for (const auto& seen : presenter.seen)
            list << seen.request.message + u" | "_s + seen.request.informative;
        return list;
    }
};

} // namespace

TEST_F(TravoraFixture, DeviceListNamesVersionsAndSelection)
{
    ScriptedDiscovery* discovery = nullptr;
    TravoraPane::setDiscoveryFactory([&] {
        auto d = std::make_unique<ScriptedDiscovery>();
        // The pane takes ownership; the raw pointer serves for sending signals and is valid while
        // the list pane lives.
        discovery = d.get();
        return d;
    });
    path()->appendFunctionPaneWithFunctionPaneDescription(
        FunctionPaneDescription::create(u"TravoraPane"_s, document->managedObjectContext()));
    auto* list = qobject_cast<TravoraPane*>(path()->currentPaneController());
    ASSERT_NE(list, nullptr);
    document->window()->resize(900, 600);
    ASSERT_NE(discovery, nullptr);
    EXPECT_TRUE(discovery->browsing);
    EXPECT_EQ(discovery->serviceType(), TravoraPane::ServiceType);

    const SyncNetServicePtr old = service(u"Opa"_s + Sep + u"Phone"_s);
    const SyncNetServicePtr current = service(u"Pad"_s + Sep + u"Tablet"_s + Sep + u"2"_s);
    const SyncNetServicePtr future = service(u"Neu"_s + Sep + u"Phone"_s + Sep + u"3"_s);
    const SyncNetServicePtr plain = service(u"Laptop"_s);
    // `old` is announced twice on purpose, to see how the list treats a repeated service.
    for (const SyncNetServicePtr& s : {old, current, future, plain, old})
        Q_EMIT discovery->serviceFound(s);
    // Two parts mean version 1, as for Opa; the third part names the version otherwise. A name
    // without separators leaves type and version empty, as for Laptop.
    const struct
    {
        QString name;
        QString type;
        QString version;
    } expected[] = {{u"Opa"_s, u"Phone"_s, u"1"_s}, {u"Pad"_s, u"Tablet"_s, u"2"_s}, {u"Neu"_s, u"Phone"_s, u"3"_s}, {u"Laptop"_s, u""_s, u""_s}, {u"Opa"_s, u"Phone"_s, u"1"_s}};
    ASSERT_EQ(list->devices().size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list->devices()[i].value(u"deviceName"_s).toString(), expected[i].name);
        EXPECT_EQ(list->devices()[i].value(u"deviceType"_s).toString(), expected[i].type);
        EXPECT_EQ(list->devices()[i].value(u"deviceTrvMajorVersion"_s).toString(), expected[i].version);
    }
    EXPECT_EQ(list->deviceTableView()->model()->rowCount(), 5);
    // The repeated announcement is resolved again too.
    EXPECT_EQ(discovery->resolved.size(), 5);
    // A service listed twice goes twice.
    saveArtifact(document->window(), u"companion-device-list"_s);
    // Nothing of the list covers the device picture that the pane background draws in its corner.
    {
        auto* background = document->window()->findChild<PathPaneBackgroundView*>();
        ASSERT_NE(background, nullptr);
        const QSizeF picture = AppImages::sizeOfImageNamed(TravoraPane::CornerPicture);
        ASSERT_FALSE(picture.isEmpty());
        // The bottom right corner, in the coordinates of the background view.
        const QRectF corner(background->width() - picture.width(), background->height() - picture.height(), picture.width(),
                            picture.height());
        QWidget* content = list->deviceTableView()->parentWidget();
        // Direct children suffice, since a nested widget is clipped to its parent.
        for (QWidget* child : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible())
                continue;
            // mapTo() and mapFrom() work along the parent chain, so the position goes up to the
            // window and from there down to the background view.
            const QRectF placed(background->mapFrom(document->window(), child->mapTo(document->window(), QPoint(0, 0))),
                                QSizeF(child->size()));
            EXPECT_FALSE(placed.intersects(corner)) << child->objectName().toStdString();
        }
    }
    // One removal takes both entries of Opa: five become three, and the rows are now Pad, Neu and
    // Laptop.
    Q_EMIT discovery->serviceRemoved(old);
    ASSERT_EQ(list->devices().size(), 3);

    auto choose = [&](int row) {
        list->deviceTableView()->selectRow(row);
        list->selectDevice();
    };
    choose(1);   // version 3: nothing
    EXPECT_EQ(path()->currentPaneController(), list);
    EXPECT_TRUE(presenter.seen.empty());
    choose(2);   // no version: unsupported
    ASSERT_EQ(presenter.seen.size(), 1u);
    EXPECT_TRUE(presenter.seen[0].request.informative.contains(u"Laptop"_s));
    EXPECT_EQ(path()->currentPaneController(), list);
    // Comes last because this choice replaces the list as the current pane.
    choose(0);   // version 2: the device pane
    auto* pane = qobject_cast<Travora2DevicePane*>(path()->currentPaneController());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->deviceNameField()->text(), u"Pad"_s);
}

TEST_F(TravoraFixture, TreeOnTheDeviceChoosesTheRoadAndOnlyThisDocumentsSaveEnablesSending)
{
    // Another tree or none at all on the device means a plain send. The document's own name
    // anywhere in the list means synchronizing first.
    const struct
    {
        QVariantList trees;
        bool syncFirst;
    } cases[] = {{{u"Andere"_s}, false}, {{u"Andere"_s, QStringLiteral("Familie Müller")}, true}, {{}, false}};
    for (const auto& c : cases) {
        device->trees = c.trees;
        Travora2DevicePane* pane = openDevicePane();
        ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::ShowingDevice));
        EXPECT_EQ(pane->syncFirst(), c.syncFirst);
        // isVisibleTo() asks about the button's own state within the pane, whether or not the
        // window is on screen.
        EXPECT_EQ(pane->replaceButton()->isVisibleTo(pane->contentView()), c.syncFirst);
        EXPECT_TRUE(pane->sendButton()->isEnabled());
        EXPECT_EQ(pane->travoraVersionField()->text(), u"2.4"_s);
        // The next case needs a new pane, and with it a new connection that asks for the trees
        // again.
        path()->removeLastFunctionPane();
    }
    // Names that differ only outside Mac OS Roman are the same tree; others are not.
    EXPECT_TRUE(TravoraFrames::isSameTreeName(QStringLiteral("Familie 李"), QStringLiteral("Familie 王")));
    // Both ü and u exist in Mac OS Roman, so these two names stay different.
    EXPECT_FALSE(TravoraFrames::isSameTreeName(QStringLiteral("Familie Müller"), QStringLiteral("Familie Muller")));

    // Unsaved changes: Send and Replace wait for this document's save.
    device->trees = {QStringLiteral("Familie Müller")};
    // Changed but not saved: what would be sent is the saved state, which now lags behind the
    // document.
    document->managedObjectContext()->insertNewObjectForEntityForName(u"Person"_s)->setValue(u"Neu"_s, u"firstName"_s);
    document->managedObjectContext()->processPendingChanges();
    QCoreApplication::processEvents();
    ASSERT_TRUE(document->isDocumentEdited());
    Travora2DevicePane* pane = openDevicePane();
    ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::ShowingDevice));
    EXPECT_FALSE(pane->sendButton()->isEnabled());
    EXPECT_FALSE(pane->replaceButton()->isEnabled());
    EXPECT_TRUE(pane->saveWarningText()->isVisibleTo(pane->contentView()));
    document->window()->resize(900, 600);
    saveArtifact(document->window(), u"companion-device-pane"_s);
    // Any address other than this document's will do as the sender. The pane must check who was
    // saved, not just that something was.
    int other = 0;
    NotificationCenter::defaultCenter().postNotification(u"DocumentHasBeenSaved"_s, &other);
    EXPECT_FALSE(pane->sendButton()->isEnabled());
    ASSERT_TRUE(document->saveDocument());
    // No wait in between: the pane has to react while the save posts its notification.
    EXPECT_TRUE(pane->sendButton()->isEnabled());
    EXPECT_TRUE(pane->replaceButton()->isEnabled());
    EXPECT_FALSE(pane->saveWarningText()->isVisibleTo(pane->contentView()));
}

// The tree travels unencrypted, so only addresses of the local network are spoken to.
TEST(TravoraAddressTest, OnlyLocalNetworkAddressesAreAccepted)
{
    // The refused addresses sit next to accepted ranges: 172.15 and 172.32 enclose the private
    // block from 172.16 to 172.31, 192.169 follows 192.168, and 100.64 is shared carrier space
    // rather than a local network.
    const struct {
        const char* address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},      {"10.1.2.3", true},      {"172.16.0.1", true},   {"172.31.255.254", true},
        {"192.168.178.20", true}, {"169.254.10.10", true}, {"fe80::1", true},      {"fd12:3456::1", true},
        {"8.8.8.8", false},       {"172.32.0.1", false},   {"172.15.0.1", false},  {"192.169.0.1", false},
        {"100.64.0.1", false},    {"2001:db8::1", false},  {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Travora2DevicePane::isLocalNetworkAddress(QHostAddress(QString::fromLatin1(c.address))), c.local)
            << c.address;
}

TEST_F(TravoraFixture, SendAsksFirstThenStreamsTheTree)
{
    device->trees = {u"Andere"_s};
    Travora2DevicePane* pane = openDevicePane();
    ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::ShowingDevice));
    // Read now, because the pane is gone by the time the folder is checked.
    const QString folder = pane->dataFolder();
    // Cancelled: nothing leaves.
    presenter.answer = [](const SyncUIRequest&) { return QVariant(1); };
    // Answer 1 is the cancelling button. The presenter replies while send() is still running, so
    // the request is already recorded on the next line.
    pane->send();
    ASSERT_EQ(presenter.seen.size(), 1u);
    EXPECT_TRUE(presenter.seen[0].request.message.contains(u"Pixel"_s));
    EXPECT_TRUE(presenter.seen[0].request.informative.contains(u"127.0.0.1"_s));
    EXPECT_TRUE(presenter.seen[0].request.informative.contains(u"without encryption"_s));
    EXPECT_TRUE(presenter.seen[0].request.informative.contains(u"local network"_s));
    // That nothing is sent cannot be waited for, so the loop runs a moment in which a wrong upload
    // would show up.
    QTest::qWait(100);
    EXPECT_FALSE(device->commands.contains(u"WriteDatabase"_s));
    // Confirmed: the tree goes, the alert ends the pane, and no temporary file stays.
    presenter.answer = [](const SyncUIRequest&) { return QVariant(0); };
    QPointer<Travora2DevicePane> guard(pane);
    // Returns with the progress window open; the bytes leave once the event loop runs, which
    // leaves time to connect to the bar below.
    pane->send();
    // The bar counts per cent while the tree streams out (not fractions of one).
    ASSERT_NE(pane->progressWindow(), nullptr);
    // The sheet shows the device exchange picture.
    auto* icon = pane->progressWindow()->progressWindow()->findChild<QLabel*>(QStringLiteral("iconView"));
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    // Starts below any real value. A bar fed with fractions would never exceed 1, so a value above
    // 1 shows that it counts per cent.
    int highest = -1;
    // The pane is the context object, so the connection ends with it.
    QObject::connect(pane->progressWindow()->indicator(), &QProgressBar::valueChanged, pane,
                     [&highest](int value) { highest = std::max(highest, value); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->uploaded.isEmpty(); }, TestSupport::HangGuardMs));
    // The device may have everything before the pane has finished. Either the pane or its progress
    // window being gone counts as the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard || guard->progressWindow() == nullptr; }, TestSupport::HangGuardMs));
    EXPECT_GT(highest, 1);
    EXPECT_EQ(device->uploadedName, QStringLiteral("Familie Müller"));
    QFile captured(dir.filePath(u"captured.sqlite"_s));
    ASSERT_TRUE(captured.open(QIODevice::WriteOnly));
    captured.write(device->uploaded);
    captured.close();
    // Another process opens the bytes on their own, as the device does: no side file is needed.
    QProcess reader;
    // The child process inherits the environment and also gets the path; without that variable the
    // reader test skips itself.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GENORRA_COMPANION_STORE"_s, captured.fileName());
    reader.setProcessEnvironment(environment);
    reader.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=CompanionStoreReader.run"_s});
    ASSERT_TRUE(reader.waitForFinished(TestSupport::HangGuardMs));
    EXPECT_EQ(reader.exitCode(), 0);
    // A skipped run exits with 0 as well, so the printed names are what proves that the store was
    // opened.
    EXPECT_TRUE(reader.readAllStandardOutput().contains("NAMES Anna,Karl"));
    EXPECT_EQ(CompanionStore(captured.fileName()).firstNames(), (QStringList{u"Anna"_s, u"Karl"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return path()->currentPaneController() != pane; }, TestSupport::HangGuardMs));
    EXPECT_FALSE(QDir(folder).exists());
    // Sending reads the tree and must not mark the document as changed.
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(TravoraFixture, SyncRoadBringsChangesBackThenSendsTheMergedTree)
{
    // The device's copy: the tree as sent, plus a person added there.
    {
        Travora2DatabaseCreator creator(document->managedObjectContext());
        const std::optional<QString> built = creator.generateSQLiteDatabaseForTravoraVersion(u"2.4"_s);
        ASSERT_TRUE(built);
        const QString copy = dir.filePath(u"onDevice.sqlite"_s);
        // The person is added to a copy, which leaves the creator's own file as it was built.
        ASSERT_TRUE(QFile::copy(*built, copy));
        // The temporary object closes its store at the end of this statement, before the file is
        // read.
        CompanionStore(copy).logInsertedPerson(u"Lina"_s, 0);
        device->database = readFile(copy);
    }
    device->trees = {QStringLiteral("Familie Müller")};
    presenter.answer = [](const SyncUIRequest&) { return QVariant(0); };

    // Cancelling the review sends nothing.
    Travora2DevicePane* pane = openDevicePane();
    ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::ShowingDevice));
    // The tree is on the device, so this fetches the device's database and stops at the review
    // instead of sending.
    pane->send();
    ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::Reviewing))
        << messages().join(u'\n').toStdString() << device->commands.join(u',').toStdString() << device->database.size();
    EXPECT_EQ(device->requestedTree, QStringLiteral("Familie Müller"));
    ASSERT_NE(pane->syncSheet(), nullptr);
    // The two log rows that logInsertedPerson wrote for Lina.
    EXPECT_EQ(pane->syncSheet()->changeDictionariesTableView()->model()->rowCount(), 2);
    saveArtifact(pane->syncSheet()->sheet(), u"companion-changes-sheet"_s);
    // Closing the sheet without the sync button counts as cancelling and leads back to the device
    // view.
    pane->syncSheet()->close();
    ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::ShowingDevice));
    QTest::qWait(50);
    EXPECT_FALSE(device->commands.contains(u"WriteDatabase"_s));
    // The fetched database is gone although the pane is still open.
    EXPECT_EQ(QDir(pane->dataFolder()).entryList(QDir::Files), QStringList());

    // Synchronize: the person comes in, the merged tree goes back.
    pane->send();
    // The cancelled round left nothing to build on, so the database is fetched and reviewed anew.
    ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::Reviewing));
    auto* sync = pane->syncSheet()->sheet()->findChild<QPushButton*>(u"syncButton"_s);
    ASSERT_NE(sync, nullptr);
    sync->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->uploaded.isEmpty(); }, TestSupport::HangGuardMs));
    QFile captured(dir.filePath(u"merged.sqlite"_s));
    ASSERT_TRUE(captured.open(QIODevice::WriteOnly));
    captured.write(device->uploaded);
    captured.close();
    // Lina came from the device; Anna and Karl were in both. No one is lost or doubled in the
    // merged tree.
    EXPECT_EQ(CompanionStore(captured.fileName()).firstNames(), (QStringList{u"Anna"_s, u"Karl"_s, u"Lina"_s}));
}

TEST_F(TravoraFixture, ChangesThatFailAreListedAndTheUserSendsAnywayOrStops)
{
    {
        Travora2DatabaseCreator creator(document->managedObjectContext());
        const std::optional<QString> built = creator.generateSQLiteDatabaseForTravoraVersion(u"2.4"_s);
        ASSERT_TRUE(built);
        const QString copy = dir.filePath(u"onDevice.sqlite"_s);
        ASSERT_TRUE(QFile::copy(*built, copy));
        {
            CompanionStore store(copy);
            // The broken picture has the earliest time and Lina follows ten seconds later, so Lina
            // arrives only if the sync goes on after a failure.
            store.logInsertedBrokenPicture(0);
            store.logInsertedPerson(u"Lina"_s, 10);
        }
        device->database = readFile(copy);
    }
    device->trees = {QStringLiteral("Familie Müller")};
    const QString failuresTitle = StringTables::localizedString(u"_TravoraDevicePane_FailuresTitle"_s, u"Travora"_s, u"GenorraCore"_s);
    const QString sendAnyway = StringTables::localizedString(u"_TravoraDevicePane_SendAnyway"_s, u"Travora"_s, u"GenorraCore"_s);
    // Stop has to come first: it ends with Lina in the document and prepares the database that the
    // second round starts from.
    for (const int answer : {1, 0}) { // Stop, then Send Anyway
        SCOPED_TRACE(answer == 0 ? "send anyway" : "stop");
        // The search below takes the first matching request, and the upload wait ends as soon as
        // there are bytes. Leftovers from the previous round would satisfy both.
        presenter.seen.clear();
        device->uploaded.clear();
        device->commands.clear();
        // The question about failed changes gets this round's answer; any other question is
        // confirmed with 0.
        presenter.answer = [&](const SyncUIRequest& request) {
            return QVariant(request.message == failuresTitle ? answer : 0);
        };
        Travora2DevicePane* pane = openDevicePane();
        ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::ShowingDevice));
        pane->send();
        ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::Reviewing)) << messages().join(u'\n').toStdString();
        pane->syncSheet()->sheet()->findChild<QPushButton*>(u"syncButton"_s)->click();
        // Waits for the question itself, because the pane's state alone does not tell whether the
        // failures have been shown.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const auto& seen : presenter.seen)
                if (seen.request.message == failuresTitle)
                    return true;
            return false;
        }, TestSupport::HangGuardMs)) << messages().join(u'\n').toStdString() << " state " << int(pane->state()) << " commands "
                   << device->commands.join(u',').toStdString();
        const auto failures = std::find_if(presenter.seen.begin(), presenter.seen.end(),
                                           [&](const auto& seen) { return seen.request.message == failuresTitle; });
        // The list names the failed change; the change after it applied all the same.
        EXPECT_TRUE(failures->request.informative.contains(Travora2DatabaseSync::changeTypeString(1)))
            << failures->request.informative.toStdString();
        // Button 0 sends, so answer 1 stops.
        EXPECT_EQ(failures->request.buttons.value(0), sendAnyway);
        QStringList names;
        for (ManagedObject* p : document->managedObjectContext()->executeFetchRequest(FetchRequest(u"Person"_s)))
            names << p->value(u"firstName"_s).toString();
        // Holds in both rounds: the first brings her in, the second must not add her again.
        EXPECT_EQ(names.count(u"Lina"_s), 1);
        if (answer == 1) {
            QTest::qWait(100);
            EXPECT_FALSE(device->commands.contains(u"WriteDatabase"_s));
            EXPECT_EQ(path()->currentPaneController(), pane);
            EXPECT_EQ(pane->state(), Travora2DevicePane::State::ShowingDevice);
            path()->removeLastFunctionPane();
            // Lina's arrival changed the document, and Send stays disabled until it is saved.
            ASSERT_TRUE(document->saveDocument());
            // The next round starts from the tree with Lina in it; she is not added twice.
            Travora2DatabaseCreator creator(document->managedObjectContext());
            const QString copy = dir.filePath(u"onDevice2.sqlite"_s);
            ASSERT_TRUE(QFile::copy(*creator.generateSQLiteDatabaseForTravoraVersion(u"2.4"_s), copy));
            // Only a broken picture is logged this time, so the second round has a failure to show
            // but no person to add.
            CompanionStore(copy).logInsertedBrokenPicture(20);
            device->database = readFile(copy);
            continue;
        }
        // Reached only in the round that sends anyway.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !device->uploaded.isEmpty(); }, TestSupport::HangGuardMs));
        QFile captured(dir.filePath(u"anyway.sqlite"_s));
        ASSERT_TRUE(captured.open(QIODevice::WriteOnly));
        captured.write(device->uploaded);
        captured.close();
        // The failed picture does not keep the applied changes from reaching the device.
        EXPECT_EQ(CompanionStore(captured.fileName()).firstNames(), (QStringList{u"Anna"_s, u"Karl"_s, u"Lina"_s}));
    }
}

TEST_F(TravoraFixture, MisbehavingDevicesEndTheExchangeWithAMessage)
{
    // Shorter still than in SetUp, because the mute device is detected by nothing but the timeout.
    Travora2DevicePane::setTimeoutsForTesting(300, 300, 300);
    {
        Travora2DatabaseCreator creator(document->managedObjectContext());
        // A valid database without logged changes, so the misbehaviour is the one thing that can
        // go wrong.
        device->database = readFile(*creator.generateSQLiteDatabaseForTravoraVersion(u"2.4"_s));
    }
    const struct
    {
        FakeCompanionDevice::Misbehaviour misbehaviour;
        QString expected;
    } cases[] = {
        {FakeCompanionDevice::Misbehaviour::Mute, u"_TravoraDevicePane_Timeout"_s},
        {FakeCompanionDevice::Misbehaviour::UnsolicitedDatabase, u"_TravoraDevicePane_Unsolicited"_s},
        {FakeCompanionDevice::Misbehaviour::DropDuringFetch, u"_TravoraDevicePane_ConnectionLost"_s},
        {FakeCompanionDevice::Misbehaviour::HugeCommand, u"_Travora_ArchiveTooLarge"_s},
    };
    presenter.answer = [](const SyncUIRequest&) { return QVariant(0); };
    for (const auto& c : cases) {
        presenter.seen.clear();
        device->misbehaviour = c.misbehaviour;
        device->trees = {QStringLiteral("Familie Müller")};
        // Counted per case, to show that a broken exchange brings no person into the document.
        const qint64 persons = document->managedObjectContext()->countForFetchRequest(FetchRequest(u"Person"_s));
        Travora2DevicePane* pane = openDevicePane();
        QPointer<Travora2DevicePane> guard(pane);
        // Taken before the event loop runs again, as a failing exchange deletes the pane.
        const QString folder = pane->dataFolder();
        // These two spoil the fetch, which starts with send(). The other two already fail on the
        // first exchange, without any action by the user.
        if (c.misbehaviour == FakeCompanionDevice::Misbehaviour::DropDuringFetch
            || c.misbehaviour == FakeCompanionDevice::Misbehaviour::HugeCommand) {
            ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::ShowingDevice));
            pane->send();
        }
        // The pane closing itself marks the end of the exchange; the message has been recorded by
        // then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !guard; }, TestSupport::HangGuardMs)) << c.expected.toStdString();
        const QString expected = StringTables::localizedString(c.expected, u"Travora"_s, u"GenorraCore"_s);
        EXPECT_TRUE(messages().join(u"\n"_s).contains(expected)) << messages().join(u"\n"_s).toStdString();
        EXPECT_FALSE(QDir(folder).exists());
        EXPECT_EQ(document->managedObjectContext()->countForFetchRequest(FetchRequest(u"Person"_s)), persons);
        EXPECT_FALSE(device->commands.contains(u"WriteDatabase"_s));
    }
}

// Run in a child process by the send test: opens a received companion database and prints its persons.
TEST(CompanionStoreReader, run)
{
    const QString path = QString::fromLocal8Bit(qgetenv("GENORRA_COMPANION_STORE"));
    if (path.isEmpty())
        GTEST_SKIP() << "only run by TravoraFixture.SendAsksFirstThenStreamsTheTree";
    // SQLite keeps its side files under the database's name plus a suffix such as -wal. This is
    // checked before opening, since opening may create some.
    ASSERT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({QFileInfo(path).fileName() + u"-*"_s}), QStringList());
    // The parent looks for this text, so its form has to match the one in the send test.
    std::printf("NAMES %s\n", qPrintable(CompanionStore(path).firstNames().join(u',')));
}

// The device goes away while the tree is being built: the build finishes, then the drop is shown
// and nothing is sent or left behind.
TEST_F(TravoraFixture, ADropDuringTheBuildIsHandledAfterIt)
{
    // Large enough that the build reports progress, which lets the event loop see the drop.
    ManagedObjectContext* context = document->managedObjectContext();
    for (int i = 0; i < 3000; ++i)
        context->insertNewObjectForEntityForName(u"Person"_s)->setValue(QStringLiteral("P%1").arg(i), u"firstName"_s);
    context->processPendingChanges();
    // Without the save the document would count as edited, and Send would be disabled.
    ASSERT_TRUE(document->saveDocument());
    // A tree of another name, so send() goes straight to the build without fetching anything
    // first.
    device->trees = {u"Andere"_s};
    Travora2DevicePane* pane = openDevicePane();
    ASSERT_TRUE(waitFor(pane, Travora2DevicePane::State::ShowingDevice));
    QPointer<Travora2DevicePane> guard(pane);
    const QString folder = pane->dataFolder();
    presenter.answer = [](const SyncUIRequest&) { return QVariant(0); };
    // The device hangs up; the desktop has not seen it yet when the build starts.
    device->socket->disconnectFromHost();
    pane->send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard; }, TestSupport::HangGuardMs)) << messages().join(u'\n').toStdString();
    const QString lost = StringTables::localizedString(u"_TravoraDevicePane_ConnectionLost"_s, u"Travora"_s, u"GenorraCore"_s);
    EXPECT_TRUE(messages().join(u'\n').contains(lost)) << messages().join(u'\n').toStdString();
    EXPECT_FALSE(device->commands.contains(u"WriteDatabase"_s));
    // Neither the command nor a payload has arrived, so the upload was not even begun.
    EXPECT_TRUE(device->uploaded.isEmpty());
    EXPECT_FALSE(QDir(folder).exists());
}

// The person merge asks in the sync conflict window once the sync windows are registered.
TEST_F(TravoraFixture, PersonMergeQuestionsOpenTheMergeWindowNotTheSyncOne)
{
    ManagedObjectContext* context = document->managedObjectContext();
    // The cast gives null unless the entity is backed by the Person class, which the assertion
    // below catches.
    auto* stays = dynamic_cast<Person*>(context->insertNewObjectForEntityForName(u"Person"_s));
    auto* other = dynamic_cast<Person*>(context->insertNewObjectForEntityForName(u"Person"_s));
    ASSERT_TRUE(stays && other);
    stays->setValue(u"Anna"_s, u"firstName"_s);
    other->setValue(u"Anne"_s, u"firstName"_s);
    context->processPendingChanges();
    QCoreApplication::processEvents();
    int clicks = 0;
    // mergePerson() returns only after its questions are answered, so the clicks have to come from
    // a timer that fires while it waits.
    QTimer clicker;
    clicker.setInterval(20);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (auto* client = top->findChild<QPushButton*>(u"answerClient"_s); client && client->isVisible()) {
                    ++clicks;
                    client->click();
                    // One click per tick: a click may close the window, after which the remaining
                    // widgets of this loop could be gone.
                    return;
                }
    });
    clicker.start();
    MergePersonsController controller;
    QString error;
    ASSERT_TRUE(controller.mergePerson(stays, other, &error)) << error.toStdString();
    clicker.stop();
    // At least one click shows that a window did ask; the exact number depends on how many
    // questions the merge has.
    EXPECT_GE(clicks, 1);
    // The button picked the value of the second person: Anna becomes Anne on the person that
    // stays.
    EXPECT_EQ(stays->value(u"firstName"_s).toString(), u"Anne"_s);
    EXPECT_TRUE(other->isDeleted());
}
