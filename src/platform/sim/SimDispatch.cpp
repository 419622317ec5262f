#include <cmath>

#include "platform/sim/SimInternal.h"

namespace tw::sim::detail {

namespace {

// A serial queue may outlive the desktop in a caller's hands; blocks sent to it then go nowhere.
class SimQueue : public Queue {
public:
    SimQueue(std::shared_ptr<SimDispatch*> dispatch, QString label)
        : dispatch_(std::move(dispatch)), label_(std::move(label))
    {
    }
    void async(Block block) override
    {
        if (SimDispatch* d = *dispatch_)
            d->postBackground(std::move(block));
    }
    QString label() const override { return label_; }

private:
    std::shared_ptr<SimDispatch*> dispatch_;
    QString label_;
};

class SimTimer : public RepeatingTimer {
public:
    explicit SimTimer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    ~SimTimer() override { state_->valid = false; }
    void invalidate() override { state_->valid = false; }
    bool isValid() const override { return state_->valid; }

private:
    std::shared_ptr<TimerState> state_;
};

// A timer that fires more often than this would never let advance() finish.
constexpr double kShortestInterval = 1e-3;

}  // namespace

SimDispatch::~SimDispatch()
{
    stopWorker();
    *self_ = nullptr;
}

SimDispatch::SimDispatch()
    : self_(std::make_shared<SimDispatch*>(this)),
      wallBase_(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()),
      zone_(QTimeZone::utc()),
      mainThread_(std::this_thread::get_id()),
      random_(0x5EEDu)
{
    userInitiated_ = std::make_unique<SimQueue>(self_, QStringLiteral("global.user-initiated"));
    utility_ = std::make_unique<SimQueue>(self_, QStringLiteral("global.utility"));
    // The race-detector runs of the tests turn the background thread on for every desktop.
    if (qEnvironmentVariableIntValue("TW_SIM_BACKGROUND_THREAD") == 1)
        setBackgroundThread(true);
}

void SimDispatch::setBackgroundThread(bool on)
{
    if (on == worker_.joinable())
        return;
    if (!on) {
        stopWorker();
        return;
    }
    std::lock_guard lock(mutex_);
    stopping_ = false;
    worker_ = std::thread([this] { workerLoop(); });
}

void SimDispatch::workerLoop()
{
    for (;;) {
        Block block;
        {
            std::unique_lock lock(mutex_);
            workReady_.wait(lock, [this] { return stopping_ || !handedOver_.empty(); });
            if (handedOver_.empty())
                return;
            block = std::move(handedOver_.front());
            handedOver_.pop_front();
        }
        if (block)
            block();
        block = nullptr;  // what it captured goes before the block counts as done
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        workDone_.notify_all();
    }
}

void SimDispatch::waitForBackgroundThread()
{
    std::unique_lock lock(mutex_);
    workDone_.wait(lock, [this] { return busy_ == 0; });
}

void SimDispatch::stopWorker()
{
    if (!worker_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    worker_.join();
}

void SimDispatch::scheduleLocked(double due, MainTask task)
{
    main_.emplace(Key{due, ++seq_}, std::move(task));
}

void SimDispatch::async(Block block)
{
    std::lock_guard lock(mutex_);
    scheduleLocked(clock_, MainTask{std::move(block), nullptr});
}

void SimDispatch::after(double seconds, Block block)
{
    std::lock_guard lock(mutex_);
    scheduleLocked(clock_ + std::max(0.0, seconds), MainTask{std::move(block), nullptr});
}

void SimDispatch::after(double seconds, WorkItemPtr item)
{
    after(seconds, [item] { item->perform(); });
}

std::unique_ptr<RepeatingTimer> SimDispatch::every(double seconds, double, Block block)
{
    auto state = std::make_shared<TimerState>();
    state->interval = std::max(kShortestInterval, seconds);
    state->block = std::move(block);
    {
        std::lock_guard lock(mutex_);
        scheduleLocked(clock_ + state->interval, MainTask{nullptr, state});
    }
    return std::make_unique<SimTimer>(state);
}

Queue& SimDispatch::globalQueue(QualityOfService qos)
{
    return qos == QualityOfService::UserInitiated ? *userInitiated_ : *utility_;
}

std::shared_ptr<Queue> SimDispatch::serialQueue(const QString& label)
{
    return std::make_shared<SimQueue>(self_, label);
}

bool SimDispatch::isMainThread() const
{
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == mainThread_ && inBackground_ == 0;
}

double SimDispatch::monotonicNow() const
{
    std::lock_guard lock(mutex_);
    return clock_;
}

QDateTime SimDispatch::now() const
{
    std::lock_guard lock(mutex_);
    return wallBase_.addMSecs(qint64(std::llround((clock_ - wallBaseClock_) * 1000.0)));
}

QTimeZone SimDispatch::timeZone() const
{
    std::lock_guard lock(mutex_);
    return zone_;
}

uint64_t SimDispatch::randomBelow(uint64_t bound)
{
    if (bound <= 1)
        return 0;
    std::lock_guard lock(mutex_);
    // Rejection sampling keeps the result uniform and the sequence the same on every library.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t r;
    do {
        r = random_();
    } while (r >= limit);
    return r % bound;
}

void SimDispatch::postBackground(Block block)
{
    std::lock_guard lock(mutex_);
    ++seq_;
    background_.push_back(BackgroundTask{Key{clock_, seq_}, std::move(block)});
}

// Runs the earliest task due by `limit` (background tasks are due when posted). Returns false
// when nothing was due.
bool SimDispatch::runOne(double limit, bool backgroundAllowed)
{
    Block block;
    std::shared_ptr<TimerState> timer;
    bool background = false;
    double due = 0;
    {
        std::lock_guard lock(mutex_);
        const bool haveMain = !main_.empty() && main_.begin()->first.first <= limit;
        const bool haveBackground = backgroundAllowed && !background_.empty();
        if (!haveMain && !haveBackground)
            return false;
        if (haveBackground && (!haveMain || background_.front().key < main_.begin()->first)) {
            if (worker_.joinable()) {
                handedOver_.push_back(std::move(background_.front().block));
                background_.pop_front();
                ++busy_;
                workReady_.notify_one();
                return true;
            }
            block = std::move(background_.front().block);
            background_.pop_front();
            background = true;
        } else {
            auto it = main_.begin();
            due = it->first.first;
            block = std::move(it->second.block);
            timer = std::move(it->second.timer);
            main_.erase(it);
            clock_ = std::max(clock_, due);
        }
        if (background)
            ++inBackground_;
    }
    if (timer) {
        if (timer->valid) {
            // Keep the block alive even if the timer is invalidated from inside it.
            Block fire = timer->block;
            fire();
            if (timer->valid) {
                std::lock_guard lock(mutex_);
                scheduleLocked(due + timer->interval, MainTask{nullptr, timer});
            }
        }
    } else if (block) {
        block();
    }
    if (background) {
        std::lock_guard lock(mutex_);
        --inBackground_;
    }
    return true;
}

void SimDispatch::runUntil(double limit)
{
    // Blocks that keep posting themselves would spin a real run loop too; here the test fails
    // with a message instead of hanging.
    constexpr long kMostBlocksPerRun = 5'000'000;
    for (long ran = 0;; ++ran) {
        if (ran == kMostBlocksPerRun) {
            qCritical("simulated main queue: more than %ld blocks in one run; stopping", kMostBlocksPerRun);
            break;
        }
        bool allowBackground;
        {
            std::lock_guard lock(mutex_);
            allowBackground = !hold_;
        }
        if (runOne(limit, allowBackground))
            continue;
        // Nothing due on the main queue: what the background thread still does may post more.
        {
            std::lock_guard lock(mutex_);
            if (busy_ == 0)
                break;
        }
        waitForBackgroundThread();
    }
}

void SimDispatch::advance(double seconds)
{
    double limit;
    {
        std::lock_guard lock(mutex_);
        limit = clock_ + std::max(0.0, seconds);
    }
    runUntil(limit);
    std::lock_guard lock(mutex_);
    clock_ = std::max(clock_, limit);
}

void SimDispatch::runPending()
{
    double limit;
    {
        std::lock_guard lock(mutex_);
        limit = clock_;
    }
    runUntil(limit);
}

void SimDispatch::releaseBackground()
{
    uint64_t last;
    {
        std::lock_guard lock(mutex_);
        last = seq_;
    }
    for (;;) {
        Block block;
        {
            std::lock_guard lock(mutex_);
            if (background_.empty() || background_.front().key.second > last)
                break;
            block = std::move(background_.front().block);
            background_.pop_front();
            if (worker_.joinable()) {
                handedOver_.push_back(std::move(block));
                ++busy_;
                workReady_.notify_one();
                continue;
            }
            ++inBackground_;
        }
        if (block)
            block();
        std::lock_guard lock(mutex_);
        --inBackground_;
    }
    runPending();
}

void SimDispatch::setHoldBackground(bool hold)
{
    std::lock_guard lock(mutex_);
    hold_ = hold;
}

int SimDispatch::pendingBackgroundCount() const
{
    std::lock_guard lock(mutex_);
    return int(background_.size());
}

void SimDispatch::setNow(const QDateTime& now)
{
    std::lock_guard lock(mutex_);
    wallBase_ = now;
    wallBaseClock_ = clock_;
}

void SimDispatch::setTimeZone(const QTimeZone& zone)
{
    std::lock_guard lock(mutex_);
    zone_ = zone;
}

void SimDispatch::seedRandom(uint64_t seed)
{
    std::lock_guard lock(mutex_);
    random_.seed(seed);
}

void SimDispatch::skip(double seconds)
{
    std::lock_guard lock(mutex_);
    clock_ += std::max(0.0, seconds);
}

void SimDispatch::clear()
{
    std::map<Key, MainTask> main;
    std::deque<BackgroundTask> background;
    {
        std::lock_guard lock(mutex_);
        main.swap(main_);
        background.swap(background_);
    }
    // Destroyed outside the lock: captured objects may post while they go.
}

}  // namespace tw::sim::detail
