#pragma once

#include <QDateTime>
#include <QMutex>
#include <QThread>
#include <QTimeZone>
#include <deque>

#include "platform/Dispatch.h"

namespace tw::test {

// A main queue that runs only when the test says so; one runPending() is one turn.
class TestDispatch : public Dispatch {
public:
    void async(Block block) override
    {
        QMutexLocker lock(&mutex_);
        queue_.push_back(std::move(block));
    }
    void after(double, Block block) override { async(std::move(block)); }
    void after(double, WorkItemPtr item) override
    {
        async([item] { item->perform(); });
    }
    std::unique_ptr<RepeatingTimer> every(double, double, Block) override { return nullptr; }
    Queue& globalQueue(QualityOfService) override { return inline_; }
    std::shared_ptr<Queue> serialQueue(const QString&) override { return std::make_shared<InlineQueue>(); }
    bool isMainThread() const override { return QThread::currentThread() == mainThread_; }
    double monotonicNow() const override { return 0; }
    QDateTime now() const override { return QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()); }
    QTimeZone timeZone() const override { return QTimeZone::utc(); }
    uint64_t randomBelow(uint64_t) override { return 0; }

    int pending() const
    {
        QMutexLocker lock(&mutex_);
        return int(queue_.size());
    }
    // Runs every block queued, including those queued meanwhile.
    void runPending()
    {
        for (;;) {
            Block b;
            {
                QMutexLocker lock(&mutex_);
                if (queue_.empty())
                    return;
                b = std::move(queue_.front());
                queue_.pop_front();
            }
            b();
        }
    }

private:
    struct InlineQueue : Queue {
        void async(Block block) override { block(); }
        QString label() const override { return QStringLiteral("inline"); }
    };
    mutable QMutex mutex_;
    std::deque<Block> queue_;
    InlineQueue inline_;
    QThread* mainThread_ = QThread::currentThread();
};

}  // namespace tw::test
