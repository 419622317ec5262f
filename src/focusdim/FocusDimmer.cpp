#include "focusdim/FocusDimmer.h"

#include <algorithm>

#include "app/AppIdentity.h"
#include "app/SettingsStore.h"
#include "focusdim/MediaPlaybackController.h"
#include "focusdim/MenuBarHeight.h"
#include "focusdim/OverlayBackgroundView.h"
#include "focusdim/UnconstrainedPanel.h"
#include "focusdim/wallpapers/WallpaperDownloadPanel.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/common/Formatting.h"
#include "platform/common/Logging.h"

namespace tw {

namespace {

constexpr unsigned kWindowListOptions = WindowListOption::OnScreenOnly | WindowListOption::ExcludeDesktopElements;
constexpr int kMaxRecoveryAttempts = 20;

QString displaySet(const QSet<quint32>& set)
{
    QList<quint32> sorted(set.begin(), set.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (quint32 n : sorted)
        parts.append(QString::number(n));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The overlay of a display reaches from its bottom edge up to the lower edge of its menu bar.
Rect overlayRect(const Screen& screen, double menuBar)
{
    return {screen.frame.x, screen.frame.y, screen.frame.width, screen.frame.height - menuBar};
}

}  // namespace

FocusDimmer& FocusDimmer::shared(Platform& p)
{
    return p.shared().get<FocusDimmer>([&] { return std::make_unique<FocusDimmer>(p); });
}

FocusDimmer::FocusDimmer(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    lastEventAt_ = platform_.dispatch().monotonicNow();
    Workspace& workspace = platform_.workspace();
    activationObserver_ =
        connect(&workspace, &Workspace::didActivateApplication, this, [this] { handleDidActivateApplication(); });
    screenObserver_ = connect(&platform_.screens(), &Screens::screenParametersChanged, this,
                              [this] { handleDidChangeScreenParameters(); });
    spaceObserver_ =
        connect(&workspace, &Workspace::activeSpaceDidChange, this, [this] { handleActiveSpaceDidChange(); });
    wakeObserver_ = connect(&workspace, &Workspace::screensDidWake, this, [this] { handleScreensDidWake(); });
    QPointer<FocusDimmer> weak(this);
    mouseClickMonitor_ = platform_.eventMonitors().addGlobalLeftMouseDownMonitor([weak](const MouseEvent&) {
        if (weak)
            weak->handleMouseDown();
    });
}

FocusDimmer::~FocusDimmer()
{
    disconnect(activationObserver_);
    disconnect(screenObserver_);
    disconnect(spaceObserver_);
    disconnect(wakeObserver_);
    if (mouseClickMonitor_)
        platform_.eventMonitors().removeMonitor(mouseClickMonitor_);
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    tearDownAXObserver();
    hide();
}

const Logger& FocusDimmer::log() const
{
    static const Logger& logger = Logger::get(QStringLiteral("focusdim"));
    return logger;
}

bool FocusDimmer::isActive() const
{
    return SettingsStore::shared(platform_).focusDimEnabled() || clearInactiveScreensActive_;
}

// A window list the window server does not give counts as no full-screen use.
bool FocusDimmer::fullScreenTest() const
{
    WindowServer& server = platform_.windowServer();
    if (auto list = server.windowList(kWindowListOptions); list && isFrontAppFullScreen(*list))
        return true;
    const auto again = server.windowList(kWindowListOptions);
    return again && isAnyFullScreenPresent(*again);
}

void FocusDimmer::after(double seconds, void (FocusDimmer::*method)())
{
    QPointer<FocusDimmer> weak(this);
    platform_.dispatch().after(seconds, [weak, method] {
        if (weak)
            (weak.data()->*method)();
    });
}

// ---------------------------------------------------------------- refresh, show, hide

void FocusDimmer::refresh()
{
    const bool active = isActive();
    if (active && !windowsByScreen_.empty()) {
        if (isFrontAppExcluded()) {
            debug(
                [&] { return QStringLiteral("refresh: front app is excluded from dimming — keeping current state"); });
            return;
        }
        if (floatingWindowActive_) {
            debug([&] {
                return QStringLiteral("refresh: floating window still active (sticky) — keeping current state");
            });
            return;
        }
        if (isFrontAppFocusedWindowFloating()) {
            floatingWindowActive_ = true;
            debug([&] {
                return QStringLiteral("refresh: front app focused window is floating — keeping current state");
            });
            return;
        }
        const RunningAppPtr front = platform_.workspace().frontmostApplication();
        if (front && !isThisProgram(platform_, front) &&
            isFocusedWindowDialogOrSheet(qint32(front->processIdentifier()))) {
            debug([&] {
                return QStringLiteral("refresh: front app focused window is a dialog/sheet — keeping current state");
            });
            return;
        }
    }
    if (fullScreenTest()) {
        hide();
        if (active) {
            startFullscreenRecovery();
            updateAXObserver();
        }
        return;
    }
    if (!active) {
        hide();
        return;
    }
    if (fullscreenRecoveryWork_) {
        fullscreenRecoveryWork_->cancel();
        fullscreenRecoveryWork_.reset();
    }
    if (!windowsByScreen_.empty()) {
        applyAppearance();
        for (auto& [display, panel] : windowsByScreen_)
            if (!panel->isVisible())
                panel->orderFront();
        updateOrdering(QStringLiteral("refresh"));
    } else {
        show();
    }
    updateAXObserver();
}

void FocusDimmer::show()
{
    if (fullScreenTest()) {
        debug([&] { return QStringLiteral("show: skipping due to fullscreen"); });
        hide();
        startFullscreenRecovery();
        return;
    }
    if (fullscreenRecoveryWork_) {
        fullscreenRecoveryWork_->cancel();
        fullscreenRecoveryWork_.reset();
    }
    hide();
    SettingsStore& settings = SettingsStore::shared(platform_);
    const QList<Screen> screens = platform_.screens().screens();
    const auto menuWindows = platform_.windowServer().windowList(WindowListOption::OnScreenOnly);
    for (const Screen& screen : screens) {
        if (!screen.displayNumber)
            continue;
        const std::optional<QImage> image = settings.backgroundImage(screen);
        const double menu = menuBarHeight(screen, screens, menuWindows);
        const Rect rect = overlayRect(screen, menu);
        std::unique_ptr<Panel> panel = UnconstrainedPanel::create(platform_.panels(), rect);
        auto* view = new OverlayBackgroundView;
        view->setGeometry(0, 0, int(rect.width), int(rect.height));
        view->update(image, settings.focusDimWallpaperDarkening(), std::max(0.0, screen.frame.height - rect.height));
        panel->setContent(view);
        panel->orderFront();
        // Two screens with one display number: the later one's overlay replaces the earlier one.
        if (auto it = windowsByScreen_.find(*screen.displayNumber); it != windowsByScreen_.end())
            it->second->orderOut();
        windowsByScreen_[*screen.displayNumber] = std::move(panel);
        currentDisplayIDs_.insert(*screen.displayNumber);
    }
    startTimer();
    updateOrdering(QStringLiteral("show"));
}

void FocusDimmer::hide()
{
    for (auto& [display, panel] : windowsByScreen_)
        panel->orderOut();
    windowsByScreen_.clear();
    lastOrderedWindowByScreen_.clear();
    currentDisplayIDs_.clear();
    if (timer_)
        timer_->invalidate();
    timer_.reset();
}

void FocusDimmer::startTimer()
{
    if (timer_)
        return;
    QPointer<FocusDimmer> weak(this);
    timer_ = platform_.dispatch().every(3.0, 0, [weak] {
        if (weak)
            weak->updateOrdering(QStringLiteral("timer"));
    });
}

// ---------------------------------------------------------------- appearance

void FocusDimmer::applyAppearance()
{
    if (windowsByScreen_.empty())
        return;
    SettingsStore& settings = SettingsStore::shared(platform_);
    const QList<Screen> screens = platform_.screens().screens();
    const auto menuWindows = platform_.windowServer().windowList(WindowListOption::OnScreenOnly);
    for (const Screen& screen : screens) {
        if (!screen.displayNumber)
            continue;
        auto it = windowsByScreen_.find(*screen.displayNumber);
        if (it == windowsByScreen_.end())
            continue;
        Panel& panel = *it->second;
        const Rect expected = overlayRect(screen, menuBarHeight(screen, screens, menuWindows));
        if (!(panel.frame() == expected)) {
            debug([&] {
                return QStringLiteral("applyAppearance: correcting overlay frame on display %1 from %2 to %3")
                    .arg(*screen.displayNumber)
                    .arg(Format::rect(panel.frame()), Format::rect(expected));
            });
            panel.setFrame(expected);
            if (QWidget* content = panel.content())
                content->setGeometry(0, 0, int(expected.width), int(expected.height));
        }
        if (auto* view = qobject_cast<OverlayBackgroundView*>(panel.content()))
            view->update(settings.backgroundImage(screen), settings.focusDimWallpaperDarkening(),
                         std::max(0.0, screen.frame.height - expected.height));
    }
}

// ---------------------------------------------------------------- notifications

void FocusDimmer::handleDidActivateApplication()
{
    debug([&] { return QStringLiteral("didActivateApplication notification"); });
    floatingWindowActive_ = false;
    refresh();
    if (!floatingWindowActive_)
        updateAXObserver();
}

void FocusDimmer::handleDidChangeScreenParameters()
{
    debug([&] { return QStringLiteral("didChangeScreenParameters notification"); });
    handleScreenConfigurationChange();
}

void FocusDimmer::handleActiveSpaceDidChange()
{
    debug([&] { return QStringLiteral("activeSpaceDidChange notification"); });
    refresh();
}

void FocusDimmer::handleScreensDidWake()
{
    debug([&] { return QStringLiteral("screensDidWake notification"); });
    after(0.5, &FocusDimmer::handleScreenConfigurationChange);
    after(2.0, &FocusDimmer::refresh);
    after(5.0, &FocusDimmer::refresh);
    after(10.0, &FocusDimmer::refresh);
}

void FocusDimmer::handleScreenConfigurationChange()
{
    QSet<quint32> ids;
    const QList<Screen> screens = platform_.screens().screens();
    for (const Screen& screen : screens)
        if (screen.displayNumber)
            ids.insert(*screen.displayNumber);
    if (ids != currentDisplayIDs_) {
        debug([&] {
            return QStringLiteral("handleScreenConfigurationChange: screen configuration changed from %1 to %2")
                .arg(displaySet(currentDisplayIDs_), displaySet(ids));
        });
        hide();
    } else {
        debug([&] {
            return QStringLiteral("handleScreenConfigurationChange: screen configuration unchanged, refreshing");
        });
    }
    refresh();
    after(1.0, &FocusDimmer::refresh);
}

// ---------------------------------------------------------------- full-screen recovery

void FocusDimmer::startFullscreenRecovery()
{
    if (fullscreenRecoveryWork_)
        fullscreenRecoveryWork_->cancel();
    auto attempts = std::make_shared<int>(0);
    fullscreenRecoveryWork_ = makeFullscreenRecoveryWork(attempts);
    platform_.dispatch().after(0.1, fullscreenRecoveryWork_);
    debug([&] { return QStringLiteral("fullscreenRecovery: started polling for fullscreen exit"); });
}

WorkItemPtr FocusDimmer::makeFullscreenRecoveryWork(std::shared_ptr<int> attempts)
{
    QPointer<FocusDimmer> weak(this);
    return std::make_shared<WorkItem>([weak, attempts] {
        if (weak)
            weak->fullscreenRecoveryTick(attempts);
    });
}

void FocusDimmer::fullscreenRecoveryTick(const std::shared_ptr<int>& attempts)
{
    const int n = ++*attempts;
    if (fullScreenTest()) {
        if (n < kMaxRecoveryAttempts) {
            fullscreenRecoveryWork_ = makeFullscreenRecoveryWork(attempts);
            platform_.dispatch().after(std::min(0.5, 0.1 + 0.025 * n), fullscreenRecoveryWork_);
        } else {
            debug([&] { return QStringLiteral("fullscreenRecovery: max attempts reached, stopping"); });
            fullscreenRecoveryWork_.reset();
        }
        return;
    }
    debug([&] { return QStringLiteral("fullscreenRecovery: fullscreen ended, refreshing"); });
    fullscreenRecoveryWork_.reset();
    refresh();
}

// ---------------------------------------------------------------- modes and switches

void FocusDimmer::setQuickDimModeActive(bool value)
{
    if (quickDimModeActive_ == value)
        return;
    quickDimModeActive_ = value;
    emit quickDimModeActiveChanged();
}

void FocusDimmer::setClearInactiveScreensActive(bool value)
{
    if (clearInactiveScreensActive_ == value)
        return;
    clearInactiveScreensActive_ = value;
    emit clearInactiveScreensActiveChanged();
}

void FocusDimmer::applyEnabledSetting()
{
    if (SettingsStore::shared(platform_).focusDimEnabled()) {
        refresh();
        ensureDefaultBackground();
        return;
    }
    debug(
        [&] { return QStringLiteral("applyEnabledSetting: focus dim disabled — ending temporary modes and hiding"); });
    // Only quick dim pauses media; clear-inactive-displays mode alone leaves it alone.
    if (quickDimModeActive_)
        MediaPlaybackController::shared(platform_).resumeIfPausedByUs();
    setQuickDimModeActive(false);
    quickDimAwaitingApp_ = false;
    quickDimPreviousApp_.reset();
    setClearInactiveScreensActive(false);
    clearInactiveScreensAnchorDisplayID_.reset();
    forcedCoverDisplayIDs_.clear();
    hide();
}

void FocusDimmer::enterQuickDimMode()
{
    const RunningAppPtr front = platform_.workspace().frontmostApplication();
    if (quickDimModeActive_ && isQuickDimApp(front)) {
        debug([&] {
            return QStringLiteral("enterQuickDimMode: second press without switching — restoring previous app");
        });
        const RunningAppPtr previous = quickDimPreviousApp_;
        exitQuickDimMode();
        if (previous && !previous->isTerminated())
            previous->activate(true);
        return;
    }
    // Any other press starts afresh, even while quick dim is on with another application in front.
    debug([&] {
        return QStringLiteral("enterQuickDimMode (was %1)")
            .arg(quickDimModeActive_ ? QStringLiteral("on") : QStringLiteral("off"));
    });
    quickDimPreviousApp_ = front;
    setQuickDimModeActive(true);
    floatingWindowActive_ = false;
    MediaPlaybackController::shared(platform_).pauseIfPlaying();
    quickDimAwaitingApp_ = SettingsStore::shared(platform_).quickDimAppID().has_value();
    setClearInactiveScreensActive(true);
    clearInactiveScreensAnchorDisplayID_.reset();
    if (quickDimAwaitingApp_)
        after(2.0, &FocusDimmer::quickDimAnchorFallback);
    activateQuickDimApp();
    refresh();
}

// The configured application may never come forward (not installed, slow to start): stop waiting
// and anchor on whatever display has the focus now.
void FocusDimmer::quickDimAnchorFallback()
{
    if (!quickDimAwaitingApp_)
        return;
    debug([&] {
        return QStringLiteral("enterQuickDimMode: quick app did not come to front — anchoring on current screen");
    });
    quickDimAwaitingApp_ = false;
    refresh();
}

void FocusDimmer::exitQuickDimMode()
{
    if (!quickDimModeActive_)
        return;
    debug([&] { return QStringLiteral("exitQuickDimMode"); });
    setQuickDimModeActive(false);
    quickDimAwaitingApp_ = false;
    quickDimPreviousApp_.reset();
    setClearInactiveScreensActive(false);
    clearInactiveScreensAnchorDisplayID_.reset();
    MediaPlaybackController::shared(platform_).resumeIfPausedByUs();
    if (SettingsStore::shared(platform_).focusDimEnabled())
        refresh();
    else
        hide();
}

void FocusDimmer::clearInactiveScreens()
{
    if (clearInactiveScreensActive_) {
        exitClearInactiveScreens();
        return;
    }
    debug([&] { return QStringLiteral("clearInactiveScreens: on"); });
    setClearInactiveScreensActive(true);
    clearInactiveScreensAnchorDisplayID_.reset();
    floatingWindowActive_ = false;
    refresh();
}

// Ending the mode leaves quick dim, its previous application and the paused media as they are.
void FocusDimmer::exitClearInactiveScreens()
{
    if (!clearInactiveScreensActive_)
        return;
    debug([&] { return QStringLiteral("clearInactiveScreens: off"); });
    setClearInactiveScreensActive(false);
    clearInactiveScreensAnchorDisplayID_.reset();
    if (SettingsStore::shared(platform_).focusDimEnabled())
        refresh();
    else
        hide();
}

// With no wallpaper chosen for all displays, the catalogue fetches the default one when it is not
// installed; a successful download shows at once. (The download panel comes with the catalogue.)
void FocusDimmer::ensureDefaultBackground()
{
    SettingsStore& settings = SettingsStore::shared(platform_);
    if (!settings.focusDimEnabled() || settings.focusDimBackgroundImageBookmark())
        return;
    QPointer<FocusDimmer> weak(this);
    Platform* p = &platform_;
    WallpaperLibrary::ensureDefaultWallpaper(
        platform_, [p](const QString& id) { WallpaperDownloadPanel::shared(*p).show(id); },
        [weak, p](bool installed) {
            // A short look at the finished card; a failure stays readable for longer.
            WallpaperDownloadPanel::shared(*p).hide(installed ? 0.4 : 3.0);
            if (installed && weak)
                weak->applyAppearance();
        });
}

void FocusDimmer::coverScreenAfterWindowMoved(const Screen& screen)
{
    if (!screen.displayNumber || !isActive())
        return;
    debug([&] {
        return QStringLiteral("coverScreenAfterWindowMoved: forcing full cover on screen %1")
            .arg(*screen.displayNumber);
    });
    forcedCoverDisplayIDs_.insert(*screen.displayNumber);
    refresh();
}

}  // namespace tw
