/*
 * Builds an HTML table with one row for each family that has a marriage event. Families are
 * fetched and filtered, sorted in place by the chosen option, then written out row by row. The
 * header and the rows come from separate loops that must keep the same column order, and one flag
 * switches the children column in both.
 */
#include "reports/MarriageListReportGenerator.h"

#include "reports/ReportRecords_p.h"
#include "reports/ReportSorting_p.h"

#include "objectstore/ManagedObject.h"

#include <QStringList>

// Options: "sorting" 0 man, 1 woman, 2 marriage date, 3 marriage place; "showChildren".

QString MarriageListReportGenerator::titleStringWithDescription(const QVariantMap&)
{
    return coreString(QStringLiteral("_MarriageListReportGeneratorTitle"), QStringLiteral("MarriageListReport"));
}

std::optional<QString> MarriageListReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    using namespace ReportRecords;
    const int marriage = marriageEventType();
    QList<ManagedObject*> families;
    // Only the presence of a first marriage event counts, so a family with two of them still gets
    // one row.
    for (ManagedObject* family : fetchAll(QStringLiteral("Family"))) {
        if (firstEventOfType(family, marriage))
            families << family;
    }
    // No marriages means no page at all, not a table with only a header.
    if (families.isEmpty())
        return std::nullopt;

    // The comparisons made by byText hold this collator by reference, so it has to outlive the
    // sorting below.
    QCollator plain;
    plain.setCaseSensitivity(Qt::CaseSensitive);
    // The returned function keeps just the pointer, which is sound for string literals such as
    // "man"; a temporary buffer would be gone by the time the sort calls it.
    auto partnerName = [](const char* partner) {
        return [partner](const ManagedObject* family) {
            return stringValue(family->toOne(QLatin1String(partner)), QStringLiteral("cached_fullNameForSorting"));
        };
    };
    auto byText = [&plain](std::function<QString(const ManagedObject*)> value) -> ReportSorting::Comparison {
        return [&plain, value](const ManagedObject* a, const ManagedObject* b) {
            return ReportSorting::compareTexts(value(a), value(b), plain);
        };
    };
    // A missing option converts to 0 and so sorts by the man's name. A number outside 0 to 3
    // leaves the families in the order they were fetched.
    switch (description.value(QStringLiteral("sorting")).toInt()) {
    case 0:
        ReportSorting::sortObjects(families, {byText(partnerName("man"))});
        break;
    case 1:
        ReportSorting::sortObjects(families, {byText(partnerName("woman"))});
        break;
    case 2:
        // Compares the date value, not the text shown in the column: as text, "12 May 1890" would
        // come before "3 June 1850" because '1' sorts before '3'.
        ReportSorting::sortObjects(families, {[](const ManagedObject* a, const ManagedObject* b) {
                                       return ReportSorting::compareDates(dateValue(a, QStringLiteral("cached_marriageDateAsDate")),
                                                                          dateValue(b, QStringLiteral("cached_marriageDateAsDate")));
                                   }});
        break;
    case 3:
        ReportSorting::sortObjects(families, {byText(marriageLocation)});
        break;
    default:
        break;
    }

    const bool showChildren = description.value(QStringLiteral("showChildren")).toBool();
    const QString common = QStringLiteral("Common");
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"5\" class=\"formattedtable\" style=\"width:100%;\">");
    html += QStringLiteral("<tr>");
    // Four columns, or five with the children as the third; a new column needs its cell at the
    // same place in the row loop.
    QStringList headers{QStringLiteral("_Common_Man"), QStringLiteral("_Common_Woman")};
    if (showChildren)
        headers << QStringLiteral("_Common_Children");
    headers << QStringLiteral("_Common_MarriageDate") << QStringLiteral("_Common_MarriagePlace");
    for (const QString& header : headers)
        html += QStringLiteral("<th contenteditable>") + coreString(header, common) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");

    for (ManagedObject* family : families) {
        html += QStringLiteral("<tr>");
        html += QStringLiteral("<td contenteditable style=\"font-weight:bold;\">") +
                fullNameIncludingGenderIconForPerson(family->toOne(QStringLiteral("man"))) + QStringLiteral("</td>");
        html += QStringLiteral("<td contenteditable style=\"font-weight:bold;\">") +
                fullNameIncludingGenderIconForPerson(family->toOne(QStringLiteral("woman"))) + QStringLiteral("</td>");
        if (showChildren) {
            // Stays empty for a family without children, but the cell is still written so that
            // date and place keep their columns.
            QStringList children;
            for (ManagedObject* relation : family->toMany(QStringLiteral("childRelations")))
                children << fullNameIncludingGenderIconForPerson(relation->toOne(QStringLiteral("child")));
            html += QStringLiteral("<td contenteditable>") + children.join(QStringLiteral("<br>")) + QStringLiteral("</td>");
        }
        // Date and place are stored text, so they are escaped; a "<" or "&" in a place name would
        // otherwise be read as markup.
        html += QStringLiteral("<td contenteditable>") + htmlEscaped(stringValue(family, QStringLiteral("cached_marriageDate"))) +
                QStringLiteral("</td>");
        html += QStringLiteral("<td contenteditable>") + htmlEscaped(marriageLocation(family)) + QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}
