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
    ASSERT_TRUE(person);
    EXPECT_EQ(person->superentity(), model->entityNamed(QStringLiteral("Item")));
    EXPECT_TRUE(person->superentity()->isAbstract());
    EXPECT_EQ(person->managedObjectClassName(), QStringLiteral("TestPerson"));
    EXPECT_EQ(person->attributeNames().first(), QStringLiteral("title"));   // inherited first
    EXPECT_EQ(person->attributeNamed(QStringLiteral("note"))->defaultValue(), QVariant(QString()));
    EXPECT_TRUE(person->attributeNamed(QStringLiteral("note"))->defaultValue().isValid());
    EXPECT_FALSE(person->attributeNamed(QStringLiteral("name"))->defaultValue().isValid());
    EXPECT_EQ(person->attributeNamed(QStringLiteral("alive"))->defaultValue(), QVariant(true));
    const RelationshipDescription* tags = person->relationshipNamed(QStringLiteral("tags"));
    ASSERT_TRUE(tags);
    EXPECT_TRUE(tags->isManyToMany());
    EXPECT_EQ(tags->inverseRelationship()->destinationEntity()->name(), QStringLiteral("Item"));
    EXPECT_EQ(model->versionHash().size(), 64);
}
