/*
 * Checks the worker queue and the event object that threads use to wait for each other. The queue
 * tests hand in set-up, tear-down and per-object callbacks, add objects from the test thread and
 * then stop or destroy the queue. What the callbacks recorded is read after the stop, when the
 * worker no longer writes. Gates and spin loops bring the worker into a known state first, so the
 * results do not depend on timing.
 */
#include "VTAutoResetEvent.h"
#include "VTMessageQueue.h"
#include "VTThread.h"


#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>
#include "TestSupport.h"

namespace {

// Records what the worker did, in order.
struct Recorder
{
    // Guards calls while the worker appends. The tests read the list without it, but only after
    // the queue has stopped.
    std::mutex mutex;
    std::vector<QString> calls;
    void add(const QString& s)
    {
        std::lock_guard lock(mutex);
        calls.push_back(s);
    }
};

TEST(VTMessageQueueTest, StopRunsPendingObjectsThenTearDown)
{
    for (const bool skip : {false, true}) {
        Recorder recorder;
        VTAutoResetEvent gate;
        VTMessageQueue queue;
        ASSERT_TRUE(queue.startProcessingWithTarget(
            [&] { recorder.add(QStringLiteral("setUp")); }, [&] { recorder.add(QStringLiteral("tearDown")); },
            [&](const QVariant& v) {
                // Parks the worker inside this object until the gate opens, so that the objects
                // added later are certain to be pending when the stop arrives.
                if (v.toString() == QLatin1String("hold"))
                    gate.wait(VTAutoResetEvent::kDurationForever);
                recorder.add(v.toString());
            }));
        queue.addObject(QStringLiteral("hold"));
        // The worker is busy with "hold" while three more wait.
        while (queue.numberOfObjectsInQueue() != 0)
            std::this_thread::yield();
        queue.addObject(QStringLiteral("1"));
        queue.addObject(QStringLiteral("2"));
        queue.addObject(QStringLiteral("3"));
        // The object being processed no longer counts, so "hold" is not among the three.
        EXPECT_EQ(queue.numberOfObjectsInQueue(), 3);
        // The stop below blocks this thread until the worker is done, and the worker waits for the
        // gate. Another thread has to open it, after a delay that lets the stop begin first.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.set();
        });
        EXPECT_TRUE(queue.stopProcessingSkipPending(skip));
        release.join();
        // The object in progress is finished in both cases and tearDown comes last. Skipping drops
        // just the pending 1, 2 and 3.
        const std::vector<QString> expected = skip
            ? std::vector<QString>{QStringLiteral("setUp"), QStringLiteral("hold"), QStringLiteral("tearDown")}
            : std::vector<QString>{QStringLiteral("setUp"), QStringLiteral("hold"), QStringLiteral("1"),
                                   QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("tearDown")};
        EXPECT_EQ(recorder.calls, expected) << "skip " << skip;
        EXPECT_FALSE(queue.isProcessing());
    }
}

TEST(VTMessageQueueTest, FastProducersKeepTheirOrder)
{
    // Needs no lock: the worker alone writes it, and the test reads it after stopProcessing() has
    // returned.
    std::vector<int> seen;
    VTMessageQueue queue;
    ASSERT_TRUE(queue.startProcessingWithTarget({}, {}, [&](const QVariant& v) { seen.push_back(v.toInt()); }));
    for (int i = 0; i < 20000; ++i)
        queue.addObject(i);
    queue.stopProcessing();
    ASSERT_EQ(seen.size(), 20000u);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(seen[size_t(i)], i);
    // A stopped queue starts again with an empty list.
    std::atomic<int> count{0};
    ASSERT_TRUE(queue.startProcessingWithTarget({}, {}, [&](const QVariant&) { ++count; }));
    queue.addObject(1);
    queue.stopProcessing();
    EXPECT_EQ(count.load(), 1);
}

TEST(VTMessageQueueTest, DestroyingARunningQueueStopsItAndTearsDown)
{
    // These flags and the gate are declared outside the inner block so that they outlive the
    // queue, whose destructor still runs the callbacks that use them.
    std::atomic<bool> tornDown{false};
    std::atomic<int> processed{0};
    VTAutoResetEvent gate;
    {
        VTMessageQueue queue;
        ASSERT_TRUE(queue.startProcessingWithTarget({}, [&] { tornDown = true; }, [&](const QVariant& v) {
            if (v.toInt() == 0)
                gate.wait(200);
            ++processed;
        }));
        for (int i = 0; i < 5; ++i)
            queue.addObject(i);
    }
    EXPECT_TRUE(tornDown.load());
    EXPECT_LE(processed.load(), 1); // pending objects are skipped
}

TEST(VTMessageQueueTest, StopFromTheWorkerIsRefused)
{
    VTMessageQueue queue;
    // -1 means no answer yet; the callback then stores 1 or 0 for what the stop returned.
    std::atomic<int> answer{-1};
    ASSERT_TRUE(queue.startProcessingWithTarget({}, {}, [&](const QVariant&) { answer = queue.stopProcessing() ? 1 : 0; }));
    queue.addObject(1);
    while (answer.load() == -1)
        std::this_thread::yield();
    EXPECT_EQ(answer.load(), 0);
    // The refused stop must leave the queue running, so that a stop from outside still works.
    EXPECT_TRUE(queue.stopProcessing());
}

TEST(VTMessageQueueTest, FailedThreadStartReportsFalse)
{
    // The replacement returns a non-zero value, which is how pthread_create reports failure. It
    // applies to the whole class, so it is taken out again before the second start and does not
    // reach later tests.
    VTThread::setThreadCreatorForTesting([](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return 11; });
    VTMessageQueue queue;
    EXPECT_FALSE(queue.startProcessingWithTarget({}, {}, {}));
    EXPECT_FALSE(queue.isProcessing());
    VTThread::setThreadCreatorForTesting(nullptr);
    EXPECT_TRUE(queue.startProcessing());
    EXPECT_TRUE(queue.stopProcessing());
}

TEST(VTAutoResetEventTest, OneSetReleasesOneWait)
{
    VTAutoResetEvent event;
    EXPECT_FALSE(event.wait(0)); // returns, never waits for ever

    event.set();
    // A second set before any wait is not counted: one wait succeeds and the next times out.
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(20));     // milliseconds
    // Negative durations are in microseconds, so -20000 waits 20 ms like the line above.
    EXPECT_FALSE(event.wait(-20000)); // microseconds

    VTAutoResetEvent signalled(true);
    EXPECT_TRUE(signalled.wait(0));
    EXPECT_FALSE(signalled.wait(0));
}

TEST(VTAutoResetEventTest, SetFromAnotherThreadReleasesAnUnlimitedWait)
{
    VTAutoResetEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        event.set();
    });
    EXPECT_TRUE(event.wait(VTAutoResetEvent::kDurationForever));
    setter.join();
    // The setter thread is joined first so that it is finished with the event. After dispose() a
    // set no longer signals, and the wait returns false.
    event.dispose();
    event.set();
    EXPECT_FALSE(event.wait(0));
}

} // namespace
