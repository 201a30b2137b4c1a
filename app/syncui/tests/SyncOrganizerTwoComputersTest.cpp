/*
 * Runs real synchronisations between this process and a peer program, clicking through the
 * organizer window as a user would. The fixture builds two computers in one temporary folder, each
 * with a package path and identity files, and startLaptop() and openOrganizer() bring up the two
 * sides. Pairing and conflict windows open while a test is inside a wait, so timers or signals
 * click them. syncFromTheWindow() boils a run down to a string, and the tests then open the
 * packages to compare the names. The laptop has to be stopped before its package is read here.
 */
#include "SyncUITestSupport.h"
#include "TestSupport.h"

#include "syncui/SyncConflictGUIController.h"
#include "syncui/SyncOrganizerWindowController.h"
#include "syncui/SyncPairingWindow.h"
#include "syncui/SyncUIStrings.h"

#include "VTDevice.h"
#include "foundation/Paths.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "panes/PreferenceSavingArrayController.h"
#include "sync/SyncBonjourService.h"
#include "sync/SyncDatabaseMediator.h"
#include "sync/SyncDatabasesOrganizerMac.h"
#include "sync/SyncDatabasesOrganizerMacFileList.h"
#include "sync/SyncFraming.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using SyncUIStrings::syncText;

namespace {

// This process is the desk with the organizer window; the laptop is the sync test peer in a process of
// its own, with its own home, temporary folder and device, found through a shared discovery folder.
class OrganizerTwoComputers : public ::testing::Test
{
protected:
    // The identity files and the tmp folder are written before the roots are pointed at them. The
    // overrides are static and hold for this process only; the laptop learns its root from its
    // arguments.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        makeComputer(QStringLiteral("desk"), QStringLiteral("Desk"));
        makeComputer(QStringLiteral("laptop"), QStringLiteral("Laptop"));
        QDir().mkpath(root(QStringLiteral("desk")) + QStringLiteral("/tmp"));
        VTDevice::setSystemRootForTesting(root(QStringLiteral("desk")));
        Paths::setTemporaryRootForTesting(root(QStringLiteral("desk")) + QStringLiteral("/tmp"));
        // Shorter than the values TearDown() puts back (60 s, and 5 and 10), so a stuck run fails
        // sooner and the laptop is found faster.
        SyncDatabaseMediator::setTimeoutSecondsForTesting(20);
        SyncBonjourService::setQueryTimingForTesting(0.2, 5);
        // Removes a list left by an earlier run, so the desk knows only the package that
        // openOrganizer() adds.
        QFile::remove(SyncDatabasesOrganizerMacFileList::fileRefDictPath());
        m_deskPackage = root(QStringLiteral("desk")) + QStringLiteral("/Family.gnrpkg");
        m_laptopPackage = root(QStringLiteral("laptop")) + QStringLiteral("/Family.gnrpkg");
        // The desk starts with Anna and Carl. For the laptop only a path is set; its package comes
        // from an accepted import or from a test's own edit().
        edit(m_deskPackage, [](ManagedObjectContext* c) {
            for (const char* first : {"Anna", "Carl"}) {
                auto* p = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
                p->setFirstName(QString::fromLatin1(first));
            }
        });
    }
    // The laptop goes first, then the window controller, which was created with plain pointers to
    // the organizer, then the organizer. The pending deletions run while the test roots still
    // hold; only after that are the settings put back.
    void TearDown() override
    {
        stopLaptop();
        m_controller.reset();
        m_organizer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncDatabaseMediator::setTimeoutSecondsForTesting(60);
        SyncBonjourService::setQueryTimingForTesting(5, 10);
        VTDevice::setSystemRootForTesting({});
        Paths::setTemporaryRootForTesting({});
        QFile::remove(SyncDatabasesOrganizerMacFileList::fileRefDictPath());
    }

    QString root(const QString& computer) const { return m_dir.filePath(computer); }
    QString discovery() const { return m_dir.filePath(QStringLiteral("discovery")); }

    // Writes the two files that tell the computers apart: a random machine-id, and the name under
    // which the other side lists this one.
    void makeComputer(const QString& folder, const QString& name)
    {
        const QString etc = m_dir.filePath(folder + QStringLiteral("/etc"));
        QDir().mkpath(etc);
        QFile id(etc + QStringLiteral("/machine-id"));
        ASSERT_TRUE(id.open(QIODevice::WriteOnly));
        // 16 random bytes become the 32 hex digits of a machine-id; bounded(256) gives 0 to 255,
        // so a byte can take any value.
        QByteArray bytes(16, '\0');
        for (char& b : bytes)
            b = char(QRandomGenerator::global()->bounded(256));
        id.write(bytes.toHex() + '\n');
        QFile info(etc + QStringLiteral("/machine-info"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write("PRETTY_HOSTNAME=\"" + name.toUtf8() + "\"\n");
    }

    // Opens, changes, saves and closes the package in one go, so it is not held open when a
    // synchronisation needs it. open(), save() and close() return something that is true on
    // failure, hence ASSERT_FALSE. It also works on a path where nothing exists yet, which is how
    // SetUp() creates the desk's package. A failed assertion leaves this helper only, not the test
    // that called it.
    void edit(const QString& path, const std::function<void(ManagedObjectContext*)>& change)
    {
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        ASSERT_FALSE(controller.open());
        change(controller.managedObjectContext());
        ASSERT_FALSE(controller.save());
        ASSERT_FALSE(controller.close());
    }
    // Changes all persons with that first name; when none matches, nothing happens.
    static void rename(ManagedObjectContext* c, const QString& from, const QString& to)
    {
        for (ManagedObject* o : c->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            if (static_cast<Person*>(o)->firstName() == from)
                static_cast<Person*>(o)->setFirstName(to);
    }
    // The names come back sorted, as the order of a fetch is not fixed, so tests can compare them
    // with a plain list. A package that cannot be opened yields a marker that no expected list
    // contains, and the failure message then shows it.
    QStringList firstNames(const QString& path)
    {
        QStringList names;
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        if (controller.open())
            return {QStringLiteral("<not openable>")};
        for (ManagedObject* o : controller.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            names << static_cast<Person*>(o)->firstName();
        (void)controller.close();
        names.sort();
        return names;
    }

    // Without arguments the laptop allows pairing for 60 seconds and accepts an offered database
    // into m_laptopPackage. Arguments passed in replace just that part; the root, the discovery
    // folder and --exit-after-sync are given in both cases.
    void startLaptop(const QStringList& arguments = {})
    {
        m_laptop = std::make_unique<QProcess>();
        // Error output joins the normal output, so m_laptopOutput shows both in failure messages.
        m_laptop->setProcessChannelMode(QProcess::MergedChannels);
        const QStringList asked = arguments.isEmpty() ? QStringList{QStringLiteral("--allow-pairing"), QStringLiteral("60"),
                                                                    QStringLiteral("--accept"), m_laptopPackage}
                                                      : arguments;
        m_laptop->start(QStringLiteral(SYNC_PEER_PROGRAM),
                        QStringList{QStringLiteral("--root"), root(QStringLiteral("laptop")), QStringLiteral("--discovery"), discovery(),
                                    QStringLiteral("--exit-after-sync")}
                            + asked);
        ASSERT_TRUE(m_laptop->waitForStarted());
        // The output is appended before it is searched, because READY may arrive in two pieces.
        // The wait keeps the desk's events running meanwhile.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_laptopOutput.append(m_laptop->readAll()).contains("READY"); }, TestSupport::HangGuardMs));
    }
    // At once when `waitForItsEnd` is false: a laptop whose run was refused waits on.
    void stopLaptop(bool waitForItsEnd = true)
    {
        // Makes a second call harmless, such as the one from TearDown() after a test has stopped
        // the laptop itself.
        if (!m_laptop)
            return;
        // Gives the peer 15 seconds to end by itself, then kills it. waitForFinished() also
        // returns false for a process that has already ended, and kill() then does nothing.
        if (!waitForItsEnd || !m_laptop->waitForFinished(15000))
            m_laptop->kill();
        m_laptop->waitForFinished();
        // The last lines are read before the process object goes, as tests still search them after
        // the stop.
        m_laptopOutput.append(m_laptop->readAll());
        m_laptop.reset();
    }

    // The desk's sync stack as the application builds it, with the organizer window open.
    void openOrganizer()
    {
        // The database list comes first, because the GUI controller and the window receive only
        // plain pointers to it. The tests call this once and keep the desk running while the
        // laptop restarts, so what the desk learned by pairing stays with its service.
        m_databases = std::make_shared<SyncDatabasesOrganizerMac>();
        m_databases->addPathForSyncDatabaseManager(m_deskPackage);
        // Discovery uses the same folder that startLaptop() passes with --discovery; that is how
        // the two processes find each other.
        auto service = std::make_shared<SyncBonjourService>(std::make_unique<SyncLoopbackDiscovery>(discovery()),
                                                            std::make_shared<MemorySecretStore>(), QHostAddress::LocalHost);
        m_gui = std::make_shared<SyncGUIControllerMac>();
        m_gui->setMacDatabasesOrganizer(m_databases.get());
        m_organizer = std::make_unique<SyncOrganizer>(m_databases, service, m_gui);
        // A service that could not start reports its identity error here, instead of a laptop that
        // never comes online later.
        ASSERT_TRUE(service->isClientRunning()) << service->identityError().toStdString();
        m_controller = SyncOrganizerWindowController::create(m_organizer.get(), m_gui.get(), m_databases.get());
        ASSERT_TRUE(m_controller);
        m_controller->window()->resize(760, 520);
        m_controller->window()->show();
        m_controller->updateDatabasesList();
    }

    // The row in the order shown in the table, which is what setSelectionIndexes() needs; the
    // first match wins, and -1 means no match.
    int rowOf(PreferenceSavingArrayController* rows, const QString& key, const QString& value) const
    {
        const QVariantList objects = rows->arrangedObjects();
        for (int i = 0; i < objects.size(); ++i)
            if (objects[i].toMap().value(key).toString() == value)
                return i;
        return -1;
    }
    // The name alone is not enough, since a known laptop may also be listed while offline. It
    // counts only when it is not marked offline and has a service to connect to.
    bool laptopOnline() const
    {
        for (const QVariantMap& device : m_controller->allDevicesArray())
            if (device.value(QStringLiteral("deviceName")) == QStringLiteral("Laptop") && !device.value(QStringLiteral("isOfflineDevice")).toBool()
                && device.value(QStringLiteral("netService")).isValid())
                return true;
        return false;
    }
    void selectFamilyAndLaptop()
    {
        // Rows are looked up anew on each call, because they can move between two runs when
        // devices come and go.
        m_controller->databasesArrayController()->setSelectionIndexes(
            {rowOf(m_controller->databasesArrayController(), QStringLiteral("name"), QStringLiteral("Family"))});
        m_controller->devicesArrayController()->setSelectionIndexes(
            {rowOf(m_controller->devicesArrayController(), QStringLiteral("deviceName"), QStringLiteral("Laptop"))});
        // Called by hand once both selections are set, so the window acts on the finished pair and
        // not on half of it.
        m_controller->tableViewSelectionDidChange(false);
    }
    QPushButton* syncButton() const { return m_controller->window()->findChild<QPushButton*>(QStringLiteral("syncButton")); }

    // Clicks the sync button and waits for the end of the synchronisation; then the alert shown tells
    // how it went ("success …", "error …", "no alert", or "timed out" when it does not end).
    QString syncFromTheWindow(ScriptedPresenter& presenter)
    {
        // Alerts of earlier runs stay in `seen`; only those from this index on belong to this run.
        const size_t before = presenter.seen.size();
        syncButton()->click();
        // isSyncInProgress() is false before the start as well as after the end. The wait may stop
        // only once it has been true, or it would end right after the click.
        bool started = false;
        bool statusShot = false;
        const bool ended = QTest::qWaitFor([&] {
            started = started || m_organizer->isSyncInProgress();
            // The status window and its bar come and go during the run, so both are checked at
            // each poll. One picture is taken, at the first progress above zero.
            if (!statusShot && m_gui->syncStatusWindow() && m_gui->progressIndicator() && m_gui->progressIndicator()->value() > 0) {
                saveArtifact(m_gui->syncStatusWindow(), QStringLiteral("sync-two-computers-status"));
                statusShot = true;
            }
            return started && !m_organizer->isSyncInProgress();
        }, 90000);
        // The alert with the outcome may follow the end of the run, so it gets another 300 ms.
        QTest::qWait(300);
        progressSeen = progressSeen || statusShot;
        // `ended` needs `started`, so a failed wait means either a run that never began or one
        // that did not finish within 90 seconds.
        if (!ended)
            return started ? QStringLiteral("timed out") : QStringLiteral("not started");
        for (size_t i = before; i < presenter.seen.size(); ++i) {
            const SyncUIRequest& r = presenter.seen[i].request;
            if (r.message == syncText("_SYNC_SUCCESSFUL"))
                return QStringLiteral("success ") + r.informative;
            // An alert with at most one button only informs, so it counts as the error. One with
            // two buttons is a question, answered on the way, and is skipped.
            if (r.kind == SyncUIRequest::Kind::Alert && r.buttons.size() <= 1)
                return QStringLiteral("error ") + r.message + QLatin1Char(' ') + r.informative;
        }
        return started ? QStringLiteral("no alert") : QStringLiteral("not started");
    }

    // Declared first and so destroyed last: the folder is still there while the other members are
    // torn down.
    QTemporaryDir m_dir;
    QString m_deskPackage;
    QString m_laptopPackage;
    std::unique_ptr<QProcess> m_laptop;
    // Grows over several reads and also across restarts of the laptop, until a test clears it.
    QByteArray m_laptopOutput;
    std::shared_ptr<SyncDatabasesOrganizerMac> m_databases;
    std::shared_ptr<SyncGUIControllerMac> m_gui;
    std::unique_ptr<SyncOrganizer> m_organizer;
    std::unique_ptr<SyncOrganizerWindowController> m_controller;
    // Set once a run showed a value above zero, and kept for later runs.
    bool progressSeen = false;
};

// Two runs with the same desk: the first pairs and hands over the whole database, the second must
// skip the pairing and settle a conflict instead.
TEST_F(OrganizerTwoComputers, SyncStartedFromTheWindowPairsByConfirmedCodeAndSettlesAConflict)
{
    ScriptedPresenter presenter;
    presenter.answer = [](const SyncUIRequest&) { return QVariant(0); };
    // The user compares the code with the laptop's screen and clicks Pair.
    QStringList confirmedCodes;
    QTimer pairer;
    // The pairing window opens while syncFromTheWindow() is waiting, so it has to be clicked from
    // a timer that runs inside that wait.
    pairer.setInterval(50);
    QObject::connect(&pairer, &QTimer::timeout, [&] {
        // The timer starts before openOrganizer(), when m_gui is still null.
        SyncPairingWindow* window = m_gui ? m_gui->pairingWindow() : nullptr;
        // Pair is visible only once there is a code, and disabled after the click. Later ticks
        // therefore leave it alone, and one pairing adds one code.
        if (!window || !window->isVisible() || !window->pairButton()->isVisible() || !window->pairButton()->isEnabled())
            return;
        // Read before the click, which may change what the window shows.
        confirmedCodes << window->code();
        saveArtifact(window, QStringLiteral("sync-two-computers-pairing"));
        QTest::mouseClick(window->pairButton(), Qt::LeftButton);
    });
    pairer.start();
    startLaptop();
    openOrganizer();
    ASSERT_TRUE(QTest::qWaitFor([this] { return laptopOnline(); }, TestSupport::HangGuardMs)) << m_laptopOutput.toStdString();
    selectFamilyAndLaptop();
    ASSERT_TRUE(syncButton() && syncButton()->isEnabled());

    // First contact: both screens show the code and both users confirm; the laptop takes the database as new.
    const QString first = syncFromTheWindow(presenter);
    // Ends the peer before its package is opened below, and collects the output that the next
    // checks search.
    stopLaptop();
    ASSERT_TRUE(first.startsWith(QStringLiteral("success"))) << first.toStdString() << "\n" << m_laptopOutput.toStdString();
    ASSERT_EQ(confirmedCodes.size(), 1);
    // The laptop prints the code it shows. With 123456 confirmed here, "CODE 123456 for Desk
    // (answering)" must be found, so both sides had the same one.
    EXPECT_TRUE(m_laptopOutput.contains("CODE " + confirmedCodes[0].toUtf8() + " for Desk (answering)")) << m_laptopOutput.toStdString();
    EXPECT_TRUE(progressSeen);
    EXPECT_EQ(firstNames(m_laptopPackage), (QStringList{QStringLiteral("Anna"), QStringLiteral("Carl")}));

    // Both edit Anna; the conflict window opens and the user clicks "Client".
    edit(m_deskPackage, [](ManagedObjectContext* c) { rename(c, QStringLiteral("Anna"), QStringLiteral("Annie")); });
    edit(m_laptopPackage, [](ManagedObjectContext* c) { rename(c, QStringLiteral("Anna"), QStringLiteral("Anne")); });
    // The old READY would otherwise satisfy the next startLaptop() before the new process is up.
    m_laptopOutput.clear();
    startLaptop();
    ASSERT_TRUE(QTest::qWaitFor([this] { return laptopOnline(); }, TestSupport::HangGuardMs)) << m_laptopOutput.toStdString();
    // Once the paired laptop has told its device ID, it is listed once: online, and linked.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_controller->allDevicesArray().size() == 1; }, TestSupport::HangGuardMs))
        << m_controller->allDevicesArray().size();
    selectFamilyAndLaptop();
    QTest::qWait(200); // arrows of the earlier selection fade out
    saveArtifact(m_controller->window(), QStringLiteral("sync-two-computers-organizer"));
    // Asserted, because front() below needs an element.
    ASSERT_EQ(m_controller->linkedDevices()->connectionsToDraw().size(), 1u);
    EXPECT_EQ(m_controller->linkedDevices()->connectionsToDraw().front()->type, 3) << "database and laptop are linked";

    int clicks = 0;
    QTimer clicker;
    clicker.setInterval(50);
    // Clicks "Client" whenever a conflict window is visible. The window may still be there at the
    // next tick, so the check below asks for at least one click, not exactly one.
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        SyncConflictGUIController* conflict = m_gui->conflictGUIController();
        if (!conflict || !conflict->conflictWindow() || !conflict->conflictWindow()->isVisible())
            return;
        if (clicks == 0)
            saveArtifact(conflict->conflictWindow(), QStringLiteral("sync-two-computers-conflict"));
        ++clicks;
        QTest::mouseClick(conflict->clientButton(), Qt::LeftButton);
    });
    // Runs only around the second synchronisation, where the conflict is expected.
    clicker.start();
    const QString second = syncFromTheWindow(presenter);
    clicker.stop();
    stopLaptop();
    ASSERT_TRUE(second.startsWith(QStringLiteral("success"))) << second.toStdString() << "\n" << m_laptopOutput.toStdString();
    // The pairing timer is still running, so another question would have been confirmed and
    // counted here.
    EXPECT_EQ(confirmedCodes.size(), 1) << "paired computers are not asked again";
    EXPECT_GE(clicks, 1);
    // "Client" takes the laptop's Anne over the desk's Annie on both sides; Carl was not touched
    // and stays.
    const QStringList expected{QStringLiteral("Anne"), QStringLiteral("Carl")};
    EXPECT_EQ(firstNames(m_deskPackage), expected);
    EXPECT_EQ(firstNames(m_laptopPackage), expected);
}

// The roles are turned round: the laptop starts the synchronisation and the desk offers pairing,
// picks the request and receives the database.
TEST_F(OrganizerTwoComputers, PairingAnsweredHereWithTheRequestPickedTheMomentItIsListed)
{
    // Creates the laptop's package with a name the desk does not have, so the received data can be
    // recognised.
    edit(m_laptopPackage, [](ManagedObjectContext* c) {
        static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")))->setFirstName(QStringLiteral("Lena"));
    });
    const QString received = root(QStringLiteral("desk")) + QStringLiteral("/Received.gnrpkg");
    ScriptedPresenter presenter;
    // Accepts the import and gives the save panel a new path, so the desk's own Family package is
    // not written over.
    presenter.answer = [&](const SyncUIRequest& request) {
        return request.kind == SyncUIRequest::Kind::SavePanel ? QVariant(received) : QVariant(0);
    };
    openOrganizer();
    // The offer is opened before the laptop starts, so its request finds a window that can list
    // it.
    ASSERT_TRUE(m_organizer->allowPairing());
    SyncPairingWindow* window = m_gui->pairingWindow();
    ASSERT_TRUE(window && window->isVisible());
    // The user picks the laptop as soon as it is listed, then compares the code and clicks Pair.
    int picked = 0;
    // The signal comes while the list is still being filled. The zero timer puts the pick off
    // until that is done, yet before a user could react. `window` is the context of both, so
    // neither runs after it is deleted.
    QObject::connect(window->requestsList()->model(), &QAbstractItemModel::rowsInserted, window, [&] {
        QTimer::singleShot(0, window, [&] {
            QTreeWidget* list = window->requestsList();
            if (list->topLevelItemCount() == 0 || !window->chooseButton()->isVisible())
                return;
            list->setCurrentItem(list->topLevelItem(0));
            // Counted only when the click can have an effect; `picked` must be 1 at the end, so a
            // later change to the list may not lead to a second pick.
            if (window->chooseButton()->isEnabled()) {
                ++picked;
                QTest::mouseClick(window->chooseButton(), Qt::LeftButton);
            }
        });
    });
    QTimer pairer;
    pairer.setInterval(20);
    QObject::connect(&pairer, &QTimer::timeout, [&] {
        SyncPairingWindow* w = m_gui->pairingWindow();
        if (w && w->isVisible() && w->pairButton()->isVisible() && w->pairButton()->isEnabled())
            QTest::mouseClick(w->pairButton(), Qt::LeftButton);
    });
    pairer.start();
    // These arguments replace the defaults, so this laptop neither offers pairing nor accepts a
    // database; it sends its package to the desk.
    startLaptop({QStringLiteral("--package"), m_laptopPackage, QStringLiteral("--sync-with"), QStringLiteral("Desk")});
    // Waits for a result of either kind. A failed run then stops the wait at once, and the check
    // for success prints what the laptop said.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_laptopOutput.append(m_laptop->readAll()).contains("RESULT"); }, 90000))
        << m_laptopOutput.toStdString();
    stopLaptop();
    EXPECT_EQ(picked, 1);
    EXPECT_TRUE(m_laptopOutput.contains("RESULT success")) << m_laptopOutput.toStdString();
    // The desk may still be finishing after the laptop has reported, and its package is opened
    // next.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_organizer->isSyncInProgress(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(firstNames(received), QStringList{QStringLiteral("Lena")});
}

// After a normal first pairing the laptop returns with a new certificate. The desk must refuse it
// and say why, and must not report a cancel.
TEST_F(OrganizerTwoComputers, AComputerKnownWithAnotherCertificateIsRefusedWithTheReasonNotAsCancelled)
{
    ScriptedPresenter presenter;
    presenter.answer = [](const SyncUIRequest&) { return QVariant(0); };
    QTimer pairer;
    pairer.setInterval(50);
    // Confirms any pairing question that appears, so the second run cannot fail merely because
    // nobody answered.
    QObject::connect(&pairer, &QTimer::timeout, [&] {
        SyncPairingWindow* window = m_gui ? m_gui->pairingWindow() : nullptr;
        if (window && window->isVisible() && window->pairButton()->isVisible() && window->pairButton()->isEnabled())
            QTest::mouseClick(window->pairButton(), Qt::LeftButton);
    });
    pairer.start();
    startLaptop();
    openOrganizer();
    ASSERT_TRUE(QTest::qWaitFor([this] { return laptopOnline(); }, TestSupport::HangGuardMs)) << m_laptopOutput.toStdString();
    selectFamilyAndLaptop();
    // The desk has to know the laptop's first certificate before a different one can be noticed.
    const QString first = syncFromTheWindow(presenter);
    stopLaptop();
    ASSERT_TRUE(first.startsWith(QStringLiteral("success"))) << first.toStdString() << "\n" << m_laptopOutput.toStdString();

    // The laptop is set up again: same computer, new certificate, no pairings.
    for (const QString& gone : {QStringLiteral("/keyring"), QStringLiteral("/data"), QStringLiteral("/config")})
        ASSERT_TRUE(QDir(root(QStringLiteral("laptop")) + gone).removeRecursively());
    // The etc folder was kept, with the machine-id and name from makeComputer(), so the desk still
    // takes this for the same computer. The output is emptied, as the READY of the first start
    // would end the next wait too early.
    m_laptopOutput.clear();
    startLaptop();
    ASSERT_TRUE(QTest::qWaitFor([this] { return laptopOnline(); }, TestSupport::HangGuardMs)) << m_laptopOutput.toStdString();
    selectFamilyAndLaptop();
    // The alerts of the successful first run are left out of the search below.
    const size_t before = presenter.seen.size();
    const QString second = syncFromTheWindow(presenter);
    stopLaptop(false);
    // Messages and details of all new requests are joined, as the reason may stand in either and
    // need not be in the first alert.
    QStringList shown;
    for (size_t i = before; i < presenter.seen.size(); ++i)
        shown << presenter.seen[i].request.message + QLatin1Char(' ') + presenter.seen[i].request.informative;
    const QString joined = shown.join(QLatin1Char('\n'));
    EXPECT_TRUE(joined.contains(QStringLiteral("another certificate"))) << joined.toStdString() << "\n" << m_laptopOutput.toStdString();
    EXPECT_FALSE(joined.contains(SyncFraming::localizedSyncText(QStringLiteral("_SYNC_CANCELED")))) << joined.toStdString();
    // The refused run must leave the desk's data as it was.
    EXPECT_EQ(firstNames(m_deskPackage), (QStringList{QStringLiteral("Anna"), QStringLiteral("Carl")}));
}

} // namespace
