#include "model/DateParser.h"
#include "model/DateParser_p.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

// Successful parses (ms since the epoch) and texts known not to parse.
struct DateCache
{
    QMutex mutex;
    QHash<QString, qint64> dates;
    QSet<QString> unparsable;
};

DateCache& cache()
{
    static DateCache c;
    return c;
}

} // namespace

bool DateParserPrivate::lookUpCache(const QString& text, bool withDates, QDateTime* date)
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (!c.unparsable.isEmpty() && c.unparsable.contains(text)) {
        *date = QDateTime();
        return true;
    }
    if (!withDates)
        return false;
    const auto it = c.dates.constFind(text);
    if (it == c.dates.cend())
        return false;
    *date = QDateTime::fromMSecsSinceEpoch(it.value(), Qt::UTC);
    return true;
}

void DateParser::setDateToCache(const QDateTime& date, const QString& forDateString)
{
    if (!date.isValid() || forDateString.isNull())
        return;
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    // First entry wins: an existing key is never overwritten.
    if (!c.dates.contains(forDateString))
        c.dates.insert(forDateString, date.toMSecsSinceEpoch());
}

QDateTime DateParser::dateForDateStringFromCache(const QString& dateString)
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
    const auto it = c.dates.constFind(dateString);
    if (it == c.dates.cend())
        return {};
    return QDateTime::fromMSecsSinceEpoch(it.value(), Qt::UTC);
}

void DateParser::setKnownUnparsableDate(const QString& dateString)
{
    DateCache& c = cache();
    QMutexLocker lock(&c.mutex);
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
}
