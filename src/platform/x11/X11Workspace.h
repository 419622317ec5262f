#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

#include "X11Context.h"
#include "X11Processes.h"
#include "X11Windows.h"
#include "platform/Dispatch.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/common/DesktopEntries.h"
#include "platform/common/DesktopEntryIndex.h"
#include "platform/common/IconTheme.h"

namespace tw::x11 {

class X11Screens;

// Which desktop entry a window's application is: by _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE,
// then WM_CLASS against StartupWMClass and the desktop ids.
std::optional<DesktopEntry> entryForWindow(const DesktopEntrySnapshot& index, const ClientWindow& w);

class X11Workspace;

class X11RunningApp : public RunningApp {
public:
    X11RunningApp(X11Workspace* workspace, qint64 pid, quint64 startTicks, QDateTime launchDate);

    qint64 processIdentifier() const override { return pid_; }
    std::optional<QString> bundleIdentifier() const override;
    std::optional<QString> localizedName() const override;
    std::optional<QString> bundleURL() const override;
    ActivationPolicy activationPolicy() const override;
    std::optional<QDateTime> launchDate() const override { return launchDate_; }
    bool isFinishedLaunching() const override;
    bool isTerminated() const override;
    bool isActive() const override;
    QImage icon() const override;
    bool activate(bool allWindows) override;
    bool terminate() override;
    quint64 identity() const override { return identity_; }

    struct Info {
        std::optional<QString> bundleIdentifier;
        std::optional<QString> localizedName;
        std::optional<QString> bundleURL;
        std::optional<QString> iconName;
        ActivationPolicy policy = ActivationPolicy::Accessory;
        bool finishedLaunching = false;
    };
    void setInfo(const Info& info);
    Info info() const;
    void markFinished() { finished_ = true; }
    void detach() { workspace_ = nullptr; }
    quint64 startTicks() const { return startTicks_; }

private:
    std::atomic<X11Workspace*> workspace_;
    qint64 pid_;
    quint64 startTicks_;
    quint64 identity_;
    QDateTime launchDate_;
    mutable QMutex mutex_;
    Info info_;
    mutable std::atomic<bool> finished_{false};
};

class X11Workspace : public Workspace {
    Q_OBJECT
public:
    X11Workspace(X11Context& x, WindowQuery& windows, Dispatch& dispatch, const DesktopEntries& entries,
                 DesktopEntryIndex& index);
    ~X11Workspace() override;

    QList<RunningAppPtr> runningApplications() const override;
    RunningAppPtr runningApplication(qint64 pid) const override;
    RunningAppPtr frontmostApplication() const override;
    std::optional<QString> urlForApplication(const QString& bundleIdentifier) const override;
    void openApplication(const QString& url, bool activates, OpenCompletion completion) override;
    void openURL(const QString& url) override;
    QImage iconForFile(const QString& path, int side) const override;

    // --- used by the other services
    // The application of a pid, made when unknown (null when the process does not exist).
    std::shared_ptr<X11RunningApp> appFor(qint64 pid);
    bool activateApp(qint64 pid, bool allWindows);
    bool quitApp(qint64 pid);
    bool appIsActive(const X11RunningApp& app) const;
    bool hasXClient(qint64 pid);
    QImage appIcon(const X11RunningApp& app, int side) const;
    // Raises and focuses one client window (source 2).
    void activateWindow(xcb_window_t client);
    // An activation was asked for in this turn of the main queue.
    void noteActivationRequested();
    bool activationRequestedThisTurn() const { return activationRequested_; }
    // A key panel of ours closed: gives focus back to the window that had it unless the system's
    // code activated something in the same turn.
    void keyPanelClosed(bool focusMovedToUs);
    xcb_window_t lastForeignActiveWindow() const { return lastForeignActive_; }
    QString ownerName(const ClientWindow& w);
    // Changes whenever the name a window's owner is listed under may have changed (an application
    // was renamed or went away); the window list is rebuilt when it does.
    quint64 ownerNamesGeneration() const { return ownerNamesGeneration_.load(); }
    void noteOwnerNamesChanged() { ++ownerNamesGeneration_; }
    Dispatch& dispatch() { return dispatch_; }
    // Any thread.
    ProcessTable& processes() { return processes_; }
    // Re-reads the active window now (tests and the panels call it after a change of ours).
    void updateActive();

private:
    void scheduleRefresh();
    void refresh();
    void checkWindowless();
    void watchExit(qint64 pid);
    void setFrontmost(const std::shared_ptr<X11RunningApp>& app);
    X11RunningApp::Info infoFor(qint64 pid, const std::vector<const ClientWindow*>& windows,
                                const DesktopEntrySnapshot& index);
    std::shared_ptr<X11RunningApp> makeApp(qint64 pid);
    void subscribeToSleep();
    // A running application started from that desktop entry (same file or same desktop id).
    std::shared_ptr<X11RunningApp> runningFromEntry(const QString& path) const;

    X11Context& x_;
    WindowQuery& windows_;
    Dispatch& dispatch_;
    const DesktopEntries& entries_;
    DesktopEntryIndex& index_;
    std::unique_ptr<IconTheme> icons_;
    mutable ProcessTable processes_;  // asked from const queries too
    mutable QMutex appsMutex_;
    QHash<quint64, std::shared_ptr<X11RunningApp>> apps_;  // by identity
    std::shared_ptr<X11RunningApp> self_;
    std::shared_ptr<X11RunningApp> frontmost_;
    std::atomic<quint64> frontmostIdentity_{0};  // read from any thread
    std::atomic<quint64> ownerNamesGeneration_{0};
    xcb_window_t lastForeignActive_ = XCB_NONE;
    bool refreshScheduled_ = false;
    bool activeScheduled_ = false;
    bool activationRequested_ = false;
    bool initialScanDone_ = false;
    // What the last refresh named the applications from. The stacking list, which schedules a
    // refresh, changes on every activation; with the same facts and index there is nothing to do.
    struct AppWindowFacts {
        qint64 pid = 0;
        xcb_window_t client = XCB_NONE;
        bool normal = false;
        bool skipTaskbar = false;
        QByteArray wmInstance, wmClass;
        QString gtkApplicationId, kdeDesktopFile;
        bool operator==(const AppWindowFacts&) const = default;
    };
    std::vector<AppWindowFacts> refreshedFrom_;
    DesktopEntryIndex::SnapshotPtr refreshedWith_;
    bool refreshedAll_ = false;  // every listed process had its application
    QTimer* windowlessTimer_ = nullptr;
    // Applications' pidfds, read when they end.
    ExitWatch exits_;
    QMetaObject::Connection rootConn_, structConn_;
    unsigned sleepSubscription_ = 0;
    void* systemBus_ = nullptr;
};

// The window list: root's children front to back, frames mapped to their clients.
class X11WindowServer : public WindowServer {
public:
    X11WindowServer(X11Context& x, WindowQuery& windows, X11Workspace& workspace);
    std::optional<WindowList> windowList(unsigned options) const override;

private:
    mutable WindowListCache cache_;
};

}  // namespace tw::x11
