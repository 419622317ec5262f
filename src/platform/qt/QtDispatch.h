#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "platform/Dispatch.h"

class QSocketNotifier;

namespace tw::x11 {

// Blocks run on the thread this object lives in: the blocks posted since the last turn run
// together, in order; a block posted while they run waits for the next turn. Posting wakes the
// thread through an eventfd under a standard mutex, so nothing passes through Qt's event queue,
// whose synchronisation ThreadSanitizer cannot see.
class ThreadQueue : public QObject {
public:
    ThreadQueue();
    ~ThreadQueue() override;
    void async(Block block);  // any thread
    // Runs the block `ms` milliseconds from now; the thread's own only. One timerfd waits for the
    // earliest block: no Qt timer is registered and unregistered for each (Focus Dim retries
    // twenty times a second while a display holds no window).
    void after(int ms, Block block);
    void after(int ms, WorkItemPtr item);

private:
    struct Due {
        qint64 deadline;  // CLOCK_MONOTONIC, ns
        Block block;
        WorkItemPtr item;
        void run()
        {
            if (item)
                item->perform();
            else if (block)
                block();
        }
    };
    void schedule(int ms, Due due);
    void runPosted();
    void runDue();
    void arm();

    int fd_;
    QSocketNotifier* notifier_ = nullptr;
    std::mutex mutex_;
    std::deque<Block> blocks_;
    std::atomic<bool> posted_{false};
    int timerFd_;
    QSocketNotifier* timerNotifier_ = nullptr;
    qint64 armedFor_ = 0;   // the deadline the timerfd is set to; 0 when disarmed
    std::vector<Due> due_;  // by deadline; equal ones in order of asking
};

// Dispatch on Qt's event loop: the main queue is queued invocations on a main-thread object,
// timers are QTimers, global queues are thread pools.
class QtDispatch : public Dispatch {
public:
    QtDispatch();
    ~QtDispatch() override;

    void async(Block block) override;
    void after(double seconds, Block block) override;
    void after(double seconds, WorkItemPtr item) override;
    std::unique_ptr<RepeatingTimer> every(double seconds, double tolerance, Block block) override;
    Queue& globalQueue(QualityOfService qos) override;
    std::shared_ptr<Queue> serialQueue(const QString& label) override;
    bool isMainThread() const override;
    double monotonicNow() const override;
    QDateTime now() const override;
    QTimeZone timeZone() const override;
    uint64_t randomBelow(uint64_t bound) override;

    // Refuses new blocks from now on, on every queue (teardown has started).
    void close();
    bool isClosed() const;
    // Waits for the global queues to drain (used at exit); with a bound, gives up after it and
    // says whether they drained.
    bool waitForBackground(std::optional<std::chrono::milliseconds> bound = std::nullopt);

private:
    class PoolQueue;
    QObject* main_;
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer clock_;
    std::unique_ptr<PoolQueue> userInitiated_;
    std::unique_ptr<PoolQueue> utility_;
    QMutex randomMutex_;
    std::mt19937_64 random_;
};

}  // namespace tw::x11
