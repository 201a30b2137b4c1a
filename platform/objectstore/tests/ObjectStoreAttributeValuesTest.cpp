/*
 * Checks the fetch that returns attribute values as one flat list instead of objects. The fixture
 * opens a fresh SQLite store in a temporary directory for each test and inserts records through
 * its context. The helpers cut the flat list into records, join each into a text and sort the
 * texts, so the tests compare contents without depending on order. One test compares results
 * before and after unsaved changes and a further save; the other covers bad names and a null
 * context.
 */
#include "ObjectStoreTestSupport.h"

#include "objectstore/AttributeValuesFetch.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ObjectStoreTest;

namespace {

// Records as "value|value" texts, sorted: the fetch promises no order of records.
QStringList records(const QVariantList& values, int width)
{
    QStringList out;
    // Values come record after record: with two keys, a list of four gives two records, at 0 and
    // 2. A tail shorter than the width is left out, so a torn list shows up as a missing record.
    for (qsizetype i = 0; i + width <= values.size(); i += width) {
        QStringList parts;
        for (int k = 0; k < width; ++k)
            parts << (values[i + k].isNull() ? QStringLiteral("nil") : values[i + k].toString());
        out << parts.join(u'|');
    }
    out.sort();
    return out;
}

QStringList fetched(ManagedObjectContext* context, const QString& entity, const QStringList& keys)
{
    Error error;
    const auto values = AttributeValuesFetch::fetch(context, entity, keys, &error);
    // A failed fetch is reported here, and the empty list below lets the helper still return a
    // value.
    EXPECT_TRUE(values.has_value()) << error.toString().toStdString();
    return records(values.value_or(QVariantList()), int(keys.size()));
}

class AttributeValuesFetchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_stack.open(m_dir.filePath(QStringLiteral("values.sqlite"))));
    }
    ManagedObjectContext* context() { return m_stack.context.get(); }
    ManagedObject* insert(const char* entity, const QString& title, const QVariant& name = {}, const QVariant& age = {})
    {
        ManagedObject* o = context()->insertNewObjectForEntityForName(QString::fromLatin1(entity));
        o->setValue(title, QStringLiteral("title"));
        // Invalid variants are not set at all, so a record made without an age reads back as
        // "nil".
        if (name.isValid())
            o->setValue(name, QStringLiteral("name"));
        if (age.isValid())
            o->setValue(age, QStringLiteral("age"));
        return o;
    }

    QTemporaryDir m_dir;
    Stack m_stack;
};

// Saved records come from the store, sub-entities included; unsaved changes (new, changed and
// deleted records) count as they do for a fetch of the objects.
TEST_F(AttributeValuesFetchTest, SavedAndUnsavedRecords)
{
    insert("Person", QStringLiteral("Dr"), QStringLiteral("Anna"), qint16(30));
    ManagedObject* bert = insert("Person", QStringLiteral("Mr"), QStringLiteral("Bert"));
    ManagedObject* event = insert("Event", QStringLiteral("Wedding"));
    ASSERT_TRUE(context()->save());

    EXPECT_EQ(fetched(context(), QStringLiteral("Person"), {QStringLiteral("name"), QStringLiteral("age")}),
              (QStringList{QStringLiteral("Anna|30"), QStringLiteral("Bert|nil")}));
    // Asking for Item brings the titles of both persons and the event, since these belong to
    // sub-entities of it.
    EXPECT_EQ(fetched(context(), QStringLiteral("Item"), {QStringLiteral("title")}),
              (QStringList{QStringLiteral("Dr"), QStringLiteral("Mr"), QStringLiteral("Wedding")}));

    bert->setValue(QStringLiteral("Berta"), QStringLiteral("name"));
    insert("Person", QStringLiteral("Ms"), QStringLiteral("Cleo"), qint16(4));
    context()->deleteObject(event);
    EXPECT_EQ(fetched(context(), QStringLiteral("Person"), {QStringLiteral("name"), QStringLiteral("age")}),
              (QStringList{QStringLiteral("Anna|30"), QStringLiteral("Berta|nil"), QStringLiteral("Cleo|4")}));
    EXPECT_EQ(fetched(context(), QStringLiteral("Item"), {QStringLiteral("title")}),
              (QStringList{QStringLiteral("Dr"), QStringLiteral("Mr"), QStringLiteral("Ms")}));

    // The same result is expected from the saved rows as from the merge of rows and unsaved
    // changes.
    ASSERT_TRUE(context()->save());
    EXPECT_EQ(fetched(context(), QStringLiteral("Person"), {QStringLiteral("name"), QStringLiteral("age")}),
              (QStringList{QStringLiteral("Anna|30"), QStringLiteral("Berta|nil"), QStringLiteral("Cleo|4")}));
}

TEST_F(AttributeValuesFetchTest, UnknownEntityOrKeyIsAnError)
{
    for (const auto& [entity, key] : {std::pair{"Nobody", "name"}, std::pair{"Person", "nothing"}}) {
        Error error;
        EXPECT_FALSE(AttributeValuesFetch::fetch(context(), QString::fromLatin1(entity), {QString::fromLatin1(key)}, &error))
            << entity << "." << key;
        EXPECT_FALSE(error.isNull());
    }
    // A null context is no error: the result holds a value, an empty list, unlike the missing
    // value for unknown names above.
    EXPECT_EQ(AttributeValuesFetch::fetch(nullptr, QStringLiteral("Person"), {QStringLiteral("name")}), QVariantList());
}

} // namespace
