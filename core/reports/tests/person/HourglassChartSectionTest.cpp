#include "reports/FamilyGroupReportGenerator.h"
#include "reports/PersonReportGenerator.h"
#include "reports/ReportViewDataProvider.h"

#include "PersonReportsFixture.h"

#include <QImage>
#include <QRegularExpression>

namespace {

class HourglassChartSectionTest : public PersonReportsFixture
{
protected:
    void SetUp() override
    {
        PersonReportsFixture::SetUp();
        father = born("Karl", "Stein", false, "1920");
        mother = born("Eva", "Stein", true, "1922");
        son = born("Paul", "Stein", false, "1950");
        Family* parents = family(father, mother);
        child(parents, son);
        familyEvent(parents, "_FamilyEvent_Marriage", "1948");
    }

    // Checks the section of `html` and the stored picture; returns the chart width.
    static int checkSection(const QString& html, const QString& heading, const ReportViewDataProvider& provider)
    {
        EXPECT_TRUE(html.contains(QStringLiteral("<h2 contentEditable>%1</h2>").arg(heading))) << html.toStdString();
        const QRegularExpression image(QStringLiteral("<img style=\"width:100%;max-width:(\\d+)px;\" src=\"([^\"]+)\">"));
        const QRegularExpressionMatch match = image.match(html);
        EXPECT_TRUE(match.hasMatch()) << html.toStdString();
        const int width = match.captured(1).toInt();
        const QImage picture = QImage::fromData(provider.dataForName(match.captured(2)), "PNG");
        EXPECT_FALSE(picture.isNull());
        EXPECT_NEAR(picture.width(), 2 * width, 2);
        return width;
    }

    Person* father = nullptr;
    Person* mother = nullptr;
    Person* son = nullptr;
};

} // namespace

TEST_F(HourglassChartSectionTest, PersonReportShowsTheChartFirst)
{
    PersonReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    const QVariantMap description{{QStringLiteral("personObject"), son->variant()},
                                  {QStringLiteral("showHourglassDiagram"), true},
                                  {QStringLiteral("showEvents"), true}};
    const QString html = generator.generatePageWithDescription(description).value_or(QString());
    const int width = checkSection(html, QStringLiteral("Hourglass Chart"), *generator.dataProvider());
    // Two parents side by side, each a box of 200 points with 50 between them.
    EXPECT_GE(width, 200);
    EXPECT_LT(html.indexOf(QStringLiteral("Hourglass Chart")), html.indexOf(QStringLiteral("<h2 contentEditable>Events")));

    PersonReportGenerator plain(context());
    plain.setShouldIncludeHTMLHeaderAndFooter(false);
    const QString without = plain.generatePageWithDescription({{QStringLiteral("personObject"), son->variant()}}).value_or(QString());
    EXPECT_FALSE(without.contains(QStringLiteral("Hourglass Chart")));
    EXPECT_FALSE(without.contains(QStringLiteral("<img style=\"width:100%")));
}

TEST_F(HourglassChartSectionTest, FamilyGroupReportChartsTheRepresentativePerson)
{
    Family* parents = father->familiesWithPersonAsParent().first();
    FamilyGroupReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    const QVariantMap description{{QStringLiteral("familyObject"), parents->variant()},
                                  {QStringLiteral("showHourglassDiagram"), true}};
    const QString html = generator.generatePageWithDescription(description).value_or(QString());
    checkSection(html, QStringLiteral("Hourglass Chart"), *generator.dataProvider());
}
