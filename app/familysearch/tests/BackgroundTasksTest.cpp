/*
 * Exercises the tasks that check linked persons for updates and further information and match
 * unlinked ones, along with the coordinator that starts, paces and stops them. The fixture swaps
 * the clock for m_now and the timer for the list m_timers, so a scheduled check waits until the
 * test fires it. A typical test inserts persons, gives the fake service its records, starts a task
 * and calls step(), which fires the check and waits for the job to end. Results are then read from
 * the task, and the notifications it posted from m_posted. The context must process its pending
 * changes before a task can be expected to know of an edit.
 */
#include "FamilySearchTestSupport.h"
#include "TestSupport.h"

#include "familysearch/FamilySearchBackgroundTasks.h"
#include "familysearch/FamilySearchPersonReadJobs.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Tests address these by index: 0 is the update check, 1 the further information check, 2 the
// matching. The coordinator is expected to start its tasks in the same order.
const char* const kSwitches[] = {"familySearchStartBackgroundTaskCheckUpdate", "familySearchStartBackgroundTaskCheckFurtherInfo",
                                 "familySearchStartBackgroundTaskMatch"};

// Uses budget units without sending anything.
class UsageJob : public BaseFamilySearchJob
{
public:
    // Together with usage this is all the budget accounting asks of the job; it is charged by hand
    // and not queued.
    QString type;
    int usage = 1;
    QString jobTypeIdentifierForContingents() const override { return type; }
    int contingentUsage() const override { return usage; }
};

// A task that only counts its steps.
class CountingTask : public BaseFamilySearchBackgroundTask
{
public:
    using BaseFamilySearchBackgroundTask::BaseFamilySearchBackgroundTask;
    // Counts the actions performed. A check that finds too little budget left shows up as an
    // unchanged count.
    int steps = 0;
    void performAction() override { ++steps; }
    // The same type that use() charges by default, so units used up there slow this task down.
    QString jobContingentUsageType() const override { return QStringLiteral("read"); }
};

// Holds the package, the coordinator and the replaced clock and timer. Tests that need a task of
// their own put it on the stack, so it is gone before TearDown resets the coordinator.
class BackgroundTasksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.start());
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("tasks.gnrpkg"))));
        ASSERT_FALSE(m_package->open());
        UserDefaults& d = UserDefaults::standardUserDefaults();
        // Stored defaults outlast a single test, so the starting state is written out each time:
        // all tasks off, all three kinds of further information on.
        for (const char* key : kSwitches)
            d.setBool(false, QString::fromLatin1(key));
        for (const char* key : {FamilySearchCheckForFurtherInformationBackgroundTask::EventsKey,
                                FamilySearchCheckForFurtherInformationBackgroundTask::ParentsKey,
                                FamilySearchCheckForFurtherInformationBackgroundTask::OwnFamiliesKey})
            d.setBool(true, QString::fromLatin1(key));
        // A fixed moment; it moves on only when fire() adds to it.
        m_now = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
        FamilySearchCoordinatorSeams seams = seamsFor(m_fake.baseURL());
        seams.clock = [this] { return m_now; };
        // Records the request instead of starting a timer. Tests can check the delay and decide
        // themselves when the action runs.
        seams.singleShot = [this](int ms, QObject* context, std::function<void()> action) {
            m_timers.append({ms, QPointer<QObject>(context), std::move(action)});
        };
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seams);
        m_coordinator->setManagedObjectContext(context());
        // Lets a batch carry up to 20 ids, the size the update test counts with.
        m_coordinator->setRestrictionsForTesting({{QStringLiteral("person.max.ids"), QStringLiteral("20")}});
        m_names << QStringLiteral("FamilySearchBackgroundTaskDidStart") << QStringLiteral("FamilySearchBackgroundTaskDidStop")
                << QStringLiteral("FamilySearchBackgroundTaskDidFinish") << QStringLiteral("FamilySearchBackgroundTaskDidUpdateResults")
                << QStringLiteral("FamilySearchBackgroundTaskConfigurationChanged");
        for (const QString& name : std::as_const(m_names))
            m_observers.push_back(NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const Notification& n) {
                // The common prefix is cut off, so "FamilySearchBackgroundTaskDidStart" is
                // recorded as "DidStart". The observers accept any sender, so tasks and
                // coordinator end up in one list in the order of posting.
                m_posted.append(n.name.mid(int(strlen("FamilySearchBackgroundTask"))));
            }));
    }
    void TearDown() override
    {
        // The observers go first, because destroying the coordinator can still post a stop for a
        // running task.
        m_observers.clear();
        m_coordinator.reset();
        m_package.reset();
        Paths::setTemporaryRootForTesting({});
    }
    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    // The version is set just for linked persons. Its default equals the one in online(), so a
    // pair made with defaults has nothing to report as an update.
    Person* person(const QString& first, const QString& online = {}, const QString& version = QStringLiteral("1"))
    {
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        p->setFirstName(first);
        p->setLastName(QStringLiteral("Berg"));
        if (!online.isEmpty()) {
            p->setFamilySearchID(online);
            p->setFamilySearchVersion(version);
        }
        return p;
    }
    void online(const QString& id, const QString& version = QStringLiteral("1"), const QList<FakeOnlinePerson::Event>& events = {},
                const QList<QStringList>& parents = {})
    {
        FakeOnlinePerson p;
        p.id = id;
        p.version = version;
        p.events = events;
        p.parents = parents;
        m_fake.addPerson(p);
    }
    void use(int units, const QString& type = QStringLiteral("read"))
    {
        // The job lives on the stack and is handed over only to have its units counted; no request
        // is sent.
        UsageJob job;
        job.type = type;
        job.usage = units;
        m_coordinator->handleContingentsForJob(&job);
    }
    // Fires the pending checks once (the clock moves on a minute so budgets refill).
    void fire()
    {
        // One second more than a minute, so units used before the call no longer weigh on the
        // budget.
        m_now = m_now.addSecs(61);
        // The list is emptied before the actions run, because they schedule their next check into
        // it. Those new entries wait for the following call and do not run in this one.
        const auto timers = std::exchange(m_timers, {});
        for (const auto& t : timers) {
            // The pointer turns null when the context object is destroyed, so an action belonging
            // to a task that is gone is skipped.
            if (t.context)
                t.action();
        }
    }
    // One step of a batch or match task: fire, then wait until its job is done.
    void step(const std::function<bool()>& busy)
    {
        fire();
        // If the check started no job, busy() is false at once and the wait ends immediately.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, TestSupport::HangGuardMs));
        // Edits made while the job ran are delivered before the test looks at the results.
        context()->processPendingChanges();
    }
    QList<QStringList> batchesAsked() const
    {
        QList<QStringList> batches;
        for (const auto& r : m_fake.requests()) {
            // The prefix is 22 characters long, so "/familytree/v2/person/U1,U2" becomes the batch
            // U1, U2. Other requests are left out.
            if (r.path.startsWith(QLatin1String("/familytree/v2/person/")))
                batches.append(r.path.mid(22).split(QLatin1Char(',')));
        }
        return batches;
    }

    // One recorded call of the timer seam: the delay asked for, the object it depends on and the
    // action.
    struct Timer
    {
        int ms;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    FakeFamilySearchService m_fake;
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    std::unique_ptr<FamilySearchCoordinator> m_coordinator;
    QDateTime m_now;
    QList<Timer> m_timers;
    QStringList m_names;
    QStringList m_posted;
    // Declared last and therefore destroyed first, so no callback can reach a list that is already
    // gone.
    std::vector<ObserverToken> m_observers;
};

} // namespace

// Checks delays and steps at several fill levels of the budget, and that repeated starts and stops
// have no further effect.
TEST_F(BackgroundTasksTest, PacingFollowsTheBudgetLeft)
{
    struct Case
    {
        int left;
        int firstDelay;
        int steps;
        int nextDelay;
    };
    // The less is left, the longer the wait. With 3 units left the check still acts, after 30
    // seconds; with 2 or fewer it takes no step and looks again after a minute. The last row
    // stands for a budget already overdrawn.
    const Case cases[] = {{20, 3000, 1, 3000}, {6, 12000, 1, 12000}, {3, 30000, 1, 30000}, {2, 60000, 0, 60000},
                          {0, 60000, 0, 60000}, {-4, 60000, 0, 60000}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.left);
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, FamilySearchCoordinatorSeams{});
        FamilySearchCoordinatorSeams seams = seamsFor(m_fake.baseURL());
        seams.clock = [this] { return m_now; };
        seams.singleShot = [this](int ms, QObject* context, std::function<void()> action) {
            m_timers.append({ms, QPointer<QObject>(context), std::move(action)});
        };
        // Each case gets a new coordinator, so units used in the case before are not carried over.
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seams);
        // Leftover entries would spoil the count of exactly one timer below.
        m_timers.clear();
        // The cases count from 20 units: 6 left means 14 are used, and -4 left means 24 are used.
        use(20 - test.left);
        CountingTask task(m_coordinator.get());
        m_posted.clear();
        task.start();
        task.start(); // running already: nothing more
        // Starting only schedules the first check and does not act at once. The second start must
        // not add another timer.
        ASSERT_EQ(m_timers.size(), 1);
        EXPECT_EQ(m_timers.first().ms, test.firstDelay);
        EXPECT_EQ(m_posted, QStringList{QStringLiteral("DidStart")});
        // The check runs within the same minute: the budget is as it was.
        const auto timer = m_timers.takeFirst();
        // Called directly because fire() would first move the clock on by 61 seconds and refill
        // the budget.
        timer.action();
        EXPECT_EQ(task.steps, test.steps);
        ASSERT_EQ(m_timers.size(), 1);
        // The counting task uses no units, so the next delay equals the first.
        EXPECT_EQ(m_timers.first().ms, test.nextDelay);
        task.stop();
        task.stop();
        // Each notification appears once although start and stop were both called twice.
        EXPECT_EQ(m_posted, QStringList({QStringLiteral("DidStart"), QStringLiteral("DidStop")}));
        // A stopped task ignores its old timer.
        m_timers.first().action();
        // The action is called by hand here, so the task itself must notice that it was stopped.
        EXPECT_EQ(task.steps, test.steps);
    }
}

// A switch has an effect on tasks just while a session exists, but its change is announced either
// way.
TEST_F(BackgroundTasksTest, SwitchesStartAndStopTasksOnlyWhileLoggedIn)
{
    UserDefaults& d = UserDefaults::standardUserDefaults();
    for (const char* key : kSwitches)
        d.setBool(true, QString::fromLatin1(key));
    // Turning the switches on has posted notifications already; they are not part of what is
    // counted next.
    m_posted.clear();
    // Logged out: nothing starts, the change is announced all the same.
    d.setBool(false, QString::fromLatin1(kSwitches[0]));
    d.setBool(true, QString::fromLatin1(kSwitches[0]));
    EXPECT_TRUE(m_coordinator->allBackgroundTasks().isEmpty());
    // One entry for turning the switch off and one for turning it on again, with no start among
    // them.
    EXPECT_EQ(m_posted, QStringList(2, QStringLiteral("ConfigurationChanged")));

    m_coordinator->setSession(QStringLiteral("AT"), QStringLiteral("AS"));
    m_coordinator->checkForBackgroundTasksToStartOrStop();
    const auto tasks = m_coordinator->allBackgroundTasks();
    // One task for each switch, in the order of kSwitches.
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_TRUE(dynamic_cast<FamilySearchCheckForPersonUpdatesBackgroundTask*>(tasks.at(0)));
    EXPECT_TRUE(dynamic_cast<FamilySearchCheckForFurtherInformationBackgroundTask*>(tasks.at(1)));
    EXPECT_TRUE(dynamic_cast<FamilySearchMatchPersonsBackgroundTask*>(tasks.at(2)));
    EXPECT_FALSE(tasks.at(0)->isStopped());

    m_posted.clear();
    d.setBool(false, QString::fromLatin1(kSwitches[0]));
    // All of this happens inside the setBool() call: the task is stopped first and the change of
    // configuration announced afterwards.
    EXPECT_EQ(m_posted, QStringList({QStringLiteral("DidStop"), QStringLiteral("ConfigurationChanged")}));
    EXPECT_EQ(m_coordinator->allBackgroundTasks().size(), 2);
    d.setBool(true, QString::fromLatin1(kSwitches[0]));
    ASSERT_EQ(m_coordinator->allBackgroundTasks().size(), 3);
    // Switching on again makes a new task at the end of the list; it does not return to its old
    // first place.
    EXPECT_TRUE(dynamic_cast<FamilySearchCheckForPersonUpdatesBackgroundTask*>(m_coordinator->allBackgroundTasks().last()));
    EXPECT_EQ(m_coordinator->totalNumberOfResultsFromBackgroundTasks(), 0);
}

TEST_F(BackgroundTasksTest, UpdateCheckReadsBatchesFromTheEndAndReportsOtherVersions)
{
    QList<Person*> persons;
    for (int i = 1; i <= 45; ++i) {
        const QString id = QStringLiteral("U%1").arg(i);
        // U7 alone has a newer version online, so it is the one person the check may report.
        online(id, i == 7 ? QStringLiteral("2") : QStringLiteral("1"));
        persons.append(person(QStringLiteral("P%1").arg(i), id));
    }
    m_fake.setOmittedIds({QStringLiteral("U9")});
    // Has no online id and must not be counted: the total is 45, not 46.
    person(QStringLiteral("Unlinked"));
    ASSERT_FALSE(m_package->save()); // later edits are updates of stored persons

    FamilySearchCheckForPersonUpdatesBackgroundTask task(m_coordinator.get());
    task.start();
    EXPECT_EQ(task.totalNumberOfTasks(), 45);
    step([&] { return task.isReading(); });
    // One full batch of 20 is done and 25 persons are left.
    EXPECT_EQ(task.completedNumberOfTasks(), 20);
    // A person of the next batch deleted while it is read is not reported.
    fire();
    // The preceding fire() has sent the request, but the event loop has not run since, so the
    // deletion happens while the answer is still on its way. That is why step() is not used here.
    context()->deleteObject(persons.at(8)); // U9, which the service leaves out
    context()->processPendingChanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !task.isReading(); }, TestSupport::HangGuardMs));
    step([&] { return task.isReading(); });
    const auto batches = batchesAsked();
    // 45 persons in batches of at most 20 make 20, 20 and 5.
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches.at(0).size(), 20);
    EXPECT_EQ(batches.at(1).size(), 20);
    EXPECT_EQ(batches.at(2).size(), 5);
    // Index 6 is U7, whose stored version 1 differs from the online version 2.
    EXPECT_EQ(task.allUpdatedPersons(), QList<Person*>{persons.at(6)});
    m_posted.clear();
    fire();
    EXPECT_TRUE(task.isStopped());
    // The end is noticed at the check after the last batch, when nobody is left. The task
    // announces that it finished before it announces that it stopped.
    EXPECT_EQ(m_posted, QStringList({QStringLiteral("DidFinish"), QStringLiteral("DidStop")}));

    // Storing the new version edits the person: it leaves the results and is checked again.
    persons.at(6)->setFamilySearchVersion(QStringLiteral("2"));
    context()->processPendingChanges();
    EXPECT_TRUE(task.allUpdatedPersons().isEmpty());
    // The edit alone wakes the finished task; nobody calls start() again.
    EXPECT_FALSE(task.isStopped());
    EXPECT_EQ(task.remainingCount(), 1);
    step([&] { return task.isReading(); });
    // The stored version is now 2 like the online one, so the second reading finds no difference.
    EXPECT_TRUE(task.allUpdatedPersons().isEmpty());

    // Unlinking a waiting person keeps the total, deleting one lowers it.
    task.stop();
    const int waiting = task.remainingCount();
    persons.at(0)->setFamilySearchVersion(QStringLiteral("5"));
    persons.at(1)->setFamilySearchVersion(QStringLiteral("5"));
    context()->processPendingChanges();
    // Both edited persons are queued again, even though the task had been stopped by hand.
    EXPECT_EQ(task.remainingCount(), waiting + 2);
    EXPECT_EQ(task.totalNumberOfTasks(), waiting + 2); // the restart counts the waiting persons
    persons.at(0)->setFamilySearchID(QString());
    context()->deleteObject(persons.at(1));
    context()->processPendingChanges();
    EXPECT_EQ(task.remainingCount(), waiting);
    // Two persons were added. The unlinked one leaves the queue but stays in the total; the
    // deleted one leaves both. So the total ends one above the count of waiting persons.
    EXPECT_EQ(task.totalNumberOfTasks(), waiting + 1);
}

TEST_F(BackgroundTasksTest, AFailedBatchLogsOnlineIdsAndUnreadLimitsReadOneAtATime)
{
    // Without a known limit the task falls back to one id per request, so two persons need two
    // steps.
    m_coordinator->setRestrictionsForTesting({});
    for (int i = 1; i <= 2; ++i) {
        online(QStringLiteral("U%1").arg(i));
        // The first name serves as a marker: if it turned up in the log, a person's name would
        // have been written there.
        person(QStringLiteral("Secret%1").arg(i), QStringLiteral("U%1").arg(i));
    }
    context()->processPendingChanges();
    QStringList log;
    // A message handler is a plain function pointer, so the lambda cannot capture the local list
    // and reaches it through this static pointer instead.
    static QStringList* s_log = nullptr;
    s_log = &log;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (s_log)
            s_log->append(m);
    });
    FamilySearchCheckForPersonUpdatesBackgroundTask task(m_coordinator.get());
    task.start();
    // The fault is set for one request, so the first batch fails and the second is answered as
    // usual.
    m_fake.setFault(FakeFamilySearchService::Fault::Status404, 1);
    step([&] { return task.isReading(); });
    step([&] { return task.isReading(); });
    qInstallMessageHandler(previous);
    // Cleared after the old handler is back, so the static pointer does not outlive the list it
    // points to.
    s_log = nullptr;
    // The failure does not end the task: the second batch is still requested.
    EXPECT_EQ(batchesAsked().size(), 2);
    EXPECT_EQ(batchesAsked().first().size(), 1);
    const QStringList failures = log.filter(QStringLiteral("Check Update Failed"));
    ASSERT_EQ(failures.size(), 1);
    // U2 was created last and is read first, because the batches are taken from the end.
    EXPECT_TRUE(failures.first().contains(QLatin1String("U2")));
    EXPECT_FALSE(failures.first().contains(QLatin1String("Secret")));
}

TEST_F(BackgroundTasksTest, MatchTakesBirthDateTextsInOrderAndFollowsEdits)
{
    // The fake service offers X1 as a match for searches, so whether a person is reported depends
    // on the search being made at all.
    m_fake.setMatches({QStringLiteral("X1")});
    online(QStringLiteral("X1"));
    Person* a = person(QStringLiteral("A"));
    a->setBirthDate(QStringLiteral("9 JAN 1700"));
    Person* b = person(QStringLiteral("B"));
    b->setBirthDate(QStringLiteral("10 JAN 1900"));
    Person* c = person(QStringLiteral("C"));
    c->setBirthDate(QStringLiteral("2 FEB 1800"));
    for (Person* p : {a, b, c}) {
        // Besides the birth date, place and death give each person enough facts for a search. The
        // person added at the end has none of them and shows the opposite case.
        p->setBirthPlace(QStringLiteral("Ulm"));
        p->setDeathDate(QStringLiteral("1950"));
        p->setDeathPlace(QStringLiteral("Bern"));
    }
    context()->processPendingChanges();
    FamilySearchMatchPersonsBackgroundTask task(m_coordinator.get());
    task.start();
    EXPECT_EQ(task.totalNumberOfTasks(), 3);
    // Text order: "10 JAN 1900" < "2 FEB 1800" < "9 JAN 1700".
    step([&] { return task.isMatching(); });
    // B's text begins with "1" and sorts first, although its year is the latest of the three.
    EXPECT_EQ(task.allMatchedPersons(), QList<Person*>{b});
    // C is linked while waiting: skipped.
    c->setFamilySearchID(QStringLiteral("X9"));
    context()->processPendingChanges();
    step([&] { return task.isMatching(); });
    // The step goes straight from B to A. C would have been next by its text but got an online id
    // in the meantime.
    EXPECT_EQ(task.allMatchedPersons(), (QList<Person*>{b, a}));
    m_posted.clear();
    fire();
    EXPECT_TRUE(task.isStopped());

    // A new person without events joins, is matched, fails (too few facts) and is not reported.
    m_posted.clear();
    Person* fresh = person(QStringLiteral("New"));
    context()->processPendingChanges();
    EXPECT_FALSE(task.isStopped());
    // The total starts afresh with the new person; the three handled before are not counted again.
    EXPECT_EQ(task.totalNumberOfTasks(), 1);
    const qsizetype requests = m_fake.requests().size();
    step([&] { return task.isMatching(); });
    // The job gives up before sending anything, as the unchanged number of requests shows.
    EXPECT_EQ(m_fake.requests().size(), requests);
    EXPECT_FALSE(task.allMatchedPersons().contains(fresh));
    EXPECT_EQ(task.totalNumberOfResults(), 2);
}

// Calls the decision directly with made-up records, without a service or a running task. The
// person has no events or families, so whatever the record contains is new to them.
TEST_F(BackgroundTasksTest, FurtherInformationDecidesBySwitches)
{
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    Person* p = person(QStringLiteral("P"), QStringLiteral("F1"));
    // Builds a record in the shape the decision reads. A family is an empty map, because its
    // presence in the list is enough.
    auto record = [&](bool birthWithDate, bool birthEmpty, bool parents, bool own) {
        QVariantList events;
        if (birthWithDate)
            events.append(QVariantMap{{QStringLiteral("gnrType"), birth}, {QStringLiteral("date"), QStringLiteral("1850")}});
        if (birthEmpty)
            events.append(QVariantMap{{QStringLiteral("gnrType"), birth}});
        return QVariantMap{{QStringLiteral("events"), events},
                           {QStringLiteral("familiesAsChild"), parents ? QVariantList{QVariantMap{}} : QVariantList{}},
                           {QStringLiteral("familiesAsParent"), own ? QVariantList{QVariantMap{}} : QVariantList{}}};
    };
    using T = FamilySearchCheckForFurtherInformationBackgroundTask;
    struct Case
    {
        const char* name;
        QVariantMap record;
        // The state of the three switches during the case, in the order events, parents, own
        // families.
        bool events, parents, own;
        bool reported;
    };
    // A birth without date or place is not worth a report even with everything on. Online parents
    // are still reported with ParentsKey off while OwnFamiliesKey is on, and own families are not
    // reported with OwnFamiliesKey off although ParentsKey is on.
    const Case cases[] = {
        {"online birth with a date", record(true, false, false, false), true, true, true, true},
        {"online birth without date or place", record(false, true, false, false), true, true, true, false},
        {"online parents", record(false, false, true, false), true, true, true, true},
        {"parents switched by the crossed key", record(false, false, true, false), true, false, true, false},
        {"own families", record(false, false, false, true), true, true, true, true},
        {"own families switched by the other key", record(false, false, false, true), true, true, false, false},
        {"all off", record(true, false, true, true), false, false, false, false},
    };
    UserDefaults& d = UserDefaults::standardUserDefaults();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        d.setBool(test.events, QString::fromLatin1(T::EventsKey));
        d.setBool(test.parents, QString::fromLatin1(T::ParentsKey));
        d.setBool(test.own, QString::fromLatin1(T::OwnFamiliesKey));
        EXPECT_EQ(T::hasFurtherInformationForPerson(p, test.record), test.reported);
    }
    // Local parents are never reported for online parents.
    d.setBool(true, QString::fromLatin1(T::ParentsKey));
    auto* family = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
    family->addChildToFamily(p);
    EXPECT_FALSE(T::hasFurtherInformationForPerson(p, record(false, false, true, false)));
}

TEST_F(BackgroundTasksTest, FurtherInformationKeepsTheRecordAndRestartsOnASwitch)
{
    // F1 has a birth that the local person lacks, while F2 has no events or parents, so only the
    // first of them gives a reason to report.
    online(QStringLiteral("F1"), QStringLiteral("1"), {{QStringLiteral("Birth"), QStringLiteral("1 Jan 1850"), {}, QStringLiteral("Ulm"), QStringLiteral("E1")}});
    online(QStringLiteral("F2"));
    Person* reported = person(QStringLiteral("R"), QStringLiteral("F1"));
    Person* quiet = person(QStringLiteral("Q"), QStringLiteral("F2"));
    ASSERT_FALSE(m_package->save());
    FamilySearchCheckForFurtherInformationBackgroundTask task(m_coordinator.get());
    task.start();
    step([&] { return task.isReading(); });
    EXPECT_EQ(task.allPersonsWithFurtherInformation(), QList<Person*>{reported});
    // The task keeps the online record of a reported person for later use. For the other person it
    // returns nothing.
    const auto stored = task.furtherInformationDictionaryForPerson(reported);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(QStringLiteral("id")).toString(), QStringLiteral("F1"));
    EXPECT_FALSE(task.furtherInformationDictionaryForPerson(quiet));

    // Unlinking keeps the report; a switch change empties the results at once and starts over.
    reported->setFamilySearchID(QString());
    context()->processPendingChanges();
    // The update check drops an unlinked person from its results, whereas this task keeps the
    // finding.
    EXPECT_EQ(task.totalNumberOfResults(), 1);
    m_posted.clear();
    UserDefaults::standardUserDefaults().setBool(false, QString::fromLatin1(FamilySearchCheckForFurtherInformationBackgroundTask::EventsKey));
    // The results are gone as soon as setBool() returns, before a timer has fired, because they
    // were decided under the old switches.
    EXPECT_EQ(task.totalNumberOfResults(), 0);
    EXPECT_EQ(m_posted.first(), QStringLiteral("DidUpdateResults"));
    EXPECT_FALSE(task.isStopped());
    // The restarted run counts the second person alone, since the first lost the online id above.
    EXPECT_EQ(task.totalNumberOfTasks(), 1);
}

// Destroys the coordinator while a request is under way and checks that the late answer has no
// effect.
TEST_F(BackgroundTasksTest, ClosingMidStepReportsNothing)
{
    online(QStringLiteral("U1"));
    person(QStringLiteral("A"), QStringLiteral("U1"));
    context()->processPendingChanges();
    // Set while logged out, so no task starts yet; the explicit check after the session is set
    // starts it.
    UserDefaults::standardUserDefaults().setBool(true, QString::fromLatin1(kSwitches[0]));
    m_coordinator->setSession(QStringLiteral("AT"), QStringLiteral("AS"));
    m_fake.setFault(FakeFamilySearchService::Fault::Slow);
    // Long enough for the request to be still open when the coordinator is destroyed.
    m_fake.setSlowMs(200);
    m_coordinator->checkForBackgroundTasksToStartOrStop();
    fire();
    ASSERT_EQ(m_coordinator->runningJobs().size(), 1);
    m_posted.clear();
    m_coordinator.reset();
    // Twice the delay of the service, so an answer that still had an effect would have shown it by
    // now.
    QTest::qWait(400);
    // The running task announces its stop, but neither a finish nor new results.
    EXPECT_EQ(m_posted, QStringList{QStringLiteral("DidStop")});
    fire(); // timers of the gone tasks do nothing
}

// Shows the order in the queue: a read asked for by the user is placed ahead of background batches
// that were waiting before it.
TEST_F(BackgroundTasksTest, AUserReadPassesWaitingBackgroundBatches)
{
    online(QStringLiteral("U1"));
    online(QStringLiteral("U9"));
    person(QStringLiteral("A"), QStringLiteral("U1"));
    context()->processPendingChanges();
    UserDefaults::standardUserDefaults().setBool(true, QString::fromLatin1(kSwitches[0]));
    UserDefaults::standardUserDefaults().setBool(true, QString::fromLatin1(kSwitches[1]));
    m_coordinator->setSession(QStringLiteral("AT"), QStringLiteral("AS"));
    m_fake.setFault(FakeFamilySearchService::Fault::Slow);
    m_fake.setSlowMs(300);
    // Three earlier requests take every running place.
    std::vector<std::shared_ptr<RawRequestJob>> earlier;
    // All three ask for U1, so the user's U9 is easy to tell apart in the list of requests. The
    // vector keeps the jobs alive until the test ends.
    for (int i = 0; i < 3; ++i) {
        auto job = std::make_shared<RawRequestJob>();
        job->function = QStringLiteral("familytree/v2/person/U1");
        job->type = QStringLiteral("read");
        m_coordinator->addJobToQueAndStartWhenReady(job);
        earlier.push_back(job);
    }
    m_coordinator->checkForBackgroundTasksToStartOrStop();
    fire();
    // Both tasks have made their request, but neither can run while the three slow ones hold the
    // places.
    ASSERT_EQ(m_coordinator->waitingJobs().size(), 2); // the two tasks' batches

    RecordingDelegate reader;
    auto read = std::make_shared<FamilySearchPersonReadJob>(&reader);
    read->setFamilySearchID(QStringLiteral("U9"));
    m_coordinator->addJobToQueAndStartWhenReady(read);
    ASSERT_EQ(m_coordinator->waitingJobs().size(), 3);
    // Added last and yet first in line.
    EXPECT_EQ(m_coordinator->waitingJobs().front(), read.get());
    ASSERT_TRUE(reader.waitFor(1));
    // Wait for the queue to drain, so that the fake service has seen every request before their
    // order is read.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_coordinator->waitingJobs().isEmpty() && m_coordinator->runningJobs().isEmpty(); }, TestSupport::HangGuardMs));
    // The user's read went out before either batch.
    QStringList order;
    for (const auto& r : m_fake.requests())
        if (r.path.startsWith(QLatin1String("/familytree/v2/person/")))
            order << r.path.mid(22);
    // Three earlier requests, the user's read and two batches.
    ASSERT_EQ(order.size(), 6);
    // Positions 0 to 2 belong to the earlier requests, so position 3 is the first place that
    // became free.
    EXPECT_EQ(order.indexOf(QStringLiteral("U9")), 3);
}
