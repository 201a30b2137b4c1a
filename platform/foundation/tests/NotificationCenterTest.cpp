/*
 * Checks who gets a notification and when an observer is really gone. Each observer lives as long
 * as its ObserverToken: destroying, resetting or overwriting the token ends it. The first tests
 * run on one thread and cover filtering, moved tokens, changes during a delivery and a token that
 * outlives its center. The last two post from other threads and free what the handler uses right
 * after the removal, which works only if reset waits for a delivery still under way.
 */
#include "foundation/NotificationCenter.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

TEST(NotificationCenter, DeliversByNameAndSender)
{
    NotificationCenter center;
    int a = 0;
    int b = 0;
    int any = 0;
    int sender1 = 0;
    // The senders are told apart through their addresses, which are what the calls pass. A null
    // sender stands for any sender and a null name for any name.
    const int posterA = 1;
    const int posterB = 2;
    auto tokenA = center.addObserver(QStringLiteral("A"), nullptr, [&](const Notification& n) {
        ++a;
        EXPECT_EQ(n.userInfo.value(QStringLiteral("k")).toInt(), 5);
    });
    auto tokenB = center.addObserver(QStringLiteral("B"), nullptr, [&](const Notification&) { ++b; });
    auto tokenAny = center.addObserver(QString(), nullptr, [&](const Notification&) { ++any; });
    auto tokenSender = center.addObserver(QStringLiteral("A"), &posterA, [&](const Notification&) { ++sender1; });

    // Both posts are named "A": the observer of that name and the one for any name count 2, the
    // one for "B" stays at 0, and the one bound to posterA counts 1.
    center.postNotification(QStringLiteral("A"), &posterA, {{QStringLiteral("k"), 5}});
    center.postNotification(QStringLiteral("A"), &posterB, {{QStringLiteral("k"), 5}});
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(sender1, 1);
}

TEST(NotificationCenter, TokenDestructionDisconnects)
{
    NotificationCenter center;
    int calls = 0;
    {
        auto token = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification&) { ++calls; });
        center.postNotification(QStringLiteral("N"));
    }
    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(calls, 1);

    ObserverToken moved = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification&) { ++calls; });
    // Moving hands the one registration over. Were it kept by both tokens or lost, the next post
    // would not bring calls from 1 to exactly 2.
    ObserverToken target = std::move(moved);
    EXPECT_FALSE(moved.isActive());
    EXPECT_TRUE(target.isActive());
    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, ObserversMayRemoveThemselvesAndOthersDuringDelivery)
{
    NotificationCenter center;
    // Optionals let the handler drop its own token and the other one from inside the delivery.
    std::optional<ObserverToken> first;
    std::optional<ObserverToken> second;
    std::optional<ObserverToken> added;
    int firstCalls = 0;
    int secondCalls = 0;
    int addedCalls = 0;
    first = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification&) {
        ++firstCalls;
        // The handler goes on using its captures after this, so the center must keep it alive
        // until it returns.
        first.reset();   // itself
        second.reset();  // an observer still waiting for this notification
        // An observer added during a delivery misses that notification and gets the next. The
        // first observer is gone by then, so nothing is added twice.
        added = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification&) { ++addedCalls; });
    });
    second = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification&) { ++secondCalls; });

    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(addedCalls, 0);
    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(addedCalls, 1);
}

TEST(NotificationCenter, TokenOutlivingCenterIsHarmless)
{
    // Declared outside the block so that the center goes first; reset then has to cope with a
    // center that no longer exists.
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver(QStringLiteral("N"), nullptr, [](const Notification&) {});
    }
    token.reset();
    EXPECT_FALSE(token.isActive());
}

// An observer goes with what its handler uses: removing it while another thread delivers to it must
// wait for that delivery, or the handler runs on freed memory.
TEST(NotificationCenter, RemovingAnObserverWaitsForItsDeliveryOnAnotherThread)
{
    NotificationCenter center;
    auto target = std::make_unique<int>(0);
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    ObserverToken token = center.addObserver(QStringLiteral("N"), nullptr, [&, used = target.get()](const Notification&) {
        entered = true;
        // Holds the delivery open long enough for the removal to fall into it. finished is set
        // last, so it tells whether reset waited for the handler to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ++*used;
        finished = true;
    });
    std::thread poster([&] { center.postNotification(QStringLiteral("N")); });
    QElapsedTimer waited;
    waited.start();
    // Waits until the handler runs, or the removal could come before the delivery and prove
    // nothing. The time limit turns a hang into a failed check.
    while (!entered && waited.elapsed() < TestSupport::HangGuardMs)
        std::this_thread::yield();
    ASSERT_TRUE(entered);
    token.reset();
    EXPECT_TRUE(finished);
    // Frees what the handler wrote to, so it may come only after reset has returned.
    target.reset();
    poster.join();
}

// Many posters and observers that come and go at once: run under the thread sanitizer.
TEST(NotificationCenter, ObserversComeAndGoWhileOtherThreadsPost)
{
    NotificationCenter center;
    std::atomic<int> delivered{0};
    // Stopped and joined however the test ends.
    struct Posters
    {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        ~Posters()
        {
            stop = true;
            for (std::thread& t : threads)
                t.join();
        }
    } posters;
    for (int i = 0; i < 3; ++i)
        posters.threads.emplace_back([&] {
            while (!posters.stop)
                center.postNotification(QStringLiteral("N"));
        });
    for (int round = 0; round < 300; ++round) {
        auto counter = std::make_unique<std::atomic<int>>(0);
        // The handler holds a bare pointer to this round's counter. The token is declared after
        // the counter, so even a failed check ends the observer before the counter is freed.
        ObserverToken token = center.addObserver(QStringLiteral("N"), nullptr, [&, c = counter.get()](const Notification&) {
            ++*c;
            ++delivered;
        });
        // Removed once the posters reach it, while they may be delivering to it again.
        QElapsedTimer waited;
        waited.start();
        while (counter->load() == 0 && waited.elapsed() < TestSupport::HangGuardMs)
            std::this_thread::yield();
        ASSERT_GT(counter->load(), 0) << "round " << round;
        // The order matters: the removal must be complete before the counter is freed, since the
        // posters never pause.
        token.reset();
        counter.reset();
    }
    // Each of the 300 rounds waited for at least one delivery and its removal waited for the
    // handler to finish, so the sum can't be lower.
    EXPECT_GE(delivered.load(), 300);
}

} // namespace
