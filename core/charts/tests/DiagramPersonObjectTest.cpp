#include "ChartTestSupport.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/CommonColorsHelper.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPersonObject.h"
#include "charts/GenogramDiagramPersonObject.h"

#include "VTFontsHelper.h"

#include <gtest/gtest.h>

namespace {

QStringList rowKeys(const DiagramPersonObject& box)
{
    QStringList keys;
    for (const QVariantMap& row : box.eventInfoDictionaries())
        keys.append(row.value(QStringLiteral("eventKey")).toString());
    return keys;
}

ChartTest::StubConfiguration defaultConfiguration()
{
    ChartTest::StubConfiguration configuration;
    configuration.configurations.insert(QStringLiteral("diagramPersonObject"),
                                        DiagramPersonObject::defaultDiagramObjectConfigurationForKey(
                                            QStringLiteral("diagramPersonObject")));
    return configuration;
}

class DiagramPersonObjectTest : public ChartTest::DatabaseFixture
{
protected:
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
        CommonColorsHelper::resetColorCache();
        anna = person(QStringLiteral("Anna"), QStringLiteral("Berger"), true);
        event(anna, "_PersonEvent_Death", QStringLiteral("3 MAR 1950"), QStringLiteral("Graz"));
        event(anna, "_PersonEvent_Birth", QStringLiteral("12 JAN 1880"), QStringLiteral("Wien"));
        note(anna, QStringLiteral("Ran the mill after her father."));
        note(anna, QString());
        karl = person(QStringLiteral("Karl"), QStringLiteral("Berger"), false);
        couple = family(karl, anna);
        FamilyEvent* marriage = couple->createNewFamilyEvent();
        marriage->setType(FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage")));
        marriage->setDate(QStringLiteral("1905"));
    }

    Person* anna = nullptr;
    Person* karl = nullptr;
    Family* couple = nullptr;
};

} // namespace

TEST_F(DiagramPersonObjectTest, SnapshotTakesEventsFamilyEventsNotesAndPicture)
{
    ASSERT_TRUE(addPicture(anna, Qt::darkGreen));
    DiagramObjectsContainer container;
    auto box = std::make_shared<DiagramPersonObject>();
    container.addDiagramObject(box);
    box->setRelativeFamily(couple);
    box->setPerson(anna);
    EXPECT_EQ(box->fullName(), QStringLiteral("Anna Berger"));
    EXPECT_TRUE(box->isFemale());
    EXPECT_EQ(rowKeys(*box), (QStringList{QStringLiteral("_PersonEvent_Birth"), QStringLiteral("_PersonEvent_Death"),
                                          QStringLiteral("_FamilyEvent_Marriage")}));
    const QVariantMap birth = box->eventInfoDictionaries().first();
    EXPECT_EQ(birth.value(QStringLiteral("date")).toString(), QStringLiteral("12 JAN 1880"));
    EXPECT_EQ(birth.value(QStringLiteral("locationString")).toString(), QStringLiteral("Wien"));
    EXPECT_TRUE(birth.value(QStringLiteral("enabled")).toBool());
    EXPECT_FALSE(birth.value(QStringLiteral("localizedEventTypeString")).toString().isEmpty());
    ASSERT_EQ(box->noteInfoDictionaries().size(), 1);
    EXPECT_EQ(box->noteInfoDictionaries().first().value(QStringLiteral("text")).toString(),
              QStringLiteral("Ran the mill after her father."));
    EXPECT_FALSE(box->personImage().isNull());
    EXPECT_EQ(container.findDiagramObjectOfClass<DiagramPersonObject>(DiagramComparisonInfo(anna)), box.get());

    // The same person again keeps the snapshot; another replaces it.
    box->eventInfoDictionaries().first().insert(QStringLiteral("date"), QStringLiteral("edited"));
    box->setPerson(anna);
    EXPECT_EQ(box->eventInfoDictionaries().first().value(QStringLiteral("date")).toString(), QStringLiteral("edited"));
    box->setRelativeFamily(nullptr);
    box->setPerson(karl);
    EXPECT_EQ(box->fullName(), QStringLiteral("Karl Berger"));
    EXPECT_TRUE(box->eventInfoDictionaries().isEmpty());
    EXPECT_TRUE(box->noteInfoDictionaries().isEmpty());
    EXPECT_TRUE(box->personImage().isNull());
    EXPECT_EQ(container.findDiagramObjectOfClass<DiagramPersonObject>(DiagramComparisonInfo(anna)), nullptr);
    EXPECT_EQ(container.findDiagramObjectOfClass<DiagramPersonObject>(DiagramComparisonInfo(karl)), box.get());
}

TEST_F(DiagramPersonObjectTest, ColouringModesAndBorders)
{
    DiagramPersonObject box;
    box.setPerson(anna);
    box.setGeneration(3);
    box.setPedigreeRangeMinimum(0.25f);
    box.setPedigreeRangeMaximum(0.5f);
    auto configuration = defaultConfiguration();
    auto& settings = configuration.configurations[QStringLiteral("diagramPersonObject")];
    struct Case
    {
        int mode;
        QColor expected;
    };
    const Case cases[] = {
        {0, CommonColorsHelper::womanColor()},
        {1, CommonColorsHelper::colorForHierarchicalLevel(3)},
        {2, CommonColorsHelper::colorForMinimumPedigreValue(0.25f, 0.5f)},
        {10, QColor::fromRgbF(1, 1, 1, 1)},
    };
    for (const Case& c : cases) {
        settings.insert(QStringLiteral("coloringMode"), c.mode);
        box.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
        EXPECT_EQ(box.backgroundColor(), c.expected) << c.mode;
    }
    // An unknown mode keeps the colour.
    settings.insert(QStringLiteral("coloringMode"), 7);
    box.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_EQ(box.backgroundColor(), QColor::fromRgbF(1, 1, 1, 1));

    EXPECT_FLOAT_EQ(box.borderWidth(), 2.0f);
    EXPECT_NEAR(box.borderColor().alphaF(), 0.25, 1e-4);
    box.setIsRootPerson(true);
    box.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_FLOAT_EQ(box.borderWidth(), 4.0f);
    EXPECT_NEAR(box.borderColor().alphaF(), 0.75, 1e-4);
    EXPECT_EQ(box.backgroundMode(), 1);
    EXPECT_EQ(box.cornerRadius(), 10);
    EXPECT_TRUE(box.showPersonImage());
}

TEST_F(DiagramPersonObjectTest, EventFilterAndNotes)
{
    DiagramPersonObject box;
    box.setPerson(anna);
    auto configuration = defaultConfiguration();
    const auto enabledRows = [&box]() {
        QStringList keys;
        for (const QVariantMap& row : box.eventInfoDictionaries()) {
            if (row.value(QStringLiteral("enabled")).toBool())
                keys.append(row.value(QStringLiteral("eventKey")).toString());
        }
        return keys;
    };
    configuration.enabled = EnabledEventIdentifiers::only({});
    box.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_TRUE(enabledRows().isEmpty());
    configuration.enabled = EnabledEventIdentifiers::notAnswered(); // the flags stay
    box.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_TRUE(enabledRows().isEmpty());
    configuration.enabled = EnabledEventIdentifiers::only({QStringLiteral("_PersonEvent_Death")});
    box.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_EQ(enabledRows(), QStringList{QStringLiteral("_PersonEvent_Death")});
    configuration.enabled = EnabledEventIdentifiers::all();
    box.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_EQ(enabledRows().size(), 2);

    EXPECT_FALSE(box.noteInfoDictionaries().first().value(QStringLiteral("enabled")).toBool());
    configuration.configurations[QStringLiteral("diagramPersonObject")].insert(QStringLiteral("showNotes"), true);
    box.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_TRUE(box.noteInfoDictionaries().first().value(QStringLiteral("enabled")).toBool());
}

TEST_F(DiagramPersonObjectTest, RelationTextMakesTheCaptionStrip)
{
    DiagramPersonObject box;
    box.setPerson(anna);
    box.setKinshipString(QString());
    EXPECT_TRUE(box.kinshipString().isNull());
    box.setKinshipString(QStringLiteral(""));
    EXPECT_TRUE(box.kinshipString().isNull());
    EXPECT_EQ(box.bottomPadding(), 0);
    auto configuration = defaultConfiguration();
    configuration.kinship.insert(anna, QStringLiteral("great-grandmother"));
    box.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_EQ(box.kinshipString(), QStringLiteral("great-grandmother"));
    EXPECT_EQ(box.bottomPadding(), 16);

    // A long caption narrows its tab to W - 32.
    box.setFrame(QRectF(0, 0, 150, 80));
    box.setKinshipString(QStringLiteral("the second cousin three times removed of the husband's aunt"));
    EXPECT_EQ(box.kinshipTabRectangle().width(), 150 - 32);
    box.setKinshipString(QStringLiteral("aunt"));
    EXPECT_LT(box.kinshipTabRectangle().width(), 80);
}

TEST_F(DiagramPersonObjectTest, HeightFitsTheContent)
{
    DiagramPersonObject box;
    box.setFrame(QRectF(0, 0, 200, 10));
    const int r = box.heightOfEventRow();
    EXPECT_EQ(r, 12);
    box.setFullName(QStringLiteral("Anna"));
    box.scaleFitContent();
    const double nameOnly = box.frame().height();

    // A picture with little content: 48 + 12.
    box.setPersonImage(QImage(10, 10, QImage::Format_RGB32));
    box.setShowPersonImage(true);
    box.scaleFitContent();
    EXPECT_EQ(box.frame().height(), 60);
    box.setShowPersonImage(false);

    box.eventInfoDictionaries().append({{QStringLiteral("enabled"), true}, {QStringLiteral("eventKey"), QStringLiteral("x")}});
    box.scaleFitContent();
    EXPECT_EQ(box.frame().height(), nameOnly + 6 + r + 4);
    box.eventInfoDictionaries().first().insert(QStringLiteral("locationString"), QStringLiteral("Wien"));
    box.scaleFitContent();
    EXPECT_EQ(box.frame().height(), nameOnly + 6 + 2 * r + 4);
    box.setKinshipString(QStringLiteral("aunt"));
    box.scaleFitContent();
    EXPECT_EQ(box.frame().height(), nameOnly + 6 + 2 * r + 4 + 16);
    EXPECT_EQ(box.frame().width(), 200);
}

// The box in the three background modes, with picture, events, a note and a caption.
TEST_F(DiagramPersonObjectTest, LooksAsItShould)
{
    DiagramPersonObject box;
    box.setPerson(anna);
    box.setPersonImage([] {
        QImage image(40, 50, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        QPainter p(&image);
        p.fillRect(QRect(10, 10, 20, 20), QColor(240, 220, 180));
        return image;
    }());
    auto configuration = defaultConfiguration();
    configuration.configurations[QStringLiteral("diagramPersonObject")].insert(QStringLiteral("showNotes"), true);
    configuration.kinship.insert(anna, QStringLiteral("grandmother"));
    for (int mode : {0, 1, 2}) {
        configuration.configurations[QStringLiteral("diagramPersonObject")].insert(QStringLiteral("backgroundMode"), mode);
        box.setFrame(QRectF(0, 0, 220, 10));
        box.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
        box.scaleFitContent();
        EXPECT_TRUE(ChartTest::matchesGolden(ChartTest::renderForOutput(box, 2.0),
                                             QStringLiteral("person-box-mode%1.png").arg(mode), 24))
            << mode;
    }
}

// A long occupation, date or place wraps inside its column and the box grows to show it whole.
TEST_F(DiagramPersonObjectTest, LongEventTextWrapsAndTheBoxGrowsToShowIt)
{
    DiagramPersonObject box;
    box.setFrame(QRectF(0, 0, 200, 10));
    box.setFullName(QStringLiteral("Anna"));
    box.scaleFitContent();
    const double nameOnly = box.frame().height();
    const int r = box.heightOfEventRow();
    const QString occupation = QStringLiteral("Master shipwright at the Royal Dockyard, Chatham (Warrant No. 35)");
    const struct {
        const char* what;
        QString description, date, place;
        int minimumLines; // event lines, place line included
    } cases[] = {
        {"short", QString(), QStringLiteral("1851"), QStringLiteral("Wien"), 2},
        {"long occupation", occupation, QStringLiteral("1851"), QStringLiteral("Wien"), 4},
        {"long date", QStringLiteral("Miller"), QStringLiteral("between 12 January 1851 and 3 March 1852"),
         QString(), 2},
        {"long place", QStringLiteral("Miller"), QStringLiteral("1851"),
         QStringLiteral("Saint Mary the Virgin, Chatham, Medway, Kent, England, United Kingdom of Great Britain"), 3},
    };
    for (const auto& c : cases) {
        box.eventInfoDictionaries() = {{{QStringLiteral("enabled"), true},
                                        {QStringLiteral("eventKey"), QStringLiteral("_PersonEvent_Occupation")},
                                        {QStringLiteral("localizedEventTypeString"), QStringLiteral("Occupation")},
                                        {QStringLiteral("userDescription"), c.description},
                                        {QStringLiteral("date"), c.date},
                                        {QStringLiteral("locationString"), c.place}}};
        box.scaleFitContent();
        const double events = box.frame().height() - nameOnly - 6 - DiagramPersonObject::spacingOfFullEventRows();
        if (c.minimumLines == 2 && c.place == QStringLiteral("Wien"))
            EXPECT_EQ(events, 2 * r) << c.what; // text that fits keeps one row a line
        else
            EXPECT_GE(events, c.minimumLines * r) << c.what;
        EXPECT_EQ(box.frame().width(), 200) << c.what;
    }

    // Drawn, the occupation's last words sit below its first line, inside the box.
    box.eventInfoDictionaries() = {{{QStringLiteral("enabled"), true},
                                    {QStringLiteral("localizedEventTypeString"), QStringLiteral("Occupation")},
                                    {QStringLiteral("userDescription"), occupation}}};
    box.scaleFitContent();
    const QImage image = ChartTest::renderForOutput(box, 1.0);
    ChartTest::saveArtifact(image, QStringLiteral("person-box-long-occupation.png"));
    // Rows with dark text in the label column (left half of the box, right of the icon).
    int inkRows = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = int(image.width() * 0.15); x < int(image.width() * 0.5); ++x)
            if (qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 80) {
                ++inkRows;
                break;
            }
    EXPECT_GE(inkRows, 3 * (r - 4)) << "the occupation is drawn on at least three lines";

    // The genogram's box measures its event rows the same way.
    GenogramDiagramPersonObject genogram;
    for (int i = 0; i < 3; ++i)
        genogram.eventInfoDictionaries().append({{QStringLiteral("enabled"), true},
                                                 {QStringLiteral("localizedEventTypeString"), QStringLiteral("Occupation")},
                                                 {QStringLiteral("userDescription"), occupation}});
    genogram.scaleFitContent();
    EXPECT_EQ(genogram.frame().width(), 250);
    EXPECT_GE(genogram.frame().height(), 3 * 4 * genogram.heightOfEventRow());
}

// A caption too long for one line wraps below the box, whole, in PDF and PNG as on screen.
TEST_F(DiagramPersonObjectTest, ALongCaptionWrapsWhole)
{
    DiagramPersonObject box;
    box.setFrame(QRectF(0, 0, 240, 10));
    box.setFullName(QStringLiteral("Anna Berger"));
    box.setKinshipString(QStringLiteral("Fifth Great-Grandfather"));
    box.scaleFitContent();
    const double oneLine = box.frame().height();
    EXPECT_EQ(box.bottomPadding(), 16);
    box.setKinshipString(QStringLiteral("Fifth Great-Grandfather, Sixth Great-Grandfather, Third Cousin Once Removed (m)"));
    box.scaleFitContent();
    EXPECT_GT(box.bottomPadding(), 16 + 10) << "two lines or more";
    EXPECT_EQ(box.frame().height(), oneLine - 16 + box.bottomPadding());
    const QImage image = ChartTest::renderForOutput(box);
    ChartTest::saveArtifact(image, QStringLiteral("person-box-long-caption.png"));
    // Ink on the second caption line, inside the box's width.
    int dark = 0;
    for (int y = image.height() - box.bottomPadding() / 2; y < image.height() - 2; ++y)
        for (int x = 20; x < image.width() - 20; ++x)
            dark += qGray(image.pixel(x, y)) < 80 && qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(dark, 20);
}

// A name of any length takes three lines at most and the box keeps its width.
TEST_F(DiagramPersonObjectTest, AHugeNameIsCutToThreeLines)
{
    DiagramPersonObject box;
    box.setFrame(QRectF(0, 0, 240, 10));
    box.setFullName(QStringLiteral("Anna"));
    box.scaleFitContent();
    const double oneLine = box.frame().height();
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"letters", QString(110000, u'x')},
        {"words", QStringLiteral("Maria ").repeated(20000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.setFullName(c.text);
        box.scaleFitContent();
        EXPECT_EQ(box.frame().width(), 240);
        EXPECT_GT(box.frame().height(), oneLine);
        EXPECT_LE(box.frame().height(), oneLine + 2 * (oneLine - 12) + 2);
        const QString shown = box.shownFullName(228);
        EXPECT_LT(shown.size(), 200);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_FALSE(ChartTest::renderForOutput(box).isNull());
    }
    // A name that fits three lines is shown whole.
    const QString three = QStringLiteral("Maria Theresia Walburga Amalia Christina von Habsburg-Lothringen");
    box.setFullName(three);
    EXPECT_EQ(box.shownFullName(228), three);
}

// A name with a direction override and a bell from a hostile file is drawn as its letters; the record
// keeps what it holds.
TEST_F(DiagramPersonObjectTest, ABoxShowsANameWithoutHiddenCharacters)
{
    Person* hostile = person(QStringLiteral("Anna\u202E"), QStringLiteral("Berg\u0007"), true);
    DiagramPersonObject box;
    box.setPerson(hostile);
    EXPECT_EQ(box.fullName(), QStringLiteral("Anna Berg "));
    EXPECT_TRUE(hostile->fullName().contains(QChar(0x202E)));
}
