#pragma once

#include <QDateTime>

// Calendar parts of moments and year differences, in the user's calendar and time zone (the same
// calendar the date parser uses, so dates before the Gregorian reform are Julian dates).
//
// Years are signed era years: 1 is AD 1, -1 is 1 BC, -500 is 500 BC; there is no year 0, and
// dateWithYear(0) gives 1 BC like -1.
namespace DateAdditions {

[[nodiscard]] int day(const QDateTime& date);
[[nodiscard]] int month(const QDateTime& date);
[[nodiscard]] int yearOfCommonEra(const QDateTime& date);
// 1 January of the year, 00:00 local time.
[[nodiscard]] QDateTime dateWithYear(int year);
// (other - date) in years of 365 days; negative when `other` is earlier.
[[nodiscard]] double estimatedYearsAfterDate(const QDateTime& date, const QDateTime& other);
// The calendar difference y years, m months, d days from `date` to `other` as y + m / 12 + d / 365.
[[nodiscard]] double yearsAfterDate(const QDateTime& date, const QDateTime& other);

} // namespace DateAdditions
