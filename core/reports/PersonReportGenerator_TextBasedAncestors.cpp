#include "reports/PersonReportGenerator.h"

#include "model/Family.h"
#include "model/Person.h"

#include "foundation/Format.h"

QString PersonReportGenerator::generationTable(const QString& rows)
{
    return QStringLiteral("<table class=\"formattedtable\" border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr>"
                          "<th contentEditable>%1</th><th contentEditable>%2</th><th contentEditable>%3</th></tr>")
               .arg(PersonReportGenerator::personReportString(QStringLiteral("_PersonReportGenerator_Generation")),
                    PersonReportGenerator::personReportString(QStringLiteral("_PersonReportGenerator_Name")),
                    PersonReportGenerator::personReportString(QStringLiteral("_PersonReportGenerator_BirthDate"))) +
           rows + QStringLiteral("</table>");
}

void PersonReportGenerator::appendGenerationRow(QString& html, const Person* person, int level) const
{
    html += QStringLiteral("<tr><td contentEditable style=\"width:5%\">") + Format::stringWithFormat(QStringLiteral("%d."), level) +
            QStringLiteral("</td>");
    html += QStringLiteral("<td contentEditable><div style=\"margin-left:%1px;\">").arg(level * 24 - 24) +
            fullNameIncludingGenderIconForPerson(person) + QStringLiteral("</div></td>");
    html += QStringLiteral("<td nowrap contentEditable style=\"width:5%\">") + htmlEscaped(person->birthDate()) +
            QStringLiteral("</td></tr>");
}

QString PersonReportGenerator::contentForAncestorsWithDescription(const QVariantMap& description)
{
    QString html = heading(QStringLiteral("_PersonReportGenerator_Ancestors"));
    QString rows;
    appendAncestorsToString(rows, personOf(description), 0, description.value(QStringLiteral("ancestorDepth")).toInt());
    if (!rows.isEmpty())
        html += generationTable(rows);
    return html;
}

void PersonReportGenerator::appendAncestorsToString(QString& html, const Person* forPerson, int atLevel, int toLevel) const
{
    if (!forPerson)
        return;
    if (atLevel > 0)
        appendGenerationRow(html, forPerson, atLevel);
    if (atLevel >= toLevel)
        return;
    for (const Family* family : forPerson->familiesWithPersonAsChild()) {
        appendAncestorsToString(html, family->man(), atLevel + 1, toLevel);
        appendAncestorsToString(html, family->woman(), atLevel + 1, toLevel);
    }
}
