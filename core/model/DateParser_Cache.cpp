#include "model/DateParser.h"
#include "model/DateParser_p.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <unordered_map>
#include <unordered_set>

namespace {

// Not noexcept on purpose: the standard containers then keep each text's hash, and a look compares
// hashes before it reads any stored text (an import looks up every date it meets).
struct TextHash
{
    size_t operator()(const QString& text) const { return qHash(text); }
};

// What is known of a text that parsed: one entry, so a look finds the date and its pattern at once
// (a large import or export meets hundreds of thousands of different dates).
struct KnownDate
{
    qint64 msecs = 0;
    bool hasDate = false;
    // The full-date pattern that read the text (texts read by a pattern without day, month or year
    // have none: a stricter question may find a later full pattern for them).
    bool hasFullPattern = false;
    QString fullPattern;
};

// Successful parses (ms since the epoch) and texts known not to parse.
struct DateCache
{
    QMutex mutex;
    std::unordered_map<QString, KnownDate, TextHash> dates;
    std::unordered_set<QString, TextHash> unparsable;
    // Texts that parse, but by no full pattern.
    std::unordered_set<QString, TextHash> noFullDate;
};

DateCache& cache()
{
    static DateCache c;
    return c;
}

// The date and full pattern remembered for `text`; the caller holds the cache's lock.
bool fullPatternInCache(const DateCache& c, const QString& text, QDateTime* date, QString* pattern)
{
    const auto it = c.dates.find(text);
    if (it == c.dates.end() || !it->second.hasDate || !it->second.hasFullPattern)
        return false;
    *date = QDateTime::fromMSecsSinceEpoch(it->second.msecs, Qt::UTC);
    if (pattern)
        *pattern = it->second.fullPattern;
    return true;
}

} // namespace

bool DateParserPrivate::lookUpCache(const QString& text, bool withDates, QDateTime* date)
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (!c.unparsable.empty() && c.unparsable.count(text) > 0) {
        *date = QDateTime();
        return true;
    }
    if (!withDates)
        return false;
    const auto it = c.dates.find(text);
    if (it == c.dates.end() || !it->second.hasDate)
        return false;
    *date = QDateTime::fromMSecsSinceEpoch(it->second.msecs, Qt::UTC);
    return true;
}

bool DateParserPrivate::lookUpFullPattern(const QString& text, QDateTime* date, QString* pattern)
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    return fullPatternInCache(c, text, date, pattern);
}

bool DateParserPrivate::lookUpFullDate(const QString& text, QDateTime* date, QString* pattern)
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    if ((!c.unparsable.empty() && c.unparsable.count(text) > 0) || (!c.noFullDate.empty() && c.noFullDate.count(text) > 0)) {
        *date = QDateTime();
        return true;
    }
    return fullPatternInCache(c, text, date, pattern);
}

void DateParserPrivate::setKnownNoFullDate(const QString& text)
{
    if (text.size() > DateParser::MaximumDateTextLength)
        return;
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    // Bounded like the unparsable texts.
    if (c.noFullDate.size() >= DateParser::MaximumUnparsableCacheEntries)
        c.noFullDate.clear();
    c.noFullDate.insert(text);
}

void DateParserPrivate::forgetNoFullDates()
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.noFullDate.clear();
}

void DateParserPrivate::setFullPatternToCache(const QString& text, const QString& pattern)
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    // First pattern wins, as for the dates.
    KnownDate& known = c.dates[text];
    if (!known.hasFullPattern) {
        known.fullPattern = pattern;
        known.hasFullPattern = true;
    }
}

void DateParser::setDateToCache(const QDateTime& date, const QString& forDateString)
{
    if (!date.isValid() || forDateString.isNull())
        return;
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    // First entry wins: an existing key is never overwritten.
    KnownDate& known = c.dates[forDateString];
    if (!known.hasDate) {
        known.msecs = date.toMSecsSinceEpoch();
        known.hasDate = true;
    }
}

QDateTime DateParser::dateForDateStringFromCache(const QString& dateString)
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    const auto it = c.dates.find(dateString);
    if (it == c.dates.end() || !it->second.hasDate)
        return {};
    return QDateTime::fromMSecsSinceEpoch(it->second.msecs, Qt::UTC);
}

void DateParser::setKnownUnparsableDate(const QString& dateString)
{
    if (dateString.size() > MaximumDateTextLength)
        return;
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    // Bounded: a hostile file could otherwise fill memory with texts that never parse.
    if (c.unparsable.size() >= MaximumUnparsableCacheEntries)
        c.unparsable.clear();
    c.unparsable.insert(dateString);
}

bool DateParser::isDateKnownAsUnparseable(const QString& dateString)
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    return c.unparsable.contains(dateString);
}

void DateParser::resetDateCache()
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.dates.clear();
    c.unparsable.clear();
    c.noFullDate.clear();
}
