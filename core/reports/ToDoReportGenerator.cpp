/*
 * Turns the to-do records into one HTML table. A page is built in a fixed sequence: fetch the
 * records, sort them as the "sorting" option asks, drop the done ones unless they are wanted, then
 * write the header and the rows. Sorting goes through ReportSorting, where a list of comparisons
 * is tried in turn and the store's order settles what is left. Nothing is kept in the generator
 * between pages by this code; when no to-do remains there is no page at all.
 */
#include "reports/ToDoReportGenerator.h"

#include "reports/ReportRecords_p.h"
#include "reports/ReportSorting_p.h"

#include "model/DateParser.h"
#include "objectstore/ManagedObject.h"

// Options: "sorting" 0 priority (highest first), 1 due date, 2 type, 3 title, 4 status;
// "includeClosedToDos" also lists the done ones (status 3).

namespace {

// Compared with the "status" number of a to-do when closed ones are filtered out.
constexpr int kStatusDone = 3;

} // namespace

QString ToDoReportGenerator::titleStringWithDescription(const QVariantMap&)
{
    return coreString(QStringLiteral("_ToDoReportGeneratorTitle"), QStringLiteral("ToDoReport"));
}

std::optional<QString> ToDoReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    using namespace ReportRecords;
    QList<ManagedObject*> toDos = fetchAll(QStringLiteral("ToDo"));

    // Unlike reportCollator(), this collator keeps its default case sensitivity. byTitle holds it
    // by reference, so it must live until the sort is done.
    QCollator plain;
    auto byTitle = [&plain](const ManagedObject* a, const ManagedObject* b) {
        return ReportSorting::compareTexts(stringValue(a, QStringLiteral("title")), stringValue(b, QStringLiteral("title")), plain);
    };
    // Makes a comparison for a numeric field. The key is kept as a bare pointer, so pass string
    // literals only. A missing value reads as 0.
    auto byNumber = [](const char* key, bool ascending) -> ReportSorting::Comparison {
        return [key, ascending](const ManagedObject* a, const ManagedObject* b) {
            const int x = a->value(QLatin1String(key)).toInt(), y = b->value(QLatin1String(key)).toInt();
            const int c = x < y ? -1 : (x > y ? 1 : 0);
            // Descending order flips the sign of the comparison and not the finished list, so ties
            // still fall to the title in ascending order. Priorities 1, 3, 3 come out as 3, 3, 1,
            // with the two 3s by title.
            return ascending ? c : -c;
        };
    };
    // A missing "sorting" option reads as 0 and so sorts by priority.
    switch (description.value(QStringLiteral("sorting")).toInt()) {
    case 0:
        ReportSorting::sortObjects(toDos, {byNumber("priority", false), byTitle});
        break;
    case 1:
        ReportSorting::sortObjects(toDos, {[](const ManagedObject* a, const ManagedObject* b) {
                                               // Due dates are stored as text and parsed for each
                                               // comparison. Those that give no valid date tie with
                                               // each other and come before the dated ones, ordered
                                               // by title.
                                               return ReportSorting::compareDates(
                                                   DateParser::dateFromString(stringValue(a, QStringLiteral("dueDate"))),
                                                   DateParser::dateFromString(stringValue(b, QStringLiteral("dueDate"))));
                                           },
                                           byTitle});
        break;
    case 2:
        ReportSorting::sortObjects(toDos, {byNumber("type", true), byTitle});
        break;
    case 3:
        ReportSorting::sortObjects(toDos, {byTitle});
        break;
    case 4:
        ReportSorting::sortObjects(toDos, {byNumber("status", true), byTitle});
        break;
    // Other numbers leave the records as they were fetched, without even the store's order as a
    // key.
    default:
        break;
    }
    // Without the option the done to-dos are left out. Removal keeps the order of the rest, so it
    // can follow the sort; a to-do without a status reads as 0 and stays.
    if (!description.value(QStringLiteral("includeClosedToDos")).toBool()) {
        toDos.removeIf([](const ManagedObject* toDo) { return toDo->value(QStringLiteral("status")).toInt() == kStatusDone; });
    }
    // Tested after the filter, so a database holding only done to-dos gives no page either.
    if (toDos.isEmpty())
        return std::nullopt;

    const QString table = QStringLiteral("ToDoReport");
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"5\" class=\"formattedtable\" style=\"width:100%;\">");
    html += QStringLiteral("<tr>");
    html += QStringLiteral("<th>") + coreString(QStringLiteral("_Common_Title"), QStringLiteral("Common")) + QStringLiteral("</th>");
    html += QStringLiteral("<th>") + coreString(QStringLiteral("_Common_Date"), QStringLiteral("Common")) + QStringLiteral("</th>");
    html += QStringLiteral("<th>") + coreString(QStringLiteral("_ToDoReport_Type"), table) + QStringLiteral("</th>");
    html += QStringLiteral("<th>") + coreString(QStringLiteral("_ToDoReport_Status"), table) + QStringLiteral("</th>");
    html += QStringLiteral("<th>") + coreString(QStringLiteral("_ToDoReport_Priority"), table) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");

    for (ManagedObject* toDo : toDos) {
        html += QStringLiteral("<tr><td><b>") + htmlEscaped(stringValue(toDo, QStringLiteral("title"))) + QStringLiteral("</b></td>");
        html += QStringLiteral("<td>") + htmlEscaped(stringValue(toDo, QStringLiteral("dueDate"))) + QStringLiteral("</td>");
        html += QStringLiteral("<td>") + htmlEscaped(localizedToDoValue(toDo, QStringLiteral("type"))) + QStringLiteral("</td>");
        html += QStringLiteral("<td>") + htmlEscaped(localizedToDoValue(toDo, QStringLiteral("status"))) + QStringLiteral("</td>");
        html += QStringLiteral("<td>") + htmlEscaped(localizedToDoValue(toDo, QStringLiteral("priority"))) + QStringLiteral("</td>");
        // The second row is opened for each to-do, and stays without a cell when it has no related
        // records.
        html += QStringLiteral("</tr><tr>");
        const QList<ManagedObject*> objects = toDo->toMany(QStringLiteral("objects"));
        if (!objects.isEmpty()) {
            // The cell spans the five columns of the header; adding a column means changing this
            // number too.
            html += QStringLiteral("<td colspan=\"%1\">").arg(5);
            for (qsizetype i = 0; i < objects.size(); ++i) {
                const QString text = objectDescription(objects.at(i));
                // A record without a description is passed over, so it leaves no blank line
                // between its neighbours.
                if (text.isEmpty())
                    continue;
                html += htmlEscaped(text);
                if (i + 1 < objects.size())
                    html += QStringLiteral("<br>");
            }
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}
