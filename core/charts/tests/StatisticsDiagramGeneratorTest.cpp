/*
 * Checks the statistics charts: which persons, families or facts fall into which bucket, and how
 * the counts become axes, bars, labels and a legend. The fixture fills a database, chooses a type
 * and builds into one container; the helper for the counts then reads the non-empty buckets back
 * from the generator. Tests of the layout skip the database and put values straight into the
 * generator. The last ones compare or measure rendered pictures. The counts depend on settings
 * that stay with the generator or the user defaults, such as type, precision, year window and
 * maximum age, so a test that changes them affects its own later builds.
 */
#include "ChartTestSupport.h"

#include "charts/CommonColorsHelper.h"
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramBoxObject.h"
#include "charts/DiagramGridObject.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramTextObject.h"
#include "charts/StatisticsDiagramGenerator.h"

#include "VTFontsHelper.h"

#include <QFontMetricsF>

#include "model/Date_Additions.h"
#include "model/FamilyEvent.h"
#include "model/PersonFact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using Buckets = std::map<float, std::pair<double, double>>; // range start -> (sub-value 0, sub-value 1)

class StatisticsTest : public ChartTest::DatabaseFixture
{
protected:
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        // The maximum age decides how many age buckets there are: 90 gives 18 of five years. It
        // and the colours are set anew for each test, so that stored defaults do not change the
        // results.
        UserDefaults::standardUserDefaults().setInteger(90, QStringLiteral("maxPersonAge"));
        CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
        CommonColorsHelper::resetColorCache();
        generator.setManagedObjectContext(context());
    }

    // A date left null is not set at all, so the person is simply missing from statistics that
    // need it. Names are read as UTF-8, dates as plain Latin-1.
    Person* make(const char* first, const char* last, bool female, const char* born, const char* died = nullptr)
    {
        Person* p = person(QString::fromUtf8(first), QString::fromUtf8(last), female);
        if (born)
            p->setBirthDate(QString::fromLatin1(born));
        if (died)
            p->setDeathDate(QString::fromLatin1(died));
        return p;
    }
    void familyEvent(Family* f, const char* key, const char* date)
    {
        FamilyEvent* e = f->createNewFamilyEvent();
        e->setType(FamilyEvent::eventTypeForKey(QString::fromLatin1(key)));
        e->setDate(QString::fromLatin1(date));
    }
    void birthPlace(Person* p, const char* place, const char* country)
    {
        // Searches for the birth event and expects it to exist, so the person needs a birth date
        // first. A failed ASSERT leaves only this helper, not the test that called it.
        PersonEvent* birth = nullptr;
        for (PersonEvent* e : p->events()) {
            if (e->type() == PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")))
                birth = e;
        }
        ASSERT_NE(birth, nullptr);
        birth->setPlace(QString::fromUtf8(place));
        birth->setCountry(QString::fromUtf8(country));
    }
    // Stores a fact of the eye colour type, the one counted under code 100. The text may be empty.
    void fact(Person* p, const char* value)
    {
        PersonFact* f = p->createNewPersonFact();
        f->setValue(PersonFact::factTypeForKey(QStringLiteral("_PersonFact_EyeColor")), QStringLiteral("type"));
        f->setValue(QString::fromUtf8(value), QStringLiteral("value"));
    }

    // The non-empty buckets of the last computation.
    Buckets counted() const
    {
        Buckets result;
        // Empty buckets are dropped, so a test lists just the ranges it expects to be filled and
        // checks the total number of buckets separately.
        for (const StatisticsDiagramValue& v : generator.values()) {
            if (v.largestSubValue() > 0)
                result[v.rangeStart()] = {v.valueAtSubValue(0), v.valueAtSubValue(1)};
        }
        return result;
    }
    // Returns nothing when the chart could be built. The container is reused, and each build takes
    // the place of the one before.
    std::optional<Error> build(qint32 type)
    {
        generator.setType(type);
        return generator.buildDiagramInObjectsContainer(&container);
    }

    DiagramObjectsContainer container;
    StatisticsDiagramGenerator generator;
};

TEST(StatisticsTypes, ListInTableOrderWithNamesInBothLanguages)
{
    const QList<qint32> expected{0, 1, 10, 20, 21, 25, 26, 27, 30, 31, 40, 41, 42, 50, 60, 71, 72, 100, 101, 102, 103, 104};
    EXPECT_EQ(StatisticsDiagramGenerator::allAvailableTypes(), expected);
    // The language is global, so it is remembered and set back for the tests that run later.
    const QString saved = StringTables::currentLanguage();
    for (const char* language : {"en", "de"}) {
        StringTables::setCurrentLanguage(QString::fromLatin1(language));
        QSet<QString> names;
        for (qint32 code : expected) {
            const auto name = StatisticsDiagramGenerator::nameOfStatisticType(code);
            const auto description = StatisticsDiagramGenerator::longDescriptionOfStatisticType(code);
            ASSERT_TRUE(name && description);
            EXPECT_FALSE(name->isEmpty()) << language << " " << code;
            EXPECT_FALSE(description->isEmpty()) << language << " " << code;
            // A set drops duplicates, so its size matches the list only if no two types share a
            // name in this language.
            names.insert(*name);
        }
        EXPECT_EQ(names.size(), expected.size()) << "every name differs";
    }
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    EXPECT_EQ(*StatisticsDiagramGenerator::nameOfStatisticType(27), QStringLiteral("Heiratsmonate"));
    StringTables::setCurrentLanguage(saved);
    // Code 5 and code 200 are not in the list and have neither name nor description.
    EXPECT_FALSE(StatisticsDiagramGenerator::nameOfStatisticType(5));
    EXPECT_FALSE(StatisticsDiagramGenerator::longDescriptionOfStatisticType(200));
}

TEST_F(StatisticsTest, EveryCodeOnOneFixture)
{
    Person* anna = make("Anna", "Adler", true, "12 MAR 1900", "5 JUL 1970");
    Person* bernd = make("Bernd", "Adler", false, "1 JAN 1898", "20 NOV 1975");
    Person* carl = make("Carl", "Adler", false, "15 MAY 1925", "2 FEB 1990");
    Person* dora = make("Dora", "Adler", true, "4 NOV 1926", "10 OCT 2000");
    make("Emil", "Berg", false, "1926"); // a year only; older than the maximum age
    Person* frieda = make("Frieda", "Berg", true, "3 AUG 1930", "1 DEC 1995");
    Person* hanna = make("Hanna", "Adler", true, "1 MAR 1950", "1 MAR 2020");
    Person* gustav = make("Gustav", "Berg", false, "1 APR 1990");
    Family* f1 = family(bernd, anna, {carl, dora});
    familyEvent(f1, "_FamilyEvent_Marriage", "10 JUN 1924");
    Family* f2 = family(carl, frieda, {hanna});
    familyEvent(f2, "_FamilyEvent_Marriage", "1 SEP 1950");
    familyEvent(f2, "_FamilyEvent_Divorced", "15 MAR 1960");
    birthPlace(anna, "Wien", "Österreich");
    birthPlace(bernd, "Wien", "Österreich");
    birthPlace(carl, "Graz", "Österreich");
    birthPlace(frieda, "München", "Deutschland");
    fact(anna, "blau");
    fact(bernd, "blau");
    fact(carl, "braun");
    fact(dora, "");

    // Gustav is the only one alive within the maximum age, so his bucket depends on the day the
    // test runs. An age of 35.2 gives int(7.04) * 5 = 35.
    const double gustavAge = DateAdditions::yearsAfterDate(gustav->birthDateAsDate(), QDateTime::currentDateTimeUtc());
    const struct
    {
        qint32 code;
        Buckets buckets;
        int bucketCount;
    } cases[] = {
        {0, {{60, {1, 0}}, {65, {0, 1}}, {70, {0, 3}}, {75, {1, 0}}}, 18},
        {1, {{float(int(gustavAge / 5) * 5), {1, 0}}}, 18},
        {10, {{1, {1, 0}}, {2, {1, 0}}}, 16},
        {20, {{1898, {1, 1}}, {1898 + 2 * 93.0f / 9, {2, 1}}, {1898 + 3 * 93.0f / 9, {0, 1}}, {1898 + 5 * 93.0f / 9, {0, 1}},
              {1898 + 8 * 93.0f / 9, {1, 0}}},
         9},
        {21, {{1970, {1, 1}}, {1970 + 51.0f / 5, {1, 0}}, {1970 + 2 * 51.0f / 5, {0, 2}}, {1970 + 4 * 51.0f / 5, {0, 1}}}, 5},
        {25, {{1, {1, 0}}, {3, {0, 2}}, {4, {1, 0}}, {5, {1, 0}}, {8, {0, 1}}, {11, {0, 1}}}, 12},
        {26, {{2, {1, 0}}, {3, {0, 1}}, {7, {0, 1}}, {10, {0, 1}}, {11, {1, 0}}, {12, {0, 1}}}, 12},
        {27, {{6, {1, 0}}, {9, {1, 0}}}, 12},
        {30, {{20, {0, 1}}, {24, {1, 1}}, {26, {1, 0}}}, 50},
        {31, {{30, {0, 1}}, {34, {1, 0}}}, 50},
        {40, {{18, {0, 1}}, {24, {1, 1}}, {26, {1, 1}}, {28, {1, 0}}}, 50},
        {41, {{38, {1, 0}}, {42, {0, 1}}, {44, {0, 2}}, {48, {1, 0}}, {50, {1, 0}}}, 50},
        {42, {{58, {0, 1}}, {72, {1, 0}}}, 50},
        {50, {{0, {2, 0}}, {2, {1, 0}}}, 40},
        {60, {{0, {2, 3}}, {1, {2, 1}}}, 2},
        {71, {{0, {2, 0}}, {1, {1, 0}}, {2, {1, 0}}}, 3},
        {72, {{0, {3, 0}}, {1, {1, 0}}}, 2},
        {100, {{0, {1, 1}}, {1, {1, 0}}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto error = build(c.code);
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
        EXPECT_EQ(generator.values().size(), c.bucketCount);
        const Buckets actual = counted();
        // The sizes must agree before the loop, since both maps are walked in step and only the
        // end of the first is checked.
        ASSERT_EQ(actual.size(), c.buckets.size());
        for (auto a = actual.cbegin(), e = c.buckets.cbegin(); a != actual.cend(); ++a, ++e) {
            // The starts are compared with a tolerance, as they are sums of float fractions; the
            // counts have to match exactly.
            EXPECT_NEAR(a->first, e->first, 1e-3);
            EXPECT_EQ(a->second, e->second) << "bucket " << a->first;
        }
    }
    build(60);
    EXPECT_EQ(generator.customXAxisLabels(), (QStringList{QStringLiteral("Adler"), QStringLiteral("Berg")}));
    // Saved, the names come straight from the store: the same figures.
    ASSERT_TRUE(context()->save());
    ASSERT_FALSE(build(60));
    EXPECT_EQ(counted(), (Buckets{{0, {2, 3}}, {1, {2, 1}}}));
    EXPECT_EQ(generator.customXAxisLabels(), (QStringList{QStringLiteral("Adler"), QStringLiteral("Berg")}));
    build(71);
    // A place by its whole text.
    EXPECT_EQ(generator.customXAxisLabels(), (QStringList{QStringLiteral("Wien, Österreich"), QStringLiteral("Graz, Österreich"),
                                                          QStringLiteral("München, Deutschland")}))
        << "equal counts by collation";
    build(100);
    EXPECT_EQ(generator.customXAxisLabels(), (QStringList{QStringLiteral("blau"), QStringLiteral("braun")}));
    EXPECT_TRUE(generator.xAxisText().isEmpty());
    EXPECT_FALSE(generator.yAxisText().isEmpty());
    // Codes 101 to 104 are known types without matching facts in this database, while 7 is no type
    // at all. All of them report an error.
    for (qint32 code : {101, 102, 103, 104, 7})
        EXPECT_TRUE(build(code)) << code;
    // The values are those of the last code tried, 7, after several builds that had filled them.
    EXPECT_TRUE(generator.values().isEmpty()) << "an unknown code draws nothing of the previous statistic";

    // Date windows.
    generator.setFromYearDate(DateAdditions::dateWithYear(1920));
    generator.setToYearDate(DateAdditions::dateWithYear(1935));
    ASSERT_FALSE(build(20));
    // Carl, Emil, Dora and Frieda are left, born between 1925 and 1930. That span is too short for
    // more than one bucket, and it begins with the earliest birth and not with the window.
    EXPECT_EQ(counted(), (Buckets{{1925, {2, 2}}}));
    ASSERT_FALSE(build(10));
    // Bernd, born in 1898, lies outside the window, so his family with two children is left out,
    // and only Carl's with one child remains.
    EXPECT_EQ(counted(), (Buckets{{1, {1, 0}}})) << "only the family whose man was born in the window";
}

TEST_F(StatisticsTest, EdgeCases)
{
    for (qint32 code : StatisticsDiagramGenerator::allAvailableTypes())
        EXPECT_TRUE(build(code)) << "empty database, code " << code;

    // Ages at marriage 0 and 100 are left out, 99 is counted.
    for (const char* born : {"1 JAN 1900", "1 JAN 1801", "1 JAN 1800"}) {
        Family* f = family(make("Mann", "Alt", false, born), nullptr);
        familyEvent(f, "_FamilyEvent_Marriage", "2 FEB 1900");
    }
    ASSERT_FALSE(build(30));
    EXPECT_EQ(counted(), (Buckets{{98, {1, 0}}}));
    // The precision changes the number of buckets, 28 here against 50 at 1. It stays with the
    // generator and is therefore set back before the next builds.
    generator.setPrecision(0.5f);
    ASSERT_FALSE(build(30));
    EXPECT_EQ(generator.values().size(), 28);
    generator.setPrecision(1.0f);

    // 15 children are counted, 16 not; 2.5 years after the marriage in 2-3, half a year before in 0-1.
    Family* big = family(make("Vater", "Viel", false, "1850"), nullptr);
    for (int i = 0; i < 15; ++i)
        big->addChildToFamily(make("Kind", "Viel", false, nullptr));
    Family* bigger = family(make("Vater", "Mehr", false, "1850"), nullptr);
    for (int i = 0; i < 16; ++i)
        bigger->addChildToFamily(make("Kind", "Mehr", false, nullptr));
    ASSERT_FALSE(build(10));
    EXPECT_EQ(counted().count(15), 1u);
    // Bucket 15 is the last of the 16. Only the first of the two families is in it; the one with
    // 16 children is not added to it.
    EXPECT_EQ(counted().at(15).first, 1);
    // Spaet is born two and a half years after the wedding and Frueh half a year before it. The
    // earlier birth goes into the first bucket and is not dropped as negative.
    Family* couple = family(make("Paul", "Paar", false, "1900"), nullptr, {make("Spaet", "Paar", false, "1 DEC 1932"),
                                                                           make("Frueh", "Paar", true, "1 DEC 1929")});
    familyEvent(couple, "_FamilyEvent_Marriage", "1 JUN 1930");
    ASSERT_FALSE(build(50));
    EXPECT_EQ(counted(), (Buckets{{0, {1, 0}}, {2, {1, 0}}}));
}

TEST_F(StatisticsTest, YearBucketsTakeInTheLatestYear)
{
    // 1900 to 1910 is eleven years with both ends counted, which makes one bucket. It must reach
    // past 1910, or the last person would be lost.
    for (const char* born : {"1900", "1905", "1910"})
        make("Jahr", "Gang", false, born);
    ASSERT_FALSE(build(20));
    EXPECT_EQ(counted(), (Buckets{{1900, {3, 0}}})) << "all three counted";

    DiagramObjectsContainer other;
    StatisticsDiagramGenerator single;
    Person* only = person(QStringLiteral("Solo"), QStringLiteral("Jahr"), true);
    // This person has a death date only, and the three from above have none, so type 21 sees the
    // single year 1950. One year still has a span of one and gives a bucket.
    only->setDeathDate(QStringLiteral("1950"));
    single.setManagedObjectContext(context());
    single.setType(21);
    ASSERT_FALSE(single.buildDiagramInObjectsContainer(&other)) << "one year alone gives one bucket";
    ASSERT_EQ(single.values().size(), 1);
    // The person is a woman, hence the count at sub-value 1.
    EXPECT_EQ(single.values()[0].valueAtSubValue(1), 1);
}

TEST_F(StatisticsTest, AgesBeyondTheSettingWidenTheRange)
{
    // Rosa is beyond the setting of 90, and Otto, just past 90, would already lie outside buckets
    // that end there. The range grows in whole buckets up to the one that holds 104, so it ends at
    // 105.
    make("Rosa", "Alt", true, "22 JUL 1890", "22 JAN 1995"); // 104
    make("Otto", "Alt", false, "1 JAN 1900", "2 JAN 1990");  // 90
    make("Ida", "Alt", true, "1 JAN 1900", "1 JUN 1980");    // 80
    ASSERT_FALSE(build(0));
    EXPECT_EQ(counted(), (Buckets{{80, {0, 1}}, {90, {1, 0}}, {100, {0, 1}}})) << "nobody left out";
    EXPECT_EQ(generator.values().size(), 21) << "buckets of 5 years up to 105";
    EXPECT_EQ(generator.maximalValues().x(), 105);
    EXPECT_EQ(generator.dividerCount().x(), 21);
    const DiagramGridObject* grid = nullptr;
    for (const auto& o : container.objects())
        if (auto* g = dynamic_cast<DiagramGridObject*>(o.get()))
            grid = g;
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->bottomLabelStrings());
    EXPECT_EQ(grid->bottomLabelStrings()->constLast(), QStringLiteral("105")) << "the axis names the widened end";

    // Within the setting the range stays as it is.
    UserDefaults::standardUserDefaults().setInteger(110, QStringLiteral("maxPersonAge"));
    ASSERT_FALSE(build(0));
    EXPECT_EQ(generator.maximalValues().x(), 110);
    EXPECT_EQ(generator.values().size(), 22);
}

TEST_F(StatisticsTest, TitleAndLegendAboveTheGrid)
{
    make("Anna", "Adler", true, "12 MAR 1900", "5 JUL 1970");
    make("Bert", "Adler", false, "3 MAY 1901", "1 JAN 1980");
    ASSERT_FALSE(build(0));
    QStringList texts;
    QList<QColor> swatches;
    const DiagramGridObject* grid = nullptr;
    for (const auto& o : container.objects()) {
        if (auto* t = dynamic_cast<DiagramTextObject*>(o.get()))
            texts.append(t->text());
        if (auto* g = dynamic_cast<DiagramGridObject*>(o.get()))
            grid = g;
    }
    ASSERT_NE(grid, nullptr);
    // A second pass, because the grid has to be known before the boxes can be compared with it. As
    // y grows upwards, bottom() is the grid's upper edge here, and boxes beyond it are the
    // legend's colour samples, not bars.
    for (const auto& o : container.objects())
        if (auto* b = dynamic_cast<DiagramBoxObject*>(o.get()); b && b->frame().y() > grid->frame().bottom())
            swatches.append(b->backgroundColor());
    EXPECT_TRUE(texts.contains(*StatisticsDiagramGenerator::nameOfStatisticType(0)));
    EXPECT_TRUE(texts.contains(QStringLiteral("Men")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Women")));
    // The order counts too: the samples have to follow the order of the sub-values, men before
    // women.
    EXPECT_EQ(swatches, (QList<QColor>{CommonColorsHelper::manColor(), CommonColorsHelper::womanColor()}));

    // One grey series needs no legend.
    Family* f = family(person(QStringLiteral("Vater"), QStringLiteral("Adler"), false), nullptr);
    f->addChildToFamily(person(QStringLiteral("Kind"), QStringLiteral("Adler"), false));
    // The number of children has a single series, so the texts of the previous chart's legend must
    // be gone as well.
    ASSERT_FALSE(build(10));
    for (const auto& o : container.objects()) {
        if (auto* t = dynamic_cast<DiagramTextObject*>(o.get())) {
            EXPECT_NE(t->text(), QStringLiteral("Men"));
        }
    }
}

TEST(StatisticsLayout, AxisTopsBarsLinesAndLabels)
{
    StatisticsDiagramGenerator g;
    // Pairs of a largest value and the axis top rounded up from it. 130 goes up to 150, but a
    // value that is already a round step stays, as 1000 does, while 1000.5 needs 1250. Without any
    // value the top is 0.
    const std::pair<float, double> tops[] = {{7, 10}, {130, 150}, {1000, 1000}, {1000.5f, 1250}, {0, 0}};
    for (const auto& [value, top] : tops) {
        // The generator is shared by the whole test, so each case allocates anew to get rid of the
        // values before it.
        g.allocateValues(1, 0, 1);
        g.add(value, 0, 0);
        EXPECT_EQ(g.largestValue(), top) << value;
    }

    auto barsOf = [](const DiagramObjectsContainer& c) {
        QList<QRectF> bars;
        for (const auto& o : c.objects()) {
            if (auto* b = dynamic_cast<DiagramBoxObject*>(o.get()))
                bars.append(b->frame());
        }
        return bars;
    };
    const QColor red(Qt::red), blue(Qt::blue), green(Qt::green);
    {
        DiagramObjectsContainer c;
        g.allocateValues(2, 0, 2);
        g.add(5, 0, 0);
        g.add(3, 0, 2);
        // Three colours mean three bars per bucket, so the two buckets have 2 * 3 = 6 bars,
        // although only two values were added.
        g.setLayoutForTesting(3, {red, blue, green}, {0, 0}, {2, 10}, {2, 10}, false);
        g.buildObjectsInContainer(&c);
        const auto bars = barsOf(c);
        ASSERT_EQ(bars.size(), 6) << "a bar per bucket and sub-value, also of height 0";
        for (const QRectF& b : bars)
            EXPECT_EQ(b.width(), 8);
        // The bar begins 2 past the 24 kept for the labels. Its value 5 is half of the axis top
        // 10, so it takes half of the height of 476.
        EXPECT_EQ(bars[0], QRectF(26, 24, 8, 0.5 * 476));
    }
    {
        DiagramObjectsContainer c;
        g.allocateValues(1, 0, 1);
        g.add(1, 0, 0);
        g.setLayoutForTesting(2, {red, blue}, {0, 0}, {1, 10}, {1, 10}, true);
        g.buildObjectsInContainer(&c);
        const auto bars = barsOf(c);
        ASSERT_EQ(bars.size(), 2);
        // Two bars of 13 with gaps of 2 before, between and after them add up to 32, just as three
        // bars of 8 with four gaps do above. The second bar therefore starts at 2 + 13 + 2 = 17.
        EXPECT_EQ(bars[0].width(), 13);
        EXPECT_EQ(bars[0].x() - 24, 2);
        EXPECT_EQ(bars[1].x() - 24, 17);
        // The grid is the first object added, so it can be taken by its index.
        auto* grid = dynamic_cast<DiagramGridObject*>(c.objects()[0].get());
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->bottomLabelStrings()->size(), 1) << "centred: one label per bucket";
        QStringList left;
        for (int i = 1; i <= 10; ++i)
            left.append(QString::number(i));
        EXPECT_EQ(grid->leftLabelStrings(), left);
    }
    {
        DiagramObjectsContainer c;
        // Mode 1 draws lines instead of bars. It stays set on the shared generator, which is why
        // the last block goes back to 0.
        g.setContentMode(1);
        g.allocateValues(1, 0, 1);
        g.add(4, 0, 0);
        g.setLayoutForTesting(1, {red}, {0, 0}, {1, 10}, {1, 10}, false);
        g.buildObjectsInContainer(&c);
        for (const auto& o : c.objects())
            EXPECT_EQ(dynamic_cast<DiagramLineObject*>(o.get()), nullptr) << "one bucket draws no line";
        auto* grid = dynamic_cast<DiagramGridObject*>(c.objects()[0].get());
        EXPECT_EQ(grid->bottomLabelStrings(), (QStringList{QStringLiteral("0"), QStringLiteral("1")})) << "on lines: one more than the divisions";
        EXPECT_EQ(grid->leftSpaceForLabels(), 24) << "two digits fit the usual space";
    }
    {
        // Labels of three digits and more: the space grows so that none is cut, and the bars move along.
        DiagramObjectsContainer c;
        g.setContentMode(0);
        g.allocateValues(1, 0, 1);
        g.add(1500, 0, 0);
        g.setLayoutForTesting(1, {red}, {0, 0}, {1, 1500}, {1, 10}, false);
        g.buildObjectsInContainer(&c);
        auto* grid = dynamic_cast<DiagramGridObject*>(c.objects()[0].get());
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(grid->leftLabelStrings());
        EXPECT_EQ(grid->leftLabelStrings()->constLast(), QStringLiteral("1500"));
        // The labels are measured with the same font size, 12 pixels, to compare their real width
        // with the space kept, less a margin of 2.
        QFont font = VTFontsHelper::defaultPlattformFontOfSize(12);
        font.setPixelSize(12);
        const QFontMetricsF metrics(font);
        for (const QString& label : *grid->leftLabelStrings())
            EXPECT_LE(metrics.horizontalAdvance(label), grid->leftSpaceForLabels() - 2) << label.toStdString();
        const auto bars = barsOf(c);
        ASSERT_FALSE(bars.isEmpty());
        // The bars have to start from the widened space and not from the usual 24, or they would
        // run into the labels.
        EXPECT_EQ(bars[0].x(), grid->leftSpaceForLabels() + 2);
    }
}

TEST_F(StatisticsTest, GoldenTwoColourBarChart)
{
    make("Anna", "Adler", true, "12 MAR 1900");
    make("Bert", "Adler", false, "3 MAY 1901");
    make("Cleo", "Berg", true, "3 JUN 1902");
    make("Dirk", "Adler", false, "3 JUN 1903");
    // Surnames are counted, so the picture does not depend on today's date as a chart of ages
    // would.
    ASSERT_FALSE(build(60));
    // The renderer takes shared ownership of a container, so the chart is built once more into one
    // held by a shared pointer instead of the fixture's member.
    auto shared = std::make_shared<DiagramObjectsContainer>();
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(shared.get()));
    DiagramBitmapRenderer renderer(shared);
    EXPECT_TRUE(ChartTest::matchesGolden(renderer.generateImage(), QStringLiteral("statistics-bars.png"), 24));
}

// Labels on the grid lines: the export holds the last one whole, right of the grid's edge, and
// leaves the chart's last columns free of it.
TEST_F(StatisticsTest, TheExportHoldsTheLastLabelOnTheGridLines)
{
    make("Anna", "Adler", true, "12 MAR 1900", "5 JUL 1970");
    make("Bert", "Adler", false, "3 MAY 1901", "1 JAN 1980");
    generator.setType(0);
    auto shared = std::make_shared<DiagramObjectsContainer>();
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(shared.get()));
    const DiagramGridObject* grid = nullptr;
    for (const auto& o : shared->objects())
        if (auto* g = dynamic_cast<DiagramGridObject*>(o.get()))
            grid = g;
    ASSERT_NE(grid, nullptr);
    ASSERT_FALSE(grid->bottomLabelsCenteredBetweenGridLines()) << "a type with labels on the lines";
    const QRectF bounds = shared->boundsForAllObjects();
    const QRectF g = grid->frame();
    // The last label is centred on the grid's right edge, so half a column of it sticks out and
    // has to be part of the bounds that set the size of the picture.
    EXPECT_GE(bounds.right(), g.right() + generator.elementWidth() / 2.0);

    const QImage image = DiagramBitmapRenderer(shared).generateImage();
    ASSERT_FALSE(image.isNull());
    const double scale = image.width() / bounds.width();
    // The band of the bottom labels, in the image's rows (y down).
    const int top = int((bounds.bottom() - g.y() - 18) * scale);
    const int bottom = std::min(image.height() - 1, int(std::ceil((bounds.bottom() - g.y()) * scale)));
    const int gridRight = int(std::ceil((g.right() - bounds.left()) * scale));
    // Counts a pixel as text when it is mostly opaque and dark, so the background and light grid
    // lines are not taken for ink.
    auto ink = [&image](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.alpha() > 128 && qGray(c.rgb()) < 110;
    };
    int inkRightOfGrid = 0;
    bool inkAtTheEdge = false;
    for (int y = std::max(0, top); y <= bottom; ++y) {
        // Starts one column past the grid's edge, so that the edge line itself is not counted as
        // part of the label.
        for (int x = gridRight + 1; x < image.width(); ++x)
            inkRightOfGrid += ink(x, y) ? 1 : 0;
        // The last two columns have to stay free in every row: ink there would mean that the label
        // goes on beyond the picture.
        inkAtTheEdge = inkAtTheEdge || ink(image.width() - 1, y) || ink(image.width() - 2, y);
    }
    EXPECT_GT(inkRightOfGrid, 0) << "the last label's right half";
    EXPECT_FALSE(inkAtTheEdge) << "the label is cut by the picture's edge";
}

} // namespace

// Dates that name no month (a year alone, about, before, between) are not January births, whatever
// date they stand for; a child who died in the year of its birth has an age (0) and is counted.
TEST_F(StatisticsTest, DatesWithoutAMonthAndInfants)
{
    const char* const withoutMonth[] = {"1850", "ABT 1850", "BEF 1850", "AFT 1850", "EST 1850", "CAL 1850",
                                        "BET 1850 AND 1860", "FROM 1850 TO 1860", "1850/51", "INT 1850 (about)"};
    for (const char* born : withoutMonth)
        make("Ohne", "Monat", false, born);
    make("Mit", "Monat", true, "JAN 1850");
    make("Mit", "Tag", false, "12 JAN 1851");
    // One woman and one man remain of twelve persons. The year does not matter here, so January
    // 1850 and January 1851 share a bucket.
    ASSERT_FALSE(build(25));
    EXPECT_EQ(counted(), (Buckets{{1, {1, 1}}})) << "only the two Januaries that say so";

    // One child has only the same year for birth and death, the other two full dates about two
    // months apart; both give the age 0. The persons from above have no death date and do not
    // count here.
    make("Kind", "Kurz", true, "1880", "1880");
    make("Kind", "Kurz", false, "3 MAR 1881", "9 MAY 1881");
    make("Alt", "Lang", false, "1800", "1870");
    ASSERT_FALSE(build(0));
    EXPECT_EQ(counted(), (Buckets{{0, {1, 1}}, {70, {1, 0}}})) << "both infants and the old man";
}
