/*
 * Turns stored history events into display text, ages and links. Fixed "dd.MM.yyyy" texts are read
 * and rewritten by two shared ICU formatters behind one mutex; the database uses the same reader
 * as its fallback when importing. Ages are computed as numbers in which 0 means "nothing to show",
 * then formatted and joined. Links are completed first and checked for scheme and host before the
 * desktop is asked to open them.
 */
#include "model/HistoryEvent.h"

#include "foundation/StringTables.h"
#include "model/HistoryCategory.h"
#include "model/HistoryDatabase.h"
#include "model/HistoryDatabase_p.h"

#include <QDesktopServices>
#include <QMutex>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <memory>
#include <mutex>

const QString HistoryEvent::WikipediaArticleFolder = QStringLiteral("https://en.wikipedia.org/wiki/");

namespace {

// Both string types hold UTF-16, so the units are copied without conversion.
QString fromUnicodeString(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::UnicodeString toUnicodeString(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

// ICU's SimpleDateFormat is not safe for use by several threads at once, so hold the mutex while
// using either formatter. Each pointer is null if its formatter could not be created.
struct Formatters
{
    QMutex mutex;
    std::unique_ptr<icu::SimpleDateFormat> display; // dateFormatterForHistoryEventDates
    std::unique_ptr<icu::SimpleDateFormat> reading; // dateParserForHistoryEventDates
};

Formatters& formatters()
{
    static Formatters f;
    static std::once_flag once;
    std::call_once(once, [] {
        // Read on the first call only; a later change of the default locale does not alter the
        // display format.
        const icu::Locale locale(QLocale().name().toLatin1().constData());
        UErrorCode status = U_ZERO_ERROR;
        f.reading = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"dd.MM.yyyy"), icu::Locale::getUS(),
                                                            status);
        // Strict reading refuses impossible days such as "31.02.1900" instead of rolling them over
        // into March.
        if (U_FAILURE(status))
            f.reading.reset();
        else
            f.reading->setLenient(false);

        // Stays in use if the locale offers no pattern. A two-digit year is widened, "M/d/yy" to
        // "M/d/yyyy"; patterns with "yyyy" or a single "y" are left alone, and ICU prints the full
        // year for both.
        QString pattern = QStringLiteral("dd.MM.yyyy");
        std::unique_ptr<icu::DateFormat> medium(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
        if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(medium.get())) {
            icu::UnicodeString p;
            simple->toPattern(p);
            pattern = fromUnicodeString(p);
            // Historical years need all their digits.
            if (!pattern.contains(QLatin1String("yyy")))
                pattern.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        }
        // ICU calls do nothing when handed a failed status, so an error from the reader must not
        // carry over.
        status = U_ZERO_ERROR;
        f.display = std::make_unique<icu::SimpleDateFormat>(toUnicodeString(pattern), locale, status);
        if (U_FAILURE(status))
            f.display.reset();
    });
    return f;
}

// Parses the whole text or nothing.
bool parseFixed(icu::SimpleDateFormat& reading, const QString& text, UDate* date)
{
    const icu::UnicodeString source = toUnicodeString(text);
    icu::ParsePosition position(0);
    *date = reading.parse(source, position);
    // ICU stops quietly at trailing text, so the end position is compared too: "01.02.1900 x"
    // stops at 10 of 12 characters and is refused.
    return position.getErrorIndex() < 0 && position.getIndex() == source.length();
}

// Leap days are ignored, so long spans come out slightly high: 1901 to 2001 is 36525 days, or
// 100.07 years, shown as 100.1.
constexpr double SecondsPerYear = 60.0 * 60.0 * 24.0 * 365.0;

} // namespace

namespace HistoryDates {

QDateTime dateFromFixedFormat(const QString& text)
{
    Formatters& f = formatters();
    QMutexLocker lock(&f.mutex);
    UDate date = 0;
    if (text.isEmpty() || !f.reading || !parseFixed(*f.reading, text, &date))
        return {};
    // Like the date parser: midnight of the day plus twelve hours.
    return QDateTime::fromMSecsSinceEpoch(qint64(date), Qt::UTC).addSecs(12 * 3600);
}

QString displayStringFromFixedFormat(const QString& text)
{
    Formatters& f = formatters();
    QMutexLocker lock(&f.mutex);
    UDate date = 0;
    if (text.isEmpty() || !f.reading || !f.display || !parseFixed(*f.reading, text, &date))
        return {};
    icu::UnicodeString out;
    f.display->format(date, out);
    return fromUnicodeString(out);
}

} // namespace HistoryDates

QString HistoryEvent::title() const
{
    return value(QStringLiteral("title")).toString();
}

QString HistoryEvent::startDateString() const
{
    return value(QStringLiteral("startDateString")).toString();
}

QString HistoryEvent::endDateString() const
{
    return value(QStringLiteral("endDateString")).toString();
}

QDateTime HistoryEvent::startDate() const
{
    return value(QStringLiteral("startDate")).toDateTime();
}

QDateTime HistoryEvent::endDate() const
{
    return value(QStringLiteral("endDate")).toDateTime();
}

HistoryCategory* HistoryEvent::historyCategory() const
{
    return dynamic_cast<HistoryCategory*>(toOne(QStringLiteral("historyCategory")));
}

QString HistoryEvent::localizedTitle() const
{
    return StringTables::localizedString(title(), HistoryDatabase::StringsTable, QStringLiteral("GenorraCore"));
}

QString HistoryEvent::dateString() const
{
    const QString start = startDateString();
    const QString end = endDateString();
    // Compares the stored texts, so a one-day event shows its date once.
    if (start == end)
        return reformattedDateStringFromString(start);
    return QStringLiteral("%1 - %2").arg(reformattedDateStringFromString(start), reformattedDateStringFromString(end));
}

// Tries the fixed format, then the word "NOW", and otherwise returns the text unchanged, so a bare
// year such as "1492" is shown as written.
QString HistoryEvent::reformattedDateStringFromString(const QString& text)
{
    const QString display = HistoryDates::displayStringFromFixedFormat(text);
    if (!display.isNull())
        return display;
    if (text == QLatin1String("NOW"))
        return StringTables::localizedString(QStringLiteral("_Common_Now"), QStringLiteral("Common"),
                                             QStringLiteral("GenorraCore"));
    return text;
}

// Negative when the event began before `date`. An invalid date gives 0, which formatAgeDouble()
// turns into no text.
double HistoryEvent::ageAtStartSinceDate(const QDateTime& date) const
{
    const QDateTime start = startDate();
    if (!date.isValid() || !start.isValid())
        return 0;
    return double(date.secsTo(start)) / SecondsPerYear;
}

double HistoryEvent::ageAtEndSinceDate(const QDateTime& date) const
{
    const QDateTime end = endDate();
    // An event that is still going on has no end age, although its stored end date is the time of
    // import.
    if (!date.isValid() || !end.isValid() || endDateString() == QLatin1String("NOW"))
        return 0;
    return double(date.secsTo(end)) / SecondsPerYear;
}

QString HistoryEvent::formatAgeDouble(double age)
{
    // Only an exact 0 gives a null string; 0.04 gives "0.0". Negative ages keep their sign inside
    // parentheses, so -12.34 becomes "(-12.3)".
    if (age == 0)
        return {};
    return age < 0 ? QString::asprintf("(%.1f)", age) : QString::asprintf("%.1f", age);
}

QString HistoryEvent::ageSinceDateAsString(const QDateTime& date) const
{
    return joinAgeTexts(formatAgeDouble(ageAtStartSinceDate(date)), formatAgeDouble(ageAtEndSinceDate(date)));
}

QString HistoryEvent::joinAgeTexts(const QString& start, const QString& end)
{
    // Works on rounded texts, so ages of 12.31 and 12.34 collapse to "12.3". Nullness marks a
    // missing side: with only an end of "15.0", the span is written from 0.
    if (!start.isNull() && !end.isNull())
        return start == end ? start : QStringLiteral("%1 - %2").arg(start, end);
    if (!start.isNull())
        return start;
    if (!end.isNull())
        return QStringLiteral("0 – %1").arg(end);
    return {};
}

bool HistoryEvent::hasLink() const
{
    return !wikiLink().isEmpty();
}

QString HistoryEvent::wikiLink() const
{
    return value(QStringLiteral("link")).toString();
}

QString HistoryEvent::completeLink() const
{
    QString link = wikiLink();
    if (link.startsWith(QLatin1String("wiki/")))
        link = WikipediaArticleFolder + link.mid(5);
    if (!link.startsWith(QLatin1String("http://")) && !link.startsWith(QLatin1String("https://")))
        link.prepend(QLatin1String("http://"));
    return link;
}

QUrl HistoryEvent::browserURL() const
{
    const QUrl url(completeLink(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

bool HistoryEvent::openInBrowser() const
{
    const QUrl url = browserURL();
    // browserURL() reports a refused link as an empty URL, so nothing but http and https addresses
    // with a host reaches the desktop.
    if (url.isEmpty()) {
        qWarning("HistoryEvent: refusing to open link \"%s\"", qUtf8Printable(wikiLink()));
        return false;
    }
    return QDesktopServices::openUrl(url);
}
