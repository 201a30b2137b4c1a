// The word search of the person and family list sub-views: the rows equal the sub-view's predicate
// evaluated in memory, and edits elsewhere reach the search texts.
#include "ListsTestSupport.h"
#include "TestSupport.h"

#include "editing/EditRecordPane.h"
#include "editing/ListSubViewSupport.h"
#include "editing/SharedSubView_FamilyList.h"
#include "editing/SharedSubView_PersonList.h"
#include "lists/ListSearchIndex.h"
#include "panes/AppRegistration.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/AdditionalName.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectPredicateAccess.h"

#include <QLineEdit>
#include <QTest>

namespace {

// A pane that embeds one list sub-view, as chart and report panes do.
class ListSubViewHostPane : public EditRecordPane, public SharedSubView_PersonListProtocol, public SharedSubView_FamilyListProtocol
{
    Q_OBJECT
public:
    explicit ListSubViewHostPane(const FunctionPaneDescriptionPtr& description) : EditRecordPane(description, QStringLiteral("unused")) {}
    // Holds the name of the sub-view to embed. The controller creates the pane from its class
    // name, so the test has no constructor call to pass the name to; it must be set before the
    // pane is opened.
    static QString& subView()
    {
        static QString name;
        return name;
    }
    // Reads the static name when called, so one pane class serves for both kinds of list.
    [[nodiscard]] QVariantMap paneDefaults() const override { return defaultsWithSubViews({subView()}, {}); }
    // Accepts every description, since the tests open the pane without naming a record.
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription*) { return true; }
    // No person is preselected and the selection callbacks below do nothing, so the host pane has
    // no effect on the rows.
    Person* personToSelectInitiallyForPersonList(QObject*) override { return nullptr; }
    void personListDidSelectPerson(Person*) override {}
    void familyListDidSelectFamily(Family*) override {}
};

// Opens a list sub-view inside the host pane and offers two ways to get names: from the shown rows
// and from the predicate. Both are sorted, so they can be compared whatever order the list uses.
class ListSubViewsTest : public ListsTest
{
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        // SetUp runs for every test, but the initializer of a static local runs once per process,
        // so the class is registered a single time.
        static const bool registered = [] {
            FunctionPaneClass::registerClass<ListSubViewHostPane>();
            return true;
        }();
        Q_UNUSED(registered);
    }

    // Returns the embedded sub-view as T, or null if the pane, its container or a sub-view of that
    // type is missing; callers assert on the result.
    template <class T> T* openSubView(const QString& name)
    {
        context()->processPendingChanges();
        // Has to come before the pane is appended, because the host pane takes its sub-view from
        // this name.
        ListSubViewHostPane::subView() = name;
        m_controller.appendFunctionPaneWithFunctionPaneDescription(
            FunctionPaneDescription::create(QStringLiteral("ListSubViewHostPane"), context()));
        settle();
        auto* pane = dynamic_cast<EditRecordPane*>(m_controller.currentPaneController());
        if (!pane || !pane->functionPaneContainerView())
            return nullptr;
        return dynamic_cast<T*>(pane->functionPaneContainerView()->functionPaneSubViewControllerWithName(name));
    }

    // Names of the rows now arranged in the list. Duplicates are kept, so a row shown twice makes
    // the comparison fail.
    static QStringList namesOf(const PreferenceSavingArrayController* list, const std::function<QString(ManagedObject*)>& name)
    {
        QStringList names;
        for (const QVariant& v : list->arrangedObjects())
            names.append(name(ManagedObject::fromVariant(v)));
        names.sort();
        return names;
    }

    // The reference result: fetches all objects of the entity and evaluates the predicate on each
    // one in memory, without the list. A null predicate lets everything through, as for an empty
    // search.
    QStringList predicateHits(const QString& entity, const PredicatePtr& predicate, const std::function<QString(ManagedObject*)>& name)
    {
        ManagedObjectPredicateAccess access;
        QStringList names;
        for (ManagedObject* o : context()->executeFetchRequest(FetchRequest(entity)))
            if (!predicate || predicate->evaluateWithObject(o->variant(), access))
                names.append(name(o));
        names.sort();
        return names;
    }
};

QString personName(ManagedObject* o)
{
    return dynamic_cast<Person*>(o)->fullName();
}

// A missing partner leaves its side empty, so Carl Brown without a wife reads "Carl Brown+".
QString familyName(ManagedObject* o)
{
    auto* f = dynamic_cast<Family*>(o);
    return (f->man() ? f->man()->fullName() : QString()) + QLatin1Char('+') + (f->woman() ? f->woman()->fullName() : QString());
}

TEST_F(ListSubViewsTest, PersonSearchEqualsThePredicateAndFollowsEdits)
{
    person(QStringLiteral("Anna"), QStringLiteral("Smith"), true);
    // Differs from the first Anna by an umlaut and by capitals; the search for "anna smith" must
    // find both.
    person(QStringLiteral("Änna"), QStringLiteral("SMITH"), true);
    person(QStringLiteral("Anna"), QStringLiteral("Jones"), true);
    Person* mary = person(QStringLiteral("Mary"), QStringLiteral("Brown"), true);
    mary->setMarriedName(QStringLiteral("Smith"));
    Person* sean = person(QStringLiteral("Seán"), QStringLiteral("O'Brien"));
    AdditionalName* alias = sean->addAdditionName();
    alias->setFirstName(QStringLiteral("Anna"));
    // Percent, backslash and quotes could be taken for syntax in a query or format string. Here,
    // as in the name "%@" below, they are plain text to be found.
    alias->setLastName(QStringLiteral("100% \\ \"x\" OR 1=1 --"));
    person(QStringLiteral("%@"), QStringLiteral("Literal"));
    ASSERT_TRUE(context()->save());

    auto* list = openSubView<SharedSubView_PersonList>(QStringLiteral("SharedSubView_PersonList"));
    ASSERT_TRUE(list && list->searchField());
    PreferenceSavingArrayController* rows = list->personsArrayController();
    // Six persons were made; Seán's further name adds search text but no row of its own.
    ASSERT_EQ(rows->rowCount(), 6);

    // Covers spare spaces, capitals, special characters, words that could pass for operators, and
    // a text without hits. "sean anna" joins a first name with a further name, "brown smith" a
    // last name with a married name.
    const QStringList texts{QStringLiteral("  anna  smith "), QStringLiteral("ANNA"), QStringLiteral("o'brien"),
                            QStringLiteral("100%"), QStringLiteral("\\"), QStringLiteral("%@"),
                            QStringLiteral("\" OR 1=1 --"), QStringLiteral("AND"), QStringLiteral("NOT"),
                            QStringLiteral("sean anna"), QStringLiteral("brown smith"), QStringLiteral("zzz")};
    for (const QString& text : texts) {
        list->searchField()->setText(text);
        // Compared straight after setText without settling, so the filter has to take effect
        // within that call.
        EXPECT_EQ(namesOf(rows, personName),
                  predicateHits(QStringLiteral("Person"), SharedSubView_PersonList::predicateForSearchText(text), personName))
            << text.toStdString();
    }
    list->searchField()->setText(QStringLiteral("anna  smith"));
    // A fixed result beside the comparisons above, which would also pass if list and predicate
    // were wrong in the same way. Mary has the Smith but no Anna, Seán the Anna but no Smith.
    EXPECT_EQ(namesOf(rows, personName), (QStringList{QStringLiteral("Anna Smith"), QStringLiteral("Änna SMITH")}));

    // Edits elsewhere while the search is shown: a rename, a new further name, a new person, a deletion.
    Person* jones = nullptr;
    // Searches the fetched objects and not the arranged ones, because the current search hides
    // Anna Jones.
    for (const QVariant& v : rows->fetchedObjects())
        if (auto* p = dynamic_cast<Person*>(ManagedObject::fromVariant(v)); p && p->lastName() == QLatin1String("Jones"))
            jones = p;
    ASSERT_TRUE(jones);
    // "Smithson" contains "smith", so this rename brings the person into the shown search.
    jones->setLastName(QStringLiteral("Smithson"));
    // Mary already matches "smith" by her married name; the further name Anna supplies the other
    // word.
    AdditionalName* other = mary->addAdditionName();
    other->setFirstName(QStringLiteral("Anna"));
    person(QStringLiteral("Anna"), QStringLiteral("Smythe-Smith"), true);
    context()->processPendingChanges();
    settle();
    EXPECT_EQ(namesOf(rows, personName),
              predicateHits(QStringLiteral("Person"), SharedSubView_PersonList::predicateForSearchText(QStringLiteral("anna smith")), personName));
    EXPECT_TRUE(namesOf(rows, personName).contains(QStringLiteral("Anna Smithson")));
    EXPECT_TRUE(namesOf(rows, personName).contains(QStringLiteral("Anna Smythe-Smith")));
    // The renamed person is among the shown rows, so deleting her must take away exactly one.
    const int shown = rows->rowCount();
    context()->deleteObject(jones);
    context()->processPendingChanges();
    settle();
    EXPECT_EQ(rows->rowCount(), shown - 1);

    list->searchField()->clear();
    // Six at the start, one added and one deleted leaves six.
    EXPECT_EQ(rows->rowCount(), 6);
}

TEST_F(ListSubViewsTest, FamilySearchReadsChildrenAgainAfterAnEdit)
{
    Person* child = person(QStringLiteral("Eve"), QStringLiteral("Adams"), true);
    // Zimmermann occurs only in the child's married name, so "zimmer" finds the family only if the
    // search reads the children.
    child->setMarriedName(QStringLiteral("Zimmermann"));
    family(person(QStringLiteral("Adam"), QStringLiteral("Adams")), person(QStringLiteral("Ada"), QStringLiteral("Adams"), true), {child});
    family(person(QStringLiteral("Carl"), QStringLiteral("Brown")), nullptr);
    ASSERT_TRUE(context()->save());

    auto* list = openSubView<SharedSubView_FamilyList>(QStringLiteral("SharedSubView_FamilyList"));
    ASSERT_TRUE(list && list->searchField());
    PreferenceSavingArrayController* rows = list->familiesArrayController();
    ASSERT_EQ(rows->rowCount(), 2);
    // "eve adam" takes one word from the child and can take the other from a parent, so the words
    // need not belong to the same person.
    for (const QString& text : {QStringLiteral("zimmer"), QStringLiteral("brown"), QStringLiteral("eve adam"), QStringLiteral("x")}) {
        list->searchField()->setText(text);
        EXPECT_EQ(namesOf(rows, familyName),
                  predicateHits(QStringLiteral("Family"), SharedSubView_FamilyList::predicateForSearchText(text), familyName))
            << text.toStdString();
    }

    // A child renamed elsewhere: the texts are read again, and the shown search follows once they are.
    list->searchField()->setText(QStringLiteral("young"));
    // No hit before the rename, so the row awaited below can only come from it.
    EXPECT_EQ(rows->rowCount(), 0);
    child->setMarriedName(QStringLiteral("Young"));
    context()->processPendingChanges();
    // The texts are read again with a delay, so the test waits for the row, up to a limit, instead
    // of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->rowCount() == 1; }, TestSupport::HangGuardMs)) << rows->rowCount();
    list->searchField()->setText(QStringLiteral("zimmer"));
    // The former name must have left the search texts, not just been joined by the new one.
    EXPECT_EQ(rows->rowCount(), 0);
}

// A list beside a report or chart reads no words while the pane makes its page: only once its search
// field is entered, and a search typed first finds as well.
TEST_F(ListSubViewsTest, SideListsReadTheirWordsOnceTheirSearchIsEntered)
{
    // The same data serves both lists: "brown" matches one family and one person, so the check can
    // expect one row either way.
    Person* child = person(QStringLiteral("Eve"), QStringLiteral("Adams"), true);
    family(person(QStringLiteral("Adam"), QStringLiteral("Adams")), person(QStringLiteral("Ada"), QStringLiteral("Adams"), true), {child});
    family(person(QStringLiteral("Carl"), QStringLiteral("Brown")), nullptr);
    ASSERT_TRUE(context()->save());
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));

    // Takes the list as auto because the two sub-views are different types. A failing ASSERT
    // returns only from the lambda, so the second list is still checked.
    const auto check = [&](const auto* list, PreferenceSavingArrayController* rows) {
        ASSERT_TRUE(list && list->searchField() && list->wordSearch());
        const ListSearchIndex* index = list->wordSearch()->index();
        // Several turns of the event loop give a reading that starts too early the chance to show
        // itself.
        for (int turn = 0; turn < 5; ++turn)
            settle();
        EXPECT_FALSE(index->isActive()) << "the words were read before the search was entered";
        // Entering the field is what sets off the reading; the index is then awaited before the
        // search is typed.
        list->searchField()->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return index->isBuilt(); }, TestSupport::HangGuardMs));
        list->searchField()->setText(QStringLiteral("brown"));
        EXPECT_EQ(rows->rowCount(), 1);
    };
    {
        SCOPED_TRACE("family list");
        auto* families = openSubView<SharedSubView_FamilyList>(QStringLiteral("SharedSubView_FamilyList"));
        // A failed open passes null for both arguments, and the first assertion in check then
        // reports it.
        check(families, families ? families->familiesArrayController() : nullptr);
    }
    {
        SCOPED_TRACE("person list");
        auto* persons = openSubView<SharedSubView_PersonList>(QStringLiteral("SharedSubView_PersonList"));
        check(persons, persons ? persons->personsArrayController() : nullptr);
    }
}

} // namespace

#include "ListSubViewsTest.moc"

// Date forms in the order of their moments; as letters they would read "1 AUG 1925", "11 AUG 1864", "1849", "44 B.C.", …
const QStringList kDatesInOrder{QStringLiteral("BC 100"),         QStringLiteral("44 B.C."),
                                QStringLiteral("BEF 1700"),
                                QStringLiteral("ABT 1824"),       QStringLiteral("BET 1840 AND 1850"),
                                QStringLiteral("1849"),           QStringLiteral("FROM 1850 TO 1860"),
                                QStringLiteral("11 AUG 1864"),    QStringLiteral("1 AUG 1925"),
                                QStringLiteral("APR 1952")};

// Display texts of one column from top to bottom. They are deliberately left unsorted, since their
// order is what is being tested.
QStringList shownColumn(const PreferenceSavingArrayController* list, int column)
{
    QStringList texts;
    for (int row = 0; row < list->rowCount(); ++row)
        texts.append(list->data(list->index(row, column), Qt::DisplayRole).toString());
    return texts;
}

// In the expected order a range counts from its first year: "BET 1840 AND 1850" comes before
// "1849", and "FROM 1850 TO 1860" after it.
TEST_F(ListSubViewsTest, DateColumnsSortByDate)
{
    // Made in an order that is neither the dates' nor the letters'.
    QStringList shuffled = kDatesInOrder;
    // Turns only the first four round: ABT 1824, BEF 1700, 44 B.C., BC 100, followed by the other
    // six as they were.
    std::reverse(shuffled.begin(), shuffled.begin() + 4);
    int n = 0;
    for (const QString& date : std::as_const(shuffled)) {
        Person* man = person(QStringLiteral("Man%1").arg(n), QStringLiteral("Berg"));
        // The number goes up only here, so man and woman of a couple share it.
        Person* woman = person(QStringLiteral("Woman%1").arg(n++), QStringLiteral("Lang"), true);
        // Men get only a birth and women only a death, so in the person list each of the two date
        // columns is filled for ten of the twenty persons.
        birth(man, date);
        death(woman, date);
        FamilyEvent* marriage = family(man, woman)->createNewFamilyEvent();
        marriage->setType(FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage")));
        marriage->setDate(date);
    }
    ASSERT_TRUE(context()->save());
    QStringList descending = kDatesInOrder;
    std::reverse(descending.begin(), descending.end());

    struct Case
    {
        const char* subView;
        const char* keyPath;
    };
    for (const Case& c : {Case{"SharedSubView_PersonList", "birthDate"}, Case{"SharedSubView_PersonList", "deathDate"},
                          Case{"SharedSubView_FamilyList", "cached_marriageDate"}}) {
        SCOPED_TRACE(c.keyPath);
        // Opened as a plain QObject because a case may name either kind of list; the casts below
        // find out which and fetch its rows.
        auto* subView = openSubView<QObject>(QString::fromLatin1(c.subView));
        ASSERT_NE(subView, nullptr);
        PreferenceSavingArrayController* rows = nullptr;
        if (auto* persons = dynamic_cast<SharedSubView_PersonList*>(subView))
            rows = persons->personsArrayController();
        else if (auto* families = dynamic_cast<SharedSubView_FamilyList*>(subView))
            rows = families->familiesArrayController();
        ASSERT_NE(rows, nullptr);
        // The column is found by key path, so the test does not depend on the order of the
        // columns.
        const int column = rows->columnForKeyPath(QString::fromLatin1(c.keyPath));
        ASSERT_GE(column, 0);
        rows->sort(column, Qt::AscendingOrder);
        QStringList shown = shownColumn(rows, column);
        // Drops the persons without this date, which leaves the ten dates to compare.
        shown.removeAll(QString());
        EXPECT_EQ(shown, kDatesInOrder);
        // The header shows the order on the column of the date text.
        ASSERT_FALSE(rows->sortDescriptors().isEmpty());
        // The sort key is mapped back to a column, so the test holds whichever key path the sort
        // descriptor uses, as long as it belongs to this column.
        EXPECT_EQ(rows->columnForKeyPath(rows->sortDescriptors().constFirst().key()), column);
        rows->sort(column, Qt::DescendingOrder);
        shown = shownColumn(rows, column);
        shown.removeAll(QString());
        // The ten dates all hold different places, so the descending order must be the exact
        // mirror of the ascending one.
        EXPECT_EQ(shown, descending);
    }
}
