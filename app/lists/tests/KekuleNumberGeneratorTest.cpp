/*
 * Checks the ancestor numbering: the start person holds 1, a father twice the number of his child,
 * a mother one more than the father. Each test builds persons and families through the ListsTest
 * fixture, runs a generator on one person or one family, then compares the numbers found on the
 * stored persons with the expected ones. The result is read from the context and not from the
 * generator, so a test also notices numbers left on persons outside the walked line. Results are
 * keyed by first name, which is why the persons within a test carry different first names.
 */
#include "KekuleNumberGenerator.h"

#include "ListsTestSupport.h"

#include "model/Family.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

namespace {

class KekuleTest : public ListsTest
{
protected:
    // Every numbered person as "name=number".
    QMap<QString, qint64> numbers()
    {
        // Takes in the pending inserts and edits first, so the fetch below sees the state after
        // the latest run.
        context()->processPendingChanges();
        QMap<QString, qint64> result;
        // Persons without a valid number are left out, so comparing the whole map also proves that
        // nobody else was numbered.
        for (ManagedObject* o : context()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            if (auto* p = dynamic_cast<Person*>(o); p->kekule().isValid())
                result.insert(p->firstName(), p->kekule().toLongLong());
        return result;
    }
    // Builds a new generator for each call, so a second run cannot lean on members filled by the
    // first.
    KekuleNumberGenerator generator() { return KekuleNumberGenerator(context()); }
};

TEST_F(KekuleTest, PersonWithoutParentsNumbersOnlyTheStart)
{
    Person* a = person(QStringLiteral("a"), QStringLiteral("X"));
    // b belongs to no family with a and must therefore be missing from the result.
    person(QStringLiteral("b"), QStringLiteral("X"));
    generator().generateKekuleNumberForPerson(a);
    EXPECT_EQ(numbers(), (QMap<QString, qint64>{{QStringLiteral("a"), 1}}));
}

TEST_F(KekuleTest, FamilyWithoutManGivesTheWomanThreeAndChildrenOne)
{
    Person* mother = person(QStringLiteral("mother"), QStringLiteral("X"), true);
    Person* grandfather = person(QStringLiteral("grandfather"), QStringLiteral("X"));
    Person* grandmother = person(QStringLiteral("grandmother"), QStringLiteral("X"), true);
    family(grandfather, grandmother, {mother});
    // With no man the number 2 stays unused instead of passing to the woman. Her parents follow
    // from her 3: 2 * 3 = 6 and 2 * 3 + 1 = 7. Both children share the 1.
    Family* f = family(nullptr, mother, {person(QStringLiteral("c1"), QStringLiteral("X")), person(QStringLiteral("c2"), QStringLiteral("X"))});
    generator().generateKekuleNumberForFamily(f);
    EXPECT_EQ(numbers(), (QMap<QString, qint64>{{QStringLiteral("mother"), 3},
                                                 {QStringLiteral("grandfather"), 6},
                                                 {QStringLiteral("grandmother"), 7},
                                                 {QStringLiteral("c1"), 1},
                                                 {QStringLiteral("c2"), 1}}));
}

TEST_F(KekuleTest, FamilyGivesFatherTwoMotherThreeAndChildrenOne)
{
    Person* father = person(QStringLiteral("father"), QStringLiteral("X"));
    Person* mother = person(QStringLiteral("mother"), QStringLiteral("X"), true);
    Family* f = family(father, mother, {person(QStringLiteral("child"), QStringLiteral("X"))});
    generator().generateKekuleNumberForFamily(f);
    EXPECT_EQ(numbers(), (QMap<QString, qint64>{{QStringLiteral("father"), 2}, {QStringLiteral("mother"), 3}, {QStringLiteral("child"), 1}}));
}

// The start person's parents are first cousins: the great-grandparents they share keep the numbers
// of the father's line (8 to 11), walked first.
TEST_F(KekuleTest, PedigreeCollapseKeepsTheFathersLine)
{
    Person* ggf = person(QStringLiteral("ggf"), QStringLiteral("X"));
    Person* ggm = person(QStringLiteral("ggm"), QStringLiteral("X"), true);
    Person* gfA = person(QStringLiteral("gfA"), QStringLiteral("X")); // the father's father
    Person* gmB = person(QStringLiteral("gmB"), QStringLiteral("X"), true); // the mother's mother
    family(ggf, ggm, {gfA, gmB});
    Person* gmA = person(QStringLiteral("gmA"), QStringLiteral("X"), true);
    Person* gfB = person(QStringLiteral("gfB"), QStringLiteral("X"));
    Person* father = person(QStringLiteral("father"), QStringLiteral("X"));
    Person* mother = person(QStringLiteral("mother"), QStringLiteral("X"), true);
    family(gfA, gmA, {father});
    family(gfB, gmB, {mother});
    Person* start = person(QStringLiteral("start"), QStringLiteral("X"));
    family(father, mother, {start});

    generator().generateKekuleNumberForPerson(start);
    const auto n = numbers();
    // Through the father the path is 1, 2, 4, 8 for ggf and 9 for ggm. Through the mother it is 1,
    // 3, 7, which would give them 14 and 15.
    EXPECT_EQ(n.value(QStringLiteral("ggf")), 8);
    EXPECT_EQ(n.value(QStringLiteral("ggm")), 9);
    EXPECT_EQ(n.value(QStringLiteral("gmB")), 7);
    EXPECT_EQ(n.value(QStringLiteral("gfB")), 6);
    // Nine persons were made, so everyone has a number although two of them are reached twice.
    EXPECT_EQ(n.size(), 9);
}

TEST_F(KekuleTest, RenumberingAndResetClearTheOldNumbers)
{
    Person* father = person(QStringLiteral("father"), QStringLiteral("X"));
    Person* child = person(QStringLiteral("child"), QStringLiteral("X"));
    family(father, nullptr, {child});
    Person* stranger = person(QStringLiteral("stranger"), QStringLiteral("Y"));
    generator().generateKekuleNumberForPerson(child);
    // Makes sure there are old numbers, child 1 and father 2, for the next run to clear.
    ASSERT_EQ(numbers().size(), 2);
    generator().generateKekuleNumberForPerson(stranger);
    // No family links stranger to the other two, so walking up from stranger never meets them;
    // their numbers have to be cleared separately from the walk.
    EXPECT_EQ(numbers(), (QMap<QString, qint64>{{QStringLiteral("stranger"), 1}}));
    // Saved numbers are cleared too.
    ASSERT_TRUE(context()->save());
    generator().resetKekuleNumbers();
    EXPECT_TRUE(numbers().isEmpty());
}

TEST_F(KekuleTest, LoopingDataEnds)
{
    Person* a = person(QStringLiteral("a"), QStringLiteral("X"));
    Person* b = person(QStringLiteral("b"), QStringLiteral("X"));
    // a is b's father and b is a's father.
    family(a, nullptr, {b});
    family(b, nullptr, {a});
    generator().generateKekuleNumberForPerson(a);
    // The walk gives a 1 and b 2, then meets a again as b's father. There a would be 4, but it
    // keeps its first number and the walk ends.
    EXPECT_EQ(numbers(), (QMap<QString, qint64>{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}}));
}

// Father of father of ... 70 generations: numbers double up to 2^62 and the line stops there.
TEST_F(KekuleTest, LongChainStopsAtTheLargestNumber)
{
    QList<Person*> line{person(QStringLiteral("g0"), QStringLiteral("X"))};
    for (int g = 1; g <= 70; ++g) {
        line.append(person(QStringLiteral("g%1").arg(g), QStringLiteral("X")));
        // Each new person becomes the father of the one before, so g(n) stands n generations above
        // g0 and is due the number 2^n.
        family(line.constLast(), nullptr, {line.at(g - 1)});
    }
    generator().generateKekuleNumberForPerson(line.constFirst());
    const auto n = numbers();
    // 2^62 is the largest power of two that fits qint64. The numbered persons are g0 to g62, which
    // makes 63.
    EXPECT_EQ(n.value(QStringLiteral("g62")), qint64(1) << 62);
    EXPECT_FALSE(n.contains(QStringLiteral("g63")));
    EXPECT_EQ(n.size(), 63);
    // A doubling carried on past 2^62 would show up here as a negative number or zero.
    for (qint64 value : n)
        EXPECT_GT(value, 0);
}

} // namespace
