/*
 * Checks a table from GEDCOM identifiers to ints: identifiers of similar shape stay apart, raising
 * the limit with reserve() keeps earlier entries and lets them be replaced, and memory stays
 * bounded. Results are read back through value() and size(), and in the first two tests also
 * through contents(), which gathers what forEach() visits.
 */
#include "gedcom/GedcomIdentifierTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QStringList>

namespace {

// The map is sorted, so comparisons do not depend on the order of forEach(). An identifier visited
// twice would collapse into one entry, which is why size() is checked as well.
QMap<QString, int> contents(const GedcomIdentifierTable<int>& table)
{
    QMap<QString, int> out;
    table.forEach([&out](const QString& identifier, int value) { out.insert(identifier, value); });
    return out;
}

TEST(GedcomIdentifierTable, EveryIdentifierComesBackAsWritten)
{
    // Numbered ones and every other shape, which must not be taken for one another.
    const QStringList identifiers{QStringLiteral("@I1@"),   QStringLiteral("@I123@"),  QStringLiteral("@F1@"),
                                  QStringLiteral("@SUB1@"), QStringLiteral("@i1@"),    QStringLiteral("@I0@"),
                                  QStringLiteral("@I01@"),  QStringLiteral("@I001@"),  QStringLiteral("@1@"),
                                  QStringLiteral("@I@"),    QStringLiteral("I1"),      QStringLiteral("@I1"),
                                  QStringLiteral("@I 1@"),  QStringLiteral("@I1A@"),   QStringLiteral("@Ä1@"),
                                  QStringLiteral("@I1234567890@"), QStringLiteral("@I999999999@"), QString()};
    GedcomIdentifierTable<int> table;
    table.reserve(100);
    QMap<QString, int> expected;
    // Values start at 1, so a default int of 0 cannot pass for a stored one. @I1@, @I01@ and
    // @I001@ share the number 1 but must keep three entries.
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        table.insert(identifiers[i], int(i) + 1);
        expected.insert(identifiers[i], int(i) + 1);
    }
    for (qsizetype i = 0; i < identifiers.size(); ++i)
        EXPECT_EQ(table.value(identifiers[i]), int(i) + 1) << identifiers[i].toStdString();
    EXPECT_EQ(table.size(), identifiers.size());
    EXPECT_EQ(contents(table), expected);
    EXPECT_EQ(table.values().size(), identifiers.size());
    // Near misses: @F123@ joins the letter of @F1@ to the number of @I123@.
    for (const char* absent : {"@I2@", "@F123@", "@I10@", "@X1@", "@I02@"})
        EXPECT_FALSE(table.contains(QString::fromLatin1(absent))) << absent;
}

TEST(GedcomIdentifierTable, AnIdentifierKeptBeforeTheLimitRoseIsFoundAndReplacedOnce)
{
    GedcomIdentifierTable<int> table;
    table.insert(QStringLiteral("@I5000@"), 1);   // beyond the first limit: in the hash
    table.insert(QStringLiteral("@I7@"), 2);
    table.reserve(10000);
    EXPECT_EQ(table.value(QStringLiteral("@I5000@")), 1);
    table.insert(QStringLiteral("@I5000@"), 3);   // within it now: moves
    table.insert(QStringLiteral("@I7@"), 4);
    EXPECT_EQ(table.value(QStringLiteral("@I5000@")), 3);
    EXPECT_EQ(table.value(QStringLiteral("@I7@")), 4);
    // A copy of @I5000@ left in the hash after the move would make three.
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(contents(table), (QMap<QString, int>{{QStringLiteral("@I5000@"), 3}, {QStringLiteral("@I7@"), 4}}));
    table.clear();
    EXPECT_EQ(table.size(), 0);
    EXPECT_FALSE(table.contains(QStringLiteral("@I7@")));
}

TEST(GedcomIdentifierTable, ManyLettersWithLargeNumbersStayInBounds)
{
    // 3,000 records, each under letters of its own and with a number near the limit: a table each
    // would take 3,000 × 13,000 entries.
    const auto residentKiB = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return qint64(-1);
    };
    constexpr int count = 3000;
    auto identifier = [](int i) {
        // Writes i in base 26 with three letters, distinct for the first 17,576 values. For i = 27
        // they are BBA and the number is 12,000 + 1,000 + 7, giving @BBA13007@.
        const QString letters = QString(QChar(u'A' + i % 26)) + QChar(u'A' + i / 26 % 26) + QChar(u'A' + i / 676 % 26);
        return QLatin1Char('@') + letters + QString::number(4 * count + 1000 + i % 20) + QLatin1Char('@');
    };
    const qint64 before = residentKiB();
    GedcomIdentifierTable<int> table;
    table.reserve(count);
    for (int i = 0; i < count; ++i)
        table.insert(identifier(i), i + 1);
    const qint64 after = residentKiB();
    EXPECT_EQ(table.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(table.value(identifier(i)), i + 1) << identifier(i).toStdString();
    // Two failed readings of -1 would differ by 0 and pass the check below.
    ASSERT_GE(before, 0);
    // A table for each set of letters would take 39 million ints, about 149 MiB at 4 bytes each,
    // against the 20 MiB allowed.
    EXPECT_LT(after - before, 20 * 1024) << "KiB";
}

} // namespace
