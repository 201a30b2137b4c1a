#include "layers/Layer.h"
#include "layers/LayerDelegate.h"
#include "layers/MediaTimingFunction.h"
#include "layers/TextLayer.h"

#include "LayerTestSupport.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Draws an arrow pointing up (towards larger y) and counts its calls.
struct ArrowDelegate : LayerDelegate
{
    int draws = 0;
    void drawLayer(Layer* layer, QPainter* painter) override
    {
        ++draws;
        const QRectF b = layer->bounds();
        QPolygonF arrow;
        arrow << QPointF(b.center().x(), b.bottom() - 4) << QPointF(b.left() + 4, b.top() + 4)
              << QPointF(b.right() - 4, b.top() + 4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(20, 20, 160));
        painter->drawPolygon(arrow);
    }
};

std::shared_ptr<Layer> box(const QRectF& frame, const QColor& color)
{
    auto l = Layer::layer();
    l->setFrame(frame);
    l->setBackgroundColor(color);
    return l;
}

} // namespace

using LayerRendering = LayerTest::ClockFixture;

TEST_F(LayerRendering, NestedTreeMatchesGoldenImage)
{
    ArrowDelegate arrows;
    Transaction::setDisableActions(true);
    auto root = box({0, 0, 240, 160}, Qt::white);

    // A card with a rounded border, a shadow and half opacity, turned by 20°.
    auto card = box({30, 40, 90, 70}, QColor(250, 200, 60));
    card->setCornerRadius(12);
    card->setBorderWidth(3);
    card->setBorderColor(QColor(120, 60, 0));
    card->setShadowOpacity(0.8);
    card->setShadowRadius(4);
    card->setShadowOffset({4, -4});
    QTransform turn;
    turn.rotate(20);
    card->setTransform(turn);
    auto arrow = Layer::layer();
    arrow->setFrame({25, 15, 40, 40});
    arrow->setDelegate(&arrows);
    arrow->setNeedsDisplay();
    card->addSublayer(arrow);
    root->addSublayer(card);

    // A mirrored container: the same arrow drawn in it points down; a half-transparent box masks a child.
    auto mirror = box({140, 20, 80, 120}, QColor(200, 230, 255));
    mirror->setSublayerTransform(QTransform::fromScale(1, -1));
    auto mirrored = Layer::layer();
    mirrored->setFrame({20, 60, 40, 40});
    mirrored->setDelegate(&arrows);
    mirrored->setNeedsDisplay();
    mirror->addSublayer(mirrored);
    auto masked = box({10, 10, 60, 30}, QColor(0, 150, 0));
    masked->setOpacity(0.5);
    masked->setMasksToBounds(true);
    masked->setCornerRadius(8);
    masked->addSublayer(box({40, -10, 60, 60}, QColor(200, 0, 0)));
    mirror->addSublayer(masked);
    root->addSublayer(mirror);
    Transaction::setDisableActions(false);

    const QImage image = root->renderToImage(1.0);
    EXPECT_TRUE(LayerTest::matchesGolden(image, QStringLiteral("nested-tree.png")));
    // The image shows y growing upward: the card (low y) lies in the lower half.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));

    // Contents are cached: another frame draws nothing anew until asked to.
    EXPECT_EQ(arrows.draws, 2);
    (void)root->renderToImage(1.0);
    EXPECT_EQ(arrows.draws, 2);
    arrow->setNeedsDisplay();
    (void)root->renderToImage(1.0);
    EXPECT_EQ(arrows.draws, 3);
    arrow->setDelegate(nullptr);
    mirrored->setDelegate(nullptr);
}

TEST_F(LayerRendering, TextLayersInBothAlignmentsMatchGoldenImage)
{
    Transaction::setDisableActions(true);
    auto root = box({0, 0, 220, 120}, QColor(40, 40, 40));
    struct Row
    {
        QRectF frame;
        TextLayer::AlignmentMode alignment;
        TextLayer::TruncationMode truncation;
        bool wrapped;
        QString text;
    };
    const Row rows[] = {
        {{10, 90, 200, 20}, TextLayer::AlignmentMode::Left, TextLayer::TruncationMode::None, false, QStringLiteral("Left aligned")},
        {{10, 65, 200, 20}, TextLayer::AlignmentMode::Center, TextLayer::TruncationMode::None, false, QStringLiteral("Centred")},
        {{10, 40, 120, 20}, TextLayer::AlignmentMode::Left, TextLayer::TruncationMode::End, false,
         QStringLiteral("A name far too long for its box")},
        {{10, 2, 200, 34}, TextLayer::AlignmentMode::Center, TextLayer::TruncationMode::None, true,
         QStringLiteral("Wrapped text runs onto a second line")},
    };
    for (const Row& r : rows) {
        auto text = TextLayer::layer();
        text->setFrame(r.frame);
        text->setFont(QFont(QStringLiteral("DejaVu Sans")));
        text->setFontSize(14);
        text->setAlignmentMode(r.alignment);
        text->setTruncationMode(r.truncation);
        text->setWrapped(r.wrapped);
        text->setString(r.text);
        root->addSublayer(text);
    }
    Transaction::setDisableActions(false);
    EXPECT_TRUE(LayerTest::matchesGolden(root->renderToImage(1.0), QStringLiteral("text-layers.png")));

    auto truncated = std::static_pointer_cast<TextLayer>(root->sublayers()[2]);
    const QStringList lines = truncated->layoutLines(120, 20);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QChar(0x2026)));
    auto wrapped = std::static_pointer_cast<TextLayer>(root->sublayers()[3]);
    EXPECT_EQ(wrapped->layoutLines(200, 34).size(), 2);
}

TEST_F(LayerRendering, DrawsOnlyLayersThatMeetTheTarget)
{
    ArrowDelegate arrows;
    Transaction::setDisableActions(true);
    auto root = box({0, 0, 100, 100}, Qt::white);
    auto scroller = Layer::layer();
    scroller->setFrame({0, 0, 100, 100});
    // Scrolled by 300: the first card is far outside the view, the second inside.
    scroller->setSublayerTransform(QTransform::fromTranslate(-300, 0));
    root->addSublayer(scroller);
    auto outside = Layer::layer(), inside = Layer::layer();
    outside->setFrame({10, 10, 30, 30});
    inside->setFrame({310, 10, 30, 30});
    for (auto& l : {outside, inside}) {
        l->setDelegate(&arrows);
        l->setNeedsDisplay();
        scroller->addSublayer(l);
    }
    Transaction::setDisableActions(false);
    (void)root->renderToImage(1.0);
    // The second paint keeps what it draws as pixels: still only of what meets the target.
    (void)root->renderToImage(1.0);
    EXPECT_EQ(arrows.draws, 1);
    EXPECT_TRUE(outside->needsDisplay());
    EXPECT_FALSE(inside->needsDisplay());
    outside->setDelegate(nullptr);
    inside->setDelegate(nullptr);
}

TEST_F(LayerRendering, RepeatedPaintsReusePixelsYetFollowEveryChange)
{
    Transaction::setDisableActions(true);
    auto root = box({0, 0, 200, 100}, Qt::white);
    auto card = box({20.25, 20, 80, 50}, QColor(250, 200, 60));
    card->setCornerRadius(8);
    card->setBorderWidth(2);
    card->setBorderColor(QColor(120, 60, 0));
    card->setShadowOpacity(0.6);
    card->setShadowRadius(3);
    auto inner = box({10, 10, 30, 30}, QColor(0, 120, 0));
    card->addSublayer(inner);
    root->addSublayer(card);

    const qreal scale = 2.0;
    const auto colourAt = [&](const QImage& image, qreal x, qreal y) {
        return image.pixelColor(int(x * scale), int((100 - y) * scale));
    };
    const QImage first = root->renderToImage(scale);
    // Second and third paints come from kept pixels (the card's and the whole tree's).
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(LayerTest::sameWithin(root->renderToImage(scale), first, 2)) << i;

    inner->setBackgroundColor(QColor(0, 0, 200));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(colourAt(root->renderToImage(scale), 45, 45), QColor(0, 0, 200)) << i;

    // Moving the card keeps its own pixels but not the tree's.
    card->setPosition(card->position() + QPointF(70, 0));
    for (int i = 0; i < 3; ++i) {
        const QImage moved = root->renderToImage(scale);
        EXPECT_EQ(colourAt(moved, 45, 45), QColor(Qt::white)) << i;
        EXPECT_EQ(colourAt(moved, 115, 45), QColor(0, 0, 200)) << i;
        EXPECT_EQ(colourAt(moved, 150, 60), QColor(250, 200, 60)) << i;
    }
}

// A tree of overlapping cards, each holding an inner box; built the same way every time.
struct CardTree
{
    std::shared_ptr<Layer> root = box({0, 0, 300, 200}, Qt::white);
    std::vector<std::shared_ptr<Layer>> cards;
    std::vector<std::shared_ptr<Layer>> inners;

    CardTree()
    {
        for (int i = 0; i < 12; ++i) {
            auto card = box({20.0 + (i % 4) * 50, 20.0 + (i / 4) * 40, 70, 50}, QColor::fromHsv(i * 30, 120, 240));
            card->setCornerRadius(6);
            card->setBorderWidth(1);
            card->setBorderColor(QColor(60, 60, 60));
            if (i % 5 == 0) {
                card->setShadowOpacity(0.5);
                card->setShadowRadius(2);
            }
            auto inner = box({6, 6, 20, 20}, QColor(0, 90, 0));
            card->addSublayer(inner);
            root->addSublayer(card);
            cards.push_back(card);
            inners.push_back(inner);
        }
    }
};

// Kept pixels of a changing tree are redrawn where sublayers came, went, moved or changed inside,
// and match a tree drawn afresh; what lies elsewhere is not drawn again.
TEST_F(LayerRendering, KeptPixelsAreRedrawnOnlyWhereTheTreeChanged)
{
    Transaction::setDisableActions(true);
    const qreal scale = 2.0;
    CardTree kept;
    // A picture far from the cards, whose pixels are later changed behind the layer's back.
    QImage picture(10, 10, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    auto sentinel = Layer::layer();
    sentinel->setFrame({270, 170, 10, 10});
    sentinel->setContents(picture);
    kept.root->addSublayer(sentinel);
    for (int i = 0; i < 2; ++i)
        (void)kept.root->renderToImage(scale);

    const std::vector<std::function<void(CardTree&)>> steps{
        [](CardTree& t) { t.cards[3]->setPosition(t.cards[3]->position() + QPointF(7, -5)); },
        [](CardTree& t) { t.inners[5]->setBackgroundColor(QColor(200, 0, 200)); },
        [](CardTree& t) { t.inners[6]->setPosition(t.inners[6]->position() + QPointF(30, 12)); },
        [](CardTree& t) { t.cards[0]->setPosition(t.cards[0]->position() + QPointF(4, 4)); }, // a card with a shadow
        [](CardTree& t) { t.cards[2]->removeFromSuperlayer(); },
        [](CardTree& t) { t.root->addSublayer(box({100, 60, 60, 60}, QColor(30, 30, 200))); },
        [](CardTree& t) { t.cards[9]->setHidden(true); },
        [](CardTree& t) { t.cards[10]->setOpacity(0.5); },
        [](CardTree& t) { t.cards[4]->setSublayerTransform(QTransform::fromTranslate(5, -3)); }, // a scroll offset
    };
    const auto expectedAfter = [&](std::size_t steps_, const QColor& sentinelColour,
                                   const std::function<void(CardTree&)>& more) {
        CardTree fresh;
        for (std::size_t j = 0; j < steps_; ++j)
            steps[j](fresh);
        if (more)
            more(fresh);
        QImage expected = fresh.root->renderToImage(scale);
        // The sentinel lies outside every card, so the fresh tree needs none.
        QPainter painter(&expected);
        painter.fillRect(QRectF(270 * scale, 20 * scale, 10 * scale, 10 * scale), sentinelColour);
        painter.end();
        return expected;
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        steps[k](kept);
        const QImage expected = expectedAfter(k + 1, Qt::red, {});
        for (int paint = 0; paint < 2; ++paint) {
            QImage shown = kept.root->renderToImage(scale);
            EXPECT_TRUE(LayerTest::sameWithin(shown, expected, 2)) << "paint " << paint;
        }
        if (k == 0) {
            // Behind the layer's back: a full redraw would show green, a redraw of the changed area keeps red.
            std::fill_n(reinterpret_cast<QRgb*>(const_cast<uchar*>(picture.constBits())), 100, qRgb(0, 255, 0));
        }
    }
    // Nothing of the above came near the sentinel: it still shows its first pixels. A card moved over it
    // redraws it there.
    EXPECT_EQ(kept.root->renderToImage(scale).pixelColor(int(275 * scale), int(25 * scale)), QColor(Qt::red));
    kept.cards[7]->setPosition(QPointF(270, 175));
    (void)kept.root->renderToImage(scale);
    kept.cards[7]->setPosition(QPointF(200, 100));
    EXPECT_EQ(kept.root->renderToImage(scale).pixelColor(int(275 * scale), int(25 * scale)), QColor(Qt::green));

    // Sublayers that change order may now cover each other the other way round: all is drawn again.
    const auto raise = [](CardTree& t) { t.cards[1]->setZPosition(1); };
    raise(kept);
    const QImage expected = expectedAfter(steps.size(), Qt::green, [&](CardTree& t) {
        raise(t);
        t.cards[7]->setPosition(QPointF(200, 100));
    });
    EXPECT_TRUE(LayerTest::sameWithin(kept.root->renderToImage(scale), expected, 2));
}

TEST_F(LayerRendering, VectorTargetsGetTheDrawingItself)
{
    ArrowDelegate arrows;
    auto root = box({0, 0, 100, 100}, Qt::white);
    auto arrow = Layer::layer();
    arrow->setFrame({10, 10, 50, 50});
    arrow->setDelegate(&arrows);
    arrow->setNeedsDisplay();
    root->addSublayer(arrow);

    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.translate(0, 100);
        painter.scale(1, -1);
        root->renderInContext(&painter);
    }
    // Drawn once to fill the cache and once more as vectors for the PDF.
    EXPECT_EQ(arrows.draws, 2);
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    arrow->setDelegate(nullptr);
}

TEST(LayerRenderingTest, MaskCutsLayerAndSublayersByItsAlpha)
{
    Transaction::setDisableActions(true);
    auto root = box({0, 0, 100, 20}, Qt::white);
    auto row = box({0, 0, 100, 20}, QColor(200, 0, 0));
    row->addSublayer(box({60, 0, 40, 20}, QColor(0, 0, 200)));
    // Opaque over x 20..60, half over 60..80, nothing elsewhere.
    auto mask = Layer::layer();
    mask->setFrame({0, 0, 100, 20});
    mask->addSublayer(box({20, 0, 40, 20}, Qt::black));
    auto half = box({60, 0, 20, 20}, Qt::black);
    half->setOpacity(0.5);
    mask->addSublayer(half);
    row->setMask(mask);
    root->addSublayer(row);
    Transaction::setDisableActions(false);

    for (const qreal scale : {1.0, 2.0}) {
        const QImage image = root->renderToImage(scale);
        const auto at = [&](int x) { return image.pixelColor(int(x * scale), int(10 * scale)); };
        EXPECT_EQ(at(10), QColor(Qt::white)) << scale;
        EXPECT_EQ(at(40), QColor(200, 0, 0)) << scale;
        EXPECT_NEAR(at(70).blue(), 227, 3) << scale;   // half the blue sublayer over white
        EXPECT_NEAR(at(70).red(), 127, 3) << scale;
        EXPECT_EQ(at(90), QColor(Qt::white)) << scale;
    }
    // The mask is not part of the tree: hits and sublayers ignore it.
    EXPECT_EQ(row->sublayers().size(), 1u);
    EXPECT_EQ(mask->superlayer(), nullptr);
}

// A chart of many cards and a few long thin lines seen through a small view: each paint, kept or
// not, matches the same chart drawn afresh, and only cards in sight are ever drawn.
struct WideChart
{
    std::shared_ptr<Layer> root = box({0, 0, 200, 150}, Qt::white);
    std::shared_ptr<Layer> chart = Layer::layer();
    std::vector<std::shared_ptr<Layer>> cards;

    explicit WideChart(LayerDelegate* drawn = nullptr)
    {
        chart->setFrame({0, 0, 200, 150});
        root->addSublayer(chart);
        for (int i = 0; i < 600; ++i) {
            auto card = box({(i % 60) * 45.0, (i / 60) * 30.0, 40, 24}, QColor::fromHsv((i * 37) % 360, 100, 230));
            card->setCornerRadius(4);
            auto inner = Layer::layer();
            inner->setFrame({4, 4, 16, 16});
            inner->setDelegate(drawn);
            inner->setNeedsDisplay();
            card->addSublayer(inner);
            chart->addSublayer(card);
            cards.push_back(card);
        }
        for (int i = 0; i < 3; ++i) {
            auto line = Layer::layer();
            line->setFrame({-50, 13.0 + i * 60, 3000, 6});
            for (int k = 0; k < 3; ++k)
                line->addSublayer(box({k * 1000.0, 2, 990, 2}, QColor(0, 0, 0)));
            chart->addSublayer(line);
        }
    }
    ~WideChart()
    {
        for (auto& card : cards)
            card->sublayers().front()->setDelegate(nullptr);
    }
    void scrollTo(const QPointF& p) { chart->setSublayerTransform(QTransform::fromTranslate(-p.x(), -p.y())); }
};

TEST_F(LayerRendering, ManySublayersSeenThroughAViewMatchTheTreeDrawnAfresh)
{
    Transaction::setDisableActions(true);
    const qreal scale = 2.0;
    ArrowDelegate arrows;
    WideChart kept(&arrows);
    kept.scrollTo({900, 90});
    for (int i = 0; i < 3; ++i)
        (void)kept.root->renderToImage(scale);
    // About 5 x 6 cards are in sight of 600.
    EXPECT_GT(arrows.draws, 0);
    EXPECT_LT(arrows.draws, 60);

    const std::vector<std::function<void(WideChart&)>> steps{
        [](WideChart& t) { t.scrollTo({910.5, 84}); },
        [](WideChart& t) { t.cards[6 * 60 + 21]->setBackgroundColor(QColor(200, 0, 200)); },
        // From far away into sight, and out of sight.
        [](WideChart& t) { t.cards[0]->setPosition(QPointF(1000, 120)); },
        [](WideChart& t) { t.cards[5 * 60 + 22]->setPosition(QPointF(40, 40)); },
        [](WideChart& t) { t.cards[4 * 60 + 21]->removeFromSuperlayer(); },
        [](WideChart& t) { t.scrollTo({1400, 200}); },
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        steps[k](kept);
        ArrowDelegate freshArrows;
        WideChart fresh(&freshArrows);
        for (std::size_t j = 0; j <= k; ++j)
            steps[j](fresh);
        const QImage expected = fresh.root->renderToImage(scale);
        for (int paint = 0; paint < 2; ++paint)
            EXPECT_TRUE(LayerTest::sameWithin(kept.root->renderToImage(scale), expected, 2)) << "paint " << paint;
    }
    EXPECT_LT(arrows.draws, 150);
}

// A chart of many overlapping cards, some with shadows, each holding an inner box. Some cards are
// see-through and some more rounded: what lies under them shows. `afresh`: the same picture from
// cards held in two plain halves, too few in each to be kept as runs, so that it is drawn straight.
struct RunTree
{
    std::shared_ptr<Layer> root;
    std::vector<std::shared_ptr<Layer>> cards;
    std::vector<std::shared_ptr<Layer>> inners;

    explicit RunTree(const QColor& background, bool afresh = false)
        : root(box({0, 0, 300, 200}, background))
    {
        std::shared_ptr<Layer> halves[2];
        if (afresh) {
            for (auto& half : halves) {
                half = Layer::layer();
                half->setFrame(root->bounds());
                root->addSublayer(half);
            }
        }
        for (int i = 0; i < 260; ++i) {
            QColor color = QColor::fromHsv((i * 23) % 360, 110, 240);
            if (i % 7 == 0)
                color.setAlpha(110);
            auto card = box({6.0 + (i % 20) * 13, 6.0 + (i / 20) * 14, 30, 22}, color);
            card->setCornerRadius(i % 7 == 3 ? 11 : 5);
            card->setBorderWidth(1);
            card->setBorderColor(QColor(60, 60, 60));
            if (i % 3 == 0) {
                card->setShadowOpacity(0.5);
                card->setShadowRadius(3);
                card->setShadowOffset(QSizeF(1, -2));
            }
            auto inner = box({4, 4, 14, 14}, QColor(0, 90, 0));
            card->addSublayer(inner);
            (afresh ? halves[i < 130 ? 0 : 1] : root)->addSublayer(card);
            cards.push_back(card);
            inners.push_back(inner);
        }
    }
};

static void checkRunsOfRestingCards(const QColor& background)
{
    Transaction::setDisableActions(true);
    const qreal scale = 2.0;
    RunTree kept(background);
    std::vector<std::function<void(RunTree&)>> applied;
    const auto check = [&](int frames) {
        RunTree fresh(background, true);
        for (const auto& step : applied)
            step(fresh);
        const QImage expected = fresh.root->renderToImage(scale);
        for (int f = 0; f < frames; ++f)
            EXPECT_TRUE(LayerTest::sameWithin(kept.root->renderToImage(scale), expected, 2)) << "frame " << f;
    };
    const auto apply = [&](std::function<void(RunTree&)> step) {
        step(kept);
        applied.push_back(std::move(step));
    };
    // The chart's first paint keeps its cards as runs and itself as pixels at once: it and the
    // frames after it show the same as the chart drawn straight.
    check(3);
    // A card glides across the others for a while: the resting ones around it are kept as runs,
    // those above it in paint order still cover it.
    for (int f = 0; f < 12; ++f) {
        SCOPED_TRACE(f);
        apply([](RunTree& t) { t.cards[114]->setPosition(t.cards[114]->position() + QPointF(3, 1)); });
        check(1);
    }
    const std::vector<std::function<void(RunTree&)>> steps{
        // A card in the middle of a run leaves it.
        [](RunTree& t) { t.cards[125]->setPosition(t.cards[125]->position() + QPointF(5, -4)); },
        // A run hit by a change of colour deep inside one of its cards.
        [](RunTree& t) { t.inners[126]->setBackgroundColor(QColor(200, 0, 200)); },
        // A card low in paint order moves under the runs above it, and one is raised above them all.
        [](RunTree& t) { t.cards[3]->setPosition(QPointF(150, 110)); },
        [](RunTree& t) { t.cards[136]->setZPosition(1); },
        [](RunTree& t) { t.cards[124]->removeFromSuperlayer(); },
        [](RunTree& t) { t.cards[127]->setHidden(true); },
        [](RunTree& t) { t.cards[135]->setOpacity(0.5); },
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        apply(steps[k]);
        // Long enough for the cards around the change to rest and be kept again.
        check(8);
        // The glide goes on, through whatever the change left.
        apply([](RunTree& t) { t.cards[114]->setPosition(t.cards[114]->position() - QPointF(2, 1)); });
        check(2);
    }
}

// Resting cards are kept flattened, run by run in paint order; whatever moves, changes or comes
// between the runs, every frame matches the chart drawn afresh. What a run covers opaquely is not
// drawn under it; over a chart without a background of its own the kept pixels are not cleared there.
TEST_F(LayerRendering, RunsOfRestingCardsMatchTheTreeDrawnAfresh)
{
    for (const QColor background : {QColor(Qt::white), QColor(Qt::transparent)}) {
        SCOPED_TRACE(background.alpha());
        checkRunsOfRestingCards(background);
    }
}

// What the tree shows while its animations run, `scale` pixels per point.
static QImage presented(Layer& root, qreal scale)
{
    const QRectF b = root.bounds();
    QImage image(int(b.width() * scale), int(b.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setTransform(QTransform(scale, 0, 0, -scale, 0, b.height() * scale));
    root.renderPresentationInContext(&painter);
    return image;
}

// Cards glide out of the middle and the start of runs of resting ones and come to rest again: the
// runs are cut around them, the gliding cards are kept as they will look at rest, and every frame
// matches the chart drawn afresh with the cards where they are shown. The glides move a whole
// device pixel a frame, so the frames are exact.
TEST_F(LayerRendering, CardsGlidingOutOfRunsAndBackToRestMatchTheTreeDrawnAfresh)
{
    const qreal scale = 2.0;
    const QColor background(Qt::white);
    Transaction::begin();
    Transaction::setDisableActions(true);
    RunTree kept(background);
    Transaction::commit();
    Transaction::flush();
    for (int f = 0; f < 10; ++f) {
        AnimationClock::advanceTime(1.0 / 60);
        (void)presented(*kept.root, scale);
    }
    // 88 is left alone in its run between gliding ones.
    const std::vector<int> gliding{125, 40, 86, 87, 89};
    const auto check = [&](const char* when, int frame) {
        Transaction::begin();
        Transaction::setDisableActions(true);
        RunTree fresh(background, true);
        for (int i : gliding)
            fresh.cards[std::size_t(i)]->setPosition(kept.cards[std::size_t(i)]->presentation().position);
        Transaction::commit();
        EXPECT_TRUE(LayerTest::sameWithin(presented(*kept.root, scale), fresh.root->renderToImage(scale), 2))
            << when << " frame " << frame;
    };
    for (const QPointF by : {QPointF(7.5, -7.5), QPointF(-7.5, 7.5)}) {
        Transaction::begin();
        Transaction::setAnimationDuration(0.25);
        Transaction::setAnimationTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("linear")));
        for (int i : gliding)
            kept.cards[std::size_t(i)]->setPosition(kept.cards[std::size_t(i)]->position() + by);
        Transaction::commit();
        for (int f = 0; f < 15; ++f) {
            AnimationClock::advanceTime(1.0 / 60);
            check("gliding", f);
        }
        for (int f = 0; f < 8; ++f) {
            AnimationClock::advanceTime(1.0 / 60);
            check("at rest", f);
        }
    }
}

// A shadow follows the alpha of the whole card: what lies well inside an opaque background leaves
// it as it is, while what reaches past the rounded corner widens it.
TEST_F(LayerRendering, ShadowsFollowSublayersOnlyWhereTheyChangeTheSilhouette)
{
    Transaction::setDisableActions(true);
    const QRectF cardFrame(40, 30, 60, 36);
    const auto shadowAround = [&](const QRectF& innerFrame) {
        auto root = box({0, 0, 140, 100}, Qt::transparent);
        auto card = box(cardFrame, QColor(250, 245, 230));
        card->setCornerRadius(10);
        card->setBorderWidth(1);
        card->setBorderColor(QColor(90, 90, 90));
        card->setShadowOpacity(0.6);
        card->setShadowRadius(3);
        card->setShadowOffset(QSizeF(2, -3));
        if (!innerFrame.isEmpty())
            card->addSublayer(box(innerFrame, QColor(20, 60, 200, 200)));
        root->addSublayer(card);
        QImage image = root->renderToImage(2.0);
        // Only the shadow outside the card is compared.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRectF(cardFrame.x() * 2, (100 - cardFrame.bottom()) * 2, cardFrame.width() * 2, cardFrame.height() * 2),
                         Qt::transparent);
        return image;
    };
    const QImage plain = shadowAround(QRectF());
    EXPECT_TRUE(LayerTest::sameWithin(shadowAround({12, 6, 36, 24}), plain, 0));
    EXPECT_TRUE(LayerTest::sameWithin(shadowAround({4, 4, 52, 28}), plain, 0));
    // Past the rounded corner, and out of the card.
    EXPECT_FALSE(LayerTest::sameWithin(shadowAround({0, 0, 8, 8}), plain, 0));
    EXPECT_FALSE(LayerTest::sameWithin(shadowAround({50, 10, 16, 10}), plain, 0));
}

// Drawn over an opaque colour, a tree paints every pixel of its bounds, whatever the target held:
// the colour where no layer draws, the layers over it. Kept pixels hold the colour too and stay
// right while cards glide out of their runs, change and come to rest; a small tree that is not
// kept and a hidden one are painted the same way.
TEST_F(LayerRendering, TreesDrawnOverAnOpaqueColourPaintEveryPixel)
{
    Transaction::setDisableActions(true);
    const qreal scale = 2.0;
    const QColor backdrop(40, 90, 160);
    const auto over = [&](Layer& root) {
        const QRectF b = root.bounds();
        QImage image(int(b.width() * scale), int(b.height() * scale), QImage::Format_ARGB32_Premultiplied);
        // Whatever the target held before must not show.
        image.fill(QColor(255, 0, 255));
        QPainter painter(&image);
        painter.setTransform(QTransform(scale, 0, 0, -scale, 0, b.height() * scale));
        root.renderPresentationInContext(&painter, backdrop);
        return image;
    };

    RunTree kept(Qt::transparent);
    std::vector<std::function<void(RunTree&)>> applied;
    const auto check = [&](const char* when) {
        RunTree fresh(Qt::transparent, true);
        for (const auto& step : applied)
            step(fresh);
        EXPECT_TRUE(LayerTest::sameWithin(over(*kept.root), fresh.root->renderToImage(scale, backdrop), 2)) << when;
    };
    for (int f = 0; f < 6; ++f)
        check("at rest");
    for (int f = 0; f < 10; ++f) {
        applied.push_back([](RunTree& t) {
            for (int i : {40, 41, 125})
                t.cards[std::size_t(i)]->setPosition(t.cards[std::size_t(i)]->position() + QPointF(2, 1));
        });
        applied.back()(kept);
        check("gliding");
    }
    applied.push_back([](RunTree& t) { t.inners[90]->setBackgroundColor(QColor(200, 0, 200)); });
    applied.back()(kept);
    applied.push_back([](RunTree& t) { t.cards[259]->setPosition(QPointF(400, 400)); });
    applied.back()(kept);
    for (int f = 0; f < 6; ++f)
        check("changed, then at rest");

    auto small = box({0, 0, 60, 40}, Qt::transparent);
    small->addSublayer(box({10, 10, 20, 10}, QColor(250, 200, 0, 128)));
    const QImage smallExpected = small->renderToImage(scale, backdrop);
    for (int paint = 0; paint < 3; ++paint)
        EXPECT_TRUE(LayerTest::sameWithin(over(*small), smallExpected, 1)) << "small tree, paint " << paint;
    small->setHidden(true);
    QImage plain(120, 80, QImage::Format_ARGB32_Premultiplied);
    plain.fill(backdrop);
    EXPECT_TRUE(LayerTest::sameWithin(over(*small), plain, 0));
}
