/*
 * Builds one HTML table of the persons in the database, with a name column and up to six optional
 * columns. The persons are fetched, sorted by the "sorting" option and then written row by row,
 * with a bold heading row wherever the group changes. Grouping looks just at the person before, so
 * it depends on the sort having brought equal groups together. The same option value therefore
 * picks both the sort and the group, and the two switches have to be kept in step.
 */
#include "reports/PersonListReportGenerator.h"

#include "reports/ReportRecords_p.h"
#include "reports/ReportSorting_p.h"

#include "model/Date_Additions.h"
#include "objectstore/ManagedObject.h"

// Options: "sorting" 0 name, 1 birth date (latest first), 2 birth place, 3 death date (latest
// first), 4 death place, 5 last and first name; "showBirthDate", "showBirthPlace", "showDeathDate",
// "showDeathPlace", "showMarriageDate", "showMarriagePlace" add columns.

namespace {

// Name of the text table in which coreString looks up the title and the column headers.
const QString kTable = QStringLiteral("PersonListReport");

// Gives the year as group text, such as "1850", so that persons sorted by full date share one
// heading per year.
std::optional<QString> yearKey(const QDateTime& date)
{
    if (!date.isValid())
        return std::nullopt;
    const int year = DateAdditions::yearOfCommonEra(date);
    // Years not above 0 give no group, just like an invalid date.
    if (year <= 0)
        return std::nullopt;
    return QString::number(year);
}

} // namespace

QString PersonListReportGenerator::titleStringWithDescription(const QVariantMap&)
{
    return coreString(QStringLiteral("_PersonListReportTitle"), kTable);
}

std::optional<QString> PersonListReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    using namespace ReportRecords;
    QList<ManagedObject*> persons = fetchAll(QStringLiteral("Person"));
    // No persons means no page at all, not an empty table.
    if (persons.isEmpty())
        return std::nullopt;

    // A missing option reads as 0, which sorts by name.
    const int sorting = description.value(QStringLiteral("sorting")).toInt();
    const QCollator collator = ReportSorting::reportCollator();
    // The returned comparison keeps a reference to the collator but its own copy of value. It may
    // therefore be used only while this method runs.
    auto byText = [&](std::function<QString(const ManagedObject*)> value) -> ReportSorting::Comparison {
        return [&collator, value](const ManagedObject* a, const ManagedObject* b) {
            return ReportSorting::compareTexts(value(a), value(b), collator);
        };
    };
    auto byDateDescending = [](std::function<QDateTime(const ManagedObject*)> value) -> ReportSorting::Comparison {
        // Turning the sign round puts the latest date first. It also reverses the place that
        // compareDates gives to missing dates.
        return [value](const ManagedObject* a, const ManagedObject* b) { return -ReportSorting::compareDates(value(a), value(b)); };
    };
    switch (sorting) {
    case 0:
        ReportSorting::sortObjects(persons, {byText([](const ManagedObject* p) {
                                       return stringValue(p, QStringLiteral("cached_fullNameForSorting"));
                                   })});
        break;
    case 1:
        ReportSorting::sortObjects(persons, {byDateDescending(birthDateAsDate)});
        break;
    case 2:
        ReportSorting::sortObjects(persons, {byText(birthLocation)});
        break;
    case 3:
        ReportSorting::sortObjects(persons, {byDateDescending(deathDateAsDate)});
        break;
    case 4:
        ReportSorting::sortObjects(persons, {byText(deathLocation)});
        break;
    case 5:
        // The first name decides among persons with an equal last name; the headings below use the
        // last name alone.
        ReportSorting::sortObjects(persons,
                                   {byText([](const ManagedObject* p) { return stringValue(p, QStringLiteral("lastName")); }),
                                    byText([](const ManagedObject* p) { return stringValue(p, QStringLiteral("firstName")); })});
        break;
    // An unknown value keeps the order of the fetch and, as the test before the headings shows,
    // gets no headings either.
    default:
        break;
    }

    struct Column
    {
        QString option;
        QString header;
        bool isDate;
    };
    // The position in this list is the number that the switch in the row loop uses. Moving or
    // inserting a column means changing the cases there as well.
    const QList<Column> allColumns{
        {QStringLiteral("showBirthDate"), QStringLiteral("_PersonListReport_HeaderBirthDate"), true},
        {QStringLiteral("showBirthPlace"), QStringLiteral("_PersonListReport_HeaderBirthPlace"), false},
        {QStringLiteral("showDeathDate"), QStringLiteral("_PersonListReport_HeaderDeathDate"), true},
        {QStringLiteral("showDeathPlace"), QStringLiteral("_PersonListReport_HeaderDeathPlace"), false},
        {QStringLiteral("showMarriageDate"), QStringLiteral("_PersonListReport_HeaderMarriageDate"), true},
        {QStringLiteral("showMarriagePlace"), QStringLiteral("_PersonListReport_HeaderMarriagePlace"), false},
    };
    // Holds indexes into allColumns. Header and rows both walk this list, which keeps the cells
    // under their headers.
    QList<int> shown;
    for (int i = 0; i < allColumns.size(); ++i) {
        if (description.value(allColumns.at(i).option).toBool())
            shown << i;
    }
    // The name column is always there: with two options on, a group heading spans three columns.
    const int columnCount = 1 + int(shown.size());
    const bool needsMarriage = description.value(QStringLiteral("showMarriageDate")).toBool() ||
                               description.value(QStringLiteral("showMarriagePlace")).toBool();

    QString html;
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"5\" class=\"formattedtable\" style=\"width:100%;\">");
    html += QStringLiteral("<tr><th contenteditable>") + coreString(QStringLiteral("_PersonListReport_HeaderName"), kTable) +
            QStringLiteral("</th>");
    for (int i : shown) {
        html += allColumns.at(i).isDate ? QStringLiteral("<th contenteditable style=\"width:100px;\">")
                                        : QStringLiteral("<th contenteditable>");
        html += coreString(allColumns.at(i).header, kTable) + QStringLiteral("</th>");
    }
    html += QStringLiteral("</tr>");

    std::optional<QString> previousGroup;
    for (ManagedObject* person : persons) {
        std::optional<QString> group;
        switch (sorting) {
        case 5:
            group = stringValue(person, QStringLiteral("lastName"));
            break;
        case 1:
            group = yearKey(birthDateAsDate(person));
            break;
        case 3:
            group = yearKey(deathDateAsDate(person));
            break;
        case 2:
            group = birthLocation(person);
            break;
        case 4:
            group = deathLocation(person);
            break;
        default:
            break;
        }
        // A null text (no value) counts as no group.
        if (group && group->isNull())
            group.reset();
        // Birth years 1900, 1900 and 1875 give two headings. Persons without a group at the start
        // get none, since nothing has been set before them; after a group they get an empty one
        // that closes it off.
        if (sorting >= 1 && sorting <= 5 && group != previousGroup) {
            html += QStringLiteral("<tr><th colspan=\"%1\" contenteditable style=\"font-weight:bold;\">").arg(columnCount);
            html += htmlEscaped(group.value_or(QString()));
            html += QStringLiteral("</th></tr>");
        }
        previousGroup = group;

        // The search through the family events is skipped unless a marriage column is shown.
        ManagedObject* marriage = needsMarriage ? findFirstFamilyEventOfType(person, marriageEventType()) : nullptr;
        // The name comes with an icon and is already markup, so it must not be escaped, unlike the
        // values in the other cells.
        html += QStringLiteral("<tr><td contenteditable style=\"font-weight:bold;\">") +
                fullNameIncludingGenderIconForPerson(person) + QStringLiteral("</td>");
        for (int i : shown) {
            QString value;
            switch (i) {
            case 0: value = birthDate(person); break;
            case 1: value = birthLocation(person); break;
            case 2: value = deathDate(person); break;
            case 3: value = deathLocation(person); break;
            // The marriage cases are reached only if one of the options behind needsMarriage is
            // on, so the search above has been made by then.
            case 4: value = stringValue(marriage, QStringLiteral("date")); break;
            case 5: value = locationString(marriage); break;
            }
            html += QStringLiteral("<td contenteditable>") + htmlEscaped(value) + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}
