// The person pane: names, events and facts, families and ancestors, undo, save and reopen.
#include "EditingTestSupport.h"
#include "TestSupport.h"

#include "editing/BasePersonAwareEditPane.h"
#include "editing/EditPersonPane.h"
#include "editing/EditPersonPane_AdditionalNames.h"
#include "editing/EditPersonPane_Events.h"
#include "editing/EditPersonPane_Facts.h"
#include "editing/EditPersonPane_OldestAncestors.h"
#include "editing/EditPersonPane_PersonName.h"
#include "editing/EditPersonPane_RelatedFamilies.h"
#include "editing/EditingSupport.h"
#include "editing/EventTableColumns.h"
#include "editing/PlaceSelectionWidget.h"
#include "editing/RecordTableEditing.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/AutoCompletition.h"
#include "panes/ButtonBarButton.h"
#include "panes/FunctionPaneLayoutGrid.h"

#include "foundation/DisplayText.h"
#include "foundation/UserDefaults.h"
#include "model/AdditionalName.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/Place.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/UndoManager.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalSpy>
#include <QPainter>
#include <QTest>
#include <QTextDocument>
#include <QWindow>

#include <cstdio>

namespace {

// These numbers are what type() returns for the four vital events. They do not give the order in
// which new events are offered: the kind-rules test further down expects birth 5, then christening
// 10, death 14 and burial 7.
constexpr int kBirth = 5;
constexpr int kChristening = 10;
constexpr int kDeath = 14;
constexpr int kBurial = 7;

// Looks the number up by its key, so a test can name a kind such as residence without fixing its
// number here.
int typeOf(const char* key)
{
    return PersonEvent::eventTypeForKey(QString::fromLatin1(key));
}

// Writes a layout tree as one line of text by recursion, so a whole arrangement can be compared as
// a string. A horizontal split over two leaves gives "H({A,B} | {C})", with the views of a leaf in
// the order its node holds them. A null node gives "-" instead of a crash, so a half-built tree
// still prints.
QString leafNames(const FunctionPaneLayoutGridNodePtr& node)
{
    if (!node)
        return QStringLiteral("-");
    if (node->isLeaf()) {
        QStringList names;
        for (auto* c : static_cast<FunctionPaneLayoutGridLeafNode*>(node.get())->subViewControllers())
            names.append(c->className());
        return QStringLiteral("{%1}").arg(names.join(QLatin1Char(',')));
    }
    // The cast is unchecked and rests on the test above: a node that is not a leaf is taken to be
    // a split. A third kind of node would need its own branch before this line.
    auto* split = static_cast<FunctionPaneLayoutGridSplitNode*>(node.get());
    // The three texts go into one arg() call, which fills the places in a single pass. With
    // chained calls, a percent mark and digit inside an already inserted sub-tree could be taken
    // for a place to fill.
    return QStringLiteral("%1(%2 | %3)")
        .arg(split->isVertical() ? QStringLiteral("V") : QStringLiteral("H"), leafNames(split->firstSubNode()),
             leafNames(split->secondSubNode()));
}

// A pane of another part, registered under its name for the buttons and family rows.
class StandInPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    // Adds nothing to the base controller. It is enough for a test to see which pane was opened
    // and which attributes its description carries. Its Q_OBJECT is why the moc output must be
    // included in this source after the class.
    explicit StandInPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description) {}
};

class PersonPaneTest : public EditingTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, and the names are asked for afterwards, so whatever it
        // registers is found and kept.
        EditingTest::SetUp();
        // A name is registered only while it has no class. The registry is reached through static
        // functions and not through the fixture, so a name taken by an earlier test or by a real
        // pane is left as it is.
        for (const char* name : {"EditFamilyPane", "HourglassDiagramPane", "AncestorDiagramPane", "FamilyGroupReportPane",
                                 "WebSearchPane", "PersonReportPane"})
            if (!FunctionPaneClass::classNamed(QString::fromLatin1(name)))
                FunctionPaneClass::registerClass<StandInPane>(QString::fromLatin1(name));
    }

    // Looks at the pane in front at the moment of the call and gives null when that is of another
    // kind. Call it again after opening or removing a pane instead of keeping the pointer.
    EditPersonPane* personPane() const { return dynamic_cast<EditPersonPane*>(pane()); }

    // Types into a cell of a table as a user does: start editing, type, Return.
    static void typeInCell(QTableView* table, int row, int column, const QString& text)
    {
        const QModelIndex index = table->model()->index(row, column);
        table->edit(index);
        QLineEdit* editor = nullptr;
        // Qt deletes closed cell editors later, not at once, so the viewport may still hold hidden
        // line edits from an earlier cell. Only a visible one counts, and the last one found wins.
        for (auto* e : table->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                editor = e;
        // A failed ASSERT leaves just this helper. The calling test runs on, and its own checks
        // then fail as well, so read the first failure in the log.
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The commit is queued; the undo group it opens closes on the turn after.
        settle();
        settle();
    }
    // Chooses by the tag stored as the item's data and not by position or text, so neither the
    // order of the list nor the language matters.
    static void chooseInCell(QTableView* table, int row, int column, int tag)
    {
        const QModelIndex index = table->model()->index(row, column);
        table->edit(index);
        QComboBox* editor = nullptr;
        for (auto* e : table->viewport()->findChildren<QComboBox*>())
            if (e->isVisible())
                editor = e;
        ASSERT_NE(editor, nullptr);
        const int i = editor->findData(tag);
        ASSERT_GE(i, 0);
        editor->setCurrentIndex(i);
        // Qt emits activated() only when a user picks an entry, not when the index is set from
        // code. Without this line the combo box would show the new entry but a slot waiting for
        // activated() would not run.
        Q_EMIT editor->activated(i);
        settle();
    }
    // Replaces the whole text of a name field and leaves it with Tab. Leaving the field is what
    // ends the edit, so one call makes one undo step, as the first steps of the main test show.
    static void typeName(EditPersonPane_PersonName* names, const char* key, const QString& text)
    {
        QLineEdit* field = names->fieldForKey(QString::fromLatin1(key));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
        settle();
    }
    // Counts the places through a fetch on the context, which lets a test tell an existing place
    // that was reused from a new one that was created.
    int placeCount() const { return int(context()->countForFetchRequest(FetchRequest(QStringLiteral("Place")))); }
    // Either partner may be null: the ancestor tests make families with a single parent and with
    // none. The children are copied into a list of the base type because the factory takes managed
    // objects, not persons.
    Family* family(Person* man, Person* woman, const QList<Person*>& children = {})
    {
        QList<ManagedObject*> kids(children.begin(), children.end());
        return dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), man, woman, kids));
    }
};

} // namespace

// Walks one person through seven edits, takes them back one at a time, redoes them all, then
// saves, closes and opens the document again. Each stage starts from the state the last one left,
// so a step added at the front changes every count after it.
TEST_F(PersonPaneTest, MainRoadEditsUndoesRedoesAndSurvivesReopen)
{
    Person* anna = person(QString(), QString());
    // Made before the undo history starts, so it is no step of its own. It also explains the place
    // counts below: one at the start, two once Berlin has been typed, one again when that is
    // undone.
    Place* hamburg = place(QStringLiteral("Hamburg"));
    startUndoHistory();
    open(anna);
    ASSERT_NE(personPane(), nullptr);
    EXPECT_EQ(pathLength(), 1);
    auto* names = subView<EditPersonPane_PersonName>("EditPersonPane_PersonName");
    auto* events = subView<EditPersonPane_Events>("EditPersonPane_Events");
    ASSERT_TRUE(names && events);
    EXPECT_FALSE(names->lastNameComboBox()->valuesLoaded()); // read on the first keystroke

    // Seven actions, each its own undo step.
    typeName(names, "firstName", QStringLiteral("Anna"));
    EXPECT_EQ(undoManager()->undoCount(), 1);
    typeName(names, "lastName", QStringLiteral("Berg"));
    EXPECT_EQ(undoManager()->undoCount(), 2);
    EXPECT_TRUE(names->lastNameComboBox()->valuesLoaded());
    // With no event present the first one added is a birth. The second call below yields a
    // christening because the birth is by then taken.
    events->addRecord();
    settle();
    ASSERT_EQ(anna->events().size(), 1);
    PersonEvent* birth = anna->events().first();
    EXPECT_EQ(birth->type(), kBirth);
    // The row is asked of the controller, since the table decides the order of its rows. The
    // columns used next are 1 for the kind, 2 for the date and 3 for the place.
    const int row = events->arrayController()->rowOfObject(birth->variant());
    EXPECT_EQ(undoManager()->undoCount(), 3);
    typeInCell(events->tableView(), row, 2, QStringLiteral("12 May 1900"));
    EXPECT_EQ(undoManager()->undoCount(), 4);
    typeInCell(events->tableView(), row, 3, QStringLiteral("Berlin, Germany"));
    EXPECT_EQ(undoManager()->undoCount(), 5);
    // Typing a place that is not yet known creates it and assigns it in the same step, so the undo
    // count rises by one although two objects change.
    ASSERT_NE(birth->assignedPlace(), nullptr);
    EXPECT_EQ(birth->assignedPlace()->locationString(), QStringLiteral("Berlin, Germany"));
    EXPECT_EQ(placeCount(), 2);
    // Sized while the person had no event yet, the typed columns still show what was typed.
    const QFontMetrics metrics = events->tableView()->fontMetrics();
    EXPECT_GE(events->tableView()->columnWidth(1), metrics.horizontalAdvance(birth->localizedEventTypeString()));
    EXPECT_GE(events->tableView()->columnWidth(2), metrics.horizontalAdvance(QStringLiteral("12 May 1900")));
    EXPECT_GE(events->tableView()->columnWidth(3), metrics.horizontalAdvance(QStringLiteral("Berlin, Germany")));
    events->addRecord();
    settle();
    PersonEvent* christening = anna->firstEventOfType(kChristening);
    ASSERT_NE(christening, nullptr);
    // The order matters here: the button opens the widget, the widget then gets its place, and the
    // commit hands that place to the selected event. The new christening is the target because
    // addRecord() leaves the new record selected.
    events->searchPlaceButtonClicked();
    ASSERT_NE(events->placeSelectionWidget(), nullptr);
    events->placeSelectionWidget()->setSelectedPlace(hamburg);
    events->placeWidgetDidCommit();
    settle();
    EXPECT_EQ(christening->assignedPlace(), hamburg);
    // The seven are first name, last name, birth, date, typed place, christening and chosen place.
    EXPECT_EQ(undoManager()->undoCount(), 7);

    // Each undo takes back exactly one action.
    const std::vector<std::function<bool()>> after = {
        [&] { return christening->assignedPlace() == nullptr && christening->managedObjectContext(); },
        [&] { return christening->isDeleted() && anna->events().size() == 1; },
        [&] { return birth->assignedPlace() == nullptr && placeCount() == 1 && birth->date() == QStringLiteral("12 May 1900"); },
        [&] { return birth->date().isEmpty() && !birth->isDeleted(); },
        [&] { return anna->events().isEmpty() && anna->lastName() == QStringLiteral("Berg"); },
        [&] { return anna->lastName().isEmpty() && anna->firstName() == QStringLiteral("Anna"); },
        [&] { return anna->firstName().isEmpty(); },
    };
    // The conditions run from the newest action to the oldest, so entry 0 holds after the
    // christening has lost Hamburg. Entry 2 also wants the place count back at 1: undoing a typed
    // place has to remove the place it created, not just the link to it.
    for (size_t i = 0; i < after.size(); ++i) {
        undoManager()->undo();
        settle();
        EXPECT_TRUE(after[i]()) << "undo " << i + 1;
    }
    // The text field is read here and not the person, because an undo changes the model behind the
    // pane's back and the field has to follow.
    EXPECT_EQ(names->fieldForKey(QStringLiteral("firstName"))->text(), QString());
    while (undoManager()->canRedo()) {
        undoManager()->redo();
        settle();
    }
    EXPECT_EQ(anna->fullName(), QStringLiteral("Anna Berg"));
    EXPECT_EQ(names->fieldForKey(QStringLiteral("lastName"))->text(), QStringLiteral("Berg"));

    // A name still being typed is saved with the document.
    QLineEdit* middle = names->fieldForKey(QStringLiteral("nameMiddle"));
    // No Tab follows this typing, so the text is still just in the field when the document is
    // saved. The save has to make the pane hand it over, or "Maria" would be lost.
    middle->setFocus();
    QTest::keyClicks(middle, QStringLiteral("Maria"));
    // The package's save(), close() and open() return a value that tests true on failure, hence
    // ASSERT_FALSE on each of them.
    ASSERT_FALSE(m_package->save());
    EXPECT_EQ(anna->value(QStringLiteral("nameMiddle")).toString(), QStringLiteral("Maria"));
    // Taken while the person is still alive. The URI is plain text and outlasts the context, so it
    // can find the same record in the reopened document.
    const QString uri = anna->objectID().URIRepresentation();
    // The panes show objects of this document, so they are closed and the event loop has run
    // before the package goes.
    m_controller.flushAllPanes();
    settle();
    ASSERT_FALSE(m_package->close());
    // The new controller is built first and the old one destroyed by the assignment. Pointers from
    // before, such as anna and birth, belong to the old document and must not be used from here
    // on.
    m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("editing.gnrpkg"))));
    ASSERT_FALSE(m_package->open());
    auto* again = dynamic_cast<Person*>(context()->objectForURIString(uri));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->firstName(), QStringLiteral("Anna"));
    EXPECT_EQ(again->lastName(), QStringLiteral("Berg"));
    EXPECT_EQ(again->value(QStringLiteral("nameMiddle")).toString(), QStringLiteral("Maria"));
    PersonEvent* savedBirth = again->firstEventOfType(kBirth);
    PersonEvent* savedChristening = again->firstEventOfType(kChristening);
    ASSERT_TRUE(savedBirth && savedChristening);
    EXPECT_EQ(savedBirth->date(), QStringLiteral("12 May 1900"));
    ASSERT_TRUE(savedBirth->assignedPlace() && savedChristening->assignedPlace());
    EXPECT_EQ(savedBirth->assignedPlace()->locationString(), QStringLiteral("Berlin, Germany"));
    EXPECT_EQ(savedChristening->assignedPlace()->locationString(), QStringLiteral("Hamburg"));
}

// Uses markup, an ampersand and both kinds of quotes as a name and as a place, and a very long
// surname, then looks at each spot where such text might be read as rich text or outgrow its
// space.
TEST_F(PersonPaneTest, HostileTextShowsLiterally)
{
    const QString hostile = QStringLiteral("<b>Bold</b> & \"Quote\" 'x'");
    const QString longName = QString(10000, QLatin1Char('W'));
    Person* p = person(hostile, longName);
    Person* partner = person(hostile, QStringLiteral("Partner"));
    partner->setIsFemale(1);
    family(p, partner);
    Place* where = place(hostile);
    PersonEvent* birth = event(p, kBirth, QStringLiteral("1900"));
    birth->setAssignedPlace(where);
    open(p);
    auto* names = subView<EditPersonPane_PersonName>("EditPersonPane_PersonName");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->fieldForKey(QStringLiteral("firstName"))->text(), hostile);
    EXPECT_EQ(names->fieldForKey(QStringLiteral("lastName"))->text(), longName);
    const FunctionPaneClass* paneClass = FunctionPaneClass::classNamed(QStringLiteral("EditPersonPane"));
    EXPECT_TRUE(FunctionPaneClass::displayName(paneClass, pane()->functionPaneDescription().get()).contains(hostile));

    // Tool tips and the map bubble carry the text as text.
    QTextDocument tip;
    // Going through HTML and back to plain text proves the escaping. Had the tags been taken as
    // markup they would vanish here, leaving "Bold" without its brackets.
    tip.setHtml(DisplayText::forItemRole(EventTableColumns::toolTipText(hostile), Qt::ToolTipRole).toString());
    EXPECT_EQ(tip.toPlainText(), hostile);
    std::unique_ptr<QTextDocument> bubble = personPane()->stringForPlaceBubble(where);
    // The bubble begins with the place itself, and an event at that place follows as its kind, a
    // line break and its date.
    EXPECT_TRUE(bubble->toPlainText().startsWith(hostile));
    EXPECT_TRUE(bubble->toPlainText().contains(birth->localizedEventTypeString() + QLatin1Char('\n') + QStringLiteral("1900")));
    EXPECT_FALSE(bubble->toHtml().contains(QStringLiteral("<b>Bold")));

    // The partner row draws the names, elided, without running past the row.
    auto* families = subView<EditPersonPane_RelatedFamilies>("EditPersonPane_RelatedFamilies");
    ASSERT_NE(families, nullptr);
    // Without a parents' family the rows are a topic, the row that creates parents, the second
    // topic, and then at index 3 the first partner.
    auto* row = dynamic_cast<EditPersonPane_RelatedFamilies_PartnersRow*>(families->relatedFamiliesTableView()->items().at(3).get());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->partner(), partner);
    QImage image(300, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    row->drawInRect(&painter, QRectF(0, 0, 300, 20));
    painter.end();
    shoot(QStringLiteral("editing-person-pane-hostile"));
}

// A name of 200,000 characters opens in the editor at once, whole in its field, and comes back from
// the pane unchanged.
TEST_F(PersonPaneTest, AHugeNameOpensAtOnce)
{
    const QString huge(200000, QLatin1Char('x'));
    Person* p = person(huge, QStringLiteral("Long"));
    Person* partner = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    partner->setIsFemale(1);
    family(p, partner);
    // Started after the records exist, so the figure covers opening the pane and, through grab(),
    // painting it once. It is printed and not compared with a limit, because it depends on the
    // machine.
    QElapsedTimer timer;
    timer.start();
    open(p);
    (void)m_window.grab();
    const qint64 ms = timer.elapsed();
    auto* names = subView<EditPersonPane_PersonName>("EditPersonPane_PersonName");
    ASSERT_NE(names, nullptr);
    // A plain line edit cuts its text at 32,767 characters, so this holds only if the field's
    // limit was raised. Comparing inside EXPECT_TRUE keeps a failure from printing both long
    // texts.
    EXPECT_TRUE(names->fieldForKey(QStringLiteral("firstName"))->text() == huge);
    std::printf("person editor with a 200,000-character name: %lld ms\n", static_cast<long long>(ms));
    // Writes the field back to the person without any typing. A shortened field text would
    // overwrite the stored name here.
    names->commitFields();
    EXPECT_TRUE(p->firstName() == huge);
}

// Runs a table of actions through the same cycle of do, undo and redo, comparing a text picture of
// the person each time. Each action stays done, so later rows may build on earlier ones: the fact
// that is removed is the one added just before.
TEST_F(PersonPaneTest, EveryActionIsOneUndoStep)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* e1 = event(anna, kBirth);
    PersonEvent* e2 = event(anna, kDeath);
    PersonEvent* e3 = event(anna, kBurial);
    Place* kiel = place(QStringLiteral("Kiel"));
    startUndoHistory();
    open(anna);
    auto* events = subView<EditPersonPane_Events>("EditPersonPane_Events");
    auto* facts = subView<EditPersonPane_Facts>("EditPersonPane_Facts");
    auto* additional = subView<EditPersonPane_AdditionalNames>("EditPersonPane_AdditionalNames");
    auto* names = subView<EditPersonPane_PersonName>("EditPersonPane_PersonName");
    ASSERT_TRUE(events && facts && additional && names);
    // Answers are queued ahead because a removal may ask its question inside the call. With 1000
    // the removal goes through, while the kind-rules test uses 1001 to keep its event.
    EditingSupport::setNextAnswers({1000, 1000, 1000, 1000});

    // Puts the person's events, facts, additional names, sex and families into one sorted text.
    // Three events without places give "e14: e5: e7:", and a place on the birth turns its part
    // into "e5:Kiel". Sorting makes the comparison independent of the order in which undo puts
    // records back. A new kind of action must change something listed here to be noticed.
    auto snapshot = [&] {
        QStringList s;
        for (PersonEvent* e : anna->events())
            s << QStringLiteral("e%1:%2").arg(e->type()).arg(e->assignedPlace() ? e->assignedPlace()->locationString() : QString());
        for (PersonFact* f : anna->facts())
            s << QStringLiteral("f%1").arg(f->type());
        for (AdditionalName* n : anna->additionalNames())
            s << QStringLiteral("n%1").arg(n->type());
        s << QString::number(anna->isFemale()) << QString::number(anna->familiesWithPerson().size());
        s.sort();
        return s.join(QLatin1Char(' '));
    };
    auto selectAll = [](RecordTableSubView* view) {
        QList<int> rows;
        for (int i = 0; i < view->arrayController()->rowCount(); ++i)
            rows << i;
        view->arrayController()->setSelectionIndexes(rows);
    };
    // The name goes into the trace of a failure. The actions capture by reference and run later in
    // the loop, so they see the objects as earlier actions left them.
    const struct {
        const char* name;
        std::function<void()> action;
    } actions[] = {
        {"add event", [&] { events->addRecord(); }},
        {"remove event", [&] { events->arrayController()->setSelectedObjects({e3->variant()}); events->removeRecord(); }},
        {"add fact", [&] { facts->addRecord(); }},
        {"remove fact", [&] { facts->arrayController()->setSelectionIndexes({0}); facts->removeRecord(); }},
        {"add additional name", [&] { additional->addAdditionalName(); }},
        {"remove additional name", [&] { additional->additionalNamesArrayController()->setSelectionIndexes({0}); additional->removeAdditionalName(); }},
        {"kind change", [&] { chooseInCell(events->tableView(), events->arrayController()->rowOfObject(e2->variant()), 1, typeOf("_PersonEvent_Residence")); }},
        {"place for three events", [&] {
             // One commit gives the place to every selected event that can take it, and this has
             // to remain a single undo step and not one per event.
             events->arrayController()->setSelectedObjects({e1->variant(), e2->variant(), e3->variant()});
             events->searchPlaceButtonClicked();
             events->placeSelectionWidget()->setSelectedPlace(kiel);
             events->placeWidgetDidCommit();
         }},
        {"gender", [&] {
             QComboBox* gender = names->genderPopUpButton();
             const int female = gender->findData(1);
             gender->setCurrentIndex(female);
             Q_EMIT gender->activated(female);
         }},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        const QString before = snapshot();
        a.action();
        settle();
        const QString done = snapshot();
        // The action has to be visible in the snapshot. Otherwise the comparisons after undo and
        // redo would pass without proving a thing.
        EXPECT_NE(done, before);
        EXPECT_EQ(undoManager()->undoCount(), 1);
        undoManager()->undo();
        settle();
        EXPECT_EQ(snapshot(), before);
        undoManager()->redo();
        settle();
        EXPECT_EQ(snapshot(), done);
        // Empties the history so that the next action again counts from zero, which is why each
        // pass can expect exactly 1.
        startUndoHistory();
    }
    // The burial is missing from these checks because the second action removed it and the loop
    // left that removal redone.
    EXPECT_EQ(e1->assignedPlace(), kiel);
    EXPECT_EQ(e2->assignedPlace(), kiel);
    (void)selectAll;

    // A family from a row: one step, and its pane opens.
    auto* families = subView<EditPersonPane_RelatedFamilies>("EditPersonPane_RelatedFamilies");
    ASSERT_NE(families, nullptr);
    const int before = pathLength();
    const auto row = families->relatedFamiliesTableView()->items().at(families->addParentsRowIndex());
    families->shouldSelectRow(row);
    settle();
    EXPECT_EQ(pathLength(), before + 1);
    EXPECT_EQ(anna->familiesWithPersonAsChild().size(), 1);
    // The loop ended with an empty history, so creating the family is the one step here. Opening
    // the pane adds to the path but must not add an undo step.
    EXPECT_EQ(undoManager()->undoCount(), 1);
    undoManager()->undo();
    settle();
    EXPECT_TRUE(anna->familiesWithPersonAsChild().isEmpty());
}

// A pane whose person disappears through undo must leave the path by itself, and the pane below it
// comes back to the front.
TEST_F(PersonPaneTest, UndoingThePersonsCreationDropsItsPane)
{
    Person* anna = person(QStringLiteral("Anna"), QString());
    open(anna);
    settle();
    // The creation is the newest step when undo is called. Opening the pane for ben must therefore
    // not register anything, or the undo would take back that instead.
    Person* ben = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
    settle();
    open(ben);
    EXPECT_EQ(pathLength(), 2);
    undoManager()->undo();
    settle();
    settle();
    EXPECT_EQ(pathLength(), 1);
    EXPECT_EQ(dynamic_cast<EditPersonPane*>(pane())->personObject(), anna);
}

// The sex has three states: a stored 0 for a man, a stored 1 for a woman, and no stored value at
// all. The pop-up shows the last as tag -1, and no edit elsewhere in the pane may turn it into a
// 0.
TEST_F(PersonPaneTest, UnknownSexShowsAsUnknownAndStaysSoUntilChosen)
{
    Person* nobody = person(QStringLiteral("Kim"), QStringLiteral("Vale"));
    ASSERT_FALSE(nobody->value(QStringLiteral("isFemale")).isValid());
    open(nobody);
    auto* names = subView<EditPersonPane_PersonName>("EditPersonPane_PersonName");
    ASSERT_NE(names, nullptr);
    QComboBox* gender = names->genderPopUpButton();
    EXPECT_EQ(gender->currentData().toInt(), -1);
    EXPECT_EQ(gender->currentText(), EditingSupport::appString(QStringLiteral("_EditPersonPane_PersonName_UnknownGender")));
    // Editing the name and saving leaves the sex alone.
    typeName(names, "firstName", QStringLiteral("Kimberly"));
    // Here true means success, the other way round from the package's own save().
    ASSERT_TRUE(context()->save());
    EXPECT_FALSE(nobody->value(QStringLiteral("isFemale")).isValid());

    const struct {
        int tag;
        QVariant stored;
    } choices[] = {{0, 0}, {1, 1}, {-1, QVariant()}};
    // The last choice is unknown, which must clear the value again and not store -1. The change
    // from outside that follows thus starts from an unset value.
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.tag);
        const int index = gender->findData(choice.tag);
        ASSERT_GE(index, 0);
        gender->setCurrentIndex(index);
        Q_EMIT gender->activated(index);
        settle();
        EXPECT_EQ(nobody->value(QStringLiteral("isFemale")).isValid(), choice.stored.isValid());
        if (choice.stored.isValid()) {
            EXPECT_EQ(nobody->isFemale(), choice.stored.toBool());
        }
    }
    // A change made elsewhere shows at once; a man shows as a man.
    nobody->setIsFemale(0);
    settle();
    EXPECT_EQ(gender->currentData().toInt(), 0);
}

// In a document tied to a server, an edit in the pane has to leave a change record behind, not
// just alter the person.
TEST_F(PersonPaneTest, AClientCopyLogsANameEdit)
{
    // This metadata entry is what turns logging on, as the next check confirms. It has to be set
    // before the edit, because the record is looked for among the changes made afterwards.
    m_package->setMetadataValue(QStringLiteral("SERVER-DB"), coreDataPackageController_MetadataSyncServerDatabaseIDKey);
    ASSERT_TRUE(m_package->managedObjectContext()->loggingRequired());
    Person* anna = person(QStringLiteral("Anna"), QString());
    startUndoHistory();
    open(anna);
    auto* names = subView<EditPersonPane_PersonName>("EditPersonPane_PersonName");
    ASSERT_NE(names, nullptr);
    typeName(names, "lastName", QStringLiteral("Berg"));
    // Lets the context work through its pending changes, so that the change records exist before
    // the fetch looks for them.
    context()->processPendingChanges();
    bool logged = false;
    // Creating the person may have been logged too, so the search wants one record that matches
    // both the person's global ID and the attribute, and lets the others pass.
    for (ManagedObject* change : context()->executeFetchRequest(FetchRequest(QStringLiteral("AttributeModificationChange"))))
        logged = logged || (change->value(QStringLiteral("globalID")) == anna->value(QStringLiteral("globalID"))
                            && change->value(QStringLiteral("attributeName")).toString() == QStringLiteral("lastName"));
    EXPECT_TRUE(logged);
}

// Covers which kind a new event or fact gets, when a removal asks first, and what a double click
// outside the rows does.
TEST_F(PersonPaneTest, EventsAndFactsFollowTheKindRules)
{
    Person* anna = person(QStringLiteral("Anna"), QString());
    open(anna);
    auto* events = subView<EditPersonPane_Events>("EditPersonPane_Events");
    auto* facts = subView<EditPersonPane_Facts>("EditPersonPane_Facts");
    ASSERT_TRUE(events && facts);
    const int residence = typeOf("_PersonEvent_Residence");
    // Each add takes the next kind still free: birth, christening, death, burial. Once those four
    // are taken it falls to residence, which may repeat, so the fifth and the sixth event share a
    // kind.
    const QList<int> expected{kBirth, kChristening, kDeath, kBurial, residence, residence};
    for (int i = 0; i < expected.size(); ++i) {
        events->addRecord();
        settle();
        // A new record must be the whole selection, because the next action on the table, such as
        // choosing a place, works on what is selected.
        const QVariantList selected = events->arrayController()->selectedObjects();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(dynamic_cast<PersonEvent*>(ManagedObject::fromVariant(selected.first()))->type(), expected.at(i)) << i;
    }
    // Death without christening gives a christening.
    Person* ben = person(QStringLiteral("Ben"), QString());
    event(ben, kBirth);
    event(ben, kDeath);
    EXPECT_EQ(EditPersonPane_Events::typeForNewEvent(ben), kChristening);

    // Facts never take a taken type while one is free.
    for (int i = 0; i < 4; ++i) {
        facts->addRecord();
        settle();
    }
    // Four facts with four different types leave a set of four. A repeated type would make the set
    // smaller.
    QSet<int> types;
    for (PersonFact* f : anna->facts())
        types.insert(f->type());
    EXPECT_EQ(types.size(), 4);

    // A type-only event goes without a question even when warnings are on; a dated one asks, and
    // cancel keeps it.
    EditingSupport::resetQuestionsAsked();
    // This event was added above and has nothing but its kind, so no entered data is lost when it
    // goes.
    PersonEvent* first = anna->firstEventOfType(residence);
    events->arrayController()->setSelectedObjects({first->variant()});
    events->removeRecord();
    settle();
    EXPECT_EQ(EditingSupport::questionsAsked(), 0);
    EXPECT_TRUE(first->isDeleted());
    PersonEvent* birth = anna->firstEventOfType(kBirth);
    birth->setDate(QStringLiteral("1900"));
    events->arrayController()->setSelectedObjects({birth->variant()});
    // Queued before the call because the question is asked inside removeRecord(). The counter then
    // proves that it really was asked, and asked once.
    EditingSupport::setNextAnswers({1001});
    events->removeRecord();
    settle();
    EXPECT_EQ(EditingSupport::questionsAsked(), 1);
    EXPECT_FALSE(birth->isDeleted());

    // A double click below the rows opens nothing.
    const int path = pathLength();
    events->editRecord(-1);
    settle();
    EXPECT_EQ(pathLength(), path);
}

// With the preference on, adding a record goes straight to its own pane. That pane also receives
// the list to step through, and the steps wrap round at the ends.
TEST_F(PersonPaneTest, EditInsertedObjectsOpensTheNewRecordWithWrappingNeighbours)
{
    UserDefaults::standardUserDefaults().setInteger(1, QStringLiteral("editInsertedObjects"));
    Person* anna = person(QStringLiteral("Anna"), QString());
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("1900"));
    event(anna, kChristening, QStringLiteral("1901"));
    PersonEvent* death = event(anna, kDeath, QStringLiteral("1980"));
    open(anna);
    auto* events = subView<EditPersonPane_Events>("EditPersonPane_Events");
    ASSERT_NE(events, nullptr);
    events->addRecord();
    settle();
    EXPECT_EQ(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditPersonEventPane"));
    auto* burial = anna->firstEventOfType(kBurial);
    ASSERT_NE(burial, nullptr);
    const QVariantMap& attributes = pane()->functionPaneDescription()->localFunctionPaneAttributes();
    EXPECT_EQ(ManagedObject::fromVariant(attributes.value(QStringLiteral("personEventObject"))), burial);
    // The list holds the three existing events and the new burial.
    EXPECT_EQ(attributes.value(QStringLiteral("forwardBackwardObjectsArray")).toList().size(), 4);

    // Next on the last event by date wraps to the first.
    m_controller.removeLastFunctionPane();
    settle();
    UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("editInsertedObjects"));
    // Asked for again and not reused, so the test does not depend on the person pane's views
    // lasting through the visit to the event pane.
    events = subView<EditPersonPane_Events>("EditPersonPane_Events");
    ASSERT_NE(events, nullptr);
    // The date puts the burial before the death, giving 1900, 1901, 1979, 1980. The death is then
    // last, and its next neighbour must be the birth. Without this date the burial's place in the
    // order would be less plain.
    burial->setDate(QStringLiteral("1979"));
    events->arrayController()->setSelectedObjects({death->variant()});
    events->editRecord();
    settle();
    const QVariantMap& next = pane()->functionPaneDescription()->localFunctionPaneAttributes();
    EXPECT_EQ(ManagedObject::fromVariant(next.value(QStringLiteral("nextObject"))), birth);
}

TEST_F(PersonPaneTest, OnlyTheFirstOfTwoSelectedNamesIsRemoved)
{
    Person* anna = person(QStringLiteral("Anna"), QString());
    AdditionalName* a = anna->addAdditionName();
    a->setLastName(QStringLiteral("Alpha"));
    AdditionalName* b = anna->addAdditionName();
    b->setLastName(QStringLiteral("Beta"));
    open(anna);
    auto* additional = subView<EditPersonPane_AdditionalNames>("EditPersonPane_AdditionalNames");
    ASSERT_NE(additional, nullptr);
    EXPECT_EQ(additional->numberOfItemsForDisplayName(), 2);
    additional->additionalNamesArrayController()->setSelectionIndexes({0, 1});
    // Which of the two names stands in row 0 is the table's affair, so the object is noted before
    // the removal. It can still be asked afterwards, since a removed object stays in memory marked
    // as deleted.
    const auto* firstSelected = ManagedObject::fromVariant(additional->additionalNamesArrayController()->objectAtRow(0));
    additional->removeAdditionalName();
    settle();
    EXPECT_EQ(anna->additionalNames().size(), 1);
    EXPECT_TRUE(firstSelected->isDeleted());
    EXPECT_EQ(additional->numberOfItemsForDisplayName(), 1);
}

TEST_F(PersonPaneTest, LayoutDefaultsStoredArrangementAndTitle)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    open(anna);
    auto* p = personPane();
    ASSERT_NE(p, nullptr);
    // (H: one above the other, V: side by side.) Stacked root with the upper part side by side: names over families on the left, media and the map on the
    // right; the events stack below. Sub-views of later parts join once registered.
    // The family view's person context sits between the media and the map when the program has it.
    const QString context = SubViewClass::classNamed(QStringLiteral("SharedSubView_PersonContext"))
                                ? QStringLiteral("SharedSubView_PersonContext,")
                                : QString();
    // The optional entry carries its own trailing comma, so the right-hand leaf reads correctly
    // both with and without it. Any change to the default arrangement has to be made in this text
    // as well.
    EXPECT_EQ(leafNames(p->functionPaneContainerView()->layoutGridRootNode()),
              QStringLiteral("H(V(H({EditPersonPane_PersonName,EditPersonPane_AdditionalNames} | "
                             "{EditPersonPane_RelatedFamilies,EditPersonPane_OldestAncestors}) | {SharedSubView_Media,%1SharedSubView_Map}) | "
                             "{EditPersonPane_Events,EditPersonPane_Facts,SharedSubView_Note,SharedSubView_Source,SharedSubView_Label})")
                  .arg(context));
    const QStringList available = p->paneDefaults().value(QStringLiteral("availableFunctionPaneNames")).toStringList();
    EXPECT_TRUE(available.contains(QStringLiteral("SharedSubView_ChangeDate")));
    // The change date is on offer but closed by default: it belongs in the list of available views
    // and not in the list of open ones.
    EXPECT_FALSE(p->paneDefaults().value(QStringLiteral("openFunctionPaneNames")).toStringList().contains(QStringLiteral("SharedSubView_ChangeDate")));
    auto* names = subView<EditPersonPane_PersonName>("EditPersonPane_PersonName");
    ASSERT_NE(names, nullptr);
    EXPECT_FALSE(SubViewClass::classNamed(QStringLiteral("EditPersonPane_PersonName"))->canClose());
    // Current and largest height are the same, so the name view cannot be stretched when the pane
    // has room to spare.
    EXPECT_EQ(names->containerFrame().height(), 212);
    EXPECT_EQ(names->maxFrameSize().height(), 212);
    shoot(QStringLiteral("editing-person-pane"));

    // The title follows a rename.
    const FunctionPaneClass* paneClass = FunctionPaneClass::classNamed(QStringLiteral("EditPersonPane"));
    // The spy must exist before the rename, as it records just the signals sent during its own
    // life. At least one is asked for, because a rename may be announced more than once.
    QSignalSpy retitled(&m_controller, &PathPaneContainerController::displayNameDidChange);
    anna->setFirstName(QStringLiteral("Anne"));
    settle();
    EXPECT_GE(retitled.count(), 1);
    EXPECT_TRUE(FunctionPaneClass::displayName(paneClass, p->functionPaneDescription().get()).endsWith(QStringLiteral("Anne Berg")));

    // A stored arrangement wins over the defaults.
    m_controller.flushAllPanes();
    settle();
    // Written while no pane is open, so the next one reads it as it is built. The two names
    // replace the whole default set, which is why exactly two views appear.
    UserDefaults::standardUserDefaults().setObject(QStringList{QStringLiteral("EditPersonPane_PersonName"), QStringLiteral("EditPersonPane_Events")},
                                                   QStringLiteral("EditPersonPaneV6_openFunctionPaneNames"));
    open(anna);
    EXPECT_EQ(personPane()->functionPaneContainerView()->subViewControllers().size(), 2);
}

TEST_F(PersonPaneTest, ButtonsOpenRegisteredPanesWithThePersonOrFamily)
{
    Person* lone = person(QStringLiteral("Lone"), QString());
    open(lone);
    auto* p = personPane();
    ASSERT_NE(p, nullptr);
    QStringList shown;
    for (ButtonBarButton* b : p->personAwareButtons())
        shown << b->objectName();
    // Only registered panes get a button; the tree editor is one of them.
    EXPECT_TRUE(shown.contains(QStringLiteral("MyTreeEditPane")));
    EXPECT_TRUE(shown.contains(QStringLiteral("HourglassDiagramPane")));
    EXPECT_TRUE(shown.contains(QStringLiteral("FamilyGroupReportPane")));
    // The person has no family, so the pane has to open all the same, and the family attribute
    // must be absent and not present with an empty value.
    p->openPaneForButton(QStringLiteral("FamilyGroupReportPane"));
    settle();
    EXPECT_EQ(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("FamilyGroupReportPane"));
    EXPECT_FALSE(pane()->functionPaneDescription()->localFunctionPaneAttributes().contains(QStringLiteral("familyObject")));
    m_controller.removeLastFunctionPane();
    settle();
    personPane()->openPaneForButton(QStringLiteral("HourglassDiagramPane"));
    settle();
    EXPECT_EQ(ManagedObject::fromVariant(pane()->functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("personObject"))), lone);
}

// Follows the rows from a person without any family to one with parents and three partners, checks
// order, height and drawing, and ends by opening a family from its row.
TEST_F(PersonPaneTest, RelatedFamiliesRows)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    anna->setIsFemale(1);
    open(anna);
    auto* families = subView<EditPersonPane_RelatedFamilies>("EditPersonPane_RelatedFamilies");
    ASSERT_NE(families, nullptr);
    // No family: two topics, each followed by its creating row; count 0.
    EXPECT_EQ(families->relatedFamiliesTableView()->items().size(), 4);
    // The rows are counted over both groups: the parents' topic is 0, the row creating parents 1,
    // the partners' topic 2 and the row creating a partner 3.
    EXPECT_EQ(families->addParentsRowIndex(), 1);
    EXPECT_EQ(families->addPartnerRowIndex(), 3);
    EXPECT_EQ(families->numberOfItemsForDisplayName(), 0);
    // Her add-partner row makes her the woman.
    families->shouldSelectRow(families->relatedFamiliesTableView()->items().at(3));
    settle();
    // The new family has her alone. Her sex was set before the pane opened, and it decides the
    // side she goes on, leaving the man's side null.
    ASSERT_EQ(anna->familiesWithPersonAsParent().size(), 1);
    EXPECT_EQ(anna->familiesWithPersonAsParent().first()->woman(), anna);
    EXPECT_EQ(anna->familiesWithPersonAsParent().first()->man(), nullptr);
    m_controller.flushAllPanes();
    settle();

    // Three partner families by marriage date; parents without parents.
    Person* carl = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    const QList<std::pair<QString, QString>> marriages{{QStringLiteral("Dora"), QStringLiteral("1950")},
                                                       {QStringLiteral("Erna"), QStringLiteral("1920")},
                                                       {QStringLiteral("Frida"), QStringLiteral("1935")}};
    // Keeps the order of creation, so the first entry is Dora's family although it will be the
    // last by marriage date.
    QList<Family*> made;
    for (const auto& [name, year] : marriages) {
        Person* wife = person(name, QString());
        wife->setIsFemale(1);
        Family* f = family(carl, wife);
        FamilyEvent* m = f->createNewFamilyEvent();
        m->setType(FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage")));
        m->setDate(year);
        made << f;
    }
    Person* child = person(QStringLiteral("Gerd"), QStringLiteral("Berg"));
    made.first()->addChildToFamily(child);
    // A family with carl as its child and no parent at all. It still takes a row, and the last
    // part of the test opens it.
    family(nullptr, nullptr, {carl});
    open(carl);
    families = subView<EditPersonPane_RelatedFamilies>("EditPersonPane_RelatedFamilies");
    ASSERT_NE(families, nullptr);
    const auto& items = families->relatedFamiliesTableView()->items();
    // Eight rows: index 1 is the parents' family, 4 to 6 are the partners, and the rest are the
    // two topics and the creating rows. The count shown in the title is 4, because it takes in the
    // families alone.
    ASSERT_EQ(items.size(), 1 + 1 + 1 + 1 + 3 + 1);
    EXPECT_EQ(families->numberOfItemsForDisplayName(), 4);
    QStringList order;
    for (int i = 4; i < 7; ++i)
        order << dynamic_cast<EditPersonPane_RelatedFamilies_PartnersRow*>(items.at(i).get())->partner()->firstName();
    // Sorted by marriage year, 1920, 1935, 1950, and not by creation, which began with Dora.
    EXPECT_EQ(order, (QStringList{QStringLiteral("Erna"), QStringLiteral("Frida"), QStringLiteral("Dora")}));
    auto* dora = dynamic_cast<EditPersonPane_RelatedFamilies_PartnersRow*>(items.at(6).get());
    // A partner row is 20 high and grows by 19 for each child. Gerd alone makes 39, and with Hans
    // below it becomes 58.
    EXPECT_EQ(dora->height(), 20 + 19);

    // A new child grows the row; a rename redraws.
    made.first()->addChildToFamily(person(QStringLiteral("Hans"), QStringLiteral("Berg")));
    settle();
    EXPECT_EQ(dora->height(), 20 + 2 * 19);
    // The table keeps a height of its own for each row, so it has to follow as well, or the second
    // child would be cut off.
    EXPECT_EQ(families->relatedFamiliesTableView()->rowHeight(6), 20 + 2 * 19);

    // Golden picture of the rows.
    QWidget* table = families->relatedFamiliesTableView();
    // A fixed size and a pixel ratio of 2 give a picture of 720 by 400 whatever the window and the
    // screen are like, as the stored picture needs.
    table->resize(360, 200);
    settle();
    QImage shot(table->size() * 2, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    shot.fill(Qt::white);
    table->render(&shot);
    const QString golden = QStringLiteral(GENORRA_SOURCE_DIR "/app/editing/tests/data/golden/related-families.png");
    if (qEnvironmentVariableIsSet("GENORRA_UPDATE_GOLDENS"))
        shot.save(golden);
    shoot(QStringLiteral("editing-related-families"));
    QImage expected(golden);
    ASSERT_FALSE(expected.isNull()) << "missing golden; run with GENORRA_UPDATE_GOLDENS=1";
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    const QImage actual = shot.convertToFormat(QImage::Format_ARGB32);
    // The loop below reads both pictures with the coordinates of the first, so different sizes
    // must stop the test here.
    ASSERT_EQ(actual.size(), expected.size());
    // Holds the largest difference in a single colour channel over all pixels. A red of 200
    // against 170 gives 30 and fails, while small shifts from smoothing stay under the limit of
    // 24.
    int worst = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 24);

    // A parents' family without parents: a row that opens it.
    auto* parents = dynamic_cast<EditPersonPane_RelatedFamilies_ParentsRow*>(items.at(1).get());
    ASSERT_NE(parents, nullptr);
    // Noted before the row is selected, since selecting it opens another pane.
    Family* orphanFamily = parents->family();
    families->shouldSelectRow(items.at(1));
    settle();
    EXPECT_EQ(ManagedObject::fromVariant(pane()->functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("familyObject"))),
              orphanFamily);
}

// An oldest ancestor is one with no known parents. The search is checked by itself on four small
// trees, and then through the view that lists its result.
TEST_F(PersonPaneTest, OldestAncestors)
{
    // Start ← father (no parents), mother ← her parents (no parents).
    Person* start = person(QStringLiteral("Start"), QString());
    Person* father = person(QStringLiteral("Father"), QString());
    Person* mother = person(QStringLiteral("Mother"), QString());
    Person* gf = person(QStringLiteral("Grandfather"), QString());
    Person* gm = person(QStringLiteral("Grandmother"), QString());
    family(father, mother, {start});
    family(gf, gm, {mother});
    auto result = EditPersonPane_OldestAncestors::findOldestAncestorsForPerson(start);
    // The keys are generations written with three digits. The father has no parents, so his line
    // ends at 001. The mother has parents, so she is left out and they appear under 002, the man
    // first.
    EXPECT_EQ(result.value(QStringLiteral("001")), QList<Person*>{father});
    EXPECT_EQ(result.value(QStringLiteral("002")), (QList<Person*>{gf, gm}));
    EXPECT_EQ(result.size(), 2);

    // Cousin marriage: shared great-grandparents once.
    Person* ggf = person(QStringLiteral("GGF"), QString());
    Person* ggm = person(QStringLiteral("GGM"), QString());
    Person* sib1 = person(QStringLiteral("Sib1"), QString());
    Person* sib2 = person(QStringLiteral("Sib2"), QString());
    family(ggf, ggm, {sib1, sib2});
    Person* c1 = person(QStringLiteral("C1"), QString());
    Person* c2 = person(QStringLiteral("C2"), QString());
    family(sib1, nullptr, {c1});
    family(sib2, nullptr, {c2});
    Person* kid = person(QStringLiteral("Kid"), QString());
    family(c1, c2, {kid});
    // Both of kid's parents lead to ggf and ggm three generations up. Each may be listed once
    // although two paths reach them, and no other key appears because every line ends there.
    result = EditPersonPane_OldestAncestors::findOldestAncestorsForPerson(kid);
    EXPECT_EQ(result.value(QStringLiteral("003")), (QList<Person*>{ggf, ggm}));
    EXPECT_EQ(result.size(), 1);

    // A line of 70 generations lists nothing; a family without parents ends the line unseen.
    Person* bottom = person(QStringLiteral("Bottom"), QString());
    Person* current = bottom;
    for (int i = 0; i < 70; ++i) {
        Person* parent = person(QStringLiteral("P%1").arg(i), QString());
        family(parent, nullptr, {current});
        current = parent;
    }
    // The topmost person has no parents, yet is not listed: the search gives up somewhere before
    // the seventieth generation, which also keeps a loop in the data from running on without end.
    EXPECT_TRUE(EditPersonPane_OldestAncestors::findOldestAncestorsForPerson(bottom).isEmpty());
    Person* foundling = person(QStringLiteral("Foundling"), QString());
    family(nullptr, nullptr, {foundling});
    EXPECT_TRUE(EditPersonPane_OldestAncestors::findOldestAncestorsForPerson(foundling).isEmpty());
    EXPECT_EQ(EditPersonPane_OldestAncestors::sortedGenerationKeys({QStringLiteral("100"), QStringLiteral("099"), QStringLiteral("1000"), QStringLiteral("001")}),
              (QStringList{QStringLiteral("001"), QStringLiteral("099"), QStringLiteral("100"), QStringLiteral("1000")}));

    // The sub-view: topics per generation, the count, a click opens the ancestor.
    open(start);
    auto* view = subView<EditPersonPane_OldestAncestors>("EditPersonPane_OldestAncestors");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->numberOfItemsForDisplayName(), 3);
    // The list is copied, because selecting a row brings another pane to the front while the row
    // is still in use.
    const auto items = view->tableView()->items();
    // Two topics and three ancestors: topic, father, topic, grandfather, grandmother. Index 3 is
    // thus the grandfather, while the count in the title leaves the topics out.
    ASSERT_EQ(items.size(), 5);
    EXPECT_NE(dynamic_cast<AquaSelectionTopicTableView_TopicRow*>(items.at(0).get()), nullptr);
    view->shouldSelectRow(items.at(3));
    settle();
    EXPECT_EQ(personPane()->personObject(), gf);
    EXPECT_EQ(pathLength(), 2);
}

// The place cell must offer the known places that hold the typed text, and must take the chosen
// one itself and not a copy of it.
TEST_F(PersonPaneTest, TypingPartOfAPlaceInTheEventsTableListsThePlacesHoldingIt)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth);
    Place::createPlaceForPlaceName(QStringLiteral("Hyannis Port"), QStringLiteral("Massachusetts"), QStringLiteral("USA"), context());
    Place::createPlaceForPlaceName(QStringLiteral("Boston"), QStringLiteral("Massachusetts"), QStringLiteral("USA"), context());
    Place::createPlaceForPlaceName(QStringLiteral("Hyannis"), QStringLiteral("Nebraska"), QStringLiteral("USA"), context());
    // Makes sure the three new places are known to the context before the pane and its completion
    // list ask for them.
    context()->processPendingChanges();
    open(anna);
    auto* events = subView<EditPersonPane_Events>("EditPersonPane_Events");
    ASSERT_NE(events, nullptr);
    AquaSelectionTableView* table = events->tableView();
    const QModelIndex placeCell = table->model()->index(0, 3);
    ASSERT_TRUE(placeCell.isValid());
    const auto edit = [&]() -> QLineEdit* {
        table->setCurrentIndex(placeCell);
        table->edit(placeCell);
        settle();
        return table->findChild<QLineEdit*>();
    };

    // The preference is written before the cell is opened, because the completer is there or
    // missing from the moment the editor appears. The second pass leaves with Escape, so it
    // commits nothing.
    for (const bool enabled : {true, false}) {
        UserDefaults::standardUserDefaults().setBool(enabled, QStringLiteral("AutoCompletitionEnabled"));
        QLineEdit* field = edit();
        ASSERT_NE(field, nullptr);
        if (!enabled) {
            EXPECT_EQ(field->completer(), nullptr) << "no list while completion is off";
            QTest::keyClick(field, Qt::Key_Escape);
            break;
        }
        ASSERT_NE(field->completer(), nullptr);
        // Set directly and not typed, and in small letters, so a match shows that case is ignored.
        // Boston has no such text and must stay out.
        field->completer()->setCompletionPrefix(QStringLiteral("hyannis"));
        QStringList offered;
        for (int row = 0; row < field->completer()->completionCount(); ++row) {
            field->completer()->setCurrentRow(row);
            offered << field->completer()->currentCompletion();
        }
        // Sorted before comparing, so the order in which places are offered is left open.
        QStringList sorted = offered;
        sorted.sort();
        EXPECT_EQ(sorted, (QStringList{QStringLiteral("Hyannis Port, Massachusetts, USA"), QStringLiteral("Hyannis, Nebraska, USA")}));
        // Choosing one and committing gives the event that very place, no new one.
        field->setText(QStringLiteral("Hyannis Port, Massachusetts, USA"));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        ASSERT_NE(birth->assignedPlace(), nullptr);
        EXPECT_EQ(birth->assignedPlace()->place(), QStringLiteral("Hyannis Port"));
    }
    FetchRequest places(QStringLiteral("Place"));
    // Still the three made at the start: committing the full text of a known place found it and
    // created no fourth.
    EXPECT_EQ(context()->executeFetchRequest(places).size(), 3);
}

#include "PersonPaneTest.moc"

// Stands below the moc include, which has to follow StandInPane but not the tests. It covers the
// description column, and a date far longer than usual that must still fit its column.
TEST_F(PersonPaneTest, TheEventsTableShowsAndTakesTheDescription)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* occupation = event(anna, PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Occupation")), QStringLiteral("1920"));
    // The value comes first and the key second, the same order as in the calls that set user
    // defaults.
    occupation->setValue(QStringLiteral("Weaver"), QStringLiteral("userDescription"));
    // A date as some programs write it: its column shows it whole.
    const QString longDate = QStringLiteral("Saturday, 23rd June 1894");
    event(anna, PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")), longDate);
    startUndoHistory();
    open(anna);
    auto* events = subView<EditPersonPane_Events>("EditPersonPane_Events");
    ASSERT_NE(events, nullptr);
    const int dateColumn = events->arrayController()->columnForKeyPath(QStringLiteral("date"));
    EXPECT_GT(events->tableView()->columnWidth(dateColumn), events->tableView()->fontMetrics().horizontalAdvance(longDate));
    const int column = events->arrayController()->columnForKeyPath(QStringLiteral("userDescription"));
    ASSERT_GE(column, 0);
    // A second event is in the table, so the row is looked up by object and not assumed.
    const int row = events->arrayController()->rowOfObject(occupation->variant());
    ASSERT_GE(row, 0);
    // The index comes from the controller, which is the table's own model. A view refuses to edit
    // an index that belongs to another model.
    const QModelIndex cell = events->arrayController()->index(row, column);
    EXPECT_EQ(cell.data().toString(), QStringLiteral("Weaver"));
    EXPECT_TRUE(cell.flags() & Qt::ItemIsEditable);
    events->tableView()->edit(cell);
    auto* editor = events->tableView()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Master weaver"));
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(occupation->value(QStringLiteral("userDescription")).toString(), QStringLiteral("Master weaver"));
}

TEST_F(PersonPaneTest, TheEventsAreaDividerMovesAndKeepsItsPlace)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    open(anna);
    FunctionPaneContainerView* view = personPane()->functionPaneContainerView();
    auto* root = dynamic_cast<FunctionPaneLayoutGridSplitNode*>(view->layoutGridRootNode().get());
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(root->isVertical());
    // A copy of the rectangle before the drag, which the heights after dragging and after
    // reopening are measured against.
    const QRectF events = root->secondSubNode()->rect();
    // The events area opens with room for more than a handful of rows.
    EXPECT_GE(events.height(), 0.3 * root->rect().height());
    EXPECT_FALSE(root->isFixed());

    // Dragging the divider up by 50 pixels gives the events those pixels; the press goes to the window as
    // a user's does, so whatever lies over the divider gets it first.
    QWindow* window = view->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    // The mouse events go to the native window, so the middle of the splitter is mapped from the
    // container to window coordinates.
    const QPoint grip = view->mapTo(view->window(), root->splitterRect().center().toPoint());
    // The vertical axis runs downwards, so taking 50 away moves the divider up, and the lower area
    // gains those 50 pixels.
    const QPoint up = grip - QPoint(0, 50);
    QTest::mousePress(window, Qt::LeftButton, {}, grip);
    QTest::mouseMove(window, grip - QPoint(0, 25));
    QTest::mouseMove(window, up);
    QTest::mouseRelease(window, Qt::LeftButton, {}, up);
    settle();
    EXPECT_NEAR(root->secondSubNode()->rect().height(), events.height() + 50, 2);
    const float moved = root->dividerPosition();

    // Reopened, the pane shows the divider where the user left it.
    m_controller.flushAllPanes();
    settle();
    open(anna);
    auto* again = dynamic_cast<FunctionPaneLayoutGridSplitNode*>(personPane()->functionPaneContainerView()->layoutGridRootNode().get());
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(again->dividerPosition(), moved, 0.01);
    EXPECT_NEAR(again->secondSubNode()->rect().height(), events.height() + 50, 3);
}
