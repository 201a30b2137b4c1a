// The compare pane on the fake service: loading the online record, pairing local and online rows,
// the buttons each situation offers, and the records of online relatives.
#include "FamilySearchTestSupport.h"

#include "familysearch/CompareListView.h"
#include "familysearch/FamilySearchPersonComparePane.h"
#include "familysearch/FamilySearchPersonComparePane_CompareList.h"
#include "familysearch/FamilySearchPersonComparePane_Status.h"
#include "familysearch/PreferencePaneFamilySearch.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MainWindowFunctionsList.h"
#include <QCheckBox>
#include "familysearch/FamilySearchPersonReadJobs.h"
#include "familysearch/FamilySearchUpdateJobs.h"
#include "foundation/StringTables.h"
#include <QPushButton>
#include <QLabel>
#include <QTableWidget>

#include "panes/AppRegistration.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>

#include "layers/TextLayer.h"
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the registration once before the first test of the program, because panes are created here
// from their class names as strings.
class RegistrationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { AppRegistration::registerAll(); }
};
// The initializer runs before main, so the environment is known when the tests start. GoogleTest
// takes ownership of the object; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const g_registration = ::testing::AddGlobalTestEnvironment(new RegistrationEnvironment);

// Global because a Qt message handler is a plain function without a context argument that could
// carry the list.
QStringList g_log;
// While this handler is installed, messages are collected and not printed.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log.append(message);
}

// The document of the test window: it holds the coordinator as its child.
class TestDocument : public QObject, public PathPaneDocumentInterface
{
public:
    QString displayName() const override { return QStringLiteral("Test"); }
    // No test here needs a separate window, so the document offers none.
    PathPaneDeferedWindowController* newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr&) override
    {
        return nullptr;
    }
};

// Makes a record with a single given name and no relatives or events; tests add those to the copy
// they get.
FakeOnlinePerson online(const QString& id, const QString& given, const QString& family, const QString& gender = QStringLiteral("Male"))
{
    FakeOnlinePerson p;
    p.id = id;
    p.givenNames = {given};
    p.familyName = family;
    p.gender = gender;
    return p;
}

// Connects a real pane container, a fresh local database and the fake service, so the tests drive
// panes as the program does. Each test gets its own temporary folder and its own service.
class ComparePaneTest : public ::testing::Test
{
protected:
    // The order counts: the service must be running before the coordinator takes its address, and
    // the folders must be redirected before the package is opened.
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.start());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        // Settings go to the temporary folder too, so a run neither reads nor changes those of the
        // user.
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("compare.gnrpkg"))));
        // A result that counts as true means opening failed, hence the negative check.
        ASSERT_FALSE(m_package->open());
        m_coordinator = new FamilySearchCoordinator(&m_document, seamsFor(m_fake.baseURL()));
        // The document becomes the parent, as the coordinator is looked for among its children.
        m_coordinator->setParent(&m_document);
        m_coordinator->setManagedObjectContext(context());

        m_window.resize(1000, 700);
        auto* central = new QWidget;
        m_window.setCentralWidget(central);
        m_controller.addAsSubViewToContainerView(central);
        m_window.setPathPaneContainerController(&m_controller);
        // The document is set before a pane is opened, since it is through the document that a
        // pane reaches the coordinator.
        m_controller.setDocument(&m_document);
        m_window.show();
        g_log.clear();
    }
    // Takes things down from the outside in: panes first, then events still queued, then open
    // message boxes, then the coordinator, and last the package whose context the coordinator
    // uses.
    void TearDown() override
    {
        m_controller.flushAllPanes();
        QCoreApplication::processEvents();
        for (QMessageBox* box : m_window.findChildren<QMessageBox*>())
            box->close();
        // Deleting the child by hand also takes it off the document's list of children, so it is
        // not deleted again with the document.
        delete m_coordinator;
        m_package.reset();
        // An empty path ends the redirection, because the temporary folder goes away with the
        // fixture.
        Paths::setTemporaryRootForTesting({});
    }
    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    // Without an id the attribute is not set at all, which is how a person counts as not linked.
    Person* person(const QString& first, const QString& last, const QString& id = {}, bool female = false)
    {
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        p->setFirstName(first);
        p->setLastName(last);
        p->setValue(female, QStringLiteral("isFemale"));
        if (!id.isEmpty())
            p->setValue(id, QStringLiteral("familySearchID"));
        return p;
    }
    // Either partner may be null, which leaves that side of the family empty.
    Family* family(Person* man, Person* woman, const QList<Person*>& children = {})
    {
        auto* f = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
        if (man)
            f->setToOne(man, QStringLiteral("man"));
        if (woman)
            f->setToOne(woman, QStringLiteral("woman"));
        for (Person* child : children)
            f->addChildToFamily(child);
        return f;
    }
    // Opens a compare pane and waits until it is ready (record, relatives and all).
    FamilySearchPersonComparePane* open(Person* local, const QString& id, bool wait = true)
    {
        // The attributes have to be in the description before it is appended, as the pane is built
        // from it.
        auto description = FunctionPaneDescription::create(QStringLiteral("FamilySearchPersonComparePane"), context());
        // A missing person or id is left out of the attributes rather than stored empty. Without
        // an id the pane falls back on the link of the local person.
        if (local)
            description->localFunctionPaneAttributes().insert(QStringLiteral("localPerson"), local->variant());
        if (!id.isEmpty())
            description->localFunctionPaneAttributes().insert(QStringLiteral("familySearchPersonID"), id);
        m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
        auto* pane = dynamic_cast<FamilySearchPersonComparePane*>(m_controller.currentPaneController());
        EXPECT_TRUE(pane);
        // Tests that look at the time before the answer pass false and do their own waiting.
        if (pane && wait) {
            EXPECT_TRUE(waitReady(pane));
        }
        return pane;
    }
    static bool waitReady(FamilySearchPersonComparePane* pane)
    {
        // Both conditions are needed: a record from the cache can already be shown while the fresh
        // one, or the batch of relatives, is still on its way.
        return QTest::qWaitFor([pane] { return pane->familySearchPersonDictionary() && !pane->isCurrentlyLoading(); }, TestSupport::HangGuardMs);
    }
    // The identifiers used here are name, events, parents and partners.
    static CompareListViewGroup* group(FamilySearchPersonComparePane* pane, const char* name)
    {
        return pane->compareList()->compareListView()->groupForIdentifier(QString::fromLatin1(name));
    }
    // The band keys of a column, with the shown names.
    static QStringList column(CompareListViewGroup* group, int index)
    {
        // A row reads for example "0 Karl Meier" or "1 KW12": local persons by name, online ones
        // by id, since an online name depends on whether its record has arrived. Cells of other
        // kinds give the key and an empty text.
        QStringList rows;
        for (const auto& cell : group->cellsForColumn(index)) {
            QString text;
            if (auto* local = dynamic_cast<ComparePaneLocalPersonCell*>(cell.get()))
                text = local->nameLayer()->string();
            else if (auto* fs = dynamic_cast<ComparePaneFSPersonCell*>(cell.get()))
                text = fs->fsPersonID();
            rows << QStringLiteral("%1 %2").arg(cell->groupForOrdering()).arg(text);
        }
        return rows;
    }
    // Counts by part of the path, so "/person" also includes requests for a single record or a
    // batch.
    int requestsFor(const QString& pathPart) const
    {
        int n = 0;
        for (const auto& r : m_fake.requests())
            if (r.path.contains(pathPart))
                ++n;
        return n;
    }
    // A message box can be a top-level widget and a child of the test window at once. Both places
    // are searched, and the second search skips what the first one found.
    QList<QMessageBox*> sheets() const
    {
        QList<QMessageBox*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                found << box;
        for (QMessageBox* box : m_window.findChildren<QMessageBox*>())
            if (box->isVisible() && !found.contains(box))
                found << box;
        return found;
    }

    FakeFamilySearchService m_fake;
    // Declared before the package, so the folder is removed only after the package in it has been
    // destroyed.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    TestDocument m_document;
    FamilySearchCoordinator* m_coordinator = nullptr; // child of the document
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
};

} // namespace

TEST_F(ComparePaneTest, LoadsTheComparedRecordFromTheCacheThenFreshAndKeepsItOnFailure)
{
    m_fake.addPerson(online(QStringLiteral("KW10"), QStringLiteral("Anna"), QStringLiteral("Meier"), QStringLiteral("Female")));

    // Only an id: no local column, the id in the title.
    FamilySearchPersonComparePane* onlyID = open(nullptr, QStringLiteral("KW10"));
    EXPECT_TRUE(FamilySearchPersonComparePane::displayNameWithDescription(onlyID->functionPaneDescription().get()).endsWith(QStringLiteral(" (KW10)")));
    EXPECT_TRUE(group(onlyID, "name")->cellsForColumn(0).empty());
    // Asserted, not just expected, because the first cell is used right after.
    ASSERT_EQ(group(onlyID, "name")->cellsForColumn(1).size(), 1u);
    EXPECT_EQ(dynamic_cast<ComparePaneFSNameCell*>(group(onlyID, "name")->cellsForColumn(1)[0].get())->value(), QStringLiteral("Anna Meier"));

    // A linked person alone: its own id is read; the second read finds the first answer in the cache
    // and shows it before the fresh one replaces it.
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Meier"), QStringLiteral("KW10"), true);
    // The same id with another first name: from now on the service and the cache disagree, which
    // makes the two answers distinguishable.
    FakeOnlinePerson renamed = online(QStringLiteral("KW10"), QStringLiteral("Annette"), QStringLiteral("Meier"), QStringLiteral("Female"));
    m_fake.addPerson(renamed);
    // Holds back one answer by 400 ms, long enough to see the cached record before the fresh one
    // arrives.
    m_fake.setFault(FakeFamilySearchService::Fault::Slow, 1);
    m_fake.setSlowMs(400);
    // No id is passed, so it has to come from the link of the local person. The call returns
    // without waiting, to catch the state in between.
    FamilySearchPersonComparePane* linked = open(anna, QString(), false);
    EXPECT_EQ(linked->familySearchPersonID(), QStringLiteral("KW10"));
    EXPECT_TRUE(FamilySearchPersonComparePane::displayNameWithDescription(linked->functionPaneDescription().get())
                    .endsWith(QStringLiteral(" Anna Meier (KW10)")));
    // Set up after opening, and still sees at least two changes: the cached record and then the
    // fresh one.
    QSignalSpy changes(linked, &FamilySearchPersonComparePane::familySearchPersonDictionaryChanged);
    ASSERT_TRUE(QTest::qWaitFor([linked] { return linked->familySearchPersonDictionary().has_value(); }, TestSupport::HangGuardMs));
    EXPECT_TRUE(linked->readJob()); // the cached answer, the fresh one still to come
    EXPECT_EQ(linked->familySearchPersonDictionary()->value(QStringLiteral("fullName")).toString(), QStringLiteral("Anna Meier"));
    ASSERT_TRUE(waitReady(linked));
    EXPECT_EQ(linked->familySearchPersonDictionary()->value(QStringLiteral("fullName")).toString(), QStringLiteral("Annette Meier"));
    EXPECT_GE(changes.size(), 2);
    // The cell is fetched after the reload, so this checks what the list shows and not just what
    // the pane holds.
    auto* nameCell = dynamic_cast<ComparePaneFSNameCell*>(group(linked, "name")->cellsForColumn(1)[0].get());
    EXPECT_EQ(nameCell->value(), QStringLiteral("Annette Meier"));

    // A failed read shows the error sheet and keeps the record shown.
    m_fake.setFault(FakeFamilySearchService::Fault::Html500, 1);
    // Ignoring the cache forces the request out to the service, where it meets the fault set
    // above.
    linked->queryFamilySearchPersonDictionaryIgnoringChache(true);
    // The job goes away after a failure as well, so its absence marks the end of the read and not
    // its success.
    ASSERT_TRUE(QTest::qWaitFor([linked] { return !linked->readJob(); }, TestSupport::HangGuardMs));
    EXPECT_FALSE(sheets().isEmpty());
    ASSERT_TRUE(linked->familySearchPersonDictionary());
    EXPECT_EQ(linked->familySearchPersonDictionary()->value(QStringLiteral("fullName")).toString(), QStringLiteral("Annette Meier"));
}

// Neither an id nor a link: the pane must settle at once, without a job and without counting as
// loading.
TEST_F(ComparePaneTest, WithoutAComparedIdNothingIsReadAndOnlyTheLocalColumnShows)
{
    Person* unlinked = person(QStringLiteral("Karl"), QStringLiteral("Berg"));
    const int before = requestsFor(QStringLiteral("/person"));
    FamilySearchPersonComparePane* pane = open(unlinked, QString(), false);
    // That nothing happens cannot be waited for by a condition, so a fixed time passes before the
    // requests are counted.
    QTest::qWait(150);
    EXPECT_EQ(requestsFor(QStringLiteral("/person")), before);
    EXPECT_FALSE(pane->isCurrentlyLoading());
    EXPECT_FALSE(pane->readJob());
    EXPECT_EQ(group(pane, "name")->cellsForColumn(0).size(), 1u);
    EXPECT_TRUE(group(pane, "name")->cellsForColumn(1).empty());
}

// Runs the same two families through four states of linking and checks the band keys, the number
// of connections and the buttons that result.
TEST_F(ComparePaneTest, PairsRowsByLinksPositionAndLikeness)
{
    // Online: KW10 (son of KW11 and KW12, also of KW13 and KW14), married to KW20 with the child KW30.
    FakeOnlinePerson me = online(QStringLiteral("KW10"), QStringLiteral("Otto"), QStringLiteral("Meier"));
    // Each inner list is one family: father and mother here; in the families as parent the person,
    // the partner and then the child.
    me.parents = {{QStringLiteral("KW11"), QStringLiteral("KW12")}};
    me.familiesAsParent = {{QStringLiteral("KW10"), QStringLiteral("KW20"), QStringLiteral("KW30")}};
    // The second event has a type with no local counterpart, so it must not reach the list.
    me.events = {{QStringLiteral("Birth"), QStringLiteral("1 Jan 1870"), {}, {}, {}},
                 {QStringLiteral("Unheard-of"), QStringLiteral("1 Jan 1880"), {}, {}, {}}};
    m_fake.addPerson(me);
    m_fake.addPerson(online(QStringLiteral("KW11"), QStringLiteral("Karl"), QStringLiteral("Meier")));
    m_fake.addPerson(online(QStringLiteral("KW12"), QStringLiteral("Rosa"), QStringLiteral("Huber"), QStringLiteral("Female")));
    m_fake.addPerson(online(QStringLiteral("KW13"), QStringLiteral("Paul"), QStringLiteral("Stein")));
    m_fake.addPerson(online(QStringLiteral("KW14"), QStringLiteral("Ida"), QStringLiteral("Stein"), QStringLiteral("Female")));
    m_fake.addPerson(online(QStringLiteral("KW20"), QStringLiteral("Eva"), QStringLiteral("Lang"), QStringLiteral("Female")));
    FakeOnlinePerson child = online(QStringLiteral("KW30"), QStringLiteral("Hans"), QStringLiteral("Meier"));
    // A year younger than the local Hans, so the two resemble each other without being equal.
    child.events = {{QStringLiteral("Birth"), QStringLiteral("1 Jan 1901"), {}, {}, {}}};
    m_fake.addPerson(child);

    struct Case
    {
        const char* name;
        bool linkOtto;       // the compared person linked to KW10 (else unlinked)
        QString fatherID;    // link of the local father
        bool twoOnlineFamilies;
        QString childID;     // link of the local child Hans
        QStringList parentsOnline;
        int parentConnections;
        // 10 puts the online child beside the local one, 11 one band below it.
        qint32 onlineChildKey;
    };
    // Within a family the father has key 0 and the mother 1, and the next family starts 10 higher.
    // Online families without a local partner start at 1000, so the second of them gets 1010 and
    // 1011, behind the local ones.
    const Case cases[] = {
        // Nothing linked: parents by position (father 0, mother 1), no connections.
        {"nothing linked", false, {}, false, {}, {QStringLiteral("0 KW11"), QStringLiteral("1 KW12")}, 0, 10},
        // A linked father pairs with a connection; the unlinked online mother a band below him.
        {"father linked", true, QStringLiteral("KW11"), false, {}, {QStringLiteral("0 KW11"), QStringLiteral("1 KW12")}, 1, 10},
        // A parent linked elsewhere: unpaired online families after the local ones.
        {"parent linked elsewhere", true, QStringLiteral("KW99"), true, {},
         {QStringLiteral("1000 KW11"), QStringLiteral("1001 KW12"), QStringLiteral("1010 KW13"), QStringLiteral("1011 KW14")}, 0, 10},
        // The resembling local child is linked to another record: one band below it.
        {"child linked elsewhere", true, QStringLiteral("KW11"), false, QStringLiteral("KW88"),
         {QStringLiteral("0 KW11"), QStringLiteral("1 KW12")}, 1, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from one pair of parents, because an earlier case may have appended the
        // second one.
        me.parents = {{QStringLiteral("KW11"), QStringLiteral("KW12")}};
        if (c.twoOnlineFamilies)
            me.parents.append({QStringLiteral("KW13"), QStringLiteral("KW14")});
        // Adding a record with a known id replaces the one the service holds.
        m_fake.addPerson(me);
        // In the first case neither the person nor the wife is linked; in the others both are. The
        // link of the father varies on its own.
        Person* otto = person(QStringLiteral("Otto"), QStringLiteral("Meier"), c.linkOtto ? QStringLiteral("KW10") : QString());
        Person* father = person(QStringLiteral("Karl"), QStringLiteral("Meier"), c.fatherID);
        Person* mother = person(QStringLiteral("Rosa"), QStringLiteral("Huber"), {}, true);
        family(father, mother, {otto});
        Person* wife = person(QStringLiteral("Eva"), QStringLiteral("Lang"), c.linkOtto ? QStringLiteral("KW20") : QString(), true);
        Person* hans = person(QStringLiteral("Hans"), QStringLiteral("Meier"), c.childID);
        hans->setBirthDate(QStringLiteral("1 JAN 1900"));
        family(otto, wife, {hans});
        // Lets the new relations settle in the context before the pane reads them.
        context()->processPendingChanges();
        g_log.clear();
        // The handler stands only around the opening, which waits for the whole load, and the
        // former one comes back before the checks run.
        const QtMessageHandler previous = qInstallMessageHandler(captureLog);
        FamilySearchPersonComparePane* pane = open(otto, QStringLiteral("KW10"));
        qInstallMessageHandler(previous);

        CompareListViewGroup* parents = group(pane, "parents");
        // The local column is the same in each case: linking moves only the online rows.
        EXPECT_EQ(column(parents, 0), (QStringList{QStringLiteral("0 Karl Meier"), QStringLiteral("1 Rosa Huber")}));
        EXPECT_EQ(column(parents, 1), c.parentsOnline);
        EXPECT_EQ(int(parents->connections().size()), c.parentConnections);

        CompareListViewGroup* partners = group(pane, "partners");
        EXPECT_EQ(column(partners, 0), (QStringList{QStringLiteral("0 Eva Lang"), QStringLiteral("10 Hans Meier")}));
        // Both rows are read by index below, so the number is asserted first.
        ASSERT_EQ(partners->cellsForColumn(1).size(), 2u);
        EXPECT_EQ(column(partners, 1)[0], QStringLiteral("0 KW20"));
        EXPECT_EQ(partners->cellsForColumn(1)[1]->groupForOrdering(), c.onlineChildKey);
        // Only the partner linked on both sides is joined; a resembling child never is.
        EXPECT_EQ(partners->connections().size(), c.linkOtto ? 1u : 0u);

        // The event without a local type is left out and logged.
        EXPECT_EQ(group(pane, "events")->cellsForColumn(1).size(), 1u);
        EXPECT_TRUE(g_log.contains(QStringLiteral("Dropped event of type Unheard-of")));

        // Nothing linked: nothing to carry across.
        if (!c.linkOtto) {
            // Goes through both columns of all four groups: adding and taking over need a linked
            // person, so none of these buttons may appear.
            for (const char* g : {"name", "events", "parents", "partners"})
                for (int col : {0, 1})
                    for (const auto& cell : group(pane, g)->cellsForColumn(col)) {
                        EXPECT_FALSE(cell->buttonWithIdentifier(QStringLiteral("AddButton")));
                        EXPECT_FALSE(cell->buttonWithIdentifier(QStringLiteral("addToFS")));
                        EXPECT_FALSE(cell->buttonWithIdentifier(QStringLiteral("addAsNewFSPersonButton")));
                        EXPECT_TRUE(cell->leftButtons().empty());
                    }
        }
        if (QString(QLatin1String(c.name)) == QLatin1String("parent linked elsewhere")) {
            // The local father is linked to KW99, which is not among the online parents, so he can
            // still be added as a new online person.
            EXPECT_TRUE(parents->cellsForColumn(0)[0]->buttonWithIdentifier(QStringLiteral("addAsNewFSPersonButton")));
        }
        // Closes the pane before the persons it shows are deleted, so that no cell refers to a
        // deleted object.
        m_controller.flushAllPanes();
        // The next case creates persons of the same names, so these have to go first.
        for (Person* p : {otto, father, mother, wife, hans})
            context()->deleteObject(p);
        context()->processPendingChanges();
    }
}

// Separates two rules: carrying data across needs a link to the compared record and a finished
// load, deleting the online name needs the user's own entry and a finished load.
TEST_F(ComparePaneTest, ButtonsFollowLinkedSameBusyAndOwn)
{
    FakeOnlinePerson me = online(QStringLiteral("KW10"), QStringLiteral("Otto"), QStringLiteral("Meier"));
    me.parents = {{QStringLiteral("KW11")}};
    me.events = {{QStringLiteral("Birth"), QStringLiteral("1 Jan 1870"), {}, {}, {}}};
    m_fake.addPerson(me);
    m_fake.addPerson(online(QStringLiteral("KW11"), QStringLiteral("Karl"), QStringLiteral("Meier")));
    // The record the person is linked to in the case of another link; it is never the one
    // compared.
    m_fake.addPerson(online(QStringLiteral("KW50"), QStringLiteral("Otto"), QStringLiteral("Maier")));

    struct Case
    {
        const char* name;
        QString link;    // the local person's own id
        QString compare; // the compared id
        bool busy;       // the relatives' batch is still out
        bool own;        // the user wrote the online name
        bool carry;      // add and take-over arrows
        bool deleteName;
    };
    // In the two cases without a link to KW10 the name can still be deleted although nothing can
    // be carried across, which shows that deletion does not depend on the link. While loading,
    // both are off.
    const Case cases[] = {
        {"linked, same, ready, own", QStringLiteral("KW10"), QStringLiteral("KW10"), false, true, true, true},
        {"linked, same, ready, not own", QStringLiteral("KW10"), QStringLiteral("KW10"), false, false, true, false},
        {"linked elsewhere", QStringLiteral("KW50"), QStringLiteral("KW10"), false, true, false, true},
        {"not linked", QString(), QStringLiteral("KW10"), false, true, false, true},
        {"busy", QStringLiteral("KW10"), QStringLiteral("KW10"), true, true, false, false},
    };
    // Details buttons show once a details widget exists.
    QStringList detailsAsked;
    // The opener is kept outside the pane and refers to the list above, so it has to be cleared
    // before this function ends.
    FamilySearchPersonComparePane_CompareList::setDetailsWidgetOpener(
        [&detailsAsked](const QString& id, FamilySearchCoordinator*, ButtonLayer*) { detailsAsked << id; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The online name counts as the user's own for contributor C1. Without a contributor the
        // user is not known, and the button for deleting must be missing.
        m_coordinator->setOwnContributorDictionaryForTesting(c.own ? std::optional<QVariantMap>(QVariantMap{{QStringLiteral("ID"), QStringLiteral("C1")}})
                                                                   : std::nullopt);
        Person* otto = person(QStringLiteral("Otto"), QStringLiteral("Meier"), c.link);
        // One local event and one online event make sure that both event columns have a first cell
        // to look at.
        PersonEvent* birth = otto->createNewPersonEvent();
        birth->setType(1);
        context()->processPendingChanges();
        // Holds back all answers for three seconds, so that the record can be there while the pane
        // still counts as loading.
        if (c.busy) {
            m_fake.setFault(FakeFamilySearchService::Fault::Slow, -1);
            m_fake.setSlowMs(3000);
        }
        // The busy case must not wait for the load to end, since it looks at the buttons before
        // that.
        FamilySearchPersonComparePane* pane = open(otto, c.compare, !c.busy);
        if (c.busy) {
            ASSERT_TRUE(QTest::qWaitFor([pane] { return pane->familySearchPersonDictionary().has_value(); }, TestSupport::HangGuardMs));
            EXPECT_TRUE(pane->isCurrentlyLoading());
        }
        CompareListViewBaseCell* localName = group(pane, "name")->cellsForColumn(0)[0].get();
        CompareListViewBaseCell* onlineName = group(pane, "name")->cellsForColumn(1)[0].get();
        CompareListViewBaseCell* localEvent = group(pane, "events")->cellsForColumn(0)[0].get();
        CompareListViewBaseCell* onlineEvent = group(pane, "events")->cellsForColumn(1)[0].get();
        // Comparing with the expected flag checks both directions: the button must exist when it
        // is offered and be missing when it is not.
        EXPECT_EQ(localName->buttonWithIdentifier(QStringLiteral("AddButton")) != nullptr, c.carry);
        EXPECT_EQ(!onlineName->leftButtons().empty(), c.carry);
        EXPECT_EQ(localEvent->buttonWithIdentifier(QStringLiteral("addToFS")) != nullptr, c.carry);
        EXPECT_EQ(!onlineEvent->leftButtons().empty(), c.carry);
        EXPECT_EQ(onlineName->buttonWithIdentifier(QStringLiteral("deleteFromFS")) != nullptr, c.deleteName);
        // The loop variable is a reference, so comparing addresses picks out the first case; only
        // that one leaves a picture.
        if (&c == &cases[0]) {
            const QString artifacts = TestSupport::sourceDir() + QStringLiteral("/test-artifacts");
            QDir().mkpath(artifacts);
            m_window.grab().save(artifacts + QStringLiteral("/compare-pane.png"));
        }
        // Every online relative offers its details.
        for (const auto& cell : group(pane, "parents")->cellsForColumn(1)) {
            CompareListViewBaseCellButton* details = cell->buttonWithIdentifier(QStringLiteral("details"));
            ASSERT_TRUE(details);
            // The action gets the button as its sender and has to find the id of the relative
            // through it.
            pane->compareList()->performAction(QStringLiteral("detailsFSParentButtonClicked"), details);
            // Taking the entry out of the list keeps it from satisfying the check of a later case.
            EXPECT_EQ(detailsAsked.takeLast(), QStringLiteral("KW11"));
        }
        // The slow fault of the busy case ends only after the pane is closed, so the next case
        // starts with normal answers.
        m_controller.flushAllPanes();
        m_fake.setFault(FakeFamilySearchService::Fault::None, 0);
        context()->deleteObject(otto);
        context()->processPendingChanges();
    }
    // Clears the opener because its lambda refers to a local list of this test.
    FamilySearchPersonComparePane_CompareList::setDetailsWidgetOpener({});
}

// Cells ask for their records one by one, but the list has to gather the ids and send them as one
// request.
TEST_F(ComparePaneTest, RelativesAreReadInOneBatchPerRefresh)
{
    FakeOnlinePerson me = online(QStringLiteral("KW10"), QStringLiteral("Otto"), QStringLiteral("Meier"));
    me.parents = {{QStringLiteral("KW11"), QStringLiteral("KW12")}};
    me.familiesAsParent = {{QStringLiteral("KW10"), QStringLiteral("KW20"), QStringLiteral("KW30"), QStringLiteral("KW31")}};
    m_fake.addPerson(me);
    for (const char* id : {"KW11", "KW12", "KW20", "KW30", "KW31"})
        m_fake.addPerson(online(QString::fromLatin1(id), QStringLiteral("N") + QString::fromLatin1(id), QStringLiteral("Meier")));
    // This id is still listed as a child, but the service leaves it out of the answer, which gives
    // a cell whose record never comes.
    m_fake.setOmittedIds({QStringLiteral("KW31")}); // gone online meanwhile
    // The five relatives stay below the limit of 10 ids per request, so one batch is enough.
    m_coordinator->setRestrictionsForTesting({{QStringLiteral("person.max.ids"), QStringLiteral("10")}});

    FamilySearchPersonComparePane* pane = open(nullptr, QStringLiteral("KW10"));
    // One batch, the ids in the order the cells asked.
    int batches = 0;
    QString asked;
    for (const auto& r : m_fake.requests())
        if (r.path.contains(QLatin1String("/person/")) && r.path.contains(QLatin1String(","))) {
            // A batch is recognised by the comma between its ids; reading the compared person
            // alone has none.
            ++batches;
            asked = r.path.section(QLatin1Char('/'), -1);
        }
    EXPECT_EQ(batches, 1);
    // Parents first, then the partner, then the children, in the order in which the rows are
    // built.
    EXPECT_EQ(asked, QStringLiteral("KW11,KW12,KW20,KW30,KW31"));
    // Records fill the cells; the one never returned keeps its id and is not asked again.
    auto* father = dynamic_cast<ComparePaneFSPersonCell*>(group(pane, "parents")->cellsForColumn(1)[0].get());
    EXPECT_EQ(father->nameLayer()->string(), QStringLiteral("NKW11 Meier"));
    CompareListViewGroup* partners = group(pane, "partners");
    // The search names the other parent, KW20, as well, because a child's cell belongs to a
    // particular family.
    auto* missing = dynamic_cast<ComparePaneFSPersonCell*>(partners->cellForObject(QStringLiteral("KW31"), QStringLiteral("KW20"), 1));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->nameLayer()->string(), QStringLiteral("KW31"));
    // The id without an answer must not keep the pane loading for ever.
    EXPECT_FALSE(pane->isCurrentlyLoading());
    // Taken after the load has ended, so any higher number later comes from the refresh.
    const int requestsAfterLoad = int(m_fake.requests().size());

    // A refresh keeps the layers of unchanged rows and asks nothing.
    const CompareListViewBaseCell* before = father;
    pane->updateAllPanes();
    QTest::qWait(100);
    // The same address shows that the refresh kept the cell itself and did not build an equal one.
    EXPECT_EQ(group(pane, "parents")->cellsForColumn(1)[0].get(), before);
    EXPECT_EQ(int(m_fake.requests().size()), requestsAfterLoad);

    // A failed batch shows the sheet and keeps the queue.
    m_fake.setFault(FakeFamilySearchService::Fault::Html500, 1);
    FamilySearchPersonComparePane_CompareList* list = pane->compareList();
    // Changing the id puts this one cell back in the queue, as if its record had never been read.
    missing->setFsPersonID(QStringLiteral("KW30")); // a changed id asks again
    list->startFSPersonCellBatchQuery();
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->batchReadJobForFSPersonCells(); }, TestSupport::HangGuardMs));
    EXPECT_FALSE(sheets().isEmpty());
    // The cell is still waiting after the failure, so a later batch can ask for it again; for the
    // same reason the pane goes on counting as loading.
    EXPECT_EQ(list->fsPersonCellsToQueryInformation().size(), 1u);
    EXPECT_TRUE(pane->isCurrentlyLoading());
}

// Closes a pane in the middle of a read and checks that the late answer neither leaves a job
// behind nor opens a sheet.
TEST_F(ComparePaneTest, ClosingThePaneWithJobsOutHearsNothing)
{
    FakeOnlinePerson me = online(QStringLiteral("KW10"), QStringLiteral("Otto"), QStringLiteral("Meier"));
    me.parents = {{QStringLiteral("KW11")}};
    m_fake.addPerson(me);
    m_fake.addPerson(online(QStringLiteral("KW11"), QStringLiteral("Karl"), QStringLiteral("Meier")));
    // Delays all requests from now on, so the first read is still under way when the pane closes.
    m_fake.setFault(FakeFamilySearchService::Fault::Slow, -1);
    m_fake.setSlowMs(300);
    open(nullptr, QStringLiteral("KW10"), false);
    // 50 ms are enough to send the request and well short of the 300 ms after which it is
    // answered.
    QTest::qWait(50); // the read is out
    m_controller.flushAllPanes();
    // Waits past the moment the answer would have arrived, so a late effect would show in the
    // checks.
    QTest::qWait(500);
    EXPECT_TRUE(m_coordinator->runningJobs().isEmpty());
    EXPECT_TRUE(m_coordinator->waitingJobs().isEmpty());
    EXPECT_TRUE(sheets().isEmpty());
}

namespace {

// Gives the choices of a prompt in their order on screen. A prompt has either options, each with
// its own tag, or plain buttons, where the tag is the second part of the pair.
QList<int> tags(const ComparePrompt& prompt)
{
    QList<int> list;
    if (prompt.hasOptions)
        for (const auto& option : prompt.options)
            list << option.tag;
    else
        for (const auto& button : prompt.buttons)
            list << button.second;
    return list;
}

} // namespace

// Walks through the actions of the list in one long session. Later parts build on what earlier
// ones changed in the database and at the service, so their order must be kept.
TEST_F(ComparePaneTest, ActionsOfferTheirChoicesAndCarryDataAcross)
{
    FakeOnlinePerson me = online(QStringLiteral("KW10"), QStringLiteral("Otto"), QStringLiteral("Meier"));
    me.parents = {{QStringLiteral("KW11"), QStringLiteral("KW12")}};
    me.events = {{QStringLiteral("Birth"), QStringLiteral("1 Jan 1870"), {}, QStringLiteral("Ulm"), QStringLiteral("E1")}};
    m_fake.addPerson(me);
    m_fake.addPerson(online(QStringLiteral("KW11"), QStringLiteral("Karl"), QStringLiteral("Meier")));
    m_fake.addPerson(online(QStringLiteral("KW12"), QStringLiteral("Rosa"), QStringLiteral("Huber"), QStringLiteral("Female")));
    m_coordinator->setRestrictionsForTesting({{QStringLiteral("person.max.ids"), QStringLiteral("10")}});

    Person* otto = person(QStringLiteral("Otto"), QStringLiteral("Meier"), QStringLiteral("KW10"));
    // The online name has no middle name, so replacing the local name later has something to
    // clear.
    otto->setValue(QStringLiteral("Maria"), QStringLiteral("nameMiddle"));
    PersonEvent* birth = otto->createNewPersonEvent();
    // The local type is derived from the online one, so both births are certain to count as the
    // same kind of event.
    const int birthType = FamilySearchCoordinator::GNREventTypeForFSEventType(QStringLiteral("Birth"));
    birth->setType(birthType);
    birth->setDate(QStringLiteral("1 JAN 1870"));
    // He resembles the online father KW11 but is linked to KW77, which leads to combining rather
    // than to linking.
    Person* karl = person(QStringLiteral("Karl"), QStringLiteral("Meier"), QStringLiteral("KW77")); // linked elsewhere
    karl->setValue(QStringLiteral("1"), QStringLiteral("familySearchVersion"));
    m_fake.addPerson(online(QStringLiteral("KW77"), QStringLiteral("Carl"), QStringLiteral("Meyer")));
    // Linked to the online mother KW12, which gives the parents group its one connection.
    Person* rosa = person(QStringLiteral("Rosa"), QStringLiteral("Huber"), QStringLiteral("KW12"), true);
    rosa->setValue(QStringLiteral("3"), QStringLiteral("familySearchVersion"));
    family(karl, rosa, {otto});
    // Has no online partner who resembles her, so adding her as new is the only choice.
    Person* berta = person(QStringLiteral("Berta"), QStringLiteral("Zumsteg"), {}, true);
    family(otto, berta);
    context()->processPendingChanges();
    FamilySearchPersonComparePane* pane = open(otto, QStringLiteral("KW10"));
    FamilySearchPersonComparePane_CompareList* list = pane->compareList();
    CompareListViewGroup* parents = group(pane, "parents");
    // Without an identifier it takes the first left arrow. A missing button is only reported and
    // null is returned, so the test goes on with it.
    auto button = [](CompareListViewBaseCell* cell, const char* identifier) -> CompareListViewBaseCellButton* {
        auto* b = identifier ? cell->buttonWithIdentifier(QString::fromLatin1(identifier))
                             : (cell->leftButtons().empty() ? nullptr : cell->leftButtons().front().get());
        EXPECT_TRUE(b) << (identifier ? identifier : "left arrow");
        return b;
    };

    // The prompts, as data.
    struct PromptCase
    {
        const char* name;
        std::function<void()> open;
        QList<int> tags;
    };
    // Local cells are found by the person, online ones by the id, each in its own column.
    CompareListViewBaseCell* localKarl = parents->cellForObject(karl->variant(), 0);
    CompareListViewBaseCell* onlineKarl = parents->cellForObject(QStringLiteral("KW11"), 1);
    CompareListViewBaseCell* onlineBirth = group(pane, "events")->cellsForColumn(1)[0].get();
    CompareListViewBaseCell* localBerta = group(pane, "partners")->cellForObject(berta->variant(), 0);
    ASSERT_TRUE(localKarl && onlineKarl && localBerta);
    // The tags tell the choices apart: 1 adds as new, 10 and up link to an online person, 1000 and
    // up combine with a local one. For events, names and connections 10 and 11 are the two choices
    // themselves.
    const PromptCase prompts[] = {
        // The type exists locally: Replace before Add.
        {"online event", [&] { list->performAction(QStringLiteral("addFSEventButtonClicked"), button(onlineBirth, nullptr)); }, {10, 11, 0}},
        // A similar online parent: link to it at 10 + its position.
        {"local parent", [&] { list->performAction(QStringLiteral("addLocalParentToFSDatabaseButtonClicked"), button(localKarl, "addAsNewFSPersonButton")); }, {1, 10}},
        // A similar local parent linked to another record: combine at 1000 + its position.
        {"online parent", [&] { list->performAction(QStringLiteral("addFSParentToLocalDatabaseButtonClicked"), button(onlineKarl, "addAsNewLocalPersonButton")); }, {1, 1000}},
        // Nobody alike online: add as new, alone.
        {"local partner", [&] { list->performAction(QStringLiteral("addLocalPartnerToFSDatabaseButtonClicked"), button(localBerta, "addAsNewFSPersonButton")); }, {1}},
        {"connection", [&] { list->performAction(QStringLiteral("compareFSParentConnectionClicked"), parents->connections().front().get()); }, {10, 11}},
    };
    for (const PromptCase& c : prompts) {
        SCOPED_TRACE(c.name);
        // Opens the prompt through the same action a button or connection would send.
        c.open();
        ASSERT_TRUE(list->currentPrompt());
        EXPECT_EQ(tags(*list->currentPrompt()), c.tags);
        EXPECT_TRUE(list->currentPromptWidget() && list->currentPromptWidget()->isOpen());
        // The tag 0 closes a prompt without doing anything, even where it is not among the
        // choices. That the person has exactly two births further down confirms that nothing was
        // added here.
        list->commitCurrentPrompt(0);
        EXPECT_FALSE(list->currentPrompt());
    }

    // Add an online event by a real click: the person now has two births.
    list->performAction(QStringLiteral("addFSEventButtonClicked"), button(onlineBirth, nullptr));
    QPushButton* add = nullptr;
    // The button is found by its localized text, as the widget gives no other handle to it here.
    for (QPushButton* b : list->currentPromptWidget()->contentView()->findChildren<QPushButton*>())
        if (b->text() == StringTables::localizedString(QStringLiteral("_FamilySearchPersonComparePane_CompareList_AddFSEventAlertAddButton"), QStringLiteral("Localizable")))
            add = b;
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton);
    // The local birth stays beside the added one, which is the difference from replacing.
    EXPECT_EQ(otto->eventsOfType(birthType).size(), 2);
    EXPECT_EQ(group(pane, "events")->cellsForColumn(0).size(), 2u);

    // Replace the name: no middle name online clears the local one.
    list->performAction(QStringLiteral("addFSNameButtonClicked"), button(group(pane, "name")->cellsForColumn(1)[0].get(), nullptr));
    // 10 is the choice to replace; the first name is the same online and so stays as it was.
    list->commitCurrentPrompt(10);
    EXPECT_TRUE(otto->value(QStringLiteral("nameMiddle")).toString().isEmpty());
    EXPECT_EQ(otto->value(QStringLiteral("firstName")).toString(), QStringLiteral("Otto"));

    // Compare the connected pair in a pane of its own, then remove the link.
    list->performAction(QStringLiteral("compareFSParentConnectionClicked"), parents->connections().front().get());
    list->commitCurrentPrompt(10, nullptr);
    // The new pane is appended behind the first and becomes the current one.
    auto* second = dynamic_cast<FamilySearchPersonComparePane*>(m_controller.currentPaneController());
    ASSERT_TRUE(second && second != pane);
    EXPECT_EQ(second->localPerson(), rosa);
    EXPECT_EQ(second->familySearchPersonID(), QStringLiteral("KW12"));
    m_controller.removeLastFunctionPane();
    // Pane, list and group are all fetched again after going back, instead of using pointers from
    // before the second pane was opened.
    pane = dynamic_cast<FamilySearchPersonComparePane*>(m_controller.currentPaneController());
    ASSERT_TRUE(pane && waitReady(pane));
    list = pane->compareList();
    parents = group(pane, "parents");
    list->performAction(QStringLiteral("compareFSParentConnectionClicked"), parents->connections().front().get());
    list->commitCurrentPrompt(11);
    // Removing the link through the connection clears the version along with the id, and the
    // connection disappears at once without a reload.
    EXPECT_TRUE(rosa->value(QStringLiteral("familySearchID")).toString().isEmpty());
    EXPECT_TRUE(rosa->value(QStringLiteral("familySearchVersion")).toString().isEmpty());
    EXPECT_TRUE(parents->connections().empty());

    // An update reaches the service, and the pane reads the record again, ignoring the cache.
    const int posts = requestsFor(QStringLiteral("/person/KW10"));
    list->performAction(QStringLiteral("addLocalEventButtonClicked"), button(group(pane, "events")->cellsForColumn(0)[0].get(), "addToFS"));
    // 11 adds the local event online. The job exists right after the call, so the next checks see
    // the state while it is running.
    list->commitCurrentPrompt(11);
    ASSERT_TRUE(list->pendingUpdateJob());
    EXPECT_FALSE(pane->familySearchPersonDictionary()); // flushed while the change runs
    // One change at a time.
    EXPECT_FALSE(list->startCustomUpdateJob(std::make_shared<FamilySearchPersonUpdateJob>(list)));
    // The end of the job is not the end of the work: the record is then read again, hence the
    // second wait.
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->pendingUpdateJob(); }, TestSupport::HangGuardMs));
    ASSERT_TRUE(waitReady(pane));
    // Counts the update as well as the reading afterwards, since both paths contain the id.
    EXPECT_GT(requestsFor(QStringLiteral("/person/KW10")), posts);
    EXPECT_EQ(m_fake.person(QStringLiteral("KW10")).version, QStringLiteral("2"));
    // The change raised the online version to 2, and the linked local person has to take that
    // number over.
    EXPECT_EQ(otto->value(QStringLiteral("familySearchVersion")).toString(), QStringLiteral("2"));

    // Combining the online father with the local one runs as the update job.
    list = pane->compareList();
    parents = group(pane, "parents");
    onlineKarl = parents->cellForObject(QStringLiteral("KW11"), 1);
    list->performAction(QStringLiteral("addFSParentToLocalDatabaseButtonClicked"), button(onlineKarl, "addAsNewLocalPersonButton"));
    // The combining choice is read by index 1 below, so both options must be there.
    ASSERT_EQ(list->currentPrompt()->options.size(), 2);
    // The cell of the chosen person goes along with the tag, so the job knows with whom to
    // combine.
    list->commitCurrentPrompt(1000, list->currentPrompt()->options[1].cell.get());
    ASSERT_TRUE(list->pendingUpdateJob());
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->pendingUpdateJob(); }, TestSupport::HangGuardMs));
    ASSERT_TRUE(waitReady(pane));

    // Adding the wife as a new online person.
    list = pane->compareList();
    // The cells were filled again by the reloads in between, so this one is looked up once more.
    localBerta = group(pane, "partners")->cellForObject(berta->variant(), 0);
    list->performAction(QStringLiteral("addLocalPartnerToFSDatabaseButtonClicked"), button(localBerta, "addAsNewFSPersonButton"));
    list->commitCurrentPrompt(1);
    // Creating an online person runs as a job of its own, not as the update job used above.
    ASSERT_TRUE(list->personCreateJob());
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->personCreateJob(); }, TestSupport::HangGuardMs));
    // The service assigned the new id, and the local person is linked to it when the job ends.
    EXPECT_FALSE(berta->value(QStringLiteral("familySearchID")).toString().isEmpty());
    ASSERT_TRUE(waitReady(pane));

    // A failed update shows the sheet and reloads all the same.
    m_fake.setFault(FakeFamilySearchService::Fault::Html500, 1);
    list = pane->compareList();
    // The fault is set for a single request, so it hits the update while the reload after it
    // succeeds.
    list->performAction(QStringLiteral("addLocalNameToFSButtonClicked"), button(group(pane, "name")->cellsForColumn(0)[0].get(), "AddButton"));
    list->commitCurrentPrompt(10);
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->pendingUpdateJob(); }, TestSupport::HangGuardMs));
    EXPECT_FALSE(sheets().isEmpty());
    // The pane must not stay empty after the failure: the record flushed for the change has to
    // come back.
    EXPECT_TRUE(waitReady(pane));
}

// The person is linked to KW50 but compared with KW10. A deletion has to go to the record on
// screen, not to the linked one.
TEST_F(ComparePaneTest, DeletionsReachTheComparedRecordWhoeverTheLocalPersonIsLinkedTo)
{
    m_fake.addPerson(online(QStringLiteral("KW10"), QStringLiteral("Otto"), QStringLiteral("Meier")));
    m_fake.addPerson(online(QStringLiteral("KW50"), QStringLiteral("Otto"), QStringLiteral("Maier")));
    // The button for deleting is offered only for the user's own entry, so the user has to be
    // known first.
    m_coordinator->setOwnContributorDictionaryForTesting(QVariantMap{{QStringLiteral("ID"), QStringLiteral("C1")}});
    Person* otto = person(QStringLiteral("Otto"), QStringLiteral("Meier"), QStringLiteral("KW50"));
    context()->processPendingChanges();
    FamilySearchPersonComparePane* pane = open(otto, QStringLiteral("KW10"));
    FamilySearchPersonComparePane_CompareList* list = pane->compareList();
    CompareListViewBaseCell* name = group(pane, "name")->cellsForColumn(1)[0].get();
    ASSERT_TRUE(name->buttonWithIdentifier(QStringLiteral("deleteFromFS")));
    list->performAction(QStringLiteral("deleteFSNameButtonClicked"), name->buttonWithIdentifier(QStringLiteral("deleteFromFS")));
    // 10 confirms the deletion.
    list->commitCurrentPrompt(10);
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->pendingUpdateJob(); }, TestSupport::HangGuardMs));
    QStringList posted;
    // Deletions go out as POST requests too, so collecting these shows which record was changed.
    for (const auto& r : m_fake.requests())
        if (r.method == "POST")
            posted << r.path;
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted[0].endsWith(QLatin1String("/person/KW10"))) << posted[0].toStdString();
    // An unchanged version shows that the linked record was not touched.
    EXPECT_EQ(m_fake.person(QStringLiteral("KW50")).version, QStringLiteral("1"));
}

// Leads one pair through its states and checks that the status view and the other matches change
// along with the link.
TEST_F(ComparePaneTest, StatusAndOtherMatchesFollowTheLinkOfThePair)
{
    FakeOnlinePerson me = online(QStringLiteral("KW10"), QStringLiteral("Otto"), QStringLiteral("Meier"));
    // A version other than that of a new record shows that linking takes the number over from the
    // online record.
    me.version = QStringLiteral("4");
    m_fake.addPerson(me);
    for (const char* id : {"KW61", "KW62", "KW63"})
        m_fake.addPerson(online(QString::fromLatin1(id), QStringLiteral("Otto"), QStringLiteral("Maier")));
    m_fake.setMatches({QStringLiteral("KW61"), QStringLiteral("KW62"), QStringLiteral("KW63")});
    // Finds both sub views of a pane by name; either is null if it is missing or of another class.
    const auto subViews = [](FamilySearchPersonComparePane* pane) {
        FunctionPaneContainerView* container = pane->functionPaneContainerView();
        return std::make_pair(
            dynamic_cast<FamilySearchPersonComparePane_Status*>(container->functionPaneSubViewControllerWithName(QStringLiteral("FamilySearchPersonComparePane_Status"))),
            dynamic_cast<FamilySearchPersonComparePane_OtherMatches*>(
                container->functionPaneSubViewControllerWithName(QStringLiteral("FamilySearchPersonComparePane_OtherMatches"))));
    };

    // Not linked, id given: link it, and the other matches are asked for once.
    Person* otto = person(QStringLiteral("Otto"), QStringLiteral("Meier"));
    context()->processPendingChanges();
    FamilySearchPersonComparePane* pane = open(otto, QStringLiteral("KW10"));
    auto [status, matches] = subViews(pane);
    ASSERT_TRUE(status && matches);
    // Lets the sub views choose their content, which happens after the pane itself is ready.
    QTest::qWait(20);
    EXPECT_TRUE(status->isCurrentContentViewKindOfClassString(QStringLiteral("FamilySearchPersonComparePane_Status_AskToAssignID")));
    // Other matches are asked for only once the person is linked, so until then this view tells
    // the user to link first.
    EXPECT_TRUE(matches->isCurrentContentViewKindOfClassString(QStringLiteral("FamilySearchPersonComparePane_OtherMatches_PinPersonFirst")));
    dynamic_cast<FamilySearchPersonComparePane_Status_AskToAssignID*>(status->currentContentView())->assign();
    EXPECT_EQ(otto->value(QStringLiteral("familySearchID")).toString(), QStringLiteral("KW10"));
    EXPECT_EQ(otto->value(QStringLiteral("familySearchVersion")).toString(), QStringLiteral("4"));
    EXPECT_TRUE(status->isCurrentContentViewKindOfClassString(QStringLiteral("FamilySearchPersonComparePane_Status_Pinned")));
    // Linking alone starts the request, without a reload of the pane.
    EXPECT_TRUE(matches->matchJob());
    EXPECT_TRUE(matches->loadingIndicator());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !matches->matchJob(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(matches->numberOfItemsForDisplayName(), 3);
    auto* found = dynamic_cast<FamilySearchPersonComparePane_OtherMatches_Matches*>(matches->currentContentView());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->foundMatchesTableView()->rowCount(), 3);
    // The refresh must not ask again: the number of match requests stays at 1.
    pane->updateAllPanes();
    EXPECT_EQ(requestsFor(QStringLiteral("/match")), 1);

    // Pinned shows both versions; removing the link keeps the version taken over.
    auto* pinned = dynamic_cast<FamilySearchPersonComparePane_Status_Pinned*>(status->currentContentView());
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->localVersionTextField()->text(), QStringLiteral("4"));
    EXPECT_EQ(pinned->familySearchVersionTextField()->text(), QStringLiteral("4"));
    // Unlike removing the link in the list, this clears only the id and leaves the version.
    pinned->removeAssignment();
    EXPECT_TRUE(otto->value(QStringLiteral("familySearchID")).toString().isEmpty());
    EXPECT_EQ(otto->value(QStringLiteral("familySearchVersion")).toString(), QStringLiteral("4"));
    EXPECT_TRUE(status->isCurrentContentViewKindOfClassString(QStringLiteral("FamilySearchPersonComparePane_Status_AskToAssignID")));

    // A row of the matches opens that record beside the same person.
    dynamic_cast<FamilySearchPersonComparePane_Status_AskToAssignID*>(status->currentContentView())->assign();
    // The content view is fetched again, since removing and restoring the link exchanged it.
    found = dynamic_cast<FamilySearchPersonComparePane_OtherMatches_Matches*>(matches->currentContentView());
    ASSERT_TRUE(found);
    // Rows count from 0, so 1 is the second match, KW62.
    found->compare(1);
    // The new pane does not open within the call, so the change of the current pane is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller.currentPaneController() != pane; }, TestSupport::HangGuardMs));
    auto* next = dynamic_cast<FamilySearchPersonComparePane*>(m_controller.currentPaneController());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->familySearchPersonID(), QStringLiteral("KW62"));
    EXPECT_EQ(next->localPerson(), otto);
    m_controller.flushAllPanes();

    // A failed match request: an empty list, no number, no sheet.
    m_fake.setFault(FakeFamilySearchService::Fault::Html500, 1, QStringLiteral("/match"));
    // The fault applies only to paths with "/match", so the record itself loads and the pane
    // becomes ready. The person is still linked, which starts the request.
    FamilySearchPersonComparePane* failing = open(otto, QStringLiteral("KW10"), false);
    ASSERT_TRUE(waitReady(failing));
    auto [failingStatus, failingMatches] = subViews(failing);
    // Without a running job the request could be over or not yet begun; the flag rules out the
    // second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return failingMatches->didExecuteMatch() && !failingMatches->matchJob(); }, TestSupport::HangGuardMs));
    // -1 means that no number is shown, as distinct from 0 for a search that found nothing.
    EXPECT_EQ(failingMatches->numberOfItemsForDisplayName(), -1);
    found = dynamic_cast<FamilySearchPersonComparePane_OtherMatches_Matches*>(failingMatches->currentContentView());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->foundMatchesTableView()->rowCount(), 0);
    // In contrast to a failed read of the record, this failure is not reported to the user.
    EXPECT_TRUE(sheets().isEmpty());
    m_controller.flushAllPanes();

    // Linked to another record: combine is offered.
    Person* other = person(QStringLiteral("Otto"), QStringLiteral("Maier"), QStringLiteral("KW61"));
    context()->processPendingChanges();
    // The person has a link, but to KW61 and not to the compared record.
    FamilySearchPersonComparePane* combine = open(other, QStringLiteral("KW10"));
    QTest::qWait(20);
    EXPECT_TRUE(subViews(combine).first->isCurrentContentViewKindOfClassString(QStringLiteral("FamilySearchPersonComparePane_Status_AskToCombine")));
    m_controller.flushAllPanes();

    // No local person: add the online one, which then stands linked beside itself.
    FamilySearchPersonComparePane* onlyOnline = open(nullptr, QStringLiteral("KW10"));
    QTest::qWait(20);
    auto* add = dynamic_cast<FamilySearchPersonComparePane_Status_AddToLocalDatabase*>(subViews(onlyOnline).first->currentContentView());
    ASSERT_TRUE(add);
    add->addToLocalDatabase();
    // The pane goes over to the person just created, without being opened again.
    ASSERT_TRUE(onlyOnline->localPerson());
    EXPECT_EQ(onlyOnline->localPerson()->value(QStringLiteral("familySearchID")).toString(), QStringLiteral("KW10"));
    // The relatives and the record may be read again for the new pair, so the status is checked
    // only when the pane is ready.
    ASSERT_TRUE(waitReady(onlyOnline));
    EXPECT_TRUE(subViews(onlyOnline).first->isCurrentContentViewKindOfClassString(QStringLiteral("FamilySearchPersonComparePane_Status_Pinned")));
}

// Works on the settings through the pane's own controls and then opens a second pane to see
// whether the choices were stored.
TEST(PreferencePaneFamilySearchTest, TheCheckBoxSwitchesTheFunctionAndTheSwitchesTheirSettings)
{
    // Being static, the folder lasts until the program ends and not just until the end of this
    // test.
    static QTemporaryDir dir; // later tests of this program may still write settings there
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    // Set to true first, so that switching it off below is a real change.
    defaults.setBool(true, QStringLiteral("familySearchStartBackgroundTaskMatch"));
    std::unique_ptr<VanPreferencePane> pane(VanPreferencePane::createPaneOfClass(QStringLiteral("PreferencePaneFamilySearch")));
    auto* familySearch = dynamic_cast<PreferencePaneFamilySearch*>(pane.get());
    ASSERT_TRUE(familySearch);
    // The controls exist only after this call.
    familySearch->loadNib();
    ASSERT_TRUE(familySearch->checkBox());
    // With a fresh settings folder the function is on, so an unset value counts as enabled.
    EXPECT_TRUE(familySearch->checkBox()->isChecked());
    // The check box works on the list of disabled functions, so unchecking it adds the identifier
    // there.
    familySearch->checkBox()->setChecked(false);
    EXPECT_TRUE(MainWindowFunctionsList::isFunctionWithIdentifierDisabled(QStringLiteral("FamilySearchIntegration")));
    familySearch->switchForKey(QStringLiteral("familySearchStartBackgroundTaskMatch"))->setChecked(false);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("familySearchStartBackgroundTaskMatch")));

    // Reopened, the pane shows what was chosen.
    std::unique_ptr<VanPreferencePane> again(VanPreferencePane::createPaneOfClass(QStringLiteral("PreferencePaneFamilySearch")));
    // A new object has no state of its own, so what it shows can only come from the stored
    // settings.
    again->loadNib();
    auto* reopened = dynamic_cast<PreferencePaneFamilySearch*>(again.get());
    EXPECT_FALSE(reopened->checkBox()->isChecked());
    EXPECT_FALSE(reopened->switchForKey(QStringLiteral("familySearchStartBackgroundTaskMatch"))->isChecked());
    // Checks the way back as well, and leaves the function enabled when the test ends.
    reopened->checkBox()->setChecked(true);
    EXPECT_FALSE(MainWindowFunctionsList::isFunctionWithIdentifierDisabled(QStringLiteral("FamilySearchIntegration")));
}
