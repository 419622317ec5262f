// Following what happens inside the front application: its accessibility notifications and the
// user's clicks, turned into quick reorders of the overlays.

#include "app/AppIdentity.h"
#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "platform/Platform.h"
#include "platform/common/Logging.h"

namespace tw {

namespace {
constexpr unsigned kWindowListOptions = WindowListOption::OnScreenOnly | WindowListOption::ExcludeDesktopElements;
constexpr double kVerifyDelay = 0.03;
constexpr double kClickDelay = 0.05;

const char* const kObservedNotifications[] = {AX::FocusedWindowChangedNotification, AX::WindowCreatedNotification,
                                              AX::WindowResizedNotification, AX::WindowMovedNotification};
}  // namespace

void axObserverCallback(const AXElement&, const QString& notification, void* refcon)
{
    if (!refcon)
        return;
    auto* dimmer = static_cast<FocusDimmer*>(refcon);
    QPointer<FocusDimmer> guard(dimmer);
    dimmer->platform().dispatch().async([guard, notification] {
        if (guard)
            guard->handleAXNotification(notification);
    });
}

void FocusDimmer::updateAXObserver()
{
    Accessibility& ax = platform_.accessibility();
    if (!ax.isProcessTrusted(false))
        return;
    const RunningAppPtr front = platform_.workspace().frontmostApplication();
    if (!front || isThisProgram(platform_, front)) {
        tearDownAXObserver();
        return;
    }
    if (axObserver_ &&
        SettingsStore::shared(platform_).isExcludedFromFocusDim(front->bundleIdentifier(), front->localizedName())) {
        debug([&] { return QStringLiteral("AX observer unchanged — front app is excluded from dimming"); });
        return;
    }
    const qint32 pid = qint32(front->processIdentifier());
    if (axObserver_ && observedPid_ == pid)
        return;
    tearDownAXObserver();
    const QString name = front->localizedName().value_or(QStringLiteral("?"));
    auto [status, observer] = ax.createObserver(pid, axObserverCallback);
    if (status != AXError::Success || !observer) {
        debug([&] { return QStringLiteral("AXObserverCreate failed for pid=%1 status=%2").arg(pid).arg(int(status)); });
        return;
    }
    axObserver_ = std::move(observer);
    observedPid_ = pid;
    const AXElement app = ax.applicationElement(pid);
    for (const char* notification : kObservedNotifications)
        axObserver_->addNotification(app, QLatin1String(notification), this);
    axObserver_->setRunLoopSourceEnabled(true);
    debug([&] { return QStringLiteral("AX observing front app pid=%1 name=%2").arg(pid).arg(name); });
}

void FocusDimmer::tearDownAXObserver()
{
    if (axObserver_) {
        if (observedPid_) {
            const AXElement app = platform_.accessibility().applicationElement(*observedPid_);
            for (const char* notification : kObservedNotifications)
                axObserver_->removeNotification(app, QLatin1String(notification));
        }
        axObserver_->setRunLoopSourceEnabled(false);
        debug([&] { return QStringLiteral("AX observer torn down for pid=%1").arg(observedPid_.value_or(0)); });
    }
    axObserver_.reset();
    observedPid_.reset();
}

void FocusDimmer::handleAXNotification(const QString& name)
{
    if (name == QLatin1String(AX::FocusedWindowChangedNotification)) {
        debug([&] { return QStringLiteral("AX kAXFocusedWindowChanged received"); });
        scheduleOptimisticReorder(QStringLiteral("ax"));
    } else if (name == QLatin1String(AX::WindowCreatedNotification)) {
        debug([&] { return QStringLiteral("AX kAXWindowCreated received"); });
        scheduleOptimisticReorder(QStringLiteral("ax-created"));
    } else if (name == QLatin1String(AX::WindowResizedNotification) ||
               name == QLatin1String(AX::WindowMovedNotification)) {
        debug([&] { return QStringLiteral("AX window resized/moved received - checking fullscreen state"); });
        debouncedRefresh(QStringLiteral("ax-resize"));
    }
}

void FocusDimmer::scheduleOptimisticReorder(const QString& source)
{
    throttle(source, true);
}

void FocusDimmer::debouncedRefresh(const QString& source)
{
    throttle(source, false);
}

// Both kinds of event share one pending action: the latest event decides what runs, at most once
// per interval counted from the previous action. The monotonic clock: a clock set back would stall it.
void FocusDimmer::throttle(const QString& source, bool reorder)
{
    if (pendingAXWork_)
        pendingAXWork_->cancel();
    pendingAXWork_.reset();
    const double now = platform_.dispatch().monotonicNow();
    const double elapsed = now - lastReorderAt_;
    if (elapsed >= reorderDebounceInterval_) {
        lastReorderAt_ = now;
        if (reorder) {
            reorderOptimisticallyThenVerify(source);
        } else {
            debug([&] { return QStringLiteral("debouncedRefresh: immediate (source=%1)").arg(source); });
            refresh();
        }
        return;
    }
    QPointer<FocusDimmer> weak(this);
    pendingAXWork_ = std::make_shared<WorkItem>([weak, source, reorder] {
        if (!weak)
            return;
        weak->lastReorderAt_ = weak->platform_.dispatch().monotonicNow();
        const QString delayed = source + QStringLiteral("-debounced");
        if (reorder) {
            weak->reorderOptimisticallyThenVerify(delayed);
        } else {
            weak->debug([&] { return QStringLiteral("debouncedRefresh: executing (source=%1)").arg(delayed); });
            weak->refresh();
        }
    });
    platform_.dispatch().after(reorderDebounceInterval_ - elapsed, pendingAXWork_);
}

void FocusDimmer::reorderOptimisticallyThenVerify(const QString& source)
{
    const auto snapshot = platform_.windowServer().windowList(kWindowListOptions);
    if (!snapshot)
        return;
    if (isFrontAppFullScreen(*snapshot) || isAnyFullScreenPresent(*snapshot)) {
        debug([&] {
            return QStringLiteral("reorderOptimisticallyThenVerify: hide due to fullscreen (source=%1)").arg(source);
        });
        hide();
        startFullscreenRecovery();
        return;
    }
    if (pendingTargetRetry_)
        pendingTargetRetry_->cancel();
    const DisplayTable displays = screenFramesByDisplayID();
    for (auto& [display, panel] : windowsByScreen_) {
        auto it = lastOrderedWindowByScreen_.find(display);
        if (it == lastOrderedWindowByScreen_.end())
            continue;  // covered displays stay covered
        if (isWindowStillOnScreen(it->second, *snapshot, display, displays)) {
            panel->orderBelow(it->second);
            debug([&] {
                return QStringLiteral("optimistic reorder screen %1 below last=%2 (source=%3)")
                    .arg(display)
                    .arg(it->second)
                    .arg(source);
            });
        } else {
            lastOrderedWindowByScreen_.erase(it);
        }
    }
    QPointer<FocusDimmer> weak(this);
    const QString verify = source + QStringLiteral("-verify");
    pendingTargetRetry_ = std::make_shared<WorkItem>([weak, verify] {
        if (weak)
            weak->updateOrdering(verify);
    });
    platform_.dispatch().after(kVerifyDelay, pendingTargetRetry_);
}

// Every click gets its own pass: the block is neither stored nor cancelled.
void FocusDimmer::handleMouseDown()
{
    if (windowsByScreen_.empty())
        return;
    QPointer<FocusDimmer> guard(this);
    platform_.dispatch().after(kClickDelay, [guard] {
        if (guard)
            guard->updateOrdering(QStringLiteral("mouse-click"));
    });
}

}  // namespace tw
