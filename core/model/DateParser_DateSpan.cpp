/*
 * Words the time between two moments in the largest fitting unit, from minutes up to years, with
 * texts from a string table. Each step divides the value of the step before, so the order of the
 * tests matters; a month counts as 30 days and a year as 12 such months, 360 days.
 */
#include "model/DateParser.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"

#include <cmath>

namespace {

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("DateParser"),
                                         QStringLiteral("GenorraCore"));
}

// N-forms take the value rounded half away from zero, in single precision.
QString nForm(const char* key, double value)
{
    const int n = int(std::round(float(value)));
    return Format::stringWithFormat(text(key), n);
}

} // namespace

QString DateParser::localizedStringForDateSpanBetweenEarlierDate(const QDateTime& earlierDate,
                                                                 const QDateTime& andLaterDate)
{
    // Negative when the later moment comes first, and 0 when either is invalid; both end as "now".
    const double minutes = double(earlierDate.msecsTo(andLaterDate)) / 1000.0 / 60.0;
    if (minutes < 0.5)
        return text("_DateParser_DateSpan_Now");
    if (minutes > 0.5 && minutes < 1.5)
        return text("_DateParser_DateSpan_OneMinute");
    if (minutes < 60)
        return nForm("_DateParser_DateSpan_NMinutes", minutes);
    const double hours = minutes / 60;
    // The N-form starts at 1.5, which rounds to 2: 90 minutes give 2 hours.
    if (hours < 1.5)
        return text("_DateParser_DateSpan_OneHour");
    if (hours < 24)
        return nForm("_DateParser_DateSpan_NHours", hours);
    const double days = hours / 24;
    if (days < 1.5)
        return text("_DateParser_DateSpan_OneDay");
    if (days < 30)
        return nForm("_DateParser_DateSpan_NDays", days);
    const double months = days / 30;
    if (months < 1.5)
        return text("_DateParser_DateSpan_OneMonth");
    if (months < 12)
        return nForm("_DateParser_DateSpan_NMonths", months);
    const double years = months / 12;
    if (years < 1.5)
        return text("_DateParser_DateSpan_OneYear");
    return nForm("_DateParser_DateSpan_NYears", years);
}
