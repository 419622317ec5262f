#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/SimPlatform.h"

using namespace tw;
using tw::sim::SimPlatform;

namespace {

TEST(SimClock, RunsBlocksInTimeOrderFifoAmongEqualsIncludingNestedOnes)
{
    SimPlatform sim;
    auto& q = sim.dispatch();
    QStringList log;
    q.after(2.0, [&] { log << "after2"; });
    q.after(1.0, [&] {
        log << "after1";
        q.async([&] { log << "nested-async@1"; });
        q.after(0.5, [&] { log << "nested@1.5"; });
        q.after(1.0, [&] { log << "nested@2"; });  // same time as after2, scheduled later
    });
    q.async([&] { log << "async-a"; });
    q.async([&] { log << "async-b"; });
    q.after(0, [&] { log << "after0"; });

    sim.runPending();
    EXPECT_EQ(log, (QStringList{"async-a", "async-b", "after0"}));
    EXPECT_DOUBLE_EQ(q.monotonicNow(), 0);

    sim.advance(1.5);
    EXPECT_EQ(log, (QStringList{"async-a", "async-b", "after0", "after1", "nested-async@1", "nested@1.5"}));
    EXPECT_DOUBLE_EQ(q.monotonicNow(), 1.5);

    sim.advance(10);
    EXPECT_EQ(log.mid(6), (QStringList{"after2", "nested@2"}));
}

TEST(SimClock, BlocksSeeTheClockAtTheirDueTimeAndWallClockMovesWithIt)
{
    SimPlatform sim;
    auto& q = sim.dispatch();
    const QDateTime start = q.now();
    EXPECT_EQ(start, QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()));
    std::vector<double> seen;
    q.after(0.25, [&] { seen.push_back(q.monotonicNow()); });
    q.after(3, [&] { seen.push_back(q.monotonicNow()); });
    sim.advance(5);
    EXPECT_EQ(seen, (std::vector<double>{0.25, 3}));
    EXPECT_EQ(start.msecsTo(q.now()), 5000);

    sim.setNow(QDateTime(QDate(2030, 6, 1), QTime(8, 0), QTimeZone::utc()));
    sim.advance(60);
    EXPECT_EQ(q.now(), QDateTime(QDate(2030, 6, 1), QTime(8, 1), QTimeZone::utc()));
    EXPECT_DOUBLE_EQ(q.monotonicNow(), 65);  // the monotonic clock never goes back
}

TEST(SimClock, CancelledWorkItemsNeverRun)
{
    SimPlatform sim;
    int ran = 0;
    auto kept = std::make_shared<WorkItem>([&] { ran += 1; });
    auto cancelled = std::make_shared<WorkItem>([&] { ran += 10; });
    auto cancelledByBlock = std::make_shared<WorkItem>([&] { ran += 100; });
    sim.dispatch().after(1, kept);
    sim.dispatch().after(1, cancelled);
    sim.dispatch().after(2, cancelledByBlock);
    sim.dispatch().after(1.5, [&] { cancelledByBlock->cancel(); });
    cancelled->cancel();
    sim.advance(3);
    EXPECT_EQ(ran, 1);
}

TEST(SimClock, RepeatingTimersReArmUntilInvalidated)
{
    SimPlatform sim;
    std::vector<double> fires;
    std::unique_ptr<RepeatingTimer> timer;
    timer = sim.dispatch().every(3, 1, [&] {
        fires.push_back(sim.dispatch().monotonicNow());
        if (fires.size() == 4)
            timer->invalidate();  // from inside its own block
    });
    sim.advance(10);
    EXPECT_EQ(fires, (std::vector<double>{3, 6, 9}));
    EXPECT_TRUE(timer->isValid());
    sim.advance(10);
    EXPECT_EQ(fires.size(), 4u);
    EXPECT_FALSE(timer->isValid());

    // Destroying a timer stops it too.
    int other = 0;
    auto second = sim.dispatch().every(1, 0, [&] { ++other; });
    sim.advance(2.5);
    second.reset();
    sim.advance(5);
    EXPECT_EQ(other, 2);
}

TEST(SimClock, BackgroundQueuesRunWhenReleasedAndReportNotMainThread)
{
    SimPlatform sim;
    auto& q = sim.dispatch();
    EXPECT_TRUE(q.isMainThread());
    QStringList log;
    bool mainInBackground = true;
    auto serial = q.serialQueue("org.tidewicket.Tidewicket.MediaPlayback");
    EXPECT_EQ(serial->label(), "org.tidewicket.Tidewicket.MediaPlayback");

    sim.setHoldBackground(true);
    serial->async([&] {
        log << "s1";
        mainInBackground = q.isMainThread();
        q.async([&] { log << "main-from-s1"; });
    });
    serial->async([&] { log << "s2"; });
    q.globalQueue(QualityOfService::Utility).async([&] { log << "g"; });
    sim.advance(5);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(sim.pendingBackgroundCount(), 3);

    sim.releaseBackground();
    EXPECT_EQ(log, (QStringList{"s1", "s2", "g", "main-from-s1"}));
    EXPECT_FALSE(mainInBackground);
    EXPECT_EQ(sim.pendingBackgroundCount(), 0);

    // Not held: background work runs at the next runPending, in order with main-queue work.
    sim.setHoldBackground(false);
    log.clear();
    q.async([&] { log << "m"; });
    serial->async([&] { log << "b"; });
    EXPECT_TRUE(log.isEmpty());
    sim.runPending();
    EXPECT_EQ(log, (QStringList{"m", "b"}));
}

TEST(SimClock, AsyncFromOtherThreadsIsSafe)
{
    SimPlatform sim;
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                sim.dispatch().async([&] { ++count; });
        });
    for (auto& t : threads)
        t.join();
    sim.runPending();
    EXPECT_EQ(count, 2000);
}

TEST(SimClock, RandomSourceIsSeeded)
{
    SimPlatform a, b;
    a.seedRandom(42);
    b.seedRandom(42);
    std::vector<uint64_t> ra, rb;
    for (int i = 0; i < 20; ++i) {
        ra.push_back(a.dispatch().randomBelow(1000));
        rb.push_back(b.dispatch().randomBelow(1000));
    }
    EXPECT_EQ(ra, rb);
    for (uint64_t r : ra)
        EXPECT_LT(r, 1000u);
    EXPECT_EQ(a.dispatch().randomBelow(1), 0u);
}

}  // namespace
