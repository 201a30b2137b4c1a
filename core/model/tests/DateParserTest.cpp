/*
 * Checks DateParser's reading and writing of date texts against fixed expectations, mostly as
 * tables of text and expected moment. The fixture gives its tests the en_US locale, the English
 * string table and the standard pattern list, because locale, language, patterns and caches are
 * shared by the whole process and many tests change them. Texts then run through dateFromString,
 * and the results are compared with moments at noon UTC or rendered back through stringFromDate.
 * Further tests cover the caches, length limits, reformatting, span texts and parsing from two
 * threads. The last test compares two ways of choosing formatters inside DateParserPrivate, so its
 * switch has to be left on afterwards.
 */
#include "model/DateParser.h"
#include "model/DateParser_p.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QLocale>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <thread>

namespace {

// The parser places a date without a time at 12:00 UTC, so an expected moment has to be built the
// same way. Midnight or local time would make the comparisons fail.
QDateTime noon(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC);
}

// Gives setDateFormats the shape it stores: a list of maps, each holding one pattern under
// formatString. standardDateFormats returns the same shape, which lets the two be compared
// directly.
QVariantList patterns(std::initializer_list<const char*> list)
{
    QVariantList result;
    for (const char* p : list)
        result.append(QVariantMap{{QStringLiteral("formatString"), QString::fromLatin1(p)}});
    return result;
}

// One question and its answer. A row that ends in {} expects an invalid QDateTime, and since two
// invalid values compare equal, failures and successes go through the same EXPECT_EQ.
struct ParseRow
{
    const char* text;
    // True accepts only patterns that name day, month and year, so "1900" gives no date here while
    // "12.01.1900" still does.
    bool onlyFull;
    QDateTime expected; // invalid: no date
};

// Each row from an empty cache.
void expectParses(std::span<const ParseRow> rows)
{
    // The same text can stand in a table with both values of onlyFull, as "1900" does. Without the
    // reset, a row could be answered from what an earlier row left in the cache instead of by a
    // parse.
    for (const ParseRow& row : rows) {
        DateParser::resetDateCache();
        EXPECT_EQ(DateParser::dateFromString(QString::fromUtf8(row.text), row.onlyFull), row.expected)
            << row.text << (row.onlyFull ? " (full only)" : "");
    }
}

class DateParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The locale comes before the formats because the standard list opens with the system
        // pattern of the current locale: M/d/yyyy here, dd.MM.yyyy under de_DE.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        StringTables::setCurrentLanguage(QStringLiteral("en"));
        DateParser::setStandardDateFormats();
    }
    void TearDown() override
    {
        // Tests switch to German or French, to other languages and to their own patterns.
        // Restoring in the same order as SetUp keeps that from reaching code that runs after the
        // fixture.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        StringTables::setCurrentLanguage(QStringLiteral("en"));
        DateParser::setStandardDateFormats();
    }
};

TEST_F(DateParserTest, ParsesTextsWithPrefixesAndPatterns)
{
    const QDateTime nineteenHundred = noon(1900, 1, 1);
    // A range stands for the middle of its two ends. From 1 Jan 1900 to 1 Jan 1910 are 3652 days,
    // half is 1826, so the midpoint is 1 Jan 1905 at noon. The full-date range further down uses
    // the same 1826 days.
    const QDateTime midpoint = nineteenHundred.addMSecs(nineteenHundred.msecsTo(noon(1910, 1, 1)) / 2);
    // Missing parts become the first: "05.1900" is 1 May and "1900" is 1 January. Slashes read
    // month first and dots day first, so "1/12/1900" is 12 January while "3.4.1920" is 3 April. A
    // range word with a single date gives that date, but one unreadable end spoils the whole
    // range, and with onlyFull both ends must be full. Days that don't exist, such as 31 February,
    // and trailing letters give no date.
    const ParseRow rows[] = {
        {"", false, {}},
        {"   \t ", false, {}},
        {"ABT", false, {}},
        {"abt 12 jan 1900", false, noon(1900, 1, 12)},
        {"12 JANUARY 1900", false, noon(1900, 1, 12)},
        {"January 12, 1900", false, noon(1900, 1, 12)},
        {"1/12/1900", false, noon(1900, 1, 12)},
        {"1900", false, nineteenHundred},
        {"05.1900", false, noon(1900, 5, 1)},
        {"MAR 1900", false, noon(1900, 3, 1)},
        {"1900", true, {}},
        {"12.01.1900", true, noon(1900, 1, 12)},
        {"  ~1900 ", false, nineteenHundred},
        {"BEF 1900", false, nineteenHundred},
        {"BEFORE 1900", false, nineteenHundred},
        {"EST. 1900", false, nineteenHundred},
        {"um 1900", false, nineteenHundred},
        {"PRIOR TO 1900", false, nineteenHundred},
        {"BET 1900", false, nineteenHundred},
        {"BET 1900 AND 1910", false, midpoint},
        {"FROM 1900 TO 1910", false, midpoint},
        {"FROM 1900 AND 1910", false, midpoint},
        {"bet 1900 and 1910", false, midpoint},
        {"BET. 1900 AND 1910", false, {}},
        {"BETWEEN 1900 AND 1910", false, {}},
        {"BET 1900 AND XYZ", false, {}},
        {"FROM 1900 TO 1910", true, {}},
        {"FROM 12.01.1900 TO 12.01.1910", true, noon(1900, 1, 12).addDays(1826)},
        {"12.01.1900X", false, {}},
        {"31.02.1900", false, {}},
        {"3 MAR 2009", false, noon(2009, 3, 3)},
        {"3.4.1920", false, noon(1920, 4, 3)},
        {"5 MAY 1900", true, noon(1900, 5, 5)},
        {"500 BC", false, {}},
        {"1401/8", false, {}},
    };
    expectParses(rows);
}

// Julian/Gregorian dual years count as the later year; the second year must follow the first.
TEST_F(DateParserTest, DualYearsReadAsTheLaterYear)
{
    const QDateTime jan1700 = noon(1700, 1, 1);
    // The part after the slash may be shortened to its last digits, but it has to be the first
    // year plus one, also across a decade or century: 1709/0 is 1710 and 1699/00 is 1700. 1716/18,
    // 1708/8 and 1725/2 therefore fail. Prefixes, ranges and the onlyFull rule work as for plain
    // years, so "1716/17" is still no full date.
    const ParseRow rows[] = {
        {"1716/17", false, noon(1717, 1, 1)},
        {"16 JAN 1725/26", false, noon(1726, 1, 16)},
        {"16 jan 1725/26", true, noon(1726, 1, 16)},
        {"MAR 1749/50", false, noon(1750, 3, 1)},
        {"12 MAR 1637/1638", false, noon(1638, 3, 12)},
        {"1637/1639", false, {}},
        {"ABT 8 JAN 1699/00", false, noon(1700, 1, 8)},
        {"BET 1716/17 AND 1718", false, noon(1717, 1, 1).addMSecs(noon(1717, 1, 1).msecsTo(noon(1718, 1, 1)) / 2)},
        {"FROM JAN 1699/00 TO FEB 1699/00", false, jan1700.addMSecs(jan1700.msecsTo(noon(1700, 2, 1)) / 2)},
        {"1716/17", true, {}},
        {"1701/99", false, {}},
        {"1716/18", false, {}},
        {"16 JAN 1725/2", false, {}},
        {"1725/26X", false, {}},
        {"1708/9", false, noon(1709, 1, 1)},
        {"5 MAR 1708/9", true, noon(1709, 3, 5)},
        {"ABT 1709/0", false, noon(1710, 1, 1)},
        {"1708/8", false, {}},
    };
    expectParses(rows);
    // Written with a dual year or without, a date names the same pattern: no second format.
    QString dual;
    QString plain;
    // ASSERT rather than EXPECT: if either text failed to parse, comparing the two reported
    // patterns would say nothing.
    ASSERT_TRUE(DateParser::dateFromString(QStringLiteral("16 JAN 1725/26"), true, &dual).isValid());
    ASSERT_TRUE(DateParser::dateFromString(QStringLiteral("3 MAR 1750"), true, &plain).isValid());
    EXPECT_EQ(dual, plain);
    // Sorting puts it between its neighbours.
    const QDateTime before = DateParser::dateFromString(QStringLiteral("20 DEC 1725"));
    const QDateTime after = DateParser::dateFromString(QStringLiteral("1 FEB 1726"));
    const QDateTime between = DateParser::dateFromString(QStringLiteral("16 JAN 1725/26"));
    // Read as 1725, the January date would land eleven months before 20 December 1725. Only the
    // later year, 1726, puts it between the two neighbours.
    EXPECT_LT(before, between);
    EXPECT_LT(between, after);
}

// Names a day by its running number, which spares the table from converting a year before Christ
// into the Gregorian calendar. "44 B.C." without month or day stands for 1 January of that Julian
// year.
QDateTime noonOfJulianDay(qint64 julianDay)
{
    return QDateTime(QDate::fromJulianDay(julianDay), QTime(12, 0), Qt::UTC);
}

// Dates of other calendars, as GEDCOM 5.5.1 and GEDCOM 7 name them, give their day (shown here in
// the Gregorian calendar); a calendar no day can be found in gives none.
TEST_F(DateParserTest, OtherCalendarsGiveTheirDay)
{
    // The Julian calendar lags by 10 days until the end of February 1700 and by 11 after it, since
    // only the Julian 1700 has a 29 February. So 5 March 1749 becomes 16 March, 1 January 1700
    // becomes 11 January and 1 January 1710 becomes 12 January.
    const QDateTime julian1749 = noon(1749, 3, 16);
    const QDateTime julian1700 = noon(1700, 1, 11);
    const QDateTime julian1710 = noon(1710, 1, 12);
    // A calendar may be named in the @#D...@ form or by a bare word, in either case of letters,
    // and after a prefix such as ABT or INT. Each end of a range names its own. Months and month
    // lengths are those of the named calendar: a Hebrew date with MAR fails, as do 30 TVT and a
    // sixth COMP day in year 4. A calendar name without a date gives none either.
    const ParseRow rows[] = {
        {"@#DJULIAN@ 5 MAR 1749", false, julian1749},
        {"@#djulian@ 5 mar 1749", false, julian1749},
        {"JULIAN 5 MAR 1749", false, julian1749},
        {"ABT @#DJULIAN@ 5 MAR 1749", false, julian1749},
        {"INT @#DJULIAN@ 5 MAR 1749 (Lady Day eve)", false, julian1749},
        {"@#DJULIAN@ 20 MAR 1677/78", false, noon(1678, 3, 30)},
        {"@#DJULIAN@ 29 FEB 1700", false, noon(1700, 3, 11)},
        {"@#DJULIAN@ 30 FEB 1700", false, {}},
        {"@#DJULIAN@ 1700", false, julian1700},
        {"BET @#DJULIAN@ 1700 AND @#DJULIAN@ 1710", false, julian1700.addMSecs(julian1700.msecsTo(julian1710) / 2)},
        {"@#DJULIAN@ 44 B.C.", false, noonOfJulianDay(1705353)},
        {"@#DHEBREW@ 1 TSH 5785", false, noon(2024, 10, 3)},
        {"@#DHEBREW@ 14 ADR 5784", false, noon(2024, 2, 23)}, // leap year: the first Adar
        {"@#DHEBREW@ 14 ADS 5784", false, noon(2024, 3, 24)},
        {"@#DHEBREW@ 14 ADR 5785", false, noon(2025, 3, 14)}, // common year: the only Adar
        {"HEBREW NSN 5784", false, noon(2024, 4, 9)},
        {"@#DHEBREW@ 30 TVT 5785", false, {}},
        {"@#DHEBREW@ 5 MAR 1749", false, {}},
        {"@#DFRENCH R@ 1 VEND 1", false, noon(1792, 9, 22)},
        {"@#DFRENCH R@ 18 BRUM 8", false, noon(1799, 11, 9)},
        {"FRENCH_R 9 THER 2", false, noon(1794, 7, 27)},
        {"@#DFRENCH R@ 6 COMP 3", false, noon(1795, 9, 22)}, // year III had a sixth extra day
        {"@#DFRENCH R@ 6 COMP 4", false, {}},
        {"@#DFRENCH R@ 31 BRUM 8", false, {}},
        {"@#DGREGORIAN@ 31 DEC 1997", false, noon(1997, 12, 31)},
        {"GREGORIAN 31 DEC 1997", false, noon(1997, 12, 31)},
        {"@#DROMAN@ 28", false, {}},
        {"@#DUNKNOWN@ 1900", false, {}},
        {"_MYCAL 1900", false, {}},
        {"ROMAN 28", false, {}},
        {"@#DJULIAN@", false, {}},
        // Never full: nothing rewrites them in a pattern of the Gregorian calendar.
        {"@#DJULIAN@ 5 MAR 1749", true, {}},
        {"@#DGREGORIAN@ 31 DEC 1997", true, {}},
    };
    expectParses(rows);
    // The same day as a Julian date the formatters read before the calendar reform.
    DateParser::resetDateCache();
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("@#DJULIAN@ 12 APR 1302")),
              DateParser::dateFromString(QStringLiteral("12 APR 1302")));
    // The reform went straight from 4 October to 15 October 1582, so these two texts are one day
    // apart although their day numbers differ by eleven.
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("@#DJULIAN@ 4 OCT 1582")).addDays(1),
              DateParser::dateFromString(QStringLiteral("15 OCT 1582")));
    // A full question after the general one (answered from the cache) stays no.
    EXPECT_TRUE(DateParser::dateFromString(QStringLiteral("@#DGREGORIAN@ 1 JAN 1800")).isValid());
    EXPECT_FALSE(DateParser::isFullDate(QStringLiteral("@#DGREGORIAN@ 1 JAN 1800")));
    QString used;
    // With onlyFull false, the out-pointer gets a pattern for a date of another calendar too, even
    // though such a date never counts as full.
    EXPECT_TRUE(DateParser::dateFromString(QStringLiteral("@#DHEBREW@ 1 SHV 4"), false, &used).isValid());
    EXPECT_EQ(used, QStringLiteral("dd MMM yyyy"));
}

TEST_F(DateParserTest, ThreeDigitYearsParse)
{
    // Early years keep their calendar (Julian before 1582), so compare through the parser's own rendering.
    const QDateTime parsed = DateParser::dateFromString(QStringLiteral("12 MAR 850"));
    // Stops here on failure, because stringFromDate gives a null string for an invalid moment and
    // the next comparison would only hide the cause.
    ASSERT_TRUE(parsed.isValid());
    // yyyy pads to four digits, hence 0850. Comparing with noon(850, 3, 12) would not work, as
    // QDate counts that day in the Gregorian calendar.
    EXPECT_EQ(DateParser::stringFromDate(parsed, QStringLiteral("dd.MM.yyyy")), QStringLiteral("12.03.0850"));
}

TEST_F(DateParserTest, ThreePartRangeTakesMidpointOfMidpointAndLast)
{
    const qint64 a = noon(1900, 1, 1).toMSecsSinceEpoch();
    const qint64 b = noon(1910, 1, 1).toMSecsSinceEpoch();
    const qint64 c = noon(1920, 1, 1).toMSecsSinceEpoch();
    // The parts are folded from the left, not averaged. 1900 and 1910 meet on 1 Jan 1905, and that
    // day and 1 Jan 1920 meet 2739 days later, on 2 July 1912. The arithmetic runs in double and
    // is cut to whole milliseconds at the end, so that the comparison can be exact.
    const double first = a + (b - a) / 2.0;
    const QDateTime expected = QDateTime::fromMSecsSinceEpoch(qint64(first + (c - first) / 2), Qt::UTC);
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("BET 1900 AND 1910 AND 1920")), expected);
}

TEST_F(DateParserTest, BCPrefixMeansTheEraBeforeChrist)
{
    const QDateTime bc500 = DateParser::dateFromString(QStringLiteral("BC 500"));
    ASSERT_TRUE(bc500.isValid());
    // Fixes the language of the era text. G is rendered in the words of the locale passed in, and
    // the expectations below contain "BC".
    const QLocale us(QStringLiteral("en_US"));
    EXPECT_EQ(DateParser::stringFromDate(bc500, QStringLiteral("dd.MM.yyyy G HH:mm"), us),
              QStringLiteral("01.01.0500 BC 12:00"));
    const QDateTime bc1 = DateParser::dateFromString(QStringLiteral("B.C. 12.03.1"));
    EXPECT_EQ(DateParser::stringFromDate(bc1, QStringLiteral("dd.MM.y G"), us), QStringLiteral("12.03.1 BC"));
    // Older dates sort first; 1 BC lies directly before AD 1.
    const QDateTime bc100 = DateParser::dateFromString(QStringLiteral("BC 100"));
    const QDateTime ad1 = DateParser::dateFromString(QStringLiteral("0001"));
    EXPECT_LT(bc500, bc100);
    EXPECT_LT(bc100, ad1);
    // 1 BC is a leap year in the Julian calendar, so its first day lies 366 days before the first
    // day of AD 1; no year zero comes between. The qint64 keeps the product of about 31.6 thousand
    // million milliseconds from overflowing an int.
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("BC 1")).msecsTo(ad1), qint64(366) * 24 * 3600 * 1000);
    // Each part of a range has its own BC.
    const QDateTime range = DateParser::dateFromString(QStringLiteral("BET BC 200 AND B.C. 101"));
    EXPECT_EQ(DateParser::stringFromDate(range, QStringLiteral("y G"), us), QStringLiteral("151 BC")); // 200 BC and 101 BC meet in the middle of 151 BC
}

// GEDCOM's own forms: an end of a span alone, an interpreted date with the text it was read from,
// and the era written after the date.
TEST_F(DateParserTest, GedcomSpanEndsInterpretedDatesAndEraAfterTheDate)
{
    // TO normally joins the two ends of a range. Standing first, with one date behind it, it is
    // passed over like a prefix.
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("TO 31 DEC 1997")), noon(1997, 12, 31));
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("INT 31 DEC 1997 (a test)")), noon(1997, 12, 31));
    const QLocale us(QStringLiteral("en_US"));
    const QDateTime bc = DateParser::dateFromString(QStringLiteral("5 AUG 1100 B.C."));
    ASSERT_TRUE(bc.isValid());
    EXPECT_EQ(DateParser::stringFromDate(bc, QStringLiteral("dd.MM.y G"), us), QStringLiteral("05.08.1100 BC"));
    // The era may stand before or after the date, and both spellings must give the same moment.
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("1100 B.C.")), DateParser::dateFromString(QStringLiteral("BC 1100")));
    // A phrase alone is no date, nor is a word.
    EXPECT_FALSE(DateParser::dateFromString(QStringLiteral("(a test)")).isValid());
    // Begins with the month abbreviation DEC, so it shows that a matching start is not enough: the
    // whole text has to be a date.
    EXPECT_FALSE(DateParser::dateFromString(QStringLiteral("DECEASED")).isValid());
}

TEST_F(DateParserTest, ReportsTheMatchingPattern)
{
    QString used;
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("12 JAN 1900"), false, &used), noon(1900, 1, 12));
    // In the standard list dd MMMM yyyy stands before dd MMM yyyy. The pattern reported is the one
    // that really read the text, so the abbreviation JAN leads to the second.
    EXPECT_EQ(used, QStringLiteral("dd MMM yyyy"));
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("12.01.1900"), false, &used), noon(1900, 1, 12));
    EXPECT_EQ(used, QStringLiteral("dd.MM.yyyy"));
    // A prefix doesn't make a date less full; what counts is the pattern that reads the rest.
    EXPECT_TRUE(DateParser::isFullDate(QStringLiteral("ABT 12.01.1900")));
    EXPECT_FALSE(DateParser::isFullDate(QStringLiteral("01.1900")));
}

TEST_F(DateParserTest, FullDateQuestionsAreAnsweredFromTheFirstParse)
{
    DateParser::resetDateCache();
    // Read once by the general parse, then asked for its full pattern: same moment, same pattern.
    ASSERT_EQ(DateParser::dateFromString(QStringLiteral("ABT 12 JAN 1900")), noon(1900, 1, 12));
    QString used;
    // The general parse above has already read this text. Asking for a full date now must give the
    // same moment and still name the pattern, which a remembered moment alone could not do.
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("ABT 12 JAN 1900"), true, &used), noon(1900, 1, 12));
    EXPECT_EQ(used, QStringLiteral("dd MMM yyyy"));
    // Read by a partial pattern: the full question still finds no full date.
    ASSERT_TRUE(DateParser::dateFromString(QStringLiteral("01.1900")).isValid());
    // Still holds the pattern of the previous success. It is emptied so that the check below
    // proves that a failed question names no pattern.
    used.clear();
    EXPECT_FALSE(DateParser::dateFromString(QStringLiteral("01.1900"), true, &used).isValid());
    EXPECT_TRUE(used.isEmpty());
    // Now the other order: the full question comes first, with nothing remembered about the text.
    DateParser::resetDateCache();
    used.clear();
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("12.01.1900"), true, &used), noon(1900, 1, 12));
    EXPECT_EQ(used, QStringLiteral("dd.MM.yyyy"));
}

TEST_F(DateParserTest, PrefixLookup)
{
    // Starts as true so that the check for false proves the function writes the flag for ordinary
    // prefixes as well.
    bool bc = true;
    // BEF is a prefix too, and the longer BEFORE has to win. Otherwise "ORE 1900" would be left
    // over and could not be read as a date.
    EXPECT_EQ(DateParser::getPrefixFromDateString(QStringLiteral("BEFORE 1900"), &bc), QStringLiteral("BEFORE"));
    EXPECT_FALSE(bc);
    EXPECT_EQ(DateParser::getPrefixFromDateString(QStringLiteral("B.C. 5"), &bc), QStringLiteral("B.C."));
    EXPECT_TRUE(bc);
    // The prefix comes back as it is written in the text, and this lookup minds the case: "ca." is
    // found, while "Ca." gives a null string.
    EXPECT_EQ(DateParser::getPrefixFromDateString(QStringLiteral("ca. 1900")), QStringLiteral("ca."));
    EXPECT_TRUE(DateParser::getPrefixFromDateString(QStringLiteral("Ca. 1900")).isNull());
    EXPECT_TRUE(DateParser::getPrefixFromDateString(QString()).isNull());
    EXPECT_TRUE(DateParser::isDateRangePrefix(QStringLiteral("BET")));
    EXPECT_TRUE(DateParser::isDateRangePrefix(QStringLiteral("FROM")));
    // Agrees with the first table, where "BET. 1900 AND 1910" gives no date: the dotted form opens
    // no range.
    EXPECT_FALSE(DateParser::isDateRangePrefix(QStringLiteral("BET.")));
}

TEST_F(DateParserTest, CachesSuccessesAndFailures)
{
    DateParser::resetDateCache();
    // A no to the full question must not mark the text as unparsable, or the general question two
    // lines below would wrongly fail for a text that the pattern yyyy reads.
    EXPECT_FALSE(DateParser::dateFromString(QStringLiteral("1900"), true).isValid());
    EXPECT_FALSE(DateParser::isDateKnownAsUnparseable(QStringLiteral("1900"))); // only all-pattern failures count
    EXPECT_TRUE(DateParser::dateFromString(QStringLiteral("1900")).isValid());

    EXPECT_FALSE(DateParser::dateFromString(QStringLiteral("garbage")).isValid());
    EXPECT_TRUE(DateParser::isDateKnownAsUnparseable(QStringLiteral("garbage")));
    // The failing end makes the whole range fail, and the failure is remembered under the complete
    // text.
    EXPECT_FALSE(DateParser::dateFromString(QStringLiteral("BET 1 AND X")).isValid());
    EXPECT_TRUE(DateParser::isDateKnownAsUnparseable(QStringLiteral("BET 1 AND X")));

    // A cached moment is answered as it is and never overwritten.
    const QDateTime planted = noon(2000, 2, 2);
    // Plants a moment that no parse of "1901" would give. An answer of 2 February 2000 can then
    // come only from the cache, and the second call shows that the first entry stays.
    DateParser::setDateToCache(planted, QStringLiteral("1901"));
    DateParser::setDateToCache(noon(2001, 1, 1), QStringLiteral("1901"));
    EXPECT_EQ(DateParser::dateForDateStringFromCache(QStringLiteral("1901")), planted);
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("1901")), planted);
    // With an out-pointer the cache is bypassed.
    QString used;
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("1901"), false, &used), noon(1901, 1, 1));

    DateParser::resetDateCache();
    EXPECT_FALSE(DateParser::isDateKnownAsUnparseable(QStringLiteral("garbage")));
    // Had the reset cleared only the failures, the planted moment would still be answered here.
    // The year 1901 shows that the cached moments are gone as well.
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("1901")), noon(1901, 1, 1));
}

TEST_F(DateParserTest, NoFullDateIsRememberedUntilThePatternsChange)
{
    // yyyyMM reads "190101" as January 1901 and names no day, so the text has a date but no full
    // date.
    DateParser::setDateFormats(patterns({"yyyyMM"}));
    const QString text = QStringLiteral("190101");
    ASSERT_TRUE(DateParser::dateFromString(text).isValid());
    for (int ask = 0; ask < 2; ++ask) { // the second answer comes from what the first one left behind
        QString used;
        EXPECT_FALSE(DateParser::dateFromString(text, true, &used).isValid());
        EXPECT_TRUE(used.isEmpty());
    }
    // The answer for the bare text must also hold behind a prefix. The same text is asked again at
    // the end, when the new pattern has to turn both answers around.
    EXPECT_FALSE(DateParser::isFullDate(QStringLiteral("ABT ") + text));
    EXPECT_TRUE(DateParser::dateFromString(text).isValid());

    // New patterns without the cache emptied (the formatters of a further locale come that way).
    UserDefaults::standardUserDefaults().setObject(patterns({"yyyyMM", "yyMMdd"}),
                                                   coreDataPackageController_DateFormatUserDefaultsKey);
    // Storing patterns in the defaults does not by itself change the formatters in use; they are
    // built anew here. A remembered "no full date" belongs to the old patterns and must not
    // outlive this call.
    DateParser::rebuildDateFormatters();
    QString used;
    EXPECT_TRUE(DateParser::dateFromString(text, true, &used).isValid());
    // yyMMdd reads the same six digits as year 19, month 01, day 01. yyyyMM stands first in the
    // list, but it has no day and is passed over for a full question.
    EXPECT_EQ(used, QStringLiteral("yyMMdd"));
    EXPECT_TRUE(DateParser::isFullDate(QStringLiteral("ABT ") + text));
}

TEST_F(DateParserTest, HostileTextsAreUnparsableAtOnce)
{
    DateParser::resetDateCache();
    const QDateTime nineteenHundred = noon(1900, 1, 1);
    // Range words without a range strip one after the other.
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("BET BET BET 1900")), nineteenHundred);
    // The outer BET finds no range of its own and is dropped; the inner one still takes 1900 AND
    // 1910 as its two ends.
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("BET BET 1900 AND 1910")),
              nineteenHundred.addMSecs(nineteenHundred.msecsTo(noon(1910, 1, 1)) / 2));
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("FROM BET ABT 1900")), nineteenHundred);

    // The date of a 51 KB hostile file: once a stack overflow, and seconds and gigabytes before that.
    QString repeated;
    for (int i = 0; i < 17000; ++i)
        repeated += QStringLiteral("BET ");
    repeated += QStringLiteral("1900");
    EXPECT_FALSE(DateParser::dateFromString(repeated).isValid());
    // Calls the range parser directly, because the bound on hostile input has to hold there as
    // well and not only at the entrance through dateFromString.
    EXPECT_FALSE(DateParser::parseDateRangeFromString(repeated, false, nullptr, QStringLiteral("BET")).isValid());
    EXPECT_FALSE(DateParser::isDateKnownAsUnparseable(repeated)); // never kept

    // The longest text still read, and one character more.
    const QString longest = QString(DateParser::MaximumDateTextLength - 4, u' ') + QStringLiteral("1900");
    EXPECT_EQ(DateParser::dateFromString(longest), nineteenHundred);
    // The length counts before blanks are trimmed. Without its blanks this text is just "1900",
    // yet one blank over the limit makes it unreadable.
    EXPECT_FALSE(DateParser::dateFromString(u' ' + longest).isValid());

    // Texts known not to parse are remembered up to a bound.
    DateParser::resetDateCache();
    // Fills the store exactly to its limit, so that the next entry is the first that finds no
    // room.
    for (size_t i = 0; i < DateParser::MaximumUnparsableCacheEntries; ++i)
        DateParser::setKnownUnparsableDate(QStringLiteral("garbage %1").arg(i));
    EXPECT_TRUE(DateParser::isDateKnownAsUnparseable(QStringLiteral("garbage 0")));
    DateParser::setKnownUnparsableDate(QStringLiteral("one more"));
    // The new text is kept and the earliest gives way. Code that uses this store may therefore not
    // rely on a failure being remembered for good.
    EXPECT_FALSE(DateParser::isDateKnownAsUnparseable(QStringLiteral("garbage 0")));
    EXPECT_TRUE(DateParser::isDateKnownAsUnparseable(QStringLiteral("one more")));
    // Leaves no store filled to its limit behind for the tests that follow.
    DateParser::resetDateCache();
}

TEST_F(DateParserTest, UserPatternsAndTwoDigitYears)
{
    DateParser::setDateFormats(patterns({"dd.MM.yy", "yyyy-MM-dd"}));
    // Read as AD 5, not 1905 or 2005.
    EXPECT_EQ(DateParser::stringFromDate(DateParser::dateFromString(QStringLiteral("12.01.05")),
                                         QStringLiteral("dd.MM.yyyy G")),
              QStringLiteral("12.01.0005 AD"));
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("1900-01-12")), noon(1900, 1, 12));
    // The user's patterns replace the standard ones instead of adding to them, so a month name
    // can't be read any more.
    EXPECT_FALSE(DateParser::dateFromString(QStringLiteral("12 JAN 1900")).isValid());
    ASSERT_EQ(DateParser::allDateFormatters().size(), 2); // en_US is the current locale: no second set
    // Both patterns name day, month and year, so both count as full and the partial list stays
    // empty.
    EXPECT_EQ(DateParser::fullDateFormatters().size(), 2);
    EXPECT_TRUE(DateParser::partialDateFormatters().isEmpty());
}

TEST_F(DateParserTest, GermanLocaleReadsGermanAndEnglishMonthNames)
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(DateParser::standardSystemDateFormat(), QStringLiteral("dd.MM.yyyy"));
    // Needed after the change of locale: the list and the formatters set up before it still belong
    // to en_US.
    DateParser::setStandardDateFormats();
    const QVariantList standard = DateParser::standardDateFormats();
    EXPECT_EQ(standard.first().toMap().value(QStringLiteral("formatString")).toString(), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(standard.size(), 14); // the system pattern equals entry 2, which is left out

    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("12 märz 1900")), noon(1900, 3, 12));
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("12 MARCH 1900")), noon(1900, 3, 12));
    EXPECT_EQ(DateParser::dateFromString(QStringLiteral("VOR 12.03.1900")), noon(1900, 3, 12));
    const QList<DateParser::DateFormatterInfo> all = DateParser::allDateFormatters();
    // 14 patterns for de_DE and the same 14 for en_US. The second set is what reads "12 MARCH
    // 1900" under a German locale; the current locale's formatters come first.
    ASSERT_EQ(all.size(), 28);
    EXPECT_EQ(all.first().localeName, QStringLiteral("de_DE"));
    EXPECT_EQ(all.last().localeName, QStringLiteral("en_US"));
    EXPECT_EQ(DateParser::stringFromDate(noon(1900, 3, 12), QStringLiteral("d. MMMM yyyy")),
              QStringLiteral("12. März 1900"));
}

TEST_F(DateParserTest, StandardListInUSEnglish)
{
    EXPECT_EQ(DateParser::standardSystemDateFormat(), QStringLiteral("M/d/yyyy"));
    QStringList list;
    for (const QVariant& entry : DateParser::standardDateFormats())
        list.append(entry.toMap().value(QStringLiteral("formatString")).toString());
    // The order matters, because patterns are tried from the front and the first to read a text
    // decides. 15 entries here, one more than under de_DE, since M/d/yyyy repeats none of the
    // fixed ones.
    EXPECT_EQ(list.join(QLatin1Char('|')),
              QStringLiteral("M/d/yyyy|dd.MM.yyyy|dd MM yyyy|MM.yyyy|MM/dd/yyyy|MM yyyy|MMM yyyy|MM/yyyy|yyyy|"
                             "dd MMMM yyyy|dd MMM yyyy|MMM dd yyyy|MMMM dd, yyyy|MMM dd, yyyy|dd. MM yyyy"));
    QVariantList formats;
    DateParser::addDateFormatAvoidingDuplicates(QStringLiteral("yyyy"), formats);
    DateParser::addDateFormatAvoidingDuplicates(QStringLiteral("yyyy"), formats);
    // An empty pattern is dropped like a repeated one, so the list holds a single entry after
    // three calls.
    DateParser::addDateFormatAvoidingDuplicates(QString(), formats);
    EXPECT_EQ(formats.size(), 1);
    EXPECT_TRUE(DateParser::isFullDateFormat(QStringLiteral("d.M.y")));
    // Letter case counts in patterns: only a small d names the day of the month, so D.M.y is not
    // full.
    EXPECT_FALSE(DateParser::isFullDateFormat(QStringLiteral("D.M.y")));
}

TEST_F(DateParserTest, SetsStandardFormatsOnlyWhenAbsent)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // A list that is already stored must survive the call below, even if it is shorter than the
    // standard one.
    DateParser::setDateFormats(patterns({"yyyy"}));
    DateParser::setStandardDateFormatsIfNecessary();
    EXPECT_EQ(DateParser::dateFormats(), patterns({"yyyy"}));
    // With the key gone nothing is stored, and only then does the same call write the standard
    // list.
    defaults.removeObjectForKey(coreDataPackageController_DateFormatUserDefaultsKey);
    DateParser::setStandardDateFormatsIfNecessary();
    EXPECT_EQ(DateParser::dateFormats(), DateParser::standardDateFormats());
}

TEST_F(DateParserTest, Reformatting)
{
    // The pattern that reformatDateStringToDefaultFormat writes for full dates. The test sets it
    // itself so as not to depend on a value stored earlier.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("dd.MM.yyyy"), QStringLiteral("dateFormatForDatePicker"));
    EXPECT_EQ(DateParser::reformatDateString(QStringLiteral("1900"), QStringLiteral("dd.MM.yyyy")),
              QStringLiteral("01.01.1900"));
    // The prefix is lost: the text is parsed to a moment and written anew from that moment alone.
    // A caller who wants to keep ABT has to put it back.
    EXPECT_EQ(DateParser::reformatDateString(QStringLiteral("ABT 1900"), QStringLiteral("yyyy")), QStringLiteral("1900"));
    EXPECT_EQ(DateParser::reformatDateString(QStringLiteral("12 JAN 1900"), QStringLiteral("MMMM d, yyyy")),
              QStringLiteral("January 12, 1900"));
    EXPECT_EQ(DateParser::reformatDateString(QStringLiteral("not a date"), QStringLiteral("yyyy")),
              QStringLiteral("not a date"));
    EXPECT_EQ(DateParser::reformatDateStringToDefaultFormat(QStringLiteral("12 JAN 1900")), QStringLiteral("12.01.1900"));
    // A date without a day comes out as its year only. The full pattern would have invented a
    // first day, as reformatDateString does for "1900" above.
    EXPECT_EQ(DateParser::reformatDateStringToDefaultFormat(QStringLiteral("JAN 1900")), QStringLiteral("1900"));
    EXPECT_EQ(DateParser::reformatDateStringToDefaultFormat(QStringLiteral("soon")), QStringLiteral("soon"));
    EXPECT_TRUE(DateParser::stringFromDate(QDateTime(), QStringLiteral("yyyy")).isNull());
    EXPECT_EQ(DateParser::stringFromDate(noon(1900, 3, 12), QStringLiteral("MMMM"), QLocale(QStringLiteral("de_DE"))),
              QStringLiteral("März"));
}

// A distance in seconds and its wording in both languages, so that one row checks the choice of
// unit and of singular or plural twice.
struct SpanRow
{
    qint64 seconds;
    const char* english;
    const char* german;
};

TEST_F(DateParserTest, SpanTexts)
{
    // Halves round up: 90 seconds are 2 minutes and 36 hours are 2 days. The longer spans fit
    // months of 30 days and years of twelve such months: 45 / 30 = 1.5 gives 2 months, and 900 /
    // 360 = 2.5 gives 3 years, where 365 days would give 2. A later date that lies before the
    // earlier one reads as now.
    const SpanRow rows[] = {
        {-600, "now", "jetzt"},
        {29, "now", "jetzt"},
        {30, "1 minutes", "1 Minuten"}, // exactly half a minute falls to the N-form
        {60, "one minute", "eine Minute"},
        {90, "2 minutes", "2 Minuten"},
        {100 * 60, "2 hours", "2 Stunden"},
        {3600, "one hour", "eine Stunde"},
        {30 * 3600, "one day", "ein Tag"},
        {36 * 3600, "2 days", "2 Tage"},
        {45 * 86400, "2 months", "2 Monate"},
        {300 * 86400, "10 months", "10 Monate"},
        {450 * 86400, "one year", "ein Jahr"},
        {900 * 86400, "3 years", "3 Jahre"},
    };
    const QDateTime start = noon(2020, 1, 1);
    for (const SpanRow& row : rows) {
        const QDateTime later = start.addSecs(row.seconds);
        // The wording follows the current language at the moment of the call, so it is switched
        // before each of the two questions.
        StringTables::setCurrentLanguage(QStringLiteral("en"));
        EXPECT_EQ(DateParser::localizedStringForDateSpanBetweenEarlierDate(start, later),
                  QString::fromUtf8(row.english)) << row.seconds;
        StringTables::setCurrentLanguage(QStringLiteral("de"));
        EXPECT_EQ(DateParser::localizedStringForDateSpanBetweenEarlierDate(start, later),
                  QString::fromUtf8(row.german)) << row.seconds;
    }
}

TEST_F(DateParserTest, ParsesFromSeveralThreadsAtOnce)
{
    DateParser::resetDateCache();
    const QStringList texts{QStringLiteral("12 JAN 1900"), QStringLiteral("BET 1900 AND 1910"), QStringLiteral("xyz"),
                            QStringLiteral("05.1900"), QStringLiteral("BC 44")};
    // Answers found on one thread serve as the measure. They include the invalid result for "xyz",
    // so remembered failures are compared too.
    QList<QDateTime> expected;
    for (const QString& t : texts)
        expected.append(DateParser::dateFromString(t));
    // Counted by both threads. The expectation itself is checked once, on the main thread, after
    // both have ended.
    std::atomic<int> mismatches{0};
    auto work = [&] {
        for (int round = 0; round < 300; ++round) {
            // Each thread empties the caches in rounds 0, 50, 100 and so on up to 250, six times
            // in all, while the other may be reading or filling them. Without this, nearly all
            // rounds would only read the cache.
            if (round % 50 == 0)
                DateParser::resetDateCache();
            for (qsizetype i = 0; i < texts.size(); ++i) {
                if (DateParser::dateFromString(texts.at(i)) != expected.at(i))
                    ++mismatches;
            }
        }
    };
    std::thread a(work), b(work);
    // Both joins come before the count is read and before texts, expected and mismatches go out of
    // scope, since the threads use them by reference.
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace

// Formatters that cannot read a text's letters (or need letters it lacks) are skipped; every text
// must get the same answer, pattern included, as when every formatter is asked.
TEST_F(DateParserTest, SkippingFormattersThatCannotReadTheTextChangesNoResult)
{
    // An empty format list stands for the standard list of the case's own locale, built later in
    // the loop.
    struct Case
    {
        const char* locale;
        QVariantList formats;
    };
    // The array is filled while en_US is still the current locale, so standardDateFormats() gives
    // the English list here. Called for de_DE at this point, it would give the English one as
    // well; that is why the entry is left empty.
    const Case cases[] = {
        {"en_US", DateParser::standardDateFormats()},
        {"de_DE", {}},
        {"fr_FR", patterns({"dd 'de' MMMM yyyy", "yyyy-MM-dd", "EEE dd MMM yyyy", "G yyyy", "d. MMMM yyyy", "MMMyyyy",
                            "dd/MM/yy", "yyyy'年'M'月'd'日'", "QQQ yyyy", "ddMMyyyy", "yyyyE"})},
    };
    // Besides plain dates there are texts at the border between digits and letters: 1E3 and NAN,
    // which can pass for numbers, digits of another script, month names the locale may not know,
    // and letters stuck to digits. There a wrong guess about what a formatter can read would show.
    const char* const texts[] = {
        "12 JAN 1750", "1750", "JAN 1750", "12.01.1750", "12 01 1750", "01.1750", "01/12/1750", "01 1750",
        "01/1750", "12 JANUARY 1750", "JANUARY 12, 1750", "JAN 12 1750", "JAN 12, 1750", "12. 01 1750",
        "3 MAR 2009", "850", "12 MÄRZ 1900", "12. MÄRZ 1900", "12 DE JANVIER 1750", "1750-01-12", "LUN 12 JANV. 1750",
        "AD 1750", "AP. J.-C. 1750", "JANV.1750", "12/01/50", "1750年1月12日", "T1 1750", "12011750", "1750E",
        "1E3", "1750 E", "E", "NAN", "∞", "١٧٥٠", "12 JAN", "JANUARY", "31 FEB 1750", "0 JAN 1750", "  ", "12-JAN-1750",
        "12 JAN. 1750", "ABT", "12.JAN.1750", "MAI 1750", "12 MAY 1750",
    };
    for (const Case& c : cases) {
        // The locale has to be set before the formats, because the formatters are built for the
        // locale that is current then.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        if (c.formats.isEmpty())
            DateParser::setStandardDateFormats();
        else
            DateParser::setDateFormats(c.formats);
        for (const char* raw : texts) {
            for (const bool onlyFull : {false, true}) {
                for (const bool bc : {false, true}) {
                    const QString text = QString::fromUtf8(raw);
                    double skipping = 0, asking = 0;
                    QString skippingPattern, askingPattern;
                    DateParserPrivate::setShapeFilterEnabled(true);
                    const bool skipped = DateParserPrivate::matchWholeText(text, onlyFull, bc, &skipping, &skippingPattern);
                    DateParserPrivate::setShapeFilterEnabled(false);
                    const bool asked = DateParserPrivate::matchWholeText(text, onlyFull, bc, &asking, &askingPattern);
                    // The switch is shared by the process, so the filter goes back on before the
                    // results are checked, and no later code runs without it.
                    DateParserPrivate::setShapeFilterEnabled(true);
                    EXPECT_EQ(skipped, asked) << c.locale << " " << raw << " " << askingPattern.toStdString();
                    // If both ways fail, the moments and patterns mean nothing. If only one fails,
                    // the check above has already reported it.
                    if (skipped && asked) {
                        // Compared exactly: skipping may only leave out formatters that would have
                        // failed, so the same formatter answers both times and gives the same
                        // number.
                        EXPECT_EQ(skipping, asking) << c.locale << " " << raw;
                        EXPECT_EQ(skippingPattern, askingPattern) << c.locale << " " << raw;
                    }
                }
            }
        }
    }
    // The shapes themselves, for the patterns an import meets most.
    EXPECT_FALSE(DateParserPrivate::patternShape(QStringLiteral("dd.MM.yyyy")).readsLetters);
    // A month name can't be read from digits alone, so this formatter is skipped for a text
    // without letters. The one above, dd.MM.yyyy, is the opposite case and is skipped for a text
    // that has them.
    EXPECT_TRUE(DateParserPrivate::patternShape(QStringLiteral("dd MMM yyyy")).needsLetters);
    // Quoted letters may be read but are not demanded. Such a pattern is tried with and without
    // letters in the text, since treating 'de' as required could lose a match.
    EXPECT_TRUE(DateParserPrivate::patternShape(QStringLiteral("dd 'de' MM yyyy")).readsLetters);
    EXPECT_FALSE(DateParserPrivate::patternShape(QStringLiteral("dd 'de' MM yyyy")).needsLetters);
}
