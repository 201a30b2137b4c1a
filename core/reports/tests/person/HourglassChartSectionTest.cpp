#include "reports/FamilyGroupReportGenerator.h"
#include "reports/PersonReportGenerator.h"
#include "reports/ReportChartPicture.h"
#include "reports/ReportViewDataProvider.h"

#include "charts/DiagramObjectsContainer.h"
#include "charts/ReportHourglassChart.h"

#include "PersonReportsFixture.h"

#include <QImage>
#include <QUrl>

#include <algorithm>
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
        // Screens of one pixel per point get the picture at the chart's own size.
        const QImage screen = QImage::fromData(provider.screenCopies().value(match.captured(2)), "PNG");
        EXPECT_EQ(screen.size(), picture.size() / 2);
        EXPECT_EQ(screen.width(), width);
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

TEST_F(HourglassChartSectionTest, ThePrintedPictureIsTheChartsOwnAndTheScreenCopyItsHalf)
{
    const ReportChartPicture::Picture picture = ReportChartPicture::hourglassForPerson(son);
    // Byte for byte what the chart gives, so printed and saved reports stay as they were.
    EXPECT_EQ(picture.png, ReportHourglassChart::pictureForPerson(son).png);
    const QImage full = QImage::fromData(picture.png, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage screen = QImage::fromData(picture.screenPng, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(full.isNull());
    ASSERT_EQ(screen.size(), full.size() / 2);
    // The screen copy looks as the full picture drawn at half size does: compared block by block,
    // within the rounding of writing premultiplied pixels unpremultiplied.
    const QImage expected = ReportChartPicture::halved(full);
    int worst = 0;
    int drawn = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb a = screen.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            drawn += qAlpha(a) > 0;
        }
    EXPECT_LE(worst, 2);
    EXPECT_GT(drawn, screen.width() * screen.height() / 20);
}

TEST(ReportChartPicture, HalvingAveragesEachBlockOfFour)
{
    QImage image(5, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Block (0,0): one opaque black pixel among three transparent ones.
    image.setPixel(0, 0, qRgba(0, 0, 0, 255));
    // Block (1,0): all four the same red.
    for (int x = 2; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            image.setPixel(x, y, qRgba(255, 0, 0, 255));
    // The odd last column and row are dropped.
    image.setPixel(4, 0, qRgba(0, 0, 255, 255));
    image.setPixel(0, 2, qRgba(0, 0, 255, 255));
    const QImage half = ReportChartPicture::halved(image);
    ASSERT_EQ(half.size(), QSize(2, 1));
    EXPECT_EQ(half.pixel(0, 0), qRgba(0, 0, 0, 64));
    EXPECT_EQ(half.pixel(1, 0), qRgba(255, 0, 0, 255));
    EXPECT_TRUE(ReportChartPicture::halved(QImage(1, 7, QImage::Format_ARGB32)).isNull());
    EXPECT_TRUE(ReportChartPicture::halved(QImage()).isNull());
}

// Three hundred children make a chart far larger than a page: drawn small enough for a picture it
// would be a blur over dozens of pages. The report says so instead, and a page shown in the program
// links to the chart.
TEST_F(HourglassChartSectionTest, AFatherOfThreeHundredChildrenGetsANoteAndALinkToTheChart)
{
    Person* wife = born(QStringLiteral("Lea"), QStringLiteral("Stein"), true, QStringLiteral("1925"));
    Family* large = family(father, wife);
    for (int i = 0; i < 300; ++i)
        child(large, born(QStringLiteral("Child%1").arg(i), QStringLiteral("Stein"), i % 2 == 1, QStringLiteral("1950")));
    for (Person* root : {father, wife}) {
        SCOPED_TRACE(root->fullName().toStdString());
        const auto chart = ReportHourglassChart::chartForPerson(root);
        EXPECT_TRUE(ReportChartPicture::isTooLargeToRead(*chart));
        for (const bool inProgram : {false, true}) {
            PersonReportGenerator generator(context());
            generator.setShouldIncludeHTMLHeaderAndFooter(false);
            generator.dataProvider()->setOffersChartLinks(inProgram);
            const QString html = generator.generatePageWithDescription({{QStringLiteral("personObject"), root->variant()},
                                                                        {QStringLiteral("showHourglassDiagram"), true}})
                                     .value_or(QString());
            EXPECT_TRUE(html.contains(QStringLiteral("<h2 contentEditable>Hourglass Chart</h2>")));
            EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << "no blurred picture";
            EXPECT_TRUE(generator.dataProvider()->dataObjects().isEmpty());
            const QRegularExpressionMatch note = QRegularExpression(
                QStringLiteral("<p contentEditable>The hourglass chart of %1 shows (\\d+) persons: too many to be read on the "
                               "pages of a report.</p>").arg(root->fullName())).match(html);
            ASSERT_TRUE(note.hasMatch()) << html.toStdString();
            EXPECT_GE(note.captured(1).toInt(), 302) << "the root, a partner and the children";
            const QRegularExpressionMatch link = QRegularExpression(QStringLiteral("<a href=\"([^\"]+)\">Open the hourglass chart</a>")).match(html);
            ASSERT_EQ(link.hasMatch(), inProgram) << html.toStdString();
            if (inProgram)
                EXPECT_EQ(ReportViewDataProvider::personURIOfChartLink(QUrl(link.captured(1))),
                          root->objectID().URIRepresentation());
        }
    }
    // A family of ordinary size keeps its picture, byte for byte the chart's own.
    EXPECT_FALSE(ReportChartPicture::isTooLargeToRead(*ReportHourglassChart::chartForPerson(son)));
    EXPECT_TRUE(ReportViewDataProvider::personURIOfChartLink(QUrl(QStringLiteral("https://example.org/?person=x"))).isEmpty());
}
