#include "PanesTestSupport.h"

#include "layers/Animation.h"
#include "layers/AnimationClock.h"
#include "layers/TextLayer.h"
#include "panes/BadgeLayers.h"
#include "panes/BubbleLayer.h"
#include "panes/ImageLayer.h"
#include "panes/ButtonLayer.h"
#include "panes/TextLayers.h"

#include <QAtomicInt>
#include <QTest>
#include <QThread>

#include <cmath>

#include <thread>

using namespace Qt::StringLiterals;

TEST(AdvancedTextLayerTest, VerticalAlignmentPlacesTheTextBlock)
{
    auto l = AdvancedTextLayer::layer();
    l->setBounds(QRectF(0, 0, 200, 100));
    l->setString(u"A few words that wrap onto a second line in two hundred points"_s);
    const int t = l->calculateMinimumRequiredHeightForWidth(200);
    ASSERT_GT(t, 0);
    EXPECT_EQ(l->textRect(), QRectF(0, 0, 200, 100)); // 0: the whole bounds
    l->setVerticalAlignment(2);
    // Centred: 50 − t/2 in whole-number division (a text 31 high lands at 35).
    EXPECT_EQ(l->textRect(), QRectF(0, 50 - t / 2, 200, t));
    l->setVerticalAlignment(1);
    EXPECT_EQ(l->textRect(), QRectF(0, 100 - t, 200, t));
    // Draws something white-ish within the text rectangle and nothing without a string.
    const QImage drawn = l->renderToImage(1.0);
    bool any = false;
    for (int y = 0; y < drawn.height() && !any; ++y)
        for (int x = 0; x < drawn.width() && !any; ++x)
            any = qAlpha(drawn.pixel(x, y)) > 0;
    EXPECT_TRUE(any);
    l->setString({});
    EXPECT_EQ(l->renderToImage(1.0).pixel(100, 10), 0u);
}

TEST(LargeImageCoordinatorTest, TwoThreadsLoadAnImageOnceAndFailuresAreRetried)
{
    QAtomicInt loads;
    LargeImageCoordinator coordinator([&loads](const QString& name) {
        if (name == u"missing.png"_s)
            return QImage();
        loads.fetchAndAddOrdered(1);
        QThread::msleep(50); // long enough for the other thread to ask meanwhile
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::green);
        return image;
    });
    QImage a, b;
    std::thread first([&] { a = coordinator.imageNamed(u"PhysicalMap.jpg"_s); });
    std::thread second([&] { b = coordinator.imageNamed(u"PhysicalMap.jpg"_s); });
    first.join();
    second.join();
    EXPECT_EQ(loads.loadAcquire(), 1);
    EXPECT_FALSE(a.isNull());
    EXPECT_EQ(a.cacheKey(), b.cacheKey());

    LogCapture log;
    EXPECT_TRUE(coordinator.imageNamed(u"missing.png"_s).isNull());
    EXPECT_TRUE(coordinator.imageNamed(u"missing.png"_s).isNull());
    EXPECT_EQ(log.count(u"Failed to load image missing.png"_s), 2);
}

namespace {

std::shared_ptr<BubbleLayer> bubbleWithContent(qreal w, qreal h)
{
    auto bubble = BubbleLayer::layer();
    auto content = Layer::layer();
    content->setBounds(QRectF(0, 0, w, h));
    bubble->setContentLayer(content);
    return bubble;
}

} // namespace

TEST(BubbleLayerTest, OpensAboveAPointWithTheContentInside)
{
    AnimationClock::setAnimationsFinishInstantly(true);
    auto host = Layer::layer();
    host->setBounds(QRectF(0, 0, 400, 400));
    auto bubble = bubbleWithContent(250, 60);
    bubble->openAtPoint(QPointF(100.4, 3), host.get());
    EXPECT_EQ(bubble->superlayer(), host.get());
    EXPECT_EQ(bubble->edgeForArrow(), unsigned(BubbleLayer::Bottom));
    EXPECT_EQ(bubble->bounds(), QRectF(0, 0, 270, 100));
    EXPECT_EQ(bubble->contentLayer()->frame(), QRectF(10, 30, 250, 60));
    EXPECT_EQ(bubble->anchorPoint(), QPointF(0.5, 0.0));
    EXPECT_EQ(bubble->position(), QPointF(100, 3));
    EXPECT_EQ(bubble->zPosition(), 1000);
    bubble->close();
    EXPECT_EQ(bubble->superlayer(), nullptr);
    AnimationClock::setAnimationsFinishInstantly(false);
}

TEST(BubbleLayerTest, PicksTheSideWhereItFits)
{
    AnimationClock::setAnimationsFinishInstantly(true);
    auto host = Layer::layer();
    const QRectF constraint(0, 0, 400, 300);
    // The bubble is taken as 140 × 80 for the choice (content 100 × 40).
    const struct {
        QPointF spot;
        unsigned edge;
        QPointF anchorPoint;
    } cases[] = {
        {{200, 100}, BubbleLayer::Bottom, {0.5, 0.0}}, // room above
        {{200, 250}, BubbleLayer::Top, {0.5, 1.0}},    // none above: below
        {{20, 150}, BubbleLayer::Left, {0.0, 0.5}},    // at the left edge, squeezed vertically below
        {{390, 150}, BubbleLayer::Right, {1.0, 0.5}},  // at the right edge
        {{20, 290}, BubbleLayer::Bottom, {0.5, 0.0}},  // nowhere: above
    };
    for (const auto& c : cases) {
        auto bubble = bubbleWithContent(100, 40);
        QRectF c2 = constraint;
        if (c.edge == BubbleLayer::Left || c.edge == BubbleLayer::Right)
            c2 = QRectF(0, 100, 400, 100); // too low for above or below
        bubble->openAtPointInRect(QRectF(c.spot, QSizeF()), host.get(), c2);
        EXPECT_EQ(bubble->edgeForArrow(), c.edge) << c.spot.x() << "," << c.spot.y();
        EXPECT_EQ(bubble->anchorPoint(), c.anchorPoint);
    }
    // A spot rectangle partly outside points at the centre of the part inside.
    auto bubble = bubbleWithContent(100, 40);
    bubble->openAtPointInRect(QRectF(300, 50, 200, 20), host.get(), constraint);
    EXPECT_EQ(bubble->position(), QPointF(350, 60));
    EXPECT_EQ(bubble->edgeForArrow(), unsigned(BubbleLayer::Right)); // too near the right for the rest
    EXPECT_EQ(bubble->bounds().size(), QSizeF(140, 60));
    AnimationClock::setAnimationsFinishInstantly(false);
}

TEST(BubbleLayerTest, ButtonsFormAColumnAtTheRightAndTheBubblePopsUp)
{
    AnimationClock::setUsesManualTime(true);
    auto host = Layer::layer();
    host->setBounds(QRectF(0, 0, 400, 400));
    auto root = Layer::layer(); // a shown tree: entering it plays the pop-up
    auto bubble = bubbleWithContent(100, 60);
    for (int i = 0; i < 3; ++i)
        bubble->addButtonLayer(ButtonLayer::layer());
    bubble->openAtPoint(QPointF(200, 200), host.get());
    ASSERT_EQ(bubble->bounds().height(), 100);
    const qreal ys[] = {72, 48, 24};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bubble->buttons()[i]->frame(), QRectF(120 - 28, ys[i], 24, 24));
        EXPECT_EQ(bubble->buttons()[i]->superlayer(), bubble.get());
        EXPECT_EQ(bubble->buttons()[i]->zPosition(), 1001);
    }
    EXPECT_EQ(bubble->actionForKey(u"position"_s), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KeyframeAnimation>(bubble->actionForKey(u"onOrderIn"_s)), nullptr);
    AnimationClock::setUsesManualTime(false);
}

TEST(BubbleLayerTest, OutlineAndMessage)
{
    auto bubble = BubbleLayer::layer();
    // The arrow's tip lies on the rectangle's edge; the body is the rest.
    const QPainterPath path = bubble->bubblePathWithRect(QRectF(0, 0, 100, 60), 10, 20);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 100, 60));
    EXPECT_TRUE(path.contains(QPointF(50, 5)));   // inside the arrow
    EXPECT_FALSE(path.contains(QPointF(10, 5)));  // beside the arrow, below the body
    EXPECT_TRUE(path.contains(QPointF(50, 55)));
    // A radius larger than half the body's smaller side is cut to that half: the corner is round.
    const QPainterPath round = bubble->bubblePathWithRect(QRectF(0, 0, 100, 40), 30, 20);
    EXPECT_FALSE(round.contains(QPointF(1, 21)));
    EXPECT_TRUE(round.contains(QPointF(10, 30)));

    EXPECT_TRUE(bubble->messageString().isEmpty());
    bubble->setMessageString(u"Born in Bergen"_s);
    EXPECT_EQ(bubble->messageString(), u"Born in Bergen"_s);
    EXPECT_EQ(bubble->contentLayer()->bounds().width(), 250);
    EXPECT_GT(bubble->contentLayer()->bounds().height(), 0);
    bubble->setContentLayer(Layer::layer());
    EXPECT_TRUE(bubble->messageString().isEmpty());
    EXPECT_EQ(bubble->sublayers().size(), 1u);
}

TEST(LayerOrderingLayerTest, StacksFromTheTopWithBordersAndGaps)
{
    auto stack = LayerOrderingLayer::layer(200);
    stack->beginAddingLayers();
    stack->endAddingLayers();
    EXPECT_EQ(stack->bounds(), QRectF(0, 0, 200, 4)); // empty: the two borders

    auto first = Layer::layer();
    first->setBounds(QRectF(0, 0, 50, 20));
    auto second = Layer::layer();
    second->setBounds(QRectF(0, 0, 50, 30));
    stack->addLayer(first);
    stack->addLayer(second);
    stack->endAddingLayers();
    EXPECT_EQ(stack->bounds(), QRectF(0, 0, 200, 62));
    EXPECT_EQ(first->frame(), QRectF(2, 40, 196, 20));
    EXPECT_EQ(second->frame(), QRectF(2, 2, 196, 30));
    stack->addSpace(10);
    stack->endAddingLayers();
    EXPECT_EQ(stack->bounds().height(), 80);
    EXPECT_EQ(second->frame(), QRectF(2, 20, 196, 30));
}

TEST(ProgressIndicatorLayerTest, TheHeadMovesOnePlacePerTick)
{
    auto spinner = ProgressIndicatorLayer::layer();
    spinner->setBounds(QRectF(0, 0, 64, 64));
    EXPECT_EQ(spinner->currentHighlightedRay(), 11);
    spinner->timerFired();
    EXPECT_EQ(spinner->currentHighlightedRay(), 0);
    // With c = 0 the brightest ray (position 11, at 30° above the right) is drawn, position 0 is not.
    const QImage image = spinner->renderToImage(1.0, Qt::black);
    const QPointF c(32, 32);
    const qreal r = 22;
    auto brightness = [&](double degrees) {
        const double phi = degrees * M_PI / 180;
        // y up in the layer, y down in the image
        return qGray(image.pixel(int(c.x() + r * std::cos(phi)), int(image.height() - (c.y() + r * std::sin(phi)))));
    };
    EXPECT_GT(brightness(30), 200);   // position 11: angle −330° = 30°
    EXPECT_LT(brightness(0), 30);     // position 0: invisible
    // A real timer ticks it too.
    QTest::qWait(250);
    EXPECT_NE(spinner->currentHighlightedRay(), 0);
}

TEST(ErrorBadgeLayerTest, SizedByItsTextAndFittedIntoTheHost)
{
    AnimationClock::setAnimationsFinishInstantly(true);
    auto host = Layer::layer();
    host->setBounds(QRectF(0, 0, 600, 400));
    ErrorBadgeLayer* badge = ErrorBadgeLayer::showErrorBadgeWithString(u"The chart could not be made."_s, host.get());
    ASSERT_NE(badge, nullptr);
    const int t = badge->textLayer()->calculateMinimumRequiredHeightForWidth(300);
    EXPECT_EQ(badge->bounds().size(), QSizeF(300, t + 100)); // a text 34 high: 300 × 134
    EXPECT_EQ(badge->imageLayer()->frame(), QRectF(0, t, 300, 100));
    EXPECT_EQ(badge->textLayer()->frame(), QRectF(0, 0, 300, t));
    EXPECT_EQ(badge->frame(), QRectF(150, std::round((400 - t - 100) / 2.0), 300, t + 100));
    EXPECT_FALSE(badge->imageLayer()->image().isNull());
    ASSERT_EQ(host->sublayers().size(), 1u);

    // A smaller host shrinks the badge proportionally, centred; its sublayers keep their frames.
    auto small = Layer::layer();
    small->setBounds(QRectF(0, 0, 150, 300));
    ErrorBadgeLayer* shrunk = ErrorBadgeLayer::showErrorBadgeWithString(u"The chart could not be made."_s, small.get());
    EXPECT_EQ(shrunk->frame().width(), 150);
    EXPECT_EQ(shrunk->imageLayer()->frame(), QRectF(0, t, 300, 100));
    saveArtifact(host->renderToImage(2.0, Qt::white), u"error-badge@2x"_s);
    AnimationClock::setAnimationsFinishInstantly(false);
}
