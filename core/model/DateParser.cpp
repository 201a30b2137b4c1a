/*
 * Turns the free-form date texts of family records into moments that can be sorted and compared,
 * and writes moments back as text. Parsing strips prefixes, sends ranges to a helper that parses
 * the parts through the same entry point, then handles era and calendar before matching patterns.
 * Results and failures are cached by text, with failures kept apart for the strict question (full
 * dates) and the lax one. The pattern list lives in the user defaults, and replacing it through
 * setDateFormats also clears the caches. Reformatting asks the strict question first and falls
 * back to the lax one.
 */
#include "model/DateParser.h"
#include "model/DateParser_p.h"

#include "foundation/UserDefaults.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>

#include <algorithm>
#include <map>

using namespace DateParserPrivate;

namespace {

// Twelve hours in milliseconds (43,200 s x 1000). Added once to each freshly parsed single date;
// ranges are computed from parts that already include it.
constexpr qint64 kNoonMSecs = 43200 * 1000;

const QStringList& datePrefixes()
{
    // Order matters: the first prefix the text starts with wins ("BEFORE" before "BEF").
    static const QStringList prefixes{
        QStringLiteral("BC"),     QStringLiteral("B.C."), QStringLiteral("~"),      QStringLiteral("FROM"),
        QStringLiteral("ABOUT"),  QStringLiteral("AFTER"), QStringLiteral("BEFORE"), QStringLiteral("AD"),
        QStringLiteral("CAL."),   QStringLiteral("CAL"),  QStringLiteral("CA."),    QStringLiteral("CA"),
        QStringLiteral("ABT."),   QStringLiteral("ABT"),  QStringLiteral("INT."),   QStringLiteral("INT"),
        QStringLiteral("EST."),   QStringLiteral("EST"),  QStringLiteral("BEF."),   QStringLiteral("BEF"),
        QStringLiteral("AFT."),   QStringLiteral("AFT"),  QStringLiteral("ca."),    QStringLiteral("BET."),
        QStringLiteral("BET"),    QStringLiteral("UM"),   QStringLiteral("NACH"),   QStringLiteral("VOR"),
        QStringLiteral("BY"),     QStringLiteral("PRE"),  QStringLiteral("PRIOR TO"), QStringLiteral("TO"),
    };
    return prefixes;
}

// Each entry must also stand in datePrefixes(), since only a prefix found there is looked up here.
const QSet<QString>& bcDatePrefixes()
{
    static const QSet<QString> prefixes{QStringLiteral("BC"), QStringLiteral("B.C.")};
    return prefixes;
}

// The spaces belong to the separators: without them "TO" would be found inside "OCTOBER". Matching
// is case-sensitive, so callers upper-case the text first.
const QStringList& fromToDatesSeperators()
{
    static const QStringList separators{QStringLiteral(" AND "), QStringLiteral(" TO ")};
    return separators;
}

// The cast drops any fraction of a millisecond, which halving a range can produce.
QDateTime momentFromMSecs(double msecs)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
}

// One output formatter per locale; the pattern is set on every call.
struct OutputFormatters
{
    // Guards both the map and the formatters in it, because applying a pattern changes a formatter
    // that other calls share.
    QMutex mutex;
    std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> byLocale;
};

OutputFormatters& outputFormatters()
{
    static OutputFormatters f;
    return f;
}

// A year written both ways around the old new-year day in March ("1716/17", "16 JAN 1725/26",
// "1708/9", and in full, "1815/1816"): the text with the later year, the one of today's count, or
// a null text. The second year must follow the first.
QString withLaterOfDualYear(const QString& text)
{
    // The first year needs three or four digits and a space or the text's start before it, so
    // "01/1900" is not taken for a dual year. A three-digit second year never matches.
    static const QRegularExpression dual(QStringLiteral("(?:^|\\s)(\\d{3,4})/(\\d|\\d\\d|\\d{4})$"));
    const QRegularExpressionMatch match = dual.match(text);
    if (!match.hasMatch())
        return {};
    const int year = match.capturedView(1).toInt();
    const QStringView second = match.capturedView(2);
    // Compares only as many digits as were written: for "1716/17", 1717 % 100 = 17; for "1708/9",
    // 1709 % 10 = 9. At a century's turn "1699/00" also works, as 1700 % 100 = 0.
    const int modulus = second.size() == 1 ? 10 : second.size() == 2 ? 100 : 10000;
    if ((year + 1) % modulus != second.toInt())
        return {};
    // Whatever precedes the year is kept: "16 JAN 1725/26" becomes "16 JAN 1726".
    return text.left(match.capturedStart(1)) + QString::number(year + 1);
}

} // namespace

QDateTime DateParser::dateFromString(const QString& text)
{
    return dateFromString(text, false, nullptr);
}

QDateTime DateParser::dateFromString(const QString& text, bool onlyParseFullDates)
{
    return dateFromString(text, onlyParseFullDates, nullptr);
}

// An invalid QDateTime means the text could not be read. With `onlyParseFullDates`, texts that
// parse only without day or month fail as well. For a freshly parsed range, `usedDateFormat` ends
// up with the pattern of the last part.
QDateTime DateParser::dateFromString(const QString& text, bool onlyParseFullDates, QString* usedDateFormat)
{
    if (text.isEmpty() || text.size() > MaximumDateTextLength)
        return {};
    // Known not to parse, or parsed before (the cache is bypassed for the stricter questions).
    if (onlyParseFullDates) {
        // A hit and a valid date are separate answers: `known` is returned as it is, so a
        // remembered failure ends the call here too.
        if (QDateTime known; DateParserPrivate::lookUpFullDate(text, &known, usedDateFormat))
            return known;
    } else {
        if (QDateTime known; DateParserPrivate::lookUpCache(text, !usedDateFormat, &known))
            return known;
        if (QDateTime known; usedDateFormat && DateParserPrivate::lookUpFullPattern(text, &known, usedDateFormat))
            return known;
    }

    // Failures are stored under the caller's original text, not the stripped rest. The two records
    // must stay apart: a bare year fails the strict question but can still answer the lax one.
    const auto unparsable = [&]() {
        if (onlyParseFullDates)
            DateParserPrivate::setKnownNoFullDate(text);
        else
            setKnownUnparsableDate(text);
        return QDateTime();
    };
    // Prefixes are stripped one after the other: a range word with no range after it ("BET 1900")
    // leaves a date of its own, which may begin with a prefix again.
    bool isBC = false;
    QString rest = text.trimmed().toUpper();
    // "BET ABT 1900" takes two rounds: BET is a range prefix without a separator after it, so the
    // loop goes on, strips ABT and stops with "1900". Every further round follows the removal of a
    // prefix, so the loop ends.
    for (;;) {
        if (rest.isEmpty())
            return unparsable();
        // Each call resets `isBC`. The flag survives because a BC prefix is not a range prefix, so
        // the loop breaks before another call could clear it.
        const QString prefix = getPrefixFromDateString(rest, &isBC);
        if (prefix.isNull())
            break;
        rest = rest.mid(prefix.size()).trimmed();
        if (rest.isEmpty())
            return unparsable();
        // An interpreted date gives the text it was read from in parentheses after it.
        if (prefix.startsWith(QLatin1String("INT")) && rest.endsWith(u')')) {
            // Cuts at the first parenthesis, so "INT 1900 (ABOUT THEN)" leaves "1900". A rest that
            // begins with the parenthesis stays whole, as cutting it would leave nothing.
            const qsizetype open = rest.indexOf(u'(');
            if (open > 0)
                rest = rest.left(open).trimmed();
        }
        if (!isDateRangePrefix(prefix))
            break;
        const bool isRange = std::any_of(fromToDatesSeperators().cbegin(), fromToDatesSeperators().cend(),
                                         [&](const QString& separator) { return rest.contains(separator); });
        if (isRange) {
            const QDateTime range = parseDateRangeFromString(rest, onlyParseFullDates, usedDateFormat, prefix);
            // The range helper records a failed range only for the lax question, so the strict
            // failure is noted here.
            if (!range.isValid() && onlyParseFullDates)
                DateParserPrivate::setKnownNoFullDate(text);
            return range;
        }
    }

    // GEDCOM writes the era after the date ("5 AUG 1100 B.C.").
    if (const QLatin1StringView era(" B.C."); rest.size() > era.size() && rest.endsWith(era)) {
        // Must come after the prefix loop, which would otherwise reset the flag. The size check
        // above ensures that something remains besides the era.
        rest = rest.chopped(era.size()).trimmed();
        isBC = true;
    }
    double msecs = 0;
    QString pattern;
    // A date in a named calendar sorts and compares by its day, but is never one of the user's
    // full dates: rewritten in one of their patterns it would lose its calendar.
    QString calendarDate;
    const DateCalendar calendar = takeCalendar(rest, &calendarDate);
    if (calendar != DateCalendar::None) {
        if (onlyParseFullDates || calendar == DateCalendar::Other || calendarDate.isEmpty())
            return unparsable();
        rest = calendarDate;
    }
    // A date explicitly marked Gregorian goes through the same patterns as an unmarked one; other
    // supported calendars have their own matcher.
    if (calendar != DateCalendar::None && calendar != DateCalendar::Gregorian) {
        if (!matchCalendarDate(calendar, rest, isBC, &msecs, &pattern))
            return unparsable();
    } else if (!matchWholeText(rest, onlyParseFullDates, isBC, &msecs, &pattern)) {
        // The dual-year reading is tried only once the text has failed as written, so a pattern
        // that accepts the slash form takes precedence.
        const QString later = withLaterOfDualYear(rest);
        if (later.isNull() || !matchWholeText(later, onlyParseFullDates, isBC, &msecs, &pattern))
            return unparsable();
    }
    const QDateTime result = momentFromMSecs(msecs).addMSecs(kNoonMSecs);
    if (usedDateFormat)
        *usedDateFormat = pattern;
    setDateToCache(result, text);
    // Strict and lax parses both feed this cache, but a pattern lacking day, month or year is left
    // out.
    if (calendar == DateCalendar::None && isFullDateFormat(pattern))
        DateParserPrivate::setFullPatternToCache(text, pattern);
    return result;
}

// A range counts as full too, provided each of its parts is a full date.
bool DateParser::isFullDate(const QString& text)
{
    return dateFromString(text, true).isValid();
}

// Returns a null string when nothing matches. The comparison is case-sensitive and needs no space
// after the prefix: "ABT1900" gives "ABT". `isBC` is reset even for an empty text.
QString DateParser::getPrefixFromDateString(const QString& text, bool* isBC)
{
    if (isBC)
        *isBC = false;
    if (text.isEmpty())
        return {};
    for (const QString& prefix : datePrefixes()) {
        if (text.startsWith(prefix)) {
            if (isBC)
                *isBC = bcDatePrefixes().contains(prefix);
            return prefix;
        }
    }
    return {};
}

// Decides whether dateFromString looks for a separator and, finding none, goes on stripping
// prefixes.
bool DateParser::isDateRangePrefix(const QString& prefix)
{
    return prefix == QLatin1String("BET") || prefix == QLatin1String("FROM");
}

// Reduces a range to one moment between its ends, so that it can be sorted like a single date. One
// unreadable part makes the whole range invalid.
QDateTime DateParser::parseDateRangeFromString(const QString& text, bool onlyParseFullDates,
                                               QString* usedDateFormat, const QString& withPrefix)
{
    if (text.size() > MaximumDateTextLength)
        return {};
    const QString upper = text.toUpper();
    QStringList parts;
    // Only the first separator found splits the text, " AND " being tried before " TO ".
    for (const QString& separator : fromToDatesSeperators()) {
        if (upper.contains(separator)) {
            parts = upper.split(separator);
            break;
        }
    }
    if (parts.size() < 2)
        return dateFromString(upper, onlyParseFullDates, usedDateFormat);

    // Cache key rebuilt from the prefix and the upper-cased rest; it may differ from the caller's
    // text in case and spacing.
    const QString wholeText = withPrefix + QLatin1Char(' ') + upper;
    double running = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Each part passes through the whole parser and may therefore have its own prefix, era or
        // calendar.
        const QDateTime part = dateFromString(parts.at(i), onlyParseFullDates, usedDateFormat);
        if (!part.isValid()) {
            // A strict failure is not recorded as unparsable, since the same range may still
            // succeed laxly.
            if (!onlyParseFullDates)
                setKnownUnparsableDate(wholeText);
            return {};
        }
        const double msecs = double(part.toMSecsSinceEpoch());
        // Moves halfway towards each new part: 1000 and 3000 give 1000 + 2000 / 2 = 2000.
        running = i == 0 ? msecs : running + (msecs - running) / 2;
    }
    const QDateTime result = momentFromMSecs(running);
    setDateToCache(result, wholeText);
    return result;
}

QString DateParser::stringFromDate(const QDateTime& date, const QString& withFormat, const QLocale& andLocale)
{
    if (!date.isValid())
        return {};
    OutputFormatters& f = outputFormatters();
    // Held until the text is written, so that no other thread can change the pattern between
    // applyPattern and format.
    QMutexLocker lock(&f.mutex);
    auto& format = f.byLocale[andLocale.name()];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(status);
        if (U_FAILURE(status))
            return {};
        // The current locale's calendar with the asked locale's names; the calendar first, since
        // adopting a calendar replaces the symbols.
        format->adoptCalendar(icu::Calendar::createInstance(icuLocale(QLocale()), status));
        // The formatter takes ownership of the calendar and the symbols, so neither is deleted
        // here.
        format->adoptDateFormatSymbols(new icu::DateFormatSymbols(icuLocale(andLocale), status));
        if (U_FAILURE(status)) {
            // Emptying the slot makes the next call for this locale build the formatter again
            // instead of using a half-configured one.
            format.reset();
            return {};
        }
    }
    format->applyPattern(unicodeView(withFormat));
    icu::UnicodeString out;
    format->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromUnicode(out);
}

QString DateParser::stringFromDate(const QDateTime& date, const QString& withFormat)
{
    return stringFromDate(date, withFormat, QLocale());
}

QString DateParser::stringFromDateInDefaultFormat(const QDateTime& date)
{
    return stringFromDate(date, UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("dateFormatForDatePicker")));
}

// Unreadable text comes back unchanged. `toFormat` is applied after a lax parse too, so a bare
// year is then written with the day and month of the parsed moment.
QString DateParser::reformatDateString(const QString& text, const QString& toFormat)
{
    QDateTime date = dateFromString(text, true);
    if (!date.isValid())
        date = dateFromString(text, false);
    if (!date.isValid())
        return text;
    return stringFromDate(date, toFormat);
}

// Anything less than a full date is reduced to its year, so no day or month is shown that the text
// lacked: "ABT 1900" becomes "1900".
QString DateParser::reformatDateStringToDefaultFormat(const QString& text)
{
    QDateTime date = dateFromString(text, true);
    if (date.isValid())
        return stringFromDateInDefaultFormat(date);
    date = dateFromString(text, false);
    if (date.isValid())
        return stringFromDate(date, QStringLiteral("yyyy"));
    return text;
}

QVariantList DateParser::dateFormats()
{
    const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(coreDataPackageController_DateFormatUserDefaultsKey);
    // Until the application has registered its defaults, parse with the standard patterns rather
    // than with none at all.
    if (!stored.isValid())
        return standardDateFormats();
    // A stored but empty list is returned as it is; only a missing entry brings in the standard
    // patterns.
    return stored.toList();
}

void DateParser::setDateFormats(const QVariantList& formats)
{
    UserDefaults::standardUserDefaults().setObject(formats, coreDataPackageController_DateFormatUserDefaultsKey);
    // Cached dates and failures were found with the old patterns: a text that failed before may
    // parse now. The list is stored first so that later readers get the new one.
    resetDateCache();
    rebuildDateFormatters();
}

QVariantList DateParser::standardDateFormats()
{
    QVariantList list;
    // The system's pattern goes first; if it equals one of the fixed patterns, such as
    // "dd.MM.yyyy", the later copy is skipped.
    addDateFormatAvoidingDuplicates(standardSystemDateFormat(), list);
    for (const char* pattern : {"dd.MM.yyyy", "dd MM yyyy", "MM.yyyy", "MM/dd/yyyy", "MM yyyy", "MMM yyyy", "MM/yyyy",
                                "yyyy", "dd MMMM yyyy", "dd MMM yyyy", "MMM dd yyyy", "MMMM dd, yyyy", "MMM dd, yyyy",
                                "dd. MM yyyy"})
        addDateFormatAvoidingDuplicates(QString::fromLatin1(pattern), list);
    return list;
}

void DateParser::setStandardDateFormats()
{
    setDateFormats(standardDateFormats());
}

// Tests for presence, not content, so a list the user has already set is never overwritten.
void DateParser::setStandardDateFormatsIfNecessary()
{
    if (!UserDefaults::standardUserDefaults().objectForKey(coreDataPackageController_DateFormatUserDefaultsKey).isValid())
        setStandardDateFormats();
}

QString DateParser::standardSystemDateFormat()
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icuLocale(QLocale())));
    // Only SimpleDateFormat can give its pattern. Otherwise the result is a null string, which
    // addDateFormatAvoidingDuplicates ignores.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (!simple)
        return {};
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    QString result = fromUnicode(pattern);
    // Widens a two-digit year, "dd.MM.yy" becoming "dd.MM.yyyy". Without the check an existing
    // "yyyy" would be doubled to eight letters.
    if (!result.contains(QLatin1String("yyyy")))
        result.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return result;
}

// Entries are maps holding the pattern under "formatString", the shape in which the list is stored
// in the user defaults. Patterns are compared exactly, including case.
void DateParser::addDateFormatAvoidingDuplicates(const QString& format, QVariantList& toArray)
{
    if (format.isEmpty())
        return;
    for (const QVariant& entry : toArray) {
        if (entry.toMap().value(QStringLiteral("formatString")).toString() == format)
            return;
    }
    toArray.append(QVariantMap{{QStringLiteral("formatString"), format}});
}

// Letter case matters: "M" is the month, while "m" would be minutes. "MM.yyyy" has no "d" and so
// is not full.
bool DateParser::isFullDateFormat(const QString& pattern)
{
    return pattern.contains(QLatin1Char('d')) && pattern.contains(QLatin1Char('M'))
        && pattern.contains(QLatin1Char('y'));
}
