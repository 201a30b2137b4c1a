#include "reports/PersonReportGenerator.h"

#include "reports/ReportSorting_p.h"

#include "model/Family.h"
#include "model/Person.h"

#include <algorithm>

QString PersonReportGenerator::contentForDescendantsWithDescription(const QVariantMap& description)
{
    QString html = heading(QStringLiteral("_PersonReportGenerator_Descendants"));
    QString rows;
    appendDescendantsToString(rows, personOf(description), 0, description.value(QStringLiteral("descendantDepth")).toInt());
    if (!rows.isEmpty())
        html += generationTable(rows);
    return html;
}

void PersonReportGenerator::appendDescendantsToString(QString& html, const Person* forPerson, int atLevel, int toLevel) const
{
    if (!forPerson)
        return;
    if (atLevel > 0)
        appendGenerationRow(html, forPerson, atLevel);
    if (atLevel >= toLevel)
        return;
    for (const Family* family : forPerson->familiesWithPersonAsParent()) {
        QList<Person*> children = family->allChildsInFamily();
        std::stable_sort(children.begin(), children.end(), [](const Person* a, const Person* b) {
            const int byDate = ReportSorting::compareDates(a->birthDateAsDate(), b->birthDateAsDate());
            return byDate != 0 ? byDate < 0 : ReportSorting::compareStoreOrder(a, b) < 0;
        });
        for (const Person* child : children)
            appendDescendantsToString(html, child, atLevel + 1, toLevel);
    }
}
