#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <functional>
#include <memory>

namespace tw {

using Block = std::function<void()>;

// A block that can be cancelled before it starts; cancelling after the start has no effect.
class WorkItem {
public:
    explicit WorkItem(Block block) : block_(std::move(block)) {}
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    void perform()
    {
        if (!cancelled_ && block_)
            block_();
    }

private:
    Block block_;
    bool cancelled_ = false;
};
using WorkItemPtr = std::shared_ptr<WorkItem>;

// A repeating timer; it stops when invalidated or destroyed.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// A queue that runs blocks off the main thread (or, for serial queues, one at a time in order).
class Queue {
public:
    virtual ~Queue() = default;
    virtual void async(Block block) = 0;
    virtual QString label() const = 0;
};

enum class QualityOfService { UserInitiated, Utility };

class Dispatch {
public:
    virtual ~Dispatch() = default;

    // Main queue: FIFO, runs on the main thread, safe to call from any thread.
    virtual void async(Block block) = 0;
    virtual void after(double seconds, Block block) = 0;
    virtual void after(double seconds, WorkItemPtr item) = 0;
    // A repeating timer on the main run loop. The tolerance lets the backend coalesce wake-ups.
    virtual std::unique_ptr<RepeatingTimer> every(double seconds, double tolerance, Block block) = 0;

    virtual Queue& globalQueue(QualityOfService qos) = 0;
    virtual std::shared_ptr<Queue> serialQueue(const QString& label) = 0;

    virtual bool isMainThread() const = 0;

    // Seconds since an arbitrary start; never goes back.
    virtual double monotonicNow() const = 0;
    virtual QDateTime now() const = 0;
    virtual QTimeZone timeZone() const = 0;
    // A uniformly random number in [0, bound); bound > 0.
    virtual uint64_t randomBelow(uint64_t bound) = 0;
};

}  // namespace tw
