#include "platform/qt/QtDispatch.h"

#include <algorithm>
#include <condition_variable>
#include <vector>

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QMutexLocker>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <deque>
#include <mutex>

namespace tw::x11 {

namespace {

// Blocks wait in a queue of ours, under a standard mutex, and Qt is only told that one is there:
// Qt's event queue and thread pool synchronise inside Qt's libraries, where ThreadSanitizer cannot
// see it, while this hand-over it sees.
class Blocks {
public:
    void push(Block block)
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    Block pop()
    {
        std::lock_guard lock(mutex_);
        if (blocks_.empty())
            return nullptr;
        Block block = std::move(blocks_.front());
        blocks_.pop_front();
        return block;
    }
    std::deque<Block> takeAll()
    {
        std::lock_guard lock(mutex_);
        std::deque<Block> out;
        out.swap(blocks_);
        return out;
    }

private:
    std::mutex mutex_;
    std::deque<Block> blocks_;
};

// One pool job per block, each taking the oldest waiting block.
class PooledBlocks {
public:
    PooledBlocks(int maxThreads, std::shared_ptr<std::atomic<bool>> closed) : closed_(std::move(closed))
    {
        pool_.setMaxThreadCount(maxThreads);
        pool_.setExpiryTimeout(30000);
    }
    // Through the standard condition as well, so that the last block's notify is ordered before the
    // condition goes.
    ~PooledBlocks() { waitForDone(); }
    void async(Block block)
    {
        if (*closed_)
            return;
        blocks_.push(std::move(block));
        {
            std::lock_guard lock(runningMutex_);
            ++running_;
        }
        pool_.start([this] {
            if (Block b = blocks_.pop())
                b();
            std::lock_guard lock(runningMutex_);
            if (--running_ == 0)
                idle_.notify_all();
        });
    }
    // The blocks' end is seen through a standard condition too, so that what they did is ordered
    // before what the waiter does next (Qt's own join is invisible to ThreadSanitizer).
    // Without a deadline it waits for ever; with one it says whether the blocks ended by then.
    bool waitForDone(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
    {
        {
            std::unique_lock lock(runningMutex_);
            const auto idle = [this] { return running_ == 0; };
            if (!deadline)
                idle_.wait(lock, idle);
            else if (!idle_.wait_until(lock, *deadline, idle))
                return false;
        }
        pool_.waitForDone();
        return true;
    }

private:
    std::shared_ptr<std::atomic<bool>> closed_;
    Blocks blocks_;
    std::mutex runningMutex_;
    std::condition_variable idle_;
    int running_ = 0;
    QThreadPool pool_;
};

}  // namespace

class QtDispatch::PoolQueue : public Queue {
public:
    PoolQueue(QString label, int maxThreads, std::shared_ptr<std::atomic<bool>> closed)
        : label_(std::move(label)), blocks_(maxThreads, std::move(closed))
    {
    }
    void async(Block block) override { blocks_.async(std::move(block)); }
    QString label() const override { return label_; }
    bool waitForDone(std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        return blocks_.waitForDone(deadline);
    }

private:
    QString label_;
    PooledBlocks blocks_;
};

namespace {

// One block at a time, in order, on a pool of one thread.
class SerialQueue : public Queue {
public:
    SerialQueue(QString label, std::shared_ptr<std::atomic<bool>> closed)
        : label_(std::move(label)), blocks_(1, std::move(closed))
    {
    }
    void async(Block block) override { blocks_.async(std::move(block)); }
    QString label() const override { return label_; }

private:
    QString label_;
    PooledBlocks blocks_;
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
    : main_(new ThreadQueue),
      userInitiated_(std::make_unique<PoolQueue>(QStringLiteral("global.userInitiated"), 4, closed_)),
      utility_(std::make_unique<PoolQueue>(QStringLiteral("global.utility"), 2, closed_)),
      random_(std::random_device{}())
{
    main_->moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                                     : QThread::currentThread());
    clock_.start();
}

namespace {

qint64 monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

ThreadQueue::ThreadQueue()
    : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      timerFd_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { runPosted(); });
    if (timerFd_ >= 0) {
        timerNotifier_ = new QSocketNotifier(timerFd_, QSocketNotifier::Read, this);
        connect(timerNotifier_, &QSocketNotifier::activated, this, [this] { runDue(); });
    }
}

void ThreadQueue::after(int ms, Block block)
{
    schedule(ms, Due{0, std::move(block), nullptr});
}

void ThreadQueue::after(int ms, WorkItemPtr item)
{
    schedule(ms, Due{0, nullptr, std::move(item)});
}

void ThreadQueue::schedule(int ms, Due due)
{
    if (timerFd_ < 0) {
        QTimer::singleShot(ms, Qt::PreciseTimer, this, [due = std::move(due)]() mutable { due.run(); });
        return;
    }
    due.deadline = monotonicNs() + qint64(ms) * 1000000;
    // After every block already due at that time: equal deadlines run in the order they were asked.
    const auto at = std::upper_bound(due_.begin(), due_.end(), due.deadline,
                                     [](qint64 deadline, const Due& d) { return deadline < d.deadline; });
    due_.insert(at, std::move(due));
    arm();
}

void ThreadQueue::arm()
{
    // A timerfd that has fired is disarmed; one set to the earliest deadline already stays.
    const qint64 deadline = due_.empty() ? 0 : due_.front().deadline;
    if (deadline == armedFor_)
        return;
    itimerspec when{};
    when.it_value.tv_sec = time_t(deadline / 1000000000);
    when.it_value.tv_nsec = long(deadline % 1000000000);
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
    armedFor_ = deadline;
}

void ThreadQueue::runDue()
{
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(timerFd_, &expirations, sizeof expirations);
    armedFor_ = 0;
    const qint64 now = monotonicNs();
    const auto end = std::find_if(due_.begin(), due_.end(), [now](const Due& d) { return d.deadline > now; });
    // Usually one is due (Focus Dim's retry): it is run without a list of its own.
    if (end - due_.begin() == 1) {
        Due one = std::move(due_.front());
        due_.erase(due_.begin());
        arm();  // before the block runs: it may wait in a nested event loop
        one.run();
        return;
    }
    std::vector<Due> ready(std::make_move_iterator(due_.begin()), std::make_move_iterator(end));
    due_.erase(due_.begin(), end);
    arm();
    for (Due& d : ready)
        d.run();
}

ThreadQueue::~ThreadQueue()
{
    delete notifier_;
    delete timerNotifier_;
    ::close(fd_);
    if (timerFd_ >= 0)
        ::close(timerFd_);
}

void ThreadQueue::async(Block block)
{
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    if (!posted_.exchange(true)) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }
}

void ThreadQueue::runPosted()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
    posted_ = false;
    std::deque<Block> blocks;
    {
        std::lock_guard lock(mutex_);
        blocks.swap(blocks_);
    }
    for (Block& b : blocks)
        if (b)
            b();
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
    static_cast<ThreadQueue*>(main_)->async(std::move(block));
}

namespace {

int delayMs(double seconds)
{
    return seconds <= 0 ? 0 : int(seconds * 1000 + 0.5);
}

// Short delays wait on the main queue's own timer; none and long ones on Qt's.
bool onQueueTimer(int ms)
{
    return ms > 0 && ms < 2000;
}

}  // namespace

void QtDispatch::after(double seconds, Block block)
{
    const int ms = delayMs(seconds);
    auto start = [this, ms, block = std::move(block)]() mutable {
        if (onQueueTimer(ms))
            static_cast<ThreadQueue*>(main_)->after(ms, std::move(block));
        else
            QTimer::singleShot(ms, ms < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer, main_, std::move(block));
    };
    if (isMainThread())
        start();
    else
        async(std::move(start));
}

void QtDispatch::after(double seconds, WorkItemPtr item)
{
    const int ms = delayMs(seconds);
    if (onQueueTimer(ms) && isMainThread()) {
        static_cast<ThreadQueue*>(main_)->after(ms, std::move(item));
        return;
    }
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

bool QtDispatch::waitForBackground(std::optional<std::chrono::milliseconds> bound)
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (bound)
        deadline = std::chrono::steady_clock::now() + *bound;
    const bool userInitiated = userInitiated_->waitForDone(deadline);
    return utility_->waitForDone(deadline) && userInitiated;
}

}  // namespace tw::x11
