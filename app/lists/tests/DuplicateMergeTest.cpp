/*
 * Exercises the merging of duplicate persons end to end: finding similar persons, merging two of
 * them with their families, and the sheets and the person list that start a merge. The fixture
 * replaces the windows that would wait for a user with static hooks: conflicts are answered from a
 * script, and questions and reports go to lambdas that record them. A test builds its persons,
 * closes the undo step, fills the script, runs the merge and then checks the objects, the record
 * counts and often the undo. The hooks are process-wide and hold pointers into the running test,
 * so the fixture has to clear them afterwards.
 */
#include "ListsTestSupport.h"

#include "DuplicateSearch.h"
#include "FoundSimilarPersonsMergeSheet.h"
#include "MergePersonsController.h"
#include "MergePersonsSheet.h"

#include "editing/EditingSupport.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Note.h"
#include "model/Place.h"
#include "model/Source.h"
#include "model/SourceRelation.h"
#include "model/ProgressWindowProtocol.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/UndoManager.h"
#include "sync/ManagedObjectContext_SimilaritySearch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace {

// Climbs from the directory of the executable to the build directory, recognised by its
// CMakeCache.txt, so the pictures land in one place however deep the test binary lies.
QString shotPath(const QString& name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    // The loop body is empty because cdUp() in the condition does the moving. cdUp() returns false
    // at the root, which ends the climb when no CMakeCache.txt is found; the artifacts directory
    // is then created under the last directory reached.
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    // mkpath() also succeeds when the directory exists already, so repeated runs need no check.
    QDir().mkpath(dir.filePath(QStringLiteral("test-artifacts")));
    return dir.filePath(QStringLiteral("test-artifacts/%1.png").arg(name));
}

// Answers conflicts from a script, through the event loop as a real window would; an empty answer
// cancels. Every conflict shown is kept.
struct ConflictScript
{
    // Consumed from the front, one answer per conflict, so the order must match the order in which
    // the merge raises its conflicts.
    std::deque<QString> answers;
    // Grows over all merges of a test. A test that counts the conflicts of a single merge has to
    // reset the script before it.
    QList<QVariantMap> shown;
    // Once the scripted answers are used up: merge what may be merged, keep ours otherwise.
    bool agreeToAll = false;
};

// Stands in for the conflict window. The merge creates it through the factory set in SetUp(), so
// it keeps no state of its own and works on the script of the fixture, which outlives it.
class ScriptedConflictWindow : public SyncConflictGUIDelegate
{
public:
    explicit ScriptedConflictWindow(ConflictScript* script) : m_script(script) {}
    // Records the conflict first, then picks the answer: the next scripted one, else the agreeing
    // one if agreeToAll is set, else none.
    void displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* target) override
    {
        m_script->shown.append(conflict);
        // Stays a null string when the script is used up and agreeToAll is off. That counts as a
        // cancel, so a test with too few answers sees its merge fail instead of hanging.
        QString answer;
        if (!m_script->answers.empty()) {
            answer = m_script->answers.front();
            m_script->answers.pop_front();
        } else if (m_script->agreeToAll) {
            // A question whether two records are the same is answered with "Merge"; any other kind
            // of conflict asks for a value, and "Server" keeps the one of the staying person.
            answer = conflict.value(SyncedObject::TypeConflictInfoKey).toString() == QLatin1String("MergeQuestion")
                ? QStringLiteral("Merge")
                : QStringLiteral("Server");
        }
        // The answer is posted and not given inside this call, so the caller gets back to its
        // event loop before it is told the result. The target is captured as a plain pointer and
        // must live until the timer fires; the answer is copied into the lambda.
        QTimer::singleShot(0, [target, answer] { target->conflictSolve(answer); });
    }
    void stopDisplayingConflictWithoutSolve() override {}

private:
    ConflictScript* m_script;
};

// Keeps the progress values in the order they arrive, so a test can check how often progress was
// reported and not just where it ended.
class ProgressRecorder : public ProgressWindowProtocol
{
public:
    void setHeadlineTextString(const QString&) override {}
    void setInformativeTextString(const QString&) override {}
    void setIcon(const QImage&) override {}
    void setProgress(float progress) override { values.append(progress); }
    // Before the first report there is no last value to read, hence the 0.
    [[nodiscard]] float progress() const override { return values.isEmpty() ? 0 : values.constLast(); }
    void setProgressTextUnderIndicator(const QString&) override {}
    void open() override {}
    void close() override {}
    QList<float> values;
};

// Shared ground of the merge tests. The members are what the hooks write to and read from: the
// script for conflicts, the sheet last opened, the pairs the merge question was asked about, and
// the answer it gives.
class DuplicateMergeTest : public ListsTest
{
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        // The factory is called for a new window whenever one is needed, and each of them reads
        // the same m_script. Changing the script between two merges is therefore enough; the
        // factory need not be set again.
        MergePersonsController::setConflictWindowFactory(
            [this](QWidget*) { return std::make_unique<ScriptedConflictWindow>(&m_script); });
        // The sheet is opened deep inside openDuplicateSearchSheet(), which hands nothing back
        // that the tests use; the observer is how they get hold of it.
        FoundSimilarPersonsMergeSheet::setOpenObserver([this](FoundSimilarPersonsMergeSheet* s) { m_sheet = s; });
        // Returns m_agreeToMerge as it is at the time of the question, so a test can refuse first
        // and agree later without a new hook.
        FoundSimilarPersonsMergeSheet::setMergeQuestion([this](QWidget*, Person* staying, Person* merged) {
            m_asked.append(std::make_pair(staying, merged));
            return m_agreeToMerge;
        });
    }
    void TearDown() override
    {
        // An empty function takes the hook out. The lambdas hold `this` or references to locals of
        // the test body, which are gone by now or soon will be, so a hook left in place would be
        // called on dead objects by the next test.
        MergePersonsController::setConflictWindowFactory({});
        MergePersonsController::setFamilyMergeQuestion({});
        MergePersonsController::setMergeReport({});
        FoundSimilarPersonsMergeSheet::setOpenObserver({});
        FoundSimilarPersonsMergeSheet::setMergeQuestion({});
        // The QPointer is null if the sheet has been destroyed in the meantime. An open one is
        // closed before the base class tears down what it was opened on.
        if (m_sheet)
            m_sheet->close();
        ListsTest::TearDown();
    }
    // Closes the automatic undo group of the fixture, so that the next action is one step.
    void endStep()
    {
        context()->processPendingChanges();
        settle();
    }
    // Takes the person out of each match, which is a map with the managed object under "Object".
    // The order is kept, so callers can compare ranking too. An entry that is no person becomes a
    // null pointer and makes the comparison fail.
    static QList<Person*> matchObjects(const QVariantList& matches)
    {
        QList<Person*> persons;
        for (const QVariant& m : matches)
            persons.append(dynamic_cast<Person*>(ManagedObject::fromVariant(m.toMap().value(QStringLiteral("Object")))));
        return persons;
    }

    ConflictScript m_script;
    QPointer<FoundSimilarPersonsMergeSheet> m_sheet;
    QList<std::pair<Person*, Person*>> m_asked; // staying, merged
    bool m_agreeToMerge = true;
};

// Runs the search against a given candidate list with made-up similarities, so that the threshold
// and the record rules are tested apart from the real name comparison.
TEST_F(DuplicateMergeTest, CandidateListRulesAndRecords)
{
    Person* p = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    Person* a = person(QStringLiteral("A"), QStringLiteral("A"));
    Person* b = person(QStringLiteral("B"), QStringLiteral("B"));
    Person* c = person(QStringLiteral("C"), QStringLiteral("C"));
    // Values placed around the limits: 0.2 lies exactly on the weak-match limit, 0.21 just above
    // it, 0.0 is no match at all, and the searched person gets a perfect 1.0 that must still not
    // be listed.
    const QHash<Person*, float> values{{a, 0.2f}, {b, 0.21f}, {c, 0.0f}, {p, 1.0f}};

    struct Case
    {
        bool drop;
        // Order counts. With the option off the result is a (0.2) before b (0.21), the order of
        // the candidate list and not that of the scores.
        QList<Person*> expected;
    };
    // The searched person itself is a candidate but never its own match; 0.2 itself is weak.
    for (const Case& row : {Case{true, {b}}, Case{false, {a, b}}}) {
        DuplicateSearch search(context());
        search.setSimilarityForTesting([&](Person*, Person* candidate) { return values.value(candidate); });
        search.setPersonsArrayToSearchForDuplicates({p});
        search.setPersonsToMatchAgainst(QList<Person*>{a, p, b, c});
        search.setDropPracticallyEmptyMatches(row.drop);
        EXPECT_EQ(matchObjects(search.findSimilarPersonsForPerson(p)), row.expected) << row.drop;
    }

    // Option off: every searched person gets a record, also without matches.
    DuplicateSearch search(context());
    // The score depends on the searched person alone: a reaches 0.5 against b, c reaches 0. One
    // search thus has a person with a match and one without.
    search.setSimilarityForTesting([](Person* person, Person*) { return person->firstName() == QLatin1String("A") ? 0.5f : 0.0f; });
    search.setPersonsArrayToSearchForDuplicates({a, c});
    search.setPersonsToMatchAgainst(QList<Person*>{b});
    QList<DuplicateSearch::PersonRecord> records = search.personDictionariesForDuplicates();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).foundMatchesCount, 1);
    // The person without matches keeps its place in the list, with a count of 0 and an empty match
    // list.
    EXPECT_EQ(records.at(1).personToSearch, c);
    EXPECT_EQ(records.at(1).foundMatchesCount, 0);
    EXPECT_TRUE(search.matchesOfRecord(records[1]).isEmpty());
    // The option is changed on the same search object and the search run again, which must build
    // the records anew: c, which has no match, now drops out and a remains.
    search.setDropPracticallyEmptyMatches(true);
    records = search.personDictionariesForDuplicates();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).personToSearch, a);
}

// With 25 persons the tenth is 10 / 25 = 40 percent and the twentieth 80. The 25th is no tenth
// person, so no 100 is reported.
TEST_F(DuplicateMergeTest, ProgressEveryTenthPerson)
{
    QList<Person*> persons;
    for (int i = 0; i < 25; ++i)
        persons.append(person(QStringLiteral("P%1").arg(i), QStringLiteral("Q")));
    ProgressRecorder progress;
    DuplicateSearch search(context());
    search.setPersonsArrayToSearchForDuplicates(persons);
    // An empty candidate list is not the same as none being set: nobody can match, yet with the
    // weak-match option off all 25 persons still get a record.
    search.setPersonsToMatchAgainst(QList<Person*>{});
    search.setProgressWindow(&progress);
    EXPECT_EQ(search.personDictionariesForDuplicates().size(), 25);
    EXPECT_EQ(progress.values, (QList<float>{40.0f, 80.0f}));
}

// The grouped whole-database search gives what the engine gives person by person: same matches in
// the same order, same counts, the same persons left out with the weak-match option.
TEST_F(DuplicateMergeTest, GroupedSearchEqualsPerPersonSearch)
{
    // The names are chosen to touch the edges of grouping: spellings that sound alike (Meyer,
    // Maier, Mayer), a missing first or last name, both missing, an exact double, and a name that
    // resembles no other.
    QList<Person*> all;
    for (const auto& [first, last] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Anna", "Meyer"}, {"Anne", "Maier"}, {"Anna", "Meier"}, {"Hans", "Meyer"}, {"Johann", "Schmidt"},
             {"Johan", "Schmitt"}, {"", "Schmidt"}, {"Anna", ""}, {"", ""}, {"Zoe", "Quist"}, {"Anna", "Meyer"},
             {"Karl", "Meyer"}, {"Carl", "Mayer"}, {"Hans", ""}, {"", "Quist"}}) {
        all.append(person(QString::fromUtf8(first), QString::fromUtf8(last)));
    }
    // Index 3 is Hans Meyer; being marked female puts his sex at odds with the other Hans.
    all.at(3)->setIsFemale(true);
    // Indexes 0 and 10 are the two records of Anna Meyer. The shared birth date makes them agree
    // in more than the name, so matches differ in strength and the order has something to show.
    birth(all.at(0), QStringLiteral("1 JAN 1900"));
    birth(all.at(10), QStringLiteral("1 JAN 1900"));
    context()->processPendingChanges();

    for (const bool drop : {false, true}) {
        // No candidate list is set here, so the search runs against the whole database. The two
        // searches differ in the grouping switch alone.
        DuplicateSearch grouped(context());
        grouped.setPersonsArrayToSearchForDuplicates(all);
        grouped.setDropPracticallyEmptyMatches(drop);
        grouped.setUseGroupedSearchForTesting(true);
        DuplicateSearch single(context());
        single.setPersonsArrayToSearchForDuplicates(all);
        single.setDropPracticallyEmptyMatches(drop);
        single.setUseGroupedSearchForTesting(false);
        QList<DuplicateSearch::PersonRecord> g = grouped.personDictionariesForDuplicates();
        QList<DuplicateSearch::PersonRecord> s = single.personDictionariesForDuplicates();
        // Must be an assertion that stops the test: the loop below reads both lists with one
        // index.
        ASSERT_EQ(g.size(), s.size()) << drop;
        for (int i = 0; i < g.size(); ++i) {
            SCOPED_TRACE(g.at(i).personToSearch->fullName().toStdString());
            EXPECT_EQ(g.at(i).personToSearch, s.at(i).personToSearch);
            EXPECT_EQ(g.at(i).foundMatchesCount, s.at(i).foundMatchesCount);
            EXPECT_FALSE(g.at(i).matches.has_value()); // computed only when shown
            // The engine is asked directly as a third opinion. Two searches that went wrong in the
            // same way would agree with each other but not with this list. Comparing the lists
            // whole covers the order and the content of each match.
            const QVariantList expected = SimilaritySearch::searchPersonsSimilarToPerson(context(), g.at(i).personToSearch);
            EXPECT_EQ(grouped.matchesOfRecord(g[i]), expected);
            // The person-by-person search already holds its matches, while the grouped one works
            // them out through matchesOfRecord(); value() would throw if they had not been filled
            // in.
            EXPECT_EQ(s.at(i).matches.value(), expected);
        }
        if (drop) {
            EXPECT_LT(g.size(), all.size()); // "Zoe Quist" and the nameless have nobody
        }
    }
}

// Follows single answers through a merge, then its undo, then the conflict call on its own.
TEST_F(DuplicateMergeTest, ScriptedAnswersDecideTheMerge)
{
    Person* stays = person(QStringLiteral("Anna"), QStringLiteral("Meyer"), true);
    Person* other = person(QStringLiteral("Anne"), QStringLiteral("Maier"), true);
    birth(other, QStringLiteral("3 MAR 1901"));
    // Without this the creation of the two persons could fall into the same undo step as the
    // merge, and the undo below would take the persons away too.
    endStep();

    // "Client" takes the other's text, "Server" keeps ours; the other person is gone, its birth moved.
    m_script.answers = {QStringLiteral("Client"), QStringLiteral("Server")};
    MergePersonsController controller;
    QString error;
    ASSERT_TRUE(controller.mergePerson(stays, other, &error)) << error.toStdString();
    // Two conflicts, first name and then last name. The birth raises none because the staying
    // person has no birth of its own to compete with. A third conflict would find the script empty
    // and cancel the merge.
    EXPECT_EQ(m_script.shown.size(), 2);
    EXPECT_EQ(m_script.shown.at(0).value(SyncedObject::TypeConflictInfoKey).toString(), QStringLiteral("Select"));
    EXPECT_EQ(stays->firstName(), QStringLiteral("Anne"));
    EXPECT_EQ(stays->lastName(), QStringLiteral("Meyer"));
    EXPECT_EQ(stays->birthDate(), QStringLiteral("3 MAR 1901"));
    EXPECT_TRUE(other->isDeleted());
    // One undo step brings both back.
    settle();
    // A single undo has to restore the overwritten first name and the deleted person together.
    context()->undoManager()->undo();
    context()->processPendingChanges();
    EXPECT_EQ(stays->firstName(), QStringLiteral("Anna"));
    EXPECT_FALSE(other->isDeleted());

    // "Both" is handed on exactly as given.
    m_script.answers = {QStringLiteral("Both")};
    QString result;
    Error noError;
    EXPECT_TRUE(controller.syncedObject(stays, {{SyncedObject::TypeConflictInfoKey, QStringLiteral("Select")}}, &result, &noError));
    EXPECT_EQ(result, QStringLiteral("Both"));
}

// A fixed stamp far from the present, so a record that was stamped again while the test runs
// cannot have the same value by chance.
const QDateTime kEarlier(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

// Merges the same pair twice, once with the family merge refused and once agreed, with an undo in
// between. The second run therefore starts from the state the first one found.
TEST_F(DuplicateMergeTest, DuplicateParentsAndPartnersAreMergedAlong)
{
    // One branch entered twice: John with his wife, his parents and his father's parents.
    const auto branch = [this] {
        // Each call makes six persons and three families. Two calls give the 12 persons and 6
        // families asserted below.
        Person* john = person(QStringLiteral("John"), QStringLiteral("Smith"));
        birth(john, QStringLiteral("2 FEB 1852"));
        Person* father = person(QStringLiteral("William"), QStringLiteral("Smith"));
        Person* grandfather = person(QStringLiteral("Thomas"), QStringLiteral("Smith"));
        family(grandfather, person(QStringLiteral("Ellen"), QStringLiteral("Hart"), true), {father});
        family(father, person(QStringLiteral("Anna"), QStringLiteral("Brown"), true), {john});
        family(john, person(QStringLiteral("Mary"), QStringLiteral("Jones"), true));
        return john;
    };
    Person* john = branch();
    Person* twin = branch();
    endStep();
    // Saved records carry change stamps of an earlier day.
    ASSERT_TRUE(context()->save());
    for (const char* entity : {"Person", "Family", "PersonEvent"})
        for (ManagedObject* o : context()->executeFetchRequest(FetchRequest(QString::fromLatin1(entity))))
            if (o->entity()->attributeNamed(QStringLiteral("changeDate")))
                o->setPrimitiveValue(kEarlier, QStringLiteral("changeDate"));
    const auto count = [this](const char* entity) {
        return context()->countForFetchRequest(FetchRequest(QString::fromLatin1(entity)));
    };
    ASSERT_EQ(count("Family"), 6);
    ASSERT_EQ(count("Person"), 12);
    // Compares families by the name they show, so two families left over for one couple are found
    // even if they hang on different persons.
    const auto noTwoFamiliesReadTheSame = [this] {
        QStringList seen;
        for (ManagedObject* o : context()->executeFetchRequest(FetchRequest(QStringLiteral("Family")))) {
            const QString name = dynamic_cast<Family*>(o)->familyName();
            if (seen.contains(name))
                return false;
            seen.append(name);
        }
        return true;
    };

    // Refused: the person is merged, the families stay as they are.
    m_script.agreeToAll = true;
    QStringList asked;
    QStringList reported;
    // The hook notes which families the question names and refuses. `asked` is a local of this
    // test, as is `reported` below, which is why TearDown() has to take both hooks out.
    MergePersonsController::setFamilyMergeQuestion([&asked](QWidget*, const QStringList& families) {
        asked = families;
        return false;
    });
    MergePersonsController::setMergeReport([&reported](QWidget*, const QStringList& merged) { reported = merged; });
    MergePersonsController controller;
    ASSERT_TRUE(controller.mergePerson(john, twin));
    // Only the two families that touch John himself are named: the one he was born into and his
    // own. The grandparents' family is not part of the question.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("William Smith / Anna Brown"), QStringLiteral("John Smith / Mary Jones")}));
    EXPECT_TRUE(reported.isEmpty());
    // Of 12 persons just the twin is gone. John has taken over the twin's links, so he is now a
    // child in two families, one for each record of his father.
    EXPECT_EQ(count("Person"), 11);
    EXPECT_EQ(count("Family"), 6);
    EXPECT_EQ(john->familiesWithPersonAsChild().size(), 2);
    // The refused merge is undone completely, since the agreed one needs the twin and his families
    // back.
    settle();
    context()->undoManager()->undo();
    context()->processPendingChanges();
    ASSERT_FALSE(twin->isDeleted());

    // Agreed: partners, parents and grandparents are merged too, and said so.
    MergePersonsController::setFamilyMergeQuestion([](QWidget*, const QStringList&) { return true; });
    ASSERT_TRUE(controller.mergePerson(john, twin));
    EXPECT_TRUE(twin->isDeleted());
    // The whole second branch has gone into the first: 12 persons become 6 and 6 families become
    // 3.
    EXPECT_EQ(count("Person"), 6);
    EXPECT_EQ(count("Family"), 3);
    EXPECT_TRUE(noTwoFamiliesReadTheSame());
    // Checks the links and not just the counts: John has one family as a child and one as a
    // parent, and his father again has one family as a child, so the merge reached the
    // grandparents.
    EXPECT_EQ(john->familiesWithPersonAsChild().size(), 1);
    EXPECT_EQ(john->familiesWithPersonAsParent().size(), 1);
    EXPECT_EQ(john->familiesWithPersonAsChild().constFirst()->man()->familiesWithPersonAsChild().size(), 1);
    EXPECT_TRUE(reported.contains(QStringLiteral("Family William Smith / Anna Brown")));
    EXPECT_TRUE(reported.contains(QStringLiteral("Family Thomas Smith / Ellen Hart")));
    EXPECT_TRUE(reported.contains(QStringLiteral("Family John Smith / Mary Jones")));
    for (const char* name : {"William Smith", "Anna Brown", "Thomas Smith", "Ellen Hart", "Mary Jones"})
        EXPECT_TRUE(reported.contains(QStringLiteral("Person ") + QString::fromLatin1(name))) << name;
    // Three families and five persons. John is not in the report, because he is the one the user
    // merged; it names what was merged along with him. The exact size also rules out a record
    // being named twice.
    EXPECT_EQ(reported.size(), 8);
    // Nobody was asked to choose between two records of one person.
    for (const QVariantMap& shown : std::as_const(m_script.shown))
        EXPECT_NE(shown.value(SyncedObject::TypeConflictInfoKey).toString(), QStringLiteral("Select"));

    // The whole merge is one undo step, and it takes the change stamps of the records back too.
    settle();
    context()->undoManager()->undo();
    context()->processPendingChanges();
    EXPECT_EQ(count("Person"), 12);
    EXPECT_EQ(count("Family"), 6);
    // Collects the entity name of each record whose stamp is not the old one, so a failure tells
    // which kind of record kept its new stamp after the undo.
    QStringList restamped;
    for (const char* entity : {"Person", "Family", "PersonEvent"})
        for (ManagedObject* o : context()->executeFetchRequest(FetchRequest(QString::fromLatin1(entity))))
            if (o->entity()->attributeNamed(QStringLiteral("changeDate")) && o->value(QStringLiteral("changeDate")).toDateTime() != kEarlier)
                restamped << QString::fromLatin1(entity);
    EXPECT_TRUE(restamped.isEmpty()) << restamped.join(QLatin1Char(' ')).toStdString();
}

// Both persons are born on the same day, so the place is the only thing left to ask about. "
// newark " differs from "Newark" in case and outer blanks and must count as equal; "Trenton" is a
// real difference and must be asked about once.
TEST_F(DuplicateMergeTest, EventPlacesThatReadTheSameNeedNoChoice)
{
    struct Case
    {
        const char* otherPlace;
        bool asked;
    };
    for (const Case& c : {Case{"Newark", false}, Case{" newark ", false}, Case{"Trenton", true}}) {
        SCOPED_TRACE(c.otherPlace);
        Person* stays = person(QStringLiteral("Hannah"), QStringLiteral("Price"), true);
        Person* other = person(QStringLiteral("Hannah"), QStringLiteral("Price"), true);
        // The date has to be set first: it brings the birth event into being, and constFirst()
        // needs a list that is not empty.
        const auto bornAt = [this](Person* p, const QString& place) {
            p->setBirthDate(QStringLiteral("2 FEB 1852"));
            p->eventsOfType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"))).constFirst()->setAssignedPlace(
                Place::createPlaceForPlaceName(place, QStringLiteral("Essex, New Jersey"), QStringLiteral("USA"), context()));
        };
        bornAt(stays, QStringLiteral("Newark"));
        bornAt(other, QString::fromLatin1(c.otherPlace));
        endStep();
        // Clears the conflicts of the previous row, which would otherwise be counted again.
        m_script = {};
        m_script.agreeToAll = true;
        MergePersonsController controller;
        ASSERT_TRUE(controller.mergePerson(stays, other));
        int placeQuestions = 0;
        // Adds 1 for each conflict that asks for a choice between values. Plain questions whether
        // to merge two records are not counted.
        for (const QVariantMap& shown : std::as_const(m_script.shown))
            placeQuestions += shown.value(SyncedObject::TypeConflictInfoKey).toString() == QLatin1String("Select");
        EXPECT_EQ(placeQuestions, c.asked ? 1 : 0);
        const QList<PersonEvent*> births = stays->eventsOfType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")));
        // The two births must end up as one event and not stand side by side.
        ASSERT_EQ(births.size(), 1);
        // Holds in all three rows: equal places keep the spelling of the staying person, and for
        // "Trenton" the scripted answer keeps ours.
        EXPECT_EQ(births.constFirst()->assignedPlace()->place(), QStringLiteral("Newark"));
    }
}

// The first conflict is answered with a change and the second is cancelled, so by then the merge
// has something to take back. Both persons must come out as they went in.
TEST_F(DuplicateMergeTest, CancelAtSecondConflictLeavesBothPersons)
{
    Person* stays = person(QStringLiteral("Anna"), QStringLiteral("Meyer"), true);
    Person* other = person(QStringLiteral("Anne"), QStringLiteral("Maier"), true);
    birth(other, QStringLiteral("3 MAR 1901"));
    endStep();
    // Taken after endStep(), so it counts the steps up to the merge. The cancelled merge must
    // leave the same number.
    const int undoSteps = context()->undoManager()->undoCount();

    // The empty string is the cancel. It is written out although an exhausted script would have
    // the same effect.
    m_script.answers = {QStringLiteral("Client"), QString()};
    MergePersonsController controller;
    QString error;
    EXPECT_FALSE(controller.mergePerson(stays, other, &error));
    EXPECT_TRUE(error.isEmpty()); // a cancel is no failure to report
    EXPECT_EQ(m_script.shown.size(), 2);
    EXPECT_FALSE(other->isDeleted());
    EXPECT_EQ(stays->firstName(), QStringLiteral("Anna"));
    EXPECT_EQ(other->firstName(), QStringLiteral("Anne"));
    EXPECT_EQ(other->birthDate(), QStringLiteral("3 MAR 1901"));
    EXPECT_TRUE(stays->birthDate().isEmpty());
    // Nothing is left to undo or redo from it.
    EXPECT_EQ(context()->undoManager()->undoCount(), undoSteps);
    // Rolling back with a plain undo would leave the half-done merge available for redo, so this
    // is checked as well as the undo count.
    EXPECT_FALSE(context()->undoManager()->canRedo());
    // The running state must be reset on the cancel path too, not just after a finished merge.
    EXPECT_FALSE(MergePersonsController::isAnyMergeRunning());
}

// Covers the sheet in which both persons are picked by hand: the same person on both sides, the
// search field, and then a real merge.
TEST_F(DuplicateMergeTest, MergeSheetNeedsTwoDifferentPersons)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("O'Neill"), true);
    Person* bert = person(QStringLiteral("Bert"), QStringLiteral("Neill"));
    endStep();
    // Anna is preselected on both sides, which is the state the refusal is tested in.
    auto* sheet = new MergePersonsSheet(context(), anna, anna);
    ASSERT_TRUE(sheet->openAsSheetModalForWindow(&m_window));
    settle();
    EXPECT_EQ(sheet->person1ArrayController()->selectedObjects(), QVariantList{anna->variant()});
    // The same person on both sides: the alert, the sheet stays open.
    EditingSupport::setNextAnswers({1000});
    EditingSupport::resetQuestionsAsked();
    sheet->merge();
    EXPECT_EQ(EditingSupport::questionsAsked(), 1);
    EXPECT_FALSE(anna->isDeleted());
    EXPECT_TRUE(sheet->sheet()->isVisible());

    // Filter words are literal arguments; two words must both occur.
    sheet->person2SearchField()->setText(QStringLiteral("o'neill  anna"));
    EXPECT_EQ(sheet->person2ArrayController()->arrangedObjects(), QVariantList{anna->variant()});
    // Blanks alone hold no word, so nothing is filtered and both persons are back. Bert can then
    // be selected.
    sheet->person2SearchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(sheet->person2ArrayController()->arrangedObjects().size(), 2);
    sheet->person2ArrayController()->setSelectedObjects({bert->variant()});
    // Keeps our value for up to three conflicts. One more would be taken as a cancel, and Bert
    // would not be deleted.
    m_script.answers = {QStringLiteral("Server"), QStringLiteral("Server"), QStringLiteral("Server")};
    sheet->merge();
    EXPECT_TRUE(bert->isDeleted());
    EXPECT_EQ(anna->firstName(), QStringLiteral("Anna"));
    settle();
}

// Walks through the sheet for found duplicates: pick a person on the left, a match on the right,
// refuse the merge, agree to it, and see both lists follow.
TEST_F(DuplicateMergeTest, DuplicateSheetMergesAndForgetsTheMergedPerson)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Meyer"), true);
    Person* twin = person(QStringLiteral("Anna"), QStringLiteral("Meyer"), true);
    Person* hans = person(QStringLiteral("Hans"), QStringLiteral("Meyer"));
    endStep();
    // Ownership goes over to the sheet with the move, so the search is later reached through
    // m_sheet->duplicateSearch().
    auto search = std::make_unique<DuplicateSearch>(context());
    search->setPersonsArrayToSearchForDuplicates({anna, twin, hans});
    openDuplicateSearchSheet(std::move(search), &m_window);
    // Set by the open observer from SetUp(); if the sheet did not open there is nothing to go on
    // with.
    ASSERT_TRUE(m_sheet);
    settle();
    PreferenceSavingArrayController* left = m_sheet->personDictionaryArrayController();
    ASSERT_EQ(left->arrangedObjects().size(), 3);
    // The left selection decides what the right list shows. Index 0 is Anna, and her matches are
    // the other two persons.
    left->setSelectionIndexes({0});
    PreferenceSavingArrayController* right = m_sheet->foundMatchesArrayController();
    ASSERT_EQ(right->arrangedObjects().size(), 2);
    // Best first: the twin, then Hans.
    EXPECT_EQ(ManagedObject::fromVariant(right->arrangedObjects().at(0).toMap().value(QStringLiteral("Object"))), twin);
    right->setSelectionIndexes({0});
    {
        // Draws the sheet into a picture file for people to look at; the test itself checks
        // nothing in it.
        QWidget* window = m_sheet->sheet();
        QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        window->render(&image);
        image.save(shotPath(QStringLiteral("FoundSimilarPersonsMergeSheet")));
    }
    // With no answers and agreeToAll off, any conflict would cancel. That the merge below succeeds
    // shows that two records with equal data raise none.
    m_script.answers = {};
    // Asked first: refused, nothing happens.
    m_agreeToMerge = false;
    m_sheet->mergeCurrentSelection();
    // The question came even though nothing was merged. The person selected on the left is the one
    // that stays, the one on the right is merged into it.
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked.constFirst(), std::make_pair(anna, twin));
    EXPECT_FALSE(twin->isDeleted());
    EXPECT_EQ(left->arrangedObjects().size(), 3);
    m_agreeToMerge = true;
    // The refusal left both selections in place, so the second call works on the same pair.
    m_sheet->mergeCurrentSelection();
    EXPECT_EQ(m_asked.size(), 2);
    EXPECT_TRUE(twin->isDeleted());
    // The search keeps a list of persons of its own. The deleted one has to leave it, or a later
    // pass would work on a deleted object.
    EXPECT_FALSE(m_sheet->duplicateSearch()->personsToSearchForDuplicates().contains(twin));
    QList<Person*> listed;
    for (const DuplicateSearch::PersonRecord& r : m_sheet->records())
        listed.append(r.personToSearch);
    EXPECT_EQ(listed, (QList<Person*>{anna, hans}));
    // Option off: both are listed, each with the other as its one match.
    EXPECT_EQ(m_sheet->records().at(0).foundMatchesCount, 1);
    // The old matches of Anna must not stay on display, since the first of them is the deleted
    // twin.
    EXPECT_TRUE(right->arrangedObjects().isEmpty());
}

// The command of the person list takes exactly two persons; with three selected it must change
// nothing.
TEST_F(DuplicateMergeTest, PersonListMergesTwoAndRefusesThree)
{
    Person* a = person(QStringLiteral("Anna"), QStringLiteral("Meyer"), true);
    Person* b = person(QStringLiteral("Anna"), QStringLiteral("Meyer"), true);
    Person* c = person(QStringLiteral("Carl"), QStringLiteral("Meyer"));
    PersonListPane* pane = openPersonList();
    ASSERT_TRUE(pane);
    endStep();
    ListPaneArrayController* list = pane->arrayController();
    list->setSelectedObjects({a, b, c});
    pane->mergePersons();
    EXPECT_FALSE(a->isDeleted() || b->isDeleted() || c->isDeleted());
    list->setSelectedObjects({a, b});
    pane->mergePersons();
    // The first selected (in list order) stays.
    EXPECT_NE(a->isDeleted(), b->isDeleted());
    EXPECT_FALSE(c->isDeleted());
    settle();
    // The list has followed the merge: the remaining Anna and Carl.
    EXPECT_EQ(rowNames().size(), 2);
}

} // namespace

// Namesakes whose births (or deaths) lie a century apart are two lives: no search offers them, in
// the database-wide search, grouped or person by person, nor among candidates.
TEST_F(DuplicateMergeTest, LivesACenturyApartAreNoDuplicates)
{
    // Five namesakes that differ in their dates: the elder lived 1710 to 1780, the younger and the
    // twin were born about 1840, one has no dates at all, and one has only a death in 1950.
    Person* elder = person(QStringLiteral("Johann"), QStringLiteral("Berg"));
    birth(elder, QStringLiteral("1710"));
    Person* younger = person(QStringLiteral("Johann"), QStringLiteral("Berg"));
    birth(younger, QStringLiteral("27 FEB 1841"));
    Person* twin = person(QStringLiteral("Johann"), QStringLiteral("Berg"));
    birth(twin, QStringLiteral("ABT 1840"));
    Person* undated = person(QStringLiteral("Johann"), QStringLiteral("Berg"));
    Person* buried = person(QStringLiteral("Johan"), QStringLiteral("Berg"));
    death(buried, QStringLiteral("1950"));
    death(elder, QStringLiteral("1780"));
    context()->processPendingChanges();
    const QList<Person*> all{elder, younger, twin, undated, buried};

    // Like is compared with like, birth with birth and death with death. Elder and younger are 131
    // years apart by birth. A date that one side lacks cannot contradict anything.
    EXPECT_TRUE(DuplicateSearch::livesAreCenturyApart(elder, younger));
    EXPECT_FALSE(DuplicateSearch::livesAreCenturyApart(younger, twin));
    EXPECT_FALSE(DuplicateSearch::livesAreCenturyApart(elder, undated)) << "no date, no contradiction";
    EXPECT_TRUE(DuplicateSearch::livesAreCenturyApart(elder, buried)) << "deaths 170 years apart";
    // Dates as other programs write them count too: a dual year, another calendar.
    Person* dual = person(QStringLiteral("Hans"), QStringLiteral("Weber"));
    birth(dual, QStringLiteral("1708/9"));
    Person* early = person(QStringLiteral("Hans"), QStringLiteral("Weber"));
    birth(early, QStringLiteral("ABT 1593"));
    Person* julian = person(QStringLiteral("Hans"), QStringLiteral("Weber"));
    birth(julian, QStringLiteral("@#DJULIAN@ 5 MAR 1709"));
    context()->processPendingChanges();
    // 1708/9 and 1593 lie some 115 years apart, and so do the Julian 1709 and 1593. The dual year
    // and the Julian date are at most about a year from each other.
    EXPECT_TRUE(DuplicateSearch::livesAreCenturyApart(dual, early));
    EXPECT_FALSE(DuplicateSearch::livesAreCenturyApart(dual, julian));
    EXPECT_TRUE(DuplicateSearch::livesAreCenturyApart(julian, early));
    // The search below runs against the whole database, so the three extra persons are removed
    // before it to keep them out of its results.
    for (Person* added : {dual, early, julian})
        context()->deleteObject(added);
    context()->processPendingChanges();

    // The table is symmetric. The elder goes with the undated one alone; younger and buried may be
    // one person, as one has only a birth and the other only a death.
    const QHash<Person*, QList<Person*>> expected{{elder, {undated}},
                                                  {younger, {twin, undated, buried}},
                                                  {twin, {younger, undated, buried}},
                                                  {undated, {elder, younger, twin, buried}},
                                                  {buried, {younger, twin, undated}}};
    for (const bool grouped : {true, false}) {
        SCOPED_TRACE(grouped ? "grouped" : "person by person");
        DuplicateSearch search(context());
        search.setPersonsArrayToSearchForDuplicates(all);
        search.setUseGroupedSearchForTesting(grouped);
        QList<DuplicateSearch::PersonRecord> records = search.personDictionariesForDuplicates();
        ASSERT_EQ(records.size(), all.size());
        for (DuplicateSearch::PersonRecord& record : records) {
            SCOPED_TRACE(record.personToSearch->birthDate().toStdString());
            QList<Person*> found = matchObjects(search.matchesOfRecord(record));
            QList<Person*> wanted = expected.value(record.personToSearch);
            // The count is worked out apart from the match list, so both have to leave out the
            // persons a century away.
            EXPECT_EQ(record.foundMatchesCount, wanted.size());
            // Sorted by pointer, to compare the lists as sets; the ranking is not the subject
            // here.
            std::sort(found.begin(), found.end());
            std::sort(wanted.begin(), wanted.end());
            EXPECT_EQ(found, wanted);
        }
    }
    // The third way into the search, with a given candidate list and the real similarity, has to
    // apply the same rule.
    DuplicateSearch candidates(context());
    candidates.setPersonsArrayToSearchForDuplicates({elder});
    candidates.setPersonsToMatchAgainst(QList<Person*>{younger, twin, undated});
    EXPECT_EQ(matchObjects(candidates.findSimilarPersonsForPerson(elder)), QList<Person*>{undated});
}

// A father entered twice, each record with the same wife and the same six children: merged with
// their families, the children are linked to the family once each. A child entered as two records
// in the two families is merged as a person, and the report says so.
TEST_F(DuplicateMergeTest, ChildrenLinkedTwiceAfterAFamilyMergeAreMergedAndReported)
{
    // Mother and children are single records here; only the father exists twice. Both families
    // therefore point to the same six child objects.
    Person* wife = person(QStringLiteral("Maria"), QStringLiteral("Holt"), true);
    QList<Person*> children;
    for (int i = 0; i < 6; ++i)
        children.append(person(QStringLiteral("Child%1").arg(i), QStringLiteral("Holt"), i % 2 == 1));
    Person* father = person(QStringLiteral("Georg"), QStringLiteral("Holt"));
    Person* again = person(QStringLiteral("Georg"), QStringLiteral("Holt"));
    Family* first = family(father, wife, children);
    family(again, wife, children);
    // A second couple whose only child was entered as two records.
    Person* son = person(QStringLiteral("Paul"), QStringLiteral("Holt"));
    Person* sonAgain = person(QStringLiteral("Paul"), QStringLiteral("Holt"));
    birth(son, QStringLiteral("1890"));
    Person* daughterInLaw = person(QStringLiteral("Eva"), QStringLiteral("Lenz"), true);
    Person* grandchild = person(QStringLiteral("Rosa"), QStringLiteral("Holt"), true);
    Person* grandchildAgain = person(QStringLiteral("Rosa"), QStringLiteral("Holt"), true);
    family(son, daughterInLaw, {grandchild});
    family(sonAgain, daughterInLaw, {grandchildAgain});
    endStep();
    const auto links = [this] { return context()->countForFetchRequest(FetchRequest(QStringLiteral("ChildRelation"))); };
    // Six links in each of Georg's two families and one in each of Paul's: 6 + 6 + 1 + 1 = 14.
    ASSERT_EQ(links(), 14);

    m_script.agreeToAll = true;
    QStringList asked, reported;
    MergePersonsController::setFamilyMergeQuestion([&asked](QWidget*, const QStringList& families) {
        // Appends instead of assigning, so a second question during the same merge would show up
        // in the comparison below.
        asked += families;
        return true;
    });
    MergePersonsController::setMergeReport([&reported](QWidget*, const QStringList& merged) { reported = merged; });
    MergePersonsController controller;
    ASSERT_TRUE(controller.mergePerson(father, again));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Georg Holt / Maria Holt")});
    EXPECT_TRUE(again->isDeleted());
    EXPECT_EQ(first->allChildsInFamily().size(), 6);
    // Counts the link records as well as the children, since a child linked twice to one family is
    // still one child.
    EXPECT_EQ(first->childRelations().size(), 6) << "each child once";
    for (Person* child : std::as_const(children))
        EXPECT_EQ(child->familiesWithPersonAsChild().size(), 1) << child->fullName().toStdString();
    EXPECT_TRUE(reported.contains(QStringLiteral("Family Georg Holt / Maria Holt"))) << reported.join(QLatin1Char('|')).toStdString();
    // The six doubled links are gone, 14 - 6 = 8; Paul's two are untouched.
    EXPECT_EQ(links(), 8);

    // The son entered twice: merged with his family, the grandchild's two records become one.
    MergePersonsController sons;
    ASSERT_TRUE(sons.mergePerson(son, sonAgain));
    EXPECT_TRUE(sonAgain->isDeleted());
    // One of the two Rosas remains. Which one is left open.
    EXPECT_NE(grandchild->isDeleted(), grandchildAgain->isDeleted());
    // `reported` is assigned anew by each report, so this is the report of the second merge.
    EXPECT_TRUE(reported.contains(QStringLiteral("Person Rosa Holt"))) << reported.join(QLatin1Char('|')).toStdString();
    // The two Rosa links have become one, 8 - 1 = 7.
    EXPECT_EQ(links(), 7);

    // One undo takes the whole second merge back.
    settle();
    context()->undoManager()->undo();
    context()->processPendingChanges();
    EXPECT_FALSE(sonAgain->isDeleted());
    EXPECT_FALSE(grandchild->isDeleted());
    EXPECT_FALSE(grandchildAgain->isDeleted());
    // Back to 8 and not 14: the merge of the fathers is a step of its own and stays done.
    EXPECT_EQ(links(), 8);
}

// Notes and citations belong to their events as separate records, so equal events still consist of
// different objects. They have to be compared by what they say, or each event would lead to a
// question.
TEST_F(DuplicateMergeTest, EventsThatReadTheSameAreMergedWithoutAQuestion)
{
    // One branch entered twice, as two imports of one file make it: every event has a note and a
    // citation of its own, which read the same on both sides.
    auto* source = dynamic_cast<Source*>(context()->insertNewObjectForEntityForName(QStringLiteral("Source")));
    source->setValue(QStringLiteral("Parish register"), QStringLiteral("title"));
    // Gives a record a note and a citation. The cast result is used at once, so the record has to
    // be a note container.
    const auto documented = [source](BaseObject* record, const QString& note) {
        dynamic_cast<NoteContainer*>(record)->createNote()->setValue(note, QStringLiteral("text"));
        source->addObjectToSource(record)->setValue(QStringLiteral("p. 12"), QStringLiteral("page"));
    };
    // The parameter makes John's death the single point in which the two branches differ.
    const auto branch = [&, this](const QString& johnsDeath) {
        Person* john = person(QStringLiteral("John"), QStringLiteral("Smith"));
        birth(john, QStringLiteral("2 FEB 1852"));
        death(john, johnsDeath);
        Person* father = person(QStringLiteral("William"), QStringLiteral("Smith"));
        birth(father, QStringLiteral("1820"));
        death(father, QStringLiteral("1890"));
        Person* mother = person(QStringLiteral("Anna"), QStringLiteral("Brown"), true);
        birth(mother, QStringLiteral("1825"));
        // Runs after the dates are set, because setting them makes the events: two for John, two
        // for his father and one for his mother.
        for (Person* p : {john, father, mother})
            for (PersonEvent* event : p->events())
                documented(event, QStringLiteral("Seen in the register"));
        family(father, mother, {john});
        return john;
    };
    Person* john = branch(QStringLiteral("1920"));
    Person* twin = branch(QStringLiteral("1921"));
    endStep();

    m_script.agreeToAll = true;
    MergePersonsController::setFamilyMergeQuestion([](QWidget*, const QStringList&) { return true; });
    // An empty report hook keeps the message box away, which would otherwise open and wait for a
    // click.
    MergePersonsController::setMergeReport([](QWidget*, const QStringList&) {});
    MergePersonsController controller;
    ASSERT_TRUE(controller.mergePerson(john, twin));
    ASSERT_TRUE(twin->isDeleted());
    // Only John's two deaths differ, and only they are asked about: whether to merge them, and which date.
    QStringList asked;
    for (const QVariantMap& shown : std::as_const(m_script.shown))
        asked << shown.value(SyncedObject::ServerStateConflictInfoKey).toString();
    EXPECT_EQ(asked.size(), 2);
    // The staying side of each conflict shows John's death of 1920, so neither question is about a
    // birth or a parent.
    for (const QString& page : std::as_const(asked))
        EXPECT_TRUE(page.contains(QStringLiteral("1920"))) << page.toStdString();
    const QList<PersonEvent*> births = john->eventsOfType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")));
    ASSERT_EQ(births.size(), 1);
    // Merging two equal events must not pile up their attachments: one note and one citation are
    // left of two each.
    EXPECT_EQ(births.constFirst()->notes().size(), 1);
    EXPECT_EQ(births.constFirst()->toMany(QStringLiteral("sourceRelations")).size(), 1);
    // John, William and Anna are left; the second branch is gone.
    EXPECT_EQ(context()->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 3);
}

// The one test that lets the real report box open. No report hook is set, so the box runs modally
// inside mergePerson() and has to be measured and closed from a timer.
TEST_F(DuplicateMergeTest, AMergeReportOfManyRecordsStaysOnTheScreen)
{
    // A family of forty children entered twice: merging the fathers brings every child along.
    const auto branch = [this] {
        Person* father = person(QStringLiteral("Georg"), QStringLiteral("Holt"));
        QList<Person*> children;
        // The surname after the number matters for the check at the end: "Person Child1 Holt" does
        // not occur in the line for Child10.
        for (int i = 0; i < 40; ++i)
            children.append(person(QStringLiteral("Child%1").arg(i), QStringLiteral("Holt"), i % 2 == 1));
        family(father, person(QStringLiteral("Maria"), QStringLiteral("Lenz"), true), children);
        return father;
    };
    Person* father = branch();
    Person* again = branch();
    endStep();
    m_script.agreeToAll = true;
    MergePersonsController::setFamilyMergeQuestion([](QWidget*, const QStringList&) { return true; });
    QSize shownSize;
    QString details;
    QStringList lines;
    // Declared after the variables its lambda writes to, so it is destroyed before them. It is
    // started before the merge, because the test gets no control back while the box is open.
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Null when no modal window is open yet or when it is of another type. The object name
        // then tells the report from other message boxes; until it appears the timer just tries
        // again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String("mergedAlongReport"))
            return;
        // Stopped first, so that the code below runs once. The values are copied out because the
        // box is gone after the click.
        watcher.stop();
        box->adjustSize();
        shownSize = box->size();
        details = box->detailedText();
        lines = box->informativeText().split(QLatin1Char('\n'));
        // Ends the modal loop, which lets mergePerson() return.
        box->button(QMessageBox::Ok)->click();
    });
    watcher.start();
    MergePersonsController controller;
    controller.setParentWindow(&m_window);
    ASSERT_TRUE(controller.mergePerson(father, again));
    // A default QSize is invalid, so this fails if the watcher never met the box.
    ASSERT_TRUE(shownSize.isValid()) << "the report was shown";
    const QRect screen = m_window.screen()->availableGeometry();
    EXPECT_LE(shownSize.height(), screen.height());
    EXPECT_LE(shownSize.width(), screen.width());
    // The box itself shows a shortened list. The last line counts what is left over after twelve
    // named records: 42 records, for the family, the mother and forty children, would read "… and
    // 30 more".
    EXPECT_LE(lines.size(), 14);
    EXPECT_EQ(lines.constLast(), QStringLiteral("… and %1 more").arg(details.split(QLatin1Char('\n')).size() - 12));
    // Every record merged along is named behind the details button.
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(details.contains(QStringLiteral("Person Child%1 Holt").arg(i))) << i;
}

// A very long name must not push the date column out of view; the name has to give way.
TEST_F(DuplicateMergeTest, MergeSheetKeepsTheDatesInSightBesideLongNames)
{
    Person* anna = person(QStringLiteral("Wilhelmina Hendrika Johanna Theodora"),
                          QStringLiteral("van der Berg-Oosterhout-Vandenbroucke"), true);
    birth(anna, QStringLiteral("ABT 30 SEP 1899"));
    death(anna, QStringLiteral("12 DEC 1980"));
    endStep();
    // The second side starts without a person, so the layout is checked with and without a
    // preselection.
    auto* sheet = new MergePersonsSheet(context(), anna, nullptr);
    ASSERT_TRUE(sheet->openAsSheetModalForWindow(&m_window));
    settle();
    // The two views are treated alike through their common base class QTableView.
    for (QTableView* table : {static_cast<QTableView*>(sheet->person1TableView()), static_cast<QTableView*>(sheet->person2TableView())}) {
        ASSERT_NE(table, nullptr);
        QHeaderView* header = table->horizontalHeader();
        // The right edge of the third column, its position plus its width, has to lie within the
        // visible part of the table.
        EXPECT_LE(header->sectionViewportPosition(2) + header->sectionSize(2), table->viewport()->width());
        // Being in view is not enough, as a column squeezed to a few pixels would pass that too;
        // it must also have room for a full date in the table's font.
        EXPECT_GE(header->sectionSize(2), table->fontMetrics().horizontalAdvance(QStringLiteral("12 DEC 1980")));
    }
    sheet->close();
    settle();
}
