// The family pane: partner views, children, family events, the title and history answers, the
// person context sub-view, and the date plausibility check.
#include "EditingTestSupport.h"

#include "editing/EditFamilyPane.h"
#include "editing/EditFamilyPane_Childs.h"
#include "editing/EditPersonPane_Events.h"
#include "editing/EditFamilyPane_FamilyEvents.h"
#include "editing/EditFamilyPane_PersonView.h"
#include "editing/EditPersonPane.h"
#include "editing/EditingSupport.h"
#include "editing/PlaceSelectionWidget.h"
#include "editing/PlausibilityCheck.h"
#include "editing/RecordTableEditing.h"
#include "editing/SharedSubView_PersonContext.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBarButton.h"

#include "foundation/UserDefaults.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/UndoManager.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QLabel>
#include <QTest>
#include <QTimeZone>

namespace {

// Looks the number up by its key, so that the tests below do not depend on the numbering. The
// result belongs to person events only.
int personEventType(const char* key)
{
    return PersonEvent::eventTypeForKey(QString::fromLatin1(key));
}

// The counterpart for family events, which have a lookup of their own; a number from one must not
// be used for the other.
int familyEventType(const char* key)
{
    return FamilyEvent::eventTypeForKey(QString::fromLatin1(key));
}

// An empty pane that can be registered under a name, for tests that look only at which pane was
// opened and with which attributes. Q_OBJECT in a source file is the reason for the moc include at
// the end.
class StandInPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit StandInPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description) {}
};

// Stands in for the family view of the tree part.
class PersonContextDouble : public PersonContextViewInterface
{
public:
    // The sub-view creates its double through the factory, so the test has no other way to reach
    // it. It is null while no double lives.
    static inline PersonContextDouble* last = nullptr;
    PersonContextDouble() : m_widget(new QWidget) { last = this; }
    ~PersonContextDouble() override
    {
        // Cleared only by the double it points to: when a new one is built before the old one is
        // destroyed, the pointer to the new one stays.
        if (last == this)
            last = nullptr;
    }
    QWidget* widget() override { return m_widget; }
    void setMaxChildLevel(int levels) override { childLevels = levels; }
    void setMaxParentLevel(int levels) override { parentLevels = levels; }
    // Nothing is drawn; the person is noted so that the test can ask which root was requested.
    void generateForRootPerson(Person* person) override
    {
        root = person;
        ++generated;
    }
    // Keeps the callbacks in public members. A test clicks on a person or family by calling them.
    void setClickCallbacks(std::function<void(Person*)> onPerson, std::function<void(Family*)> onFamily) override
    {
        clickPerson = std::move(onPerson);
        clickFamily = std::move(onFamily);
    }
    // Both levels start at 0, so the 2 the test expects can only come from the sub-view.
    int childLevels = 0;
    int parentLevels = 0;
    int generated = 0;
    Person* root = nullptr;
    std::function<void(Person*)> clickPerson;
    std::function<void(Family*)> clickFamily;

private:
    // The double never deletes the widget; the pointer becomes null by itself once the widget is
    // destroyed elsewhere, for instance with its parent.
    QPointer<QWidget> m_widget;
};

// Adds to the editing fixture short ways to build families, to reach the two partner views and to
// read their menus. The views are looked up anew on each call, which matters because many actions
// here replace the pane.
class FamilyPaneTest : public EditingTest
{
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        // Registrations outlast a single test, so a name is registered only if it is still free. A
        // class already registered under one of these names is kept.
        for (const char* name : {"HourglassDiagramPane", "FamilyGroupReportPane"})
            if (!FunctionPaneClass::classNamed(QString::fromLatin1(name)))
                FunctionPaneClass::registerClass<StandInPane>(QString::fromLatin1(name));
    }
    void TearDown() override
    {
        // The factory is static and would otherwise hand the double to the sub-views of later
        // tests.
        SharedSubView_PersonContext::setViewFactory({});
        EditingTest::TearDown();
    }
    // Either partner may be null, and the family may have no children. The children are copied
    // into a second list because a QList of Person pointers does not convert to one of
    // ManagedObject pointers.
    Family* family(Person* man, Person* woman, const QList<Person*>& children = {})
    {
        QList<ManagedObject*> kids(children.begin(), children.end());
        return dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), man, woman, kids));
    }
    Person* woman(const QString& first, const QString& last = {})
    {
        Person* p = person(first, last);
        p->setIsFemale(1);
        return p;
    }
    // Null when another kind of pane is on top. paneFamily() passes this on as null, so a
    // comparison fails instead of crashing.
    EditFamilyPane* familyPane() const { return dynamic_cast<EditFamilyPane*>(pane()); }
    Family* paneFamily() const { return familyPane() ? familyPane()->familyObject() : nullptr; }
    // Both slots are served by the same class; only the registered name tells the man's view from
    // the woman's.
    EditFamilyPane_PersonView* manView() const { return subView<EditFamilyPane_PersonView>("EditFamilyPane_ManPersonView"); }
    EditFamilyPane_PersonView* womanView() const { return subView<EditFamilyPane_PersonView>("EditFamilyPane_WomanPersonView"); }
    // Searches by object name, because the visible titles depend on the language and on the
    // persons. Callers that trigger the result directly rely on the entry being there.
    static QAction* action(QMenu* menu, const QString& name)
    {
        for (QAction* a : menu->actions())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }
    // Turns a menu into text for comparison. Separators are left out and a checked entry gets " *"
    // at its end, so one string tells both title and state.
    static QStringList entries(QMenu* menu)
    {
        QStringList titles;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                titles << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
        return titles;
    }
};

} // namespace

// Follows the menus through four cases: switching to another family, a new partner beside an
// existing one, a new partner in an empty slot, and new parents. What differs is whether the pane
// is replaced, kept or added to the path.
TEST_F(FamilyPaneTest, PartnerMenusSwitchFamiliesAndCreatePartners)
{
    Person* carl = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    Person* dora = woman(QStringLiteral("Dora & Co"));
    Person* erna = woman(QStringLiteral("Erna"));
    Family* first = family(carl, dora);
    Family* second = family(carl, erna);
    open(first);
    ASSERT_NE(manView(), nullptr);
    // His menu lists both wives, this family's checked and without action; "&" shows as text.
    const QStringList listed = entries(manView()->partnerMenu());
    // A single "&" would mark a shortcut letter in a Qt menu, so "Dora & Co" has to come as "Dora
    // && Co". The star is the one added by entries() for the checked family.
    EXPECT_TRUE(listed.contains(QStringLiteral("Dora && Co *")));
    EXPECT_TRUE(listed.contains(QStringLiteral("Erna")));
    // The first entry ends with a number in brackets, which is 2 for Carl's two families.
    EXPECT_TRUE(listed.first().endsWith(QStringLiteral("(2)")));
    const int path = pathLength();
    QAction* toErna = nullptr;
    // The loop compares the exact title, which works for "Erna" because the name has no character
    // that is doubled.
    for (QAction* a : manView()->partnerMenu()->actions())
        if (a->text() == QStringLiteral("Erna"))
            toErna = a;
    ASSERT_NE(toErna, nullptr);
    toErna->trigger();
    settle();
    // The views of the former family may be gone with its pane, so from here on they are asked for
    // again.
    EXPECT_EQ(paneFamily(), second);
    EXPECT_EQ(pathLength(), path); // replaced, not appended

    // The woman's new-partner entry with a man present: a second family with a new man, pane replaced.
    startUndoHistory();
    action(womanView()->partnerMenu(), QStringLiteral("addPartner"))->trigger();
    settle();
    Family* third = paneFamily();
    // A stop here is needed: if the pane still showed the second family, the checks of the new man
    // would look at Carl.
    ASSERT_NE(third, second);
    EXPECT_EQ(third->woman(), erna);
    ASSERT_NE(third->man(), nullptr);
    EXPECT_FALSE(third->man()->isFemale());
    EXPECT_EQ(pathLength(), path);
    // The new man, the new family and their links have to be undone together.
    EXPECT_EQ(undoManager()->undoCount(), 1);

    // The man's entry with no woman: a new woman here, the pane stays.
    Person* lone = person(QStringLiteral("Lone"), QString());
    // The other case: the family has an empty slot, so no second family is needed.
    Family* single = family(lone, nullptr);
    open(single);
    action(manView()->partnerMenu(), QStringLiteral("addPartner"))->trigger();
    settle();
    EXPECT_EQ(paneFamily(), single);
    ASSERT_NE(single->woman(), nullptr);
    EXPECT_TRUE(single->woman()->isFemale());
    // Tab 0 shows the person; tab 1 is the one for an empty slot.
    EXPECT_EQ(womanView()->noPersonTabView()->currentIndex(), 0);

    // New parents: the person as only child, appended; back returns.
    const int before = pathLength();
    // The path is longer by one here, unlike with a change of partner, so that going back leads to
    // the family left behind.
    action(manView()->parentsMenu(), QStringLiteral("addParents"))->trigger();
    settle();
    EXPECT_EQ(pathLength(), before + 1);
    EXPECT_EQ(paneFamily()->allChildsInFamily(), QList<Person*>{lone});
    // The new parents' family starts without a man: the entry creates the family but does not
    // invent a father.
    EXPECT_EQ(paneFamily()->man(), nullptr);
    m_controller.removeLastFunctionPane();
    settle();
    EXPECT_EQ(paneFamily(), single);
}

// Starts with children but no partners and fills the slots in the different ways the view offers:
// by button, by birth-place picker and by dropping persons.
TEST_F(FamilyPaneTest, FillingAnEmptySlot)
{
    // The first child has no last name and the second has one. The new man's "Berg" shows that the
    // search goes on past the nameless child.
    Person* kid1 = person(QStringLiteral("Kid"), QString());
    Person* kid2 = person(QStringLiteral("Kid2"), QStringLiteral("Berg"));
    Family* f = family(nullptr, nullptr, {kid1, kid2});
    Place* bonn = place(QStringLiteral("Bonn"));
    open(f);
    EditFamilyPane_PersonView* man = manView();
    ASSERT_NE(man, nullptr);
    // An empty slot: only add and search enabled, empty menus, the no-person tab.
    EXPECT_EQ(man->noPersonTabView()->currentIndex(), 1);
    const QList<ButtonBarButton*> buttons = man->bottomButtons();
    // The buttons are checked by position: 0 adds and 3 searches. The two in between need a person
    // to work on.
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_TRUE(buttons.at(0)->isEnabled());
    EXPECT_FALSE(buttons.at(1)->isEnabled());
    EXPECT_FALSE(buttons.at(2)->isEnabled());
    EXPECT_TRUE(buttons.at(3)->isEnabled());
    EXPECT_TRUE(man->partnerMenu()->actions().isEmpty());
    EXPECT_TRUE(man->parentsMenu()->actions().isEmpty());

    man->addPerson();
    settle();
    ASSERT_NE(f->man(), nullptr);
    EXPECT_EQ(f->man()->lastName(), QStringLiteral("Berg"));
    // A husband is male, not of unknown sex.
    EXPECT_TRUE(f->man()->value(QStringLiteral("isFemale")).isValid());
    // isFemale() is false for an unknown sex as well, which is why the raw value is also checked
    // for being set.
    EXPECT_FALSE(f->man()->isFemale());
    EXPECT_EQ(man->noPersonTabView()->currentIndex(), 0);
    // A wife added beside the children keeps her own surname: not theirs.
    womanView()->addPerson();
    settle();
    ASSERT_NE(f->woman(), nullptr);
    EXPECT_TRUE(f->woman()->isFemale());
    // Compare the man above, who took "Berg" from the same children.
    EXPECT_TRUE(f->woman()->lastName().isEmpty());
    womanView()->removePerson();
    settle();
    ASSERT_EQ(f->woman(), nullptr);

    // The birth-place picker creates a birth with only the place.
    man->selectBirthPlace();
    // Choosing a place is imitated in two steps: the place is set in the widget, then the commit
    // is reported to the view. Without the first call above there would be no widget.
    ASSERT_NE(man->placeSelectionWidget(), nullptr);
    man->placeSelectionWidget()->setSelectedPlace(bonn);
    man->placeSelectionWidgetDidCommit(true);
    settle();
    // The man had no events, so this birth can only come from the commit. Its date has to stay
    // empty, as only the place was given.
    PersonEvent* birth = f->man()->firstEventOfType(personEventType("_PersonEvent_Birth"));
    ASSERT_NE(birth, nullptr);
    EXPECT_EQ(birth->assignedPlace(), bonn);
    EXPECT_TRUE(birth->date().isEmpty());

    // Three dropped persons onto the woman's view leave the third; a person of the family is skipped.
    EditFamilyPane_PersonView* wife = womanView();
    Person* a = woman(QStringLiteral("A"));
    Person* b = woman(QStringLiteral("B"));
    Person* c = woman(QStringLiteral("C"));
    // The caller owns the returned data, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(EditingSupport::mimeDataForPersons({a, b, c, kid1}));
    EXPECT_TRUE(wife->acceptDrop(data.get()));
    settle();
    // The last usable person of the drop wins. The child kid1 is the last of the four, but it
    // already belongs to this family, so the result is C.
    EXPECT_EQ(f->woman(), c);
    // A foreign URI names nothing here.
    QMimeData foreign;
    // The address is well formed but names another store. The outcome has to be an empty list, not
    // an error or a person of the same number from this context.
    foreign.setData(EditingSupport::PersonURIsType,
                    QByteArrayLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x-genorra://OTHER/Person/p1</string></array></plist>"));
    EXPECT_TRUE(EditingSupport::personsFromPersonURIs(&foreign, context()).isEmpty());
}

// The family's only child has no last name, so there is none to take over for the woman, and her
// name stays empty.
TEST_F(FamilyPaneTest, NewPersonTakesNoLastNameWithoutAChildThatHasOne)
{
    Family* f = family(nullptr, nullptr, {person(QStringLiteral("Kid"), QString())});
    open(f);
    womanView()->addPerson();
    settle();
    ASSERT_NE(f->woman(), nullptr);
    EXPECT_TRUE(f->woman()->lastName().isEmpty());
    EXPECT_TRUE(f->woman()->isFemale());
}

// Removing a partner has two outcomes, deletion of the person or a mere cut of the link. In both,
// one undo has to restore the former state.
TEST_F(FamilyPaneTest, TakingAPartnerOut)
{
    Person* kid = person(QStringLiteral("Kid"), QString());
    Family* f = family(nullptr, nullptr, {kid});
    open(f);
    // A just-created empty partner is deleted; one undo brings it back.
    startUndoHistory();
    manView()->addPerson();
    settle();
    Person* created = f->man();
    ASSERT_NE(created, nullptr);
    // Started a second time so that the count below covers the removal alone and not the creation
    // before it.
    startUndoHistory();
    manView()->removePerson();
    settle();
    EXPECT_TRUE(created->isDeleted());
    // Taking the man out of the slot and deleting him form one step.
    EXPECT_EQ(undoManager()->undoCount(), 1);
    undoManager()->undo();
    settle();
    EXPECT_FALSE(created->isDeleted());
    // The undo has to restore both the person and his place in the family, and as the same object.
    EXPECT_EQ(f->man(), created);

    // A nameless partner who is a child elsewhere stays (would cut two generations apart).
    Person* nameless = woman(QString());
    // Being a child in this second family is what protects her: without it she would be as empty
    // as the man deleted above.
    family(nullptr, nullptr, {nameless});
    // Put into the slot directly on the model, not through the view, so she does not count as just
    // created there.
    f->setToOne(nameless, QStringLiteral("woman"));
    settle();
    startUndoHistory();
    womanView()->removePerson();
    settle();
    EXPECT_FALSE(nameless->isDeleted());
    EXPECT_EQ(f->woman(), nullptr);
    undoManager()->undo();
    settle();
    EXPECT_EQ(f->woman(), nameless);
}

// Takes the list of children through its whole use: adding, naming, sizing, sorting out the sex,
// the kind of relation, drops, jumps and removal. Later sections build on the children added
// earlier.
TEST_F(FamilyPaneTest, Children)
{
    Person* man = person(QStringLiteral("Max"), QString());
    Person* wife = woman(QStringLiteral("Mia"), QStringLiteral("Stein"));
    Family* f = family(man, wife);
    open(f);
    auto* childs = subView<EditFamilyPane_Childs>("EditFamilyPane_Childs");
    ASSERT_NE(childs, nullptr);
    // The man's last name even when empty.
    childs->addChild();
    settle();
    ASSERT_EQ(f->allChildsInFamily().size(), 1);
    // The mother is called "Stein", but the father's empty name goes first, so the child gets
    // none.
    EXPECT_TRUE(f->allChildsInFamily().first()->lastName().isEmpty());
    // A new child's sex is unknown, not male, and the list shows no symbol for it until one is chosen.
    Person* child = f->allChildsInFamily().first();
    // The raw value is read because only it can tell an unknown sex from a male one.
    EXPECT_FALSE(child->value(QStringLiteral("isFemale")).isValid());
    auto* rows = childs->childRelationsArrayController();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), 1);
    // Column 2 carries the symbol as a decoration. An invalid value means that no symbol is drawn.
    EXPECT_FALSE(rows->index(0, 2).data(Qt::DecorationRole).isValid());
    child->setIsFemale(true);
    settle();
    EXPECT_TRUE(rows->index(0, 2).data(Qt::DecorationRole).isValid());
    // The list was made empty; a child's whole name still fits its column.
    child->setFirstName(QStringLiteral("Nicholas Alexander"));
    child->setLastName(QStringLiteral("Wolkenstein"));
    settle();
    QTableView* list = childs->childsTableView();
    const QModelIndex name = rows->index(0, 0);
    const QFont font = name.data(Qt::FontRole).value<QFont>();
    // The column has to be wider than the name in its own font, with 8 pixels to spare.
    EXPECT_GT(list->columnWidth(0), QFontMetrics(font).horizontalAdvance(name.data().toString()) + 8);
    shoot(QStringLiteral("editing-family-children"));
    // Only a woman: her last name.
    Family* hers = family(nullptr, wife);
    // Without a man the woman's name is used. The list has to be fetched again, as another
    // family's pane is now open.
    open(hers);
    childs = subView<EditFamilyPane_Childs>("EditFamilyPane_Childs");
    childs->addChild();
    settle();
    EXPECT_EQ(hers->allChildsInFamily().first()->lastName(), QStringLiteral("Stein"));

    // With "editInsertedObjects" the child's pane opens; its neighbours are the siblings.
    UserDefaults::standardUserDefaults().setInteger(1, QStringLiteral("editInsertedObjects"));
    childs->addChild();
    settle();
    // Put back before the first check, so that a failing check cannot leave the setting on for
    // what follows.
    UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("editInsertedObjects"));
    EXPECT_EQ(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditPersonPane"));
    const QVariantMap& attributes = pane()->functionPaneDescription()->localFunctionPaneAttributes();
    // Two children have been added to this family by now, one before and one after the setting was
    // switched on.
    EXPECT_EQ(attributes.value(QStringLiteral("forwardBackwardObjectsArray")).toList().size(), 2);
    // With two siblings the next one must be the other child and not the person shown.
    EXPECT_NE(attributes.value(QStringLiteral("nextObject")), attributes.value(QStringLiteral("personObject")));
    m_controller.removeLastFunctionPane();
    settle();
    // Going back shows the family again, and its sub-view is looked up afresh instead of using the
    // earlier pointer.
    childs = subView<EditFamilyPane_Childs>("EditFamilyPane_Childs");
    ASSERT_NE(childs, nullptr);

    // Adopted stores 1.
    Person* daughter = hers->allChildsInFamily().first();
    daughter->setIsFemale(1);
    ChildRelation* relation = hers->childRelationForChild(daughter);
    // The rows stand for child relations, not for persons, so the row is searched by the
    // daughter's relation.
    const int row = childs->childRelationsArrayController()->rowOfObject(relation->variant());
    ASSERT_GE(row, 0);
    childs->childsTableView()->edit(childs->childRelationsArrayController()->index(row, 5));
    QComboBox* editor = nullptr;
    // The cell's editor is a child of the viewport. Only a visible combo box is taken, since a
    // finished editor may still exist hidden.
    for (auto* e : childs->childsTableView()->viewport()->findChildren<QComboBox*>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    // The entry is found by its data, which is also the number stored in the relation. Setting the
    // index alone does not emit activated(), so that follows by hand.
    editor->setCurrentIndex(editor->findData(1));
    Q_EMIT editor->activated(editor->currentIndex());
    settle();
    EXPECT_EQ(relation->relationType(), 1);

    // A duplicate drop adds nothing.
    const int count = int(hers->childRelations().size());
    // The drop holds the daughter, who is already a child here, and the wife, who is this family's
    // woman. It is accepted all the same, so acceptance does not mean that anything was added.
    std::unique_ptr<QMimeData> again(EditingSupport::mimeDataForPersons({daughter, wife}));
    EXPECT_TRUE(childs->acceptDrop(again.get()));
    EXPECT_EQ(hers->childRelations().size(), count);

    // The jump from a daughter without family creates one with her as woman; back returns.
    childs->childRelationsArrayController()->setSelectedObjects({relation->variant()});
    // This length is used again further down: the pane added by the jump is removed in between, so
    // the value still holds there.
    const int path = pathLength();
    childs->jumpToFamilyButton();
    settle();
    EXPECT_EQ(pathLength(), path + 1);
    ASSERT_EQ(daughter->familiesWithPersonAsParent().size(), 1);
    // She becomes the woman of the new family because her sex was set to female above.
    EXPECT_EQ(paneFamily()->woman(), daughter);
    m_controller.removeLastFunctionPane();
    settle();
    EXPECT_EQ(paneFamily(), hers);

    // Two own families: a log line and nothing else.
    family(person(QStringLiteral("Other"), QString()), daughter);
    childs = subView<EditFamilyPane_Childs>("EditFamilyPane_Childs");
    // The selection is made again, because the list was looked up afresh after the return.
    childs->childRelationsArrayController()->setSelectedObjects({relation->variant()});
    // Created just before the second jump, so that only messages from this attempt are counted.
    EditingLogCapture log;
    childs->jumpToFamilyButton();
    settle();
    EXPECT_EQ(log.count(QStringLiteral("More than one parents entered!")), 1);
    // With two families of her own there is no single target, so the pane must stay where it is.
    EXPECT_EQ(pathLength(), path);

    // Removing takes the relation out; the child stays.
    childs->childRelationsArrayController()->setSelectedObjects({relation->variant()});
    childs->removeChild();
    settle();
    EXPECT_FALSE(hers->allChildsInFamily().contains(daughter));
    // Only the relation is removed. The person remains in the database, without this family.
    EXPECT_FALSE(daughter->isDeleted());
}

// A double click must open one pane, not two. This is checked by the length of the path, in the
// list of children and in the list of events.
TEST_F(FamilyPaneTest, DoubleClickingARowOpensItOnce)
{
    Person* man = person(QStringLiteral("Joseph"), QStringLiteral("Kennedy"));
    Family* f = family(man, nullptr);
    Person* child = person(QStringLiteral("John"), QStringLiteral("Kennedy"));
    f->addChildToFamily(child);
    // The event is needed later in the test: without it the man's event table would have no row to
    // click.
    event(man, 5, QStringLiteral("1888"));
    context()->processPendingChanges();
    open(f);
    auto* childs = subView<EditFamilyPane_Childs>("EditFamilyPane_Childs");
    ASSERT_NE(childs, nullptr);
    QTableView* table = childs->childsTableView();
    const int before = pathLength();
    // The position is that of a cell in the viewport, so the click is sent there.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 2)).center());
    settle();
    EXPECT_EQ(pathLength(), before + 1);
    EXPECT_EQ(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditPersonPane"));

    // The same in the person's events: one event pane.
    m_controller.removeLastFunctionPane();
    settle();
    open(man);
    auto* events = subView<EditPersonPane_Events>("EditPersonPane_Events");
    ASSERT_NE(events, nullptr);
    table = events->tableView();
    const int withPerson = pathLength();
    // The same check on the first row of the events: exactly one more pane than before.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    settle();
    EXPECT_EQ(pathLength(), withPerson + 1);
}

// Covers which types new family events get, how a place is given to several events at once, and
// when deleting asks no question.
TEST_F(FamilyPaneTest, FamilyEvents)
{
    Family* f = family(person(QStringLiteral("Max"), QString()), woman(QStringLiteral("Mia")));
    Place* ulm = place(QStringLiteral("Ulm"));
    open(f);
    auto* events = subView<EditFamilyPane_FamilyEvents>("EditFamilyPane_FamilyEvents");
    ASSERT_NE(events, nullptr);
    events->addRecord();
    settle();
    ASSERT_EQ(f->events().size(), 1);
    FamilyEvent* first = f->events().first();
    // The first event of a family is a marriage. With a marriage present, the next one becomes a
    // divorce, so the type depends on what is already there.
    EXPECT_EQ(first->type(), familyEventType("_FamilyEvent_Marriage"));
    events->addRecord();
    settle();
    FamilyEvent* second = nullptr;
    // The new event is found as the one that is not the first, so that no order of the list is
    // assumed.
    for (FamilyEvent* e : f->events())
        if (e != first)
            second = e;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->type(), familyEventType("_FamilyEvent_Divorced"));

    // A place commit gives both selected events the place; the existing one is preselected.
    first->setAssignedPlace(ulm);
    events->arrayController()->setSelectedObjects({first->variant(), second->variant()});
    events->searchPlaceButtonClicked();
    ASSERT_NE(events->placeSelectionWidget(), nullptr);
    // Only the first of the two selected events has a place, and this is the one offered.
    EXPECT_EQ(events->placeSelectionWidget()->selectedPlace(), ulm);
    events->placeWidgetDidCommit();
    // Read without settling: the commit writes the place before it returns.
    EXPECT_EQ(second->assignedPlace(), ulm);

    // Three selected with the first empty: all go without a question.
    FamilyEvent* third = f->createNewFamilyEvent();
    third->setType(familyEventType("_FamilyEvent_Engagement"));
    // Taking the place away again makes this event empty, since it never had a date. Together with
    // the date set on the first event, this prepares the mixed selection.
    second->setAssignedPlace(nullptr);
    first->setDate(QStringLiteral("1920"));
    settle();
    events->arrayController()->fetch();
    // The first selected (in row order) is the empty one: dated rows sort first, so order by hand.
    events->arrayController()->setSortDescriptors({SortDescriptor(QStringLiteral("date"), true)});
    // The order in this call does not matter; selectedRecords() answers in the order of the rows.
    events->arrayController()->setSelectedObjects({first->variant(), second->variant(), third->variant()});
    // Guards the premise of the test. If a dated event came first, the lack of a question below
    // would prove something else.
    ASSERT_TRUE(events->selectedRecords().first()->value(QStringLiteral("date")).toString().isEmpty());
    // The counter may hold questions from earlier steps.
    EditingSupport::resetQuestionsAsked();
    events->removeRecord();
    settle();
    EXPECT_EQ(EditingSupport::questionsAsked(), 0);
    // The dated event goes as well, so the first record decides for the whole selection.
    EXPECT_TRUE(f->events().isEmpty());
}

// The label action gives each selected event the chosen label as its only one; an action without a
// label clears them. Events not selected keep theirs.
TEST_F(FamilyPaneTest, FamilyEventsLabelChangedSetsTheSelectedEventsLabel)
{
    // One event has a label, one has none and one is left out of the selection, so replacing,
    // adding and leaving alone are seen in one call.
    Family* f = family(person(QStringLiteral("Max"), QString()), woman(QStringLiteral("Mia")));
    FamilyEvent* first = f->createNewFamilyEvent();
    FamilyEvent* second = f->createNewFamilyEvent();
    FamilyEvent* untouched = f->createNewFamilyEvent();
    // The result comes as a more general type, hence the cast and the checks for null.
    auto* work = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
    auto* done = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
    ASSERT_NE(work, nullptr);
    ASSERT_NE(done, nullptr);
    first->addLabel(work);
    untouched->addLabel(work);
    settle();
    open(f);
    auto* events = subView<EditFamilyPane_FamilyEvents>("EditFamilyPane_FamilyEvents");
    ASSERT_NE(events, nullptr);
    events->arrayController()->setSelectedObjects({first->variant(), second->variant()});
    // Makes sure that both rows were really selected; with fewer, the checks below would fail for
    // a misleading reason.
    ASSERT_EQ(events->selectedRecords().size(), 2);

    QAction chooseDone;
    // The action carries the label in its data, in the variant form that the records themselves
    // provide.
    chooseDone.setData(done->variant());
    events->labelChanged(&chooseDone);
    // The event had "work" before. A list with "done" alone shows that the label was replaced and
    // not added.
    EXPECT_EQ(first->labels(), QList<Label*>{done});
    EXPECT_EQ(second->labels(), QList<Label*>{done});
    EXPECT_EQ(untouched->labels(), QList<Label*>{work});

    // An action without data holds an invalid variant, which stands for no label.
    QAction chooseNone;
    events->labelChanged(&chooseNone);
    EXPECT_TRUE(first->labels().isEmpty());
    EXPECT_TRUE(second->labels().isEmpty());
    EXPECT_EQ(untouched->labels(), QList<Label*>{work});
}

// Without a stored order the list is sorted by date; after a sort by the user, the stored order is
// used when the pane is opened again.
TEST_F(FamilyPaneTest, FamilyEventsSortStoredElseByDate)
{
    Family* f = family(person(QStringLiteral("Max"), QString()), nullptr);
    // The later event is created first, so the order of creation would give the wrong first row.
    FamilyEvent* late = f->createNewFamilyEvent();
    late->setDate(QStringLiteral("1950"));
    FamilyEvent* early = f->createNewFamilyEvent();
    early->setDate(QStringLiteral("1920"));
    open(f);
    auto* events = subView<EditFamilyPane_FamilyEvents>("EditFamilyPane_FamilyEvents");
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(ManagedObject::fromVariant(events->arrayController()->objectAtRow(0)), early);
    events->arrayController()->sort(2, Qt::DescendingOrder);
    // The order is looked for in the defaults only after this flush, which gives the open panes
    // the chance to write their state.
    m_controller.flushAllPanes();
    settle();
    EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("FamilyEventsArrayControllerV7")).isValid());
    open(f);
    events = subView<EditFamilyPane_FamilyEvents>("EditFamilyPane_FamilyEvents");
    // Column 2 was sorted in descending order, so 1950 now comes before 1920. The reversed first
    // row shows that the stored order was read back.
    EXPECT_EQ(ManagedObject::fromVariant(events->arrayController()->objectAtRow(0)), late);
}

// Goes through what the pane answers to others: its title, the dates for the history part, the
// attributes it passes to further panes, and its end when the family's creation is undone.
TEST_F(FamilyPaneTest, TitleHistoryButtonsAndUndoOfCreation)
{
    Person* max = person(QStringLiteral("Max"), QStringLiteral("Stein"));
    PersonEvent* maxBirth = max->createNewPersonEvent();
    maxBirth->setType(personEventType("_PersonEvent_Birth"));
    maxBirth->setDate(QStringLiteral("1900"));
    Family* f = family(max, nullptr);
    open(f);
    const FunctionPaneClass* paneClass = FunctionPaneClass::classNamed(QStringLiteral("EditFamilyPane"));
    const FunctionPaneDescription* description = pane()->functionPaneDescription().get();
    // With one partner the title has his name alone; the " / " comes only with the second.
    EXPECT_EQ(FunctionPaneClass::displayName(paneClass, description),
              EditingSupport::appString(QStringLiteral("_EditFamilyPaneName")) + QStringLiteral(" Max Stein"));
    // The title follows the woman put into the slot and her renaming, at once.
    QSignalSpy retitled(&m_controller, &PathPaneContainerController::displayNameDidChange);
    Person* mia = woman(QStringLiteral("Mia"), QStringLiteral("Berg"));
    f->setToOne(mia, QStringLiteral("woman"));
    // No settling before this check: the signal has to arrive while the woman is being put into
    // the slot.
    EXPECT_GE(retitled.count(), 1);
    EXPECT_TRUE(FunctionPaneClass::displayName(paneClass, description).endsWith(QStringLiteral("Max Stein / Mia Berg")));
    // The count so far is kept so that the renaming can be told from the signals before it.
    const int seen = int(retitled.count());
    mia->setFirstName(QStringLiteral("Maria"));
    EXPECT_GT(retitled.count(), seen);

    // History: the earlier birth, the later projected death, no age column.
    PersonEvent* miaBirth = mia->createNewPersonEvent();
    miaBirth->setType(personEventType("_PersonEvent_Birth"));
    miaBirth->setDate(QStringLiteral("1905"));
    auto* history = dynamic_cast<HistorySubViewHost*>(pane());
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->referenceStartDateForHistoryAgeCalculation().date().year(), 1900);
    // Neither has a death date. Mia was born five years after Max, so her projected death is the
    // later one and ends the range.
    EXPECT_EQ(history->referenceEndDateForHistoryAgeCalculation(), mia->projectedDeathDateAsDate());
    EXPECT_FALSE(history->showAgeColumnForHistory());

    // A family without persons: the buttons open their panes without a person, the report with the family.
    Family* empty = family(nullptr, nullptr);
    open(empty);
    EXPECT_EQ(familyPane()->personForPersonContextView(), nullptr);
    familyPane()->openPaneForButton(QStringLiteral("HourglassDiagramPane"));
    settle();
    // The key has to be missing altogether, which is stricter than being there with an empty
    // value.
    EXPECT_FALSE(pane()->functionPaneDescription()->localFunctionPaneAttributes().contains(QStringLiteral("personObject")));
    m_controller.removeLastFunctionPane();
    settle();
    familyPane()->openPaneForButton(QStringLiteral("FamilyGroupReportPane"));
    settle();
    // Unlike the pane before, this one gets the family, so it can work even though the family has
    // no persons.
    EXPECT_EQ(ManagedObject::fromVariant(pane()->functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("familyObject"))),
              empty);
    m_controller.removeLastFunctionPane();
    settle();

    // Undoing the family's creation drops its pane.
    startUndoHistory();
    // Created after the history started, with a man who already exists, so one undo removes the
    // family and leaves Max.
    Family* fresh = family(max, nullptr);
    settle();
    open(fresh);
    const int path = pathLength();
    undoManager()->undo();
    settle();
    settle();
    // The path is shorter by one: the pane of the undone family is taken out instead of staying
    // open without a record.
    EXPECT_EQ(pathLength(), path - 1);
    shoot(QStringLiteral("editing-family-pane"));
}

// Checks the frames and not the tree: equal heights and equal tops for the partners, with the man
// on the left.
TEST_F(FamilyPaneTest, DefaultLayoutPutsThePartnersSideBySideOverTheRest)
{
    Family* f = family(person(QStringLiteral("Max"), QString()), woman(QStringLiteral("Mia")));
    open(f);
    EditFamilyPane_PersonView* man = manView();
    EditFamilyPane_PersonView* wife = womanView();
    auto* childs = subView<BaseFunctionPaneContainerSubViewController>("EditFamilyPane_Childs");
    ASSERT_TRUE(man && wife && childs);
    EXPECT_EQ(man->containerFrame().height(), 294);
    EXPECT_EQ(wife->containerFrame().height(), 294);
    EXPECT_LT(man->containerFrame().x(), wife->containerFrame().x());
    EXPECT_EQ(man->containerFrame().y(), wife->containerFrame().y());
    // The partner views are a fixed part of the pane, so the class must not allow closing them.
    EXPECT_FALSE(SubViewClass::classNamed(QStringLiteral("EditFamilyPane_ManPersonView"))->canClose());
    shoot(QStringLiteral("editing-family-pane-layout"));
}

TEST_F(FamilyPaneTest, PersonContextWithATestDouble)
{
    // The family view registers the real view; the double stands in for it here.
    SharedSubView_PersonContext::setViewFactory([] { return std::make_unique<PersonContextDouble>(); });
    // Max is a child in one family and a partner in another, which gives the view a generation
    // above him to click on.
    Person* grandpa = person(QStringLiteral("Grandpa"), QString());
    Person* max = person(QStringLiteral("Max"), QString());
    family(grandpa, nullptr, {max});
    Family* f = family(max, woman(QStringLiteral("Mia")));
    open(f);
    auto* view = subView<SharedSubView_PersonContext>("SharedSubView_PersonContext");
    ASSERT_NE(view, nullptr);
    // Set by the constructor while the pane was being opened, so it can be read only after open().
    PersonContextDouble* double_ = PersonContextDouble::last;
    ASSERT_NE(double_, nullptr);
    EXPECT_EQ(double_->childLevels, 2);
    EXPECT_EQ(double_->parentLevels, 2);
    EXPECT_EQ(double_->root, max); // the family's representative person
    const int path = pathLength();
    // A click on the person who is already the root must not open anything.
    double_->clickPerson(max);
    settle();
    EXPECT_EQ(pathLength(), path);
    double_->clickPerson(grandpa);
    settle();
    EXPECT_EQ(pathLength(), path + 1);
    EXPECT_EQ(dynamic_cast<EditPersonPane*>(pane())->personObject(), grandpa);
    m_controller.removeLastFunctionPane();
    settle();
    // The double is fetched through last again, because the pane may have been rebuilt with a new
    // one since double_ was noted.
    PersonContextDouble::last->clickFamily(grandpa->familiesWithPersonAsParent().first());
    settle();
    EXPECT_EQ(paneFamily(), grandpa->familiesWithPersonAsParent().first());
}

// ---- Plausibility ----

TEST_F(FamilyPaneTest, PlausibilityRules)
{
    // Adds an event of the given kind with a date as text and returns it, so that its localized
    // name can go into the expected warning.
    auto dated = [this](Person* p, const char* key, const QString& date) {
        PersonEvent* e = p->createNewPersonEvent();
        e->setType(personEventType(key));
        e->setDate(date);
        return e;
    };
    // The person is added twice on purpose. The exact lists expected below hold only if each
    // warning still comes once.
    auto run = [](Person* p) {
        PlausibilityCheck check;
        check.addObjectToCheck(p);
        check.addObjectToCheck(p);
        check.run();
        QStringList out;
        for (const auto& w : check.allWarnings())
            out << w->string();
        return out;
    };
    // Builds the expected sentence from the same text the application uses, putting the argument
    // where "%@" stands. The checks therefore do not depend on the language.
    auto text = [](const char* key, const QString& argument) {
        return EditingSupport::appString(QString::fromLatin1(key)).replace(QStringLiteral("%@"), argument);
    };

    Person* anna = person(QStringLiteral("Anna"), QString());
    dated(anna, "_PersonEvent_Birth", QStringLiteral("12 May 1900"));
    PersonEvent* census = dated(anna, "_PersonEvent_Census", QStringLiteral("1899"));
    // 1899 lies before 12 May 1900, so the census gives one warning and the birth itself none.
    EXPECT_EQ(run(anna), QStringList{text("_PlausibilityCheck_EventBeforeBirth", census->localizedEventTypeString())});

    Person* bert = person(QStringLiteral("Bert"), QString());
    // Dates of equal years must not warn, and the burial in 1951 is allowed although the death was
    // in 1950. Only the residence of 1952, added afterwards, is a finding.
    dated(bert, "_PersonEvent_Birth", QStringLiteral("1900"));
    dated(bert, "_PersonEvent_Baptism", QStringLiteral("1900"));
    dated(bert, "_PersonEvent_Death", QStringLiteral("1950"));
    dated(bert, "_PersonEvent_Burial", QStringLiteral("1951"));
    EXPECT_TRUE(run(bert).isEmpty());
    PersonEvent* residence = dated(bert, "_PersonEvent_Residence", QStringLiteral("1952"));
    EXPECT_EQ(run(bert), QStringList{text("_PlausibilityCheck_EventAfterDeath", residence->localizedEventTypeString())});

    // Family events: a marriage before birth (rule 1); a sealing after death warns (the burial
    // exemption is for person events only).
    Person* carl = person(QStringLiteral("Carl"), QString());
    dated(carl, "_PersonEvent_Birth", QStringLiteral("1900"));
    dated(carl, "_PersonEvent_Death", QStringLiteral("1950"));
    Family* f = family(carl, nullptr);
    FamilyEvent* marriage = f->createNewFamilyEvent();
    marriage->setType(familyEventType("_FamilyEvent_Marriage"));
    marriage->setDate(QStringLiteral("1890"));
    FamilyEvent* sealing = f->createNewFamilyEvent();
    sealing->setType(7);
    sealing->setDate(QStringLiteral("1960"));
    // The marriage of 1890 is before the birth in 1900, and the sealing of 1960 is after the death
    // in 1950. The order of the warnings is part of the check.
    EXPECT_EQ(run(carl), (QStringList{text("_PlausibilityCheck_EventBeforeBirth", marriage->localizedEventTypeString()),
                                      text("_PlausibilityCheck_EventAfterDeath", sealing->localizedEventTypeString())}));

    // Parents: no birth date, no parent warnings; father born later (3) before mother dead (6);
    // four parents of two families.
    Person* father = person(QStringLiteral("Father"), QString());
    dated(father, "_PersonEvent_Birth", QStringLiteral("1960"));
    Person* mother = woman(QStringLiteral("Mother"));
    dated(mother, "_PersonEvent_Death", QStringLiteral("1940"));
    Person* child = person(QStringLiteral("Child"), QString());
    family(father, mother, {child});
    // Both parents' dates are implausible for the child born in 1950, but without that birth date
    // there is nothing to compare them with.
    EXPECT_TRUE(run(child).isEmpty());
    dated(child, "_PersonEvent_Birth", QStringLiteral("1950"));
    // 1950 is before the father's birth in 1960 and after the mother's death in 1940. The father's
    // warning comes first.
    EXPECT_EQ(run(child), (QStringList{text("_PlausibilityCheck_ChildBornBeforeFather", father->fullName()),
                                       text("_PlausibilityCheck_ChildBornAfterMotherDied", mother->fullName())}));
    Person* adoptiveFather = person(QStringLiteral("Adoptive"), QString());
    dated(adoptiveFather, "_PersonEvent_Death", QStringLiteral("1945"));
    Person* adoptiveMother = woman(QStringLiteral("AdoptiveMother"));
    dated(adoptiveMother, "_PersonEvent_Birth", QStringLiteral("1955"));
    family(adoptiveFather, adoptiveMother, {child});
    // The second pair adds two findings: a father who died in 1945 and a mother born in 1955. Only
    // the number is checked, as the parents of both families have to be counted.
    EXPECT_EQ(run(child).size(), 4);

    // One hour of tolerance.
    const QDateTime noon(QDate(1900, 5, 12), QTime(12, 0), QTimeZone::utc());
    // The limit itself is still tolerated: 3600 seconds are no difference in either direction, and
    // 3601 are.
    EXPECT_FALSE(PlausibilityCheck::liesAfter(noon.addSecs(3600), noon));
    EXPECT_TRUE(PlausibilityCheck::liesAfter(noon.addSecs(3601), noon));
    EXPECT_FALSE(PlausibilityCheck::liesBefore(noon.addSecs(-3600), noon));
    EXPECT_TRUE(PlausibilityCheck::liesBefore(noon.addSecs(-3601), noon));

    // Another kind of record: no warning, one log line per run.
    PlausibilityCheck check;
    // A family is not a kind of record this check can handle, even though its events are examined
    // when a person is checked.
    check.addObjectToCheck(f);
    EditingLogCapture log;
    check.run();
    check.run();
    EXPECT_TRUE(check.allWarnings().isEmpty());
    int lines = 0;
    // Only the start of the line is compared, because the rest describes the object.
    for (const QString& line : log.lines())
        lines += line.startsWith(QStringLiteral("unsupported object for plausiblity check: ")) ? 1 : 0;
    // Two runs give two lines, so a run neither forgets the object nor remembers that it was
    // reported.
    EXPECT_EQ(lines, 2);
}

#include "FamilyPaneTest.moc"
