#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QVariantList>

// User default holding the ordered list of date patterns ({"formatString": pattern} each).
// Defined with the package controller's other keys; declared here too so the parser needs no package header.
extern const QString coreDataPackageController_DateFormatUserDefaultsKey;

// Turns date texts as users and GEDCOM files write them ("ABT 12 JAN 1900", "BET 1850 AND 1860",
// "05.1900") into moments, renders moments in other patterns and words the span between two
// moments. Patterns are UTS #35 patterns ("dd.MM.yyyy") read by ICU, strictly and over the whole
// text, first in the current locale and then in en_US.
//
// A parsed moment is the date at 00:00 in the system time zone plus 12 hours. Fields a pattern
// lacks default to January and the 1st. A "BC"/"B.C." prefix puts the date into the era before
// Christ with the same year number ("BC 500" is 500 BC, which has no year zero before it).
// A date in the Julian, Hebrew or French republican calendar, named as GEDCOM names it
// ("@#DJULIAN@ 5 MAR 1749", "HEBREW 1 SHV 4"), gives its day; it is never a full date, so that
// nothing rewrites it in a pattern of the Gregorian calendar.
//
// Class-level only. Caches and formatters are shared by all threads and guarded by locks.
class DateParser
{
public:
    struct DateFormatterInfo
    {
        QString pattern;
        QString localeName;
        bool full = false;
    };

    DateParser() = delete;

    // No real date is longer; a longer text is unparsable without being looked at (or cached).
    static constexpr qsizetype MaximumDateTextLength = 256;
    // Texts known not to parse are remembered up to this many; then the list starts again.
    static constexpr size_t MaximumUnparsableCacheEntries = 20000;

    // Parsing; an invalid QDateTime stands for "no date".
    [[nodiscard]] static QDateTime dateFromString(const QString& text);
    [[nodiscard]] static QDateTime dateFromString(const QString& text, bool onlyParseFullDates);
    // `usedDateFormat`, when given, receives the pattern that matched.
    [[nodiscard]] static QDateTime dateFromString(const QString& text, bool onlyParseFullDates,
                                                  QString* usedDateFormat);
    [[nodiscard]] static bool isFullDate(const QString& text);
    // The first known prefix the text starts with (case-sensitive), or a null string.
    [[nodiscard]] static QString getPrefixFromDateString(const QString& text, bool* isBC = nullptr);
    [[nodiscard]] static bool isDateRangePrefix(const QString& prefix);
    [[nodiscard]] static QDateTime parseDateRangeFromString(const QString& text, bool onlyParseFullDates,
                                                            QString* usedDateFormat, const QString& withPrefix);

    // Rendering; an invalid moment gives a null string.
    [[nodiscard]] static QString stringFromDate(const QDateTime& date, const QString& withFormat,
                                                const QLocale& andLocale);
    [[nodiscard]] static QString stringFromDate(const QDateTime& date, const QString& withFormat);
    // In the pattern of the user default "dateFormatForDatePicker".
    [[nodiscard]] static QString stringFromDateInDefaultFormat(const QDateTime& date);
    // Unparsable text comes back unchanged; the result carries no prefix.
    [[nodiscard]] static QString reformatDateString(const QString& text, const QString& toFormat);
    [[nodiscard]] static QString reformatDateStringToDefaultFormat(const QString& text);

    // Pattern lists.
    [[nodiscard]] static QVariantList dateFormats();
    static void setDateFormats(const QVariantList& formats);
    [[nodiscard]] static QVariantList standardDateFormats();
    static void setStandardDateFormats();
    static void setStandardDateFormatsIfNecessary();
    // The short date pattern of the current locale with a four-digit year.
    [[nodiscard]] static QString standardSystemDateFormat();
    static void addDateFormatAvoidingDuplicates(const QString& format, QVariantList& toArray);
    // True when the pattern has a day, a month and a year field.
    [[nodiscard]] static bool isFullDateFormat(const QString& pattern);

    // Cache
    static void setDateToCache(const QDateTime& date, const QString& forDateString);
    [[nodiscard]] static QDateTime dateForDateStringFromCache(const QString& dateString);
    static void setKnownUnparsableDate(const QString& dateString);
    [[nodiscard]] static bool isDateKnownAsUnparseable(const QString& dateString);
    static void resetDateCache();

    // Formatters
    static void fillFormattersForLocale(const QLocale& locale);
    static void rebuildDateFormatters();
    [[nodiscard]] static QList<DateFormatterInfo> fullDateFormatters();
    [[nodiscard]] static QList<DateFormatterInfo> partialDateFormatters();
    [[nodiscard]] static QList<DateFormatterInfo> allDateFormatters();

    // DateSpan: "3 days", "one hour" ... from the table "DateParser"; "now" when later < earlier.
    [[nodiscard]] static QString localizedStringForDateSpanBetweenEarlierDate(const QDateTime& earlierDate,
                                                                            const QDateTime& andLaterDate);
};
