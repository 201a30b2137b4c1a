#include "layers/Layer.h"
#include "layers/LayerDelegate.h"

#include "LayerTestSupport.h"

#include <QMatrix4x4>

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::shared_ptr<Layer> makeLayer(const QRectF& bounds, const QPointF& position, const QString& name)
{
    auto l = Layer::layer();
    l->setBounds(bounds);
    l->setPosition(position);
    l->setName(name);
    return l;
}

void expectNear(const QPointF& a, const QPointF& b, double eps = 1e-6)
{
    EXPECT_NEAR(a.x(), b.x(), eps) << "x";
    EXPECT_NEAR(a.y(), b.y(), eps) << "y";
}

// root 400x300; panel rotated 90° about its centre; inside it a container whose sublayers are scrolled
// by (30, 0) and mirrored vertically; a card inside the container.
struct Tree
{
    std::shared_ptr<Layer> root = makeLayer({0, 0, 400, 300}, {200, 150}, QStringLiteral("root"));
    std::shared_ptr<Layer> panel = makeLayer({0, 0, 200, 100}, {200, 150}, QStringLiteral("panel"));
    std::shared_ptr<Layer> container = makeLayer({0, 0, 200, 100}, {100, 50}, QStringLiteral("container"));
    std::shared_ptr<Layer> card = makeLayer({0, 0, 40, 20}, {40, 30}, QStringLiteral("card"));

    Tree()
    {
        Transaction::setDisableActions(true);
        QTransform rotation;
        rotation.rotate(90);
        panel->setTransform(rotation);
        QTransform scroll = QTransform::fromTranslate(30, 0) * QTransform::fromScale(1, -1);
        container->setSublayerTransform(scroll);
        root->addSublayer(panel);
        panel->addSublayer(container);
        container->addSublayer(card);
        Transaction::setDisableActions(false);
    }
};

} // namespace

using LayerGeometry = LayerTest::ClockFixture;

TEST_F(LayerGeometry, ConvertsThroughPositionAnchorAndTransforms)
{
    Tree t;
    // Card point (20, 10) is its anchor, at (40, 30) in the container's sublayer space: scrolled by 30
    // and mirrored about the container's centre (100, 50) that gives (70, 70) in the container.
    expectNear(t.card->convertPointToLayer({20, 10}, t.container.get()), {70, 70});
    // Container (70, 70) is panel (70, 70); turning 90° about the panel's centre (100, 50) in y-up space
    // and placing that centre at (200, 150) gives (180, 120) in the root.
    expectNear(t.card->convertPointToLayer({20, 10}, t.root.get()), {180, 120});
    expectNear(t.card->convertPointToLayer({20, 10}, nullptr), {180, 120});
}

TEST_F(LayerGeometry, ConversionsRoundTrip)
{
    Tree t;
    const QPointF samples[] = {{0, 0}, {12.5, -7}, {39, 19}, {-100, 250}};
    const std::pair<Layer*, Layer*> pairs[] = {
        {t.card.get(), t.root.get()}, {t.root.get(), t.card.get()}, {t.container.get(), t.panel.get()},
        {t.card.get(), t.panel.get()}};
    for (const auto& [from, to] : pairs) {
        for (const QPointF& p : samples) {
            SCOPED_TRACE(from->name().toStdString() + " -> " + to->name().toStdString());
            const QPointF there = from->convertPointToLayer(p, to);
            expectNear(to->convertPointToLayer(there, from), p);
            expectNear(to->convertPointFromLayer(p, from), there);
        }
    }
    const QRectF r = t.card->convertRectToLayer(t.card->bounds(), t.root.get());
    // A 40 x 20 card, mirrored and turned a quarter, covers 20 x 40 in the root.
    EXPECT_NEAR(r.width(), 20, 1e-6);
    EXPECT_NEAR(r.height(), 40, 1e-6);
    const QRectF back = t.root->convertRectFromLayer(t.card->bounds(), t.card.get());
    EXPECT_EQ(back.toRect(), r.toRect());
}

TEST_F(LayerGeometry, HitTestFollowsTransformsAndSublayerTransforms)
{
    Tree t;
    // Points in the root's superlayer space, which is the root's own space here (position = centre).
    EXPECT_EQ(t.root->hitTest(t.card->convertPointToLayer({20, 10}, t.root.get())), t.card.get());
    EXPECT_EQ(t.root->hitTest(t.card->convertPointToLayer({1, 1}, t.root.get())), t.card.get());
    // Where the card would be without the scroll and the mirror, there is only the container.
    EXPECT_EQ(t.root->hitTest(t.container->convertPointToLayer({40, 30}, t.root.get())), t.container.get());
    // Outside the rotated panel, but inside the panel's unrotated footprint: only the root.
    EXPECT_EQ(t.root->hitTest({110, 110}), t.root.get());
    EXPECT_EQ(t.root->hitTest({-5, 10}), nullptr);

    // Hidden layers are not hit; the layer below them is.
    t.card->setHidden(true);
    EXPECT_EQ(t.root->hitTest(t.card->convertPointToLayer({20, 10}, t.root.get())), t.container.get());
}

TEST_F(LayerGeometry, HitTestPrefersHigherZPositionAndRespectsMasks)
{
    auto root = makeLayer({0, 0, 100, 100}, {50, 50}, QStringLiteral("root"));
    auto low = makeLayer({0, 0, 50, 50}, {50, 50}, QStringLiteral("low"));
    auto high = makeLayer({0, 0, 50, 50}, {50, 50}, QStringLiteral("high"));
    high->setZPosition(10);
    root->addSublayer(high);
    root->addSublayer(low); // added later, but lower z
    EXPECT_EQ(root->hitTest({50, 50}), high.get());
    high->setZPosition(-1);
    EXPECT_EQ(root->hitTest({50, 50}), low.get());

    // A sublayer reaching outside a masking layer is hit only inside it.
    auto clip = makeLayer({0, 0, 20, 20}, {10, 10}, QStringLiteral("clip"));
    auto wide = makeLayer({0, 0, 60, 10}, {30, 5}, QStringLiteral("wide"));
    clip->addSublayer(wide);
    root->addSublayer(clip);
    EXPECT_EQ(root->hitTest({40, 5}), wide.get());
    clip->setMasksToBounds(true);
    EXPECT_EQ(root->hitTest({45, 5}), root.get());
    EXPECT_EQ(root->hitTest({5, 5}), wide.get());
}

namespace {

class RoundLayer : public Layer
{
public:
    bool containsPoint(const QPointF& p) const override
    {
        const QPointF c = bounds().center();
        return std::hypot(p.x() - c.x(), p.y() - c.y()) <= bounds().width() / 2;
    }
};

} // namespace

TEST_F(LayerGeometry, HitTestAsksContainsPoint)
{
    auto root = makeLayer({0, 0, 100, 100}, {50, 50}, QStringLiteral("root"));
    auto round = std::make_shared<RoundLayer>();
    round->setBounds({0, 0, 40, 40});
    round->setPosition({50, 50});
    root->addSublayer(round);
    EXPECT_EQ(root->hitTest({50, 50}), round.get());
    EXPECT_EQ(root->hitTest({32, 32}), root.get()); // inside the square, outside the circle
}

TEST_F(LayerGeometry, FrameAutoresizingAndLayout)
{
    struct Delegate : LayerDelegate
    {
        int layouts = 0;
        void layoutSublayersOfLayer(Layer*) override { ++layouts; }
    } delegate;

    auto parent = makeLayer({0, 0, 200, 100}, {100, 50}, QStringLiteral("parent"));
    parent->setDelegate(&delegate);
    auto stretch = Layer::layer();
    stretch->setFrame({10, 60, 180, 30});
    stretch->setAutoresizingMask(Layer::WidthSizable | Layer::MinYMargin);
    auto fixed = Layer::layer();
    fixed->setFrame({10, 10, 20, 20});
    parent->addSublayer(stretch);
    parent->addSublayer(fixed);
    EXPECT_EQ(stretch->frame(), QRectF(10, 60, 180, 30));
    // A mask that fills the layer keeps filling it, or it would cut off what grows into the new room.
    auto mask = Layer::layer();
    mask->setFrame(parent->bounds());
    mask->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    parent->setMask(mask);

    parent->setBounds({0, 0, 300, 150});
    // Wider by 100 and keeping its distance to the top edge (y grows upward).
    EXPECT_EQ(stretch->frame(), QRectF(10, 110, 280, 30));
    EXPECT_EQ(fixed->frame(), QRectF(10, 10, 20, 20));
    EXPECT_EQ(mask->frame(), QRectF(0, 0, 300, 150));

    EXPECT_EQ(delegate.layouts, 0);
    parent->layoutIfNeeded();
    EXPECT_EQ(delegate.layouts, 1);
    parent->layoutIfNeeded();
    EXPECT_EQ(delegate.layouts, 1);
    parent->setDelegate(nullptr);
}

TEST_F(LayerGeometry, TreeKeepsOrderAndRefusesCycles)
{
    auto a = Layer::layer(), b = Layer::layer(), c = Layer::layer(), d = Layer::layer();
    a->addSublayer(b);
    a->addSublayer(d);
    a->insertSublayerBelow(c, d.get());
    ASSERT_EQ(a->sublayers().size(), 3u);
    EXPECT_EQ(a->sublayers()[1], c);
    b->addSublayer(c); // moves c
    EXPECT_EQ(a->sublayers().size(), 2u);
    EXPECT_EQ(c->superlayer(), b.get());
    c->addSublayer(a); // a is c's ancestor: refused
    EXPECT_EQ(a->superlayer(), nullptr);
    EXPECT_TRUE(c->sublayers().empty());
    c->removeFromSuperlayer();
    EXPECT_EQ(c->superlayer(), nullptr);
    EXPECT_TRUE(b->sublayers().empty());
}

TEST_F(LayerGeometry, ThreeDimensionalTransformKeepsItsPlanarPart)
{
    QMatrix4x4 m;
    m.translate(10, 20, 5);
    m.rotate(30, 0, 0, 1);
    m.scale(2, 2, 7);
    auto l = Layer::layer();
    l->setTransform3D(m);
    const QPointF p = l->transform().map(QPointF(1, 0));
    const QVector3D q = m.map(QVector3D(1, 0, 0));
    expectNear(p, {q.x(), q.y()});
}
