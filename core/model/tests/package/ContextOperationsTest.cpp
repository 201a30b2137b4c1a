/*
 * Exercises the helper functions that create, find, count and remove persons, families, labels,
 * sources and to-dos in a managed object context. Each test starts on a package opened by the
 * fixture and calls the helpers on that package's context. Several tests save in between, so that
 * the lookups and counts also hold for stored objects. Failures of a lookup are expected as null,
 * not as errors.
 */
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextGeneral.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/ManagedObjectContext_ToDos.h"

#include "PackageTestSupport.h"

namespace {

class ContextOperationsTest : public PackageTest
{
protected:
    // The base fixture is set up before packageURL() is used, and TearDown() runs in the reverse
    // order, with the controller gone before the base cleans up.
    void SetUp() override
    {
        PackageTest::SetUp();
        controller = std::make_unique<CoreDataPackageController>(packageURL(QStringLiteral("family")));
        // open() and save() return an error or nothing, so a false value means success.
        ASSERT_FALSE(controller->open());
        context = controller->managedObjectContext();
    }
    void TearDown() override
    {
        controller.reset();
        PackageTest::TearDown();
    }
    std::unique_ptr<CoreDataPackageController> controller;
    // Obtained from the controller and not deleted here. It is fetched anew for each test and must
    // not be used once the controller is reset.
    ManagedObjectContext* context = nullptr;
};

TEST_F(ContextOperationsTest, personsCountAndStartPerson)
{
    // Without any person both lookups give null.
    EXPECT_EQ(ContextPersons::anyPersonInContext(context), nullptr);
    EXPECT_EQ(ContextPersons::startPerson(context), nullptr);
    ManagedObject* ann = ContextPersons::createNewPerson(context);
    ManagedObject* bo = ContextPersons::createNewPerson(context);
    ASSERT_FALSE(controller->save());
    EXPECT_EQ(ContextPersons::personCountInContext(context), 2);
    EXPECT_EQ(ContextPersons::allPersonsInContext(context).size(), 2);
    EXPECT_NE(ContextPersons::anyPersonInContext(context), nullptr);

    ContextPersons::setStartPerson(context, ann);
    EXPECT_EQ(ContextPersons::startPerson(context), ann);
    // Choosing another start person also takes the mark from the previous one, as the flag read
    // from ann below confirms. At most one person carries it.
    ContextPersons::setStartPerson(context, bo);
    EXPECT_EQ(ContextPersons::startPerson(context), bo);
    EXPECT_FALSE(ann->value(QStringLiteral("isStartPerson")).toBool());
    // Null is a valid choice and leaves the database without a start person.
    ContextPersons::setStartPerson(context, nullptr);
    EXPECT_EQ(ContextPersons::startPerson(context), nullptr);

    ContextPersons::removePerson(context, ann);
    ASSERT_FALSE(controller->save());
    EXPECT_EQ(ContextPersons::personCountInContext(context), 1);
}

TEST_F(ContextOperationsTest, familyWithWomanAndChildrenOnly)
{
    ManagedObject* woman = ContextPersons::createNewPerson(context);
    const QList<ManagedObject*> children = {ContextPersons::createNewPerson(context), ContextPersons::createNewPerson(context)};
    // Despite the name, the man may be null; the family then has only a woman and children.
    ManagedObject* family = ContextFamily::createNewFamilyWithPersonAsMan(context, nullptr, woman, children);
    EXPECT_EQ(family->toOne(QStringLiteral("man")), nullptr);
    EXPECT_EQ(family->toOne(QStringLiteral("woman")), woman);
    QList<ManagedObject*> related;
    // Children are not linked to the family directly. Each hangs on a relation object, so reaching
    // them takes one step more.
    for (ManagedObject* relation : family->toMany(QStringLiteral("childRelations")))
        related.append(relation->toOne(QStringLiteral("child")));
    // Compared as sets, because the order of the relations is not part of what is checked.
    EXPECT_EQ(QSet<ManagedObject*>(related.begin(), related.end()), QSet<ManagedObject*>(children.begin(), children.end()));
    ASSERT_FALSE(controller->save());
    EXPECT_EQ(ContextFamily::familyCountInContext(context), 1);
    EXPECT_EQ(ContextFamily::anyFamilyInContext(context), family);
    ContextFamily::removeFamily(context, family);
    ASSERT_FALSE(controller->save());
    EXPECT_TRUE(ContextFamily::allFamiliesInContext(context).isEmpty());
}

TEST_F(ContextOperationsTest, standardLabelsOnlyInADatabaseWithoutLabels)
{
    ContextLabels::addStandardLabels(context);
    ASSERT_EQ(ContextLabels::allLabelsInContext(context).size(), 3);
    ManagedObject* important = ContextLabels::labelWithTitle(context, QStringLiteral("Important"));
    ASSERT_TRUE(important);
    // The components are stored as text with six decimals and semicolons between them, and the
    // comparison is exact.
    EXPECT_EQ(important->value(QStringLiteral("colorComponentsString")).toString(), QStringLiteral("0.000000;0.000000;1.000000"));
    EXPECT_TRUE(ContextLabels::labelWithTitle(context, QStringLiteral("Noteworthy")));
    // Titles are matched with regard to case: "Important" exists, "important" does not.
    EXPECT_EQ(ContextLabels::labelWithTitle(context, QStringLiteral("important")), nullptr);
    EXPECT_EQ(ContextLabels::labelWithTitle(context, QString()), nullptr);
    // A title is a value, never predicate text.
    EXPECT_EQ(ContextLabels::labelWithTitle(context, QStringLiteral("x\" OR title != \"")), nullptr);

    ContextLabels::removeAllLabels(context);
    // A single label of the user's own is enough to keep the standard ones out, so the count stays
    // at 1 and does not become 4.
    ContextLabels::createNewLabel(context)->setValue(QStringLiteral("Mine"), QStringLiteral("title"));
    ContextLabels::addStandardLabels(context);
    EXPECT_EQ(ContextLabels::allLabelsInContext(context).size(), 1);
}

TEST_F(ContextOperationsTest, objectsTravelAsIdentifierStrings)
{
    ManagedObject* source = ContextSources::createNewSource(context);
    ManagedObject* toDo = ToDos::createNewToDo(context);
    // Saved first, so the identifiers taken below belong to stored objects.
    ASSERT_FALSE(controller->save());
    for (ManagedObject* object : {source, toDo}) {
        const QString identifier = ContextGeneral::idForObject(context, object);
        EXPECT_FALSE(identifier.isEmpty());
        // Compares pointers: the identifier must lead back to the very same object in this
        // context, not to a copy.
        EXPECT_EQ(ContextGeneral::objectForID(context, identifier), object);
    }
    // An empty text, a text that is no identifier and one that names an unknown store all give
    // null.
    for (const char* bad : {"", "not an identifier", "x-genorra://nowhere/Person/p1"})
        EXPECT_EQ(ContextGeneral::objectForID(context, QString::fromUtf8(bad)), nullptr) << bad;
    ContextSources::removeSource(context, source);
    ToDos::removeToDo(context, toDo);
    // The deletion is visible at once, before any save.
    EXPECT_TRUE(source->isDeleted());
    EXPECT_TRUE(toDo->isDeleted());
}

} // namespace
