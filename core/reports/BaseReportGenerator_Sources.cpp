/*
 * Numbers the sources cited on a page and lists them as footnotes. While the body is made, each
 * record's source relations are walked and new sources are appended to m_sourcesToReference, whose
 * order gives the numbers. The footnotes read that same list, so they have to be built after the
 * last citation.
 */
#include "reports/BaseReportGenerator.h"

#include "reports/ReportRecords_p.h"

#include "objectstore/ManagedObject.h"

#include <QStringList>

std::optional<QString> BaseReportGenerator::referenceStringForSource(const ManagedObject* source) const
{
    // The const_cast only fits the list's element type; the search compares pointers and changes
    // nothing.
    const qsizetype index = m_sourcesToReference.indexOf(const_cast<ManagedObject*>(source));
    if (!source || index < 0)
        return std::nullopt;
    return QString::number(index + 1);
}

std::optional<QString> BaseReportGenerator::appendSourcesFromSourceContainerAndReturnReferences(const ManagedObject* record)
{
    if (!m_includeSourceReferences || !record)
        return std::nullopt;
    const QList<ManagedObject*> relations = record->toMany(QStringLiteral("sourceRelations"));
    if (relations.isEmpty())
        return std::nullopt;
    QString text;
    for (ManagedObject* relation : relations) {
        ManagedObject* source = relation->toOne(QStringLiteral("source"));
        if (!source)
            continue;
        // A source cited again keeps its first number: a record with sources A and B gives "1,2",
        // a later one with B and C gives "2,3".
        if (!m_sourcesToReference.contains(source))
            m_sourcesToReference.append(source);
        if (!text.isEmpty())
            text += QLatin1Char(',');
        // The optional holds a value here, because the source was put into the list just above if
        // it was missing.
        text += *referenceStringForSource(source);
    }
    if (text.isEmpty())
        return text;
    return QStringLiteral("<sup style=\"color:#888\">") + text + QStringLiteral("</sup>");
}

std::optional<QString> BaseReportGenerator::footnoteStringForReferencedSources() const
{
    if (!m_includeSourceReferences || m_sourcesToReference.isEmpty())
        return std::nullopt;
    static const QStringList detailKeys{QStringLiteral("title"),       QStringLiteral("agency"),
                                        QStringLiteral("author"),      QStringLiteral("date"),
                                        QStringLiteral("place"),       QStringLiteral("publication"),
                                        QStringLiteral("referenceNumber"), QStringLiteral("referenceType")};
    QStringList entries;
    for (qsizetype i = 0; i < m_sourcesToReference.size(); ++i) {
        QStringList details;
        for (const QString& key : detailKeys) {
            const QString value = ReportRecords::stringValue(m_sourcesToReference.at(i), key);
            if (!value.isEmpty())
                details << htmlEscaped(value);
        }
        // Uses index + 1 like referenceStringForSource(), so the footnote and the superscript
        // agree. The two-argument arg() fills both places in one pass, so a "%1" inside a title
        // stays as text.
        entries << QStringLiteral("<span style=\"color:#888\">%1&nbsp;&nbsp;%2</span>")
                       .arg(QString::number(i + 1), details.join(QStringLiteral(", ")));
    }
    return entries.join(QStringLiteral("<br>"));
}
