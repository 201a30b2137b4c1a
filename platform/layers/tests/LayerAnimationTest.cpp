/*
 * Checks how layer animations start, progress and end, by moving the animation clock by hand and
 * comparing what a layer presents with computed values. Most tests make a layer that counts as
 * shown, change it inside a transaction or add an explicit animation, then call advanceTime() with
 * a step in seconds. Completion blocks arrive through the event loop, so a test has to call
 * processEvents() before it looks at their flags. The last test needs no clock and compares the
 * named timing curves with reference values.
 */
#include "layers/Animation.h"
#include "layers/AnimationClock.h"
#include "layers/Layer.h"
#include "layers/LayerDelegate.h"
#include "layers/MediaTimingFunction.h"
#include "layers/Transaction.h"

#include "LayerTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A layer in a tree that was already committed, so changes to it animate.
std::shared_ptr<Layer> shownLayer()
{
    auto l = Layer::layer();
    l->setBounds({0, 0, 10, 10});
    l->setPosition({0, 0});
    // The flush raises the commit serial, so the layer now predates the latest commit. The bounds
    // and position set above come before it and therefore start no animation; changes made by the
    // caller do.
    Transaction::flush();
    return l;
}

QPointF presentedPosition(const Layer& l)
{
    return l.presentation().position;
}

// Uses the linear curve so that the expected position is simply the distance times the elapsed
// share of the duration. Duration and curve are set before the position because the change picks
// them up when it is made.
void setPositionAnimated(Layer& l, const QPointF& to, double seconds)
{
    Transaction::begin();
    Transaction::setAnimationDuration(seconds);
    Transaction::setAnimationTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("linear")));
    l.setPosition(to);
    Transaction::commit();
}

} // namespace

using LayerAnimation = LayerTest::ClockFixture;

TEST_F(LayerAnimation, ImplicitChangeSetsModelAtOnceAndPresentationOverTheDuration)
{
    auto l = shownLayer();
    bool completed = false;
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    Transaction::setAnimationTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("linear")));
    // Set before the position changes, because an animation takes the completions that are open at
    // the moment it is added.
    Transaction::setCompletionBlock([&] { completed = true; });
    l->setPosition({100, 40});
    Transaction::commit();

    EXPECT_EQ(l->position(), QPointF(100, 40));
    // The clock has not moved yet, so the layer still presents its old position although the model
    // has the new one.
    EXPECT_EQ(presentedPosition(*l), QPointF(0, 0));
    AnimationClock::advanceTime(0.25);
    EXPECT_NEAR(presentedPosition(*l).x(), 25.0, 1e-9);
    EXPECT_NEAR(presentedPosition(*l).y(), 10.0, 1e-9);
    // Steps add up: 0.25 and 0.5 make 0.75 seconds, which is 75 of 100 points.
    AnimationClock::advanceTime(0.5);
    EXPECT_NEAR(presentedPosition(*l).x(), 75.0, 1e-9);
    // Gives a completion that was posted too early the chance to run, so that the check below
    // means something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);
    // The total of 1.05 seconds passes the end, so the animation is removed and the model value
    // shows.
    AnimationClock::advanceTime(0.3);
    EXPECT_EQ(presentedPosition(*l), QPointF(100, 40));
    EXPECT_TRUE(l->animationKeys().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(completed);
}

TEST_F(LayerAnimation, ChangeDuringAnimationStartsFromWhatIsShown)
{
    auto l = shownLayer();
    setPositionAnimated(*l, {100, 0}, 1.0);
    AnimationClock::advanceTime(0.5);
    setPositionAnimated(*l, {0, 0}, 1.0);
    // The second move starts at the presented 50, not at the model's 100. Half a second later it
    // is halfway from 50 to 0, at 25; starting from 100 it would be at 50.
    EXPECT_NEAR(presentedPosition(*l).x(), 50.0, 1e-9);
    AnimationClock::advanceTime(0.5);
    EXPECT_NEAR(presentedPosition(*l).x(), 25.0, 1e-9);
}

TEST_F(LayerAnimation, NoAnimationWhenSwitchedOffOrNotYetShown)
{
    struct Case
    {
        const char* name;
        std::function<void(Layer&)> prepare;
        bool flushFirst;
    };
    struct NullDelegate : LayerDelegate
    {
        std::shared_ptr<LayerAction> actionForLayer(Layer*, const QString& key) override
        {
            return key == QLatin1String("position") ? LayerAction::null() : nullptr;
        }
    };
    NullDelegate nullDelegate;
    const Case cases[] = {
        {"disabled actions", [](Layer&) { Transaction::setDisableActions(true); }, true},
        {"null action in the layer", [](Layer& l) { l.setAction(QStringLiteral("position"), LayerAction::null()); }, true},
        {"null action from the delegate", [&](Layer& l) { l.setDelegate(&nullDelegate); }, true},
        {"layer not committed yet", [](Layer&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = Layer::layer();
        // With the flush the layer counts as shown, so only the case's own setting can hold the
        // animation back. Without it, the layer belongs to a transaction that is still uncommitted
        // when the position changes.
        if (c.flushFirst)
            Transaction::flush();
        Transaction::begin();
        // Runs inside the transaction, so the disabled actions of the first case end with the
        // commit and do not leak into the next case.
        c.prepare(*l);
        l->setPosition({60, 0});
        Transaction::commit();
        EXPECT_TRUE(l->animationKeys().isEmpty());
        EXPECT_EQ(presentedPosition(*l), QPointF(60, 0));
        l->setDelegate(nullptr);
    }
}

TEST_F(LayerAnimation, InstantSwitchFinishesEveryAnimationAtOnce)
{
    // Has to be on before the animations are added. The clock is never advanced here, yet both the
    // 5 second spin and the 2 second move are over right away.
    AnimationClock::setAnimationsFinishInstantly(true);
    auto l = shownLayer();
    bool finished = false;
    auto spin = BasicAnimation::animationWithKeyPath(QStringLiteral("transform.rotation.z"));
    spin->setToValue(1.0);
    spin->setDuration(5.0);
    spin->setCompletion([&](bool f) { finished = f; });
    l->addAnimation(spin, QStringLiteral("spin"));
    setPositionAnimated(*l, {80, 0}, 2.0);
    EXPECT_EQ(presentedPosition(*l), QPointF(80, 0));
    EXPECT_TRUE(l->animationKeys().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
}

TEST_F(LayerAnimation, RepeatingRotationRunsUntilRemoved)
{
    auto l = shownLayer();
    auto spin = BasicAnimation::animationWithKeyPath(QStringLiteral("transform.rotation"));
    spin->setFromValue(0.0);
    spin->setToValue(2 * M_PI);
    spin->setDuration(1.0);
    spin->setRepeatCount(Animation::RepeatForever);
    spin->setRemovedOnCompletion(false);
    // Stays empty until the completion runs, which tells a block that never ran from one that was
    // given false.
    std::optional<bool> finished;
    spin->setCompletion([&](bool f) { finished = f; });
    l->addAnimation(spin, QStringLiteral("rotationAnim"));

    // After 1000 full turns a quarter turn remains, so the angle is pi / 2. It is read through the
    // path ending in z, although the animation was added without that ending.
    AnimationClock::advanceTime(1000.25);
    const QVariant angle = l->presentationValueForKeyPath(QStringLiteral("transform.rotation.z"));
    EXPECT_NEAR(angle.toDouble(), M_PI / 2, 1e-6);
    EXPECT_TRUE(l->animationForKey(QStringLiteral("rotationAnim")));
    EXPECT_EQ(AnimationClock::instance()->animatingLayerCount(), 1);

    // Removal is the only end for this animation. The completion then reports false, and the clock
    // has no layer left to animate.
    l->removeAnimationForKey(QStringLiteral("rotationAnim"));
    EXPECT_NEAR(l->presentationValueForKeyPath(QStringLiteral("transform.rotation.z")).toDouble(), 0.0, 1e-9);
    EXPECT_EQ(AnimationClock::instance()->animatingLayerCount(), 0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(*finished);
}

// Three ticks give four lists, because the handler records twice in the second one. The first
// tick, at 0.05 seconds, lists all three layers. The second, at 0.15, still lists the short move
// that ended at 0.1, then two layers once one has been dropped. The third lists only the long
// move.
TEST_F(LayerAnimation, FrameHandlersSeeTheLayersTheTickMovedAlsoThoseThatEnded)
{
    auto shortMove = shownLayer(), longMove = shownLayer(), doomed = shownLayer();
    setPositionAnimated(*shortMove, {10, 0}, 0.1);
    setPositionAnimated(*longMove, {10, 0}, 1.0);
    setPositionAnimated(*doomed, {10, 0}, 1.0);
    // Holds bare pointers, and the one to the dropped layer dangles from the second tick on.
    // Compare or count the entries, but do not dereference them.
    QList<QList<Layer*>> seen;
    const auto connection = QObject::connect(AnimationClock::instance(), &AnimationClock::frame, [&] {
        seen.append(AnimationClock::instance()->tickedLayers());
        // A handler that drops a layer: later handlers never see it.
        if (seen.size() == 2) {
            doomed.reset();
            seen.append(AnimationClock::instance()->tickedLayers());
        }
    });
    AnimationClock::advanceTime(0.05);
    AnimationClock::advanceTime(0.1); // the short move ends in this tick
    AnimationClock::advanceTime(0.1);
    // The handler refers to locals of this test, so it has to be disconnected before they go out
    // of scope.
    QObject::disconnect(connection);
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].size(), 3);
    EXPECT_EQ(seen[1].size(), 3);
    EXPECT_TRUE(seen[1].contains(shortMove.get()));
    EXPECT_EQ(seen[2].size(), 2);
    EXPECT_EQ(seen[3], QList<Layer*>{longMove.get()});
    // Outside a frame the list is empty.
    EXPECT_TRUE(AnimationClock::instance()->tickedLayers().isEmpty());
}

TEST_F(LayerAnimation, AutoreverseRepeatAndFill)
{
    auto l = shownLayer();
    auto swing = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
    swing->setFromValue(0.0);
    swing->setToValue(1.0);
    swing->setDuration(1.0);
    swing->setAutoreverses(true);
    swing->setRepeatCount(2);
    swing->setRemovedOnCompletion(false);
    swing->setFillMode(Animation::FillMode::Forwards);
    l->addAnimation(swing, QStringLiteral("swing"));
    // One pass up and down takes 2 seconds and two passes take 4. At 3.25 the second pass is 1.25
    // seconds in, a quarter of the way back down, which gives 0.75. At 10 the animation is long
    // over and the forward fill holds the 0 it ended on.
    const double expected[][2] = {{0.5, 0.5}, {1.0, 1.0}, {1.5, 0.5}, {2.5, 0.5}, {3.25, 0.75}, {10.0, 0.0}};
    double now = 0.0;
    for (const auto& [t, value] : expected) {
        // The table lists absolute times while the clock takes steps, hence the difference.
        AnimationClock::advanceTime(t - now);
        now = t;
        EXPECT_NEAR(l->presentation().opacity, value, 1e-9) << "at " << t;
    }
    // Ended but kept: it holds its final state, and no longer drives the clock.
    EXPECT_TRUE(l->animationForKey(QStringLiteral("swing")));
    EXPECT_EQ(AnimationClock::instance()->animatingLayerCount(), 0);
}

TEST_F(LayerAnimation, KeyframesGroupsAndOpenEnds)
{
    auto l = shownLayer();
    l->setOpacity(0.5);

    // Pop-up: scale 0.01 -> 1.15 -> 0.95 -> 1 at 0, 0.5, 0.8, 1.
    auto pop = KeyframeAnimation::animationWithKeyPath(QStringLiteral("transform.scale"));
    pop->setValues({0.01, 1.15, 0.95, 1.0});
    pop->setKeyTimes({0.0, 0.5, 0.8, 1.0});
    pop->setDuration(1.0);
    // Only a start value: ends at the model value (0.5).
    auto fade = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
    fade->setFromValue(0.0);
    fade->setDuration(0.5);
    auto group = AnimationGroup::animation();
    group->setAnimations({pop, fade});
    group->setDuration(1.0);
    l->addAnimation(group, QStringLiteral("popup"));

    // A quarter second is halfway to the keyframe at 0.5, so the scale is 0.01 + 1.14 / 2 = 0.58.
    // The fade is halfway from 0 to 0.5.
    AnimationClock::advanceTime(0.25);
    EXPECT_NEAR(l->presentationValueForKeyPath(QStringLiteral("transform.scale")).toDouble(), 0.58, 1e-9);
    EXPECT_NEAR(l->presentation().opacity, 0.25, 1e-9);
    AnimationClock::advanceTime(0.4); // 0.65: between 1.15 and 0.95
    EXPECT_NEAR(l->presentationValueForKeyPath(QStringLiteral("transform.scale")).toDouble(), 1.05, 1e-9);
    EXPECT_NEAR(l->presentation().opacity, 0.5, 1e-9); // the fade ended inside the group
    // At 1.05 seconds the group is over, and both of its animations go with it.
    AnimationClock::advanceTime(0.5);
    EXPECT_TRUE(l->animationKeys().isEmpty());
    EXPECT_TRUE(l->presentation().transform.isIdentity());
}

TEST_F(LayerAnimation, OnOrderInActionRunsWhenEnteringAShownTree)
{
    struct Delegate : LayerDelegate
    {
        std::shared_ptr<LayerAction> actionForLayer(Layer*, const QString& key) override
        {
            // Silences the other keys, so that the entry animation is the only one the new layer
            // can get.
            if (key != QLatin1String("onOrderIn"))
                return LayerAction::null();
            auto fade = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
            fade->setFromValue(0.0);
            fade->setToValue(1.0);
            fade->setDuration(1.0);
            return fade;
        }
    } delegate;
    auto root = shownLayer();
    auto pin = Layer::layer(); // new, but the tree it enters is shown
    pin->setDelegate(&delegate);
    root->addSublayer(pin);
    // The animation is stored under the name of the action, although it animates the opacity.
    ASSERT_EQ(pin->animationKeys(), QStringList{QStringLiteral("onOrderIn")});
    AnimationClock::advanceTime(0.5);
    EXPECT_NEAR(pin->presentation().opacity, 0.5, 1e-9);
    pin->setDelegate(nullptr);
}

TEST_F(LayerAnimation, NestedTransactionsInheritSettings)
{
    auto l = shownLayer();
    Transaction::begin();
    Transaction::setAnimationDuration(2.0);
    Transaction::setAnimationTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("linear")));
    Transaction::begin();
    EXPECT_EQ(Transaction::animationDuration(), 2.0);
    // Applies to the inner level only: the opacity change starts no animation, while the position
    // change after the inner commit does.
    Transaction::setDisableActions(true);
    l->setOpacity(0.0);
    Transaction::commit();
    EXPECT_FALSE(Transaction::disableActions());
    l->setPosition({20, 0});
    Transaction::commit();
    EXPECT_EQ(l->animationKeys(), QStringList{QStringLiteral("position")});
    // Half of the inherited 2 seconds gives half of the 20 points. With the default duration the
    // move would already be over.
    AnimationClock::advanceTime(1.0);
    EXPECT_NEAR(presentedPosition(*l).x(), 10.0, 1e-9);
    EXPECT_EQ(Transaction::animationDuration(), 0.25);
}

TEST(MediaTimingFunction, NamedCurves)
{
    struct Case
    {
        const char* name;
        double at25, at50;
    };
    // Reference values of the cubic Bézier curves at 25 % and 50 % of the time.
    const Case cases[] = {
        {"linear", 0.25, 0.5},
        {"easeIn", 0.0935, 0.3154},
        {"easeOut", 0.3781, 0.6846},
        {"easeInEaseOut", 0.1292, 0.5},
        {"default", 0.4085, 0.8024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = MediaTimingFunction::functionWithName(QString::fromLatin1(c.name));
        EXPECT_EQ(f->valueAt(0.0), 0.0);
        EXPECT_EQ(f->valueAt(1.0), 1.0);
        // The references have four decimals, which sets the tolerance; the end points above must
        // match exactly.
        EXPECT_NEAR(f->valueAt(0.25), c.at25, 1e-4);
        EXPECT_NEAR(f->valueAt(0.5), c.at50, 1e-4);
    }
}
