/*
 * Exercises the person list at two levels: through the pane with its search field, table, buttons
 * and commands, and through a bare row controller that loads long lists page by page. A test
 * creates persons in the context, opens a pane or fetches a controller, acts on it and compares
 * the rows shown with names it knows. Where no fixed answer is written down, a second route gives
 * it: the search predicate run in memory, or a second controller that loads and searches
 * everything at once. Model changes are pushed to the rows by processPendingChanges() or settle(),
 * and background reading needs a wait before rows are compared. Settings in the shared
 * UserDefaults are read by the panes, so several tests set them before opening a list.
 */
#include "ListsTestSupport.h"

#include "Person_PersonListPaneAdditions.h"

#include "editing/EditingSupport.h"
#include "panes/tests/ShownTextCost.h"
#include "panes/FunctionPaneDescriptionsContainer.h"

#include "foundation/UserDefaults.h"
#include "model/AdditionalName.h"
#include "model/DateParser.h"
#include "model/ManagedObjectContext_ContextGeneral.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectPredicateAccess.h"
#include "objectstore/UndoManager.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

// Fixture for tests that go through the opened pane. Its helpers produce the same answer in two
// ways, by the rows on screen and by the predicate, so a search test does not depend on a
// hand-written list of hits for each text.
class PersonListTest : public ListsTest
{
protected:
    // Names whose search is told apart by case, accents, further names and married names.
    void fixture()
    {
        person(QStringLiteral("Anna"), QStringLiteral("Smith"), true);
        person(QStringLiteral("Änna"), QStringLiteral("SMITH"), true);
        person(QStringLiteral("Anna"), QStringLiteral("Jones"), true);
        person(QStringLiteral("John"), QStringLiteral("Smithers"));
        // Mary matches "smith" only through her married name, and "brown smith" only if words may
        // be spread over the maiden and the married name.
        Person* married = person(QStringLiteral("Mary"), QStringLiteral("Brown"), true);
        married->setMarriedName(QStringLiteral("Smith"));
        // Seán carries the text that would break a search built by pasting strings together: an
        // apostrophe in his own name, and a percent sign, backslash, quotes and predicate words in
        // a further name. The further first name "Anna" also lets "sean anna" match across two
        // name records.
        Person* alias = person(QStringLiteral("Seán"), QStringLiteral("O'Brien"));
        AdditionalName* other = alias->addAdditionName();
        other->setFirstName(QStringLiteral("Anna"));
        other->setLastName(QStringLiteral("100% \\ \"x\" OR 1=1 --"));
        person(QStringLiteral("%@"), QStringLiteral("Literal"));
        // The eighth person has no name at all. The cached full name of such a person is null,
        // which is a separate path in the search and in the bulk reading of texts.
        person(QString(), QString());
    }

    // What the filter predicate answers, evaluated in memory over every person, as sorted names.
    QStringList predicateHits(const QString& text)
    {
        // A null predicate stands for no restriction, so the loop below then takes every person,
        // just as a list without search words does.
        const PredicatePtr predicate = PersonListPane::predicateForSearchText(text);
        ManagedObjectPredicateAccess access;
        QStringList names;
        // The fetch request names only the entity and sets no order, so the hits are sorted before
        // they are returned. The rows are compared through sortedRowNames() for the same reason:
        // these checks are about which persons match, not about where they stand.
        for (ManagedObject* o : context()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            if (!predicate || predicate->evaluateWithObject(o->variant(), access))
                names.append(dynamic_cast<Person*>(o)->fullName());
        names.sort();
        return names;
    }
    QStringList sortedRowNames()
    {
        QStringList names = rowNames();
        names.sort();
        return names;
    }
    // The name shown for a person without names.
    QString unnamedName()
    {
        // An unnamed person is recognised by the null cached name, not by an empty fullName(),
        // because fullName() still gives a text to show. With no such person the result is a null
        // string.
        for (ManagedObject* o : context()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            if (o->modelValue(QStringLiteral("cached_fullName")).isNull())
                return dynamic_cast<Person*>(o)->fullName();
        return {};
    }
    // Typed texts answer what the predicate answers.
    void expectSearchesEqualThePredicate(const char* state)
    {
        // The texts cover plain words, characters with a meaning in predicates or format strings,
        // words spread over several name records, a text with no match and the shown name of the
        // unnamed person. "johanna smith" starts to match when a later test renames John Smithers
        // to Jöhanna, and "obrien" gains a hit there through the further name "Obrienne".
        const QStringList texts{QStringLiteral("anna"),     QStringLiteral("smith"),   QStringLiteral("o'brien"),
                                QStringLiteral("100%"),     QStringLiteral("\\"),      QStringLiteral("%@"),
                                QStringLiteral("\" OR 1=1 --"), QStringLiteral("OR"), QStringLiteral("sean anna"),
                                QStringLiteral("brown smith"), QStringLiteral("zzz"), QStringLiteral("ANNA JONES"),
                                QStringLiteral("obrien"),   QStringLiteral("johanna smith"), unnamedName()};
        for (const QString& text : texts) {
            type(text);
            // The state is part of the failure message because the same texts run for unsaved,
            // saved and edited data.
            EXPECT_EQ(sortedRowNames(), predicateHits(text)) << state << ": " << text.toStdString();
        }
    }
};

TEST_F(PersonListTest, WordSearchEqualsThePredicate)
{
    fixture();
    PersonListPane* pane = openPersonList();
    ASSERT_TRUE(pane);
    ASSERT_EQ(rowNames().size(), 8);

    // Leading, trailing and doubled spaces add no words: this is the search for "anna" and
    // "smith". Both must match the same person, so Anna Jones and John Smithers stay out, and case
    // and the umlaut are ignored for Änna SMITH.
    type(QStringLiteral("  anna   smith "));
    EXPECT_EQ(sortedRowNames(), (QStringList{QStringLiteral("Anna Smith"), QStringLiteral("Änna SMITH")}));

    // Literal words: quotes, percent signs, backslashes, format and predicate words mean themselves.
    expectSearchesEqualThePredicate("unsaved");
    type(QStringLiteral("o'brien"));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Seán O'Brien")});
    type(QStringLiteral("%@"));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("%@ Literal")});
    type(QStringLiteral("1=1"));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Seán O'Brien")});
    type(QStringLiteral("zzz"));
    EXPECT_TRUE(rowNames().isEmpty());

    // Spaces only: everyone again, and the search text is kept as typed.
    type(QStringLiteral("   "));
    EXPECT_EQ(rowNames().size(), 8);
    EXPECT_EQ(pane->functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("searchString")).toString(),
              QStringLiteral("   "));
}

TEST_F(PersonListTest, ATitleBeforeTheNameDoesNotDecideWhereItSorts)
{
    // The settings a first launch writes.
    CoreDataPackageController::setStandardNameFormatsIfNecessary();
    // Makes a person with a title. The prefix is set after creation, so the cached sorting name
    // has to follow the later change as well.
    const auto titled = [this](const char* prefix, const char* first, const char* last) {
        Person* p = person(QString::fromUtf8(first), QString::fromUtf8(last));
        p->setNamePrefix(QString::fromUtf8(prefix));
        return p;
    };
    person(QStringLiteral("Karl"), QStringLiteral("Stein"));
    titled("Mrs.", "Charlotte", "Bronte");
    titled("III", "John", "Smith");
    person(QStringLiteral("Anne"), QStringLiteral("Bronte"));
    titled("Dr.", "Emily", "Bronte");
    ASSERT_TRUE(openPersonList());
    // With titles left out, the order follows Anne, Charlotte, Emily, John, Karl. The titles are
    // still displayed, so the shown text and the sorting text differ for three of the five rows.
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Anne Bronte"), QStringLiteral("Mrs. Charlotte Bronte"),
                                       QStringLiteral("Dr. Emily Bronte"), QStringLiteral("III John Smith"),
                                       QStringLiteral("Karl Stein")}));

    // Who wants titles sorted says so in the settings.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("databaseNameFormatForSortingIncludesPrefix"));
    // The sorting names are cached on the persons, so a changed format setting takes effect only
    // after the cache is rebuilt. The panes are then flushed and a new list opened, so that the
    // rows come from the new names.
    m_package->forceUpdateDatabaseNameCache();
    m_controller.flushAllPanes();
    settle();
    ASSERT_TRUE(openPersonList());
    // With titles counted the texts compare as Anne, Dr. Emily, III John, Karl, Mrs. Charlotte.
    // That moves Charlotte from second place to last, while Anne, who has no title, stays first.
    EXPECT_EQ(rowNames().constFirst(), QStringLiteral("Anne Bronte"));
    EXPECT_EQ(rowNames().constLast(), QStringLiteral("Mrs. Charlotte Bronte"));
}

// Compares two sources of search texts: the bulk reading from the store, and the provider that
// asks each object. The bulk result may only be used for saved data, so the test runs the steps
// unsaved, saved, and edited after reading, in that order.
TEST_F(PersonListTest, SavedNamesAreReadAtOnceAsTheObjectsGiveThem)
{
    fixture();
    std::vector<ManagedObject*> persons;
    for (ManagedObject* o : context()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
        persons.push_back(o);
    EXPECT_FALSE(PersonListPane::readAllSearchTexts(context(), persons)) << "unsaved changes are only in the objects";
    ASSERT_FALSE(m_package->save());
    // The result is a function that builds the texts when called, or an empty one when the store
    // cannot answer for the objects. It must be tested before the call, as calling an empty
    // std::function throws.
    const ListSearchProvider::MakeTexts make = PersonListPane::readAllSearchTexts(context(), persons);
    ASSERT_TRUE(make);
    ListSearchTexts read;
    make(&read);
    // The texts are matched to the persons by position, so entry i belongs to persons[i]; a
    // missing or extra entry would shift all that follow.
    ASSERT_EQ(read.texts.size(), persons.size());
    const ListSearchProvider provider = PersonListPane::personSearchTexts();
    for (size_t i = 0; i < persons.size(); ++i) {
        auto* person = dynamic_cast<Person*>(persons[i]);
        QList<ManagedObject*> related;
        QStringList expected = provider.texts(person, &related);
        QStringList texts = read.texts[i];
        // A null cached name leaves the bulk texts empty, which tells the reader of the result to
        // ask the object for its word. Comparing with the provider would fail here, so the loop
        // goes on to the next person.
        if (person->modelValue(QStringLiteral("cached_fullName")).isNull()) {
            EXPECT_TRUE(texts.isEmpty()) << "an unnamed person's word is read from the object";
            continue;
        }
        // The order of the words is no part of the agreement between the two sources, so both
        // lists are sorted. The related objects are compared as sets for the same reason.
        expected.sort();
        texts.sort();
        EXPECT_EQ(texts, expected) << person->fullName().toStdString();
        const QList<ManagedObject*> readRelated = read.related.value(person);
        EXPECT_EQ(QSet<ManagedObject*>(related.begin(), related.end()),
                  QSet<ManagedObject*>(readRelated.begin(), readRelated.end()));
    }

    // A list opened on the saved database reads its index at once; edits made since are found.
    m_controller.flushAllPanes();
    settle();
    PersonListPane* pane = openPersonList();
    ASSERT_TRUE(pane);
    // Searching before the index is built may take another route, so the test waits here to be
    // sure that the index made from the store answers the texts below.
    ASSERT_WAIT_FOR(pane->arrayController()->isSearchIndexBuilt(), TestSupport::HangGuardMs);
    expectSearchesEqualThePredicate("saved");
    // Finds a person by the full name shown now and gives null when there is none. The lookups
    // must come before the renaming, since "John Smithers" no longer exists after it.
    const auto named = [&persons](const QString& name) {
        for (ManagedObject* o : persons)
            if (auto* p = dynamic_cast<Person*>(o); p && p->fullName() == name)
                return p;
        return static_cast<Person*>(nullptr);
    };
    Person* john = named(QStringLiteral("John Smithers"));
    Person* jones = named(QStringLiteral("Anna Jones"));
    ASSERT_TRUE(john && jones);
    // From here the stored texts are out of date for two persons: John by a change of his own
    // name, Anna Jones by a new related object. The index has to take up both kinds of change
    // without a save.
    john->setFirstName(QStringLiteral("Jöhanna"));
    AdditionalName* other = jones->addAdditionName();
    other->setLastName(QStringLiteral("Obrienne"));
    settle();
    expectSearchesEqualThePredicate("edited after the store was read");
    type(QStringLiteral("johanna"));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Jöhanna Smithers")});
}

// The list has no rows throughout, so it is the search words alone that switch the help text:
// "nobody" is a search without hits, while two spaces contain no word and count as no search.
TEST_F(PersonListTest, HelpTextOnlyWithoutSearchWords)
{
    PersonListPane* pane = openPersonList();
    auto* table = pane->tableView();
    // The event loop runs for 600 ms before each check, so that a display state set with a shorter
    // delay has arrived by then.
    QTest::qWait(600);
    EXPECT_TRUE(table->shouldDrawEmptyInformationString());
    type(QStringLiteral("nobody"));
    QTest::qWait(600);
    EXPECT_FALSE(table->shouldDrawEmptyInformationString());
    type(QStringLiteral("  "));
    QTest::qWait(600);
    EXPECT_TRUE(table->shouldDrawEmptyInformationString());
}

TEST_F(PersonListTest, ColumnsFollowTheirSettings)
{
    person(QStringLiteral("Ada"), QStringLiteral("Byron"));
    PersonListPane* pane = openPersonList();
    const QStringList defaults = pane->tableColumnIdentifiers();
    // Position 6 is the fixed place of the name. The five separate name columns must start at the
    // same place, and the single column must return to it, so that switching the setting does not
    // shift the columns before it.
    EXPECT_EQ(defaults.indexOf(QStringLiteral("name")), 6);
    for (const char* shown : {"birthdate", "birthplace", "age"})
        EXPECT_TRUE(defaults.contains(QLatin1String(shown))) << shown;
    for (const char* hidden : {"deathdate", "deathplace", "kekule", "families", "familySearch", "firstName"})
        EXPECT_FALSE(defaults.contains(QLatin1String(hidden))) << hidden;

    pane->setValue(true, QStringLiteral("showSeperateNameColumns"));
    const QStringList separate = pane->tableColumnIdentifiers();
    // The slice takes positions 6 to 10, which checks both the order of the five columns and that
    // they replace the single one in place.
    EXPECT_EQ(separate.mid(6, 5), (QStringList{QStringLiteral("lastName"), QStringLiteral("firstName"), QStringLiteral("nameMiddle"),
                                                QStringLiteral("nameSuffix"), QStringLiteral("namePrefix")}));
    EXPECT_FALSE(separate.contains(QStringLiteral("name")));
    pane->setValue(false, QStringLiteral("showSeperateNameColumns"));
    EXPECT_EQ(pane->tableColumnIdentifiers().indexOf(QStringLiteral("name")), 6);

    pane->setValue(true, QStringLiteral("showDeathPlaceColumn"));
    EXPECT_EQ(pane->tableColumnIdentifiers().constLast(), QStringLiteral("deathplace"));
    pane->setValue(false, QStringLiteral("showAgeColumn"));
    EXPECT_FALSE(pane->tableColumnIdentifiers().contains(QStringLiteral("age")));
    shoot(QStringLiteral("person-list-columns"));
}

TEST_F(PersonListTest, DateColumnsFitAFullDateThatIsNotInViewAndKeepAWidthTheUserSet)
{
    // The rows in view have years only; the full date comes up with a search.
    ASSERT_TRUE(UserDefaults::standardUserDefaults().setObject(QStringLiteral("dd MMMM yyyy"), QStringLiteral("dateFormatForDatePicker")));
    // The two-digit numbers make text order equal to number order, Anna00 to Anna59, so these
    // sixty persons fill rows 0 to 59 and Zeno comes last at row 60.
    for (int i = 0; i < 60; ++i)
        birth(person(QStringLiteral("Anna%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Abel")), QStringLiteral("1874"));
    Person* late = person(QStringLiteral("Zeno"), QStringLiteral("Zweig"));
    // The text comes from DateParser and not from a literal, so the test holds no month name of
    // its own. The length check makes sure that it really is longer than the four characters of
    // "1874".
    const QString fullDate = DateParser::stringFromDateInDefaultFormat(QDateTime(QDate(1874, 9, 28), QTime(12, 0)));
    ASSERT_GT(fullDate.size(), 4);
    birth(late, fullDate);
    death(late, fullDate);
    PersonListPane* pane = openPersonList();
    ASSERT_TRUE(pane);
    pane->setValue(true, QStringLiteral("showDeathDateColumn"));
    QTableView* table = pane->tableView();
    ListPaneArrayController* rows = pane->arrayController();
    // A person missing from the list would give the number of rows here, not -1, so only the exact
    // comparison with 60 shows that the right row was found.
    const int lateRow = int(std::find(rows->arrangedObjects().begin(), rows->arrangedObjects().end(), late)
                            - rows->arrangedObjects().begin());
    ASSERT_EQ(lateRow, 60);
    // This is a precondition of the whole test: if the row were in view, fitting the columns to
    // the visible rows alone would pass as well.
    ASSERT_GE(table->rowViewportPosition(lateRow), table->viewport()->height()) << "the full date is not in view";
    for (const char* identifier : {"birthdate", "deathdate"}) {
        SCOPED_TRACE(identifier);
        const int column = rows->columnForIdentifier(QLatin1String(identifier));
        ASSERT_GE(column, 0);
        EXPECT_GE(table->horizontalHeader()->sectionSize(column), table->sizeHintForIndex(rows->index(lateRow, column)).width())
            << fullDate.toStdString() << " is cut";
    }

    const int born = rows->columnForIdentifier(QStringLiteral("birthdate"));
    // Stands for a width dragged by the user. The search then brings the full date into view, and
    // the column must keep 37 pixels although its contents would now ask for a new fit.
    table->horizontalHeader()->resizeSection(born, 37);
    type(QStringLiteral("zeno"));
    ASSERT_EQ(rowNames(), QStringList{QStringLiteral("Zeno Zweig")});
    EXPECT_EQ(table->horizontalHeader()->sectionSize(born), 37);
}

// The query that answers whether the user is logged in is set on the class, not on one pane, so it
// must be in place before the list opens and it stays in force until it is set again. The test
// leaves it answering false.
TEST_F(PersonListTest, FamilySearchColumnOnlyWhileLoggedIn)
{
    PersonListPane::setFamilySearchLoginQuery([](ManagedObjectContext*) { return true; });
    PersonListPane* pane = openPersonList();
    EXPECT_EQ(pane->tableColumnIdentifiers().indexOf(QStringLiteral("familySearch")), 4);
    // The first list is closed before the answer changes, so the second check looks at columns
    // worked out by a new pane.
    m_controller.removeLastFunctionPane();
    settle();
    PersonListPane::setFamilySearchLoginQuery([](ManagedObjectContext*) { return false; });
    pane = openPersonList();
    EXPECT_FALSE(pane->tableColumnIdentifiers().contains(QStringLiteral("familySearch")));
}

// The warning depends on what the selected persons contain, not on how many there are: two empty
// ones go silently, while one named person in the selection is enough for a question.
TEST_F(PersonListTest, RemoveWarnsOnlyForPersonsWithData)
{
    person(QString(), QString());
    person(QString(), QString());
    PersonListPane* pane = openPersonList();
    ListPaneArrayController* list = pane->arrayController();
    // Only empty persons: gone without a question (the start person is not empty).
    ContextPersons::setStartPerson(context(), nullptr);
    list->setSelectionIndexes({0, 1});
    pane->removeObjects();
    EXPECT_EQ(EditingSupport::questionsAsked(), 0);
    EXPECT_EQ(list->rowCount(), 0);

    // A name of 300 characters is longer than the limit for the names in the alert, so the
    // question is also built with a first name that passes the limit by itself.
    const QString longName(300, QLatin1Char('x'));
    person(longName, QString());
    person(QString(), QString());
    person(QStringLiteral("Bea"), QString());
    context()->processPendingChanges();
    ASSERT_EQ(list->rowCount(), 3);
    list->setSelectionIndexes({0, 1, 2});
    // Answers are queued before the call that asks, as no one is there to press a button. 1001
    // leaves all three rows in place, and 1000 further down lets the removal go through.
    EditingSupport::setNextAnswers({1001});
    pane->removeObjects();
    EXPECT_EQ(EditingSupport::questionsAsked(), 1);
    EXPECT_EQ(list->rowCount(), 3) << "Cancel removes nothing";

    EditingSupport::setNextAnswers({1000});
    pane->removeObjects();
    EXPECT_EQ(list->rowCount(), 0);

    // The Delete key with nothing selected goes on to the table.
    EXPECT_FALSE(pane->aquaSelectionContextualTableViewPerformDeleteAction());
}

TEST_F(PersonListTest, RemoveAlertNamesAreCutPast256Characters)
{
    for (int i = 0; i < 40; ++i)
        person(QStringLiteral("Name%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Family"));
    PersonListPane* pane = openPersonList();
    QList<int> all;
    for (int i = 0; i < 40; ++i)
        all.append(i);
    pane->arrayController()->setSelectionIndexes(all);
    // The names list stops once it reaches 256 characters: "Name00 Family" is 13, so 19 names.
    QString expected;
    // The first name gives 13 characters and each further one 15 with its comma and space. After
    // 17 names the text has 13 + 16 × 15 = 253 characters, so one more is added and the loop ends
    // with 268. That lies between the two bounds checked below: a name is added whole, so the text
    // may pass 256 by less than 15.
    for (int i = 0; expected.size() < 256; ++i)
        expected += (expected.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("Name%1 Family").arg(i, 2, 10, QLatin1Char('0'));
    const BaseListPane::RemoveAlert alert = pane->removeAlertForObjects(pane->arrayController()->selectedObjects());
    EXPECT_TRUE(alert.needed);
    EXPECT_EQ(alert.names, expected);
    EXPECT_GT(alert.names.size(), 256);
    EXPECT_LT(alert.names.size(), 256 + 15);
}

// Names are record text: the list shows them without what reorders or hides text, and a name of
// nested tables is text in its tool tip, shown at once.
TEST_F(PersonListTest, NamesShowCleanedAndAsTextInTheirTooltips)
{
    // The first name is wrapped in a right-to-left override and its end mark, the last name in a
    // directional isolate followed by a bell character. All of these act on the text without being
    // visible themselves.
    person(QStringLiteral("\u202EAnna\u202C"), QStringLiteral("\u2067Berg\u2069\a"), true);
    const QString tables = ShownTextCost::nestedTablesName(30);
    person(QStringLiteral("Karl"), tables);
    PersonListPane* pane = openPersonList();
    QAbstractItemModel* model = pane->arrayController();
    ASSERT_EQ(model->rowCount(), 2);
    QStringList shown;
    QList<QModelIndex> tipCells;
    // Walks through every cell of the model, since the name can appear in several columns. Cells
    // whose tool tip mentions "table" are kept, which picks out the person named with nested table
    // markup.
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex cell = model->index(r, c);
            shown.append(cell.data(Qt::DisplayRole).toString());
            if (cell.data(Qt::ToolTipRole).toString().contains(QLatin1String("table")))
                tipCells.append(cell);
        }
    EXPECT_TRUE(shown.contains(QStringLiteral("Anna"))) << shown.join(u'|').toStdString();
    // The list comparison is by whole entries, so a cell must hold exactly "Berg" and one space:
    // the directional marks are dropped, while the bell is replaced by a space.
    EXPECT_TRUE(shown.contains(QStringLiteral("Berg "))) << shown.join(u'|').toStdString();
    for (const QString& text : std::as_const(shown))
        EXPECT_FALSE(text.contains(QChar(0x202E)) || text.contains(QChar(0x2067)) || text.contains(QLatin1Char('\a')));
    ASSERT_FALSE(tipCells.isEmpty());
    for (const QModelIndex& cell : std::as_const(tipCells)) {
        const QString tip = cell.data(Qt::ToolTipRole).toString();
        // The tool tip has to show the markup as characters. Qt renders a tool tip that looks like
        // rich text, and thirty tables nested in each other would then be laid out instead of
        // read.
        ASSERT_TRUE(ShownTextCost::showsAsText(tip, tables)) << tip.left(80).toStdString();
        const qint64 ms = ShownTextCost::toolTipMs(tip, pane->tableView());
        std::printf("person list tool tip of 30 nested tables: %lld ms\n", static_cast<long long>(ms));
    }
    shoot(QStringLiteral("person-list-cleaned-names"));
}

// A name of 200,000 characters makes no list slow: what is measured and drawn is cut.
TEST_F(PersonListTest, AHugeNameKeepsATwoPersonListQuick)
{
    person(QString(200000, QLatin1Char('x')), QStringLiteral("Long"));
    person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    QElapsedTimer timer;
    timer.start();
    PersonListPane* pane = openPersonList();
    (void)m_window.grab();
    // Opening the pane and grabbing the window are both inside the measured time, because grabbing
    // forces the rows to be painted. The time is only printed; what the test asserts is the number
    // of rows.
    const qint64 ms = timer.elapsed();
    ASSERT_EQ(pane->arrayController()->rowCount(), 2);
    std::printf("two-person list with a 200,000-character name: %lld ms\n", static_cast<long long>(ms));
}

// The first person of an empty database becomes the start person, and a second one must not take
// its place.
TEST_F(PersonListTest, AddingToAnEmptyDatabaseSetsTheStartPerson)
{
    PersonListPane* pane = openPersonList();
    // The new person has no name and would not match this text, so adding has to empty the search
    // field for the new row to be visible and selected.
    type(QStringLiteral("something"));
    pane->addObject();
    ManagedObject* start = ContextPersons::startPerson(context());
    ASSERT_TRUE(start);
    EXPECT_TRUE(pane->searchField()->text().isEmpty());
    EXPECT_EQ(pane->arrayController()->selectedObjects(), QList<ManagedObject*>{start});
    pane->addObject();
    EXPECT_EQ(ContextPersons::startPerson(context()), start);
}

// A person made with the + button opens at once, unless the user stored that new records stay closed.
TEST_F(PersonListTest, AddingAPersonOpensItUnlessSwitchedOff)
{
    PersonListPane* pane = openPersonList();
    // Removing the key differs from storing 0: with no value stored the new person opens for
    // editing, and only a stored 0 keeps the list in front.
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("editInsertedObjects"));
    pane->addObject();
    settle();
    const bool opened = dynamic_cast<EditPersonPane*>(m_controller.currentPaneController()) != nullptr;
    EXPECT_TRUE(opened);
    // Switched off: the list stays.
    UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("editInsertedObjects"));
    PersonListPane* again = openPersonList();
    again->addObject();
    settle();
    EXPECT_EQ(m_controller.currentPaneController(), again);
}

// The number of pane descriptions tells whether something was opened: it must stay the same for
// the empty area and the header, and grow by one for the row.
TEST_F(PersonListTest, DoubleClickOutsideTheRowsOpensNothing)
{
    person(QStringLiteral("Ada"), QStringLiteral("Byron"));
    PersonListPane* pane = openPersonList();
    auto* table = pane->tableView();
    table->resize(600, 400);
    // A row is selected first, so a double click that simply opened the selection, wherever it
    // landed, would be noticed.
    pane->arrayController()->setSelectionIndexes({0});
    const int length = int(m_controller.functionPaneDescriptionContainer()->functionPaneDescriptions().size());
    // The table is 400 pixels high and holds one row, so the point at height 300 lies in the
    // viewport but below the last row.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(50, 300));
    settle();
    EXPECT_EQ(int(m_controller.functionPaneDescriptionContainer()->functionPaneDescriptions().size()), length);
    QTest::mouseDClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(50, 5));
    settle();
    EXPECT_EQ(int(m_controller.functionPaneDescriptionContainer()->functionPaneDescriptions().size()), length);
    const QRect row = table->visualRect(pane->arrayController()->index(0, pane->arrayController()->columnForIdentifier(QStringLiteral("name"))));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row.center());
    settle();
    ASSERT_EQ(int(m_controller.functionPaneDescriptionContainer()->functionPaneDescriptions().size()), length + 1);
    EXPECT_TRUE(dynamic_cast<EditPersonPane*>(m_controller.currentPaneController()));
}

// An age is given only where both a birth and a death date are known. Someone born in 1900 without
// a death date gets none, like someone without dates. From 15.06.1950 to 15.06.2000 is exactly
// fifty years, written with one decimal as "50.0".
TEST_F(PersonListTest, AgeString)
{
    Person* old = person(QStringLiteral("Old"), QStringLiteral("X"));
    birth(old, QStringLiteral("1900"));
    Person* dead = person(QStringLiteral("Dead"), QStringLiteral("X"));
    birth(dead, QStringLiteral("15.06.1950"));
    death(dead, QStringLiteral("15.06.2000"));
    Person* unborn = person(QStringLiteral("None"), QStringLiteral("X"));
    EXPECT_FALSE(PersonListPaneAdditions::personListPaneAgeString(old));
    EXPECT_FALSE(PersonListPaneAdditions::personListPaneAgeString(unborn));
    const auto age = PersonListPaneAdditions::personListPaneAgeString(dead);
    ASSERT_TRUE(age);
    EXPECT_EQ(age->text, QStringLiteral("50.0"));
    EXPECT_FALSE(age->icon.isNull());
}

// The search text and the selection belong to the pane description, so they return with it when
// the editor is closed, while a list opened with a new description does not take them over.
TEST_F(PersonListTest, LeavingAndReturningRestoresSearchAndSelection)
{
    person(QStringLiteral("Anna"), QStringLiteral("Smith"));
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Jones"));
    person(QStringLiteral("Bert"), QStringLiteral("Smith"));
    const FunctionPaneDescriptionPtr description = personListDescription();
    PersonListPane* pane = openPersonList(description);
    type(QStringLiteral("anna"));
    pane->arrayController()->setSelectedObjects({anna});
    pane->editObject();
    settle();
    ASSERT_TRUE(dynamic_cast<EditPersonPane*>(m_controller.currentPaneController()));
    m_controller.removeLastFunctionPane();
    settle();
    // The list is looked up again after coming back; the pointer from before the editor was opened
    // is not used any further.
    pane = personList();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->searchField()->text(), QStringLiteral("anna"));
    EXPECT_EQ(rowNames().size(), 2);
    EXPECT_EQ(pane->arrayController()->selectedObjects(), QList<ManagedObject*>{anna});

    // A new description starts with everyone and the start person.
    ContextPersons::setStartPerson(context(), anna);
    m_controller.flushAllPanes();
    settle();
    pane = openPersonList();
    EXPECT_EQ(rowNames().size(), 3);
    EXPECT_EQ(pane->arrayController()->selectedObjects(), QList<ManagedObject*>{anna});
}

// Sort order and column order are written to the defaults and applied to a list opened later. The
// test checks both ends, the stored entries and the new pane.
TEST_F(PersonListTest, SortAndColumnsSurviveARestart)
{
    Person* a = person(QStringLiteral("Anna"), QStringLiteral("Adams"));
    Person* b = person(QStringLiteral("Bert"), QStringLiteral("Brown"));
    birth(a, QStringLiteral("1990"));
    birth(b, QStringLiteral("1950"));
    PersonListPane* pane = openPersonList();
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Anna Adams"), QStringLiteral("Bert Brown")}));
    // By name Anna stands before Bert, by birth date 1950 comes before 1990. The two orders are
    // opposite, so a restored sort cannot be confused with the default one.
    pane->arrayController()->sort(pane->arrayController()->columnForIdentifier(QStringLiteral("birthdate")), Qt::AscendingOrder);
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Bert Brown"), QStringLiteral("Anna Adams")}));
    pane->moveTableColumn(QStringLiteral("age"), 0);
    m_controller.flushAllPanes();
    settle();

    UserDefaults& d = UserDefaults::standardUserDefaults();
    d.setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
    // The stored sort begins with the attribute sorted by, not with the column identifier
    // "birthdate". Settings are found by these exact key names, so renaming a key would leave the
    // values stored under the old one unread.
    EXPECT_TRUE(d.dataForKey(QStringLiteral("EditPersonPane_PersonListPane_ArrayControllerPreferencesV4"))
                    .startsWith("cached_birthDateAsDate"));
    EXPECT_FALSE(d.arrayForKey(QStringLiteral("PersonListTableViewV12")).isEmpty());
    pane = openPersonList();
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Bert Brown"), QStringLiteral("Anna Adams")}));
    EXPECT_EQ(pane->tableColumnIdentifiers().constFirst(), QStringLiteral("age"));
}

TEST_F(PersonListTest, DraggedPersonURIsResolveInRowOrder)
{
    Person* c = person(QStringLiteral("Carl"), QStringLiteral("C"));
    Person* a = person(QStringLiteral("Anna"), QStringLiteral("A"));
    Person* b = person(QStringLiteral("Bert"), QStringLiteral("B"));
    PersonListPane* pane = openPersonList();
    ListPaneArrayController* list = pane->arrayController();
    // The indexes are given for rows 2, 0 and 1, and the persons come back as Carl, Anna, Bert:
    // the order passed in is kept. The index in column 3 shows that the column does not matter.
    // mimeData() hands over ownership, hence the unique_ptr.
    const std::unique_ptr<QMimeData> data(list->mimeData({list->index(2, 0), list->index(0, 3), list->index(1, 0)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("personURIs")});
    EXPECT_TRUE(data->data(QStringLiteral("personURIs")).startsWith("<?xml"));
    EXPECT_EQ(PersonListPane::personsFromMimeData(data.get(), context()), (QList<Person*>{c, a, b}));
}

// Changes made outside the pane must reach the table as single insertions, removals and moves,
// since a model reset would cost the view its selection and scroll position. The signal spies
// record which kind was sent.
TEST_F(PersonListTest, ChangesElsewhereArriveAsRowChanges)
{
    person(QStringLiteral("Bert"), QStringLiteral("B"));
    person(QStringLiteral("Dora"), QStringLiteral("D"));
    PersonListPane* pane = openPersonList();
    ListPaneArrayController* list = pane->arrayController();
    // In fatal mode the tester ends the run as soon as the model breaks the rules of its own
    // signals, for instance by a row count that does not fit an announced insertion.
    QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(list, &QAbstractItemModel::rowsMoved);
    // Only Dora contains an "a", so one row is left. Typing may reset the model, so the reset
    // count is cleared after it here and after the later searches.
    type(QStringLiteral("a"));
    resets.clear();

    // Added elsewhere: one row at its sorted place, also through the search.
    context()->undoManager()->removeAllActions();
    Person* carla = person(QStringLiteral("Carla"), QStringLiteral("C"));
    context()->processPendingChanges();
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Carla C"), QStringLiteral("Dora D")}));
    EXPECT_EQ(inserted.size(), 1);

    // Renamed: it leaves the search, comes back, moves.
    carla->setFirstName(QStringLiteral("Cleo"));
    context()->processPendingChanges();
    settle();
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Dora D")});
    // "Cleo C" has no "a" and drops out, while "Zara C" matches again and now sorts after Dora.
    // The same object thus leaves and returns at another place.
    carla->setFirstName(QStringLiteral("Zara"));
    context()->processPendingChanges();
    settle();
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Dora D"), QStringLiteral("Zara C")}));
    type(QString());
    resets.clear();
    carla->setFirstName(QStringLiteral("Abby"));
    carla->setLastName(QStringLiteral("A"));
    context()->processPendingChanges();
    settle();
    EXPECT_EQ(rowNames().constFirst(), QStringLiteral("Abby A"));
    EXPECT_GE(moved.size(), 1);

    // A further name found by the search, added elsewhere.
    type(QStringLiteral("nickname"));
    EXPECT_TRUE(rowNames().isEmpty());
    AdditionalName* nick = carla->addAdditionName();
    nick->setFirstName(QStringLiteral("Nickname"));
    context()->processPendingChanges();
    settle();
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Abby A")});
    type(QString());
    resets.clear();

    // Deleted, and back through undo.
    context()->processPendingChanges();
    context()->undoManager()->removeAllActions();
    context()->deleteObject(carla);
    context()->processPendingChanges();
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Bert B"), QStringLiteral("Dora D")}));
    EXPECT_GE(removed.size(), 1);
    context()->undoManager()->undo();
    context()->processPendingChanges();
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Abby A"), QStringLiteral("Bert B"), QStringLiteral("Dora D")}));
    // Counts the resets since the last clear, which covers the deletion and its undo.
    EXPECT_EQ(resets.size(), 0);
}

// Numbering starts at the selected person with 1 and gives a father twice the number of the child,
// here 2. The command also switches on the column, which is hidden by default, so that its result
// can be seen.
TEST_F(PersonListTest, KekuleCommandNumbersAndShowsTheColumn)
{
    Person* father = person(QStringLiteral("Father"), QStringLiteral("X"));
    Person* child = person(QStringLiteral("Child"), QStringLiteral("X"));
    family(father, nullptr, {child});
    PersonListPane* pane = openPersonList();
    ASSERT_FALSE(pane->tableColumnIdentifiers().contains(QStringLiteral("kekule")));
    pane->arrayController()->setSelectedObjects({child});
    pane->calculateKekule();
    EXPECT_EQ(child->kekule(), QVariant(qint64(1)));
    EXPECT_EQ(father->kekule(), QVariant(qint64(2)));
    EXPECT_TRUE(pane->tableColumnIdentifiers().contains(QStringLiteral("kekule")));
    pane->setValue(false, QStringLiteral("showKekuleColumn"));
}

// Editing needs exactly one selected person, while removing needs at least one. Both buttons are
// therefore checked with none, one and two rows selected.
TEST_F(PersonListTest, ButtonsFollowTheSelection)
{
    person(QStringLiteral("Anna"), QStringLiteral("A"));
    person(QStringLiteral("Bert"), QStringLiteral("B"));
    PersonListPane* pane = openPersonList();
    ListPaneArrayController* list = pane->arrayController();
    ASSERT_TRUE(pane->editButton());
    list->setSelectionIndexes({});
    EXPECT_FALSE(pane->editButton()->isEnabled());
    EXPECT_FALSE(pane->removeButton()->isEnabled());
    list->setSelectionIndexes({0});
    EXPECT_TRUE(pane->editButton()->isEnabled());
    EXPECT_TRUE(pane->calculateKekuleButton()->isEnabled());
    list->setSelectionIndexes({0, 1});
    EXPECT_FALSE(pane->editButton()->isEnabled());
    EXPECT_TRUE(pane->removeButton()->isEnabled());

    // Bookmarks flip person by person.
    auto* first = dynamic_cast<Person*>(list->objectAtRow(0));
    first->setIsBookmarked(true);
    // Both rows are still selected from the step above. The first is bookmarked and the second is
    // not, so the command must leave them swapped and not bring both to the same state.
    pane->togglePersonBookmarked();
    EXPECT_FALSE(first->isBookmarked());
    EXPECT_TRUE(dynamic_cast<Person*>(list->objectAtRow(1))->isBookmarked());
    shoot(QStringLiteral("person-list"));
}

} // namespace

namespace {

// Fixture for the row controller without a pane. A list longer than its threshold is fetched with
// a first page of objects; the other rows count at once but stay blank until a worker has read the
// rest and the objects have been made in slices.
class PagedListTest : public ListsTest
{
protected:
    // A controller over every person by sort name; lists of more than `threshold` rows start with `page`.
    std::unique_ptr<ListPaneArrayController> list(qint64 threshold, int page, int sliceObjects = 0)
    {
        auto controller = std::make_unique<ListPaneArrayController>();
        ListPaneArrayController::Column name;
        name.identifier = QStringLiteral("name");
        name.sortKey = QStringLiteral("cached_fullNameForSorting");
        // Answers the display role only. Reading a row that has no object yet gives an empty text,
        // which shown() turns into an empty string for that row.
        name.data = [](ManagedObject* o, int role) -> QVariant {
            return role == Qt::DisplayRole ? QVariant(dynamic_cast<Person*>(o)->fullName()) : QVariant();
        };
        controller->setColumns({name});
        controller->setUserDefaults(&m_defaults);
        controller->setManagedObjectContext(context());
        controller->setEntityName(QStringLiteral("Person"));
        controller->setSearchProvider(PersonListPane::personSearchTexts());
        controller->setSortDescriptors({SortDescriptor(QStringLiteral("cached_fullNameForSorting"), true,
                                                       SortDescriptor::Selector::LocalizedCaseInsensitiveCompare)});
        // The paging limits must be set before fetch(), which decides by them whether to start
        // with a page. With 40 persons, list(1000, 0) loads everything at once and list(10, 8)
        // starts with eight rows.
        controller->setFirstPageThreshold(threshold, page, sliceObjects);
        return controller;
    }
    static QStringList shown(const ListPaneArrayController& controller)
    {
        QStringList names;
        for (int row = 0; row < controller.rowCount(); ++row)
            names.append(controller.data(controller.index(row, 0)).toString());
        return names;
    }
    // 40 persons whose creation order is not their sort order, saved.
    QList<Person*> saved()
    {
        QList<Person*> persons;
        // 17 and 40 have no common divisor, so the products give each number from 0 to 39 once in
        // a mixed order: 0, 17, 34, 11 and so on up to 23. The padding to two digits makes the
        // text order equal to the number order.
        for (int i = 0; i < 40; ++i)
            persons.append(person(QStringLiteral("P%1").arg((i * 17) % 40, 2, 10, QLatin1Char('0')), QStringLiteral("Paged")));
        // Paging works on saved data, as a context with unsaved changes is fetched whole. EXPECT
        // is used because the fatal ASSERT macros can only stand in functions that return nothing.
        EXPECT_FALSE(m_package->save());
        return persons;
    }

    // Runs the event loop until the list's rest has reached `state`; a list that never gets there is
    // a hang, which the test runner's own time-out ends.
    static bool runUntil(const ListPaneArrayController& controller, ListPaneArrayController::RestState state)
    {
        // One pass at a time, so that no state is passed over unseen.
        while (controller.restState() != state)
            QCoreApplication::processEvents();
        return controller.restState() == state;
    }

    // Controllers keep a pointer to these defaults. They are local to the tests and so are gone
    // before the fixture, and m_dir comes from the base class and so exists before this member is
    // set up.
    UserDefaults m_defaults{m_dir.filePath(QStringLiteral("paged-defaults"))};
};

TEST_F(PagedListTest, FirstPageShowsTheWholeCountAndTheRestFollows)
{
    const QList<Person*> persons = saved();
    const auto whole = list(1000, 0);
    whole->fetch();
    ASSERT_TRUE(whole->isFetchComplete());
    const QStringList expected = shown(*whole);
    ASSERT_EQ(expected.size(), 40);

    // 40 rows exceed the threshold of 10, so the fetch delivers 8 rows with objects and leaves 32
    // blank.
    const auto paged = list(10, 8);
    QAbstractItemModelTester tester(paged.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy selections(paged.get(), &ListPaneArrayController::selectedObjectsChanged);
    // The object to select first lies below the first page.
    Person* below = dynamic_cast<Person*>(whole->objectAtRow(30));
    paged->setObjectToSelectFirst(below);
    paged->fetch();
    EXPECT_FALSE(paged->isFetchComplete());
    EXPECT_EQ(paged->rowCount(), 40) << "the count is that of the whole list";
    const QStringList first = shown(*paged);
    EXPECT_EQ(first.mid(0, 8), expected.mid(0, 8));
    EXPECT_EQ(first.mid(8), QStringList(32, QString())) << "rows below the page wait for their objects";
    EXPECT_EQ(selections.count(), 1) << "the first fetch reports a selection change";

    ASSERT_WAIT_FOR(paged->isFetchComplete(), TestSupport::HangGuardMs);
    EXPECT_EQ(shown(*paged), expected);
    EXPECT_EQ(paged->selectedObjects(), QList<ManagedObject*>{below});
    ASSERT_WAIT_FOR(paged->isSearchIndexBuilt(), TestSupport::HangGuardMs);

    // A selection below the first page stays on its object: such a sort fetches the whole list.
    QStringList reversed = expected;
    std::reverse(reversed.begin(), reversed.end());
    // Row 30 becomes row 39 - 30 = 9 in the reversed order, still below a page of eight rows. The
    // controller could not find the selected object there without loading the rest, so it loads
    // everything at once.
    paged->sort(0, Qt::DescendingOrder);
    EXPECT_TRUE(paged->isFetchComplete());
    EXPECT_EQ(shown(*paged), reversed);
    EXPECT_EQ(paged->selectedObjects(), QList<ManagedObject*>{below});

    // Without one it starts with a page again; a row asked for below it fetches the rest at once.
    paged->setSelectionIndexes({});
    paged->sort(0, Qt::AscendingOrder);
    EXPECT_FALSE(paged->isFetchComplete());
    // A question about one object can only be answered when all rows have theirs. The call
    // therefore completes the fetch before it returns, as the next check shows.
    EXPECT_EQ(paged->rowOfObject(below), 30);
    EXPECT_TRUE(paged->isFetchComplete());
    EXPECT_EQ(shown(*paged), expected);
}

// While only the page is loaded, a search or a change must still give the result for all persons
// and not just for the eight at hand.
TEST_F(PagedListTest, SearchesAndChangesWhileOnlyThePageIsThereSeeTheWholeList)
{
    const QList<Person*> persons = saved();
    const auto paged = list(10, 8);
    QAbstractItemModelTester tester(paged.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    paged->fetch();
    ASSERT_FALSE(paged->isFetchComplete());
    paged->setSearchWords({QStringLiteral("p3")});
    // The key is answered without reading the rest at once: the rows come as they are found.
    EXPECT_FALSE(paged->isSearchComplete());
    EXPECT_FALSE(paged->isFetchComplete());
    ASSERT_WAIT_FOR(paged->isSearchComplete(), TestSupport::HangGuardMs);
    EXPECT_TRUE(paged->isFetchComplete());
    // The hits are P30 to P39. The last name "Paged" begins with "p" too, but not with "p3".
    EXPECT_EQ(shown(*paged).size(), 10) << shown(*paged).join(u',').toStdString();

    paged->setSearchWords({});
    paged->fetch();
    ASSERT_FALSE(paged->isFetchComplete());
    // A new person that sorts last and a removed one from below the page, while only the page is there.
    person(QStringLiteral("Zoe"), QStringLiteral("Zed"));
    // The last person created has the number 39 × 17 mod 40 = 23, so the row lies below the first
    // page of eight. One added and one removed leave the count at 40.
    Person* removed = dynamic_cast<Person*>(persons.last());
    context()->deleteObject(removed);
    context()->processPendingChanges();
    EXPECT_TRUE(paged->isFetchComplete());
    const QStringList names = shown(*paged);
    EXPECT_EQ(names.size(), 40);
    EXPECT_EQ(names.last(), QStringLiteral("Zoe Zed"));
    EXPECT_FALSE(names.contains(removed->fullName()));
    QStringList sorted = names.mid(0, 39);
    sorted.sort();
    EXPECT_EQ(names.mid(0, 39), sorted);
    // With unsaved changes the list is fetched whole.
    paged->fetch();
    EXPECT_TRUE(paged->isFetchComplete());
    EXPECT_EQ(shown(*paged), names);
}

// Runs four kinds of interruption at two moments, while the worker is reading and while the
// objects are being made. In each of the eight cases the list must end up whole, with no late
// answer overwriting it.
TEST_F(PagedListTest, WhatArrivesWhileTheRestIsReadOrMadeSeesTheWholeList)
{
    using State = ListPaneArrayController::RestState;
    const QList<Person*> persons = saved();
    const auto whole = list(1000, 0);
    whole->fetch();
    const QStringList expected = shown(*whole);
    Person* below = dynamic_cast<Person*>(whole->objectAtRow(30));

    enum class Arrival { Search, Change, RowQuestion, Sort };
    const struct
    {
        Arrival arrival;
        State moment;
    } cases[] = {{Arrival::Search, State::Reading},      {Arrival::Search, State::Making},
                 {Arrival::Change, State::Reading},      {Arrival::Change, State::Making},
                 {Arrival::RowQuestion, State::Reading}, {Arrival::RowQuestion, State::Making},
                 {Arrival::Sort, State::Reading},        {Arrival::Sort, State::Making}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "arrival " << int(c.arrival) << ", moment " << int(c.moment));
        // Five objects a turn: the rest of the 32 rows takes several turns.
        const auto paged = list(10, 8, 5);
        QAbstractItemModelTester tester(paged.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        paged->fetch();
        ASSERT_EQ(paged->rowCount(), 40);
        ASSERT_TRUE(runUntil(*paged, c.moment));
        // The state is reached before this pass, so one more turn makes some of the objects. With
        // five a turn the 32 remaining rows need seven turns, and the list must therefore still be
        // in the middle of it.
        if (c.moment == State::Making) {
            // Some rows have their objects, not all.
            QCoreApplication::processEvents();
            ASSERT_EQ(paged->restState(), State::Making);
        }
        QStringList want = expected;
        switch (c.arrival) {
        case Arrival::Search:
            paged->setSearchWords({QStringLiteral("p3")});
            // The filter compares case and looks anywhere in the name, yet only P30 to P39 contain
            // "P3"; "P03" does not.
            want = expected.filter(QStringLiteral("P3"));
            ASSERT_WAIT_FOR(paged->isSearchComplete(), TestSupport::HangGuardMs);
            break;
        case Arrival::Change: {
            Person* added = person(QStringLiteral("Zoe"), QStringLiteral("Zed"));
            // Here the removed person is P00, from the loaded page, while the added one sorts
            // below it, so the change touches both parts of the list.
            context()->deleteObject(persons.first());
            context()->processPendingChanges();
            want.removeAll(persons.first()->fullName());
            want.append(added->fullName());
            break;
        }
        case Arrival::RowQuestion:
            EXPECT_EQ(paged->rowOfObject(below), 30);
            break;
        case Arrival::Sort:
            paged->sort(0, Qt::DescendingOrder);
            std::reverse(want.begin(), want.end());
            // The list starts again with a page; the answer read for the old order must not land.
            EXPECT_FALSE(paged->isFetchComplete());
            ASSERT_WAIT_FOR(paged->isFetchComplete(), TestSupport::HangGuardMs);
            break;
        }
        EXPECT_TRUE(paged->isFetchComplete());
        EXPECT_EQ(shown(*paged), want);
        // Answers of the worker still on their way change nothing.
        QTest::qWait(50);
        EXPECT_EQ(shown(*paged), want);
        // After each kind of arrival no reading or making may be left pending, otherwise a later
        // turn could still change the rows.
        EXPECT_EQ(paged->restState(), State::None);
        if (c.arrival == Arrival::Change) {
            // Takes back the added and the deleted person, because the next cases use the same
            // saved persons and the same expected names.
            context()->rollback();
            context()->processPendingChanges();
        }
    }
}

// Runs each search on two controllers, one that answers at once and one that works in slices, and
// compares them after each step.
TEST_F(PagedListTest, ASearchInSlicesEndsWithTheRowsOfASearchAtOnce)
{
    saved();
    const auto whole = list(1000, 0);
    whole->fetch();
    const auto sliced = list(1000, 0);
    // Every search of this list runs in slices, also before its texts are read.
    sliced->setSearchSliceLimits(0, 0);
    QAbstractItemModelTester tester(sliced.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    sliced->fetch();
    ASSERT_FALSE(sliced->isSearchIndexBuilt());
    Person* p31 = nullptr;
    for (int row = 0; row < whole->rowCount(); ++row)
        if (whole->data(whole->index(row, 0)).toString().startsWith(QStringLiteral("P31")))
            p31 = dynamic_cast<Person*>(whole->objectAtRow(row));
    ASSERT_NE(p31, nullptr);
    // P31 is the object to follow: it matches "p" and "p3" but not "p1", so the steps below keep
    // it for two rounds and then lose it.
    sliced->setSelectedObjects({p31});

    // A key that narrows a search still under way, then searches that narrow, widen and end.
    const QList<QList<QStringList>> steps{{{QStringLiteral("p")}, {QStringLiteral("p3")}},
                                          {{QStringLiteral("p3"), QStringLiteral("pag")}},
                                          {{QStringLiteral("p1")}},
                                          {{QStringLiteral("p")}, {QStringLiteral("p3")}},
                                          {{}}};
    bool selectionShownSoFar = true;
    for (const QList<QStringList>& keys : steps) {
        SCOPED_TRACE(keys.constLast().join(u' ').toStdString());
        // The words of one step are set one after the other without running the event loop, so the
        // second key meets a search that has not finished. Only the rows for the last words of a
        // step are compared.
        for (const QStringList& words : keys) {
            whole->setSearchWords(words);
            sliced->setSearchWords(words);
        }
        ASSERT_WAIT_FOR(sliced->isSearchComplete(), TestSupport::HangGuardMs);
        EXPECT_EQ(shown(*sliced), shown(*whole));
        // The selection is back on its object once the search has found it again (a search without
        // it ends the selection, as a search at once does).
        selectionShownSoFar = selectionShownSoFar && shown(*whole).contains(p31->fullName());
        // The flag never becomes true again after "p1" has hidden P31. The next step shows the
        // person once more, but a selection that has ended does not come back, so from there on it
        // is not checked.
        if (selectionShownSoFar) {
            EXPECT_EQ(sliced->selectedObjects(), QList<ManagedObject*>{p31});
        }
    }
    EXPECT_EQ(sliced->rowCount(), 40);
}

// A search typed while only the first page is loaded is answered from the store. It must find the
// same persons in the same order as a search over texts in memory, and its partial results must
// already be correct.
TEST_F(PagedListTest, ASearchBeforeTheTextsAreReadFindsInTheStoreWhatAWholeSearchFinds)
{
    saved();
    // Far down the sort order: found by their own names, accents folded, by a further name only, or by
    // words spread over both; and a person without a name.
    person(QStringLiteral("Zora"), QStringLiteral("Zimmermann"));
    person(QStringLiteral("Émile"), QStringLiteral("Zimmermánn"));
    Person* adler = person(QStringLiteral("Anna"), QStringLiteral("Adler"), true);
    adler->setMarriedName(QStringLiteral("Zimmermann"));
    AdditionalName* further = person(QStringLiteral("Karl"), QStringLiteral("Berg"))->addAdditionName();
    further->setNamePrefix(QStringLiteral("von"));
    further->setLastName(QStringLiteral("Zimmermann-Ost"));
    Person* unnamed = person(QString(), QString());
    ASSERT_FALSE(m_package->save());
    // The reference list loads everything and has its index built before any search, so its
    // answers come from the texts in memory and are independent of the store search under test.
    const auto whole = list(100000, 0);
    whole->fetch();
    ASSERT_WAIT_FOR(whole->isSearchIndexBuilt(), TestSupport::HangGuardMs);
    // Takes the first word of the text shown for a person without a name. It is not stored as a
    // name, so the store search needs its own way to find it.
    const QString unnamedWord = unnamed->fullName().section(u' ', 0, 0);
    ASSERT_FALSE(unnamedWord.isEmpty());

    // Keys as typed; the last words are the search.
    const struct
    {
        // The four hits for "zimmermann" are Zora, Émile with his accent folded, Anna Adler by her
        // married name and Karl Berg by his further name. "anna zimmermann" spreads over two names
        // of one person, and "von ost" needs both the prefix and the part after the hyphen.
        QList<QStringList> keys;
        int rows; // -1: as the whole search finds
    } cases[] = {
        {{{QStringLiteral("z")}, {QStringLiteral("zi")}, {QStringLiteral("zimmermann")}}, 4},
        {{{QStringLiteral("anna")}, {QStringLiteral("anna"), QStringLiteral("zimmermann")}}, 1},
        {{{QStringLiteral("von"), QStringLiteral("ost")}}, 1},
        {{{QStringLiteral("zimmermann,")}}, -1},
        {{{QStringLiteral("xylander")}}, 0},
        {{{QStringLiteral("p3")}}, 10},
        {{{unnamedWord}}, -1},
    };
    for (const auto& [keys, rows] : cases) {
        SCOPED_TRACE(keys.constLast().join(u' ').toStdString());
        // Each case starts with a new controller, so that no texts or objects read by an earlier
        // search can help the next one.
        const auto paged = list(10, 8);
        QAbstractItemModelTester tester(paged.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        paged->fetch();
        ASSERT_FALSE(paged->isFetchComplete());
        // Selected on the first page (a question about a row below it would read the whole list).
        int adlerRow = -1;
        for (int row = 0; row < 8; ++row)
            if (paged->objectAtRow(row) == adler)
                adlerRow = row;
        ASSERT_GE(adlerRow, 0);
        paged->setSelectionIndexes({adlerRow});
        // One turn of the event loop after each key lets its search begin, so the following key
        // has to replace a search that is already running.
        for (const QStringList& words : keys) {
            paged->setSearchWords(words);
            QCoreApplication::processEvents();
        }
        // Rows come before the search is complete; what is shown of these words meanwhile is the head
        // of the final rows, in their order.
        QList<QStringList> meanwhile;
        // Collects what the user would see at each turn. Rows still standing from the previous
        // words are left out, as they belong to another search and need not match the final
        // result.
        while (!paged->isSearchComplete()) {
            if (!paged->showsRowsOfEarlierWords())
                meanwhile.append(shown(*paged));
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(paged->isSearchComplete());
        EXPECT_TRUE(paged->searchReadStore());
        whole->setSearchWords(keys.constLast());
        EXPECT_EQ(shown(*paged), shown(*whole));
        for (const QStringList& rows : std::as_const(meanwhile)) {
            // Each intermediate state must equal the beginning of the final list. Rows are thus
            // only ever added at the end, and none already shown moves or disappears.
            EXPECT_EQ(rows, shown(*whole).mid(0, rows.size()));
        }
        // This is the expected count of the case again, not the list of names from the loop above.
        // A case with -1 relies on the comparison with the reference list alone.
        if (rows >= 0) {
            EXPECT_EQ(whole->rowCount(), rows);
        }
        // The selection is back on its object where the search found it.
        EXPECT_EQ(paged->selectedObjects(), whole->rowOfObject(adler) >= 0 ? QList<ManagedObject*>{adler} : QList<ManagedObject*>{});
    }
    // The reference list still holds the words of the last case, the word of the unnamed person,
    // so this check depends on that case staying last in the table.
    EXPECT_TRUE(whole->rowOfObject(unnamed) >= 0) << "the word of a person without a name finds it";
}

} // namespace
