/*
 * Checks the family tree chart built around one chosen person: which boxes and connection lines
 * appear, where they stand, and whether scrolling paints them correctly. The fixture records the
 * persons it makes, and the generator places boxes and lines in a container that the helpers
 * search by person or by line mode. A person has to be set before a build can succeed. The last
 * test goes on to the layers, painting them at shifted positions and comparing the result with a
 * newly built chart.
 */
#include "ChartTestSupport.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/TreeDiagramBox.h"
#include "charts/TreeDiagramGenerator.h"

#include "layers/Layer.h"
#include "layers/Transaction.h"

#include <gtest/gtest.h>

namespace {

class TreeChartTest : public ChartTest::DatabaseFixture
{
protected:
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        generator.setShowKinships(false);
    }

    // Also adds the person to everybody, which the network test uses to expect exactly one box for
    // each person made.
    Person* make(const char* name, bool female, const char* born)
    {
        Person* p = person(QString::fromLatin1(name), QStringLiteral("Baum"), female);
        p->setBirthDate(QString::fromLatin1(born));
        everybody.append(p);
        return p;
    }
    // Fails the test on an error, so a build that is meant to fail calls the generator directly.
    // ASSERT needs a void function and leaves just this helper; the calling test carries on after
    // a failure.
    void build()
    {
        const auto error = generator.buildDiagramInObjectsContainer(&container);
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }
    QList<TreeDiagramBox*> boxes() const
    {
        QList<TreeDiagramBox*> result;
        for (const auto& o : container.objects()) {
            if (auto* b = dynamic_cast<TreeDiagramBox*>(o.get()))
                result.append(b);
        }
        return result;
    }
    // Searches on after a hit on purpose: a second box for the same person is reported as a
    // failure. Returns null when there is none.
    TreeDiagramBox* boxOf(Person* p) const
    {
        TreeDiagramBox* found = nullptr;
        for (TreeDiagramBox* b : boxes()) {
            if (b->person() == p) {
                EXPECT_EQ(found, nullptr) << "two boxes of " << p->fullName().toStdString();
                found = b;
            }
        }
        return found;
    }
    // Selects lines by the connection mode at their starting object. In the network test mode 1
    // gives the lines between partners and mode 3 those from parents to children.
    QList<DiagramConnectionLineObject*> lines(qint32 fromMode) const
    {
        QList<DiagramConnectionLineObject*> result;
        for (const auto& o : container.objects()) {
            if (auto* l = dynamic_cast<DiagramConnectionLineObject*>(o.get()); l && l->fromObjectConnectionPointMode() == fromMode)
                result.append(l);
        }
        return result;
    }

    QList<Person*> everybody;
    DiagramObjectsContainer container;
    TreeDiagramGenerator generator;
};

TEST_F(TreeChartTest, NoPersonIsAnErrorAndALonePersonIsOneBox)
{
    // No person has been set yet, so the build must return an error.
    EXPECT_TRUE(generator.buildDiagramInObjectsContainer(&container));
    Person* alone = make("Alone", false, "1900");
    generator.setPerson(alone);
    build();
    // One object in total means that a lone person gets no connection lines either.
    ASSERT_EQ(container.objects().size(), 1u);
    EXPECT_EQ(boxOf(alone)->frame().width(), 200);
    EXPECT_EQ(generator.rootObject(), boxOf(alone));
}

TEST_F(TreeChartTest, NetworkWithRemarriageHalfSiblingsAndMarriedCousins)
{
    Person* g1 = make("Grossvater", false, "1900");
    Person* g2 = make("Grossmutter", true, "1902");
    Person* a = make("Anton", false, "1925");
    Person* b = make("Berta", true, "1928");
    Person* w1 = make("Erste", true, "1926");
    Person* w2 = make("Zweite", true, "1930");
    Person* s = make("Schwager", false, "1927");
    Person* c1 = make("Conrad", false, "1950");
    Person* c2 = make("Clara", true, "1952");
    Person* h = make("Halb", false, "1960");
    Person* d = make("Dora", true, "1951");
    Person* e = make("Enkel", false, "1975");
    // Anton belongs to two families, so Halb is a half sibling of Conrad and Clara. Berta's
    // daughter Dora is Conrad's cousin and becomes his wife, which closes a loop in the network.
    family(g1, g2, {a, b});
    family(a, w1, {c1, c2});
    family(a, w2, {h});
    family(s, b, {d});
    family(c1, d, {e}); // cousins who married: Dora is reached as partner and as child
    generator.setPerson(c1);
    build();

    // One box per person.
    ASSERT_EQ(boxes().size(), everybody.size());
    for (Person* p : std::as_const(everybody))
        ASSERT_NE(boxOf(p), nullptr) << p->fullName().toStdString();

    // No overlap, gaps included.
    const auto all = boxes();
    for (qsizetype i = 0; i < all.size(); ++i) {
        for (qsizetype j = i + 1; j < all.size(); ++j) {
            const QRectF p = all[i]->frame(), q = all[j]->frame();
            // Two boxes are far enough apart if they keep 30 sideways or 40 vertically; one of the
            // two is enough.
            const bool apartX = p.right() + 30 <= q.left() || q.right() + 30 <= p.left();
            const bool apartY = p.bottom() + 40 <= q.top() || q.bottom() + 40 <= p.top();
            EXPECT_TRUE(apartX || apartY) << all[i]->fullName().toStdString() << " / " << all[j]->fullName().toStdString();
        }
    }
    // Parents above children (chart y grows upward), partners side by side in one row.
    for (TreeDiagramBox* child : all) {
        for (TreeDiagramBox* parent : child->parentBoxes())
            EXPECT_GE(parent->frame().top(), child->frame().bottom() + 40) << child->fullName().toStdString();
    }
    const std::pair<Person*, Person*> couples[] = {{g1, g2}, {a, w1}, {a, w2}, {s, b}, {c1, d}};
    for (const auto& [x, y] : couples) {
        const QRectF p = boxOf(x)->frame(), q = boxOf(y)->frame();
        EXPECT_EQ(p.bottom(), q.bottom());
        // Box width 200 plus gap 30 gives 230 between centres. Anton has to meet this with both
        // wives, so he stands between them.
        EXPECT_EQ(std::abs(p.center().x() - q.center().x()), 230) << x->fullName().toStdString() << " + " << y->fullName().toStdString();
    }
    // Levels count from the chosen person, Conrad, at 0: grandparents are at 2 and his child is at
    // -1. Dora shares level 0 as his partner.
    EXPECT_EQ(generator.levelOfBox(boxOf(g1)), 2);
    EXPECT_EQ(generator.levelOfBox(boxOf(d)), 0);
    EXPECT_EQ(generator.levelOfBox(boxOf(e)), -1);
    EXPECT_EQ(boxOf(d)->partnerBoxes(), QList<TreeDiagramBox*>{boxOf(c1)});
    EXPECT_EQ(boxOf(d)->parentBoxes(), (QList<TreeDiagramBox*>{boxOf(s), boxOf(b)}));

    // One line per couple, one per family with children, parents to children.
    EXPECT_EQ(lines(1).size(), 5);
    const auto familyLines = lines(3);
    ASSERT_EQ(familyLines.size(), 5);
    for (auto* line : familyLines)
        EXPECT_EQ(line->toObjectConnectionPointMode(), 4);

    // Deterministic; a rebuild reuses boxes and lines.
    QList<QRectF> frames;
    for (const auto& o : container.objects())
        frames.append(o->bounds());
    // A copy of the shared pointers, which keeps the old objects alive. Equal pointers after the
    // rebuild therefore prove that the same objects were reused in the same order, not that an
    // address was handed out again.
    const auto instances = container.objects();
    build();
    ASSERT_EQ(container.objects(), instances);
    for (size_t i = 0; i < instances.size(); ++i)
        EXPECT_EQ(instances[i]->bounds(), frames[qsizetype(i)]);
}

// A chart view paints the visible part of the chart; scrolled a few points it must show what a
// chart drawn afresh there shows.
TEST_F(TreeChartTest, AScrolledFrameMatchesTheSameRegionDrawnAfresh)
{
    Transaction::setDisableActions(true);
    Person* g1 = make("Ahn", false, "1880");
    Person* g2 = make("Ahnin", true, "1882");
    QList<Person*> children;
    for (int i = 0; i < 4; ++i) {
        Person* child = make("Kind", i % 2 == 1, "1910");
        Person* partner = make("Partner", i % 2 == 0, "1911");
        // The man is passed first. For i = 1 the child is a woman and the partner a man, so the
        // two change places.
        family(i % 2 == 0 ? child : partner, i % 2 == 0 ? partner : child,
               {make("Enkel", false, "1940"), make("Enkelin", true, "1942"), make("Enkel", false, "1944")});
        children.append(child);
    }
    // The top family starts without children and gets them afterwards, as the four were made with
    // their own families first.
    Family* top = family(g1, g2);
    for (Person* child : std::as_const(children))
        top->addChildToFamily(child);
    generator.setPerson(g1);
    build();

    // Gathers the layers of one container under a common root, as a view would hold them. It keeps
    // a plain pointer to the container, which must outlive it.
    struct Chart
    {
        DiagramObjectsContainer* container;
        std::shared_ptr<Layer> root = Layer::layer();
        explicit Chart(DiagramObjectsContainer* c)
            : container(c)
        {
            for (const auto& object : c->objects()) {
                // Called first so that the object has a layer to hand over by the time
                // sharedLayer() is used; its content is drawn last.
                object->layerForZoomFactor(1.0f);
                root->addSublayer(std::static_pointer_cast<Layer>(object->sharedLayer()));
                object->displayLayer();
            }
        }
        QImage paint(const QPointF& at) const
        {
            QImage frame(700, 250, QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::white);
            QPainter painter(&frame);
            const QRectF all = container->boundsForAllObjects();
            // Flips y, because the chart grows upward and the image downward. For at = (150, 60)
            // the chart point 150 right of the left edge and 60 below the highest y lands on pixel
            // (0, 0).
            painter.setTransform(QTransform(1, 0, 0, -1, -(all.x() + at.x()), all.bottom() - at.y()));
            root->renderInContext(&painter);
            return frame;
        }
    };
    Chart kept(&container);
    const QPointF start(150, 60);
    // The images are thrown away. Painting repeatedly at one place gives the layers the chance to
    // keep something from earlier frames, which the scrolled frames must not show wrongly.
    for (int paint = 0; paint < 3; ++paint)
        (void)kept.paint(start);
    // Both targets are measured from start, but the same chart paints them in turn, so it moves
    // from (157, 63) to (145, 71) in the second step.
    for (const QPointF to : {start + QPointF(7, 3), start + QPointF(-5, 11)}) {
        const QImage scrolled = kept.paint(to);
        // Container, generator and layers are all new for each position, so nothing from an
        // earlier paint can reach the comparison image. A difference of 0 demands equal pixels.
        DiagramObjectsContainer again;
        TreeDiagramGenerator fresh;
        fresh.setShowKinships(false);
        fresh.setPerson(g1);
        ASSERT_FALSE(fresh.buildDiagramInObjectsContainer(&again));
        EXPECT_EQ(ChartTest::worstDifference(scrolled, Chart(&again).paint(to)), 0) << to.x();
        ChartTest::saveArtifact(scrolled, QStringLiteral("tree-scrolled.png"));
    }
}

} // namespace
