/*
 * Builds one HTML table of birthdays running through the calendar year, whatever the year of
 * birth. The persons are first sorted by their birthday value, then a single pass filters them,
 * parses each date and writes the rows. The month headings depend on that sort, since a heading is
 * written only when the month differs from the row before.
 */
#include "reports/BirthdayReportGenerator.h"

#include "reports/ReportRecords_p.h"
#include "reports/ReportSorting_p.h"

#include "model/DateParser.h"
#include "model/Date_Additions.h"
#include "objectstore/ManagedObject.h"

#include <QLocale>

#include <algorithm>

// Options: "showOnlyLivingPersons". Persons in calendar order of their birthdays, one heading per
// month; only full birth dates are listed.

QString BirthdayReportGenerator::titleStringWithDescription(const QVariantMap&)
{
    return coreString(QStringLiteral("_BirthdaysReportGeneratorTitle"), QStringLiteral("BirthdayReport"));
}

std::optional<QString> BirthdayReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    using namespace ReportRecords;
    QList<ManagedObject*> persons = fetchAll(QStringLiteral("Person"));
    if (persons.isEmpty())
        return std::nullopt;
    // Equal birthdays fall back to the store order, so the page comes out the same each time.
    std::stable_sort(persons.begin(), persons.end(), [](const ManagedObject* a, const ManagedObject* b) {
        const double da = birthdaySorting(a);
        const double db = birthdaySorting(b);
        return da != db ? da < db : ReportSorting::compareStoreOrder(a, b) < 0;
    });

    const bool onlyLiving = description.value(QStringLiteral("showOnlyLivingPersons")).toBool();
    const QLocale locale;
    QString html = QStringLiteral("<table class=\"formattedtable\" border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"4\">");
    // No month has the number -1, so the first listed person opens a heading.
    int currentMonth = -1;
    bool wroteRow = false;
    for (ManagedObject* person : persons) {
        const QString text = birthDate(person);
        // Dates too short or without a usable birthday value drop out before the parser sees them.
        if (text.size() <= 3 || birthdaySorting(person) < 1.0)
            continue;
        if (onlyLiving && !isLiving(person))
            continue;
        const QDateTime date = DateParser::dateFromString(text, true);
        if (!date.isValid())
            continue;
        const int month = DateAdditions::month(date);
        // Checked after all the filters, so a month whose persons were all skipped gets no
        // heading.
        if (month != currentMonth) {
            html += QStringLiteral("<tr><th colspan=\"2\">") + locale.monthName(month, QLocale::LongFormat) +
                    QStringLiteral("</th></tr>");
            currentMonth = month;
        }
        html += QStringLiteral("<tr><td nowrap>") + htmlEscaped(locale.toString(date.date(), QLocale::LongFormat)) +
                QStringLiteral("</td><td>") + fullNameIncludingGenderIconForPerson(person) + QStringLiteral("</td></tr>");
        wroteRow = true;
    }
    html += QStringLiteral("</table>");
    // The table's opening tag is already in the string, so emptiness has to be tracked by a flag
    // and not by the text.
    if (!wroteRow)
        return std::nullopt;
    return html;
}
