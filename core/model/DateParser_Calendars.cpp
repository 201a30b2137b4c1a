/*
 * Turns dates written in the Julian, Hebrew and French republican calendars into moments.
 * takeCalendar splits the calendar's name from the text, and matchCalendarDate reads the remaining
 * words into DateParts, converts them to a Julian day number by the rules of that calendar and
 * asks localMidnight for the milliseconds. The day number is the common currency: a further
 * calendar needs a month table and a conversion to it. The two ICU calendars are kept one per
 * thread, so nothing here takes a lock.
 */
#include "model/DateParser.h"
#include "model/DateParser_p.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <array>
#include <memory>

using namespace DateParserPrivate;

namespace {

// GEDCOM's month codes of each calendar, in the calendar's order.
constexpr std::array<const char16_t*, 12> kJulianMonths{u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN",
                                                         u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};
constexpr std::array<const char16_t*, 13> kHebrewMonths{u"TSH", u"CSH", u"KSL", u"TVT", u"SHV", u"ADR", u"ADS",
                                                         u"NSN", u"IYR", u"SVN", u"TMZ", u"AAV", u"ELL"};
// COMP is the 13th entry and stands for the extra days after the twelve months of 30 days;
// frenchCalendarDay gives month 13 its own length.
constexpr std::array<const char16_t*, 13> kFrenchMonths{u"VEND", u"BRUM", u"FRIM", u"NIVO", u"PLUV", u"VENT", u"GERM",
                                                         u"FLOR", u"PRAI", u"MESS", u"THER", u"FRUC", u"COMP"};

// The numbers as written, not yet checked against the length of the month; that is left to the
// conversions, which read a missing month or day as the first.
struct DateParts
{
    int day = 0;   // 0: not given
    int month = 0; // 1-based; 0: not given
    int year = 0;
};

// Takes plain ASCII digits only, so a sign or any other character fails. The limit of digits (2 or
// 4 here) also keeps the sum well inside int, and `value` stays untouched on failure.
bool readNumber(QStringView word, int maximumDigits, int* value)
{
    if (word.isEmpty() || word.size() > maximumDigits)
        return false;
    int result = 0;
    for (const QChar c : word) {
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c.unicode() - u'0');
    }
    *value = result;
    return true;
}

// "1749", "1749/50", "1749/1750", "1749/0": the year, the later one of a dual year.
bool readYear(QStringView word, bool dualYears, int* year)
{
    const qsizetype slash = word.indexOf(u'/');
    // Without a slash the year is 1 to 9999; a year zero is refused.
    if (slash < 0)
        return readNumber(word, 4, year) && *year > 0;
    int first = 0;
    int second = 0;
    const QStringView tail = word.mid(slash + 1);
    // A dual year needs a first year of at least 100 and a tail of one, two or four digits; an
    // empty tail already fails in readNumber.
    if (!dualYears || !readNumber(word.left(slash), 4, &first) || first < 100 || !readNumber(tail, 4, &second)
        || tail.size() == 3)
        return false;
    int modulus = 1;
    for (qsizetype i = 0; i < tail.size(); ++i)
        modulus *= 10;
    // The tail must be the end of the following year. "1749/50" has two tail digits, so modulus is
    // 100 and 1750 % 100 = 50 fits, giving 1750; "1699/00" gives 1700, while "1749/51" is refused.
    if ((first + 1) % modulus != second)
        return false;
    *year = first + 1;
    return true;
}

// GEDCOM's order: "[[day] month] year".
template <size_t N>
bool readParts(const QString& text, const std::array<const char16_t*, N>& months, bool dualYears, DateParts* parts,
               QString* pattern)
{
    const QList<QStringView> words = QStringView(text).split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > 3 || !readYear(words.last(), dualYears, &parts->year))
        return false;
    if (words.size() >= 2) {
        // The month stands just before the year whether or not a day comes first. Codes are
        // compared case-sensitively and in full.
        const QStringView code = words.at(words.size() - 2);
        for (size_t i = 0; i < N; ++i) {
            if (code == QStringView(months[i]))
                parts->month = int(i) + 1;
        }
        if (parts->month == 0)
            return false;
    }
    // A written day 0 has to fail here, because 0 in DateParts means that no day was given and
    // would be read as the 1st.
    if (words.size() == 3 && (!readNumber(words.first(), 2, &parts->day) || parts->day == 0))
        return false;
    *pattern = words.size() == 3 ? QStringLiteral("dd MMM yyyy")
             : words.size() == 2 ? QStringLiteral("MMM yyyy")
                                 : QStringLiteral("yyyy");
    return true;
}

// Rounds down where C++ rounds towards zero: -1 / 4 is 0, but this gives -1. Years far before
// Christ make the dividend negative, and the day count would be off by one there without it.
qint64 floorDivide(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Julian day number of a day of the Julian calendar; `year` counts astronomically (1 BC is 0).
bool julianCalendarDay(int year, DateParts p, qint64* julianDay)
{
    const int month = p.month == 0 ? 1 : p.month;
    const int day = p.day == 0 ? 1 : p.day;
    static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Every fourth year is a leap year with no exception for centuries, so 29 FEB 1700 is
    // accepted. Year 0 (1 BC) is one too.
    const bool leap = floorDivide(year, 4) * 4 == year;
    if (day > kLengths[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the year's end. For 5 MAR 1749: a = 0, y = 6549, m = 0, so 5 + 0 + 2390385 + 1637 - 32083
    // = 2359944.
    const qint64 a = (14 - month) / 12;
    const qint64 y = qint64(year) + 4800 - a;
    const qint64 m = month + 12 * a - 3;
    *julianDay = day + (153 * m + 2) / 5 + 365 * y + floorDivide(y, 4) - 32083;
    return true;
}

// Through ICU's Hebrew calendar. GEDCOM's ADR is the only Adar of a common year and the first of
// a leap year; ADS is the second (read as the Adar of a common year).
bool hebrewCalendarDay(DateParts p, qint64* julianDay)
{
    thread_local std::unique_ptr<icu::Calendar> hebrew;
    UErrorCode status = U_ZERO_ERROR;
    if (!hebrew) {
        // createInstance takes ownership of the zone it is given, hence the clone of ICU's shared
        // GMT object.
        hebrew.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale("en@calendar=hebrew"), status));
        if (U_FAILURE(status) || !hebrew) {
            hebrew.reset();
            return false;
        }
        // A strict calendar reports a day its month lacks as an error in get() below, instead of
        // rolling over into the next month.
        hebrew->setLenient(false);
    }
    // Seven years in each cycle of 19 are leap years. Year 3 gives 22 % 19 = 3 and is one; year 4
    // gives 29 % 19 = 10 and is not, so its ADR moves from index 5 to 6.
    const bool leap = (7 * qint64(p.year) + 1) % 19 < 7;
    int month = p.month == 0 ? 0 : p.month - 1; // ICU: Tishri 0, Adar I 5, Adar 6, Elul 12
    if (!leap && month == 5)
        month = 6;
    // The calendar is reused, so fields of the previous date must go before new ones are set.
    hebrew->clear();
    hebrew->set(UCAL_YEAR, p.year);
    hebrew->set(UCAL_MONTH, month);
    hebrew->set(UCAL_DATE, p.day == 0 ? 1 : p.day);
    const int32_t day = hebrew->get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status))
        return false;
    *julianDay = day;
    return true;
}

// The republic's calendar as it was kept (years III, VII and XI have a sixth extra day), its
// four-year rhythm carried on past year XIV.
bool frenchCalendarDay(DateParts p, qint64* julianDay)
{
    const int month = p.month == 0 ? 1 : p.month;
    const int day = p.day == 0 ? 1 : p.day;
    // The sixth day fits the division below: year * 1461 / 4 is 1095 for year 3 and 1461 for year
    // 4, 366 days apart, while years 1 and 2 differ by 365. The first day of year 1 is 365 + 0 + 1
    // + 2375474 = 2375840.
    const int lastDay = month < 13 ? 30 : (p.year % 4 == 3 ? 6 : 5);
    if (day > lastDay)
        return false;
    *julianDay = qint64(p.year) * 1461 / 4 + (month - 1) * 30 + day + 2375474;
    return true;
}

// Local midnight of a Julian day number, as the formatters give a day they read.
bool localMidnight(qint64 julianDay, double* msecs)
{
    thread_local std::unique_ptr<icu::GregorianCalendar> gregorian;
    UErrorCode status = U_ZERO_ERROR;
    if (!gregorian) {
        gregorian = std::make_unique<icu::GregorianCalendar>(status);
        if (U_FAILURE(status)) {
            gregorian.reset();
            return false;
        }
    }
    if (julianDay < 0 || julianDay > 5373484) // ICU's range: before 4713 BC or after AD 9999
        return false;
    gregorian->clear();
    // With all other fields cleared the time of day is 00:00 in the calendar's zone, ICU's default
    // when this thread built it.
    gregorian->set(UCAL_JULIAN_DAY, int32_t(julianDay));
    const UDate time = gregorian->getTime(status);
    if (U_FAILURE(status))
        return false;
    *msecs = time;
    return true;
}

} // namespace

namespace DateParserPrivate {

// `rest` is written exactly when the result is not None, so on None the caller must go on with its
// own text. "@#DFRENCH R@ 1 VEND 3" gives French and "1 VEND 3".
DateCalendar takeCalendar(const QString& text, QString* rest)
{
    if (text.isEmpty())
        return DateCalendar::None;
    const QChar first = text.front();
    if (first == u'@') {
        if (!text.startsWith(QLatin1String("@#D")))
            return DateCalendar::None;
        const qsizetype end = text.indexOf(u'@', 3);
        if (end < 0)
            return DateCalendar::None;
        const QStringView name = QStringView(text).mid(3, end - 3).trimmed();
        *rest = text.mid(end + 1).trimmed();
        if (name == u"GREGORIAN")
            return DateCalendar::Gregorian;
        if (name == u"JULIAN")
            return DateCalendar::Julian;
        if (name == u"HEBREW")
            return DateCalendar::Hebrew;
        if (name == u"FRENCH R" || name == u"FRENCH")
            return DateCalendar::French;
        // A calendar was named but is not known here. That differs from None, and
        // matchCalendarDate refuses it.
        return DateCalendar::Other;
    }
    // GEDCOM 7 names the calendar by a word; calendars of other programs begin with "_".
    if (first != u'G' && first != u'J' && first != u'H' && first != u'F' && first != u'_')
        return DateCalendar::None;
    const qsizetype space = text.indexOf(u' ');
    if (space <= 0)
        return DateCalendar::None;
    const QStringView word = QStringView(text).left(space);
    // The whole word has to match, so "JULY 1900" passes the first-letter test above but still
    // ends as None.
    DateCalendar calendar = DateCalendar::None;
    if (word == u"GREGORIAN")
        calendar = DateCalendar::Gregorian;
    else if (word == u"JULIAN")
        calendar = DateCalendar::Julian;
    else if (word == u"HEBREW")
        calendar = DateCalendar::Hebrew;
    else if (word == u"FRENCH_R")
        calendar = DateCalendar::French;
    else if (first == u'_' && word.size() > 1)
        calendar = DateCalendar::Other;
    if (calendar != DateCalendar::None)
        *rest = text.mid(space + 1).trimmed();
    return calendar;
}

// `msecs` is written only on success, but `pattern` may already be filled when the day turns out
// not to exist; use it only after true.
bool matchCalendarDate(DateCalendar calendar, const QString& text, bool bc, double* msecs, QString* pattern)
{
    DateParts parts;
    qint64 julianDay = 0;
    switch (calendar) {
    // Before Christ the year becomes astronomical: 500 BC is 1 - 500 = -499. The other two
    // calendars refuse `bc`.
    case DateCalendar::Julian:
        // Dual years are a Julian custom: the year began in March in many places.
        if (!readParts(text, kJulianMonths, true, &parts, pattern)
            || !julianCalendarDay(bc ? 1 - parts.year : parts.year, parts, &julianDay))
            return false;
        break;
    case DateCalendar::Hebrew:
        if (bc || !readParts(text, kHebrewMonths, false, &parts, pattern) || !hebrewCalendarDay(parts, &julianDay))
            return false;
        break;
    case DateCalendar::French:
        if (bc || !readParts(text, kFrenchMonths, false, &parts, pattern) || !frenchCalendarDay(parts, &julianDay))
            return false;
        break;
    default:
        return false;
    }
    return localMidnight(julianDay, msecs);
}

} // namespace DateParserPrivate
