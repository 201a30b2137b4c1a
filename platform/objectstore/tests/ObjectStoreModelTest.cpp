/*
 * Checks how model text becomes a ManagedObjectModel and how bad input is reported. The first test
 * walks a ready-made model from entity to attributes and relationships, the second parses inline
 * text and compares version hashes, and the third runs a table of broken texts and then a missing
 * file. The tests share no state. Each keeps its model in a local while it uses the plain pointers
 * looked up from it.
 */
#include "ObjectStoreTestSupport.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

using namespace ObjectStoreTest;

TEST(ObjectStoreModel, LoadsTheTestModel)
{
    auto model = testModel();
    EXPECT_EQ(model->name(), QStringLiteral("TestDocument"));
    EXPECT_EQ(model->version(), 3);
    const EntityDescription* person = model->entityNamed(QStringLiteral("Person"));
    // An ASSERT ends the test here on null, since the lines below dereference person.
    ASSERT_TRUE(person);
    EXPECT_EQ(person->superentity(), model->entityNamed(QStringLiteral("Item")));
    EXPECT_TRUE(person->superentity()->isAbstract());
    EXPECT_EQ(person->managedObjectClassName(), QStringLiteral("TestPerson"));
    EXPECT_EQ(person->attributeNames().first(), QStringLiteral("title"));   // inherited first
    // An empty-string default and no default are different things. A QVariant holding a null
    // QString is still valid, while a default-constructed one is not, so isValid() separates note
    // from name.
    EXPECT_EQ(person->attributeNamed(QStringLiteral("note"))->defaultValue(), QVariant(QString()));
    EXPECT_TRUE(person->attributeNamed(QStringLiteral("note"))->defaultValue().isValid());
    EXPECT_FALSE(person->attributeNamed(QStringLiteral("name"))->defaultValue().isValid());
    EXPECT_EQ(person->attributeNamed(QStringLiteral("alive"))->defaultValue(), QVariant(true));
    const RelationshipDescription* tags = person->relationshipNamed(QStringLiteral("tags"));
    ASSERT_TRUE(tags);
    EXPECT_TRUE(tags->isManyToMany());
    // The lookup starts at Person, yet the inverse leads back to its superentity Item.
    EXPECT_EQ(tags->inverseRelationship()->destinationEntity()->name(), QStringLiteral("Item"));
    EXPECT_EQ(model->versionHash().size(), 64);
}

TEST(ObjectStoreModel, ReadsCommentsQuotesAndDefaults)
{
    Error error;
    auto model = ManagedObjectModel::modelFromText(QStringLiteral(
        "# leading comment\n"
        "model Small version 2   # trailing comment\n"
        "entity A\n"
        "  attribute s string default \"say \\\"hi\\\" # not a comment \\\\\"\n"
        "  attribute n int32 default -5\n"
        "  attribute u uint64 default 18446744073709551615\n"
        "  attribute d double default 2.5\n"
        "  attribute b bool default NO\n"
        "  attribute x string default nil\n"
        "  relationship bs to-many B inverse a delete cascade min 1 max 3\n"
        "entity B\n"
        "  relationship a to-one A inverse bs delete deny required\n"),
        &error);
    ASSERT_TRUE(model) << error.toString().toStdString();
    const EntityDescription* a = model->entityNamed(QStringLiteral("A"));
    EXPECT_EQ(a->attributeNamed(QStringLiteral("s"))->defaultValue().toString(), QStringLiteral("say \"hi\" # not a comment \\"));
    EXPECT_EQ(a->attributeNamed(QStringLiteral("n"))->defaultValue().toInt(), -5);
    // This is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold exactly.
    EXPECT_EQ(a->attributeNamed(QStringLiteral("u"))->defaultValue().toULongLong(), 18446744073709551615ull);
    EXPECT_EQ(a->attributeNamed(QStringLiteral("d"))->defaultValue().toDouble(), 2.5);
    EXPECT_EQ(a->attributeNamed(QStringLiteral("b"))->defaultValue(), QVariant(false));
    // An explicit nil reads back the same as having no default.
    EXPECT_FALSE(a->attributeNamed(QStringLiteral("x"))->defaultValue().isValid());
    const RelationshipDescription* bs = a->relationshipNamed(QStringLiteral("bs"));
    EXPECT_EQ(bs->deleteRule(), RelationshipDescription::DeleteRule::Cascade);
    EXPECT_EQ(bs->minCount(), 1);
    EXPECT_EQ(bs->maxCount(), 3);
    // Each side keeps its own delete rule: cascade on bs, deny on a.
    EXPECT_EQ(bs->inverseRelationship()->deleteRule(), RelationshipDescription::DeleteRule::Deny);
    EXPECT_TRUE(bs->inverseRelationship()->isRequired());
    // The hash follows the stored form only.
    auto renamedClass = ManagedObjectModel::modelFromText(QStringLiteral(
        "model Small version 2\nentity A class Other\n  attribute s string\n"));
    auto plain = ManagedObjectModel::modelFromText(QStringLiteral("model Small version 2\nentity A\n  attribute s string indexed\n"));
    auto retyped = ManagedObjectModel::modelFromText(QStringLiteral("model Small version 2\nentity A\n  attribute s int64\n"));
    ASSERT_TRUE(renamedClass && plain && retyped);
    // One text adds a class name and the other adds indexed, so equal hashes show that neither
    // counts. Changing string to int64 below does.
    EXPECT_EQ(renamedClass->versionHash(), plain->versionHash());
    EXPECT_NE(retyped->versionHash(), plain->versionHash());
}

TEST(ObjectStoreModel, ErrorsNameTheirLine)
{
    struct Bad
    {
        const char* text;
        // Lines count from 1. An expected 0 goes with an error tied to no line, and toInt() also
        // yields 0 when the key is absent.
        int line;
    };
    const Bad cases[] = {
        {"entity A\n", 0},                                                          // no model line
        {"model M version x\n", 1},
        {"model M version 1\nentity A\nentity A\n", 3},                             // twice
        {"model M version 1\nentity A\n  attribute a text\n", 3},                   // unknown type
        {"model M version 1\nentity A\n  attribute a int16 default 70000\n", 3},    // out of range
        {"model M version 1\nentity A\n  attribute a bool default maybe\n", 3},
        {"model M version 1\nentity A\n  attribute a string default \"open\n", 3},
        {"model M version 1\n  attribute a string\n", 2},                           // no entity yet
        {"model M version 1\nentity A parent Nope\n", 2},
        {"model M version 1\nentity A parent B\nentity B parent A\n", 2},           // cycle
        {"model M version 1\nentity A\n  relationship b to-one B inverse a\n", 3},  // unknown destination
        {"model M version 1\nentity A\n  relationship b to-one B inverse a\nentity B\n", 3},   // no inverse
        {"model M version 1\nentity A\n  relationship b to-one B inverse x\nentity B\n"
         "  relationship x to-one A inverse other\n  relationship other to-one A inverse x\n", 3},   // not mutual
        {"model M version 1\nentity A\n  relationship b to-one B inverse a delete sometimes\nentity B\n", 3},
        {"model M version 1\nentity A\n  attribute a string\n  attribute a int16\n", 4},
        {"model M version 1\nentity A\n  frobnicate\n", 3},
    };
    for (const Bad& c : cases) {
        // A fresh Error for each case keeps an earlier failure from satisfying the checks.
        Error error;
        EXPECT_FALSE(ManagedObjectModel::modelFromText(QString::fromUtf8(c.text), &error)) << c.text;
        EXPECT_EQ(error.domain(), ManagedObjectModel::ErrorDomain) << c.text;
        EXPECT_EQ(error.userInfo().value(QStringLiteral("line")).toInt(), c.line) << c.text << error.toString().toStdString();
    }
    Error error;
    // A missing file is told apart by its file error code, with no line to check.
    EXPECT_FALSE(ManagedObjectModel::modelFromFile(QStringLiteral("/nonexistent/Model.model"), &error));
    EXPECT_EQ(error.code(), Error::FileNoSuchFile);
}
