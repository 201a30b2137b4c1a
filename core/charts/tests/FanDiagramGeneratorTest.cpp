/*
 * Builds fan charts, where the start person is a disc in the centre and relatives are ring
 * segments around it, and checks angles, radii, hit tests, dragging, archiving and the final
 * picture. The fixture's build() runs the generator on a shared container, and segmentOf() finds a
 * person's segment in it. Angles are in degrees, counted counter-clockwise from the right with y
 * pointing up. Rings are 100 wide by default and divide their child's angle among the parents, so
 * most expected numbers follow from the ring's position and the number of people sharing it.
 */
#include "ChartTestSupport.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/CommonColorsHelper.h"
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramClassRegistry.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/FanDiagramGenerator.h"
#include "charts/FanDiagramPersonObject.h"

#include <gtest/gtest.h>

namespace {

// Shares ownership of the container because the bitmap renderer is constructed from the same
// shared pointer.
class FanChartTest : public ChartTest::DatabaseFixture
{
protected:
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        // The standard colours are written first and the cache dropped afterwards; in the other
        // order, colours cached in between could outlive the reset. Colour comparisons and the
        // golden picture rely on this fixed start.
        CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
        CommonColorsHelper::resetColorCache();
        container = std::make_shared<DiagramObjectsContainer>();
        generator.setShowKinships(false);
    }

    // Without a year the birth date is left unset.
    Person* make(const char* name, bool female, const char* born = nullptr)
    {
        Person* p = person(QString::fromLatin1(name), QStringLiteral("Falk"), female);
        if (born)
            p->setBirthDate(QString::fromLatin1(born));
        return p;
    }
    // ASSERT_FALSE returns from this helper only. After a failed build the calling test goes on,
    // with the failure recorded.
    void build()
    {
        const auto error = generator.buildDiagramInObjectsContainer(container.get());
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }
    QList<FanDiagramPersonObject*> segments() const
    {
        QList<FanDiagramPersonObject*> result;
        for (const auto& o : container->objects()) {
            if (auto* s = dynamic_cast<FanDiagramPersonObject*>(o.get()))
                result.append(s);
        }
        return result;
    }
    // Returns null when the person has no segment. A second segment is reported as a failure, and
    // the later one is returned.
    FanDiagramPersonObject* segmentOf(Person* p) const
    {
        FanDiagramPersonObject* found = nullptr;
        for (FanDiagramPersonObject* s : segments()) {
            if (s->person() == p) {
                EXPECT_EQ(found, nullptr) << "two segments of " << p->fullName().toStdString();
                found = s;
            }
        }
        return found;
    }
    // A chart point in the segment's layer space (y up from the bounds' lower left corner).
    static QPointF inLayer(const FanDiagramPersonObject* s, double radius, double degrees)
    {
        // For the centre disc, with bounds starting at (-102, -102), radius 50 at 90 degrees is
        // the chart point (0, 50) and becomes (102, 152) in the layer.
        const double a = degrees * M_PI / 180.0;
        const QPointF p = s->centerPoint() + QPointF(radius * std::cos(a), radius * std::sin(a));
        return p - s->bounds().topLeft();
    }

    std::shared_ptr<DiagramObjectsContainer> container;
    FanDiagramGenerator generator;
};

TEST_F(FanChartTest, DiscAloneThenOneParentAsAFullRing)
{
    EXPECT_TRUE(generator.buildDiagramInObjectsContainer(container.get())) << "no person";

    Person* kind = make("Kind", false, "1980");
    generator.setPerson(kind);
    build();
    ASSERT_EQ(segments().size(), 1);
    FanDiagramPersonObject* disc = segmentOf(kind);
    EXPECT_EQ(disc->innerWidth(), 0);
    EXPECT_EQ(disc->outerWidth(), 100);
    EXPECT_EQ(disc->sizeAngle(), 360);
    // Radius 100 plus a margin of 2 on each side gives 204 in both directions.
    EXPECT_EQ(disc->bounds(), QRectF(-102, -102, 204, 204));

    Person* mutter = make("Mutter", true, "1950");
    family(nullptr, mutter, {kind});
    // The family was added after the first build, so the same generator has to read the relations
    // again.
    build();
    ASSERT_EQ(segments().size(), 2);
    FanDiagramPersonObject* ring = segmentOf(mutter);
    EXPECT_EQ(ring->sizeAngle(), 360);
    EXPECT_EQ(ring->innerWidth(), 100);
    EXPECT_EQ(ring->outerWidth(), 200);
    EXPECT_EQ(ring->generation(), 0);
    EXPECT_NE(segmentOf(kind), disc) << "the centre disc is made anew";

    // Descendants outward from the mother.
    generator.setMode(1);
    // Mode 1 turns the chart around: the mother moves to the centre, and her child takes the ring
    // from 100 outward that she held before.
    generator.setPerson(mutter);
    build();
    ASSERT_EQ(segments().size(), 2);
    EXPECT_EQ(segmentOf(kind)->innerWidth(), 100);
}

TEST_F(FanChartTest, RingsSpacingGenerationsAndAParentOfTwoFamiliesOnce)
{
    Person* kind = make("Kind", false, "1980");
    Person* vater = make("Vater", false, "1950");
    Person* mutter = make("Mutter", true, "1952");
    Person* stief = make("Stiefmutter", true, "1955");
    Person* opa = make("Opa", false, "1920");
    Person* oma = make("Oma", true, "1922");
    Person* urgross = make("Urgross", false, "1890");
    family(vater, mutter, {kind});
    // Vater belongs to both of Kind's parent families. The first ring therefore has three people,
    // not four, and 360 / 3 gives each 120 degrees.
    family(vater, stief, {kind});
    family(opa, oma, {vater});
    family(urgross, nullptr, {opa});
    generator.setPerson(kind);

    generator.setGenerations(0);
    build();
    EXPECT_EQ(segments().size(), 4) << "generations 0 still builds the first ring";
    EXPECT_NE(segmentOf(vater), nullptr);
    EXPECT_FLOAT_EQ(segmentOf(vater)->sizeAngle(), 120.0f) << "the father is shared by two families but shown once";

    generator.setGenerations(10);
    generator.setElementWidthSpacing(100);
    generator.setElementHeightSpacing(10);
    build();
    // The start person, three in the first ring, Opa and Oma in the second and Urgross in the
    // third.
    EXPECT_EQ(segments().size(), 7);
    FanDiagramPersonObject* father = segmentOf(vater);
    EXPECT_FLOAT_EQ(father->startAngle(), 1.0f) << "narrowed by 1 degree on each side";
    EXPECT_FLOAT_EQ(father->sizeAngle(), 118.0f);
    // The second ring divides what the first has left after narrowing. Vater covers 1 to 119, half
    // of that is 59 degrees starting at 1, and taking half a degree off each end gives start 1.5
    // and size 58.
    FanDiagramPersonObject* grandfather = segmentOf(opa);
    EXPECT_FLOAT_EQ(grandfather->startAngle(), 1.5f) << "the second ring by half a degree";
    EXPECT_FLOAT_EQ(grandfather->sizeAngle(), 58.0f);
    EXPECT_EQ(grandfather->generation(), 1);
    // The height spacing is added before each ring: the disc ends at 100, the first ring covers
    // 110 to 210, the second 220 to 320, and the third starts at 330.
    EXPECT_EQ(grandfather->innerWidth(), 220);
    EXPECT_EQ(grandfather->outerWidth(), 320);
    // The pedigree range ignores the spacing: a third of the circle for Vater, halved for Opa, is
    // exactly 1/6, whereas the narrowed angles would give less.
    EXPECT_FLOAT_EQ(grandfather->pedigreeRangeMaximum(), 1.0f / 6.0f);
    EXPECT_EQ(segmentOf(urgross)->innerWidth(), 330);

    // A rebuild reuses the ring segments.
    build();
    EXPECT_EQ(segmentOf(opa), grandfather);
}

TEST_F(FanChartTest, SizeClampHandlesAndHitTests)
{
    // A segment made without a generator. The size is clamped by the setter itself, to at most a
    // full circle and at least a hundredth of a degree, so it does not reach zero.
    FanDiagramPersonObject segment;
    segment.setSizeAngle(400);
    EXPECT_EQ(segment.sizeAngle(), 360);
    segment.setSizeAngle(0);
    EXPECT_FLOAT_EQ(segment.sizeAngle(), 0.01f);

    Person* kind = make("Kind", false);
    Person* vater = make("Vater", false);
    Person* mutter = make("Mutter", true);
    family(vater, mutter, {kind});
    generator.setPerson(kind);
    generator.setElementWidthSpacing(1000); // 10 degrees on each side
    build();
    FanDiagramPersonObject* father = segmentOf(vater);
    FanDiagramPersonObject* mother = segmentOf(mutter);
    // Layers are made on request, and usedLayer() is dereferenced below. At zoom 1 a layer point
    // has the same scale as the chart.
    for (auto* s : {father, mother})
        ASSERT_NE(s->layerForZoomFactor(1.0f), nullptr);
    // The father covers 10 to 170 degrees, the mother 190 to 350, both from radius 100 to 200.
    // Hence 5 and 180 degrees fall into gaps, radius 250 lies outside the ring and 50 inside the
    // centre disc.
    const struct
    {
        double radius, degrees;
        bool inFather, inMother;
    } cases[] = {
        {150, 90, true, false},  {150, 270, false, true}, {150, 180, false, false}, // the gap between them
        {150, 5, false, false},  {250, 90, false, false}, {50, 90, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(father->containsPoint(inLayer(father, c.radius, c.degrees)), c.inFather) << c.radius << " " << c.degrees;
        EXPECT_EQ(mother->containsPoint(inLayer(mother, c.radius, c.degrees)), c.inMother) << c.radius << " " << c.degrees;
    }
    // The layer answers through the segment's shape.
    EXPECT_FALSE(father->usedLayer()->containsPoint(inLayer(father, 150, 175)));

    // Handle 2 dragged inside the inner radius: outer = inner, nothing drawn.
    const QPointF handle = father->editPositionOfHandleAtIndex(2);
    // Handle 2 sits on the outer radius at the middle of the father's arc, 90 degrees, so its y
    // equals the radius of 200.
    EXPECT_NEAR(handle.y(), 200, 1e-3);
    // A drag is opened with the begin call before positions are sent.
    father->editBeginDragginHandleAtIndex(2, handle);
    father->editHandleDraggedWithIndex(2, handle, QPointF(handle.x(), 40));
    EXPECT_EQ(father->outerWidth(), father->innerWidth());
    const QImage image = ChartTest::renderForOutput(*father);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
    }

    // Handle 0 sets the start angle from the pointer's direction.
    const QPointF h0 = mother->editPositionOfHandleAtIndex(0);
    mother->editBeginDragginHandleAtIndex(0, h0);
    // Straight below the centre. The direction comes out as 270 and not -90.
    mother->editHandleDraggedWithIndex(0, h0, QPointF(0, -300));
    EXPECT_NEAR(mother->startAngle(), 270, 1e-3);
}

TEST_F(FanChartTest, ArchiveKeepsNamesAndGeometry)
{
    Person* kind = make("Kind", true, "1980");
    // Married name and start angle are set to values of their own, so losing them in the archive
    // would show.
    kind->setMarriedName(QStringLiteral("Berg"));
    family(make("Vater", false, "1950"), nullptr, {kind});
    generator.setPerson(kind);
    generator.setStartAngle(30);
    build();
    Error error;
    const auto data = container->data(&error);
    ASSERT_TRUE(data) << error.localizedDescription().toStdString();
    const auto restored = DiagramObjectsContainer::containerFromData(*data, &error);
    ASSERT_TRUE(restored) << error.localizedDescription().toStdString();
    ASSERT_EQ(restored->objects().size(), container->objects().size());
    for (size_t i = 0; i < container->objects().size(); ++i) {
        auto* a = dynamic_cast<FanDiagramPersonObject*>(container->objects()[i].get());
        auto* b = dynamic_cast<FanDiagramPersonObject*>(restored->objects()[i].get());
        // Also states that the container holds nothing but segments in this chart.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(b->fullName(), a->fullName());
        EXPECT_EQ(b->marriedName(), a->marriedName());
        EXPECT_EQ(b->birthDate(), a->birthDate());
        // Compares packed 8 bit channels including alpha, not QColor's finer internal values.
        EXPECT_EQ(b->backgroundColor().rgba(), a->backgroundColor().rgba());
        EXPECT_EQ(b->borderColor().rgba(), a->borderColor().rgba());
        EXPECT_EQ(b->bounds(), a->bounds());
        EXPECT_EQ(b->startAngle(), a->startAngle());
        EXPECT_EQ(b->sizeAngle(), a->sizeAngle());
        EXPECT_EQ(b->backgroundMode(), a->backgroundMode());
    }
    // The loop would also pass if both names were empty, so the text itself is checked. The start
    // person is the first object.
    EXPECT_EQ(dynamic_cast<FanDiagramPersonObject*>(restored->objects()[0].get())->marriedName(), QStringLiteral("Berg"));
}

TEST_F(FanChartTest, GoldenThreeRingsWithArcTexts)
{
    Person* kind = make("Klara", true, "1980");
    Person* vater = make("Paul", false, "1950");
    Person* mutter = make("Marie", true, "1952");
    family(vater, mutter, {kind});
    Person* otto = make("Otto", false, "1920");
    family(otto, make("Olga", true, "1922"), {vater});
    // Otto holds the first quarter, 0 to 90 degrees, so his parents reach radius 400 toward the
    // right and the top. On the left the second ring ends at 300.
    family(make("Ernst", false, "1890"), make("Emma", true, "1893"), {otto});
    family(make("Hans", false, "1924"), make("Hilde", true, "1926"), {mutter});
    generator.setPerson(kind);
    build();
    DiagramBitmapRenderer renderer(container);
    // One pixel per chart unit, which lets the width be read as 300 + 400 + 2 * 2 = 704.
    renderer.setScalingFactorForImage(1.0f);
    const QImage image = renderer.generateImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 704) << "the third ring only on the right: 300 left, 400 right, 2 around";
    EXPECT_TRUE(ChartTest::matchesGolden(image, QStringLiteral("fan-three-rings.png"), 24));
}

} // namespace
