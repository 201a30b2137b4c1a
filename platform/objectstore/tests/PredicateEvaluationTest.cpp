/*
 * Tests predicate evaluation on plain variant maps, with no store involved. A large table pairs
 * format strings and arguments with the expected result for one sample person; each row is parsed,
 * evaluated, printed, parsed again and evaluated once more. The other tests build predicates
 * directly, check the folding, LIKE and comparison helpers on their own, and make sure a costly
 * regular expression still ends. Most table rows depend on exact values in the sample person, so a
 * change there can flip many results.
 */
#include "objectstore/Predicate.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Builds a map from key and value pairs. Keys are read as Latin-1, and a repeated key keeps its
// last value because insert replaces the earlier one.
QVariantMap record(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap map;
    for (const auto& [key, value] : values)
        map.insert(QString::fromLatin1(key), value);
    return map;
}

// Mixes LIKE wildcards, both kinds of quote, a backslash and SQL text, so any step that parses a
// value again instead of taking it as it stands gives a different result.
const QString HostileText = QStringLiteral("50% off_now * ? 'single' \"double\" \\ ; DROP TABLE Person; --");

// Returns a new map on each call, so the rows that look for it in labels pass only if records are
// compared by value.
QVariantMap labelRed()
{
    return record({{"title", QStringLiteral("Red")}});
}

// The sample record, with edge cases built in. The key nickname is absent and stands for nil,
// while empty holds a null QString inside a valid variant and so is not nil. The number 1 << 63 is
// one more than the largest signed 64-bit value. The flags are a bool in one key and an int in the
// other, the children list is empty, and the second event has no place.
QVariantMap person()
{
    const QVariantMap boston = record({{"name", QStringLiteral("Boston")}});
    return record({
        {"firstName", QStringLiteral("Anna")},
        {"lastName", QStringLiteral("M\u00fcller")},
        {"fullName", QStringLiteral("Anna Marie M\u00fcller")},
        {"empty", QString()},
        {"age", 42},
        {"height", 1.68},
        {"bigNumber", qulonglong(1) << 63},
        {"isFemale", true},
        {"isStartPerson", 1},
        {"birth", QDateTime(QDate(1900, 3, 12), QTime(0, 0), Qt::UTC)},
        {"note", HostileText},
        {"code", QStringLiteral("AB-123")},
        {"spouse", record({{"fullName", QStringLiteral("John Smith")}, {"age", 45}})},
        {"events", QVariantList{record({{"type", 1}, {"place", boston}}), record({{"type", 2}, {"date", QStringLiteral("1950")}})}},
        {"labels", QVariantList{labelRed(), record({{"title", QStringLiteral("Blue")}})}},
        {"children", QVariantList{}},
        {"tags", QStringList{QStringLiteral("a"), QStringLiteral("b")}},
    });
}

} // namespace

// Each row runs twice, once from its own text and once from the printed form, so the table also
// covers the printer.
TEST(PredicateEvaluationTest, TableOverRecords)
{
    struct Row
    {
        const char* format;
        QVariantList args;
        bool expected;
    };
    // These two dates enclose the sample birth date of 12 March 1900, one on each side.
    const QDateTime before(QDate(1899, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime after(QDate(1901, 1, 1), QTime(0, 0), Qt::UTC);
    const Row rows[] = {
        // equality, nil and kinds
        {"firstName == 'Anna'", {}, true},
        {"firstName = %@", {QStringLiteral("anna")}, false},
        {"firstName ==[c] %@", {QStringLiteral("ANNA")}, true},
        {"lastName ==[c] 'MULLER'", {}, false},
        {"lastName ==[cd] 'MULLER'", {}, true},
        {"lastName ==[d] 'Muller'", {}, true},
        {"firstName != 'Anna'", {}, false},
        {"firstName <> 'Bob'", {}, true},
        {"nickname == nil", {}, true},
        {"nickname == NULL AND nickname = %@", {QVariant()}, true},
        {"nickname != nil", {}, false},
        {"firstName != nil", {}, true},
        {"empty == nil", {}, false},
        {"empty == ''", {}, true},
        {"empty != nil", {}, true},
        {"age == 42 AND age == 42.0 AND age == %d", {42}, true},
        {"age == '42'", {}, false},
        {"isFemale == YES AND isFemale == 1 AND isFemale != 0", {}, true},
        {"isStartPerson == TRUE", {}, true},
        {"bigNumber > 9223372036854775807", {}, true},
        {"bigNumber > -1", {}, true},
        {"birth == %@", {QDateTime(QDate(1900, 3, 12), QTime(0, 0), Qt::UTC)}, true},
        // ordering
        {"age > 41 AND age >= 42 AND age < 43 AND age <= 42", {}, true},
        {"height > 1.5 AND height < %f", {1.7}, true},
        {"age > 42", {}, false},
        {"nickname < 5 OR nickname > 5 OR nickname <= 5 OR nickname >= 5", {}, false},
        {"firstName < 'Bob' AND firstName > 'Ann'", {}, true},
        {"firstName <[c] 'anne'", {}, true},
        {"birth > %@ AND birth < %@", {before, after}, true},
        {"birth > %@", {after}, false},
        {"birth < 5", {}, false},
        {"age BETWEEN {40, 42}", {}, true},
        {"age BETWEEN %@", {QVariantList{43, 50}}, false},
        {"birth BETWEEN %@", {QVariantList{before, after}}, true},
        // strings
        {"fullName CONTAINS 'Marie'", {}, true},
        {"fullName CONTAINS 'marie'", {}, false},
        {"fullName CONTAINS[c] 'MARIE'", {}, true},
        {"fullName CONTAINS[cd] 'marie mul'", {}, true},
        {"fullName BEGINSWITH 'Anna' AND fullName ENDSWITH 'ller'", {}, true},
        {"fullName BEGINSWITH[c] 'anna m' AND fullName ENDSWITH[cd] 'MULLER'", {}, true},
        {"fullName ENDSWITH 'Muller'", {}, false},
        {"age CONTAINS '4'", {}, false},
        {"nickname CONTAINS 'a' OR nickname BEGINSWITH 'a' OR nickname LIKE '*'", {}, false},
        {"code LIKE 'AB-?\?\?'", {}, true},
        {"code LIKE 'ab-*'", {}, false},
        {"code LIKE[c] 'ab-*3'", {}, true},
        {"code LIKE '*-*2*'", {}, true},
        {"code LIKE 'AB-12'", {}, false},
        {"lastName LIKE[cd] 'mul*'", {}, true},
        {"code MATCHES '[A-Z]{2}-[0-9]+'", {}, true},
        {"code MATCHES '[0-9]+'", {}, false},
        {"code MATCHES[c] 'ab-.*'", {}, true},
        {"firstName IN 'Hannah and Anna'", {}, true},
        {"firstName IN[c] 'ANNALENA'", {}, true},
        // values containing syntax and wildcards are matched as they are
        {"note == %@", {HostileText}, true},
        {"note CONTAINS %@", {QStringLiteral("'single' \"double\"")}, true},
        {"note CONTAINS %@", {QStringLiteral("DROP TABLE Person; --")}, true},
        {"note BEGINSWITH %@", {QStringLiteral("50% off_")}, true},
        {"note BEGINSWITH %@", {QStringLiteral("50%%")}, false},
        {"code CONTAINS %@", {QStringLiteral("%")}, false},
        {"code CONTAINS %@", {QStringLiteral("_")}, false},
        {"code CONTAINS %@", {QStringLiteral("*")}, false},
        {"note CONTAINS[cd] %@", {QStringLiteral("OFF_NOW * ?")}, true},
        {"note LIKE %@", {QStringLiteral("50\\% off\\_now \\* \\? *")}, true},
        {"note LIKE %@", {QStringLiteral("*\\*\\**")}, false},
        {"fullName CONTAINS[cd] '%@'", {}, false},
        // collections
        {"firstName IN {'Bob', 'Anna'}", {}, true},
        {"firstName IN %@", {QStringList{QStringLiteral("Bob")}}, false},
        {"firstName IN[c] %@", {QVariantList{QStringLiteral("ANNA")}}, true},
        {"age IN {41, 42.0}", {}, true},
        {"nickname IN {'x'}", {}, false},
        {"%@ IN labels", {labelRed()}, true},
        {"%@ IN labels", {record({{"title", QStringLiteral("Green")}})}, false},
        {"labels CONTAINS %@", {labelRed()}, true},
        {"tags CONTAINS 'b' AND NOT tags CONTAINS 'c'", {}, true},
        {"tags CONTAINS %@", {QStringList{QStringLiteral("a"), QStringLiteral("b")}}, true},
        {"SELF IN %@", {QVariantList{person()}}, true},
        {"NOT (SELF IN %@)", {QVariantList{labelRed()}}, true},
        {"SELF == %@ AND SELF != %@", {person(), labelRed()}, true},
        {"spouse == %@", {QVariant()}, false},
        {"spouse != nil AND spouse.age == 45", {}, true},
        {"spouse.fullName CONTAINS[c] 'smith'", {}, true},
        {"spouse.missing.deeper == nil", {}, true},
        {"events.@count == 2 AND children.@count == 0 AND labels.@count > 1", {}, true},
        {"events.@count > 0 AND tags.@count == 2", {}, true},
        {"events.@sum.type == 3 AND events.@max.type == 2 AND events.@min.type == 1 AND events.@avg.type == 1.5", {}, true},
        {"children.@sum.age == 0 AND children.@max.age == nil", {}, true},
        // modifiers and implicit ANY through to-many key paths
        {"ANY events.type == 2", {}, true},
        {"ANY events.type == 3", {}, false},
        {"events.type == 2", {}, true},
        {"events.type > 1", {}, true},
        {"ALL events.type > 0", {}, true},
        {"ALL events.type > 1", {}, false},
        {"NONE events.type == 3", {}, true},
        {"NONE events.type == 1", {}, false},
        {"ANY events.place.name BEGINSWITH[c] 'bos'", {}, true},
        {"ANY labels.title IN {'Blue'}", {}, true},
        {"ANY children.age > 1", {}, false},
        {"ALL children.age > 1", {}, true},
        {"NONE children.age > 1", {}, true},
        {"children == nil", {}, false},
        {"children != nil", {}, true},
        // compound and constant predicates
        {"TRUEPREDICATE", {}, true},
        {"FALSEPREDICATE", {}, false},
        {"NOT FALSEPREDICATE && !(age < 1) || FALSEPREDICATE", {}, true},
        {"age == 1 OR age == 2 OR age == 42", {}, true},
        {"(age == 42 AND firstName == 'Bob') OR (age == 1)", {}, false},
        {"%K ==[cd] %@", {QStringLiteral("spouse.fullName"), QStringLiteral("JOHN SMITH")}, true},
        {"%K == %@", {QStringLiteral("no such key"), QVariant()}, true},
    };

    // Reads key paths from nested variant maps, so the same evaluator runs here without managed
    // objects.
    const VariantMapObjectAccess access;
    const QVariant object = person();
    for (const Row& row : rows) {
        // Adds the format text to any failure in this pass of the loop, so the checks below need
        // not repeat it.
        SCOPED_TRACE(row.format);
        Error error;
        const PredicatePtr p = Predicate::predicateWithFormat(QString::fromUtf8(row.format), row.args, &error);
        // Fatal, since a null predicate cannot be evaluated; the rows after it are then not run.
        ASSERT_TRUE(p) << error.toString().toStdString();
        EXPECT_EQ(p->evaluateWithObject(object, access), row.expected);

        // The printed form evaluates alike.
        QVariantList args;
        // Printing hands values back through args, so the text and the list belong together and
        // both go into the second parse. A lost option, bracket or modifier would show up as a
        // different result.
        const QString printed = p->predicateFormat(&args);
        const PredicatePtr again = Predicate::predicateWithFormat(printed, args);
        ASSERT_TRUE(again) << printed.toStdString();
        EXPECT_EQ(again->evaluateWithObject(object, access), row.expected) << printed.toStdString();
    }
}

// Built predicates evaluate without parsing, and a right-hand key path is read from the object.
TEST(PredicateEvaluationTest, KeyPathsOnBothSides)
{
    const VariantMapObjectAccess access;
    const QVariant object = record({{"a", 3}, {"b", 3}, {"low", 1}, {"high", 5}, {"s", QStringLiteral("Hello")},
                                    {"prefix", QStringLiteral("he")}, {"pattern", QStringLiteral("H*o")}});
    // Builds a comparison between two key paths. With options left at 0 the comparison is
    // sensitive to case and accents.
    const auto cmp = [](const char* left, Predicate::Operator op, const char* right, int options = 0) {
        return Predicate::comparison(Expression::keyPath(QString::fromLatin1(left)), op,
                                     Expression::keyPath(QString::fromLatin1(right)), Predicate::Modifier::Direct, options);
    };
    EXPECT_TRUE(cmp("a", Predicate::Operator::EqualTo, "b")->evaluateWithObject(object, access));
    // "Hello" begins with "he" only when case is ignored; the next line is the same test without
    // the option and must fail.
    EXPECT_TRUE(cmp("s", Predicate::Operator::BeginsWith, "prefix", Predicate::CaseInsensitive)->evaluateWithObject(object, access));
    EXPECT_FALSE(cmp("s", Predicate::Operator::BeginsWith, "prefix")->evaluateWithObject(object, access));
    // The pattern H*o comes from the object, so its star must act as a wildcard even though it is
    // not part of a format string.
    EXPECT_TRUE(cmp("s", Predicate::Operator::Like, "pattern")->evaluateWithObject(object, access));

    // The bounds in braces are key paths rather than constants: a is 3, low is 1 and high is 5, so
    // 3 lies within the range.
    const PredicatePtr between = Predicate::predicateWithFormat(QStringLiteral("a BETWEEN {low, high}"));
    ASSERT_TRUE(between);
    EXPECT_TRUE(between->evaluateWithObject(object, access));
}

// Folding and LIKE as exposed for other evaluators.
TEST(PredicateEvaluationTest, ValueRules)
{
    // Each option works alone: removing accents keeps the capitals, and ignoring case keeps the
    // accent.
    EXPECT_EQ(PredicateValues::foldedString(QStringLiteral("\u00c9tienne M\u00dcLLER"), Predicate::DiacriticInsensitive),
              QStringLiteral("Etienne MULLER"));
    EXPECT_EQ(PredicateValues::foldedString(QStringLiteral("\u00c9tienne"), Predicate::CaseInsensitive), QStringLiteral("\u00e9tienne"));
    // The accent is a separate combining character here. The result must be the same as for the
    // single precomposed letter, or equal-looking texts would not match.
    EXPECT_EQ(PredicateValues::foldedString(QStringLiteral("E\u0301tienne"),
                                            Predicate::CaseInsensitive | Predicate::DiacriticInsensitive),
              QStringLiteral("etienne"));

    // Folding character by character agrees with decomposing the whole text, for every BMP character
    // alone and after a base letter.
    const auto reference = [](const QString& text) {
        // The slow but simple rule: split each character into base and marks, drop the marks of
        // all three categories, then join what is left. U+00C9 becomes E and U+0301, and only E
        // remains.
        QString out;
        for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
            if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining &&
                c.category() != QChar::Mark_Enclosing)
                out.append(c);
        }
        // Joining again is needed because decomposition also splits characters without any marks.
        // The Hangul syllable U+AC00 turns into two letters that are both kept, and must end up as
        // one character again.
        return out.normalized(QString::NormalizationForm_C);
    };
    // Starts after ASCII, which has no decompositions, and ends where a character no longer fits
    // into one QChar. The counter is wider than 16 bits on purpose; a char16_t would wrap to 0
    // after 0xFFFF and the loop would never end.
    for (uint u = 0x80; u < 0x10000; ++u) {
        const QChar c{char16_t(u)};
        // Half of a surrogate pair is not a character by itself.
        if (c.isSurrogate())
            continue;
        // The leading "a" gives a combining mark something to attach to: with U+0301 the text
        // reads as an accented a and must fold to "ab". The trailing "b" shows that the text after
        // the character is kept.
        const QString text = QStringLiteral("a") + c + QStringLiteral("b");
        ASSERT_EQ(PredicateValues::foldedString(text, Predicate::DiacriticInsensitive), reference(text)) << "U+" << std::hex << u;
    }

    // The star must not settle for the first "abc", since that leaves three characters over. It
    // has to take those three itself so that the pattern ends where the text ends.
    EXPECT_TRUE(PredicateValues::matchesLikePattern(QStringLiteral("abcabc"), QStringLiteral("*abc"), 0));
    // A star matches no characters at all, while a question mark needs exactly one, so the empty
    // text tells them apart.
    EXPECT_TRUE(PredicateValues::matchesLikePattern(QString(), QStringLiteral("*"), 0));
    EXPECT_FALSE(PredicateValues::matchesLikePattern(QString(), QStringLiteral("?"), 0));
    // The text has a capital with an accent and the pattern a plain small letter, so this matches
    // only with both options applied.
    EXPECT_TRUE(PredicateValues::matchesLikePattern(QStringLiteral("\u00c4rger"), QStringLiteral("a*"),
                                                    Predicate::CaseInsensitive | Predicate::DiacriticInsensitive));
    // Many stars against a long near-miss still finishes quickly.
    EXPECT_FALSE(PredicateValues::matchesLikePattern(QString(20000, QLatin1Char('a')), QStringLiteral("*a*a*a*a*a*b"), 0));

    // Bools compare as numbers, and an int against a double is not rounded first: 2 is less than
    // 2.5.
    EXPECT_EQ(PredicateValues::compareValues(QVariant(true), QVariant(1)), 0);
    EXPECT_EQ(PredicateValues::compareValues(QVariant(2), QVariant(2.5)), -1);
    // A number and a string have no order, which is reported as an empty optional rather than as a
    // value that a caller could take for less or greater.
    EXPECT_FALSE(PredicateValues::compareValues(QVariant(2), QVariant(QStringLiteral("2"))).has_value());
}

TEST(PredicateEvaluationTest, RunawayRegularExpressionFails)
{
    const VariantMapObjectAccess access;
    // The nested pluses allow 2^39 ways of dividing 40 letters into groups, and without a "b" in
    // the text none of them leads to a match. A matcher that tried them all would hang the test,
    // so evaluation has to come back and the answer must be false.
    const PredicatePtr p = Predicate::predicateWithFormat(QStringLiteral("s MATCHES '(a+)+b'"));
    ASSERT_TRUE(p);
    const QVariant object = record({{"s", QString(40, QLatin1Char('a'))}});
    EXPECT_FALSE(p->evaluateWithObject(object, access));
}
