#include "PanesTestSupport.h"

#include "panes/FloatTargetAnimator.h"

#include <QTest>

TEST(FloatTargetAnimatorTest, HalvesTheDistancePerStepAtSpeedTen)
{
    double now = 100.0;
    FloatTargetAnimator a(0.0f, [&now] { return now; });
    a.setSpeedMultiplicator(10);
    int calls = 0;
    a.setTargetAndAction(nullptr, [&calls](FloatTargetAnimator*) { ++calls; });
    a.setTargetValue(0.0f); // already there: nothing
    EXPECT_FALSE(a.isRunning());
    EXPECT_EQ(calls, 0);

    a.setTargetValue(8.0f);
    ASSERT_TRUE(a.isRunning());
    a.timerFired(); // the first step does not move
    EXPECT_EQ(a.currentValue(), 0.0f);
    now += 0.05;
    a.timerFired();
    EXPECT_FLOAT_EQ(a.currentValue(), 4.0f);
    now += 0.05;
    a.timerFired();
    EXPECT_FLOAT_EQ(a.currentValue(), 6.0f);
    // A late step overshoots and ends on the target exactly.
    now += 0.5;
    a.timerFired();
    EXPECT_EQ(a.currentValue(), 8.0f);
    EXPECT_FALSE(a.isRunning());
    EXPECT_EQ(calls, 4);

    // From above as well.
    a.setTargetValue(2.0f);
    a.timerFired();
    now += 1.0;
    a.timerFired();
    EXPECT_EQ(a.currentValue(), 2.0f);
    EXPECT_FALSE(a.isRunning());
}

TEST(FloatTargetAnimatorTest, NearTargetsEndAtOnceAndSpeedZeroStaysPut)
{
    double now = 0.0;
    FloatTargetAnimator a(1.0f, [&now] { return now; });
    int calls = 0;
    a.setTargetAndAction(nullptr, [&calls](FloatTargetAnimator*) { ++calls; });
    a.setTargetValue(1.005f);
    a.timerFired();
    EXPECT_EQ(a.currentValue(), 1.005f);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(a.isRunning());

    // Speed 0: the observer hears every step, the value stays.
    a.setTargetValue(5.0f);
    for (int i = 0; i < 3; ++i) {
        now += 0.05;
        a.timerFired();
    }
    EXPECT_EQ(a.currentValue(), 1.005f);
    EXPECT_TRUE(a.isRunning());
    a.stop();
    EXPECT_FALSE(a.isRunning());

    // Run by its own timer; a gone observer hears nothing.
    FloatTargetAnimator b(0.0f);
    b.setSpeedMultiplicator(10);
    {
        QObject observer;
        b.setTargetAndAction(&observer, [&calls](FloatTargetAnimator*) { ++calls; });
    }
    const int before = calls;
    b.setTargetValue(1.0f);
    QTest::qWait(1000);
    EXPECT_FALSE(b.isRunning());
    EXPECT_EQ(b.currentValue(), 1.0f);
    EXPECT_EQ(calls, before);
}
