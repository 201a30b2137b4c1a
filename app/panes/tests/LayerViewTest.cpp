#include "PanesTestSupport.h"
#include "TestSupport.h"

#include "layers/Animation.h"
#include "layers/AnimationClock.h"
#include "layers/Transaction.h"
#include "panes/BaseCALayerView.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A responder that writes what it hears into a shared log and answers as told.
class LoggingResponder : public CALayerResponder
{
public:
    LoggingResponder(QString name, QStringList* log) : m_name(std::move(name)), m_log(log) {}
    bool takesPress = false;
    bool takesDoubleClick = false;
    bool takesUp = true;
    bool takesDrag = true;
    bool mouseDown(const QPointF& p) override
    {
        *m_log << QStringLiteral("%1.down %2,%3").arg(m_name).arg(p.x()).arg(p.y());
        return takesPress;
    }
    bool mouseUp(const QPointF&, bool inside, bool dragged) override
    {
        *m_log << QStringLiteral("%1.up %2 %3").arg(m_name).arg(inside).arg(dragged);
        return takesUp;
    }
    bool mouseDoubleClick(const QPointF&, bool inside, bool dragged) override
    {
        *m_log << QStringLiteral("%1.double %2 %3").arg(m_name).arg(inside).arg(dragged);
        return takesDoubleClick;
    }
    bool mouseEntered() override
    {
        *m_log << m_name + QStringLiteral(".entered");
        return true;
    }
    bool mouseExited() override
    {
        *m_log << m_name + QStringLiteral(".exited");
        return true;
    }
    bool mouseDragged(const QPointF&, const QPointF& delta) override
    {
        *m_log << QStringLiteral("%1.drag %2,%3").arg(m_name).arg(delta.x()).arg(delta.y());
        return takesDrag;
    }
    QString m_name;
    QStringList* m_log;
};

QString nameOf(CALayerResponder* layer)
{
    auto* l = dynamic_cast<LoggingResponder*>(layer);
    return l ? l->m_name : layer ? QStringLiteral("?") : QStringLiteral("none");
}

class LoggingView : public BaseCALayerView
{
public:
    QStringList log;
    CALayerResponder* takePressIn = nullptr;
    bool takeDoubleClick = false;
    Qt::MouseButton buttonSeen = Qt::NoButton;

protected:
    bool mouseDownInLayer(const QPointF&, CALayerResponder* layer) override
    {
        log << QStringLiteral("view.downIn ") + nameOf(layer);
        if (currentMouseEvent())
            buttonSeen = currentMouseEvent()->button();
        return layer == takePressIn;
    }
    bool mouseUpInLayer(const QPointF&, CALayerResponder* layer, bool inside, bool dragged) override
    {
        log << QStringLiteral("view.upIn %1 %2 %3").arg(nameOf(layer)).arg(inside).arg(dragged);
        return false;
    }
    bool mouseDoubleClickInLayer(const QPointF&, CALayerResponder* layer, bool inside, bool) override
    {
        log << QStringLiteral("view.doubleIn %1 %2").arg(nameOf(layer)).arg(inside);
        return takeDoubleClick;
    }
    void mouseEnteredInLayer(CALayerResponder* layer) override { log << u"view.enteredIn "_s + nameOf(layer); }
    void mouseExitedInLayer(CALayerResponder* layer) override { log << u"view.exitedIn "_s + nameOf(layer); }
    void mouseDownWithoutResponderHit(const QPointF& p) override
    {
        log << QStringLiteral("view.downWithout %1,%2").arg(p.x()).arg(p.y());
    }
    void mouseUpWithoutResponderHit(const QPointF&) override { log << QStringLiteral("view.upWithout"); }
    void mouseDraggedInLayer(CALayerResponder* layer, const QPointF&, const QPointF&) override
    {
        log << u"view.dragIn "_s + nameOf(layer);
    }
    void mouseDraggedWithoutResponderHit(const QPointF&, const QPointF&) override
    {
        log << QStringLiteral("view.dragWithout");
    }
};

// A 200×200 view: "outer" at (20, 20, 160, 160), "inner" at (40, 40, 60, 60) in view coordinates
// (y up), and a plain layer inside inner that routing must see through.
struct Scene
{
    Scene()
    {
        AnimationClock::setAnimationsFinishInstantly(true);
        view.resize(200, 200);
        outer = std::make_shared<LoggingResponder>(QStringLiteral("outer"), &view.log);
        inner = std::make_shared<LoggingResponder>(QStringLiteral("inner"), &view.log);
        outer->setFrame(QRectF(20, 20, 160, 160));
        inner->setFrame(QRectF(20, 20, 60, 60));
        auto plain = Layer::layer();
        plain->setFrame(QRectF(10, 10, 20, 20));
        inner->addSublayer(plain);
        outer->addSublayer(inner);
        view.rootLayer()->addSublayer(outer);
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view, TestSupport::HangGuardMs));
    }
    ~Scene() { AnimationClock::setAnimationsFinishInstantly(false); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Sends a mouse event at a point of view coordinates (y up).
    void send(QEvent::Type type, QPointF viewPoint, Qt::MouseButton button = Qt::LeftButton,
        Qt::MouseButtons buttons = Qt::NoButton)
    {
        const QPointF local(viewPoint.x(), view.height() - viewPoint.y());
        QMouseEvent e(type, local, view.mapTo(view.window(), local), view.mapToGlobal(local), button, buttons,
            Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    }
    void click(QPointF p, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, p, button, button);
        send(QEvent::MouseButtonRelease, p, button);
    }
    void moveTo(QPointF p) { send(QEvent::MouseMove, p, Qt::NoButton); }

    LoggingView view;
    std::shared_ptr<LoggingResponder> outer, inner;
    static constexpr QPointF overPlain{55, 55}, overInner{90, 90}, overOuter{150, 150}, overNothing{5, 5};
};

} // namespace

TEST(LayerView, PressGoesInnermostFirstAndReleaseKnowsInsideFromChildrenOnly)
{
    Scene s;
    s.outer->takesPress = true;
    s.send(QEvent::MouseButtonPress, Scene::overPlain, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(s.view.log, QStringList({u"inner.down 55,55"_s, u"view.downIn inner"_s, u"outer.down 55,55"_s}));
    EXPECT_EQ(s.view.currentlyMouseDownLayer(), s.outer.get());
    s.view.log.clear();
    // Released over a child of the press target: inside.
    s.send(QEvent::MouseButtonRelease, Scene::overInner);
    EXPECT_EQ(s.view.log.value(0), u"outer.up 1 0"_s);
    EXPECT_EQ(s.view.currentlyMouseDownLayer(), nullptr);
    EXPECT_EQ(s.view.currentEvent(), nullptr);

    // The inner layer takes the press; released over its parent only: outside.
    s.inner->takesPress = true;
    s.inner->takesUp = false;
    s.send(QEvent::MouseButtonPress, Scene::overInner, Qt::LeftButton, Qt::LeftButton);
    s.view.log.clear();
    s.send(QEvent::MouseButtonRelease, Scene::overOuter);
    EXPECT_EQ(s.view.log.mid(0, 3), QStringList({u"inner.up 0 0"_s, u"view.upIn inner 0 0"_s, u"view.upWithout"_s}));
}

TEST(LayerView, AViewHookCanTakeThePressAndEmptyPlacesGoToTheWithoutHooks)
{
    Scene s;
    s.view.takePressIn = s.inner.get();
    s.send(QEvent::MouseButtonPress, Scene::overInner, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(s.view.log, QStringList({u"inner.down 90,90"_s, u"view.downIn inner"_s}));
    EXPECT_EQ(s.view.currentlyMouseDownLayer(), s.inner.get());
    s.send(QEvent::MouseButtonRelease, Scene::overInner);

    s.view.log.clear();
    s.click(Scene::overNothing);
    EXPECT_EQ(s.view.log.mid(0, 2), QStringList({u"view.downWithout 5,5"_s, u"view.upWithout"_s}));
    // Outside the view: no list, the same as an empty one.
    s.view.log.clear();
    s.click(QPointF(250, 5));
    EXPECT_EQ(s.view.log.value(1), u"view.upWithout"_s);
}

TEST(LayerView, DragsStayWithThePressTargetAndCountDownward)
{
    Scene s;
    s.inner->takesPress = true;
    s.send(QEvent::MouseButtonPress, Scene::overInner, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(s.view.mouseDraggedAfterDown());
    s.view.log.clear();
    // 10 points lower on screen: y up falls, the delta counts downward.
    s.send(QEvent::MouseMove, QPointF(90, 80), Qt::NoButton, Qt::LeftButton);
    s.inner->takesDrag = false;
    s.send(QEvent::MouseMove, Scene::overOuter, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(s.view.mouseDraggedAfterDown());
    s.send(QEvent::MouseButtonRelease, Scene::overInner);
    EXPECT_EQ(s.view.log.mid(0, 4),
        QStringList({u"inner.drag 0,10"_s, u"inner.drag 60,-70"_s, u"view.dragIn inner"_s, u"inner.up 1 1"_s}));
    EXPECT_FALSE(s.view.mouseDraggedAfterDown());

    s.view.log.clear();
    s.send(QEvent::MouseButtonPress, Scene::overNothing, Qt::LeftButton, Qt::LeftButton);
    s.send(QEvent::MouseMove, QPointF(6, 6), Qt::NoButton, Qt::LeftButton);
    s.send(QEvent::MouseButtonRelease, QPointF(6, 6));
    EXPECT_TRUE(s.view.log.contains(u"view.dragWithout"_s));
}

TEST(LayerView, DoubleAndTripleClicks)
{
    Scene s;
    s.inner->takesPress = true;
    auto doubleClick = [&](QPointF p) {
        s.click(p);
        s.view.log.clear();
        s.send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
        s.send(QEvent::MouseButtonRelease, p);
    };
    // Declined by the layer and the hook: the release road follows.
    doubleClick(Scene::overInner);
    EXPECT_EQ(s.view.log.mid(1, 3), QStringList({u"inner.double 1 0"_s, u"view.doubleIn inner 1"_s, u"inner.up 1 0"_s}));
    // Taken by the layer: no release.
    s.inner->takesDoubleClick = true;
    doubleClick(Scene::overInner);
    EXPECT_EQ(s.view.log.mid(1), QStringList({u"inner.double 1 0"_s}));
    // Without a press target the hook is asked with none, then the no-hit release.
    doubleClick(Scene::overNothing);
    EXPECT_EQ(s.view.log.mid(1), QStringList({u"view.doubleIn none 0"_s, u"view.upWithout"_s}));
    s.view.takeDoubleClick = true;
    doubleClick(Scene::overNothing);
    EXPECT_EQ(s.view.log.mid(1), QStringList({u"view.doubleIn none 0"_s}));
    // The third click of a triple takes the single road.
    s.view.log.clear();
    s.click(Scene::overInner);
    EXPECT_EQ(s.view.log.mid(0, 2), QStringList({u"inner.down 90,90"_s, u"inner.up 1 0"_s}));
}

TEST(LayerView, HoverEntersAndExitsInListOrderAndEndsOnDeactivation)
{
    Scene s;
    s.moveTo(Scene::overPlain);
    EXPECT_EQ(s.view.log, QStringList({u"inner.entered"_s, u"view.enteredIn inner"_s, u"outer.entered"_s, u"view.enteredIn outer"_s}));
    s.view.log.clear();
    s.moveTo(Scene::overOuter);
    EXPECT_EQ(s.view.log, QStringList({u"inner.exited"_s, u"view.exitedIn inner"_s}));
    s.view.log.clear();

    QWidget other;
    other.resize(50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, TestSupport::HangGuardMs));
    QApplication::processEvents();
    EXPECT_EQ(s.view.log, QStringList({u"outer.exited"_s, u"view.exitedIn outer"_s}));
    EXPECT_TRUE(s.view.currentlyHoveredLayers().empty());
    // Inactive: moves hover nothing.
    s.moveTo(Scene::overInner);
    EXPECT_TRUE(s.view.currentlyHoveredLayers().empty());
}

TEST(LayerView, LeavingTheViewExitsEverything)
{
    Scene s;
    s.moveTo(Scene::overInner);
    s.view.log.clear();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&s.view, &leave);
    EXPECT_EQ(s.view.log, QStringList({u"inner.exited"_s, u"view.exitedIn inner"_s, u"outer.exited"_s, u"view.exitedIn outer"_s}));
}

TEST(LayerView, TheRightButtonTakesTheSameRoad)
{
    Scene s;
    s.view.takePressIn = s.inner.get();
    s.click(Scene::overInner, Qt::RightButton);
    EXPECT_EQ(s.view.log.mid(0, 3), QStringList({u"inner.down 90,90"_s, u"view.downIn inner"_s, u"inner.up 1 0"_s}));
    EXPECT_EQ(s.view.buttonSeen, Qt::RightButton);
}

TEST(LayerView, PopUpAnimationOvershootsAndSettles)
{
    auto a = BaseCALayerView::popUpAnimation();
    EXPECT_NE(a, BaseCALayerView::popUpAnimation());
    EXPECT_EQ(a->keyPath(), u"transform"_s);
    EXPECT_DOUBLE_EQ(a->duration(), 0.75);
    ASSERT_EQ(a->values().size(), 4);
    EXPECT_DOUBLE_EQ(a->values()[1].value<QTransform>().m11(), 1.15);
    EXPECT_EQ(a->keyTimes(), QList<double>({0.0, 0.5, 0.8, 1.0}));
}

// A button that closes the bubble it sits in, then the pointer moves on.
TEST(LayerView, AButtonRemovingItsOwnBubbleLeavesNothingDangling)
{
    Scene s;
    {
        auto bubble = std::make_shared<CALayerResponder>();
        bubble->setFrame(QRectF(100, 100, 80, 80));
        auto button = ButtonLayer::layer();
        button->setFrame(QRectF(10, 10, 40, 40));
        bool acted = false;
        button->setAction([&acted, b = bubble.get()](ButtonLayer*) {
            acted = true;
            b->removeFromSuperlayer();
        });
        bubble->addSublayer(button);
        s.outer->addSublayer(bubble);
        // The view now holds the only references through its hover list and press target.
        s.moveTo(QPointF(140, 140));
        s.click(QPointF(140, 140));
        EXPECT_TRUE(acted);
    }
    s.moveTo(QPointF(141, 141));
    s.moveTo(Scene::overNothing);
    EXPECT_TRUE(s.view.currentlyHoveredLayers().empty());
}

namespace {

QImage solidImage(int w, int h, QColor c = Qt::red)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(c);
    return image;
}

} // namespace

TEST(ButtonLayerTest, ADisabledButtonSwallowsThePressSilently)
{
    Scene s;
    s.outer->takesPress = true;
    auto button = ButtonLayer::layer();
    button->setFrame(QRectF(100, 100, 40, 40));
    button->setImage(solidImage(20, 20));
    int actions = 0;
    button->setAction([&](ButtonLayer*) { ++actions; });
    button->setActionRepeatIntervalWhenMouseDown(0.1f);
    button->setEnabled(false);
    s.outer->addSublayer(button);
    s.send(QEvent::MouseButtonPress, QPointF(140, 140), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(button->isRepeating());
    EXPECT_DOUBLE_EQ(button->imageLayer()->opacity(), 0.4);
    s.send(QEvent::MouseButtonRelease, QPointF(140, 140));
    EXPECT_EQ(actions, 0);
    // Only the hover update after the release: neither the outer responder nor the view's hooks.
    for (const QString& line : s.view.log)
        EXPECT_TRUE(line.contains(u"entered"_s)) << line.toStdString();
    EXPECT_DOUBLE_EQ(button->imageLayer()->opacity(), 0.4);
}

TEST(ButtonLayerTest, PressDimsAndAReleaseOutsideIsSilent)
{
    Scene s;
    auto button = ButtonLayer::layer();
    button->setFrame(QRectF(100, 100, 40, 40));
    button->setImage(solidImage(20, 20));
    int actions = 0;
    button->setAction([&](ButtonLayer* b) {
        EXPECT_EQ(b, button.get());
        ++actions;
    });
    s.outer->addSublayer(button);
    s.send(QEvent::MouseButtonPress, QPointF(140, 140), Qt::LeftButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button->imageLayer()->opacity(), 0.85);
    s.send(QEvent::MouseButtonRelease, QPointF(60, 150)); // over the outer layer only
    EXPECT_EQ(actions, 0);
    EXPECT_DOUBLE_EQ(button->imageLayer()->opacity(), 1.0);
    s.click(QPointF(140, 140));
    EXPECT_EQ(actions, 1);

    // A target that is gone gets nothing.
    {
        QObject target;
        button->setTarget(&target);
    }
    s.click(QPointF(140, 140));
    EXPECT_EQ(actions, 1);
}

TEST(ButtonLayerTest, ARepeatingButtonActsPerTickAndOnceMoreOnRelease)
{
    Scene s;
    auto button = ButtonLayer::layer();
    button->setFrame(QRectF(100, 100, 40, 40));
    int actions = 0;
    button->setAction([&](ButtonLayer*) { ++actions; });
    button->setActionRepeatIntervalWhenMouseDown(0.1f);
    s.outer->addSublayer(button);
    QElapsedTimer held;
    held.start();
    s.send(QEvent::MouseButtonPress, QPointF(140, 140), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(actions, 0);
    // Held past three intervals (a loaded machine may fire late, never early).
    while (actions < 3)
        QTest::qWait(10);
    const qint64 elapsed = held.elapsed();
    EXPECT_EQ(actions, 3);
    EXPECT_GE(elapsed, 290);
    s.send(QEvent::MouseButtonRelease, QPointF(140, 140));
    EXPECT_EQ(actions, 4);
    EXPECT_FALSE(button->isRepeating());
    QTest::qWait(150);
    EXPECT_EQ(actions, 4);
}

TEST(ButtonLayerTest, TheGlowSavesAndRestoresTheShadow)
{
    Scene s;
    auto button = ButtonLayer::layer();
    button->setFrame(QRectF(100, 100, 40, 40));
    s.outer->addSublayer(button);
    // No image: the glow goes on the button itself.
    button->setShadowColor(Qt::blue);
    button->setShadowOpacity(0.3);
    button->setShadowOffset(QSizeF(2, -2));
    button->setShadowRadius(5);
    s.moveTo(QPointF(140, 140));
    EXPECT_EQ(button->shadowColor(), QColor(Qt::white));
    EXPECT_DOUBLE_EQ(button->shadowOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(button->shadowRadius(), 3.0);
    EXPECT_EQ(button->shadowOffset(), QSizeF(0, 0));
    s.moveTo(Scene::overNothing);
    EXPECT_EQ(button->shadowColor(), QColor(Qt::blue));
    EXPECT_FLOAT_EQ(float(button->shadowOpacity()), 0.3f);
    EXPECT_DOUBLE_EQ(button->shadowRadius(), 5.0);
    EXPECT_EQ(button->shadowOffset(), QSizeF(2, -2));
    EXPECT_FALSE(button->previousShadowColor().isValid());

    // With an image the glow goes on the image layer; a disabled button does not glow.
    button->setImage(solidImage(10, 10));
    s.moveTo(QPointF(140, 140));
    EXPECT_EQ(button->imageLayer()->shadowColor(), QColor(Qt::white));
    s.moveTo(Scene::overNothing);
    button->setEnabled(false);
    s.moveTo(QPointF(140, 140));
    EXPECT_DOUBLE_EQ(button->imageLayer()->shadowOpacity(), 0.0);
}

TEST(ButtonLayerTest, TitleAndIconPlaces)
{
    auto b = TextButtonLayer::layer();
    b->setBounds(QRectF(0, 0, 120, 30));
    EXPECT_EQ(b->titleRect(), QRectF(0, 6, 120, 18));
    b->setIcon(solidImage(40, 40));
    EXPECT_EQ(b->titleRect(), QRectF(30, 6, 90, 18));
    EXPECT_EQ(b->iconRect(), QRectF(2, 4, 22, 22));
    b->setTitle(QStringLiteral("Open"));
    const QImage image = b->renderToImage(2.0);
    EXPECT_EQ(image.size(), QSize(240, 60));
    // The icon is drawn in red at the left, the title to its right.
    EXPECT_EQ(image.pixelColor(20, 30), QColor(Qt::red));
}

TEST(ImageLayerTest, ASmallImageIsCentredUnscaledOnWholePoints)
{
    auto l = ImageLayer::layer();
    l->setBounds(QRectF(0, 0, 101, 51));
    l->setImage(solidImage(20, 10));
    EXPECT_EQ(l->imageRect(), QRectF(41, 21, 20, 10)); // 40.5 and 20.5 rounded
    QImage twice = solidImage(40, 20);
    twice.setDevicePixelRatio(2);
    l->setImage(twice);
    EXPECT_EQ(l->imageRect().size(), QSizeF(20, 10));
    l->setImage(solidImage(400, 100));
    EXPECT_EQ(l->imageRect(), QRectF(0, 13, 101, 25.25));
}

namespace {
class CountingView : public BaseCALayerView
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        BaseCALayerView::paintEvent(event);
    }
};
} // namespace

// Only the view whose layers move repaints on a tick; the last tick still draws the final state.
TEST(LayerView, AnAnimationRepaintsOnlyItsOwnView)
{
    AnimationClock::setUsesManualTime(true);
    CountingView moving;
    CountingView still;
    for (CountingView* v : {&moving, &still}) {
        v->resize(200, 100);
        v->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(v, TestSupport::HangGuardMs));
    }
    auto layer = Layer::layer();
    Transaction::begin();
    Transaction::setDisableActions(true);
    layer->setFrame(QRectF(10, 10, 50, 50));
    moving.rootLayer()->addSublayer(layer);
    Transaction::commit();
    auto fade = BasicAnimation::animationWithKeyPath(u"opacity"_s);
    fade->setFromValue(0.0);
    fade->setToValue(1.0);
    fade->setDuration(1.0);
    layer->addAnimation(fade, u"fade"_s);
    QApplication::processEvents();
    moving.paints = still.paints = 0;

    for (int i = 0; i < 5; ++i) {
        AnimationClock::advanceTime(0.1);
        QApplication::processEvents();
    }
    EXPECT_GE(moving.paints, 5);
    EXPECT_EQ(still.paints, 0);

    moving.paints = 0;
    AnimationClock::advanceTime(1.0);
    QApplication::processEvents();
    EXPECT_TRUE(layer->animationKeys().isEmpty());
    EXPECT_EQ(moving.paints, 1);
    EXPECT_EQ(still.paints, 0);
    AnimationClock::setUsesManualTime(false);
}

// A view that is a window paints its background with its layers, every pixel of it, kept pixels
// included, so Qt need not fill it first; inside a parent that does not fill it the parent shows
// through. Drawn contents follow the ratio of the pixels, also in layers added after a paint.
TEST(LayerView, AWindowPaintsItsBackgroundWithItsLayers)
{
    BaseCALayerView view;
    const QColor background(30, 140, 60), red(200, 40, 40);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, background);
    view.setPalette(palette);
    view.resize(200, 100);
    Transaction::begin();
    Transaction::setDisableActions(true);
    // Enough cards for the view to keep them as pixels; they reach 194 across and 84 up.
    for (int i = 0; i < 300; ++i) {
        auto card = Layer::layer();
        card->setFrame(QRectF((i % 30) * 6, (i / 30) * 8, 20, 12));
        card->setBackgroundColor(red);
        view.rootLayer()->addSublayer(card);
    }
    Transaction::commit();
    view.ensurePolished();
    EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent));
    const auto paint = [&] {
        QImage canvas(400, 200, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(2);
        canvas.fill(Qt::magenta);
        QPainter painter(&canvas);
        view.render(&painter);
        return canvas;
    };
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const QImage canvas = paint();
        int magenta = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                magenta += canvas.pixel(x, y) == QColor(Qt::magenta).rgb();
        EXPECT_EQ(magenta, 0);
        EXPECT_EQ(canvas.pixelColor(10, 10), background);
        EXPECT_EQ(canvas.pixelColor(395, 150), background);
        EXPECT_EQ(canvas.pixelColor(10, 195), red);
    }
    auto late = Layer::layer();
    view.rootLayer()->addSublayer(late);
    (void)paint();
    EXPECT_EQ(late->contentsScale(), 2.0);

    QWidget parent;
    auto* inside = new BaseCALayerView(&parent);
    inside->ensurePolished();
    EXPECT_FALSE(inside->testAttribute(Qt::WA_OpaquePaintEvent));
    inside->setParent(nullptr);
    EXPECT_TRUE(inside->testAttribute(Qt::WA_OpaquePaintEvent));
    delete inside;
}
