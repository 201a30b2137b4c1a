/*
 * Checks how sort descriptors are read from text, printed, and used to order values. The parsing
 * tests run a data file and a table of bad inputs through listFromString, comparing round trips
 * and error positions. The ordering tests wrap plain values in one-key records, sort them with
 * compareObjects as the comparison and unwrap them again, so key lookup is covered along with the
 * comparison. Expected lists are exact because the sorts are stable: values that compare equal
 * keep their input order.
 */
#include "objectstore/Predicate.h"
#include "objectstore/SortDescriptor.h"

#include "TestSupport.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

QVariantMap record(const char* key, const QVariant& value)
{
    return QVariantMap{{QString::fromLatin1(key), value}};
}

// Sorts `values` (each wrapped in a record under "v") and answers them in order.
QVariantList sorted(const QVariantList& values, const SortDescriptor& descriptor)
{
    QVariantList objects;
    for (const QVariant& v : values)
        objects.append(record("v", v));
    // Lets the descriptor look up key paths in the QVariantMap records built above.
    const VariantMapObjectAccess access;
    std::stable_sort(objects.begin(), objects.end(), [&](const QVariant& a, const QVariant& b) {
        // The three-way result becomes the "less than" that the sort needs. Equal values must
        // answer false, or the ordering would not be a valid one for std::stable_sort.
        return descriptor.compareObjects(a, b, access) < 0;
    });
    QVariantList out;
    for (const QVariant& o : objects)
        out.append(o.toMap().value(QStringLiteral("v")));
    return out;
}

QVariantList strings(std::initializer_list<const char*> items)
{
    QVariantList out;
    for (const char* s : items)
        out.append(QString::fromUtf8(s));
    return out;
}

} // namespace

TEST(SortDescriptorTest, QuotedSortOrdersParse)
{
    QFile file(QStringLiteral(GENORRA_SOURCE_DIR "/platform/objectstore/tests/data/predicates/quoted_sort_orders.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    int count = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        SCOPED_TRACE(line.toStdString());
        // Counts only real entries, so the check after the loop fails if the file has shrunk to
        // comments.
        ++count;
        Error error;
        const auto list = SortDescriptor::listFromString(line, &error);
        ASSERT_TRUE(list) << error.toString().toStdString();
        // An empty list is a valid answer for blank text, so success alone does not show that
        // anything was read.
        ASSERT_FALSE(list->isEmpty());
        QStringList printed;
        for (const SortDescriptor& d : *list) {
            EXPECT_TRUE(d.isValid());
            printed.append(d.toString());
        }
        // Joining the printed descriptors with ", " must read back as an equal list, which covers
        // key, direction and selector together.
        EXPECT_EQ(SortDescriptor::listFromString(printed.join(QLatin1String(", "))), list);
    }
    EXPECT_GT(count, 30);

    // The first entry names a selector and the second does not; the second must equal a descriptor
    // built with the default selector.
    const auto parsed = SortDescriptor::listFromString(
        QStringLiteral("trimmedLastName ascending localizedCaseInsensitiveCompare:, birthDateAsDate descending"));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2);
    EXPECT_EQ(parsed->at(0), SortDescriptor(QStringLiteral("trimmedLastName"), true,
                                            SortDescriptor::Selector::LocalizedCaseInsensitiveCompare));
    EXPECT_EQ(parsed->at(1), SortDescriptor(QStringLiteral("birthDateAsDate"), false));
    EXPECT_EQ(parsed->at(1).keyPath(), QStringList{QStringLiteral("birthDateAsDate")});
}

TEST(SortDescriptorTest, MalformedSortOrders)
{
    struct Row
    {
        const char* text;
        qint64 position;
    };
    // An unknown or surplus word is reported where it starts: "descending" in the second row is at
    // 16. A trailing comma is reported at the end of the text, 17, where the next entry was
    // expected.
    const Row rows[] = {
        {"title sideways", 6},
        {"title ascending descending", 16},
        {"title ascending, ", 17},
        {"a..b", 0},
        {", title", 0},
        {"title fancyCompare:", 6},
        {"\"title ascending", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Error error;
        EXPECT_FALSE(SortDescriptor::listFromString(QString::fromUtf8(row.text), &error));
        EXPECT_EQ(error.userInfo().value(Predicate::ErrorPositionKey).toLongLong(), row.position)
            << error.localizedDescription().toStdString();
    }
    // The single-descriptor form refuses a list of two instead of taking the first.
    EXPECT_FALSE(SortDescriptor::fromString(QStringLiteral("a, b")));
    // Blank text means no sorting and gives an empty list, unlike malformed text, which gives no
    // list at all.
    EXPECT_EQ(SortDescriptor::listFromString(QStringLiteral("  ")), QList<SortDescriptor>{});
}

TEST(SortDescriptorTest, SelectorsOrderValues)
{
    using S = SortDescriptor::Selector;
    const QVariantList names = strings({"b", "\u00c4rger", "a10", "B", "a2", "Zebra", "apple"});

    EXPECT_EQ(sorted(names, SortDescriptor(QStringLiteral("v"), true, S::Compare)),
              strings({"B", "Zebra", "a10", "a2", "apple", "b", "\u00c4rger"}));
    EXPECT_EQ(sorted(names, SortDescriptor(QStringLiteral("v"), true, S::CaseInsensitiveCompare)),
              strings({"a10", "a2", "apple", "b", "B", "Zebra", "\u00c4rger"}));
    EXPECT_EQ(sorted(names, SortDescriptor(QStringLiteral("v"), true, S::LocalizedCaseInsensitiveCompare)),
              strings({"a10", "a2", "apple", "\u00c4rger", "b", "B", "Zebra"}));
    EXPECT_EQ(sorted(names, SortDescriptor(QStringLiteral("v"), true, S::LocalizedCompare)),
              strings({"a10", "a2", "apple", "\u00c4rger", "b", "B", "Zebra"}));
    // Digit runs compare as numbers, so "a2" comes before "a10"; the other selectors put "a10"
    // first because 1 is less than 2.
    EXPECT_EQ(sorted(names, SortDescriptor(QStringLiteral("v"), true, S::LocalizedStandardCompare)),
              strings({"a2", "a10", "apple", "\u00c4rger", "b", "B", "Zebra"}));

    // Case alone tells localizedCompare apart, never localizedCaseInsensitiveCompare.
    EXPECT_NE(SortDescriptor::compareValues(QStringLiteral("b"), QStringLiteral("B"), S::LocalizedCompare), 0);
    EXPECT_EQ(SortDescriptor::compareValues(QStringLiteral("b"), QStringLiteral("B"), S::LocalizedCaseInsensitiveCompare), 0);
}

TEST(SortDescriptorTest, NilNumbersDatesAndDirection)
{
    // Both dates lie before 1970, so their epoch values are negative and must still order
    // correctly.
    const QDateTime d1(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime d2(QDate(1950, 6, 1), QTime(0, 0), Qt::UTC);
    const SortDescriptor up(QStringLiteral("v"));
    const SortDescriptor down = up.reversedSortDescriptor();

    EXPECT_EQ(sorted({d2, QVariant(), d1}, up), (QVariantList{QVariant(), d1, d2}));
    // Reversing affects nil too: it comes first when ascending and last when descending.
    EXPECT_EQ(sorted({d2, QVariant(), d1}, down), (QVariantList{d2, d1, QVariant()}));
    // Mixed numeric types compare by value, with true counting as 1. The value 1 << 63 does not
    // fit a signed 64-bit integer; forced into one it would turn negative and sort first.
    EXPECT_EQ(sorted({10, 2.5, true, -1, qulonglong(1) << 63}, up),
              (QVariantList{-1, true, 2.5, 10, qulonglong(1) << 63}));
    EXPECT_EQ(sorted({false, true, false}, down), (QVariantList{true, false, false}));
    // Nil before an empty string.
    EXPECT_EQ(sorted({QString(), QVariant(), QStringLiteral("a")}, up), (QVariantList{QVariant(), QString(), QStringLiteral("a")}));
}

TEST(SortDescriptorTest, KeyPathsAndSeveralKeys)
{
    const VariantMapObjectAccess access;
    // Leaves out the "man" entry for a null name, so the path man.fullName finds nothing, which is
    // the nil case for a nested key.
    auto family = [](const char* man, const char* date) {
        QVariantMap f;
        if (man)
            f.insert(QStringLiteral("man"), record("fullName", QString::fromUtf8(man)));
        f.insert(QStringLiteral("date"), QString::fromLatin1(date));
        return QVariant(f);
    };
    QVariantList families{family("Smith", "2"), family(nullptr, "9"), family("adams", "1"), family("Smith", "1")};
    const QList<SortDescriptor> order{
        SortDescriptor(QStringLiteral("man.fullName"), true, SortDescriptor::Selector::LocalizedCaseInsensitiveCompare),
        SortDescriptor(QStringLiteral("date"), false)};
    // The family without a man sorts first, then "adams" before "Smith" regardless of case. The
    // two Smiths tie on the name, so the descending date decides and "2" precedes "1".
    std::stable_sort(families.begin(), families.end(), [&](const QVariant& a, const QVariant& b) {
        return SortDescriptor::compareObjects(a, b, order, access) < 0;
    });
    QStringList seen;
    for (const QVariant& f : families)
        seen.append(access.valueForKeyPath(f, {QStringLiteral("man"), QStringLiteral("fullName")}).toString() +
                    QLatin1Char('/') + f.toMap().value(QStringLiteral("date")).toString());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("/9"), QStringLiteral("adams/1"), QStringLiteral("Smith/2"),
                                 QStringLiteral("Smith/1")}));

    // A name is accepted without its trailing colon, but printed with it; a doubled colon is
    // refused.
    EXPECT_EQ(SortDescriptor::selectorFromName(QStringLiteral("localizedStandardCompare")),
              SortDescriptor::Selector::LocalizedStandardCompare);
    EXPECT_EQ(SortDescriptor::selectorName(SortDescriptor::Selector::CaseInsensitiveCompare),
              QStringLiteral("caseInsensitiveCompare:"));
    EXPECT_FALSE(SortDescriptor::selectorFromName(QStringLiteral("compare::")));
}
