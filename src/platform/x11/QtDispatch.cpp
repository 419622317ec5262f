#include "QtDispatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <deque>

namespace tw::x11 {

class QtDispatch::PoolQueue : public Queue {
public:
    PoolQueue(QString label, int maxThreads, std::shared_ptr<std::atomic<bool>> closed)
        : label_(std::move(label)), closed_(std::move(closed))
    {
        pool_.setMaxThreadCount(maxThreads);
        pool_.setExpiryTimeout(30000);
    }
    ~PoolQueue() override { pool_.waitForDone(); }
    void async(Block block) override
    {
        if (!*closed_)
            pool_.start(std::move(block));
    }
    QString label() const override { return label_; }
    void waitForDone() { pool_.waitForDone(); }

private:
    QString label_;
    std::shared_ptr<std::atomic<bool>> closed_;
    QThreadPool pool_;
};

namespace {

// One block at a time, in order, on a shared pool.
class SerialQueue : public Queue, public std::enable_shared_from_this<SerialQueue> {
public:
    SerialQueue(QString label, std::shared_ptr<std::atomic<bool>> closed)
        : label_(std::move(label)), closed_(std::move(closed))
    {
        pool_.setMaxThreadCount(1);
    }
    ~SerialQueue() override { pool_.waitForDone(); }
    void async(Block block) override
    {
        if (!*closed_)
            pool_.start(std::move(block));
    }
    QString label() const override { return label_; }

private:
    QString label_;
    std::shared_ptr<std::atomic<bool>> closed_;
    QThreadPool pool_;  // one thread: FIFO, one at a time
};

class QtRepeatingTimer : public RepeatingTimer {
public:
    QtRepeatingTimer(QObject* context, double seconds, double tolerance, Block block)
    {
        timer_ = new QTimer(context);
        timer_->setInterval(int(seconds * 1000));
        timer_->setTimerType(tolerance > 0 ? Qt::CoarseTimer : Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(block));
        timer_->start();
    }
    ~QtRepeatingTimer() override { invalidate(); }
    void invalidate() override
    {
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
            timer_ = nullptr;
        }
    }
    bool isValid() const override { return timer_ != nullptr; }

private:
    QPointer<QTimer> timer_;
};

}  // namespace

QtDispatch::QtDispatch()
    : main_(new QObject),
      closed_(std::make_shared<std::atomic<bool>>(false)),
      userInitiated_(std::make_unique<PoolQueue>(QStringLiteral("global.userInitiated"), 4, closed_)),
      utility_(std::make_unique<PoolQueue>(QStringLiteral("global.utility"), 2, closed_)),
      random_(std::random_device{}())
{
    main_->moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                                     : QThread::currentThread());
    clock_.start();
}

QtDispatch::~QtDispatch()
{
    userInitiated_.reset();
    utility_.reset();
    delete main_;
}

void QtDispatch::async(Block block)
{
    if (*closed_)
        return;
    QMetaObject::invokeMethod(main_, std::move(block), Qt::QueuedConnection);
}

void QtDispatch::after(double seconds, Block block)
{
    const int ms = seconds <= 0 ? 0 : int(seconds * 1000 + 0.5);
    auto start = [this, ms, block = std::move(block)]() mutable {
        QTimer::singleShot(ms, ms < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer, main_, std::move(block));
    };
    if (isMainThread())
        start();
    else
        async(std::move(start));
}

void QtDispatch::after(double seconds, WorkItemPtr item)
{
    after(seconds, [item] { item->perform(); });
}

std::unique_ptr<RepeatingTimer> QtDispatch::every(double seconds, double tolerance, Block block)
{
    return std::make_unique<QtRepeatingTimer>(main_, seconds, tolerance, std::move(block));
}

Queue& QtDispatch::globalQueue(QualityOfService qos)
{
    return qos == QualityOfService::UserInitiated ? *userInitiated_ : *utility_;
}

std::shared_ptr<Queue> QtDispatch::serialQueue(const QString& label)
{
    return std::make_shared<SerialQueue>(label, closed_);
}

bool QtDispatch::isMainThread() const
{
    return QThread::currentThread() == main_->thread();
}

double QtDispatch::monotonicNow() const
{
    return double(clock_.nsecsElapsed()) / 1e9;
}

QDateTime QtDispatch::now() const
{
    return QDateTime::currentDateTime();
}

QTimeZone QtDispatch::timeZone() const
{
    return QTimeZone::systemTimeZone();
}

uint64_t QtDispatch::randomBelow(uint64_t bound)
{
    if (bound == 0)
        return 0;
    QMutexLocker lock(&randomMutex_);
    std::uniform_int_distribution<uint64_t> dist(0, bound - 1);
    return dist(random_);
}

void QtDispatch::close()
{
    *closed_ = true;
}

bool QtDispatch::isClosed() const
{
    return *closed_;
}

void QtDispatch::waitForBackground()
{
    userInitiated_->waitForDone();
    utility_->waitForDone();
}

}  // namespace tw::x11
