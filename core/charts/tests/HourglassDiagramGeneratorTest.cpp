/*
 * Builds hourglass charts, with a root person's ancestors on one side and the descendants on the
 * other, and checks limits, positions, shared relatives, captions and drawing. The fixture sets up
 * one family of twelve persons, and some tests add relatives before they build. A test sets the
 * person and options on the generator, builds into the fixture's container and looks boxes up
 * there by person. Options stay set between builds, so a test with several builds checks the
 * effect of each change on top of the earlier ones. The drawing tests pass a finished container to
 * the bitmap renderer.
 */
#include "ChartTestSupport.h"

#include "charts/AncestorDiagramBox.h"
#include "charts/AncestorDiagramGenerator.h"
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/HourglassDiagramBox.h"
#include "charts/HourglassDiagramGenerator.h"
#include "charts/ReportHourglassChart.h"

#include "VTTextLayoutCache.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// Rolf is the root in the tests. Above him are Vater, Mutter, the stepfather Stief and the
// father's parents; below are three children and the grandson Enkel; beside him stands his wife
// Frau with her own father. The person pointers are set in SetUp() and hold nothing usable before
// it.
class HourglassChartTest : public ChartTest::DatabaseFixture
{
protected:
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        rolf = make("Rolf", false, "1950");
        vater = make("Vater", false, "1920");
        mutter = make("Mutter", true, "1922");
        opa = make("Opa", false, "1890");
        oma = make("Oma", true, "1893");
        stief = make("Stief", false, "1921");
        frau = make("Frau", true, "1952");
        schwiegervater = make("Schwiegervater", false, "1925");
        kind1 = make("Anton", false, "1975");
        kind2 = make("Berta", true, "1977");
        pflegekind = make("Pflege", false, "1979");
        enkel = make("Enkel", false, "2000");
        family(vater, mutter, {rolf});
        family(opa, oma, {vater});
        // A step family sharing the mother.
        Family* step = family(stief, mutter, {rolf});
        // The relation types set here and for Pflege below are what the blood-only test relies on:
        // there Stief and Pflege must vanish, while children left at the initial type stay.
        step->childRelationForChild(rolf)->setRelationType(2);
        family(schwiegervater, nullptr, {frau});
        Family* own = family(rolf, frau, {kind1, kind2, pflegekind});
        own->childRelationForChild(pflegekind)->setRelationType(1);
        family(kind1, nullptr, {enkel});
    }

    // Each person gets a burial, so that TheReportsSettings finds an event in the boxes that is
    // not among the enabled ones.
    Person* make(const char* name, bool female, const char* year)
    {
        Person* p = person(QString::fromLatin1(name), QStringLiteral("Sand"), female);
        p->setBirthDate(QString::fromLatin1(year));
        event(p, "_PersonEvent_Burial", QStringLiteral("2040"));
        return p;
    }

    QList<HourglassDiagramBox*> boxesOf(Person* p) const
    {
        QList<HourglassDiagramBox*> boxes;
        for (const auto& o : container.objects()) {
            if (auto* b = dynamic_cast<HourglassDiagramBox*>(o.get()); b && b->person() == p)
                boxes.append(b);
        }
        return boxes;
    }
    // Expects exactly one box, so it does not suit a person who also appears as a reference; the
    // cousins test has its own lookup for that. If there is no box the failure is recorded and
    // null is returned.
    HourglassDiagramBox* boxOf(Person* p) const
    {
        const auto boxes = boxesOf(p);
        EXPECT_EQ(boxes.size(), 1) << p->fullName().toStdString();
        return boxes.value(0);
    }

    Person *rolf, *vater, *mutter, *opa, *oma, *stief, *frau, *schwiegervater, *kind1, *kind2, *pflegekind, *enkel;
    DiagramObjectsContainer container;
    HourglassDiagramGenerator generator;
};

} // namespace

// The first build fills the container, so the last check proves that the failing build empties it
// and does not leave the old chart standing.
TEST_F(HourglassChartTest, WithoutAPersonTheChartIsEmpty)
{
    generator.setPerson(rolf);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    generator.setPerson(nullptr);
    const auto error = generator.buildDiagramInObjectsContainer(&container);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1001);
    EXPECT_TRUE(container.objects().empty());
}

TEST_F(HourglassChartTest, GenerationLimits)
{
    generator.setPerson(rolf);
    // The limit counts Rolf's own generation: 1 leaves no room for his parents, while the
    // descendants are still drawn.
    generator.setParentGenerations(1);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_TRUE(boxesOf(vater).isEmpty());
    EXPECT_EQ(boxesOf(kind1).size(), 1);
    EXPECT_TRUE(boxesOf(schwiegervater).isEmpty()); // the in-laws are ancestors too
    generator.setParentGenerations(100);
    // In the same way 1 keeps Rolf alone on this side, and his wife goes along with the children.
    generator.setChildGenerations(1);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_TRUE(boxesOf(frau).isEmpty());
    EXPECT_TRUE(boxesOf(kind1).isEmpty());
    // Rolf is generation 1, so his father is 2 and his grandfather 3.
    EXPECT_EQ(boxOf(vater)->generation(), 2);
    EXPECT_EQ(boxOf(opa)->generation(), 3);
}

TEST_F(HourglassChartTest, TheReportsSettings)
{
    generator.setPerson(rolf);
    generator.setParentGenerations(3);
    generator.setChildGenerations(3);
    generator.setDirection(2);
    generator.setEnabledEventIdentifiers(QSet<QString>{QStringLiteral("_PersonEvent_Birth"), QStringLiteral("_PersonEvent_Christening"),
                                                       QStringLiteral("_PersonEvent_Death"), QStringLiteral("_FamilyEvent_Marriage")});
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    const QRectF root = boxOf(rolf)->frame();
    // In direction 2 the generations run sideways at 230 a step. With Rolf at x = 0, Vater is at
    // 230 and Opa at 460, Anton at -230 and Enkel at -460.
    EXPECT_EQ(boxOf(vater)->frame().x(), root.x() + 230);
    EXPECT_EQ(boxOf(opa)->frame().x(), root.x() + 460);
    EXPECT_EQ(boxOf(kind1)->frame().x(), root.x() - 230);
    EXPECT_EQ(boxOf(enkel)->frame().x(), root.x() - 460);
    for (const auto& o : container.objects()) {
        if (auto* box = dynamic_cast<HourglassDiagramBox*>(o.get())) {
            for (const QVariantMap& row : box->eventInfoDictionaries()) {
                const bool shown = row.value(QStringLiteral("enabled")).toBool();
                // An event that is not enabled keeps its row in the list with the flag off, so the
                // flag has to be tested and not whether the row exists.
                EXPECT_EQ(shown, row.value(QStringLiteral("eventKey")) != QStringLiteral("_PersonEvent_Burial"));
            }
        }
    }
}

TEST_F(HourglassChartTest, TheReportsChartShowsALongPlaceWhole)
{
    // Builds a new chart for each place and returns the frame and row height by value, as the
    // chart is released on return. The fallback pair has a row height of 0, which the ASSERT below
    // catches if Rolf has no box. The picture is only saved; the checks use the numbers.
    auto heightOfRolf = [&](const QString& place, const char* artifact) {
        rolf->setBirthPlace(place);
        const std::shared_ptr<DiagramObjectsContainer> chart = ReportHourglassChart::chartForPerson(rolf);
        DiagramBitmapRenderer renderer(chart);
        renderer.setScalingFactorForImage(2.0f);
        ChartTest::saveArtifact(renderer.generateImage(), QString::fromLatin1(artifact));
        for (const auto& o : chart->objects())
            if (auto* b = dynamic_cast<HourglassDiagramBox*>(o.get()); b && b->person() == rolf)
                return std::pair(b->frame(), b->heightOfEventRow());
        return std::pair(QRectF(), 0);
    };
    const auto [shortPlace, row] = heightOfRolf(QStringLiteral("Wien"), "report-chart-short-place.png");
    const auto [longPlace, unused] = heightOfRolf(
        QStringLiteral("Saint Mary the Virgin, Chatham, Medway, Kent, England, United Kingdom of Great Britain"),
        "report-chart-long-place.png");
    ASSERT_GT(row, 0);
    // The place wraps onto more lines and the box grows for them, keeping its width.
    EXPECT_GT(longPlace.height(), shortPlace.height() + row);
    EXPECT_EQ(longPlace.width(), shortPlace.width());
}

// No direction is set, so the generator's initial one is tested. Generations are 30 apart
// vertically: with h = 100 and Rolf at y = 0, Vater is at 130 and Anton at -130. Neighbours are
// 200 wide with 50 between them, so Mutter starts 250 to the right of Vater.
TEST_F(HourglassChartTest, RowsAndNeighboursInDirectionThree)
{
    generator.setShowKinships(false);
    generator.setPerson(rolf);
    generator.setOnlyEvaluateBloodRelationships(true);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    const QRectF root = boxOf(rolf)->frame();
    const double h = root.height();
    EXPECT_EQ(boxOf(vater)->frame().y(), root.y() + h + 30);
    EXPECT_EQ(boxOf(kind1)->frame().y(), root.y() - h - 30);
    EXPECT_EQ(boxOf(mutter)->frame().x() - (boxOf(vater)->frame().x() + 200), 50);
    EXPECT_EQ(boxOf(kind2)->frame().x() - (boxOf(kind1)->frame().x() + 200), 50);
    // Blood only: the step family is gone above, the foster child below.
    EXPECT_TRUE(boxesOf(stief).isEmpty());
    EXPECT_TRUE(boxesOf(pflegekind).isEmpty());
    EXPECT_EQ(boxesOf(kind2).size(), 1);
}

TEST_F(HourglassChartTest, AParentOfTwoFamiliesGetsOneBox)
{
    generator.setPerson(rolf);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(boxesOf(mutter).size(), 1);
    EXPECT_EQ(boxesOf(stief).size(), 1);
    // The first family gives Vater and Mutter. The step family adds only Stief, because Mutter
    // already has her box, and the list keeps that order.
    EXPECT_EQ(boxOf(rolf)->parentBoxes(), (QList<HourglassDiagramBox*>{boxOf(vater), boxOf(mutter), boxOf(stief)}));
    EXPECT_EQ(boxOf(frau)->parentBoxes().size(), 1);

    // Only the wife's ancestors go; her own box stays, now without parents.
    generator.setShowParentsInLaw(false);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_TRUE(boxesOf(schwiegervater).isEmpty());
    EXPECT_TRUE(boxOf(frau)->parentBoxes().isEmpty());
}

// Two ways of computing the space needed between boxes must agree exactly, for each ordered pair,
// a box with itself included, and in all four directions. The second wife and her son add another
// branch to compare.
TEST_F(HourglassChartTest, ContoursGiveWhatTheRecursionsGive)
{
    Person* second = make("Zweite", true, "1960");
    Person* halb = make("Halb", false, "1985");
    family(rolf, second, {halb});
    generator.setPerson(rolf);
    for (int direction : {1, 2, 3, 4}) {
        generator.setDirection(direction);
        ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
        QList<HourglassDiagramBox*> boxes;
        for (const auto& o : container.objects())
            if (auto* b = dynamic_cast<HourglassDiagramBox*>(o.get()))
                boxes.append(b);
        // Shifting one subtree after the layout, by a fractional amount too, checks that the
        // contours follow a move and do not keep the positions of the build.
        boxes[2]->moveBoxAndSubBoxesBy(QPointF(-80, 45.5));
        for (HourglassDiagramBox* a : boxes) {
            for (HourglassDiagramBox* b : boxes) {
                ASSERT_EQ(generator.requiredSpaceFromContoursBetweenParent1(a, b), generator.requiredSpaceBetweenParent1(a, b));
                // The two bits run through the four combinations of the boolean arguments: 0 is
                // neither, 1 the first, 2 the second, 3 both.
                for (int flags = 0; flags < 4; ++flags)
                    ASSERT_EQ(generator.requiredSpaceFromContoursBetweenChild1(a, b, flags & 1, flags & 2),
                              generator.requiredSpaceBetweenChild1(a, b, flags & 1, flags & 2))
                        << direction;
            }
        }
    }
}

TEST_F(HourglassChartTest, RelationCaptionsInBothLanguages)
{
    generator.setPerson(rolf);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // Taken as a copy before the language changes, so that it can be compared with the caption of
    // the later build.
    const QString father = boxOf(vater)->kinshipString();
    const QString daughter = boxOf(kind2)->kinshipString();
    EXPECT_FALSE(father.isEmpty());
    EXPECT_FALSE(daughter.isEmpty());
    // The root person has no kinship to himself and gets a null string, not merely an empty one.
    EXPECT_TRUE(boxOf(rolf)->kinshipString().isNull());
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    // The chart is built again after the switch, and the captions are read from the new build.
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_FALSE(boxOf(vater)->kinshipString().isEmpty());
    EXPECT_NE(boxOf(vater)->kinshipString(), father);
    EXPECT_EQ(father, QStringLiteral("Father"));
    EXPECT_EQ(boxOf(vater)->kinshipString(), QStringLiteral("Vater"));

    // The ancestor chart labels its boxes too.
    DiagramObjectsContainer ancestors;
    AncestorDiagramGenerator ancestorGenerator;
    ancestorGenerator.setPerson(rolf);
    ASSERT_FALSE(ancestorGenerator.buildDiagramInObjectsContainer(&ancestors));
    for (const auto& o : ancestors.objects()) {
        if (auto* b = dynamic_cast<AncestorDiagramBox*>(o.get()); b && b->person() == opa) {
            EXPECT_FALSE(b->kinshipString().isEmpty());
        }
    }
}

// Boxes measure and draw their texts through the layout cache: once a text measured at each
// drawing is kept (at its second use), a further drawing lays nothing out again, and the pictures
// match one drawn with every text laid out afresh. Bitmaps are drawn on a
// thread of the global pool, inline where the caller is one (its cache is the one looked at), handed
// over otherwise, with the same pixels.
TEST_F(HourglassChartTest, DrawnFromKeptTextLayoutsLikeFreshOnes)
{
    generator.setPerson(rolf);
    generator.setParentGenerations(3);
    generator.setChildGenerations(3);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // The container is a member of the fixture, so the shared pointer gets a deleter that does
    // nothing; otherwise it would be destroyed twice.
    DiagramBitmapRenderer renderer(std::shared_ptr<DiagramObjectsContainer>(&container, [](DiagramObjectsContainer*) {}));
    renderer.setScalingFactorForImage(2.0f);

    const QImage handedOver = renderer.generateImage();
    QImage first, keeping, second, fresh;
    VTTextLayoutCache::Statistics afterFirst, afterSecond;
    QSemaphore done;
    // The lambda writes to locals of the test by reference. That holds because acquire() below
    // waits for the release, so the locals outlive the task and are read only after it has
    // finished.
    QThreadPool::globalInstance()->start([&] {
        // The cache and its statistics are looked at per thread, so clearing, drawing and counting
        // all happen inside this one task.
        VTTextLayoutCache::clear();
        first = renderer.generateImage();
        keeping = renderer.generateImage();
        afterFirst = VTTextLayoutCache::statisticsForCurrentThread();
        // The first drawing meets each text once and the second one keeps it, so this third
        // drawing is the one that must add no misses.
        second = renderer.generateImage();
        afterSecond = VTTextLayoutCache::statisticsForCurrentThread();
        // With the cache off each text is laid out anew, which gives the picture to compare with.
        // It is switched on again before the release, so that later drawing uses it.
        VTTextLayoutCache::setEnabled(false);
        fresh = renderer.generateImage();
        VTTextLayoutCache::setEnabled(true);
        done.release();
    });
    done.acquire();

    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(afterSecond.misses, afterFirst.misses);
    // Twelve persons with at least three texts each make 36, and the hits of the one drawing must
    // exceed that.
    EXPECT_GT(afterSecond.hits - afterFirst.hits, 3 * 12); // a name, dates and a caption in each box
    EXPECT_EQ(keeping, first);
    EXPECT_EQ(second, first);
    EXPECT_EQ(fresh, first);
    EXPECT_EQ(handedOver, first);
    // The PNG path draws the same.
    EXPECT_EQ(QImage::fromData(renderer.generatePNGData(), "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied),
              first);
}

TEST_F(HourglassChartTest, CousinsAreDrawnInFullOnceWithReferencesElsewhere)
{
    // Rolf's parents are cousins: Opa and Oma are also the mother's grandparents, a generation further up.
    Person* tante = make("Tante", true, "1900");
    // Opa can now be reached by two paths: over Vater as generation 3, and over Mutter and Tante
    // as generation 4.
    family(opa, oma, {tante});
    family(nullptr, tante, {mutter});
    // Two grandchildren of Rolf marry each other, one of them a generation deeper than the other.
    Person* enkelin = make("Enkelin", true, "2001");
    family(nullptr, kind2, {enkelin});
    Person* urenkelin = make("Urenkelin", true, "2020");
    family(nullptr, enkelin, {urenkelin});
    Person* ururenkel = make("Ururenkel", false, "2045");
    // Their child too has two possible places: three generations below Rolf through Enkel, four
    // through Urenkelin.
    family(enkel, urenkelin, {ururenkel});

    // Hides the fixture's generator of the same name and starts with the initial settings. The
    // container is still the fixture's, so boxesOf() sees the result.
    HourglassDiagramGenerator generator;
    generator.setPerson(rolf);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // Skips the references and expects exactly one full box for a person, however many references
    // there are.
    auto full = [this](Person* p) {
        QList<HourglassDiagramBox*> boxes;
        for (HourglassDiagramBox* b : boxesOf(p))
            if (!b->isReference())
                boxes.append(b);
        EXPECT_EQ(boxes.size(), 1) << p->fullName().toStdString();
        return boxes.value(0);
    };
    // Opa is drawn in full as the father's father, the nearer place; above the mother's mother a reference.
    EXPECT_EQ(full(opa)->generation(), 3);
    EXPECT_EQ(boxesOf(opa).size(), 2);
    for (HourglassDiagramBox* b : boxesOf(opa))
        if (b->isReference()) {
            // The note names the child above whom the full box stands, and no ancestors are
            // repeated above the reference.
            EXPECT_EQ(b->referenceNote(), QStringLiteral("Shown in full as parent of Vater Sand"));
            EXPECT_TRUE(b->parentBoxes().isEmpty());
        }
    // The couple's child hangs once from Enkel's line (generation 2), where Urenkelin is a reference.
    HourglassDiagramBox* child = full(ururenkel);
    HourglassDiagramBox* enkelBox = full(enkel);
    // Each of the couple has one partner box. The one beside Enkel is a reference and carries the
    // child; the one beside Urenkelin's full box has no children, which keeps Ururenkel from being
    // drawn twice.
    ASSERT_EQ(enkelBox->partnerBoxes().size(), 1);
    EXPECT_TRUE(enkelBox->partnerBoxes()[0]->isReference());
    EXPECT_EQ(enkelBox->partnerBoxes()[0]->childBoxes(), QList<HourglassDiagramBox*>{child});
    EXPECT_EQ(full(urenkelin)->partnerBoxes().size(), 1);
    EXPECT_TRUE(full(urenkelin)->partnerBoxes()[0]->childBoxes().isEmpty());
    EXPECT_EQ(boxesOf(ururenkel).size(), 1);
    // Nothing overlaps.
    QList<HourglassDiagramBox*> all;
    for (const auto& o : container.objects())
        if (auto* b = dynamic_cast<HourglassDiagramBox*>(o.get()))
            all.append(b);
    // Starting j at i + 1 takes each pair once and leaves out a box with itself. Frames that only
    // touch at an edge do not count as intersecting.
    for (qsizetype i = 0; i < all.size(); ++i)
        for (qsizetype j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE(all[i]->frame().intersects(all[j]->frame())) << all[i]->fullName().toStdString() << " / "
                                                                      << all[j]->fullName().toStdString();
}
