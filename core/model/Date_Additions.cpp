#include "model/Date_Additions.h"

#include "model/DateParser_p.h"

#include <QMutex>
#include <QMutexLocker>

#include <unicode/gregocal.h>

namespace DateAdditions {

namespace {

// The user's calendar, taken once; calendars are not thread-safe, so every use copies it.
std::unique_ptr<icu::Calendar> calendarAt(const QDateTime& date)
{
    static const std::unique_ptr<icu::Calendar> cached = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> c(icu::Calendar::createInstance(DateParserPrivate::icuLocale(QLocale()), status));
        return U_SUCCESS(status) ? std::move(c) : nullptr;
    }();
    if (!cached)
        return nullptr;
    std::unique_ptr<icu::Calendar> calendar(cached->clone());
    UErrorCode status = U_ZERO_ERROR;
    if (date.isValid())
        calendar->setTime(UDate(date.toMSecsSinceEpoch()), status);
    return U_SUCCESS(status) ? std::move(calendar) : nullptr;
}

int field(const QDateTime& date, UCalendarDateFields which)
{
    if (!date.isValid())
        return 0;
    auto calendar = calendarAt(date);
    if (!calendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int value = calendar->get(which, status);
    return U_SUCCESS(status) ? value : 0;
}

} // namespace

int day(const QDateTime& date)
{
    return field(date, UCAL_DATE);
}

int month(const QDateTime& date)
{
    return field(date, UCAL_MONTH) + 1;
}

int yearOfCommonEra(const QDateTime& date)
{
    const int extended = field(date, UCAL_EXTENDED_YEAR);
    return extended > 0 ? extended : extended - 1;
}

QDateTime dateWithYear(int year)
{
    auto calendar = calendarAt(QDateTime());
    if (!calendar)
        return {};
    calendar->clear();
    // Extended years count 1 BC as 0.
    calendar->set(UCAL_EXTENDED_YEAR, year > 0 ? year : (year == 0 ? 0 : year + 1));
    calendar->set(UCAL_MONTH, UCAL_JANUARY);
    calendar->set(UCAL_DATE, 1);
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar->getTime(status);
    if (U_FAILURE(status))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(time), Qt::UTC);
}

double estimatedYearsAfterDate(const QDateTime& date, const QDateTime& other)
{
    const double seconds = double(date.msecsTo(other)) / 1000.0;
    return seconds / 60 / 60 / 24 / 365;
}

double yearsAfterDate(const QDateTime& date, const QDateTime& other)
{
    if (!date.isValid() || !other.isValid())
        return 0;
    auto calendar = calendarAt(date);
    if (!calendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    const UDate target = UDate(other.toMSecsSinceEpoch());
    const int years = calendar->fieldDifference(target, UCAL_YEAR, status);
    const int months = calendar->fieldDifference(target, UCAL_MONTH, status);
    const int days = calendar->fieldDifference(target, UCAL_DATE, status);
    if (U_FAILURE(status))
        return 0;
    return years + months / 12.0 + days / 365.0;
}

} // namespace DateAdditions
