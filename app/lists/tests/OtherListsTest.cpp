/*
 * Checks the person, family, place, source and to-do lists through real panes in the fixture's
 * window: column widths, search, selection commands, merging, removal questions and the wizard
 * that makes to-dos. A test creates its records, opens a list with openList, which processes
 * pending changes first, and then drives the pane and its array controller. Sheets are reached
 * through static observers that hand the opened object to the test; the fixture clears them
 * afterwards. Several tests close a list and open it again to see which state comes back.
 */
#include "ListsTestSupport.h"

#include "FamilyListPane.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include "ListsRegistration.h"
#include "PlacesListPane.h"
#include "SourcesListPane.h"
#include "ToDosListPane.h"

#include "editing/EditingSupport.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "shell/ProgressWindow.h"

#include "foundation/UserDefaults.h"
#include "model/Coordinate.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/ManagedObjectContext_ToDos.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "model/ToDo.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// An empty pane for the family list to open as its follow-up. It has no Q_OBJECT, so its
// meta-object would report the base class's name; the fixture registers it by hand under its own.
class EditFamilyPane : public BaseFunctionPaneController
{
public:
    explicit EditFamilyPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description) {}

protected:
    QWidget* buildContentViewInCode() override { return new QWidget; }
};

class OtherListsTest : public ListsTest
{
protected:
    // Runs before each test, so the same pane name is registered repeatedly. The label style is
    // set after the base SetUp, because that call switches the defaults to the test's own folder.
    void SetUp() override
    {
        ListsTest::SetUp();
        FunctionPaneClass c;
        c.name = QStringLiteral("EditFamilyPane");
        c.create = [](const FunctionPaneDescriptionPtr& d) -> std::unique_ptr<BaseFunctionPaneController> {
            return std::make_unique<EditFamilyPane>(d);
        };
        c.displayNameWithDescription = &BaseFunctionPaneController::displayNameWithDescription;
        c.displayIconWithDescription = &BaseFunctionPaneController::displayIconWithDescription;
        c.isPaneValidForFunctionPaneDescription = [](const FunctionPaneDescription*) { return true; };
        c.displayLoadingScreenPriorToOpen = &BaseFunctionPaneController::displayLoadingScreenPriorToOpen;
        FunctionPaneClass::registerClass(std::move(c));
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("familyMemberLabelDisplayStyle"));
    }
    // The handlers are static and often capture a test's local variables, so they are replaced or
    // cleared here before the base class closes the panes.
    void TearDown() override
    {
        installPersonMergeHandlers();
        PlacesListPane::setLookupHandler({});
        PlacesListPane::setMergeSheetObserver({});
        ToDosListPane::setWizardObserver({});
        ListsTest::TearDown();
    }

    // Opens the named list as the new last pane of the path and returns it, or null if the pane
    // has another type. Without a follow-up name the attribute is left out entirely, which matters
    // to tests that look at stored preferences.
    template <class T>
    T* openList(const QString& className, const QString& followUp = {})
    {
        context()->processPendingChanges();
        auto description = FunctionPaneDescription::create(className, context());
        if (!followUp.isEmpty())
            description->localFunctionPaneAttributes().insert(QStringLiteral("followUpPaneClassName"), followUp);
        description->localFunctionPaneAttributes().insert(QStringLiteral("emptyListInformativeString"), QStringLiteral("Empty"));
        m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
        settle();
        return dynamic_cast<T*>(m_controller.currentPaneController());
    }
    // Finds the title by column identifier, so a test does not depend on the position of the
    // column.
    QString header(BaseListPane* pane, const char* identifier)
    {
        ListPaneArrayController* list = pane->arrayController();
        return list->headerData(list->columnForIdentifier(QString::fromLatin1(identifier)), Qt::Horizontal).toString();
    }
    // Creates a place and one person who owns the given number of events there. The events can
    // later be counted on the place, which shows whether a merge moved them.
    Place* placeWithEvents(const QString& name, int events, const QString& country = {})
    {
        Place* p = Place::createPlaceForPlaceName(name, QString(), country, context());
        Person* owner = person(name, QStringLiteral("Owner"));
        for (int i = 0; i < events; ++i) {
            PersonEvent* e = owner->createNewPersonEvent();
            e->setAssignedPlace(p);
        }
        return p;
    }
    // The number of panes on the path; a test compares it before and after a command to see
    // whether a pane was opened.
    int pathLength() const { return int(m_controller.functionPaneDescriptionContainer()->functionPaneDescriptions().size()); }
};

// Column widths ----------------------------------------------------------------------------------

TEST_F(OtherListsTest, ListsOpenWithNamesWidestAndKeepTheWidthsTheUserSets)
{
    Person* man = person(QStringLiteral("Maximilian Alexander"), QStringLiteral("Hohenzollern-Sigmaringen"));
    Person* wife = person(QStringLiteral("Wilhelmina Hendrika"), QStringLiteral("van der Berg-Oosterhout"), true);
    birth(man, QStringLiteral("12 SEP 1850"));
    family(man, wife);
    family(person(QStringLiteral("Ab"), QStringLiteral("Ek")), person(QStringLiteral("Bo"), QStringLiteral("Li"), true));
    ASSERT_TRUE(context()->save());
    // Records a hidden column as -1, so comparing two lists also notices a column that appeared or
    // vanished.
    const auto widths = [](const QHeaderView* header) {
        QList<int> sizes;
        for (int logical = 0; logical < header->count(); ++logical)
            sizes.append(header->isSectionHidden(logical) ? -1 : header->sectionSize(logical));
        return sizes;
    };
    const struct {
        const char* pane;
        const char* followUp;
        QStringList names;
        const char* shot;
    } lists[] = {{"PersonListPane", "EditPersonPane", {QStringLiteral("name")}, "person-list"},
                 {"FamilyListPane", "EditFamilyPane", {QStringLiteral("man"), QStringLiteral("woman")}, "family-list"}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.pane);
        auto* pane = openList<BaseListPane>(QString::fromLatin1(list.pane), QString::fromLatin1(list.followUp));
        ASSERT_TRUE(pane);
        settle();
        QTableView* table = pane->tableView();
        QHeaderView* header = table->horizontalHeader();
        ListPaneArrayController* rows = pane->arrayController();
        // The widest column that is not a name. In the family list both man and woman have to beat
        // it, in the person list just name.
        int widestOther = 0;
        int total = 0;
        for (const QString& identifier : pane->tableColumnIdentifiers()) {
            const int column = rows->columnForIdentifier(identifier);
            const int width = header->sectionSize(column);
            // Summed over the pane's own column identifiers, to be compared with the visible width
            // of the table below.
            total += width;
            // Every text shows whole.
            for (int row = 0; row < rows->rowCount(); ++row)
                EXPECT_GE(width, table->sizeHintForIndex(rows->index(row, column)).width()) << identifier.toStdString();
            if (!list.names.contains(identifier))
                widestOther = std::max(widestOther, width);
        }
        for (const QString& name : list.names)
            EXPECT_GT(header->sectionSize(rows->columnForIdentifier(name)), widestOther) << name.toStdString();
        // The room left goes to the names: no empty strip after the last column.
        EXPECT_GE(total, table->viewport()->width() - 2);
        shoot(QStringLiteral("working-day/%1").arg(QLatin1String(list.shot)));

        // Widths the user sets come back when the list opens again.
        header->resizeSection(rows->columnForIdentifier(list.names.first()), 140);
        // Read after the resize, so whatever the header did to other columns is part of the
        // expected result.
        const QList<int> set = widths(header);
        m_controller.removeLastFunctionPane();
        // Lets the removed pane really be deleted before the next one opens, so the widths must
        // come from stored state and not from a living pane.
        settle();
        pane = openList<BaseListPane>(QString::fromLatin1(list.pane), QString::fromLatin1(list.followUp));
        ASSERT_TRUE(pane);
        EXPECT_EQ(widths(pane->tableView()->horizontalHeader()), set);
        m_controller.removeLastFunctionPane();
        settle();
    }

    // A column put back is fitted; the others keep the widths the user gave them.
    auto* persons = openList<BaseListPane>(QStringLiteral("PersonListPane"), QStringLiteral("EditPersonPane"));
    ASSERT_TRUE(persons);
    QHeaderView* header = persons->tableView()->horizontalHeader();
    const int name = persons->arrayController()->columnForIdentifier(QStringLiteral("name"));
    const int birthPlace = persons->arrayController()->columnForIdentifier(QStringLiteral("birthplace"));
    // Both widths are set before the death date column is switched on. They must be untouched by
    // that, while the new column gets a usable width of more than 20 pixels.
    header->resizeSection(name, 150);
    header->resizeSection(birthPlace, 61);
    persons->setValue(true, QStringLiteral("showDeathDateColumn"));
    EXPECT_EQ(header->sectionSize(name), 150);
    EXPECT_EQ(header->sectionSize(birthPlace), 61);
    EXPECT_GT(header->sectionSize(persons->arrayController()->columnForIdentifier(QStringLiteral("deathdate"))), 20);
}

// Opens the list in a window 1400 wide and shrinks it to 1000, which means columns fitted to the
// first size have to be fitted again. The long names and places would otherwise push the age
// column out of view.
TEST_F(OtherListsTest, PersonListShowsEveryColumnWhenTheWindowSettlesNarrower)
{
    // Enough rows for a vertical scroller, long names and places in view.
    for (int i = 0; i < 60; ++i) {
        // Odd numbers become women, and the birth years run from 1810 to 1869, so the 60 rows
        // differ in name and date.
        Person* p = person(QStringLiteral("Wilhelmina Hendrika %1").arg(i), QStringLiteral("van der Berg-Oosterhout"), i % 2);
        birth(p, QStringLiteral("12 SEP 18%1").arg(10 + i));
        p->setBirthPlace(QStringLiteral("Sankt Johann im Pongau, Salzburg, Austria-Hungary"));
    }
    ASSERT_TRUE(context()->save());
    // The pane's share of a 1280-pixel screen beside the functions list, shown first wider as a
    // window can be before it settles.
    m_window.resize(1400, 700);
    auto* pane = openList<BaseListPane>(QStringLiteral("PersonListPane"), QStringLiteral("EditPersonPane"));
    ASSERT_TRUE(pane);
    m_window.resize(1000, 700);
    settle();
    QTableView* table = pane->tableView();
    QHeaderView* header = table->horizontalHeader();
    // The scroller takes width away from the viewport, so the checks below would prove less
    // without it.
    ASSERT_TRUE(table->verticalScrollBar()->isVisible());
    // The right edge of the last visible column: the largest sum of position and width. Hidden
    // sections are skipped.
    int right = 0;
    for (int logical = 0; logical < header->count(); ++logical)
        if (!header->isSectionHidden(logical))
            right = std::max(right, header->sectionPosition(logical) + header->sectionSize(logical));
    EXPECT_LE(right, table->viewport()->width()) << "the last column ends inside the table";
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << "nothing to scroll to";
    const int age = pane->arrayController()->columnForIdentifier(QStringLiteral("age"));
    // Fatal, because the header calls below need a valid column number.
    ASSERT_GE(age, 0);
    EXPECT_FALSE(header->isSectionHidden(age));
    // The age column must be wide enough for its own title and not merely be present.
    EXPECT_GE(header->sectionSize(age), header->sectionSizeHint(age));
    EXPECT_GE(header->sectionSize(pane->arrayController()->columnForIdentifier(QStringLiteral("name"))),
              table->fontMetrics().averageCharWidth() * 30) << "names stay widest";
    shoot(QStringLiteral("working-day/person-list-settled"));
}

// Families ---------------------------------------------------------------------------------------

TEST_F(OtherListsTest, FamilySearchFindsAChildsMarriedName)
{
    Person* child = person(QStringLiteral("Eve"), QStringLiteral("Adams"), true);
    child->setMarriedName(QStringLiteral("Zimmermann"));
    family(person(QStringLiteral("Adam"), QStringLiteral("Adams")), person(QStringLiteral("Ada"), QStringLiteral("Adams"), true), {child});
    family(person(QStringLiteral("Carl"), QStringLiteral("Brown")), nullptr);
    ASSERT_TRUE(context()->save());
    auto* pane = openList<FamilyListPane>(QStringLiteral("FamilyListPane"), QStringLiteral("EditFamilyPane"));
    ASSERT_TRUE(pane);
    ASSERT_EQ(pane->arrayController()->rowCount(), 2);
    pane->searchField()->setText(QStringLiteral("zimmer"));
    ASSERT_EQ(pane->arrayController()->rowCount(), 1);
    EXPECT_EQ(dynamic_cast<Family*>(pane->arrayController()->objectAtRow(0))->man()->firstName(), QStringLiteral("Adam"));

    // A child renamed elsewhere: the family texts are read again.
    child->setMarriedName(QStringLiteral("Young"));
    context()->processPendingChanges();
    // The search field still holds zimmer, which no longer matches after the rename. The list has
    // to notice the change by itself, as nothing was typed or reopened.
    EXPECT_EQ(pane->arrayController()->rowCount(), 0);
    // Married name and first name are typed in this order to show that the words are looked for
    // separately.
    pane->searchField()->setText(QStringLiteral("young eve"));
    EXPECT_EQ(pane->arrayController()->rowCount(), 1);
}

// Style 1 gives neutral titles, 0 and 2 give Man and Woman. The pane stays open while the setting
// changes, so the header has to read the new value each time.
TEST_F(OtherListsTest, FamilyPartnerTitlesFollowTheSetting)
{
    UserDefaults& d = UserDefaults::standardUserDefaults();
    d.setInteger(1, QStringLiteral("familyMemberLabelDisplayStyle"));
    auto* pane = openList<FamilyListPane>(QStringLiteral("FamilyListPane"), QStringLiteral("EditFamilyPane"));
    EXPECT_EQ(header(pane, "man"), QStringLiteral("Partner 1"));
    EXPECT_EQ(header(pane, "woman"), QStringLiteral("Partner 2"));
    d.setInteger(0, QStringLiteral("familyMemberLabelDisplayStyle"));
    EXPECT_EQ(header(pane, "man"), QStringLiteral("Man"));
    EXPECT_EQ(header(pane, "woman"), QStringLiteral("Woman"));
    d.setInteger(2, QStringLiteral("familyMemberLabelDisplayStyle"));
    EXPECT_EQ(header(pane, "man"), QStringLiteral("Man"));
}

// Builds two linked families, where Cora is a child in the first and the woman in the second, and
// a family without members. The overlap shows how repeats and numbering are handled when commands
// work on a selection.
TEST_F(OtherListsTest, FamilyCommandsActOnTheSelection)
{
    Person* a = person(QStringLiteral("Adam"), QStringLiteral("A"));
    Person* b = person(QStringLiteral("Berta"), QStringLiteral("B"), true);
    Person* c1 = person(QStringLiteral("Cid"), QStringLiteral("A"));
    Person* c2 = person(QStringLiteral("Cora"), QStringLiteral("A"), true);
    Family* first = family(a, b, {c1, c2});
    Person* d = person(QStringLiteral("Dan"), QStringLiteral("D"));
    Family* second = family(d, c2);
    Family* empty = family(nullptr, nullptr);
    second->setIsBookmarked(true);
    QList<Person*> handed;
    // Takes the place of the usual handler and keeps the persons handed over, so the test sees the
    // list without a merge starting.
    FamilyListPane::setFindDuplicatesHandler([&](FamilyListPane*, const QList<Person*>& persons) { handed = persons; });
    auto* pane = openList<FamilyListPane>(QStringLiteral("FamilyListPane"), QStringLiteral("EditFamilyPane"));
    ListPaneArrayController* list = pane->arrayController();
    ASSERT_EQ(list->rowCount(), 3);

    // Duplicates: members family by family in selection order, repeats kept, empty families add nobody.
    list->setSelectedObjects({first, empty, second});
    pane->findDuplicatedToMerge();
    // The first family gives Adam, Berta, Cid and Cora, the empty one nobody, the second Dan and
    // Cora again: six entries for five persons.
    EXPECT_EQ(handed, (QList<Person*>{a, b, c1, c2, d, c2}));
    list->setSelectedObjects({empty});
    pane->findDuplicatedToMerge();
    // The earlier six entries are gone, which shows that the handler was called with an empty list
    // and not skipped.
    EXPECT_TRUE(handed.isEmpty());

    // Bookmarks: one value for all, the opposite of the first family's.
    list->setSelectedObjects({first, second});
    pane->toggleFamilyBookmarked();
    // The first family had no bookmark and the second had one. Flipping each on its own would have
    // cleared the second; one shared value sets both.
    EXPECT_TRUE(first->isBookmarked());
    EXPECT_TRUE(second->isBookmarked());

    // Edit opens nothing with two families, the family's pane with one.
    const int length = pathLength();
    pane->editObject();
    EXPECT_EQ(pathLength(), length);
    EXPECT_FALSE(pane->editButton()->isEnabled());
    list->setSelectedObjects({first});
    EXPECT_TRUE(pane->editButton()->isEnabled());

    // Ancestor numbers from the family: father 2, mother 3, children 1.
    pane->familyListTableView()->setKekuleNumber();
    EXPECT_EQ(a->kekule(), QVariant(qint64(2)));
    EXPECT_EQ(b->kekule(), QVariant(qint64(3)));
    EXPECT_EQ(c1->kekule(), QVariant(qint64(1)));
    EXPECT_EQ(c2->kekule(), QVariant(qint64(1)));
    // Dan belongs to the family that is not selected, so he gets no number, although his wife Cora
    // got 1 as a child of the first.
    EXPECT_FALSE(d->kekule().isValid());

    pane->editObject();
    settle();
    EXPECT_EQ(pathLength(), length + 1);
}

// Places -----------------------------------------------------------------------------------------

TEST_F(OtherListsTest, PlaceMergeMovesEveryEventAndKeepsTheStayingPlace)
{
    Place* kept = placeWithEvents(QStringLiteral("Berlin"), 2, QStringLiteral("Germany"));
    Place* other = placeWithEvents(QStringLiteral("Berlinn"), 1);
    Place* third = placeWithEvents(QStringLiteral("Berln"), 3);
    // Gives a place that will disappear a coordinate, to show below that the staying place does
    // not take it over.
    third->createCoordinate()->setLatitude(52.5);
    context()->processPendingChanges();
    // Empties the undo history, so the single undo at the end has nothing but the merge to act on.
    context()->undoManager()->removeAllActions();
    auto* pane = openList<PlacesListPane>(QStringLiteral("PlacesListPane"), QStringLiteral("EditPlacePane"));
    ASSERT_EQ(pane->arrayController()->rowCount(), 3);

    MergePlacesSheet* opened = nullptr;
    // The sheet is created inside mergePlaces, so the observer is the way to get hold of it. It
    // has to be set before the call.
    PlacesListPane::setMergeSheetObserver([&](MergePlacesSheet* sheet) { opened = sheet; });
    pane->arrayController()->setSelectedObjects({kept, other, third});
    ASSERT_TRUE(pane->mergePlacesButton()->isEnabled());
    pane->mergePlaces();
    ASSERT_TRUE(opened);
    // The sheet takes what its form and buttons ask, at least 400 x 300, and lets the user resize it;
    // no control is cut.
    {
        QDialog* window = opened->sheet();
        ASSERT_TRUE(window && window->isVisible());
        EXPECT_GE(window->width(), 400);
        EXPECT_GE(window->height(), 300);
        EXPECT_LT(window->height(), 640) << "not two default-sized forms stacked";
        EXPECT_NE(window->minimumSize(), window->maximumSize()) << "resizable";
        // The bar at the bottom must be exactly as high as its contents need, neither stretched
        // nor squeezed.
        EXPECT_EQ(opened->bottomBarContentView()->height(), BaseSheet::neededSize(opened->bottomBarContentView()).height());
        // A control counts as cut when its visible region is smaller than its own rectangle.
        // Buttons and tables are checked; hidden ones are passed over because they have no visible
        // region.
        for (QWidget* control : window->findChildren<QWidget*>())
            if (control->isVisible() && (qobject_cast<QAbstractButton*>(control) || qobject_cast<QTableWidget*>(control)))
                EXPECT_EQ(control->visibleRegion().boundingRect(), control->rect()) << qPrintable(control->objectName());
    }
    // A double click on a row merges into that row's place.
    QTableWidget* table = opened->placesListTableView();
    // The row is looked up from the sheet's own array, so the test does not depend on how the
    // sheet orders the places.
    const int row = int(opened->placesToMergeArray().indexOf(kept));
    // The signal is emitted directly, which spares the test from computing the mouse position of
    // the cell.
    Q_EMIT table->cellDoubleClicked(row, 1);
    settle();

    EXPECT_FALSE(kept->isDeleted());
    // Its own two events plus one and three from the merged places make six.
    EXPECT_EQ(kept->toManyCount(QStringLiteral("events")), 6);
    EXPECT_TRUE(other->isDeleted());
    EXPECT_TRUE(third->isDeleted());
    EXPECT_FALSE(kept->hasCoordinate());
    EXPECT_EQ(kept->place(), QStringLiteral("Berlin"));
    EXPECT_EQ(pane->arrayController()->rowCount(), 1);

    // One undo step brings all three back.
    context()->undoManager()->undo();
    // The undone changes reach the open list once pending changes are processed; only then is the
    // row count compared.
    context()->processPendingChanges();
    FetchRequest places(QStringLiteral("Place"));
    EXPECT_EQ(context()->countForFetchRequest(places), 3);
    EXPECT_EQ(pane->arrayController()->rowCount(), 3);
}

// Covers the place list's search over name and country, the lookup of all places without a
// selection, and the delete key, which must not remove a place here.
TEST_F(OtherListsTest, PlaceListSearchLookupAndDeleteKey)
{
    Place* berlin = placeWithEvents(QStringLiteral("Berlin"), 1, QStringLiteral("Germany"));
    placeWithEvents(QStringLiteral("Berlin"), 1, QStringLiteral("USA"));
    placeWithEvents(QStringLiteral("Hamburg"), 1, QStringLiteral("Germany"));
    int lookups = 0;
    PlacesListPane::setLookupHandler([&](PlacesListPane*) { ++lookups; });
    auto* pane = openList<PlacesListPane>(QStringLiteral("PlacesListPane"), QStringLiteral("EditPlacePane"));
    pane->searchField()->setText(QStringLiteral("berlin germany"));
    // Both words have to match: the Berlin in the USA fails on the country and Hamburg on the
    // name.
    ASSERT_EQ(pane->arrayController()->rowCount(), 1);
    EXPECT_EQ(pane->arrayController()->objectAtRow(0), berlin);

    // The lookup concerns all places, so its button must stay enabled with nothing selected.
    pane->arrayController()->setSelectionIndexes({});
    EXPECT_TRUE(pane->lookupAllPlacesButton()->isEnabled());
    pane->lookupAllPlaces();
    EXPECT_EQ(lookups, 1);

    pane->arrayController()->setSelectionIndexes({0});
    // A false result tells that the key was not acted on, and the place is still there afterwards.
    EXPECT_FALSE(pane->aquaSelectionContextualTableViewPerformDeleteAction());
    EXPECT_FALSE(berlin->isDeleted());
    // The key joins the follow-up pane's name and the list's class name. The value holds
    // attribute, direction and comparison of the sort order, present although the test never
    // sorted the list.
    EXPECT_EQ(UserDefaults::standardUserDefaults().dataForKey(QStringLiteral("EditPlacePane_PlacesListPane_ArrayControllerPreferencesV2")),
              QByteArray("place ascending localizedCaseInsensitiveCompare:"));
}

// Sources ----------------------------------------------------------------------------------------

TEST_F(OtherListsTest, SourceRemovalNamesSearchHelpAndSortKey)
{
    for (const char* title : {"Church book", "", "Census 1900"}) {
        ManagedObject* s = ContextSources::createNewSource(context());
        // For the empty title the value is never set, so the source has an author but no title.
        if (*title)
            s->setValue(QString::fromLatin1(title), QStringLiteral("title"));
        s->setValue(QStringLiteral("x"), QStringLiteral("author"));
    }
    auto* pane = openList<SourcesListPane>(QStringLiteral("SourcesListPane"), QStringLiteral("EditSourcePane"));
    ListPaneArrayController* list = pane->arrayController();
    ASSERT_EQ(list->rowCount(), 3);
    list->setSelectionIndexes({0, 1, 2});
    const BaseListPane::RemoveAlert alert = pane->removeAlertForObjects(list->selectedObjects());
    // Three sources are selected but two titles appear: the untitled one is left out, and Census
    // comes before Church although it was created later.
    EXPECT_EQ(alert.names, QStringLiteral("Census 1900, Church book"));

    pane->searchField()->setText(QStringLiteral("nothing"));
    EXPECT_EQ(list->rowCount(), 0);
    // The text for an empty list appears with a delay. qWait keeps the event loop running for 600
    // milliseconds, so timers can fire before the check.
    QTest::qWait(600);
    EXPECT_TRUE(pane->tableView()->shouldDrawEmptyInformationString());

    // The same key however the list was opened.
    list->sort(list->columnForIdentifier(QStringLiteral("title")), Qt::DescendingOrder);
    m_controller.flushAllPanes();
    settle();
    // Opened without a follow-up pane this time, unlike above. The descending order still comes
    // back, so the key cannot depend on the follow-up name; its part before the class name is
    // simply absent.
    auto* again = openList<SourcesListPane>(QStringLiteral("SourcesListPane"));
    EXPECT_EQ(again->arrayController()->sortDescriptors().constFirst().ascending(), false);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().dataForKey(QStringLiteral("SourcesListPane__ArrayControllerPreferences")).isEmpty());
}

// To-dos -----------------------------------------------------------------------------------------

TEST_F(OtherListsTest, ToDoWizardReadsTheFirstChristeningOfEachPerson)
{
    // Looked up by key, so the test does not rely on the number behind the event type.
    const int type = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Christening"));
    const auto christening = [&](Person* p, const QString& date) {
        PersonEvent* e = p->createNewPersonEvent();
        e->setType(type);
        e->setDate(date);
        return e;
    };
    QList<Person*> persons;
    persons.append(person(QStringLiteral("None"), QStringLiteral("A")));
    // emplaceBack returns the element just added, so the person goes into the list and gets the
    // christening in one line.
    christening(persons.emplaceBack(person(QStringLiteral("Dated"), QStringLiteral("B"))), QStringLiteral("1900"));
    Person* twice = persons.emplaceBack(person(QStringLiteral("UndatedFirst"), QStringLiteral("C")));
    // The undated christening is created before the dated one. Where it is the first of its type,
    // the person counts as missing a date despite the 1901 event.
    christening(twice, QString());
    christening(twice, QStringLiteral("1901"));
    Person* datedFirst = persons.emplaceBack(person(QStringLiteral("DatedFirst"), QStringLiteral("D")));
    christening(datedFirst, QStringLiteral("1902"));
    christening(datedFirst, QString());
    PersonEvent* gone = christening(persons.emplaceBack(person(QStringLiteral("Deleted"), QStringLiteral("E"))), QStringLiteral("1903"));
    ASSERT_TRUE(context()->save());

    // The reference: each person's own first christening; then the same after unsaved edits.
    const auto check = [&](const char* when) {
        QSet<ManagedObject*> expected;
        for (Person* p : std::as_const(persons)) {
            const PersonEvent* first = p->firstEventOfType(type);
            if (!first || first->value(QStringLiteral("date")).toString().isEmpty())
                expected.insert(p);
        }
        ToDosWizardDialog::Rules rules;
        rules.christeningDates = true;
        FetchRequest toDos(QStringLiteral("ToDo"));
        // Removes to-dos of an earlier run; otherwise their persons would be mixed into the set
        // collected below.
        for (ManagedObject* o : context()->executeFetchRequest(toDos))
            context()->deleteObject(o);
        context()->processPendingChanges();
        EXPECT_EQ(ToDosWizardDialog::createToDos(context(), rules, nullptr), expected.size()) << when;
        QSet<ManagedObject*> got;
        // Gathers the records the new to-dos point to. The count above catches duplicates, which a
        // set would swallow.
        for (ManagedObject* o : context()->executeFetchRequest(toDos))
            for (ManagedObject* record : o->toMany(QStringLiteral("objects")))
                got.insert(record);
        EXPECT_EQ(got, expected) << when;
    };
    check("saved");
    context()->deleteObject(gone);
    // One person leaves the expected set by getting a date, while the owner of the deleted event
    // enters it. The number stays equal, so just the comparison of the sets can reveal an outdated
    // result.
    christening(persons.constFirst(), QStringLiteral("1904"));
    context()->processPendingChanges();
    check("unsaved");
}

// Runs the rules one at a time and then together, on three persons and one empty family. The
// expected numbers follow from who lacks what.
TEST_F(OtherListsTest, ToDoWizardRules)
{
    person(QStringLiteral("Only"), QString());         // a first name only
    Person* nameless = person(QString(), QString());
    Person* baptised = person(QStringLiteral("Bap"), QStringLiteral("Tist"));
    PersonEvent* christening = baptised->createNewPersonEvent();
    christening->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Christening")));
    christening->setDate(QStringLiteral("1900"));
    family(nullptr, nullptr);
    context()->processPendingChanges();

    ToDosWizardDialog::Rules names;
    names.names = true;
    // One to-do, because a first name alone is enough: Only is passed over and the person without
    // names is found.
    EXPECT_EQ(ToDosWizardDialog::createToDos(context(), names, nullptr), 1);
    FetchRequest toDos(QStringLiteral("ToDo"));
    QList<ManagedObject*> made = context()->executeFetchRequest(toDos);
    // Fatal, since constFirst below needs an element.
    ASSERT_EQ(made.size(), 1);
    auto* toDo = dynamic_cast<ToDo*>(made.constFirst());
    EXPECT_EQ(toDo->value(QStringLiteral("type")).toInt(), 2);
    EXPECT_EQ(toDo->value(QStringLiteral("priority")).toInt(), 1);
    EXPECT_TRUE(toDo->toManyContains(QStringLiteral("objects"), nameless));

    ToDosWizardDialog::Rules christenings;
    christenings.christeningDates = true;
    // Of the three persons one has a dated christening, which leaves Only and the nameless one.
    EXPECT_EQ(ToDosWizardDialog::createToDos(context(), christenings, nullptr), 2) << "everyone but the baptised";

    ToDosWizardDialog::Rules marriages;
    marriages.marriageDates = true;
    EXPECT_EQ(ToDosWizardDialog::createToDos(context(), marriages, nullptr), 1);
    // The family has no partners to name, so the title ends right after the fixed words, with the
    // trailing space kept. The loop looks for exactly that text among the to-dos made so far.
    bool emptyFamilyName = false;
    for (ManagedObject* o : context()->executeFetchRequest(toDos))
        if (o->value(QStringLiteral("title")).toString() == QStringLiteral("Find the marriage date of "))
            emptyFamilyName = true;
    EXPECT_TRUE(emptyFamilyName);

    // Everything ticked twice makes everything twice, as one undo step each.
    context()->undoManager()->removeAllActions();
    ToDosWizardDialog::Rules all{true, true, true, true, true};
    const int once = ToDosWizardDialog::createToDos(context(), all, nullptr);
    // With all five rules on, the parts add up to 10. The 1 for names, 2 for christenings and 1
    // for marriages match the single runs above; the two threes stand for all three persons.
    EXPECT_EQ(once, 1 + 3 + 3 + 2 + 1);
    // Existing to-dos do not hold the wizard back: a second run makes the same number again.
    EXPECT_EQ(ToDosWizardDialog::createToDos(context(), all, nullptr), once);
    const qint64 count = context()->countForFetchRequest(toDos);
    context()->undoManager()->undo();
    context()->processPendingChanges();
    // The single rules made 4 to-dos and the two full runs 10 each, 24 in all. One undo must take
    // back the whole second run and leave 14.
    EXPECT_EQ(context()->countForFetchRequest(toDos), count - once);
}

// Walks one to-do list through its life: a wizard run without rules, adding, a cancelled removal,
// fitted columns, and closing and reopening with its state intact.
TEST_F(OtherListsTest, ToDoListWizardSheetAddRemoveAndReturn)
{
    auto* pane = openList<ToDosListPane>(QStringLiteral("ToDosListPane"));
    ASSERT_TRUE(pane);
    // A person without names or dates gives the wizard something to find, so a result of zero
    // comes from no rule being ticked.
    person(QString(), QString());
    context()->processPendingChanges();

    // Nothing ticked: nothing made, and the sheet closes.
    ToDosWizardDialog* wizard = nullptr;
    ToDosListPane::setWizardObserver([&](ToDosWizardDialog* w) { wizard = w; });
    pane->automaticToDos();
    ASSERT_TRUE(wizard);
    // A QPointer turns null if closing the sheet deletes it, so the check below may accept either
    // a deleted or a hidden sheet.
    QPointer<QDialog> sheet = wizard->sheet();
    EXPECT_EQ(wizard->create(), 0);
    settle();
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_EQ(pane->arrayController()->rowCount(), 0);

    // A new to-do has no title: the remove question lists it as unnamed.
    pane->addObject();
    ASSERT_EQ(pane->arrayController()->rowCount(), 1);
    // The new to-do is already selected after addObject. In contrast to sources, a missing title
    // is listed here by a substitute word.
    EXPECT_EQ(pane->removeAlertForObjects(pane->arrayController()->selectedObjects()).names, QStringLiteral("Untitled"));
    // The question shows the to-do list's picture; cancelled, the to-do stays.
    auto* titled = dynamic_cast<ToDo*>(ToDos::createNewToDo(context()));
    titled->setValue(QStringLiteral("Check the census"), QStringLiteral("title"));
    context()->processPendingChanges();
    settle();
    pane->arrayController()->setSelectedObjects({titled});
    // Queued before removeObjects, because the question is asked and answered inside that call.
    EditingSupport::setNextAnswers({1001});
    pane->removeObjects();
    EXPECT_EQ(EditingSupport::lastQuestionIconName(), QStringLiteral("ToDosListIcon.png"));
    EXPECT_EQ(pane->arrayController()->rowCount(), 2);
    // Kind and due date fit whole, although no row showed them when the columns were fitted.
    const QFontMetrics metrics = pane->tableView()->fontMetrics();
    // Width of a column by its identifier, read from the table at the time of the call.
    const auto width = [pane](const char* identifier) {
        return pane->tableView()->columnWidth(pane->arrayController()->columnForIdentifier(QString::fromLatin1(identifier)));
    };
    // Strictly greater than the bare text, since a cell also needs some margin around it.
    EXPECT_GT(width("type"), metrics.horizontalAdvance(ToDo::localizedToDoTypeForType(0)));
    EXPECT_GT(width("dueDate"), metrics.horizontalAdvance(QStringLiteral("31 JAN 1900")));

    // Search text, filter and selection come back.
    auto* named = dynamic_cast<ToDo*>(ToDos::createNewToDo(context()));
    named->setValue(QStringLiteral("Visit the archive"), QStringLiteral("title"));
    context()->processPendingChanges();
    pane->searchField()->setText(QStringLiteral("archive"));
    pane->arrayController()->setSelectedObjects({named});
    // The description is held here, so it survives the closing of the pane. Opening with this same
    // object, and not a new one, is what lets the search text and selection return.
    const FunctionPaneDescriptionPtr description = m_controller.functionPaneDescriptionContainer()->functionPaneDescriptions().constLast();
    m_controller.flushAllPanes();
    settle();
    m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
    settle();
    // The old pane was closed by flushAllPanes, so the pointer is fetched anew before it is used
    // again.
    pane = dynamic_cast<ToDosListPane*>(m_controller.currentPaneController());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->searchField()->text(), QStringLiteral("archive"));
    // Three to-dos exist, but the restored search text matches just the one about the archive, and
    // that one is selected again.
    EXPECT_EQ(pane->arrayController()->rowCount(), 1);
    EXPECT_EQ(pane->arrayController()->selectedObjects(), QList<ManagedObject*>{named});
}

} // namespace
