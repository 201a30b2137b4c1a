/*
 * Keeps one strict ICU formatter per pattern and locale in a shared table and reads a text with
 * the first that consumes it whole. The table is built on first use from dateFormats(), the
 * current locale's formatters before those of en_US, and that order decides which pattern wins.
 * Formatters::all owns the entries, while `full` and `partial` hold positions in it. Functions
 * ending in Locked expect the caller to hold the table's mutex; matching holds it throughout,
 * since formatters and their work calendars are changed by each parse.
 */
#include "model/DateParser.h"
#include "model/DateParser_p.h"

#include <QMutexLocker>

#include <unicode/gregocal.h>
#include <unicode/udat.h>

using namespace DateParserPrivate;

namespace {

// Two-digit years are read in the first century, never moved into a recent one.
constexpr UDate kDistantPast = -62135769600000.0;

// Call with the lock held. The result is a copy, so it can be used after the lock is released.
QList<DateParser::DateFormatterInfo> describe(const Formatters& f, const std::vector<size_t>& positions)
{
    QList<DateParser::DateFormatterInfo> result;
    for (size_t i : positions) {
        const Formatter& one = f.all[i];
        result.append({one.pattern, one.localeName, one.full});
    }
    return result;
}

// Typed dates often drop leading zeros ("3 MAR 2009", "850"), which a strict formatter refuses
// for "dd", "MM" and "yyyy". Numeric fields that literals separate from other fields are read at
// any width; fields that touch another field keep their width, which is what separates them.
QString parsingPattern(const QString& pattern)
{
    // A stretch of one repeated character, or a whole quoted literal, which has count 0 and is
    // never a field.
    struct Run { QChar letter; qsizetype count; bool field; QString text; };
    std::vector<Run> runs;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'')) {
            qsizetype end = pattern.indexOf(QLatin1Char('\''), i + 1);
            // An unclosed quote takes the rest of the pattern as its literal.
            if (end < 0)
                end = pattern.size() - 1;
            runs.push_back({c, 0, false, pattern.mid(i, end - i + 1)});
            i = end + 1;
            continue;
        }
        qsizetype j = i;
        while (j < pattern.size() && pattern[j] == c)
            ++j;
        const bool field = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        runs.push_back({c, j - i, field, pattern.mid(i, j - i)});
        i = j;
    }
    QString out;
    for (size_t k = 0; k < runs.size(); ++k) {
        const Run& r = runs[k];
        // "dd.MM.yyyy" becomes "d.M.y" and "dd MMM yyyy" becomes "d MMM y", but "yyyyMMdd" stays
        // as it is, because a year of any width would swallow the month and day.
        const bool touchesField = (k > 0 && runs[k - 1].field) || (k + 1 < runs.size() && runs[k + 1].field);
        const bool numericWidth = (r.letter == QLatin1Char('d') && r.count == 2)
            || ((r.letter == QLatin1Char('M') || r.letter == QLatin1Char('L')) && r.count == 2)
            || (r.letter == QLatin1Char('y') && r.count == 4);
        if (r.field && numericWidth && !touchesField)
            out += r.letter;
        else
            out += r.text;
    }
    return out;
}

// When off, matchWholeText tries the formatters without first sorting them out by the letters in
// the text.
bool g_shapeFilter = true;

// Letters in the text other than an exponent's E, which a number field might conceivably take.
struct TextShape
{
    bool anyLetter = false;
    bool letterBesidesE = false;
};

TextShape textShape(const QString& text)
{
    TextShape shape;
    for (const QChar c : text) {
        if (!c.isLetter())
            continue;
        shape.anyLetter = true;
        if (c != u'E' && c != u'e') {
            // Both flags are set now, so the rest of the text cannot change the answer.
            shape.letterBesidesE = true;
            break;
        }
    }
    return shape;
}

} // namespace

namespace DateParserPrivate {

void setShapeFilterEnabled(bool enabled)
{
    g_shapeFilter = enabled;
}

// Errs on the side of readsLetters, since a formatter wrongly thought to read only digits would be
// skipped for texts it can read. "d.M.y" sets neither flag, "d MMM y" sets both.
PatternShape patternShape(const QString& pattern)
{
    PatternShape shape;
    bool lettersRead = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            qsizetype end = pattern.indexOf(u'\'', i + 1);
            if (end < 0)
                end = pattern.size();
            // Quoted letters are literal text that the input has to contain, so they count as
            // letters read.
            for (qsizetype k = i + 1; k < end; ++k)
                lettersRead = lettersRead || pattern[k].isLetter();
            i = end + 1;
            continue;
        }
        qsizetype j = i;
        while (j < pattern.size() && pattern[j] == c)
            ++j;
        const qsizetype count = j - i;
        i = j;
        const char16_t l = c.unicode();
        const bool field = (l >= u'a' && l <= u'z') || (l >= u'A' && l <= u'Z');
        if (!field) {
            lettersRead = lettersRead || c.isLetter();
            continue;
        }
        // Fields that read digits only; anything else may read letters.
        static constexpr char16_t kDigitsOnly[] = u"dDFgyYuwWhHkKmsSA";
        // These fields are numbers at one or two letters and names from three on: "MM" reads 05,
        // "MMM" reads MAY.
        const bool countedName = l == u'M' || l == u'L' || l == u'Q' || l == u'q' || l == u'e' || l == u'c';
        // 17 is the number of letters in kDigitsOnly and has to change with it.
        const bool digits = countedName ? count <= 2 : std::char_traits<char16_t>::find(kDigitsOnly, 17, l) != nullptr;
        if (!digits)
            lettersRead = true;
        // A month name: with numeric months switched off, the text must hold letters. (An era
        // is not: the parser may leave it out.)
        if ((l == u'M' || l == u'L') && count >= 3)
            shape.needsLetters = true;
    }
    shape.readsLetters = lettersRead;
    return shape;
}

icu::Locale icuLocale(const QLocale& locale)
{
    if (locale.language() == QLocale::C)
        return icu::Locale("en_US_POSIX");
    return icu::Locale(locale.name().toLatin1().constData());
}

Formatters& formatters()
{
    static Formatters f;
    return f;
}

// Appends to the table without clearing it; the caller holds the table's lock.
void fillLocked(Formatters& f, const QLocale& locale, const QVariantList& formats)
{
    // New formatters may read a full date where the old ones found none. This takes the cache's
    // lock inside the table's lock, so code holding the cache's lock must not ask for the table's.
    forgetNoFullDates();
    const icu::Locale icu = icuLocale(locale);
    for (const QVariant& entry : formats) {
        const QString pattern = entry.toMap().value(QStringLiteral("formatString")).toString();
        if (pattern.isEmpty())
            continue;
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(unicodeView(parsingPattern(pattern)), icu, status);
        if (U_FAILURE(status))
            continue; // a malformed user pattern simply never matches
        format->setLenient(false);
        // ICU would otherwise forgive differences in the text. With numeric input allowed, "MMM"
        // could match digits, and skipping by needsLetters would lose matches.
        for (UDateFormatBooleanAttribute attribute :
             {UDAT_PARSE_ALLOW_WHITESPACE, UDAT_PARSE_ALLOW_NUMERIC, UDAT_PARSE_PARTIAL_LITERAL_MATCH,
              UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH}) {
            format->setBooleanAttribute(attribute, false, status);
        }
        format->set2DigitYearStart(kDistantPast, status);
        if (U_FAILURE(status))
            continue;
        // Each parse fills this separate calendar, so matchWholeText can inspect and change the
        // fields before it asks for a time.
        std::unique_ptr<icu::Calendar> work(format->getCalendar()->clone());
        work->setLenient(false);

        Formatter one;
        one.format = std::move(format);
        one.work = std::move(work);
        one.pattern = pattern;
        one.localeName = locale.name();
        one.full = DateParser::isFullDateFormat(pattern);
        const PatternShape shape = patternShape(parsingPattern(pattern));
        one.readsLetters = shape.readsLetters;
        one.needsLetters = shape.needsLetters;
        // A position stays valid while `all` grows; a pointer to the entry might not.
        const size_t position = f.all.size();
        (one.full ? f.full : f.partial).push_back(position);
        f.all.push_back(std::move(one));
    }
}

void rebuildLocked(Formatters& f, const QVariantList& formats)
{
    // The three lists are cleared together, because positions left in `full` or `partial` would
    // point at wrong entries.
    f.all.clear();
    f.full.clear();
    f.partial.clear();
    const QLocale current;
    fillLocked(f, current, formats);
    // For en_US itself a second round would only add every formatter twice.
    if (current.name() != QLatin1String("en_US"))
        fillLocked(f, QLocale(QStringLiteral("en_US")), formats);
    f.built = true;
}

void ensureBuilt(Formatters& f, QMutexLocker<QMutex>& lock)
{
    if (f.built)
        return;
    // dateFormats() runs without the lock, as it does in rebuildDateFormatters. Another thread may
    // build the table meanwhile, hence the second look at `built`. The lock is held again on
    // return.
    lock.unlock();
    const QVariantList formats = DateParser::dateFormats();
    lock.relock();
    if (!f.built)
        rebuildLocked(f, formats);
}

// `msecs` and `pattern` are written only when the result is true; `pattern` may be null.
bool matchWholeText(const QString& text, bool onlyFull, bool bc, double* msecs, QString* pattern)
{
    Formatters& f = formatters();
    QMutexLocker lock(&f.mutex);
    ensureBuilt(f, lock);

    const icu::UnicodeString utext = unicodeView(text);
    const TextShape shape = textShape(text);
    const size_t count = onlyFull ? f.full.size() : f.all.size();
    for (size_t n = 0; n < count; ++n) {
        Formatter& one = f.all[onlyFull ? f.full[n] : n];
        // Saves parses that must fail: "3 MAR 2009" skips "d.M.y", and "05.1900" skips "MMM y". A
        // lone E does not exclude a digits-only pattern.
        if (g_shapeFilter && ((shape.letterBesidesE && !one.readsLetters) || (!shape.anyLetter && one.needsLetters)))
            continue;
        // Fields of the previous text must not linger; those the pattern lacks then fall back to
        // January and the 1st at 00:00.
        one.work->clear();
        icu::ParsePosition position(0);
        one.format->parse(utext, *one.work, position);
        // A formatter may stop early without an error: "d.M.y" reads the start of "5.3.1900 x",
        // which is no match.
        if (position.getErrorIndex() >= 0 || position.getIndex() != utext.length())
            continue;
        // One status serves all calls below: ICU calls do nothing once it holds a failure, so an
        // error in get() is still seen after getTime().
        UErrorCode status = U_ZERO_ERROR;
        if (bc) {
            // Same day and month, the year counted backwards from the calendar's epoch, with no
            // year zero: AD 500 becomes 500 BC.
            const int32_t year = one.work->get(UCAL_EXTENDED_YEAR, status);
            const int32_t month = one.work->get(UCAL_MONTH, status);
            const int32_t day = one.work->get(UCAL_DATE, status);
            // All three fields are read before this, since it wipes them. Extended years count 1
            // BC as 0, so 500 becomes 1 - 500 = -499.
            one.work->clear();
            one.work->set(UCAL_EXTENDED_YEAR, 1 - year);
            one.work->set(UCAL_MONTH, month);
            one.work->set(UCAL_DATE, day);
        }
        const UDate time = one.work->getTime(status);
        if (U_FAILURE(status))
            continue; // a date the calendar rejects (31 February) is no match
        *msecs = time;
        if (pattern)
            *pattern = one.pattern;
        return true;
    }
    return false;
}

} // namespace DateParserPrivate

// Adds to the formatters already there and marks the table as built. Called first, it leaves only
// this locale's formatters until a rebuild.
void DateParser::fillFormattersForLocale(const QLocale& locale)
{
    const QVariantList formats = dateFormats();
    Formatters& f = formatters();
    QMutexLocker lock(&f.mutex);
    fillLocked(f, locale, formats);
    f.built = true;
}

// Replaces the whole table. Dates already in the cache stay; only the texts remembered as having
// no full date are forgotten.
void DateParser::rebuildDateFormatters()
{
    const QVariantList formats = dateFormats();
    Formatters& f = formatters();
    QMutexLocker lock(&f.mutex);
    rebuildLocked(f, formats);
}

QList<DateParser::DateFormatterInfo> DateParser::fullDateFormatters()
{
    Formatters& f = formatters();
    QMutexLocker lock(&f.mutex);
    ensureBuilt(f, lock);
    return describe(f, f.full);
}

QList<DateParser::DateFormatterInfo> DateParser::partialDateFormatters()
{
    Formatters& f = formatters();
    QMutexLocker lock(&f.mutex);
    ensureBuilt(f, lock);
    return describe(f, f.partial);
}

// The order is the one in which matchWholeText tries them when partial dates are allowed.
QList<DateParser::DateFormatterInfo> DateParser::allDateFormatters()
{
    Formatters& f = formatters();
    QMutexLocker lock(&f.mutex);
    ensureBuilt(f, lock);
    // The positions 0, 1, 2 and so on let describe() cover the whole table.
    std::vector<size_t> positions(f.all.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = i;
    return describe(f, positions);
}
