/*
 * Checks small helpers for Soundex codes, cyclic and random list access, Base64 text, dates and
 * the gender icons, mostly by feeding tables of inputs to stateless functions. Two tests work on
 * shared state. The random order test seeds std::rand, and the icon test writes the standard user
 * defaults and depends on the order in which settings change and the colour cache is reset. It
 * puts the standard colours back and removes its symbol setting at the end.
 */
#include "model/Array_NSArrayAdditions.h"
#include "model/Data_NSDataAdditions.h"
#include "model/Date_Additions.h"
#include "model/DateParser.h"
#include "model/Person.h"
#include "model/String_SoundexSupport.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/UserDefaults.h"

#include <QDataStream>
#include <QIODevice>
#include <QLocale>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Decodes UTF-8, as some inputs hold umlauts and an emoji.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A code is the lower-cased first letter and three digits, padded with zeros or cut. In Tymczak, m
// gives 5, the neighbours c and z share one 2, and k after the vowel gives another 2: t522. In
// Pfister the f still counts although P has the same digit, and in Ashcraft the h keeps s and c
// apart, giving a226. Blank input gives an empty code.
TEST(SoundexSupport, Codes)
{
    const char* rows[][2] = {
        {"Robert", "r163"}, {"Rupert", "r163"},  {"Jackson", "j250"}, {"Lee", "l000"},
        {"Pfister", "p123"}, {"Ashcraft", "a226"}, {"A", "a000"},     {"", ""},
        {"  \t\n ", ""},     {" van Dyke", "v532"}, {"Tymczak", "t522"}, {"Ölberg", "ö416"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SoundexSupport::soundexString(s(row[0])), s(row[1])) << row[0];
    EXPECT_TRUE(SoundexSupport::soundsLikeString(s("Robert"), s("Rupert")));
    EXPECT_FALSE(SoundexSupport::soundsLikeString(s("Robert"), s("Rubin")));
    EXPECT_EQ(SoundexSupport::soundexValueForCharacter(QLatin1Char('x')), 2);
    // Characters without a Soundex digit give 0.
    EXPECT_EQ(SoundexSupport::soundexValueForCharacter(QLatin1Char('7')), 0);
}

// For full codes the rows fit a weight of 0.4 for the first letter and 0.2 for each digit that
// agrees at its own position. r163 against r613 shares the letter and only the last digit, so it
// scores 0.6.
TEST(SoundexSupport, GradedComparison)
{
    struct Row
    {
        const char* a;
        const char* b;
        float expected;
    } rows[] = {
        {"r163", "r163", 1.0f}, {"r163", "x163", 0.6f}, {"r163", "r000", 0.4f}, {"r163", "r100", 0.6f},
        {"r163", "r613", 0.6f}, // positions compare one by one, not as a prefix
        {"r", "r", 0.4f},       {"r1", "r163", 1.0f}, {"", "r163", 0.0f},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(SoundexSupport::relativeCompareToSoundexString(s(row.a), s(row.b)), row.expected, 1e-6)
            << row.a << " / " << row.b;
    EXPECT_NEAR(SoundexSupport::relativeSoundsLikeString(s("Robert"), s("Rubin")), 0.6f, 1e-6); // r163 / r150
}

// Without a mode, matches go wherever they stand. AnchoredSearch strips only the run at the start,
// so the 3 and 4 in 12ab3c4 survive, while BackwardsSearch gives the same result as no mode.
TEST(SoundexSupport, RemovingCharacters)
{
    const auto digits = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    EXPECT_EQ(SoundexSupport::stringByRemovingCharactersInSet(s("12ab3c4"), digits), s("abc"));
    EXPECT_EQ(SoundexSupport::stringByRemovingCharactersInSet(s("12ab3c4"), digits, SoundexSupport::AnchoredSearch),
              s("ab3c4"));
    EXPECT_EQ(SoundexSupport::stringByRemovingCharactersInSet(s("12ab3c4"), digits, SoundexSupport::BackwardsSearch),
              s("abc"));
    // The predicate receives whole code points. This emoji takes two UTF-16 units in a QString, so
    // testing unit by unit would never match it.
    const auto emoji = [](char32_t c) { return c == U'\U0001F600'; };
    EXPECT_EQ(SoundexSupport::stringByRemovingCharactersInSet(s("a\U0001F600b"), emoji), s("ab"));
}

TEST(NSArrayAdditions, CyclicNeighbours)
{
    // The repeated b makes the choice of element visible: searching finds index 1, so its
    // successor is c, while the predecessor of a wraps round to the b at the end.
    const QStringList list{s("a"), s("b"), s("c"), s("b")};
    EXPECT_EQ(NSArrayAdditions::nextObjectForObject(list, s("a")), s("b"));
    EXPECT_EQ(NSArrayAdditions::nextObjectForObject(list, s("b")), s("c")); // first equal element
    // A separately built string with equal text finds the same neighbour, so elements match by
    // value.
    EXPECT_EQ(NSArrayAdditions::nextObjectForObject(list, QString(s("b")) + QString()), s("c"));
    EXPECT_EQ(NSArrayAdditions::nextObjectForObject(QStringList{s("a"), s("z")}, s("z")), s("a"));
    EXPECT_EQ(NSArrayAdditions::previousObjectForObject(list, s("a")), s("b"));
    EXPECT_EQ(NSArrayAdditions::previousObjectForObject(list, s("c")), s("b"));
    // An absent element gives an empty optional, which can't be confused with a neighbour that is
    // an empty string.
    EXPECT_FALSE(NSArrayAdditions::nextObjectForObject(list, s("x")).has_value());
    EXPECT_FALSE(NSArrayAdditions::previousObjectForObject(QStringList(), s("x")).has_value());
}

TEST(NSArrayAdditions, RandomOrderStaysInRange)
{
    for (qsizetype count : {1, 2, 7, 1000}) {
        // The largest random number must map to the last index. Scaling by value / RAND_MAX *
        // count would give count itself here, one past the end.
        EXPECT_EQ(NSArrayAdditions::randomIndex(RAND_MAX, count), count - 1) << count;
        EXPECT_EQ(NSArrayAdditions::randomIndex(0, count), 0) << count;
    }
    // The values 0 to 9 occur twice, so a result of 40 elements shows that duplicates are dropped;
    // the sorted comparison below shows that no value is lost.
    QList<int> list;
    for (int i = 0; i < 50; ++i)
        list.append(i % 40); // ten values twice
    std::srand(7);
    const QList<int> first = NSArrayAdditions::randomSortedArray(list);
    EXPECT_EQ(first.size(), 40);
    EXPECT_EQ(QSet<int>(first.cbegin(), first.cend()).size(), 40);
    QList<int> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    QList<int> expected;
    for (int i = 0; i < 40; ++i)
        expected.append(i);
    EXPECT_EQ(sorted, expected);
    std::srand(7);
    EXPECT_EQ(NSArrayAdditions::randomSortedArray(list), first); // repeatable after srand
    EXPECT_TRUE(NSArrayAdditions::randomSortedArray(QList<int>()).isEmpty());
}

TEST(NSDataAdditions, Encoding)
{
    EXPECT_EQ(NSDataAdditions::base64Encoding(QByteArray("abc")), s("YWJj"));
    EXPECT_EQ(NSDataAdditions::base64Encoding(QByteArray("ab")), s("YWI="));
    EXPECT_EQ(NSDataAdditions::base64Encoding(QByteArray("a")), s("YQ=="));
    EXPECT_EQ(NSDataAdditions::base64Encoding(QByteArray()), QString());

    // As 7 and 256 share no factor, the first 256 entries run through all byte values. Qt's own
    // encoder serves as the reference.
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes.append(char(i * 7));
    const QString plain = NSDataAdditions::base64Encoding(bytes);
    EXPECT_EQ(plain, QString::fromLatin1(bytes.toBase64()));

    struct Row
    {
        // The limit is tested after whole groups of four characters, so 10 gives lines of 12 and 1
        // gives lines of 4.
        unsigned length;
        qsizetype lineChars;
    } rows[] = {{76, 76}, {10, 12}, {4, 4}, {1, 4}};
    for (const Row& row : rows) {
        const QString wrapped = NSDataAdditions::base64EncodingWithLineLength(bytes, row.length);
        const QStringList lines = wrapped.split(QLatin1Char('\n'));
        // The last piece is left out because it may be shorter, or empty after a closing line
        // feed. The 400 characters here end that way at length 4.
        for (qsizetype i = 0; i < lines.size() - 1; ++i)
            EXPECT_EQ(lines.at(i).size(), row.lineChars) << row.length << " line " << i;
        EXPECT_EQ(QString(wrapped).remove(QLatin1Char('\n')), plain);
    }
    // A line feed also follows a last group that fills the line.
    EXPECT_EQ(NSDataAdditions::base64EncodingWithLineLength(QByteArray("abcabc"), 8), s("YWJjYWJj\n"));
}

TEST(NSDataAdditions, Decoding)
{
    // White space is skipped, an unpadded incomplete group gives no bytes, and decoding ends at
    // the padding, so the text after YQ== is ignored.
    const char* rows[][2] = {
        {"YWJj", "abc"}, {"YW\nJj", "abc"}, {" Y W J j ", "abc"}, {"YW", ""},
        {"YW==", "a"},   {"YWI=", "ab"},    {"YWJjYQ==junk", "abca"}, {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(NSDataAdditions::dataWithBase64EncodedString(s(row[0])), QByteArray(row[1])) << row[0];
    EXPECT_TRUE(NSDataAdditions::initWithBase64EncodedString(QString()).isEmpty());
    // One character outside ASCII rejects the whole input, including the complete group before it.
    EXPECT_TRUE(NSDataAdditions::initWithBase64EncodedString(s("YWJjä")).isEmpty()); // not ASCII
    // A single padding sign is enough to release the one byte of YQ.
    EXPECT_EQ(NSDataAdditions::initWithBase64EncodedString(s("YQ=")), QByteArray("a"));
}

TEST(DateAdditions, PartsAndDifferences)
{
    const QDateTime date(QDate(1900, 5, 12), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(DateAdditions::day(date), 12);
    EXPECT_EQ(DateAdditions::month(date), 5);
    EXPECT_EQ(DateAdditions::yearOfCommonEra(date), 1900);
    EXPECT_EQ(DateAdditions::dateWithYear(1900), QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC));

    // Years before the common era are negative and there is no year 0, so -1 is the year right
    // before 1.
    const QDateTime bc = DateParser::dateFromString(s("BC 500"));
    EXPECT_EQ(DateAdditions::yearOfCommonEra(bc), -500);
    EXPECT_EQ(DateAdditions::yearOfCommonEra(DateAdditions::dateWithYear(-500)), -500);
    EXPECT_EQ(DateAdditions::yearOfCommonEra(DateAdditions::dateWithYear(-1)), -1);

    // The estimate counts years of 365 days: 730 / 365 is exactly 2.0, where 365.25 would fall
    // just short.
    EXPECT_DOUBLE_EQ(DateAdditions::estimatedYearsAfterDate(date, date.addDays(730)), 2.0);
    EXPECT_DOUBLE_EQ(DateAdditions::estimatedYearsAfterDate(date.addDays(730), date), -2.0);

    const QDateTime later(QDate(1930, 8, 22), QTime(12, 0), Qt::UTC); // 30 years, 3 months, 10 days
    // Remaining months count as twelfths and remaining days as 1/365 each: 30 + 0.25 + 0.0274 is
    // about 30.277. Swapping the dates only changes the sign.
    EXPECT_DOUBLE_EQ(DateAdditions::yearsAfterDate(date, later), 30 + 3 / 12.0 + 10 / 365.0);
    EXPECT_DOUBLE_EQ(DateAdditions::yearsAfterDate(later, date), -(30 + 3 / 12.0 + 10 / 365.0));
}

// Blue minus red over the opaque pixels.
qint64 colourBalance(const QImage& image)
{
    // A pure blue pixel adds 255, a pure red one takes 255 away and a grey one adds nothing. The
    // sign thus tells the tint whatever the size of the icon.
    qint64 balance = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                balance += qBlue(image.pixel(x, y)) - qRed(image.pixel(x, y));
    return balance;
}

// The settings' stored form of a colour.
QByteArray archivedColor(const QColor& color)
{
    // The fixed stream version keeps the bytes independent of the default of the Qt in use.
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << color;
    return data;
}

TEST(GenderIcon, ColouredSymbolCachedUntilSettingsChange)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Starts from the standard colours, so that stored colours from elsewhere can't turn the
    // balance checks round.
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
    CommonColorsHelper::resetColorCache();
    defaults.setInteger(1, s("genderSymbols"));

    const QImage man = Person::genderIconForGender(false);
    ASSERT_FALSE(man.isNull());
    // Copies of a QImage share their cacheKey, while a redrawn image gets a new one. Equal keys
    // therefore prove that the cached icon was returned.
    EXPECT_EQ(Person::genderIconForGender(false).cacheKey(), man.cacheKey());
    EXPECT_GT(colourBalance(man), 0); // the standard man's colour is blue-ish

    const QImage woman = Person::genderIconForGender(true);
    ASSERT_FALSE(woman.isNull());
    EXPECT_NE(woman.cacheKey(), man.cacheKey());
    EXPECT_LT(colourBalance(woman), 0);
    EXPECT_EQ(Person::genderColorForGender(true), CommonColorsHelper::womanColor());

    // A changed colour shows once the colour cache has been reset.
    defaults.setObject(archivedColor(QColor(Qt::red)), s("manColor"));
    // The stored colour is already red, but the old icon must stay until the reset.
    EXPECT_EQ(Person::genderIconForGender(false).cacheKey(), man.cacheKey());
    CommonColorsHelper::resetColorCache();
    const QImage redMan = Person::genderIconForGender(false);
    EXPECT_NE(redMan.cacheKey(), man.cacheKey());
    EXPECT_LT(colourBalance(redMan), 0);
    // Needed before the next part: with the red still stored, the other icon style would fail its
    // blue check.
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
    CommonColorsHelper::resetColorCache();

    defaults.setInteger(0, s("genderSymbols"));
    const QImage blob = Person::genderIconForGender(false);
    ASSERT_FALSE(blob.isNull());
    EXPECT_NE(blob.cacheKey(), redMan.cacheKey());
    EXPECT_GT(colourBalance(blob), 0);

    // No reset precedes this check, so a change of genderSymbols takes effect by itself; 2 means
    // no icon at all.
    defaults.setInteger(2, s("genderSymbols"));
    EXPECT_TRUE(Person::genderIconForGender(false).isNull());
    defaults.removeObjectForKey(s("genderSymbols"));
}

} // namespace
