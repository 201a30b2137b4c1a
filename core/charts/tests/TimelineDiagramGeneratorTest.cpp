/*
 * Exercises the timeline chart from stored persons down to pixels. The fixture creates persons in
 * a test database, lets the generator turn them into bars and a background grid inside a shared
 * container, and looks the bars up again by person. Other tests leave the generator out and drive
 * the bar object directly: set texts and frame, fit the content, then read margins or render. A
 * build that succeeds returns no error, so ASSERT_FALSE(build()) is the success check, and it has
 * to come before the bars are read.
 */
#include "ChartTestSupport.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramGridObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/TimelineDiagramGenerator.h"
#include "charts/TimelineDiagramPersonObject.h"

#include "model/Date_Additions.h"

#include "VTStringDrawingHelper.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_log;

// Collects the message text and drops type and context, so tests compare wording alone.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log.append(message);
}

class TimelineChartTest : public ChartTest::DatabaseFixture
{
protected:
    // The base fixture is set up first, before context() is handed to the generator. The maximum
    // age is pinned to 90 because the test for estimated ends expects an open life to end exactly
    // 90 years after the birth.
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        UserDefaults::standardUserDefaults().setInteger(90, QStringLiteral("maxPersonAge"));
        container = std::make_shared<DiagramObjectsContainer>();
        generator.setManagedObjectContext(context());
    }

    // A null born or died leaves that date unset, which is how tests get persons with estimated
    // ends. All persons share the surname Zeit. The texts are read as Latin-1, so keep them to
    // ASCII; umlauts in a UTF-8 source would come out wrong here.
    Person* make(const char* name, bool female, const char* born, const char* died)
    {
        Person* p = person(QString::fromLatin1(name), QStringLiteral("Zeit"), female);
        if (born)
            p->setBirthDate(QString::fromLatin1(born));
        if (died)
            p->setDeathDate(QString::fromLatin1(died));
        return p;
    }
    std::optional<Error> build() { return generator.buildDiagramInObjectsContainer(container.get()); }
    // Picks the bars out of the mixed container by dynamic_cast, so the grid is skipped. The
    // pointers are borrowed from the container; fetch them again after another build.
    QList<TimelineDiagramPersonObject*> bars() const
    {
        QList<TimelineDiagramPersonObject*> result;
        for (const auto& o : container->objects()) {
            if (auto* b = dynamic_cast<TimelineDiagramPersonObject*>(o.get()))
                result.append(b);
        }
        return result;
    }
    // Returns null when the person has no bar, which tests use to prove that somebody was left
    // out.
    TimelineDiagramPersonObject* barOf(const Person* p) const
    {
        for (TimelineDiagramPersonObject* b : bars()) {
            if (b->person() == p)
                return b;
        }
        return nullptr;
    }

    // Declared before the generator, so it is destroyed after it. It is shared because the bitmap
    // renderer is constructed from the shared pointer.
    std::shared_ptr<DiagramObjectsContainer> container;
    TimelineDiagramGenerator generator;
};

TEST_F(TimelineChartTest, ScaleGridAndRows)
{
    Person* older = make("Older", false, "1853", "1921");
    Person* younger = make("Younger", true, "1880", "1950");
    ASSERT_FALSE(build());
    // The scale runs in whole decades: the earliest birth, 1853, is taken down to 1850, while 1950
    // already lies on a decade and stays.
    EXPECT_EQ(generator.startingDateOfPersons(), DateAdditions::dateWithYear(1850));
    EXPECT_EQ(generator.endingDateOfPersons(), DateAdditions::dateWithYear(1950));
    DiagramGridObject* grid = generator.gridObject();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->xLinesCount(), 10);
    QStringList years;
    // Eleven labels, 1850 to 1950 with both ends included, go with the ten lines counted above.
    for (int y = 1850; y <= 1950; y += 10)
        years.append(QString::number(y));
    EXPECT_EQ(grid->bottomLabelStrings(), years);
    ASSERT_EQ(bars().size(), 2);
    EXPECT_EQ(barOf(younger)->frame().y(), 0) << "the latest born in the first row";
    EXPECT_EQ(barOf(older)->frame().y(), 40);
    const QRectF bar = barOf(older)->rayFrame();
    // Both ends of the bar are checked against the generator's own date scale, so the test holds
    // without repeating the position formula.
    EXPECT_NEAR(bar.x(), generator.positionOfDate(older->birthDateAsDate()), 1e-3);
    EXPECT_NEAR(bar.width(), generator.positionOfDate(older->deathDateAsDate()) - bar.x(), 1e-3);
    EXPECT_FALSE(barOf(older)->fictionalBirthDate());
    EXPECT_EQ(grid->frame().topLeft(), QPointF(0, -100));
    EXPECT_NEAR(grid->frame().width(), generator.positionOfDate(DateAdditions::dateWithYear(1950)), 1e-3);
    // The tolerance covers leap days. 1850 to 1950 has 24 of them, so 36524 days / 365 * 4 gives
    // about 400.26 rather than 400.
    EXPECT_NEAR(grid->frame().width(), 400, 0.3) << "4 points a year of 365 days";
    // The grid starts 100 above the first row and ends below the second: 100 + 2 rows * 40 = 180.
    EXPECT_EQ(grid->frame().height(), 180);
}

TEST_F(TimelineChartTest, EstimatedEndsSkippedPersonsAndBounds)
{
    Person* born = make("Born", false, "1 MAY 1900", nullptr);
    // Death before birth: such a person gets no bar, yet both dates still count for the range of
    // the scale.
    Person* backwards = make("Backwards", true, "1905", "1870");
    ASSERT_FALSE(build());
    TimelineDiagramPersonObject* bar = barOf(born);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->fictionalDeathDate());
    const QDateTime end = born->birthDateAsDate().addYears(90);
    EXPECT_NEAR(bar->rayFrame().right(), generator.positionOfDate(end), 1e-2) << "ends 90 years later";
    EXPECT_EQ(barOf(backwards), nullptr) << "a death not after the birth is not drawn";
    EXPECT_EQ(generator.startingDateOfPersons(), DateAdditions::dateWithYear(1870)) << "but widens the scale";

    // Both persons were born before 1950, so the filter leaves nobody. The second build reports
    // the error and also has to clear the bars of the first one from the container.
    generator.setEvaluatePersonsBornAfterDate(DateAdditions::dateWithYear(1950));
    const auto error = build();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), BaseDiagramGenerator::genericNotEnoughDataError().localizedDescription());
    ASSERT_EQ(container->objects().size(), 1u);
    EXPECT_NE(dynamic_cast<DiagramGridObject*>(container->objects()[0].get()), nullptr) << "the grid alone";
}

TEST_F(TimelineChartTest, MarginsForNameAndDates)
{
    TimelineDiagramPersonObject object;
    const QString name = QStringLiteral("Bartholomäus Friedrich von Langenstein");
    const double nameWidth = VTStringDrawingHelper::sizeOfString(name, TimelineDiagramPersonObject::nameFont()).width();
    object.setFullName(name);
    object.setFrame(QRectF(100, 0, 20, 24));
    object.scaleFitContent();
    // The name is centred on a bar 20 wide, so the overhang is split evenly and rounded up. A name
    // 221 wide would give (221 - 20) / 2 = 100.5, hence 101 on each side.
    const int margin = int(std::ceil((nameWidth - 20) * 0.5));
    EXPECT_GE(object.frame().width(), nameWidth) << "the whole name fits";
    EXPECT_EQ(object.leftMarginForRay(), margin);
    EXPECT_EQ(object.rightMarginForRay(), margin);
    // The frame grows to hold the name, but taking the margins off again must give back x 100 and
    // width 20. The bar height is 30 although the frame was set with 24.
    EXPECT_EQ(object.rayFrame(), QRectF(100, 0, 20, 30)) << "the bar keeps its place";

    object.setFullName(QStringLiteral("Al"));
    object.setBirthDateString(QStringLiteral("12 JAN 1880"));
    object.setDeathDateString(QStringLiteral("3 MAR 1950"));
    // Fitting changes the frame, so it is set afresh before each further fit of the same object.
    object.setFrame(QRectF(100, 0, 200, 24));
    object.scaleFitContent();
    const QFont font = TimelineDiagramPersonObject::dateFont();
    // With a name as short as Al the dates decide the margins. The sum is truncated here, not
    // rounded up as for the name, and the right side has 20 more fixed points than the left.
    EXPECT_EQ(object.leftMarginForRay(), int(3 + VTStringDrawingHelper::sizeOfString(QStringLiteral("12 JAN 1880"), font).width()));
    EXPECT_EQ(object.rightMarginForRay(), int(23 + VTStringDrawingHelper::sizeOfString(QStringLiteral("3 MAR 1950"), font).width()));
    EXPECT_EQ(object.rayFrame().x(), 100);
    EXPECT_EQ(object.rayFrame().width(), 200);

    // A name of a hundred thousand letters widens the row by a bounded amount and is elided.
    object.setShowBirthAndDeathDateOnRay(false);
    // The bar is 200 wide, so the limit of 700 allows at most 500 of extra width, however long the
    // name. Dates are switched off so that the name alone sets the margins.
    object.setFullName(QString(110000, u'x'));
    object.setFrame(QRectF(100, 0, 200, 24));
    object.scaleFitContent();
    EXPECT_LE(object.frame().width(), 700);
    EXPECT_EQ(object.rayFrame(), QRectF(100, 0, 200, 30));
}

// Bars carry the married name and the Kekule number, saved or not, and only where a person has them.
TEST_F(TimelineChartTest, NamesWithMarriedNameAndKekule)
{
    Person* married = make("Married", true, "1880", "1950");
    married->setMarriedName(QStringLiteral("Wedd"));
    Person* numbered = make("Numbered", false, "1853", "1921");
    numbered->setKekule(QVariant(quint64(6)));
    Person* plain = make("Plain", false, "1860", "1930");
    // Saving at this point splits the cases: three persons are stored, while the next one exists
    // as a pending change when the chart is built.
    ASSERT_TRUE(context()->save());
    Person* unsaved = make("Unsaved", true, "1890", "1940");
    unsaved->setMarriedName(QStringLiteral("Later"));
    ASSERT_FALSE(build());
    for (Person* p : {married, numbered, plain, unsaved}) {
        ASSERT_NE(barOf(p), nullptr);
        EXPECT_EQ(barOf(p)->fullName(), p->fullNameWithMarriedNameAndKekule());
    }
    EXPECT_TRUE(barOf(married)->fullName().contains(QStringLiteral("(Wedd)")));
    EXPECT_TRUE(barOf(unsaved)->fullName().contains(QStringLiteral("(Later)")));
    EXPECT_TRUE(barOf(numbered)->fullName().contains(QStringLiteral(": 6)")));
    // With neither married name nor number, the label is the bare full name without added
    // brackets.
    EXPECT_EQ(barOf(plain)->fullName(), plain->fullName());
}

TEST_F(TimelineChartTest, RestoredChartKeepsBarsAndRendersTheSame)
{
    // The three persons cover a life with both dates, one with an estimated death and one with an
    // estimated birth, so both kinds of ends go through saving and loading.
    make("Anna Langenamige von Musterhausen", true, "1853", "1921");
    make("Bo", false, "1880", nullptr);
    make("Cy", false, nullptr, "1930");
    ASSERT_FALSE(build());
    const QImage before = DiagramBitmapRenderer(container).generateImage();
    Error error;
    const auto data = container->data(&error);
    ASSERT_TRUE(data);
    const auto restored = DiagramObjectsContainer::containerFromData(*data, &error);
    ASSERT_TRUE(restored) << error.localizedDescription().toStdString();
    ASSERT_EQ(restored->objects().size(), container->objects().size());
    // Compares by index, so the order of the objects has to survive the round trip as well as
    // their bounds.
    for (size_t i = 0; i < restored->objects().size(); ++i)
        EXPECT_EQ(restored->objects()[i]->bounds(), container->objects()[i]->bounds()) << i;
    EXPECT_EQ(ChartTest::worstDifference(DiagramBitmapRenderer(restored).generateImage(), before), 0);
}

TEST_F(TimelineChartTest, NoContextNoListDeletedPersonsAndReset)
{
    generator.setManagedObjectContext(nullptr);
    g_log.clear();
    // The previous handler is put back right after the build, before any check runs, so a failing
    // assertion cannot leave the capture installed.
    const auto previous = qInstallMessageHandler(captureLog);
    const auto error = build();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(error);
    EXPECT_TRUE(g_log.contains(QStringLiteral("Either Object Context or PersonsToEvaluate have to be specified for the Timeline Generator")));

    generator.setManagedObjectContext(context());
    Person* stays = make("Stays", false, "1900", "1970");
    Person* goes = make("Goes", true, "1910", "1980");
    ASSERT_FALSE(build());
    ASSERT_EQ(bars().size(), 2);
    context()->deleteObject(goes);
    // The deletion is processed before the rebuild but not saved; the generator has to leave the
    // person out all the same.
    context()->processPendingChanges();
    ASSERT_FALSE(build());
    ASSERT_EQ(bars().size(), 1) << "a deleted person is left out";
    EXPECT_EQ(bars()[0]->person(), stays);

    // Saved first, so that the fetch after the reset still finds the person. From then on the
    // check goes by name and not by the old pointer, as the objects are fetched anew.
    ASSERT_TRUE(context()->save());
    context()->reset();
    ASSERT_FALSE(build()) << "the list of the reset context is dropped and fetched again";
    ASSERT_EQ(bars().size(), 1);
    EXPECT_EQ(bars()[0]->fullName(), QStringLiteral("Stays Zeit"));
}

TEST_F(TimelineChartTest, GoldenBarsWithRealEstimatedAndLozengeEnds)
{
    const struct
    {
        // True marks an estimated end, which is drawn without a date text. The four rows cover
        // each combination of real and estimated ends.
        bool birth, death;
    } ends[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    double y = 0;
    for (const auto& e : ends) {
        auto bar = std::make_shared<TimelineDiagramPersonObject>();
        bar->setFullName(QStringLiteral("Person"));
        bar->setBirthDateString(e.birth ? QString() : QStringLiteral("1880"));
        bar->setDeathDateString(e.death ? QString() : QStringLiteral("1950"));
        bar->setFictionalBirthDate(e.birth);
        bar->setFictionalDeathDate(e.death);
        bar->setColor(QColor::fromRgbF(0.3f, 0.5f, 0.8f));
        bar->setFrame(QRectF(0, y, 200, 24));
        bar->scaleFitContent();
        container->addDiagramObject(bar);
        // Keeps the bars 40 apart, the same row distance the generator uses.
        y += 40;
    }
    DiagramBitmapRenderer renderer(container);
    renderer.setScalingFactorForImage(2.0f);
    EXPECT_TRUE(ChartTest::matchesGolden(renderer.generateImage(), QStringLiteral("timeline-bars.png"), 24));
}

} // namespace

namespace {

// The on-screen layer shows the bar as output does.
TEST(TimelineLayer, BarDrawnOnScreen)
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    auto bar = std::make_shared<TimelineDiagramPersonObject>();
    bar->setFullName(QStringLiteral("P"));
    bar->setColor(QColor(Qt::blue));
    bar->setFrame(QRectF(0, 0, 200, 24));
    bar->scaleFitContent();
    container->addDiagramObject(bar);
    // The layer is requested before displayLayer() fills it; the image is then taken from that
    // same layer.
    BaseDiagramObjectLayer* layer = bar->layerForZoomFactor(1.0f);
    ASSERT_NE(layer, nullptr);
    bar->displayLayer();
    const QImage image = layer->renderToImage(1.0, Qt::white);
    ChartTest::saveArtifact(image, QStringLiteral("timeline-layer.png"));
    ASSERT_FALSE(image.isNull());
    // The middle of the bar (y 21 from the top of the object) is blue-ish, not white.
    const QColor mid = image.pixelColor(image.width() / 2, 21);
    // White has equal red and blue, so a blank layer fails. Asking for a lead of 40 instead of an
    // exact colour leaves room for shading.
    EXPECT_GT(mid.blue(), mid.red() + 40) << mid.name().toStdString();
}

} // namespace
