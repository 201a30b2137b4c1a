#pragma once

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QVariantList>
#include <QString>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

// State shared by the DateParser_*.cpp files.
namespace DateParserPrivate {

// Reads over a QString's UTF-16 without copying; valid while the string lives.
inline icu::UnicodeString unicodeView(const QString& s)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

inline QString fromUnicode(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::Locale icuLocale(const QLocale& locale);

struct Formatter
{
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::unique_ptr<icu::Calendar> work; // parse target, reused under the lock
    QString pattern;
    QString localeName;
    bool full = false;
    // What the pattern's fields can read: letters (names, quoted words) and whether it needs some.
    // A formatter that cannot read the text's shape is not asked to parse it; parsing is what an
    // import spends its time on when it meets many different dates.
    bool readsLetters = true;
    bool needsLetters = false;
};

// How a parsing pattern treats letters in the text.
struct PatternShape
{
    bool readsLetters = true;
    bool needsLetters = false;
};
PatternShape patternShape(const QString& parsingPattern);
// Off only to check that skipping formatters never changes a result.
void setShapeFilterEnabled(bool enabled);

// The three ordered lists, kept as one list plus the positions of the full and partial ones.
struct Formatters
{
    QMutex mutex;
    bool built = false;
    std::vector<Formatter> all;
    std::vector<size_t> full;
    std::vector<size_t> partial;
};

Formatters& formatters();

// Appends formatters of `formats` in `locale`. Caller holds the lock. The patterns are read from
// the settings before the lock is taken, so no settings lock is ever taken inside it.
void fillLocked(Formatters& f, const QLocale& locale, const QVariantList& formats);
// Empties and refills all lists. Caller holds the lock.
void rebuildLocked(Formatters& f, const QVariantList& formats);
// Builds the lists when they do not exist yet; `lock` holds f.mutex before and after.
void ensureBuilt(Formatters& f, QMutexLocker<QMutex>& lock);

// The first formatter (all or full ones only) that reads the whole of `text`; its moment (00:00
// local time, moved into the BC era when asked) in ms since the epoch. Takes the lock.
bool matchWholeText(const QString& text, bool onlyFull, bool bc, double* msecs, QString* pattern);

// What the cache knows of a text, in one look under one lock: known not to parse (true, invalid
// date), parsed before (true, the date; only when `withDates`), or nothing (false).
bool lookUpCache(const QString& text, bool withDates, QDateTime* date);
// A text read before by a full-date pattern: its moment and that pattern. The first pattern that
// reads a text is then also the first full one, so a full-dates question gets the same answer.
bool lookUpFullPattern(const QString& text, QDateTime* date, QString* pattern);
void setFullPatternToCache(const QString& text, const QString& pattern);
// The answer to a full-dates question in one look: known not to parse or known to be no full date
// (true, invalid date), read before by a full pattern (true, its moment and pattern), or nothing.
bool lookUpFullDate(const QString& text, QDateTime* date, QString* pattern);
// A text no full pattern reads (a year or a month alone): asked again for every such event of a
// database, it would run every full pattern again each time.
void setKnownNoFullDate(const QString& text);
// The formatters changed: what they could not read before may be read now.
void forgetNoFullDates();

// The calendar a date names before itself, as GEDCOM 5.5.1 writes it ("@#DJULIAN@ 5 MAR 1749") or
// GEDCOM 7 ("JULIAN 5 MAR 1749"). Other: a calendar no day can be found in.
enum class DateCalendar { None, Gregorian, Julian, Hebrew, French, Other };
// The calendar `text` (upper case, trimmed) begins with; `rest` receives the date after it.
DateCalendar takeCalendar(const QString& text, QString* rest);
// A date of the Julian, Hebrew or French republican calendar in GEDCOM's form ("[[day] month]
// year"): local midnight of that day, as the formatters give a day, in ms since the epoch, and
// the pattern of the fields it names.
bool matchCalendarDate(DateCalendar calendar, const QString& text, bool bc, double* msecs, QString* pattern);

} // namespace DateParserPrivate
