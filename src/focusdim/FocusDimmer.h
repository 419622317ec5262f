#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Accessibility.h"
#include "platform/Dispatch.h"
#include "platform/EventMonitors.h"
#include "platform/Geometry.h"
#include "platform/Panels.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/common/Logging.h"

namespace tw {

class Platform;
struct Screen;

// Display number to screen frame, in screen-list order (a later screen with the same number
// replaces the earlier frame in place). Order matters: ties in area go to the earlier entry.
class DisplayTable {
public:
    void insert(quint32 display, const Rect& frame);
    void reserve(qsizetype displays) { entries_.reserve(displays); }
    std::optional<Rect> frame(quint32 display) const;
    bool contains(quint32 display) const { return frame(display).has_value(); }
    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    const QList<std::pair<quint32, Rect>>& entries() const { return entries_; }

private:
    QList<std::pair<quint32, Rect>> entries_;
};

using DisplayTargets = std::map<quint32, quint32>;  // display number -> window number

// The single owner of the focus overlays, their modes and their ordering below the active window.
class FocusDimmer : public QObject {
    Q_OBJECT
public:
    static FocusDimmer& shared(Platform& p);
    explicit FocusDimmer(Platform& platform, QObject* parent = nullptr);
    ~FocusDimmer() override;

    // --- entry points
    void enterQuickDimMode();
    void clearInactiveScreens();
    void refresh();
    void applyEnabledSetting();
    void applyAppearance();
    void ensureDefaultBackground();
    void updateOrdering(std::optional<QString> source);
    void coverScreenAfterWindowMoved(const Screen& screen);

    // --- lifecycle
    void show();
    void hide();
    void handleScreenConfigurationChange();
    void startFullscreenRecovery();
    void startTimer();
    void exitClearInactiveScreens();
    void exitQuickDimMode();
    void quickDimAnchorFallback();

    // --- notification handlers
    void handleDidActivateApplication();
    void handleDidChangeScreenParameters();
    void handleActiveSpaceDidChange();
    void handleScreensDidWake();
    void handleMouseDown();
    void updateAXObserver();
    void tearDownAXObserver();

    // --- accessibility events, throttled to one action per 0.05 s
    void handleAXNotification(const QString& name);
    void scheduleOptimisticReorder(const QString& source);
    void debouncedRefresh(const QString& source);
    void reorderOptimisticallyThenVerify(const QString& source);

    // --- front-window tests (no stored state)
    bool isFrontAppExcluded() const;
    int focusedWindowLayer(qint32 pid, const WindowList& list) const;
    bool isFrontAppFocusedWindowFloating() const;
    bool isFocusedWindowDialogOrSheet(qint32 pid) const;
    bool isAXWindowScreenSized(const AXElement& window) const;
    bool isRectScreenSized(const Rect& screenRect) const;
    bool isFrontAppFullScreen(const WindowList& list) const;
    bool isAnyFullScreenPresent(const WindowList& list) const;

    // --- per-display targets (no stored state)
    DisplayTable screenFramesByDisplayID() const;
    DisplayTargets frontmostWindowNumbersPerScreen(const WindowList& list, qint32 pid,
                                                   const DisplayTable& displays) const;
    std::optional<quint32> focusedScreenID(const WindowList& list, qint32 pid, const DisplayTable& displays) const;
    std::optional<quint32> topmostWindowOnScreen(quint32 display, const WindowList& list,
                                                 const DisplayTable& displays) const;
    bool isWindowStillOnScreen(quint32 window, const WindowList& list, quint32 display,
                               const DisplayTable& displays) const;
    bool isQuickDimApp(const RunningAppPtr& app) const;
    void activateQuickDimApp();

    // --- state, read by tests and the window tools
    const std::map<quint32, std::unique_ptr<Panel>>& windowsByScreen() const { return windowsByScreen_; }
    const std::map<quint32, quint32>& lastOrderedWindowByScreen() const { return lastOrderedWindowByScreen_; }
    const QSet<quint32>& currentDisplayIDs() const { return currentDisplayIDs_; }
    bool hasTimer() const { return timer_ != nullptr; }
    std::optional<qint32> observedPid() const { return observedPid_; }
    Platform& platform() const { return platform_; }
    bool isRecoveringFromFullscreen() const { return fullscreenRecoveryWork_ != nullptr; }
    bool floatingWindowActive() const { return floatingWindowActive_; }
    bool quickDimModeActive() const { return quickDimModeActive_; }
    bool clearInactiveScreensActive() const { return clearInactiveScreensActive_; }
    bool quickDimAwaitingApp() const { return quickDimAwaitingApp_; }
    std::optional<quint32> clearInactiveScreensAnchorDisplayID() const { return clearInactiveScreensAnchorDisplayID_; }
    const RunningAppPtr& quickDimPreviousApp() const { return quickDimPreviousApp_; }
    const QSet<quint32>& forcedCoverDisplayIDs() const { return forcedCoverDisplayIDs_; }

signals:
    void quickDimModeActiveChanged();
    void clearInactiveScreensActiveChanged();

private:
    bool isActive() const;
    bool fullScreenTest() const;
    std::optional<qint32> ownPid() const;
    double screenHeightH() const;
    // The platform's screens; within one ordering pass the list read at its start.
    QList<Screen> screenList() const;
    static bool fillsAScreen(const Rect& screenRect, const QList<Screen>& screens);
    std::optional<quint32> bestDisplay(const Rect& screenRect, const DisplayTable& displays,
                                       const std::map<quint32, quint32>* excluding) const;
    std::optional<AXElement> focusedWindowElement(qint64 pid) const;
    bool focusedWindowIsFullScreen(qint64 pid, const char* prefix) const;
    WorkItemPtr makeFullscreenRecoveryWork(std::shared_ptr<int> attempts);
    void fullscreenRecoveryTick(const std::shared_ptr<int>& attempts);
    void scheduleRetry(const QString& source);
    void throttle(const QString& source, bool reorder);
    void after(double seconds, void (FocusDimmer::*method)());
    const Logger& log() const;
    // Several debug lines are logged on every pass: built only when they go anywhere.
    template <typename Make>
    void debug(Make&& make) const
    {
        log().debugWith(std::forward<Make>(make));
    }
    void setQuickDimModeActive(bool value);
    void setClearInactiveScreensActive(bool value);

    Platform& platform_;
    std::optional<QList<Screen>> passScreens_;

    // In the order the overlays' description lists them.
    std::map<quint32, std::unique_ptr<Panel>> windowsByScreen_;
    std::unique_ptr<RepeatingTimer> timer_;
    QMetaObject::Connection activationObserver_;
    QMetaObject::Connection screenObserver_;
    QMetaObject::Connection spaceObserver_;
    QMetaObject::Connection wakeObserver_;
    std::unique_ptr<AXObserver> axObserver_;
    std::optional<qint32> observedPid_;
    std::map<quint32, quint32> lastOrderedWindowByScreen_;
    QSet<quint32> currentDisplayIDs_;
    double lastEventAt_ = 0;
    WorkItemPtr pendingTargetRetry_;
    WorkItemPtr fullscreenRecoveryWork_;
    WorkItemPtr pendingAXWork_;
    double lastReorderAt_ = -std::numeric_limits<double>::infinity();
    double reorderDebounceInterval_ = 0.05;
    MonitorTokenPtr mouseClickMonitor_;
    bool floatingWindowActive_ = false;
    bool quickDimModeActive_ = false;
    bool quickDimAwaitingApp_ = false;
    bool clearInactiveScreensActive_ = false;
    std::optional<quint32> clearInactiveScreensAnchorDisplayID_;
    QSet<quint32> forcedCoverDisplayIDs_;
    RunningAppPtr quickDimPreviousApp_;
};

// The accessibility observer's callback: hands the notification to the dimmer (the reference
// value) one main-queue turn later.
void axObserverCallback(const AXElement& element, const QString& notification, void* refcon);

}  // namespace tw
