#include "reports/PersonReportGenerator.h"

#include "reports/KinshipAnalyzerReportGenerator.h"

// The kinship report's table, with every line and kind of relative on to "kinshipReportDepth"
// generations and birth date and place columns. Its own data provider only refers to the gender
// icons, which every provider serves.
QString PersonReportGenerator::contentForKinshipWithDescription(const QVariantMap& description)
{
    QString html = heading(QStringLiteral("_PersonReportGenerator_Kinship"));
    KinshipAnalyzerReportGenerator kinship(context());
    kinship.setShouldIncludeHTMLHeaderAndFooter(false);
    kinship.setBaseFontSize(baseFontSize());

    QVariantMap kinshipDescription{
        {QStringLiteral("personObject"), description.value(QStringLiteral("personObject"))},
        {QStringLiteral("showBirthDate"), 1},
        {QStringLiteral("showBirthPlace"), 1},
        {QStringLiteral("showDeathDate"), 0},
        {QStringLiteral("showDeathPlace"), 0},
    };
    for (const char* key : {"showAdoptedLine", "showStepLine", "showInLawLine", "showExInLawLine", "showPartners",
                            "showParents", "showParentsInLaw", "showChildren", "showChildrenInLaw",
                            "showBrothersAndSisters", "showBrothersAndSistersInLaw", "showUnclesAndAuntsInLaw"})
        kinshipDescription.insert(QString::fromLatin1(key), true);
    const QString depthKey = QStringLiteral("kinshipReportDepth");
    if (description.contains(depthKey)) {
        for (const char* key : {"grandparentsDepth", "grandparentsInLawDepth", "grandchildrenDepth",
                                "grandchildrenInLawDepth", "nephewsAndNeicesDepth", "unclesAndAuntsDepth"})
            kinshipDescription.insert(QString::fromLatin1(key), description.value(depthKey));
    }
    if (const std::optional<QString> page = kinship.generatePageWithDescription(kinshipDescription))
        html += *page;
    return html;
}
